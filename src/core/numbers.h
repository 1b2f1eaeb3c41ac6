#pragma once
// Reading the number forms users type, and formatting amounts for display.
//
// Every place that accepts a number from a text field or from stored parameters goes
// through these readers, so a text that one page accepted can never be refused later
// by another.

#include <QList>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string>

namespace kelm {

// A floating-point number as typed: surrounding white space, an optional sign, digits
// with an optional decimal point (digits on either side or both), an optional exponent
// ("e"/"E", optional sign, digits). A single underscore may stand between two digits
// (1_000). The words "nan", "inf" and "infinity" in any case, with an optional sign,
// read as not-a-number and infinity. Anything else (thousands separators, two points,
// a decimal comma, an empty text) is refused. A value too large for a double reads as
// infinity ("1.5e999"), one too small as zero with its sign ("2.5e-999"). The reading
// never depends on the C library's locale.
std::optional<double> read_number(QStringView text);

// As read_number, but refuses not-a-number, infinity and values that overflow to
// infinity ("1e999"): amounts of the balance sheet must stay finite.
std::optional<double> read_finite_number(QStringView text);

// A whole number as typed: surrounding white space, an optional sign, decimal digits
// with single underscores between digits; no point, no exponent. Values beyond the
// 64-bit range saturate at its ends, so range checks by callers still see them as
// too large.
std::optional<std::int64_t> read_whole_number(QStringView text);

// How a typed text stands as a number. Every number field judges what it was given
// through judge_typed_number, so the valuation page, the item dialogs and their tables
// and the statement cells take, refuse and explain the same texts the same way.
enum class TypedForm {
  Number,        // the field takes it: `value` holds the number it means
  Grouped,       // one number with separators between its thousands: "1,000,000", "-2,500,000.75",
                 // "1.000.000", "1.234,5" (points between the thousands, a comma before the decimals)
  DecimalComma,  // a comma for the decimal point, which cannot be thousands: "8,5", "2,50", "1234,567", "0,125"
  Ambiguous,     // one separator before three digits that the field's kind cannot settle: "1.200" and
                 // "2,125" are a decimal number to a German and a thousand and more to an English user
  NotANumber,    // anything else ("1,2,3", "8,5%", "abc", "-")
};

// What a field holds, which decides how a text that reads two ways ("1.200", "2,125":
// one separator, then three digits) was meant:
// - Amount: money; both readings are likely, the thousands more so.
// - PerShare: money per share (earnings, book value, a dividend), written with decimals as
//   often as not: both readings, the decimals first.
// - Rate: a percentage has no thousands (2125 % passes every rate's bound): "1.200" is 1.2;
//   "2,125" is refused with its decimals, as every decimal comma is.
// - Multiple: a ratio; both readings, the decimals first.
// - Count: a share count has no decimals: "1.000" is 1000; "1,000" is refused with its
//   thousands, as every comma is.
enum class NumberKind { Amount, PerShare, Rate, Multiple, Count };

// One way to write a typed text that the readers take.
struct NumberReading {
  QString text;            // "2125", "1.2", "1234.5", with the sign and exponent as typed
  bool point = false;      // the reading has a decimal point where the text had a separator
  bool ungrouped = false;  // separators between thousands were left out
  friend bool operator==(const NumberReading &, const NumberReading &) = default;
};

struct TypedNumber {
  TypedForm form = TypedForm::NotANumber;
  // Grouped and Ambiguous: the separator between the thousands ("," or "."); else null.
  QChar separator;
  // Number: what the field takes (as read_number reads it, "nan" and "inf" included; a
  // count's "1.000" is 1000). Empty for every other form.
  std::optional<double> value;
  // How to write the text instead, the likelier reading first: one for Grouped and
  // DecimalComma; for Ambiguous both, or the one the kind leaves; for a Number the field
  // took in another reading than read_number's (a count's "1.000"), that reading; none
  // otherwise. Every reading is a finite number that a field of the kind takes as meant:
  // the decimals of "2.125" are written "2.1250" where "2.125" itself reads two ways. A
  // grouped text that overflows ("1,000e999") is NotANumber.
  QList<NumberReading> readings;
};

// Judges a typed text for a field of the given kind (surrounding white space allowed).
TypedNumber judge_typed_number(QStringView text, NumberKind kind);

// "$1,234.50", "$-1,234.50", "$0.00". Two decimals with ties rounded to even on the
// binary value (as printf does in the C locale), thousands separated by ",", a "."
// before the decimals, whatever the user's locale.
QString format_amount(double value);

// "1,234.50", "-1,234.50": thousands separators and two decimals, no currency sign.
QString format_grouped(double value);

// "1234.50": two decimals only.
QString format_fixed2(double value);

// A whole number in decimal digits, whatever the locale, with zeros put in front of the
// digits up to min_digits ("7", "07", "-007"): counts, positions and date fields.
QString format_whole(long long value, int min_digits = 1);

// The shortest text that reads back as the same double, laid out as Python's repr
// does: plain digits with a decimal point while the decimal exponent is from -4 up to
// 15 ("0.0001", "1234.5", "100.0"), otherwise d.ddde+XX ("1e-05", "1.5e+16"). It is
// the form canonical JSON and the stored sheet share. Never depends on the C
// library's locale. A value that is not finite is written as "0.0"; callers that must
// refuse such values check first.
std::string shortest_round_trip(double value);

// Integer division rounding towards negative infinity (-95 / 2 gives -48), as window
// placement needs when a window is larger than the screen area it is centred in.
constexpr int floor_div(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace kelm
