#pragma once
// JSON documents keep their members in order: stored sheets and requests list members
// in a fixed order, and charts keep the service's order. Members are found through a
// hash index (json_object_map.h), so reading a document costs time in step with its
// size, and the reader bounds what a document may hold before anything is built.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/json_object_map.h"

namespace kelm {

using Json = nlohmann::basic_json<json_detail::IndexedOrderedMap>;

inline std::string to_std(const QString &s) { return s.toStdString(); }
inline QString to_q(const std::string &s) { return QString::fromStdString(s); }

// The deepest nesting of arrays and objects that a read document may have. Real
// documents stay below ten levels; the parser, copies and dump() of the JSON library
// recurse once per level, so a document nested tens of thousands deep (a few hundred
// kilobytes of brackets) would overflow the stack.
inline constexpr int kMaxJsonDepth = 512;

// The most members one object of a read document may have. The largest objects of
// real documents are an update manifest's versions (one member per release) and a
// record's fields: hundreds at most. Every page walks members one by one, so this
// keeps such a walk short while staying far above anything real.
inline constexpr std::size_t kMaxJsonMembers = 100000;

// The most values (objects, arrays, members' and elements' values, the document
// itself) a read document may hold. The largest real documents hold tens of thousands:
// a chart reply with fifty years of daily prices about 40 000, a stored sheet of a
// thousand items about 15 000, a saved prediction some ten thousand, a manifest a few
// thousand. Two million leaves room for documents a hundred times larger than those
// and keeps the built document to some 100 MB even for text packed densest (a list of
// bare numbers or empty objects fills the 32 MiB reply limit with ten million).
inline constexpr std::size_t kMaxJsonValues = 2000000;

struct JsonLimits {
  int max_depth = kMaxJsonDepth;
  std::size_t max_members = kMaxJsonMembers;
  std::size_t max_values = kMaxJsonValues;
};

// Why parse_json refused a text.
struct JsonRefusal {
  // True for a text beyond one of the bounds, false for one that is not JSON: callers
  // tell a document too large from a damaged one. (The bounds are judged first, on the
  // shape of the text alone.)
  bool beyond_bound = false;
  // The reason as a clause about the document: "it holds more than 2000000 values",
  // "an object in it has more than 100000 members", "it nests more than 512 levels
  // deep", "it is not JSON (at byte 17)".
  QString reason;
};

// Parses JSON text; nullopt when it is not JSON, and when it is beyond a bound: it
// nests deeper than max_depth, an object has more than max_members members, or it
// holds more than max_values values. The bounds are judged in one pass over the text
// before anything is built, so a document beyond one is refused in the time it takes
// to scan up to that point, and nothing downstream meets it. *refusal (when given)
// says why.
std::optional<Json> parse_json(const QByteArray &bytes, JsonRefusal *refusal, const JsonLimits &limits = {});

inline std::optional<Json> parse_json(const QByteArray &bytes) { return parse_json(bytes, nullptr); }

inline std::optional<Json> parse_json(const QString &text, JsonRefusal *refusal = nullptr) {
  return parse_json(text.toUtf8(), refusal);
}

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
