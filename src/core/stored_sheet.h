#pragma once
// The one reader of the stored balance sheet (`assets`, `liabilities`), used by the
// balance-sheet page and the progress page alike.
//
// Earlier installations wrote numbers that are not finite as the bare words NaN,
// Infinity and -Infinity, which plain JSON does not allow. Their sheets must still load,
// so those three words are read wherever a value may stand. Everything else is plain
// JSON read by parse_json. Texts keep every character as stored, a leading U+FEFF
// included.

#include <QString>
#include <optional>
#include <string>

#include "core/json.h"

namespace kelm {

// A UTF-8 string of a JSON document as a QString, exactly: a leading U+FEFF (byte order
// mark) is kept, where QString::fromUtf8 would silently drop it.
QString exact_text(const std::string &utf8);

// Parses a stored sheet's text. Returns the JSON list, or nullopt with a one-line reason
// in *error (when given) for text that is not JSON or not a list. The words NaN,
// Infinity and -Infinity read as numbers. Never throws.
std::optional<Json> read_stored_list(const QString &text, QString *error = nullptr);

}  // namespace kelm
