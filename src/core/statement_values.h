#pragma once
// How statement tables show dates and values and read their cells back. A table keeps
// its values only as cell texts ("1,234.50", "N/A"), so every sum and every exchange
// with the service goes through these readers.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

#include "core/json.h"

namespace kelm::statements {

// Header text of a history column: "Mon, 30 Sep 2024 00:00:00 GMT" gives "2024-09-30";
// any other text gives its first ten characters.
QString format_report_date(const QString &date_text);

// A text of a history record that is not a number is shown as it came, cut to this many
// characters: the period columns are fitted to their texts.
inline constexpr qsizetype kMaxCellTextLength = 40;

// Cell text of a value from a historical record: null or absent gives "N/A", a number
// (or a text or boolean that reads as one) gives thousands separators and two
// decimals, any other text is shown as received.
QString format_statement_value(const Json *value);

// A cell text as a finite number: "," only as thousands separators between groups of
// three digits ("1,234.50", "-1,000,000"), the rest read as typed numbers are read. nullopt
// for "N/A", an empty text, a word, "8,5" (a comma the table never writes: read as 85
// it would change the user's number), a text that reads two ways ("1,000", "1.500": one
// separator before three digits) and anything that is not finite ("nan", "inf",
// "1e999"), which no sum, request or saved row can carry.
std::optional<double> read_cell_number(QStringView text);

// Why a cell the user typed into cannot be saved, naming where it is and what to type
// (both readings of a text that reads two ways, the thousands first); nothing when it is
// empty or reads as a number.
std::optional<QString> typed_cell_problem(const QString &statement, const QString &metric, const QString &period,
                                          const QString &text);

// The sum of cell texts, a text that does not read counting 0, as a cell text.
QString sum_cell_texts(const QStringList &texts);

// A predicted or saved value as a cell text.
QString format_cell_value(double value);

}  // namespace kelm::statements
