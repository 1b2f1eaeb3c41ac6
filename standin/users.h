#pragma once
// Accounts of the stand-in, kept in users.json of the data folder with libsodium
// password hashes (never the passwords themselves). Every account has a stable numeric
// user_id; the demo account is always user 1, the others count up from 2 in the order
// they were first created.

#include "data_store.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace kelm::standin {

struct User {
  qint64 user_id = 0;
  QString username;
  std::string password_hash;
};

class UserStore {
 public:
  // `fast_hash` uses libsodium's minimum cost instead of the interactive one, for tests.
  UserStore(const DataStore &store, bool fast_hash);

  // Loads users.json and makes the file agree with the configuration: the demo account
  // (user 1) takes the configured name and password, and each extra account is created
  // or given its configured password. Refuses (false, message in *error) to start over
  // a users.json that cannot be read, rather than overwriting the accounts in it.
  bool open(const QString &demo_name, const QString &demo_password, const QList<QPair<QString, QString>> &extra_users,
            QString *error);

  // The account whose name and password both match exactly; nullopt otherwise.
  std::optional<User> authenticate(const QString &username, const QString &password) const;

  std::optional<User> find(qint64 user_id) const;

  static constexpr const char *file_name = "users.json";

 private:
  bool load(bool *existed, QString *error);
  bool save(QString *error) const;
  std::string hash(const QString &password) const;
  static bool verify(const std::string &hash, const QString &password);
  User *find_by_name(const QString &username);
  qint64 next_user_id() const;

  const DataStore &store_;
  bool fast_hash_;
  std::vector<User> users_;
  std::string dummy_hash_;  // verified against for unknown names, so they cost the same time
};

}  // namespace kelm::standin
