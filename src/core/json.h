#pragma once
// JSON documents keep their members in order (ordered_json): stored sheets and
// requests list members in a fixed order, and charts keep the service's order.

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kelm {

using Json = nlohmann::ordered_json;

inline std::string to_std(const QString &s) { return s.toStdString(); }
inline QString to_q(const std::string &s) { return QString::fromStdString(s); }

// Parses JSON text; nullopt when it is not JSON.
inline std::optional<Json> parse_json(const QByteArray &bytes) {
  Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

inline std::optional<Json> parse_json(const QString &text) { return parse_json(text.toUtf8()); }

// Compact text, UTF-8 kept as is; invalid UTF-8 is replaced rather than throwing.
inline QByteArray dump_json(const Json &j) {
  return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace kelm
