/*
 * Turns the stored user id into JSON, builds the request parts from it, and judges the service's
 * replies. The JSON id from consent_user_id is what the query text and the write's body are made
 * of, so both name the user alike. The functions keep no state. A read that is unclear counts as
 * no consent, while a write is judged by its reply's status alone.
 */
#include "core/consent.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace kelm {
namespace {

// A text that is exactly the canonical form of a whole number: "0", "42", "-7".
std::optional<std::int64_t> canonical_whole(const QString &text) {
  const std::string s = text.toStdString();
  if (s.empty()) return std::nullopt;
  std::int64_t value = 0;
  const char *first = s.data();
  const char *last = s.data() + s.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // from_chars takes no leading blank or "+" and reports a value beyond 64 bits, so "+7" and
  // "9223372036854775808" stay text; the test of end refuses "7a".
  if (ec != std::errc() || end != last) return std::nullopt;
  // Leading zeros and "-0" are not how a number is written back; keep such ids as text.
  if (std::to_string(value) != s) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Json> consent_user_id(const QVariant &stored) {
  if (!stored.isValid() || stored.isNull()) return std::nullopt;
  switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: return Json(static_cast<std::int64_t>(stored.toLongLong()));
    // Unsigned ids have their own branch so that one above the signed 64-bit maximum is not sent
    // as a negative number.
    case QMetaType::UInt:
    case QMetaType::ULongLong: return Json(static_cast<std::uint64_t>(stored.toULongLong()));
    case QMetaType::Double: return Json(stored.toDouble());
    default: break;
  }
  const QString text = stored.toString();
  if (text.isEmpty()) return std::nullopt;
  if (auto whole = canonical_whole(text)) return Json(*whole);
  return Json(to_std(text));
}

QString consent_user_id_text(const Json &user_id) {
  // dump() would put quotes around a text, so a text id is taken out directly; the number 7 dumps
  // as 7.
  if (user_id.is_string()) return to_q(user_id.get<std::string>());
  return to_q(user_id.dump());
}

Json consent_update_body(const Json &user_id, bool flag) {
  Json body = Json::object();
  body["user_id"] = user_id;
  body["privacy_upload_flag"] = flag;
  return body;
}

bool consent_from_reply(bool replied, int status, const QByteArray &body) {
  if (!replied || status != 200) return false;
  const auto json = parse_json(body);
  if (!json || !json->is_object()) return false;
  const auto it = json->find("privacy_upload_flag");
  if (it == json->end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0.0;
  // A flag of another kind, such as the text "true" or null, does not count as consent.
  return false;
}

bool consent_write_confirmed(bool replied, int status, const QByteArray &body, const QString &transport_error,
                             QString *failure) {
  if (replied && status == 200) return true;
  QString why;
  if (!replied) {
    why = transport_error.isEmpty() ? QStringLiteral("the service did not answer") : transport_error;
  } else {
    if (const auto json = parse_json(body); json && json->is_object()) {
      const auto it = json->find("error");
      if (it != json->end() && it->is_string()) why = to_q(it->get<std::string>());
    }
    if (why.isEmpty()) why = QStringLiteral("the service answered with status %1").arg(status);
  }
  // Set on this path only: after a confirmed write the caller's string still holds whatever it
  // held before.
  if (failure) *failure = why;
  return false;
}

}  // namespace kelm
