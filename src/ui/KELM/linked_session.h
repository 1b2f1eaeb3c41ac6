#pragma once
// The session itself: the service client, the credential vault and the main window.

#include "KELM/sign_in_session.h"
#include "KELM_MainWindow/update_flow.h"

namespace kelm {

class LinkedSession final : public SignInSession {
 public:
  ServiceResult post_json(const QString &path, const Json &body) override;
  CredentialVault::ReadResult read_password() override;
  CredentialVault::Status write_password(const QString &secret, QString *error) override;
  CredentialVault::Status remove_password(QString *error) override;
  std::unique_ptr<QWidget> create_main_window() override;

  // Handed to every main window this session builds: where its update check looks and
  // how it installs (tests that sign in through the sign-in window).
  UpdateFlow::Hooks update_hooks;
};

}  // namespace kelm
