#include "core/json.h"

#include <vector>

#include "core/numbers.h"

namespace kelm {

namespace {

QString count_text(std::size_t n) { return format_whole(static_cast<long long>(n)); }

// Judges a text against the bounds in one pass over its bytes, before anything is
// built: nesting, members per object, values in all. Only the shape is judged, not the
// syntax; for JSON text the counts are exact (each container's elements are its first
// one plus one per comma at its level), and whatever else the scan lets through, the
// parser refuses. Brackets and commas inside strings do not count.
std::optional<JsonRefusal> beyond_bounds(const char *first, const char *last, const JsonLimits &limits) {
  struct Open {
    bool object;
    std::size_t elements;
  };
  std::vector<Open> open;
  std::size_t values = 0;
  bool after_opening = false;  // the next token is a container's first element or its end
  bool root_seen = false;
  auto beyond = [](QString reason) { return JsonRefusal{true, std::move(reason)}; };
  auto count_element = [&]() -> std::optional<JsonRefusal> {
    Open &container = open.back();
    if (++container.elements > limits.max_members && container.object)
      return beyond(QStringLiteral("an object in it has more than %1 members").arg(count_text(limits.max_members)));
    if (++values > limits.max_values)
      return beyond(QStringLiteral("it holds more than %1 values").arg(count_text(limits.max_values)));
    return std::nullopt;
  };

  for (const char *p = first; p != last; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (after_opening) {
      after_opening = false;
      if (c != ']' && c != '}')
        if (auto refusal = count_element()) return refusal;
    } else if (open.empty() && !root_seen) {
      root_seen = true;
      ++values;
    }
    switch (c) {
      case '"':
        // Skip to the closing quotation mark, past escaped ones.
        for (++p; p != last && *p != '"'; ++p)
          if (*p == '\\' && ++p == last) break;
        if (p == last) return std::nullopt;
        break;
      case '[':
      case '{':
        if (open.size() >= static_cast<std::size_t>(limits.max_depth))
          return beyond(QStringLiteral("it nests more than %1 levels deep").arg(format_whole(limits.max_depth)));
        open.push_back(Open{c == '{', 0});
        after_opening = true;
        break;
      case ']':
      case '}':
        if (!open.empty()) open.pop_back();
        break;
      case ',':
        if (!open.empty())
          if (auto refusal = count_element()) return refusal;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Json> parse_json(const QByteArray &bytes, JsonRefusal *refusal, const JsonLimits &limits) {
  auto refuse = [refusal](JsonRefusal why) -> std::optional<Json> {
    if (refusal) *refusal = std::move(why);
    return std::nullopt;
  };
  if (auto why = beyond_bounds(bytes.constBegin(), bytes.constEnd(), limits)) return refuse(std::move(*why));
  try {
    Json document = Json::parse(bytes.constBegin(), bytes.constEnd());
    if (refusal) *refusal = JsonRefusal{};
    return document;
  } catch (const Json::parse_error &e) {
    return refuse(JsonRefusal{false, QStringLiteral("it is not JSON (at byte %1)").arg(count_text(e.byte))});
  } catch (const Json::exception &) {
    // A number beyond the range of a double.
    return refuse(JsonRefusal{false, QStringLiteral("it is not JSON (a number out of range)")});
  }
}

}  // namespace kelm
