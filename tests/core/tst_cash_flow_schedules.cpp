// test-locales: C de_DE.UTF-8
// Cash-flow schedules of every item type and the loan payment, checked to the last bit
// of each double, with the failures of records that do not convert.
#include <QtTest>

#include "exact_doubles.h"
#include <cmath>

#include "core/cash_flow_schedules.h"

using kelm::Json;
using Flows = QList<double>;

// Runs records of each item type through the asset and liability schedule functions, and loan
// terms through the payment function, comparing results with exact doubles. Each data method fills
// a table of inputs, an expected ok flag and expected values, and Qt Test runs the slot of the
// same name once per row. Both schedule slots hand over to check(), whose flag picks the function
// under test. Json is declared a metatype here because the tables carry whole records in a
// QVariant column.
Q_DECLARE_METATYPE(kelm::Json)

namespace {

// Takes the parameters as JSON text so that a row can give a value as a string, a number or the
// wrong kind altogether. The other fields are the same in every record.
Json record(const char *type, const char *parameters_json) {
  Json r = Json::object();
  r["name"] = "item";
  r["type"] = type;
  r["present_value"] = 0.0;
  r["parameters"] = Json::parse(parameters_json);
  return r;
}

// The parentheses matter: Flows(3, 50) holds 50 three times, while braces would ask for a list of
// the two arguments themselves.
Flows repeated(qsizetype n, double v) { return Flows(n, v); }

// The first list is taken by value, so appending to it leaves the caller's list alone.
Flows concat(Flows a, const Flows &b) {
  a.append(b);
  return a;
}

}  // namespace

// add_columns and check stand outside the private slots section, because Qt Test would run them as
// tests of their own if they were slots.
class TestCashFlowSchedules : public QObject {
  Q_OBJECT

  void add_columns() {
    // The columns must be added before the first row, in the order in which rows stream their
    // values, and their names must match those fetched in check.
    QTest::addColumn<Json>("item");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Flows>("expected");
  }

  // Compares one row with its schedule. Success needs the exact flows and an empty error; failure
  // needs no flows at all, not even those computed before the bad value, and a reason that fits on
  // one line.
  void check(bool asset) {
    QFETCH(Json, item);
    QFETCH(bool, ok);
    QFETCH(Flows, expected);
    const kelm::ScheduleResult r =
        asset ? kelm::get_cash_flows_from_asset(item) : kelm::get_cash_flows_from_liability(item);
    // Prints the error on a mismatch, so that an unexpected refusal explains itself.
    QVERIFY2(r.ok == ok, qPrintable(QStringLiteral("ok=%1 error=%2").arg(r.ok).arg(r.error)));
    if (ok) {
      QVERIFY2(same(r.flows, expected), qPrintable(show(r.flows) + QStringLiteral(" != ") + show(expected)));
      QVERIFY(r.error.isEmpty());
    } else {
      QVERIFY(r.flows.isEmpty());
      QVERIFY(!r.error.isEmpty());
      QVERIFY(!r.error.contains(QLatin1Char('\n')));
    }
  }

 private slots:
  void asset_schedules_data() {
    add_columns();
    // The start period counts the zeros put in front: 2 gives two zeros and then the three
    // payments.
    QTest::newRow("annuity with start")
        << record("Annuity", R"({"cash_flow":"100","discount_rate":"5","periods":"3","start_period":"2"})") << true
        << Flows{0, 0, 100, 100, 100};
    QTest::newRow("annuity counts with blanks")
        << record("Annuity", R"({"cash_flow":" 2.5 ","periods":" 10 ","start_period":"0"})") << true
        << repeated(10, 2.5);
    QTest::newRow("annuity negative start adds no zeros")
        << record("Annuity", R"({"cash_flow":"100","periods":"2","start_period":"-2"})") << true << Flows{100, 100};
    QTest::newRow("annuity negative periods")
        << record("Annuity", R"({"cash_flow":"100","periods":"-3"})") << true << Flows{};
    QTest::newRow("annuity empty parameters") << record("Annuity", "{}") << true << Flows{};
    QTest::newRow("negative amount of an asset is an outflow")
        << record("Annuity", R"({"cash_flow":"-7","periods":"2"})") << true << Flows{-7, -7};
    // A perpetuity has no period count, so its schedule stops after 30 payments. The leading zero
    // is not one of them: a start of 1 gives 31 entries.
    QTest::newRow("perpetuity cut at 30")
        << record("Perpetuity", R"({"cash_flow":"50","discount_rate":"5","start_period":"1"})") << true
        << concat(Flows{0}, repeated(30, 50));
    // Rates in a record are percentages, so 10 multiplies by 1.1 each period. The trailing digits
    // are what double arithmetic leaves, and a different order of operations could change them.
    QTest::newRow("growing")
        << record(
               "Growing Cash Inflows",
               R"({"initial_cash_flow":"100","growth_rate":"10","discount_rate":"5","periods":"3","start_period":"0"})")
        << true << Flows{100, 110.00000000000001, 121.00000000000001};
    const char *capitals =
        R"({"portfolio_value":"1000","return_type":"%1","interest_rate":"5","discount_rate":"3","periods":"2","start_period":"0"})";
    // Fills the %1 in the text above with the return type. The temporary behind constData() lives
    // until record returns, and record has parsed the text by then.
    auto capital = [&](const char *kind) {
      return record("Financial Capitals", QString::fromLatin1(capitals).arg(QLatin1String(kind)).toUtf8().constData());
    };
    QTest::newRow("capitals simple") << capital("Simple Interest") << true << Flows{50, 50};
    // The second period earns interest on 1050 rather than on 1000: 5 percent of it is 52.5.
    QTest::newRow("capitals compound") << capital("Compound Interest") << true << Flows{50, 52.5};
    // Each flow is the new balance less the one before: 1144.9 - 1070 leaves 74.90000000000009,
    // rounding residue included.
    QTest::newRow("capitals compound is a difference")
        << record("Financial Capitals",
                  R"({"portfolio_value":"1000","return_type":"Compound Interest","interest_rate":"7","periods":"3"})")
        << true << Flows{70.0, 74.90000000000009, 80.14300000000003};
    // An unrecognised return type is no failure: the schedule keeps its length and holds zeros.
    QTest::newRow("capitals other return type") << capital("Yearly") << true << Flows{0, 0};
    QTest::newRow("capitals without return type")
        << record("Financial Capitals", R"({"portfolio_value":"1000","interest_rate":"5","periods":"2"})") << true
        << Flows{0, 0};
    // Entries keep their own sign, and neither the rates nor the future value alters them.
    QTest::newRow("custom inflow") << record("Custom Cash Inflow",
                                             R"({"cash_flows":["100","-20"],"rates":["5","5"],"future_value":"0"})")
                                   << true << Flows{100, -20};
    QTest::newRow("custom inflow with a stored start")
        << record("Custom Cash Inflow", R"({"cash_flows":["1"],"start_period":"2"})") << true << Flows{0, 0, 1};
    QTest::newRow("custom inflow without list") << record("Custom Cash Inflow", "{}") << true << Flows{};
    // A JSON number is accepted as a count when it is whole, as 2.0 is here; 2.5 is refused
    // further down.
    QTest::newRow("JSON numbers are read too")
        << record("Annuity", R"({"cash_flow":12.5,"periods":2.0,"start_period":1})") << true << Flows{0, 12.5, 12.5};
    QTest::newRow("unknown type") << record("Loan", R"({"cash_flow":"100","periods":"3"})") << true << Flows{};
    QTest::newRow("liability type on the asset side")
        << record("Future Spending", R"({"initial_cash_flow":"1"})") << true << Flows{};
    QTest::newRow("no type, no parameters") << Json::parse(R"({"name":"x"})") << true << Flows{};
    // A type that is not text counts as unknown, and the start of 1 adds no zero to the empty
    // schedule.
    QTest::newRow("type that is not a text")
        << Json::parse(R"({"type":5,"parameters":{"start_period":"1"}})") << true << Flows{};
    // 1000 is the highest value accepted for both the count and the start, giving 2000 entries;
    // 1001 is refused for either.
    QTest::newRow("at the period bound") << record("Annuity",
                                                   R"({"cash_flow":"1","periods":"1000","start_period":"1000"})")
                                         << true << concat(repeated(1000, 0), repeated(1000, 1));

    // Failures: the whole schedule is refused.
    QTest::newRow("periods with a point")
        << record("Annuity", R"({"cash_flow":"100","periods":"3.5"})") << false << Flows{};
    QTest::newRow("periods with a point, growing")
        << record("Growing Cash Inflows", R"({"initial_cash_flow":"1","periods":"3.5"})") << false << Flows{};
    QTest::newRow("periods 2.5 as a JSON number")
        << record("Annuity", R"({"cash_flow":"1","periods":2.5})") << false << Flows{};
    QTest::newRow("amount not a number") << record("Annuity", R"({"cash_flow":"abc","periods":"1"})") << false
                                         << Flows{};
    QTest::newRow("amount with thousands separator")
        << record("Perpetuity", R"({"cash_flow":"1,000"})") << false << Flows{};
    QTest::newRow("amount nan") << record("Perpetuity", R"({"cash_flow":"nan"})") << false << Flows{};
    // 1e999 is past the largest double, about 1.8e308, and is refused rather than carried on as
    // infinity.
    QTest::newRow("amount overflowing") << record("Perpetuity", R"({"cash_flow":"1e999"})") << false << Flows{};
    QTest::newRow("amount of the wrong JSON kind") << record("Perpetuity", R"({"cash_flow":[1]})") << false << Flows{};
    QTest::newRow("rate not a number") << record("Growing Cash Inflows",
                                                 R"({"initial_cash_flow":"1","growth_rate":"ten","periods":"1"})")
                                       << false << Flows{};
    // The start is read even for a type that yields no flows, so a bad start fails where the same
    // record without one would succeed with an empty list.
    QTest::newRow("unknown type still reads its start")
        << record("Loan", R"({"start_period":"1.5"})") << false << Flows{};
    QTest::newRow("start read first, whatever the type")
        << record("Annuity", R"({"cash_flow":"100","periods":"2","start_period":"x"})") << false << Flows{};
    QTest::newRow("period count above the bound")
        << record("Annuity", R"({"cash_flow":"1","periods":"1001"})") << false << Flows{};
    QTest::newRow("start period above the bound")
        << record("Perpetuity", R"({"cash_flow":"1","start_period":"1001"})") << false << Flows{};
    // The value does not fit a 64-bit integer; it must not wrap round to a small count that would
    // pass the bound.
    QTest::newRow("huge count saturates and is refused")
        << record("Annuity", R"({"cash_flow":"1","periods":"99999999999999999999999"})") << false << Flows{};
    QTest::newRow("custom entry not a number")
        << record("Custom Cash Inflow", R"({"cash_flows":["1","two"]})") << false << Flows{};
    // A list that is absent gives an empty schedule, but one of the wrong kind is a failure.
    QTest::newRow("custom list not a list")
        << record("Custom Cash Inflow", R"({"cash_flows":"100"})") << false << Flows{};
    // The repeated part supplies 1000 entries and the last "1" makes 1001, one over the bound. It
    // stands apart because JSON allows no trailing comma.
    QTest::newRow("custom list above the bound")
        << record("Custom Cash Inflow", QStringLiteral(R"({"cash_flows":[%1"1"]})")
                                            .arg(QStringLiteral("\"1\",").repeated(1000))
                                            .toUtf8()
                                            .constData())
        << false << Flows{};
    // A growth of 1e10 percent multiplies by about 1e8. The second flow, near 1e308, still fits a
    // double, but the third does not, and the whole schedule is refused.
    QTest::newRow("growth beyond the range of a double")
        << record("Growing Cash Inflows", R"({"initial_cash_flow":"1e300","growth_rate":"1e10","periods":"5"})")
        << false << Flows{};
    QTest::newRow("parameters not an object")
        << Json::parse(R"({"type":"Annuity","parameters":"x"})") << false << Flows{};
    QTest::newRow("record not an object") << Json::parse(R"("Annuity")") << false << Flows{};
  }
  void asset_schedules() { check(true); }

  void liability_schedules_data() {
    add_columns();
    // The payment is 1000 * 0.1 * 1.21 / 0.21, about 576.19, and is negative because a liability
    // is money going out.
    QTest::newRow("loan with start")
        << record("Amortizing Loan", R"({"loan_amount":"1000","interest_rate":"10","periods":"2","start_period":"1"})")
        << true << Flows{0, -576.1904761904758, -576.1904761904758};
    // Exact arithmetic would give 1120; the expected value fixes the rounding of the payment
    // formula as well as its result.
    QTest::newRow("loan over one period")
        << record("Amortizing Loan", R"({"loan_amount":"1000","interest_rate":"12","periods":"1","start_period":"0"})")
        << true << Flows{-1119.999999999999};
    // The schedule is empty at rate 0, although the payment function itself accepts that rate. The
    // start of 4 adds no zeros either.
    QTest::newRow("loan rate 0 is empty, start ignored")
        << record("Amortizing Loan", R"({"loan_amount":"1000","interest_rate":"0","periods":"5","start_period":"4"})")
        << true << Flows{};
    QTest::newRow("loan periods 0 is empty, start ignored")
        << record("Amortizing Loan", R"({"loan_amount":"1000","interest_rate":"5","periods":"0","start_period":"4"})")
        << true << Flows{};
    QTest::newRow("loan negative rate is empty")
        << record("Amortizing Loan", R"({"loan_amount":"1000","interest_rate":"-5","periods":"3"})") << true << Flows{};
    // As a fraction the rate is 1e-18, and 1 + 1e-18 equals 1 in a double, so the formula has
    // nothing to divide by. Unlike a rate of 0, this is a failure.
    QTest::newRow("loan rate too small for a payment")
        << record("Amortizing Loan", R"({"loan_amount":"1000","interest_rate":"0.0000000000000001","periods":"3"})")
        << false << Flows{};
    QTest::newRow("loan term with a point")
        << record("Amortizing Loan", R"({"loan_amount":"1000","interest_rate":"5","periods":"3.5"})") << false
        << Flows{};
    // The amount is converted even though zero rate and periods would make the schedule empty, so
    // bad text in it still fails.
    QTest::newRow("loan amount not a number")
        << record("Amortizing Loan", R"({"loan_amount":"lots","interest_rate":"0","periods":"0"})") << false << Flows{};
    // The whole balance falls due in a single flow after the start. The interest rate of "x" does
    // no harm because it plays no part in the schedule.
    QTest::newRow("credit line")
        << record("Credit Line-Outstanding Loan",
                  R"({"credit_limit":"5000","current_balance":"2000","interest_rate":"x","start_period":"3"})")
        << true << Flows{0, 0, 0, -2000};
    // A missing balance counts as 0, and negating it gives -0.0, not an empty schedule.
    QTest::newRow("credit line without balance") << record("Credit Line-Outstanding Loan", "{}") << true << Flows{-0.0};
    QTest::newRow("credit line bad balance")
        << record("Credit Line-Outstanding Loan", R"({"current_balance":"2 000"})") << false << Flows{};
    QTest::newRow("future spending")
        << record(
               "Future Spending",
               R"({"initial_cash_flow":"100","growth_rate":"0","discount_rate":"5","periods":"2","start_period":"0"})")
        << true << Flows{-100, -100};
    QTest::newRow("future spending growing")
        << record("Future Spending",
                  R"({"initial_cash_flow":"100","growth_rate":"10","periods":"3","start_period":"1"})")
        << true << Flows{0, -100, -110.00000000000001, -121.00000000000001};
    // Each entry is negated, so a negative outflow of -5 comes back as 5.
    QTest::newRow("custom outflows") << record("Custom Cash Outflows",
                                               R"({"cash_flows":["10","-5"],"rates":["1","1"],"future_value":"0"})")
                                     << true << Flows{-10, 5};
    QTest::newRow("custom outflows bad entry")
        << record("Custom Cash Outflows", R"({"cash_flows":["10","5%"]})") << false << Flows{};
    QTest::newRow("unknown type") << record("Loan", R"({"loan_amount":"1000"})") << true << Flows{};
    QTest::newRow("asset type on the liability side")
        << record("Annuity", R"({"cash_flow":"1","periods":"2"})") << true << Flows{};
    QTest::newRow("unknown type, bad start") << record("Mortgage", R"({"start_period":"one"})") << false << Flows{};
  }
  void liability_schedules() { check(false); }

  // Calls the function twice on one record: the flows must agree, and the record must still equal
  // a copy taken before the calls.
  void schedules_do_not_change_their_input() {
    const Json item = record("Annuity", R"({"cash_flow":"100","periods":"3","start_period":"2"})");
    const Json copy = item;
    const auto first = kelm::get_cash_flows_from_asset(item);
    const auto second = kelm::get_cash_flows_from_asset(item);
    QVERIFY(same(first.flows, second.flows));
    QCOMPARE(item, copy);
  }

  // The message must hold both the key and the text that did not convert, so that a user can find
  // the entry to correct.
  void failures_name_the_key() {
    const auto r = kelm::get_cash_flows_from_asset(record("Annuity", R"({"cash_flow":"100","periods":"3.5"})"));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QLatin1String("periods")), qPrintable(r.error));
    QVERIFY2(r.error.contains(QLatin1String("3.5")), qPrintable(r.error));
  }

  // Rates here are fractions, 0.12 for 12 percent, unlike the percentages stored in records.
  void payment_data() {
    QTest::addColumn<double>("principal");
    QTest::addColumn<double>("rate");
    QTest::addColumn<qint64>("periods");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("expected");
    // Without interest the payment is principal over periods: 1200 / 12 is 100.
    QTest::newRow("rate 0") << 1200.0 << 0.0 << qint64(12) << true << 100.0;
    QTest::newRow("grouping, one period") << 1000.0 << 0.12 << qint64(1) << true << 1119.999999999999;
    QTest::newRow("two periods") << 1000.0 << 0.1 << qint64(2) << true << 576.1904761904758;
    // The same division with a negative count gives 1200 / -12, or -100; only a count of zero is
    // refused at this rate.
    QTest::newRow("rate 0, negative periods") << 1200.0 << 0.0 << qint64(-12) << true << -100.0;
    QTest::newRow("rate 0, no periods") << 1000.0 << 0.0 << qint64(0) << false << 0.0;
    QTest::newRow("no periods at a rate") << 1000.0 << 0.1 << qint64(0) << false << 0.0;
    QTest::newRow("1 + r == 1") << 1000.0 << 1e-18 << qint64(5) << false << 0.0;
    // The growth factor is 11 to the power of 1000, far past the range of a double.
    QTest::newRow("overflowing") << 1e308 << 10.0 << qint64(1000) << false << 0.0;
  }
  void payment() {
    QFETCH(double, principal);
    QFETCH(double, rate);
    QFETCH(qint64, periods);
    QFETCH(bool, ok);
    QFETCH(double, expected);
    const kelm::PaymentResult r = kelm::calculate_amortization_payment(principal, rate, periods);
    QCOMPARE(r.ok, ok);
    if (ok) {
      // Uses == because QCOMPARE treats nearly equal doubles as equal; 17 significant digits are
      // enough to tell any two doubles apart in the message.
      QVERIFY2(r.payment == expected, qPrintable(QString::asprintf("%.17g != %.17g", r.payment, expected)));
    } else {
      QVERIFY(!r.error.isEmpty());
    }
  }
};

QTEST_GUILESS_MAIN(TestCashFlowSchedules)
#include "tst_cash_flow_schedules.moc"
