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
#include <cstddef>
#include <optional>
#include <string>

#include "core/json.h"

namespace kelm {

// The most items one stored list may hold. A sheet made by hand has tens of items; the
// balance-sheet page and the progress charts (each item's schedule at most kMaxPeriods
// periods long, so a million amounts per list at most) show and compute a thousand in
// each list in well under a second. A list beyond it is refused as too large, like a
// document beyond the JSON bounds.
inline constexpr std::size_t kMaxStoredItems = 1000;

// The most characters of a stored item's name or type that the pages take: more than a
// row, a PDF line or a message shows, so a name of megabytes costs what one of a line
// does. Longer texts are cut, with an ellipsis; the stored record keeps the whole text.
inline constexpr qsizetype kMaxStoredNameShown = 200;

// A UTF-8 string of a JSON document as a QString, exactly: a leading U+FEFF (byte order
// mark) is kept, where QString::fromUtf8 would silently drop it.
QString exact_text(const std::string &utf8);

// exact_text of at most max characters (max >= 2), cut as cut_utf8 cuts: only a prefix of
// a long text is converted.
QString exact_text_cut(const std::string &utf8, qsizetype max);

// Parses a stored sheet's text. Returns the JSON list, or nullopt with a one-line reason
// in *error (when given) for text that is not JSON or not a list, or a list of more than
// kMaxStoredItems items. The words NaN, Infinity and -Infinity read as numbers. Never
// throws.
std::optional<Json> read_stored_list(const QString &text, QString *error = nullptr);

}  // namespace kelm
