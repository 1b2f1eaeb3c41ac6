#pragma once
// The update configuration installed beside the program: client_config.json.
//
//   {
//     "APP_NAME": "KELM",
//     "PUBLIC_KEY": "<root Ed25519 public key, base64 without padding, 43 characters>",
//     "UPDATE_URLS": ["https://updates.example.com/kelm/"],
//     "MAX_DOWNLOAD_RETRIES": 3,
//     "VERIFY_SERVER_CERT": true
//   }
//
// The five values belong to the deployment; the build writes them from its cache
// settings (KELM_UPDATE_APP_NAME, KELM_UPDATE_PUBLIC_KEY, KELM_UPDATE_URLS, ...). The
// root key is a public key, never a secret. The file is read afresh at every check.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace kelm::update {

inline constexpr char kClientConfigFile[] = "client_config.json";

struct ClientConfig {
  QString APP_NAME;
  QString PUBLIC_KEY;
  QStringList UPDATE_URLS;
  int MAX_DOWNLOAD_RETRIES = 3;
  bool VERIFY_SERVER_CERT = true;
};

// A configuration file that is present but cannot be used.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The configuration file in `folder`, when there is one.
std::optional<QString> find_client_config(const QString &folder);

// Reads and checks the file: a JSON object with all five members of the right types
// (APP_NAME a non-empty text, PUBLIC_KEY a text, UPDATE_URLS a list of texts,
// MAX_DOWNLOAD_RETRIES a whole number from 0 to 100, VERIFY_SERVER_CERT true or false).
// Throws ConfigError with the reason.
ClientConfig load_client_config(const QString &path);
ClientConfig parse_client_config(const QByteArray &json);

QByteArray client_config_json(const ClientConfig &config);

}  // namespace kelm::update
