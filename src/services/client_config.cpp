/*
 * Finds, reads, checks and writes the update configuration. Loading passes the file's bytes to the
 * parser, which checks one member after another and throws ConfigError at the first that does not
 * fit, so a caller gets a complete ClientConfig or none. Writing goes the other way and checks
 * nothing: an empty APP_NAME or 101 retries gives text the parser refuses.
 */
#include "services/client_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/json.h"

namespace kelm::update {

std::optional<QString> find_client_config(const QString &folder) {
  const QString path = QDir(folder).filePath(QString::fromLatin1(kClientConfigFile));
  // A directory of that name counts as absent. A file that exists but cannot be opened is still
  // returned, and load_client_config then throws.
  if (!QFileInfo(path).isFile()) return std::nullopt;
  return path;
}

ClientConfig load_client_config(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw ConfigError("client_config.json cannot be read");
  constexpr qint64 kMaxBytes = 64 * 1024;
  // The one byte beyond the limit tells a file of exactly 65536 bytes, which passes, from a longer
  // one, without reading the rest of it.
  const QByteArray bytes = file.read(kMaxBytes + 1);
  if (bytes.size() > kMaxBytes) throw ConfigError("client_config.json is too large");
  return parse_client_config(bytes);
}

ClientConfig parse_client_config(const QByteArray &bytes) {
  const auto doc = parse_json(bytes);
  if (!doc || !doc->is_object()) throw ConfigError("client_config.json is not a JSON object");
  // Returns a reference into doc, so the members are looked at in place and doc must outlive them.
  const auto member = [&](const char *name) -> const Json & {
    const auto it = doc->find(name);
    if (it == doc->end()) throw ConfigError(std::string("client_config.json lacks ") + name);
    return *it;
  };
  ClientConfig config;
  const Json &app = member("APP_NAME");
  // The type is tested first: get_ref on another type would throw the JSON library's own exception
  // instead of ConfigError.
  if (!app.is_string() || app.get_ref<const std::string &>().empty())
    throw ConfigError("APP_NAME in client_config.json is not a name");
  config.APP_NAME = to_q(app.get<std::string>());
  const Json &key = member("PUBLIC_KEY");
  if (!key.is_string()) throw ConfigError("PUBLIC_KEY in client_config.json is not a text");
  config.PUBLIC_KEY = to_q(key.get<std::string>());
  const Json &urls = member("UPDATE_URLS");
  if (!urls.is_array()) throw ConfigError("UPDATE_URLS in client_config.json is not a list");
  // An empty list passes, and the texts are not checked as addresses here.
  for (const Json &url : urls) {
    if (!url.is_string()) throw ConfigError("UPDATE_URLS in client_config.json holds something other than text");
    config.UPDATE_URLS << to_q(url.get<std::string>());
  }
  const Json &retries = member("MAX_DOWNLOAD_RETRIES");
  // 3.0 is refused, being stored as a floating-point number. An integer too big for int64 wraps to
  // a negative one, 18446744073709551615 to -1, and fails the lower bound.
  if (!retries.is_number_integer() || retries.get<std::int64_t>() < 0 || retries.get<std::int64_t>() > 100)
    throw ConfigError("MAX_DOWNLOAD_RETRIES in client_config.json is not a whole number from 0 to 100");
  config.MAX_DOWNLOAD_RETRIES = static_cast<int>(retries.get<std::int64_t>());
  const Json &verify = member("VERIFY_SERVER_CERT");
  if (!verify.is_boolean()) throw ConfigError("VERIFY_SERVER_CERT in client_config.json is not true or false");
  config.VERIFY_SERVER_CERT = verify.get<bool>();
  return config;
}

QByteArray client_config_json(const ClientConfig &config) {
  Json doc = Json::object();
  doc["APP_NAME"] = to_std(config.APP_NAME);
  doc["PUBLIC_KEY"] = to_std(config.PUBLIC_KEY);
  Json urls = Json::array();
  for (const QString &url : config.UPDATE_URLS) urls.push_back(to_std(url));
  doc["UPDATE_URLS"] = urls;
  doc["MAX_DOWNLOAD_RETRIES"] = config.MAX_DOWNLOAD_RETRIES;
  doc["VERIFY_SERVER_CERT"] = config.VERIFY_SERVER_CERT;
  return QByteArray::fromStdString(doc.dump(2)) + '\n';
}

}  // namespace kelm::update
