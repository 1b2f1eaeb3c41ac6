/*
 * Keeps the accounts in memory and answers logins and id lookups from there. open() must run
 * first: it loads the file, brings the accounts in line with the configuration, prepares the dummy
 * hash and writes the file back only if something changed. After that, authenticate and find only
 * read.
 */
#include "users.h"

#include <sodium.h>

#include <algorithm>

namespace kelm::standin {

namespace {
constexpr qint64 demo_user_id = 1;
}

UserStore::UserStore(const DataStore &store, bool fast_hash) : store_(store), fast_hash_(fast_hash) {}

// The result is libsodium's text form, which carries the salt and the cost settings along with the
// hash. An empty string means hashing failed, for instance for lack of memory.
std::string UserStore::hash(const QString &password) const {
  const QByteArray bytes = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  const unsigned long long ops = fast_hash_ ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const size_t mem = fast_hash_ ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()), ops, mem) != 0)
    return {};
  return std::string(out);
}

// The cost is read from the stored hash itself, so hashes made with either fast_hash setting can
// be checked. An empty hash matches no password.
bool UserStore::verify(const std::string &hash, const QString &password) {
  if (hash.empty()) return false;
  const QByteArray bytes = password.toUtf8();
  return crypto_pwhash_str_verify(hash.c_str(), bytes.constData(), static_cast<unsigned long long>(bytes.size())) == 0;
}

// The pointer goes into users_ and is valid only until an account is added.
User *UserStore::find_by_name(const QString &username) {
  auto it = std::find_if(users_.begin(), users_.end(), [&](const User &u) { return u.username == username; });
  return it == users_.end() ? nullptr : &*it;
}

// One above the highest id in use, and at least 2 because the search starts at the demo id. With
// ids 1, 2 and 5 the next is 6; gaps are not filled.
qint64 UserStore::next_user_id() const {
  qint64 highest = demo_user_id;
  for (const User &u : users_) highest = std::max(highest, u.user_id);
  return highest + 1;
}

// A missing file is a success with *existed false and no accounts. One malformed entry refuses the
// whole file, since a later save would otherwise drop that account.
bool UserStore::load(bool *existed, QString *error) {
  users_.clear();
  *existed = false;
  auto read = store_.read_json(file_name);
  if (!read.error.isEmpty()) {
    *error = read.error;
    return false;
  }
  if (!read.value) return true;  // first start
  *existed = true;
  const Json &doc = *read.value;
  const auto bad = [&] {
    *error = QStringLiteral("%1 does not hold a list of accounts").arg(store_.path(file_name));
    return false;
  };
  if (!doc.is_object() || !doc.contains("users") || !doc["users"].is_array()) return bad();
  for (const Json &entry : doc["users"]) {
    if (!entry.is_object()) return bad();
    auto id = entry.find("user_id");
    auto name = entry.find("username");
    auto hash = entry.find("password_hash");
    if (id == entry.end() || !id->is_number_integer() || id->get<qint64>() < 1) return bad();
    if (name == entry.end() || !name->is_string() || hash == entry.end() || !hash->is_string()) return bad();
    User user{id->get<qint64>(), to_q(name->get<std::string>()), hash->get<std::string>()};
    const bool duplicate = std::any_of(users_.begin(), users_.end(), [&](const User &u) {
      return u.user_id == user.user_id || u.username == user.username;
    });
    // Ids and names are both lookup keys, so each must point to one account.
    if (duplicate) return bad();
    users_.push_back(std::move(user));
  }
  return true;
}

bool UserStore::save(QString *error) const {
  Json list = Json::array();
  for (const User &u : users_)
    list.push_back(Json{{"user_id", u.user_id}, {"username", to_std(u.username)}, {"password_hash", u.password_hash}});
  return store_.write_json(file_name, Json{{"users", std::move(list)}}, error);
}

bool UserStore::open(const QString &demo_name, const QString &demo_password,
                     const QList<QPair<QString, QString>> &extra_users, QString *error) {
  bool existed = false;
  if (!load(&existed, error)) return false;
  // A first start writes the file even if nothing else changes.
  bool changed = !existed;

  // A password that still matches keeps its hash. Hashing again would use a new salt, give a
  // different text and force a write at every start.
  const auto set_password = [&](User &user, const QString &password) {
    if (verify(user.password_hash, password)) return true;
    user.password_hash = hash(password);
    changed = true;
    if (user.password_hash.empty()) {
      *error = QStringLiteral("cannot hash the password of %1").arg(user.username);
      return false;
    }
    return true;
  };

  // The demo account.
  User *holder = find_by_name(demo_name);
  // Giving user 1 this name as well would leave two accounts with one name, which load() refuses
  // at the next start.
  if (holder && holder->user_id != demo_user_id) {
    *error = QStringLiteral("the demo account name %1 already belongs to user %2").arg(demo_name).arg(holder->user_id);
    return false;
  }
  auto demo = std::find_if(users_.begin(), users_.end(), [](const User &u) { return u.user_id == demo_user_id; });
  if (demo == users_.end()) {
    // Inserting invalidates iterators and pointers into users_, so demo is taken again and holder
    // is not used past this point.
    users_.insert(users_.begin(), User{demo_user_id, demo_name, {}});
    demo = users_.begin();
    changed = true;
  } else if (demo->username != demo_name) {
    demo->username = demo_name;
    changed = true;
  }
  if (!set_password(*demo, demo_password)) return false;

  // Accounts given on the command line.
  for (const auto &[name, password] : extra_users) {
    if (name == demo_name) {
      *error =
          QStringLiteral("--user %1: that is the demo account, set by KELM_DEMO_USER and KELM_DEMO_PASSWORD").arg(name);
      return false;
    }
    User *user = find_by_name(name);
    if (!user) {
      // The account starts with an empty hash, which verify() rejects, so set_password below
      // always fills it in.
      users_.push_back(User{next_user_id(), name, {}});
      user = &users_.back();
      changed = true;
    }
    if (!set_password(*user, password)) return false;
  }

  dummy_hash_ = hash(QStringLiteral("no such account"));
  // Reached only when every account has been set up; an earlier failure leaves the file as it was.
  if (changed && !save(error)) return false;
  return true;
}

std::optional<User> UserStore::authenticate(const QString &username, const QString &password) const {
  auto it = std::find_if(users_.begin(), users_.end(), [&](const User &u) { return u.username == username; });
  if (it == users_.end()) {
    verify(dummy_hash_, password);
    return std::nullopt;
  }
  if (!verify(it->password_hash, password)) return std::nullopt;
  return *it;
}

std::optional<User> UserStore::find(qint64 user_id) const {
  auto it = std::find_if(users_.begin(), users_.end(), [&](const User &u) { return u.user_id == user_id; });
  if (it == users_.end()) return std::nullopt;
  return *it;
}

}  // namespace kelm::standin
