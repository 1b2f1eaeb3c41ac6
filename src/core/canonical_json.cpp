/*
 * Turns a JSON value into one fixed text, so that the order in which an object's members were
 * added does not change the bytes. put_value walks the value recursively and appends to a single
 * output string; strings and keys pass through put_string, which decodes UTF-8 one code point at a
 * time and escapes what lies outside printable ASCII. A value without a canonical text raises
 * std::invalid_argument at whatever depth it sits, and the partly built text is dropped.
 */
#include "core/canonical_json.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/numbers.h"

namespace kelm {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writes one UTF-16 unit as four hex digits, highest first and zero-padded, so 0xE9 ends in 00e9.
// The unit must not exceed 0xFFFF, since higher bits are masked away.
void put_u16(std::string &out, unsigned unit) {
  out += "\\u";
  out += kHex[(unit >> 12) & 0xF];
  out += kHex[(unit >> 8) & 0xF];
  out += kHex[(unit >> 4) & 0xF];
  out += kHex[unit & 0xF];
}

// Decodes one UTF-8 sequence at s[i]; advances i. Refuses overlong forms, surrogates
// and values beyond U+10FFFF.
char32_t next_code_point(const std::string &s, std::size_t &i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  int extra;
  char32_t cp;
  char32_t min;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    throw std::invalid_argument("string is not UTF-8");
  }
  // The last byte of the sequence, at i + extra, must exist before the loop reads it: for a string
  // ending in the bytes E2 82, i + 2 equals the size and the string is refused.
  if (i + static_cast<std::size_t>(extra) >= s.size()) throw std::invalid_argument("string is not UTF-8");
  for (int k = 1; k <= extra; ++k) {
    const unsigned char c = byte(i + static_cast<std::size_t>(k));
    if ((c & 0xC0) != 0x80) throw std::invalid_argument("string is not UTF-8");
    cp = (cp << 6) | (c & 0x3F);
  }
  // min is the smallest value that needs this length, so C0 AF, which decodes to 0x2F, is refused
  // as below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw std::invalid_argument("string is not UTF-8");
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

void put_string(std::string &out, const std::string &s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = next_code_point(s, i);
    switch (cp) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\b': out += "\\b"; break;
      case U'\f': out += "\\f"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (cp < 0x20 || cp >= 0x7F) {
          if (cp >= 0x10000) {
            // U+1F600 leaves v = 0xF600, whose upper bits 0x3D give the unit D83D and whose lower
            // ten bits 0x200 give DE00.
            const char32_t v = cp - 0x10000;
            put_u16(out, 0xD800 + static_cast<unsigned>(v >> 10));
            put_u16(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
          } else {
            put_u16(out, static_cast<unsigned>(cp));
          }
        } else {
          out += static_cast<char>(cp);
        }
    }
  }
  out += '"';
}

// Shortest round-trip digits, laid out with a decimal point from 1e-4 up to below
// 1e16, in exponent form elsewhere. Infinity and not-a-number have no JSON form, so
// a document holding one cannot be signed.
void put_fraction(std::string &out, double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("number is not finite");
  out += shortest_round_trip(value);
}

void put_value(std::string &out, const Json &value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    // The stored number kind decides the text: an integer 1 is written 1, a fraction 1.0 is
    // written 1.0. Unsigned values have their own case because those above INT64_MAX do not fit
    // the signed type.
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Json::value_t::number_float: put_fraction(out, value.get<double>()); break;
    case Json::value_t::string: put_string(out, value.get_ref<const std::string &>()); break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto &item : value) {
        if (!first) out += ", ";
        first = false;
        put_value(out, item);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      // Code-point order of UTF-8 keys is their byte order.
      std::vector<const std::string *> names;
      names.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) names.push_back(&it.key());
      std::sort(names.begin(), names.end(), [](const std::string *a, const std::string *b) {
        // Bytes are compared as unsigned because, where char is signed, a plain comparison would
        // put bytes from 0x80 up before the ASCII ones.
        return std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
      });
      out += '{';
      bool first = true;
      for (const std::string *name : names) {
        if (!first) out += ", ";
        first = false;
        put_string(out, *name);
        out += ": ";
        put_value(out, value.at(*name));
      }
      out += '}';
      break;
    }
    default: throw std::invalid_argument("value has no JSON text");
  }
}

}  // namespace

std::string canonical_json(const Json &value) {
  std::string out;
  put_value(out, value);
  return out;
}

}  // namespace kelm
