#include "core/numbers.h"

#include <QList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace kelm {
namespace {

bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

QStringView trimmed(QStringView text) { return text.trimmed(); }

// Consumes an optional leading sign; true when it was "-".
bool take_sign(QStringView s, qsizetype &i) {
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) return s[i++] == u'-';
  return false;
}

// Consumes digits with single underscores between them, appending the digits to out.
// Returns false if no digit was found or an underscore is misplaced.
bool take_digits(QStringView s, qsizetype &i, std::string &out) {
  const qsizetype start = i;
  while (i < s.size()) {
    if (is_digit(s[i])) {
      out.push_back(static_cast<char>(s[i].unicode()));
      ++i;
    } else if (s[i] == u'_' && i > start && i + 1 < s.size() && is_digit(s[i - 1]) && is_digit(s[i + 1])) {
      ++i;
    } else {
      break;
    }
  }
  return i > start;
}

std::optional<double> read_special(QStringView body, bool negative) {
  const QString lower = body.toString().toLower();
  if (lower == QLatin1String("nan")) return std::numeric_limits<double>::quiet_NaN();
  if (lower == QLatin1String("inf") || lower == QLatin1String("infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return std::nullopt;
}

QString group_thousands(const std::string &fixed) {
  // fixed looks like "-1234567.89" or "nan"/"inf".
  std::string::size_type start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
  std::string::size_type point = fixed.find('.');
  if (point == std::string::npos) point = fixed.size();
  for (std::string::size_type c = start; c < point; ++c)
    if (fixed[c] < '0' || fixed[c] > '9') return QString::fromStdString(fixed);
  std::string out = fixed.substr(0, start);
  const std::string whole = fixed.substr(start, point - start);
  for (std::string::size_type k = 0; k < whole.size(); ++k) {
    if (k > 0 && (whole.size() - k) % 3 == 0) out.push_back(',');
    out.push_back(whole[k]);
  }
  out += fixed.substr(point);
  return QString::fromStdString(out);
}

// Two decimals, the way "%.2f" prints in the C locale (exact binary value, ties to
// even), whatever locale the C library was switched to: the GUI application sets
// LC_NUMERIC from the environment, and printf would then print a decimal comma.
std::string fixed2(double value) {
  // The widest result is a negative DBL_MAX: 309 digits, a sign, a point, two decimals.
  std::array<char, 400> buf;
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return {};
  return std::string(buf.data(), end);
}

// What a decimal text that from_chars found out of range stands for: infinity when
// its magnitude is at least 1 (too large for a double), zero otherwise (too small).
// `digits` is a validated "[-]ddd[.ddd][e[+-]ddd]" with at least one digit.
double out_of_range_value(const std::string &digits) {
  const bool negative = digits[0] == '-';
  const std::string::size_type e = digits.find('e');
  const std::string mantissa =
      digits.substr(negative ? 1 : 0, e == std::string::npos ? std::string::npos : e - (negative ? 1 : 0));
  const std::string::size_type point = std::min(mantissa.find('.'), mantissa.size());
  const std::string::size_type first = mantissa.find_first_not_of("0.");
  if (first == std::string::npos) return negative ? -0.0 : 0.0;
  // The decimal exponent of the first significant digit plus one: 1 for "5", 0 for
  // "0.5", -2 for "0.005", 3 for "123.4".
  long long position =
      first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point - 1);
  long long exponent = 0;
  if (e != std::string::npos) {
    std::string::size_type k = e + 1;
    bool exponent_negative = false;
    if (digits[k] == '+' || digits[k] == '-') exponent_negative = digits[k++] == '-';
    // Saturate: this far out only the sign of the sum matters.
    for (; k < digits.size(); ++k)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (digits[k] - '0');
    if (exponent_negative) exponent = -exponent;
  }
  const double magnitude = position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<double> read_number(QStringView text) {
  QStringView s = trimmed(text);
  if (s.isEmpty()) return std::nullopt;
  qsizetype i = 0;
  const bool negative = take_sign(s, i);
  if (auto special = read_special(s.mid(i), negative)) return special;

  std::string digits;
  if (negative) digits.push_back('-');
  bool whole = take_digits(s, i, digits);
  bool fraction = false;
  if (i < s.size() && s[i] == u'.') {
    digits.push_back('.');
    ++i;
    fraction = take_digits(s, i, digits);
  }
  if (!whole && !fraction) return std::nullopt;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    digits.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
      digits.push_back(static_cast<char>(s[i].unicode()));
      ++i;
    }
    if (!take_digits(s, i, digits)) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0.0;
  const char *first = digits.data();
  const char *last = digits.data() + digits.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched on range errors: decide between
    // overflow (infinity) and underflow (zero) from the text itself.
    value = out_of_range_value(digits);
  } else if (ec != std::errc() || ptr != last) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> read_finite_number(QStringView text) {
  auto value = read_number(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> read_whole_number(QStringView text) {
  QStringView s = trimmed(text);
  if (s.isEmpty()) return std::nullopt;
  qsizetype i = 0;
  const bool negative = take_sign(s, i);
  std::string digits;
  if (!take_digits(s, i, digits) || i != s.size()) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range)
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return negative ? -value : value;
}

QString format_grouped(double value) { return group_thousands(fixed2(value)); }

QString format_amount(double value) { return QStringLiteral("$") + format_grouped(value); }

QString format_fixed2(double value) { return QString::fromStdString(fixed2(value)); }

QString format_whole(long long value, int min_digits) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const bool negative = !text.empty() && text.front() == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  QString out;
  if (negative) out += u'-';
  for (auto n = static_cast<qsizetype>(digits.size()); n < min_digits; ++n) out += u'0';
  out += QLatin1StringView(digits.data(), static_cast<qsizetype>(digits.size()));
  return out;
}

std::string shortest_round_trip(double value) {
  if (!std::isfinite(value)) value = 0.0;
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));  // e.g. "-1.2345e+03"
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e_pos = sci.find('e');
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  std::string digits;
  for (const char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  const auto n = digits.size();

  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(exponent) + 1 - n, '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
      out += '.';
      out += digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  }
  return out;
}

namespace {

bool all_digits(QStringView s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Thousands between separators: a first group of one to three digits, every later group
// of three. Appends the digits to `digits`.
bool thousands(QStringView whole, QChar separator, QString &digits) {
  const QList<QStringView> groups = whole.split(separator);
  if (groups.size() < 2) return false;
  for (qsizetype g = 0; g < groups.size(); ++g) {
    const QStringView group = groups[g];
    if (!all_digits(group) || group.size() > 3 || (g > 0 && group.size() != 3)) return false;
    digits += group;
  }
  return true;
}

// "e", an optional sign and digits, as the reader takes an exponent; or nothing.
bool exponent_or_nothing(QStringView s) {
  if (s.isEmpty()) return true;
  qsizetype i = 1;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  return all_digits(s.sliced(i));
}

}  // namespace

TypedNumber judge_typed_number(QStringView text, NumberKind kind) {
  TypedNumber typed;
  const QStringView s = trimmed(text);
  qsizetype start = 0;
  take_sign(s, start);
  qsizetype end = start;
  while (end < s.size() && s[end] != u'e' && s[end] != u'E') ++end;
  const QString sign = s.first(start).toString();
  const QString exponent = s.sliced(end).toString();
  const QStringView body = s.sliced(start, end - start);

  // Each reading keeps the sign and the exponent as typed, and is kept only when it is a
  // finite number the reader takes.
  auto add = [&](const QString &number, bool point, bool ungrouped) {
    const QString reading = sign + number + exponent;
    if (read_finite_number(reading)) typed.readings.append({reading, point, ungrouped});
  };
  // "1.200" and "2,125": one to three digits, not led by a zero, one separator, three
  // digits. The decimals are written so that they read one way only: trailing zeros go
  // ("1.2", "15.0"), and three that stay get a fourth ("2.1250"). A rate takes the text as
  // typed, and an exponent already makes the point a decimal point.
  const qsizetype separator_at = body.size() - 4;
  const bool two_ways = separator_at >= 1 && separator_at <= 3 && (body[separator_at] == u'.' || body[separator_at] == u',') &&
                        body[0] != u'0' && all_digits(body.first(separator_at)) && all_digits(body.sliced(separator_at + 1));
  if (two_ways && exponent_or_nothing(exponent)) {
    const QChar separator = body[separator_at];
    const QString whole = body.first(separator_at).toString();
    const QString decimals = body.sliced(separator_at + 1).toString();
    const bool point = separator == u'.';
    if (point && exponent.isEmpty() && (kind == NumberKind::Rate || kind == NumberKind::Count)) {
      // The kind rules the other reading out: a rate of 1200 % or 1.2 shares.
      typed.form = TypedForm::Number;
      if (kind == NumberKind::Rate) {
        typed.value = read_number(s);
      } else {
        typed.value = read_number(sign + whole + decimals);
        add(whole + decimals, false, true);
      }
      return typed;
    }
    if (!point || exponent.isEmpty()) {
      QString meant = decimals;
      if (kind != NumberKind::Rate && exponent.isEmpty()) {
        while (!meant.isEmpty() && meant.endsWith(u'0')) meant.chop(1);
        if (meant.isEmpty()) meant = QStringLiteral("0");
        if (meant.size() == 3) meant += u'0';
      }
      typed.form = TypedForm::Ambiguous;
      typed.separator = separator;
      const bool decimals_first = kind != NumberKind::Amount;
      if (decimals_first && kind != NumberKind::Count) add(whole + u'.' + meant, true, false);
      if (kind != NumberKind::Rate) add(whole + decimals, false, true);
      if (!decimals_first) add(whole + u'.' + meant, true, false);
      if (typed.readings.isEmpty()) typed = TypedNumber{};
      return typed;
    }
  }

  if (auto value = read_number(text)) {
    typed.form = TypedForm::Number;
    typed.value = value;
    return typed;
  }
  if (!exponent_or_nothing(exponent)) return typed;
  for (QChar c : body)
    if (!is_digit(c) && c != u',' && c != u'.') return typed;

  const qsizetype commas = body.count(u',');
  const qsizetype points = body.count(u'.');
  const qsizetype first_comma = body.indexOf(u',');
  const qsizetype last_point = body.lastIndexOf(u'.');
  QString digits;
  if (commas == 1 && points == 0) {
    // A comma before one, two or more than three decimals, or before three after a zero
    // or four digits: never thousands.
    const QStringView whole = body.first(first_comma);
    const QStringView decimals = body.sliced(first_comma + 1);
    if (all_digits(whole) && all_digits(decimals)) {
      typed.form = TypedForm::DecimalComma;
      add(whole.toString() + u'.' + decimals.toString(), true, false);
    }
  } else if (commas > 0 && (points == 0 || body.lastIndexOf(u',') < last_point)) {
    // "1,000,000", "-2,500,000.75": commas between the thousands, a point before the decimals.
    const QStringView whole = points == 0 ? body : body.first(last_point);
    const QStringView decimals = points == 0 ? QStringView() : body.sliced(last_point + 1);
    if (points <= 1 && thousands(whole, u',', digits)) {
      typed.form = TypedForm::Grouped;
      typed.separator = u',';
      add(points == 0 ? digits : digits + u'.' + decimals.toString(), false, true);
    }
  } else if (points > 0 && (commas == 0 || (commas == 1 && first_comma > last_point))) {
    // "1.000.000", "1.234,5": points between the thousands, a comma before the decimals.
    const QStringView whole = commas == 0 ? body : body.first(first_comma);
    const QStringView decimals = commas == 0 ? QStringView() : body.sliced(first_comma + 1);
    if ((commas == 0 || all_digits(decimals)) && thousands(whole, u'.', digits)) {
      typed.form = TypedForm::Grouped;
      typed.separator = u'.';
      add(commas == 0 ? digits : digits + u'.' + decimals.toString(), commas > 0, true);
    }
  }
  if (typed.readings.isEmpty()) typed = TypedNumber{};
  return typed;
}

}  // namespace kelm
