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

// The deepest nesting of arrays and objects that a read document may have. Real
// documents stay below ten levels; the parser, copies and dump() of the JSON library
// recurse once per level, so a document nested tens of thousands deep (a few hundred
// kilobytes of brackets) would overflow the stack.
inline constexpr int kMaxJsonDepth = 512;

// Whether the arrays and objects of a JSON text nest at most max_depth deep. Brackets
// inside strings do not count. Only the nesting is judged, not the syntax.
inline bool json_depth_within(const char *first, const char *last, int max_depth = kMaxJsonDepth) {
  int depth = 0;
  bool in_string = false;
  for (const char *p = first; p != last; ++p) {
    const char c = *p;
    if (in_string) {
      if (c == '\\') {
        if (++p == last) break;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Parses JSON text; nullopt when it is not JSON, and when it nests deeper than
// kMaxJsonDepth (such a text is not read at all, so nothing downstream meets it).
inline std::optional<Json> parse_json(const QByteArray &bytes) {
  if (!json_depth_within(bytes.constBegin(), bytes.constEnd())) return std::nullopt;
  Json j = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

inline std::optional<Json> parse_json(const QString &text) { return parse_json(text.toUtf8()); }

// Compact text, UTF-8 kept as is; invalid UTF-8 is replaced rather than throwing.
inline QByteArray dump_json(const Json &j) {
  return QByteArray::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A JSON value as a line of text shows it: a string as it is, anything else as JSON
// writes it (5, 2.5, true, {"a":1}); invalid UTF-8 is replaced rather than throwing.
inline QString json_text(const Json &value) {
  if (value.is_string()) return to_q(value.get<std::string>());
  return to_q(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// What kind of value a member holds, in words, for messages about a reply of the wrong form.
inline QString json_kind(const Json &value) {
  switch (value.type()) {
    case Json::value_t::null: return QStringLiteral("null");
    case Json::value_t::boolean: return QStringLiteral("a boolean");
    case Json::value_t::string: return QStringLiteral("text");
    case Json::value_t::array: return QStringLiteral("a list");
    case Json::value_t::object: return QStringLiteral("an object");
    default: return QStringLiteral("a number");
  }
}

}  // namespace kelm
