// test-locales: C de_DE.UTF-8
// Net worth, the expected-return band and how present-value replies are read.
#include <QtTest>

#include <cmath>
#include <limits>

#include "core/balance_sheet_totals.h"

using kelm::Json;
using kelm::PresentValueOutcome;
using Kind = kelm::PresentValueOutcome::Kind;

// Checks the figures under a balance sheet and the exchange that supplies present values. The
// first tests follow the net worth from two columns of values through its band to its label. The
// others fix the body of a present-value request and sort each reply into a value, an error told
// by the service, or a failure. The declaration below lets the reply table hold that kind in a
// column.
Q_DECLARE_METATYPE(PresentValueOutcome::Kind)

class TestBalanceSheetTotals : public QObject {
  Q_OBJECT

 private slots:
  // The second column is subtracted from the first: 1000 - 1500 gives -500. Empty columns count as
  // zero, and a column may itself hold negative values.
  void net_worth_of_columns() {
    QCOMPARE(kelm::net_worth({}, {}), 0.0);
    QCOMPARE(kelm::net_worth({1000.0}, {1500.0}), -500.0);
    QCOMPARE(kelm::net_worth({1234.5678, 0.0, -34.5678}, {}), 1234.5678 + 0.0 - 34.5678);
    // A sum in list order, as the saved figure and the PDF's net worth must agree.
    QCOMPARE(kelm::present_value_sum({0.1, 0.2, 0.3}), (0.1 + 0.2) + 0.3);
    // A NaN must carry through to the result and not be skipped as if it were zero. It is tested
    // with isnan because NaN does not equal even itself.
    QVERIFY(std::isnan(kelm::net_worth({std::numeric_limits<double>::quiet_NaN()}, {1.0})));
  }

  // Below 0 is High, from 0 up to but not including 50000 is Medium, and from 50000 on is Low.
  // Negative zero is not less than zero, so it stays Medium.
  void expected_return_range_data() {
    QTest::addColumn<double>("worth");
    QTest::addColumn<QString>("band");
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("zero") << 0.0 << "Medium";
    QTest::newRow("minus zero") << -0.0 << "Medium";
    QTest::newRow("one cent below zero") << -0.01 << "High";
    QTest::newRow("large negative") << -1e12 << "High";
    QTest::newRow("one cent below 50000") << 49999.99 << "Medium";
    // The largest double under 50000. It shows that the value is not rounded before it is
    // compared.
    QTest::newRow("just below 50000") << std::nextafter(50000.0, 0.0) << "Medium";
    QTest::newRow("exactly 50000") << 50000.0 << "Low";
    QTest::newRow("above") << 1e9 << "Low";
    // Comparisons such as NaN < 0 and NaN < 50000 are false, so a NaN ends up in the band that is
    // left when both tests fail.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "Low";
    QTest::newRow("+inf") << inf << "Low";
    QTest::newRow("-inf") << -inf << "High";
  }
  void expected_return_range() {
    QFETCH(double, worth);
    QFETCH(QString, band);
    QCOMPARE(kelm::expected_return_range(worth), band);
  }

  // The minus sign stands after the dollar sign, and grouping and rounding to cents apply to what
  // follows: -1234.5 becomes $-1,234.50. Comma and point must stay the same in a locale that swaps
  // them.
  void net_worth_text_data() {
    QTest::addColumn<double>("worth");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty sheet") << 0.0 << "Net Worth: $0.00";
    QTest::newRow("negative") << -500.0 << "Net Worth: $-500.00";
    QTest::newRow("negative grouped") << -1234.5 << "Net Worth: $-1,234.50";
    QTest::newRow("millions") << 2500000.0 << "Net Worth: $2,500,000.00";
    QTest::newRow("rounded") << 1234.5678 << "Net Worth: $1,234.57";
  }
  void net_worth_text() {
    QFETCH(double, worth);
    QFETCH(QString, text);
    QCOMPARE(kelm::net_worth_text(worth), text);
  }

  // The typed texts go out as strings with their blanks. The body has no blanks between its
  // tokens, unlike the stored list of records.
  void request_body_keeps_order_and_texts() {
    Json params = Json::object();
    params["cash_flow"] = " 1000 ";
    params["discount_rate"] = "5";
    params["periods"] = "10";
    params["start_period"] = "0";
    const Json body = kelm::present_value_request(QStringLiteral("Annuity"), params);
    QCOMPARE(kelm::dump_json(body),
             QByteArray(R"({"item_type":"Annuity","parameters":{"cash_flow":" 1000 ","discount_rate":"5",)"
                        R"("periods":"10","start_period":"0"}})"));
  }

  void present_value_reply_data() {
    QTest::addColumn<bool>("replied");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<PresentValueOutcome::Kind>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("error");
    // Fills one table row. The error text defaults to empty, which is what the value and failure
    // rows expect.
    auto row = [](const char *name, bool replied, int status, const char *body, Kind kind, double value,
                  const QString &error = {}) {
      QTest::newRow(name) << replied << status << QByteArray(body) << kind << value << error;
    };
    row("200 number", true, 200, R"({"present_value": 7721.73})", Kind::Value, 7721.73);
    row("200 integer", true, 200, R"({"present_value": 1000})", Kind::Value, 1000.0);
    row("200 negative", true, 200, R"({"present_value": -12.5})", Kind::Value, -12.5);
    // A number sent as text is accepted after trimming: 1234.5e1 is 12345. Texts that give no
    // finite number, such as "nan" and "1e999", are failures.
    row("200 numeric text", true, 200, R"({"present_value": " 1234.5e1 "})", Kind::Value, 12345.0);
    row("200 extra members", true, 200, R"({"status": "ok", "present_value": 3})", Kind::Value, 3.0);
    row("200 without member", true, 200, R"({"value": 3})", Kind::Failure, 0.0);
    row("200 null", true, 200, R"({"present_value": null})", Kind::Failure, 0.0);
    row("200 word", true, 200, R"({"present_value": "lots"})", Kind::Failure, 0.0);
    row("200 text nan", true, 200, R"({"present_value": "nan"})", Kind::Failure, 0.0);
    row("200 text overflow", true, 200, R"({"present_value": "1e999"})", Kind::Failure, 0.0);
    row("200 bool", true, 200, R"({"present_value": true})", Kind::Failure, 0.0);
    row("200 list", true, 200, R"([1, 2])", Kind::Failure, 0.0);
    row("200 not json", true, 200, "<html>oops</html>", Kind::Failure, 0.0);
    row("200 empty", true, 200, "", Kind::Failure, 0.0);
    // With a failed status, a JSON object makes the reply a service error. Its error member gives
    // the text, a number such as 42 is turned into text, and a missing or null one becomes
    // "Unknown error". A body that is not an object is a failure instead.
    row("400 with error", true, 400, R"({"error": "Invalid parameter: periods"})", Kind::ServiceError, 0.0,
        "Invalid parameter: periods");
    row("500 with error", true, 500, R"({"error": "boom"})", Kind::ServiceError, 0.0, "boom");
    row("500 without error", true, 500, R"({"detail": "x"})", Kind::ServiceError, 0.0, "Unknown error");
    row("500 null error", true, 500, R"({"error": null})", Kind::ServiceError, 0.0, "Unknown error");
    row("500 numeric error", true, 500, R"({"error": 42})", Kind::ServiceError, 0.0, "42");
    // A failed status with a value must not be taken as a present value.
    row("500 with present_value", true, 500, R"({"present_value": 5})", Kind::ServiceError, 0.0, "Unknown error");
    row("500 not json", true, 500, "Internal Server Error", Kind::Failure, 0.0);
    row("500 json list", true, 500, R"(["error"])", Kind::Failure, 0.0);
    row("no reply", false, 0, "", Kind::Failure, 0.0);
  }
  void present_value_reply() {
    QFETCH(bool, replied);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(PresentValueOutcome::Kind, kind);
    QFETCH(double, value);
    QFETCH(QString, error);
    // The three results are checked together: the value stays 0 unless the kind is Value, and the
    // error stays empty unless it is ServiceError. A caller must look at the kind first, since a
    // value of 0 alone does not tell a failure from a real zero.
    const PresentValueOutcome out = kelm::read_present_value_reply(replied, status, body);
    QCOMPARE(out.kind, kind);
    QCOMPARE(out.value, value);
    QCOMPARE(out.error, error);
  }
};

QTEST_GUILESS_MAIN(TestBalanceSheetTotals)
#include "tst_balance_sheet_totals.moc"
