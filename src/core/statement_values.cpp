/*
 * Turns values from the service into cell texts and cell texts back into numbers.
 * format_statement_value and sum_cell_texts both write numbers through format_cell_value, so
 * loaded and summed cells look alike. read_cell_number decides what counts as a number for both
 * the sums and typed_cell_problem, so a text that is refused with a message also adds nothing to a
 * sum. Report dates are shortened separately, by a strict reader with a plain cut as fallback.
 */
#include "core/statement_values.h"

#include <QList>
#include <cmath>

#include "core/numbers.h"
#include "core/text_bounds.h"

namespace kelm::statements {
namespace {

// Returns 1 to 12, or 0 when the name is not one of the three-letter forms; "September" gives 0.
int month_number(QStringView name) {
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (name.compare(QLatin1String(months[i]), Qt::CaseInsensitive) == 0) return i + 1;
  return 0;
}

bool is_weekday(QStringView name) {
  static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (const char *d : days)
    if (name.compare(QLatin1String(d), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Accepts ASCII digits only. The length limit also keeps to_int, which checks nothing itself, from
// overflowing.
bool all_digits(QStringView s, qsizetype min_len, qsizetype max_len) {
  if (s.size() < min_len || s.size() > max_len) return false;
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

int to_int(QStringView s) {
  int v = 0;
  for (QChar c : s) v = v * 10 + (c.unicode() - u'0');
  return v;
}

// The month must already be 1 to 12, because it indexes the table. February has 29 days in 2024
// and 2000, but 28 in 1900.
bool days_fit(int year, int month, int day) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = month == 2 && leap ? 29 : lengths[month - 1];
  return day >= 1 && day <= last;
}

// "Mon, 30 Sep 2024 00:00:00 GMT": weekday, comma, day, month name, year, time, zone.
std::optional<QString> read_http_date(const QString &text) {
  // Empty parts are kept by the split, so a doubled space gives more than six parts and the text
  // is refused.
  const QStringList parts = text.split(u' ');
  if (parts.size() != 6) return std::nullopt;
  const QString &weekday = parts[0];
  if (!weekday.endsWith(u',') || !is_weekday(QStringView(weekday).chopped(1))) return std::nullopt;
  if (!all_digits(parts[1], 1, 2)) return std::nullopt;
  const int month = month_number(parts[2]);
  if (month == 0 || !all_digits(parts[3], 4, 4)) return std::nullopt;
  const QStringList time = parts[4].split(u':');
  if (time.size() != 3 || !all_digits(time[0], 1, 2) || !all_digits(time[1], 1, 2) || !all_digits(time[2], 1, 2))
    return std::nullopt;
  // Seconds may run past 59, so a leap second does not spoil the date.
  if (to_int(time[0]) > 23 || to_int(time[1]) > 59 || to_int(time[2]) > 61) return std::nullopt;
  const QString &zone = parts[5];
  if (zone.isEmpty()) return std::nullopt;
  for (QChar c : zone)
    if (!(c >= u'A' && c <= u'Z')) return std::nullopt;
  const int day = to_int(parts[1]);
  const int year = to_int(parts[3]);
  if (!days_fit(year, month, day)) return std::nullopt;
  // The time and zone only had to be well formed; the day is kept as written, with no shift to
  // local time.
  return parts[3] + u'-' + format_whole(month, 2) + u'-' + format_whole(day, 2);
}

}  // namespace

// What to type instead, in texts that every page reads as they are meant.
constexpr char kCellAdvice[] =
    "is not a number this page can save. Type numbers with a point before the decimals and no other signs, like "
    "8.5 or 1234.5.";

QString format_report_date(const QString &date_text) {
  if (auto date = read_http_date(date_text)) return *date;
  // "2024-09-30T00:00:00" becomes "2024-09-30"; a text of ten characters or fewer stays whole.
  return date_text.left(10);
}

QString format_statement_value(const Json *value) {
  if (!value || value->is_null()) return QStringLiteral("N/A");
  if (value->is_boolean()) return format_cell_value(value->get<bool>() ? 1.0 : 0.0);
  if (value->is_number()) return format_cell_value(value->get<double>());
  if (value->is_string()) {
    const QString text = to_q(value->get<std::string>());
    // A number sent as text is formatted like a real number; other text is shown as it is, up to
    // the cell limit.
    if (auto number = read_number(text)) return format_cell_value(*number);
    return cut_text(text, kMaxCellTextLength);
  }
  // Lists and objects are shown as compact JSON. The replace handler puts a substitute for invalid
  // UTF-8, where the default one would throw.
  return cut_utf8(value->dump(-1, ' ', false, Json::error_handler_t::replace), kMaxCellTextLength);
}

std::optional<double> read_cell_number(QStringView text) {
  const TypedNumber typed = judge_typed_number(text, NumberKind::Amount);
  if (typed.form == TypedForm::Number) {
    // An infinite or nan value is refused here, as one of them would spoil a whole sum.
    if (typed.value && std::isfinite(*typed.value)) return typed.value;
    return std::nullopt;
  }
  // The table writes its numbers with commas between the thousands and two decimals, and
  // reads them back so. A text that reads two ways ("1,000", "1.500") was typed, and is
  // read in neither way.
  if (typed.form != TypedForm::Grouped || typed.separator != u',') return std::nullopt;
  return read_finite_number(typed.readings.first().text);
}

std::optional<QString> typed_cell_problem(const QString &statement, const QString &metric, const QString &period,
                                          const QString &text) {
  // A blank cell is no problem. The optional is tested for holding a value, so a typed 0 passes
  // too.
  if (text.trimmed().isEmpty() || read_cell_number(text)) return std::nullopt;
  // A pasted page of text would make the message taller than the screen.
  auto cut = [](const QString &s) {
    constexpr int kShown = 40;
    return s.size() > kShown ? s.left(kShown) + QChar(0x2026) : s;
  };
  const QString where = statement + QStringLiteral(", \"") + cut(metric) + QStringLiteral("\", ") + cut(period) +
                        QStringLiteral(": \"") + cut(text) + QStringLiteral("\" ");
  const TypedNumber typed = judge_typed_number(text, NumberKind::Amount);
  // arg() applies to the literal alone, before it is joined to the prefix, so a "%1" inside the
  // user's own text is left untouched.
  if (typed.form == TypedForm::Ambiguous && typed.readings.size() == 2)
    return where + QStringLiteral("may be %1 or %2. Type the one you meant.")
                       .arg(typed.readings[0].text, typed.readings[1].text);
  return where + QString::fromLatin1(kCellAdvice);
}

QString sum_cell_texts(const QStringList &texts) {
  double total = 0.0;
  // A text that does not read as a number counts as 0: "1,234.50" and "abc" add up to 1234.5.
  for (const QString &t : texts) total += read_cell_number(t).value_or(0.0);
  return format_cell_value(total);
}

QString format_cell_value(double value) {
  // nan gets a fixed text of its own and never reaches the grouping.
  if (std::isnan(value)) return QStringLiteral("nan");
  return format_grouped(value);
}

}  // namespace kelm::statements
