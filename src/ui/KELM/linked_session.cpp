/*
 * Forwards the session's requests, password storage and window creation to concrete classes, with
 * a temporary client or vault built for each call and none kept between calls.
 */
#include "KELM/linked_session.h"

#include "KELM_MainWindow/main_window.h"

namespace kelm {

ServiceResult LinkedSession::post_json(const QString &path, const Json &body) {
  return ServiceClient().post_json(path, body);
}

CredentialVault::ReadResult LinkedSession::read_password() { return CredentialVault().read(); }

CredentialVault::Status LinkedSession::write_password(const QString &secret, QString *error) {
  return CredentialVault().write(secret, error);
}

CredentialVault::Status LinkedSession::remove_password(QString *error) { return CredentialVault().remove(error); }

// The caller owns the window; update_hooks is handed over during construction, so fill it before
// this call.
std::unique_ptr<QWidget> LinkedSession::create_main_window() { return std::make_unique<MainWindow>(update_hooks); }

}  // namespace kelm
