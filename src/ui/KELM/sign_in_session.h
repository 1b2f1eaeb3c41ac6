#pragma once
// What the sign-in window needs beyond itself: the service, the keyring and the main
// window. The program keeps them in a library of their own (libkelm_session.so, beside
// the executable) and loads it when the sign-in window first needs one of them: at
// Login, or at start when a remembered password is to be read from the keyring. The
// libraries that only they use (networking, the keyring, charts, sound, archives) are
// then not loaded before the sign-in window is on screen. Tests link it in instead.

#include <QString>
#include <QWidget>
#include <memory>
#include <stdexcept>

#include "core/json.h"
#include "services/credential_vault.h"
#include "services/service_client.h"

namespace kelm {

class SignInSession {
 public:
  virtual ~SignInSession() = default;

  virtual ServiceResult post_json(const QString &path, const Json &body) = 0;
  virtual CredentialVault::ReadResult read_password() = 0;
  virtual CredentialVault::Status write_password(const QString &secret, QString *error) = 0;
  virtual CredentialVault::Status remove_password(QString *error) = 0;
  // Throws when the window cannot be built.
  virtual std::unique_ptr<QWidget> create_main_window() = 0;
};

// The session library is missing or unusable: the installation is incomplete.
struct SessionUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The one session of the run; the first call may load the session library and throws
// SessionUnavailable when it cannot.
SignInSession &sign_in_session();

}  // namespace kelm
