#pragma once
// The remembered password lives in the desktop's protected credential storage (the
// Secret Service on Linux), private to the current user, never in the settings store.

#include <QString>

namespace kelm {

class CredentialVault {
 public:
  // Ok: found (read) or done. NotFound: the entry does not exist. NoKeychain: no
  // credential storage on this desktop at all. Failed: it exists or may exist but cannot
  // be reached: the keyring is locked, access was refused, or another error.
  enum class Status { Ok, NotFound, NoKeychain, Failed };

  struct ReadResult {
    Status status = Status::Failed;
    QString secret;
    QString error;
  };

  // target: "KELM/UserCredential/password" is service "KELM/UserCredential", key "password".
  explicit CredentialVault(QString service = QStringLiteral("KELM/UserCredential"),
                           QString key = QStringLiteral("password"));

  ReadResult read() const;
  Status write(const QString &secret, QString *error = nullptr) const;
  // Removing an entry that does not exist counts as success; an entry still there
  // afterwards (a locked keyring) is Failed.
  Status remove(QString *error = nullptr) const;

  QString target_name() const { return service_ + u'/' + key_; }

 private:
  QString service_;
  QString key_;
};

}  // namespace kelm
