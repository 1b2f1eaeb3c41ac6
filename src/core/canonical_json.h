#pragma once
// The canonical text of a JSON value, the bytes that an update manifest's signature
// covers: members of every object sorted by key in code-point order, ", " between
// items and ": " between key and value, no other white space; integers in plain
// decimal; strings with only the quotation mark and backslash escaped by a backslash,
// \b \f \n \r \t for those five controls, and every other control or non-ASCII
// character as \u with four lower-case hex digits (surrogate pairs beyond U+FFFF);
// "/" is not escaped. Fractions are written the way a shortest round trip prints them
// ("0.5", "1.0", "1e+16", "1e-05").

#include <string>

#include "core/json.h"

namespace kelm {

// Throws std::invalid_argument for a value that has no canonical text (a string that
// is not UTF-8, a fraction that is not finite).
std::string canonical_json(const Json &value);

}  // namespace kelm
