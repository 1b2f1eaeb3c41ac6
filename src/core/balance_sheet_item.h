#pragma once
// One asset or liability of the balance sheet, its stored JSON text form, and the checks
// that the item dialogs apply to the texts the user typed.
//
// A record keeps the user's inputs as typed texts; every reader converts what it needs
// through the number readers of core/numbers.h, so a text the dialogs accepted converts
// the same way everywhere later.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>

#include "core/item_types.h"
#include "core/json.h"
#include "core/numbers.h"

namespace kelm {

// Period counts and start periods above this are refused: the cash-flow schedules lay
// out one entry per period, and a typo such as 1e9 periods must not reach them.
inline constexpr std::int64_t kMaxPeriods = 1000;

// The custom cash-flow tables hold at most this many period rows.
inline constexpr int kMaxCustomPeriods = 30;

// The item types and their parameters are in core/item_types.h.

QStringList asset_type_names();
QStringList liability_type_names();

// "Simple Interest" and "Compound Interest", the return types of "Financial Capitals".
QStringList return_type_names();

struct BalanceSheetItem {
  QString name;
  QString type;
  double present_value = 0.0;
  Json parameters = Json::object();
  // The object exactly as it was read from the store, members nothing here uses
  // included; null for a record made by a dialog. A stored record is written back as it
  // was read, so a Save never drops what another version of the program put there.
  Json stored;

  friend bool operator==(const BalanceSheetItem &a, const BalanceSheetItem &b) {
    // Equal doubles compare equal here (the page removes "the first equal record"), and
    // NaN never reaches a record: read_balance_sheet_items takes it as 0.
    return a.name == b.name && a.type == b.type && a.present_value == b.present_value && a.parameters == b.parameters;
  }
};

// The record as a JSON object with the members name, type, present_value, parameters.
Json to_json(const BalanceSheetItem &item);

// The stored text of a list: "[{\"name\": \"Car\", \"type\": \"Annuity\", ...}]" with ", "
// and ": " as separators, every character outside printable ASCII as a \u escape
// (UTF-16 units), and present_value in the shortest form that reads back as the same
// double ("1000.0", "0.1", "1e+16"). An empty list is "[]". A present value that is not
// finite is written as 0.0: JSON has no token for it, and a stored sheet that no longer
// parses would keep the balance-sheet page from ever being built again.
QString write_balance_sheet_items(const QList<BalanceSheetItem> &items);

// Reads a stored list of records (read_stored_list: any valid JSON text, and the words
// NaN, Infinity and -Infinity of earlier installations). Every element must be an object
// with a text `name` and a numeric `present_value`; a present value that is not finite
// reads as 0.0 (and is written back so); a `type` that is absent or not a text
// reads as "", `parameters` that are absent or not an object as {}. Each record keeps
// its whole object in `stored`. Returns nullopt, with a one-line reason in *error when
// given, for text that is not JSON or not such a list. Never throws.
std::optional<QList<BalanceSheetItem>> read_balance_sheet_items(const QString &text, QString *error = nullptr);

// --- Checks of the item dialogs ---------------------------------------------------

namespace input_messages {
inline constexpr const char name_required[] = "Item Name is required.";
inline constexpr const char invalid_numbers[] = "Please enter valid numeric values.";
inline constexpr const char periods_too_large[] = "Periods cannot be more than 1000.";
inline constexpr const char invalid_row_prefix[] = "Invalid numeric value in row ";
inline constexpr const char invalid_future_value[] = "Future Value must be a numeric value.";
}  // namespace input_messages

// An amount or rate as typed: a finite number (nan, inf and overflowing values refused)
// that the field of this kind takes as it reads, so a text that reads two ways ("1.200"
// as an amount) is refused, while a rate takes "1.200" as 1.2.
bool is_amount_text(QStringView text, NumberKind kind = NumberKind::Amount);

enum class PeriodCheck { Ok, Invalid, TooLarge };

// A period count or start period as typed: a whole number not above kMaxPeriods. Zero and
// negative values pass.
PeriodCheck check_period_text(QStringView text);

// The problems found in a dialog's inputs, one line each, in the order the user should
// read them: "Item Name is required." for an empty name (blanks are a name); for the
// non-custom types one line for every parameter that fails, in form order, naming the
// field and what it holds, then "Please enter valid numeric values." ("Discount Rate (%):
// "8,5" is not a number. Please enter valid numeric values.") or, for a period count past
// the bound, "Periods cannot be more than 1000."; for the custom types one line per
// failing row, "Invalid numeric value in row 2." followed by each failing cell of the row
// ("Cash Flow: "1,200" may be 1200 or 1.2."), and one for a bad future value. A text that
// reads two ways is named with both readings, the likelier first. A typed text is quoted
// cut to a few characters.
// `parameters` is the object the dialog would hand over (get_parameters), so the
// defaults it fills in ("0" for an empty start period where allowed) are already there.
// An unknown type has no parameter checks.
QStringList check_item_inputs(const QString &name, const QString &type, const Json &parameters);

// What to write instead, for a user whose number was refused by check_item_inputs: one
// line of sentences joined by blanks. For refused amounts and rates one sentence: the
// form numbers take ("Write numbers with a point for decimals and no thousands
// separators, e.g. 8.5.", with the first refused number meant with decimals as the
// example where there is one: "1.000,50" as 1000.50, a rate "2,125" as 2.125), or for
// numbers written with thousands separators the first of them without ("Write numbers
// without thousands separators, e.g. 1000000000."), or, when both kinds were refused,
// both examples in one ("..., e.g. 8.5 or 1000000000."). Then, when a period count is not
// a whole number, the form periods take ("Write periods as whole numbers in digits, e.g.
// 10."). A text that reads two ways gets its own sentence with both readings ("Write
// "1.200" as 1200 or 1.2, whichever you meant."), before the periods' one. Empty when no
// number is in the wrong form (a period count past the bound is in the right form). The
// forms are told by judge_typed_number.
QString item_input_hint(const QString &type, const Json &parameters);

}  // namespace kelm
