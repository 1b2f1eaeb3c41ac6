// test-locales: C de_DE.UTF-8
#include <QtTest>
#include <clocale>
#include <cmath>
#include <limits>

#include "core/numbers.h"

using kelm::format_amount;
using kelm::NumberKind;
using kelm::TypedForm;
using kelm::read_finite_number;
using kelm::read_number;
using kelm::read_whole_number;

// "1234567" -> "1,234,567"
static QString group(const QString &digits) {
  QString out;
  for (qsizetype k = 0; k < digits.size(); ++k) {
    // A comma goes in before a digit when the digits still to come, that one included, are a
    // multiple of three; k > 0 keeps one off the front. For "1234567" that is before k = 1 (six
    // left) and k = 4 (three left).
    if (k > 0 && (digits.size() - k) % 3 == 0) out += u',';
    out += digits[k];
  }
  return out;
}

// Checks reading, judging and writing numbers. Qt Test runs a slot once per row of the table that
// the slot of the same name ending in _data builds, and a slot without such a table once. The five
// tests of a kind of field share their columns (two_ways_columns) and their check
// (check_two_ways), so only the rows and the NumberKind differ. initTestCase runs before them all
// and confirms the locale that the German run depends on.
class TestNumbers : public QObject {
  Q_OBJECT

  static void two_ways_columns() {
    // The names and types here must match the QFETCH lines of check_two_ways, and a table must
    // call this before its first newRow.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");          // NaN: refused
    QTest::addColumn<QStringList>("readings");  // "text p/u": point, ungrouped
  }
  // QFETCH reads the row of whichever slot is running, so this works as a plain helper. A failed
  // check returns from the helper only, not from its caller; each caller therefore has nothing
  // after the call.
  static void check_two_ways(NumberKind kind) {
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(QStringList, readings);
    const kelm::TypedNumber typed = kelm::judge_typed_number(text, kind);
    QStringList got;
    // A reading is flattened to its text, a blank and its flags, so "1.234,5" read as an amount
    // gives "1234.5 pu". Trimming removes the blank left over when neither flag is set.
    for (const kelm::NumberReading &r : typed.readings)
      got << (r.text + u' ' + (r.point ? QStringLiteral("p") : QString()) +
              (r.ungrouped ? QStringLiteral("u") : QString()))
                 .trimmed();
    // Compared before the value is looked at, because an accepted text can carry a reading too: a
    // count of "1.000" is taken as 1000 and still reports "1000 u". The order of the list counts
    // as well.
    QCOMPARE(got, readings);
    // NaN marks a refused row because no accepted row expects it, while a mark such as 0 could be
    // a real value. A refused text must have neither the form Number nor a value.
    if (std::isnan(value)) {
      QVERIFY(typed.form != TypedForm::Number);
      QVERIFY(!typed.value);
    } else {
      QCOMPARE(int(typed.form), int(TypedForm::Number));
      // This has to stand before the next line: QVERIFY leaves the function when it fails, so an
      // empty value is never dereferenced.
      QVERIFY(typed.value);
      // QCOMPARE allows doubles a tiny relative difference, about one part in 10^12, so this does
      // not prove the last bit.
      QCOMPARE(*typed.value, value);
    }
  }

 private slots:
  // QCoreApplication switches the C library to the environment's locale, as the program
  // does. Under the German run that must really have happened, or that run proves nothing.
  void initTestCase() {
    // A reader built on the C library's locale would stop "12.5" at the point when the decimal
    // mark is a comma. Without LC_ALL set to de_DE nothing is checked here; with it, a locale that
    // did not take effect fails the run before any other test starts.
    if (qEnvironmentVariable("LC_ALL").startsWith(QLatin1String("de_DE")))
      QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
  }

  void number_data() {
    // Rows with ok false carry 0.0 only to fill the column; number() does not compare it.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "1000" << true << 1000.0;
    QTest::newRow("decimal") << "12.5" << true << 12.5;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "5." << true << 5.0;
    QTest::newRow("signs") << "-3.25" << true << -3.25;
    QTest::newRow("plus") << "+7" << true << 7.0;
    QTest::newRow("spaces around") << "  42\t\n" << true << 42.0;
    // An underscore is accepted between two digits, in the whole part, the fraction or the
    // exponent. The refused rows below cover the other places: doubled, first, last and beside the
    // point.
    QTest::newRow("underscore") << "1_000" << true << 1000.0;
    QTest::newRow("underscores in fraction") << "1_000.000_5" << true << 1000.0005;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("exponent sign") << "2.5E-2" << true << 0.025;
    QTest::newRow("exponent underscore") << "1e1_0" << true << 1e10;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << "   " << false << 0.0;
    // read_number takes no thousands separators or decimal commas at all. Sorting those out is the
    // work of judge_typed_number, tested further down.
    QTest::newRow("thousands comma") << "1,000" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("double underscore") << "1__000" << false << 0.0;
    QTest::newRow("leading underscore") << "_1" << false << 0.0;
    QTest::newRow("trailing underscore") << "1_" << false << 0.0;
    QTest::newRow("underscore by point") << "1_.5" << false << 0.0;
    QTest::newRow("bare exponent") << "1e" << false << 0.0;
    QTest::newRow("point only") << "." << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
    QTest::newRow("inner space") << "1 000" << false << 0.0;
    QTest::newRow("word") << "abc" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("percent") << "5%" << false << 0.0;
    QTest::newRow("decimal comma") << "1,5" << false << 0.0;
    QTest::newRow("largest double") << "1.7976931348623157e308" << true << std::numeric_limits<double>::max();
    QTest::newRow("smallest subnormal") << "4.9406564584124654e-324" << true
                                        << std::numeric_limits<double>::denorm_min();
    // The smallest subnormal is about 4.94e-324 and half of it about 2.47e-324. 3e-324 lies above
    // that half and rounds up; 2e-324, in the underflow table, lies below it and becomes zero.
    QTest::newRow("rounds up to subnormal") << "3e-324" << true << std::numeric_limits<double>::denorm_min();
    QTest::newRow("fraction then exponent") << "0.000123e3" << true << 0.123;
  }
  void number() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto got = read_number(text);
    QCOMPARE(got.has_value(), ok);
    // Guarded because a refused text leaves nothing to dereference.
    if (ok) QCOMPARE(*got, value);
    // No row in this table is infinite or NaN, so both readers must agree on each. Where they
    // differ is the subject of non_finite.
    QCOMPARE(read_finite_number(text).has_value(), ok);
  }

  // How a typed text stands as a number, and how to write it instead, for each kind of
  // field: thousands grouped with commas or points, a decimal comma with one to three
  // decimals, signs and exponents kept as typed. A comma before three digits reads two
  // ways; the field's kind says which reading is named (a rate's decimals, an amount's
  // thousands, both for a multiple, the decimals first).
  void judge_typed_number_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("readings");  // each "text" and its changes: "p" point, "u" ungrouped
    // The enums travel through the table as int, which Qt Test can store without a metatype being
    // declared for them; the test casts the kind back.
    const int amount = int(NumberKind::Amount), rate = int(NumberKind::Rate), multiple = int(NumberKind::Multiple);
    const int number = int(TypedForm::Number), grouped = int(TypedForm::Grouped),
              comma = int(TypedForm::DecimalComma), two = int(TypedForm::Ambiguous), none = int(TypedForm::NotANumber);
    QTest::newRow("plain") << "1000" << amount << number << "" << QStringList{};
    // Under Rate a single point is a decimal point. The same shape under Amount is refused as
    // readable two ways, as the first row of amount_field_data shows.
    QTest::newRow("one point is a decimal point") << "1.000" << rate << number << "" << QStringList{};
    QTest::newRow("signs and exponent") << " -1.5e+3 " << multiple << number << "" << QStringList{};
    QTest::newRow("nan is the reader's") << "nan" << amount << number << "" << QStringList{};
    QTest::newRow("commas") << "1,000,000,000" << rate << grouped << "," << QStringList{"1000000000 u"};
    QTest::newRow("commas and decimals") << "-1,234.5" << amount << grouped << "," << QStringList{"-1234.5 u"};
    // The trailing point is kept as typed, since "1000." is itself a text that read_number
    // accepts.
    QTest::newRow("commas, point, nothing after") << "1,000." << amount << grouped << "," << QStringList{"1000. u"};
    QTest::newRow("points") << "1.000.000" << amount << grouped << "." << QStringList{"1000000 u"};
    QTest::newRow("points and a plus") << " +1.000.000 " << multiple << grouped << "." << QStringList{"+1000000 u"};
    // Both changes at once: the grouping points are dropped and the comma becomes the point,
    // giving "1234.5" with both flags.
    QTest::newRow("points and a decimal comma") << "1.234,5" << amount << grouped << "." << QStringList{"1234.5 pu"};
    // Three digits after the comma are not ambiguous here: the point already serves as the
    // thousands separator, so the comma can only be the decimal mark.
    QTest::newRow("points, comma, three decimals") << "1.234,567" << rate << grouped << "."
                                                   << QStringList{"1234.567 pu"};
    QTest::newRow("commas and exponent") << "1,234,567e3" << amount << grouped << "," << QStringList{"1234567e3 u"};
    QTest::newRow("one decimal") << "8,5" << amount << comma << "" << QStringList{"8.5 p"};
    QTest::newRow("two decimals") << "-2,50" << multiple << comma << "" << QStringList{"-2.50 p"};
    // A thousands group is led by one to three digits, so four digits before the comma leave only
    // the decimal reading.
    QTest::newRow("three after four digits") << "1234,567" << amount << comma << "" << QStringList{"1234.567 p"};
    // A lone zero cannot lead a group of thousands either, which again leaves only the decimals.
    QTest::newRow("three after a zero") << "0,125" << amount << comma << "" << QStringList{"0.125 p"};
    QTest::newRow("four decimals") << "12,3756" << multiple << comma << "" << QStringList{"12.3756 p"};
    QTest::newRow("decimal comma, exponent") << "1,5E-2" << rate << comma << "" << QStringList{"1.5E-2 p"};
    // The decimal reading gets a fourth digit, "2.1250", because "2.125" typed into an amount
    // field would be refused as two-way again. The suggested text has to be one that the field
    // then accepts.
    QTest::newRow("amount two ways") << "2,125" << amount << two << "," << QStringList{"2125 u", "2.1250 p"};
    // A rate takes "2.125" as it stands, so its one suggestion needs no extra zero.
    QTest::newRow("rate two ways") << "2,125" << rate << two << "," << QStringList{"2.125 p"};
    QTest::newRow("multiple two ways") << "12,375" << multiple << two << "," << QStringList{"12.3750 p", "12375 u"};
    QTest::newRow("signed rate two ways") << " -1,250 " << rate << two << "," << QStringList{"-1.250 p"};
    // No zero is added to "1.234e3": an exponent already settles that the point is a decimal one,
    // as "1.200e3" shows in amount_field_data.
    QTest::newRow("amount two ways, exponent") << "1,234e3" << amount << two << ","
                                               << QStringList{"1234e3 u", "1.234e3 p"};
    // Each group after the first needs exactly three digits. The last one here has a single digit,
    // and two commas cannot both be decimal marks.
    QTest::newRow("short group") << "1,234,5" << amount << none << "" << QStringList{};
    QTest::newRow("points, short group") << "1.2.3" << amount << none << "" << QStringList{};
    QTest::newRow("leading comma") << ",100" << amount << none << "" << QStringList{};
    QTest::newRow("comma at the end") << "100," << amount << none << "" << QStringList{};
    QTest::newRow("comma after a sign") << "-,5" << amount << none << "" << QStringList{};
    QTest::newRow("two decimal commas") << "1,2,3" << multiple << none << "" << QStringList{};
    QTest::newRow("comma then point") << "1,234.5,6" << amount << none << "" << QStringList{};
    QTest::newRow("points after the comma") << "1,234.567.8" << amount << none << "" << QStringList{};
    QTest::newRow("percent") << "8,5%" << rate << none << "" << QStringList{};
    QTest::newRow("word after") << "1,000abc" << amount << none << "" << QStringList{};
    QTest::newRow("exponent without digits") << "1,5e" << amount << none << "" << QStringList{};
    // Without its comma this is 1000e999, beyond the largest double. No rewriting is offered for
    // it, although read_number turns a plain "1e999" into infinity.
    QTest::newRow("grouped overflow") << "1,000e999" << amount << none << "" << QStringList{};
    QTest::newRow("sign alone") << "-" << amount << none << "" << QStringList{};
    QTest::newRow("empty") << "" << amount << none << "" << QStringList{};
  }
  void judge_typed_number() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QFETCH(int, form);
    QFETCH(QString, separator);
    QFETCH(QStringList, readings);
    const kelm::TypedNumber typed = kelm::judge_typed_number(text, NumberKind(kind));
    QCOMPARE(int(typed.form), form);
    // A null QChar must become an empty string by hand: QString built from it would hold one null
    // character and not equal the empty text in the table.
    QCOMPARE(typed.separator.isNull() ? QString() : QString(typed.separator), separator);
    QStringList got;
    for (const kelm::NumberReading &r : typed.readings)
      got << r.text + u' ' + (r.point ? QStringLiteral("p") : QString()) + (r.ungrouped ? QStringLiteral("u") : QString());
    // Rows are written without a trailing blank, so one left by a reading with no flags is cut
    // here.
    for (QString &r : got) r = r.trimmed();
    QCOMPARE(got, readings);
  }

  // A text with one separator before three digits ("1.200", "-1.000", "2,125") reads
  // two ways. One table per kind of field: what the field takes (value), or the
  // readings it is refused with, the likelier first ("text p/u" as above).
  void amount_field_data() {
    two_ways_columns();
    // Selects the refused branch of check_two_ways, where the readings are what matters.
    const double no = qQNaN();
    // The decimal reading loses its closing zeros, "1.200" to "1.2", so that it no longer shows
    // three decimals and cannot be taken for thousands.
    QTest::newRow("point, thousands") << "1.200" << no << QStringList{"1200 u", "1.2 p"};
    // One zero stays after the point, "-1.0", so the text still shows that it was read as a
    // decimal.
    QTest::newRow("point, signed") << "-1.000" << no << QStringList{"-1000 u", "-1.0 p"};
    QTest::newRow("point, two digits") << "15.000" << no << QStringList{"15000 u", "15.0 p"};
    QTest::newRow("point, plus and blanks") << " +1.500 " << no << QStringList{"+1500 u", "+1.5 p"};
    // With no closing zero to drop, the text is lengthened instead, to four decimals.
    QTest::newRow("point, three decimals") << "2.125" << no << QStringList{"2125 u", "2.1250 p"};
    QTest::newRow("comma") << "2,125" << no << QStringList{"2125 u", "2.1250 p"};
    QTest::newRow("comma, signed") << "-1,000" << no << QStringList{"-1000 u", "-1.0 p"};
    QTest::newRow("decimal comma") << "1,5" << no << QStringList{"1.5 p"};
    QTest::newRow("points") << "1.000.000" << no << QStringList{"1000000 u"};
    QTest::newRow("commas") << "-1,000,000" << no << QStringList{"-1000000 u"};
    QTest::newRow("points and a comma") << "1.234,5" << no << QStringList{"1234.5 pu"};
    QTest::newRow("commas and a point") << "1,234.5" << no << QStringList{"1234.5 u"};
    QTest::newRow("plain") << "1200" << 1200.0 << QStringList{};
    QTest::newRow("one decimal") << "0.5" << 0.5 << QStringList{};
    // From here on the point can only be a decimal one: a count of decimals other than three, a
    // leading zero, four digits in front, or an exponent. Such texts are taken and offer no
    // readings.
    QTest::newRow("four decimals") << "1.2000" << 1.2 << QStringList{};
    QTest::newRow("two decimals") << "15.00" << 15.0 << QStringList{};
    QTest::newRow("leading zero") << "0.125" << 0.125 << QStringList{};
    QTest::newRow("four digits before") << "1234.567" << 1234.567 << QStringList{};
    QTest::newRow("exponent") << "1.200e3" << 1200.0 << QStringList{};
  }
  void amount_field() { check_two_ways(NumberKind::Amount); }

  void per_share_field_data() {
    two_ways_columns();
    const double no = qQNaN();
    // The same two readings as for an amount, in the opposite order: for a price per share the
    // decimals come first.
    QTest::newRow("comma") << "2,125" << no << QStringList{"2.1250 p", "2125 u"};
    QTest::newRow("point") << "2.125" << no << QStringList{"2.1250 p", "2125 u"};
    QTest::newRow("point, zeros") << "1.200" << no << QStringList{"1.2 p", "1200 u"};
    QTest::newRow("signed") << "-1.000" << no << QStringList{"-1.0 p", "-1000 u"};
    QTest::newRow("decimal comma") << "1,5" << no << QStringList{"1.5 p"};
    QTest::newRow("plain decimals") << "2.50" << 2.5 << QStringList{};
    QTest::newRow("one decimal") << "0.5" << 0.5 << QStringList{};
  }
  void per_share_field() { check_two_ways(NumberKind::PerShare); }

  void rate_field_data() {
    two_ways_columns();
    const double no = qQNaN();
    // A rate takes a point before three digits without asking, where an amount, a price per share
    // and a multiple refuse it.
    QTest::newRow("point, zeros") << "1.200" << 1.2 << QStringList{};
    QTest::newRow("point, three decimals") << "2.125" << 2.125 << QStringList{};
    QTest::newRow("point, signed") << "-1.000" << -1.0 << QStringList{};
    QTest::newRow("point, two digits") << "15.000" << 15.0 << QStringList{};
    // The comma is still refused, even though only one reading is offered. The text is suggested,
    // not silently converted.
    QTest::newRow("comma") << "2,125" << no << QStringList{"2.125 p"};
    QTest::newRow("comma, signed") << "-1,000" << no << QStringList{"-1.000 p"};
    QTest::newRow("decimal comma") << "1,5" << no << QStringList{"1.5 p"};
    QTest::newRow("points") << "1.000.000" << no << QStringList{"1000000 u"};
    QTest::newRow("one decimal") << "0.5" << 0.5 << QStringList{};
  }
  void rate_field() { check_two_ways(NumberKind::Rate); }

  void multiple_field_data() {
    two_ways_columns();
    const double no = qQNaN();
    // Refused with both readings like a price per share, decimals first: fifteen is named ahead of
    // fifteen thousand.
    QTest::newRow("point, two digits") << "15.000" << no << QStringList{"15.0 p", "15000 u"};
    QTest::newRow("point") << "1.200" << no << QStringList{"1.2 p", "1200 u"};
    QTest::newRow("comma") << "2,125" << no << QStringList{"2.1250 p", "2125 u"};
    QTest::newRow("signed") << "-1.000" << no << QStringList{"-1.0 p", "-1000 u"};
    QTest::newRow("decimal comma") << "1,5" << no << QStringList{"1.5 p"};
    QTest::newRow("one decimal") << "0.5" << 0.5 << QStringList{};
    QTest::newRow("many decimals") << "12.3756" << 12.3756 << QStringList{};
  }
  void multiple_field() { check_two_ways(NumberKind::Multiple); }

  void count_field_data() {
    two_ways_columns();
    const double no = qQNaN();
    // A count is the one kind here that takes the point as a thousands separator, so 1000 is
    // accepted and the reading reports how the text was understood.
    QTest::newRow("point") << "1.000" << 1000.0 << QStringList{"1000 u"};
    QTest::newRow("point, signed") << "-1.000" << -1000.0 << QStringList{"-1000 u"};
    QTest::newRow("point, two digits") << "15.000" << 15000.0 << QStringList{"15000 u"};
    QTest::newRow("point, blanks") << " 2.125 " << 2125.0 << QStringList{"2125 u"};
    // With a comma the same digits are refused, though the reading offered is the same.
    QTest::newRow("comma") << "1,000" << no << QStringList{"1000 u"};
    QTest::newRow("decimal comma") << "1,5" << no << QStringList{"1.5 p"};
    QTest::newRow("points") << "1.000.000" << no << QStringList{"1000000 u"};
    QTest::newRow("plain") << "1000" << 1000.0 << QStringList{};
    // A fraction passes at this stage, so a caller cannot rely on judge_typed_number to make a
    // count whole.
    QTest::newRow("one decimal") << "0.5" << 0.5 << QStringList{};
  }
  void count_field() { check_two_ways(NumberKind::Count); }

  void non_finite_data() {
    QTest::addColumn<QString>("text");
    // Zero can serve as the mark for NaN since the other rows use only 1 and -1, which are
    // multiplied by infinity to get the expected value.
    QTest::addColumn<double>("sign");  // 0 for nan
    QTest::newRow("nan") << "nan" << 0.0;
    QTest::newRow("NaN mixed") << " NaN " << 0.0;
    QTest::newRow("inf") << "inf" << 1.0;
    QTest::newRow("-Infinity") << "-Infinity" << -1.0;
    QTest::newRow("+INF") << "+INF" << 1.0;
    QTest::newRow("overflow") << "1e999" << 1.0;
    QTest::newRow("negative overflow") << "-1e400" << -1.0;
    QTest::newRow("overflow with fraction") << "1.5e999" << 1.0;
    // This lies past the midpoint between the largest double, about 1.79769313486231571e308, and
    // the next power of two, so it rounds to infinity. The number table holds the neighbour ending
    // in 57, which stays finite.
    QTest::newRow("just past the largest") << "1.7976931348623159e308" << 1.0;
    QTest::newRow("long whole part") << QString(400, u'9') << 1.0;
    // The exponent must be weighed together with the digits: 0.00111... times 10^320 is about
    // 1.1e317, still above the largest double of about 1.8e308.
    QTest::newRow("overflow in spite of small exponent") << QStringLiteral("0.00") + QString(320, u'1') + "e320" << 1.0;
    // The exponent itself does not fit a 64-bit integer, so reading it must not wrap around to a
    // small or negative one.
    QTest::newRow("huge exponent") << "1e99999999999999999999" << 1.0;
  }
  void non_finite() {
    QFETCH(QString, text);
    QFETCH(double, sign);
    const auto got = read_number(text);
    QVERIFY(got.has_value());
    // NaN is unequal to itself, so it is recognised by isnan instead of by comparison.
    if (sign == 0.0)
      QVERIFY(std::isnan(*got));
    else
      QCOMPARE(*got, sign * std::numeric_limits<double>::infinity());
    // Amounts must stay finite: the finite reader refuses all of these.
    QVERIFY(!read_finite_number(text).has_value());
  }

  // A value too small for a double is zero, keeping its sign; never the digits before
  // the point ("2.5e-999" is not 2).
  void underflow_is_zero_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("negative");
    QTest::newRow("plain") << "1e-400" << false;
    QTest::newRow("fraction") << "2.5e-999" << false;
    QTest::newRow("negative") << "-2.5e-999" << true;
    QTest::newRow("below half the smallest subnormal") << "2e-324" << false;
    // Too small without any exponent: 400 zeros after the point and then a 1 make 1e-401.
    QTest::newRow("many leading zeros") << QStringLiteral("0.") + QString(400, u'0') + "1" << false;
    QTest::newRow("huge negative exponent") << "9e-99999999999999999999" << false;
    // Neither part decides alone: 300 nines are about 1e300, and with e-700 that leaves about
    // 1e-400.
    QTest::newRow("big mantissa, bigger exponent") << QString(300, u'9') + "e-700" << false;
  }
  void underflow_is_zero() {
    QFETCH(QString, text);
    QFETCH(bool, negative);
    const auto got = read_finite_number(text);
    QVERIFY(got.has_value());
    QCOMPARE(*got, 0.0);
    // Needed beside the comparison above, because -0.0 equals 0.0 and a lost sign would pass
    // there.
    QCOMPARE(std::signbit(*got), negative);
  }

  void whole_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "12" << true << qint64(12);
    QTest::newRow("zero") << "0" << true << qint64(0);
    QTest::newRow("negative") << "-5" << true << qint64(-5);
    QTest::newRow("plus spaces") << " +30 " << true << qint64(30);
    QTest::newRow("leading zeros") << "007" << true << qint64(7);
    QTest::newRow("underscore") << "1_000" << true << qint64(1000);
    // A whole number beyond 64 bits is held at the nearest end of the range and still counts as
    // read. A caller that needs to know about overflow cannot tell it from the limit typed
    // exactly.
    QTest::newRow("huge saturates") << "99999999999999999999999" << true << std::numeric_limits<qint64>::max();
    QTest::newRow("huge negative") << "-99999999999999999999999" << true << std::numeric_limits<qint64>::min();
    // The way of writing decides, not the value: "1.0" and "1e3" are whole in value and still
    // refused.
    QTest::newRow("decimal point") << "1.0" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("word") << "ten" << false << qint64(0);
    QTest::newRow("double underscore") << "1__0" << false << qint64(0);
    QTest::newRow("inf") << "inf" << false << qint64(0);
  }
  void whole() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    const auto got = read_whole_number(text);
    QCOMPARE(got.has_value(), ok);
    if (ok) QCOMPARE(*got, value);
  }

  void amount_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "$0.00";
    QTest::newRow("small") << 5.0 << "$5.00";
    QTest::newRow("thousand") << 1000.0 << "$1,000.00";
    QTest::newRow("million") << 1234567.891 << "$1,234,567.89";
    // Rounding carries into a new digit, 999.999 to 1000.00, so the commas must be placed after
    // rounding, not before.
    QTest::newRow("hundreds") << 999.999 << "$1,000.00";
    // The minus stands between the dollar sign and the digits.
    QTest::newRow("negative") << -1234.5 << "$-1,234.50";
    QTest::newRow("negative small") << -0.5 << "$-0.50";
    // The sign survives even when the rounded digits are all zero.
    QTest::newRow("tiny negative") << -0.001 << "$-0.00";
    // 0.125 is exact in binary: a true tie, rounded to even. 0.375 too, up to 0.38.
    QTest::newRow("tie to even down") << 0.125 << "$0.12";
    QTest::newRow("tie to even up") << 0.375 << "$0.38";
    // 2.675 is 2.67499999... in binary: rounds down, as printf does.
    QTest::newRow("binary below tie") << 2.675 << "$2.67";
    QTest::newRow("large") << 1e15 << "$1,000,000,000,000,000.00";
    QTest::newRow("million and a half") << 1234567.5 << "$1,234,567.50";
    // The largest double is a whole number of 309 digits, which makes 103 groups and 102 commas.
    // Its digits must come out exactly, and a buffer sized for everyday amounts would not hold
    // them.
    QTest::newRow("largest double")
        << -std::numeric_limits<double>::max()
        << QStringLiteral("$-") +
               group(QStringLiteral("179769313486231570814527423731704356798070567525844996598917476803157260780028"
                                    "538760589558632766878171540458953514382464234321326889464182768467546703537516"
                                    "986049910576551282076245490090389328944075868508455133942304583236903222948165"
                                    "808559332123348274797826204144723168738177180919299881250404026184124858368")) +
               ".00";
  }
  void amount() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(format_amount(value), text);
  }

  void floor_division() {
    // The / of C++ cuts toward zero and would give -47 for -95 / 2; rounding down gives -48. Exact
    // and positive divisions, as in the next lines, come out the same either way.
    QCOMPARE(kelm::floor_div(-95, 2), -48);
    QCOMPARE(kelm::floor_div(-94, 2), -47);
    QCOMPARE(kelm::floor_div(95, 2), 47);
    QCOMPARE(kelm::floor_div(0, 2), 0);
  }

  void grouped_and_fixed() {
    QCOMPARE(kelm::format_grouped(-9876543.21), QStringLiteral("-9,876,543.21"));
    QCOMPARE(kelm::format_fixed2(1234.567), QStringLiteral("1234.57"));
    // The tie goes to the even digit on the negative side too, -0.12 and not -0.13.
    QCOMPARE(kelm::format_fixed2(-0.125), QStringLiteral("-0.12"));
    // Values that are not finite become bare words, with no commas and no decimals.
    QCOMPARE(kelm::format_grouped(std::numeric_limits<double>::infinity()), QStringLiteral("inf"));
    QCOMPARE(kelm::format_grouped(-std::numeric_limits<double>::infinity()), QStringLiteral("-inf"));
    QCOMPARE(kelm::format_grouped(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("nan"));
  }

  void whole_numbers() {
    QCOMPARE(kelm::format_whole(0), QStringLiteral("0"));
    QCOMPARE(kelm::format_whole(1234567), QStringLiteral("1234567"));
    QCOMPARE(kelm::format_whole(-42), QStringLiteral("-42"));
    // The second argument is the least number of digits, filled up with zeros. A longer number is
    // never cut to it, as 12345 with 2 shows.
    QCOMPARE(kelm::format_whole(7, 2), QStringLiteral("07"));
    QCOMPARE(kelm::format_whole(2024, 4), QStringLiteral("2024"));
    QCOMPARE(kelm::format_whole(123, 6), QStringLiteral("000123"));
    QCOMPARE(kelm::format_whole(12345, 2), QStringLiteral("12345"));
    // The minus is not counted in the width: -7 with 3 has three digits after the sign, where
    // printf's %03d would give "-07".
    QCOMPARE(kelm::format_whole(-7, 3), QStringLiteral("-007"));
    // The lowest value has no positive counterpart in its type, so negating it before taking the
    // digits would overflow.
    QCOMPARE(kelm::format_whole(std::numeric_limits<long long>::min()), QStringLiteral("-9223372036854775808"));
  }

  void shortest_round_trip() {
    // A whole value keeps ".0", so the text still reads as a floating-point number, and the sign
    // of zero is kept.
    QCOMPARE(kelm::shortest_round_trip(0.0), std::string("0.0"));
    QCOMPARE(kelm::shortest_round_trip(-0.0), std::string("-0.0"));
    QCOMPARE(kelm::shortest_round_trip(100.0), std::string("100.0"));
    QCOMPARE(kelm::shortest_round_trip(-1234.5), std::string("-1234.5"));
    QCOMPARE(kelm::shortest_round_trip(0.1), std::string("0.1"));
    QCOMPARE(kelm::shortest_round_trip(0.0001), std::string("0.0001"));
    // Plain notation ends between 0.0001 and 0.00001; below that the text has an exponent of at
    // least two digits. At the upper end the change falls between 1e15 and 1e16.
    QCOMPARE(kelm::shortest_round_trip(0.00001), std::string("1e-05"));
    QCOMPARE(kelm::shortest_round_trip(1e15), std::string("1000000000000000.0"));
    QCOMPARE(kelm::shortest_round_trip(1e16), std::string("1e+16"));
    QCOMPARE(kelm::shortest_round_trip(-1.5e300), std::string("-1.5e+300"));
    // One digit is enough: 5e-324 reads back as the smallest subnormal, although its value is
    // nearer 4.94e-324.
    QCOMPARE(kelm::shortest_round_trip(5e-324), std::string("5e-324"));
    // Infinity gives the text of zero here, unlike format_grouped, which writes "inf".
    QCOMPARE(kelm::shortest_round_trip(std::numeric_limits<double>::infinity()), std::string("0.0"));
  }
};

// Builds a main with a QCoreApplication and no GUI. Creating that application is what switches the
// C locale that initTestCase checks.
QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
