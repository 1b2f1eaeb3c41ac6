// test-locales: C de_DE.UTF-8
// Statement cells and exchanges: report dates, value texts, reading cells back, sums,
// the history rows sent for prediction, saved rows, the plan for writing a prediction
// reply, reading saved rows back, and the names and dates of a saved prediction.
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/statement_exchange.h"
#include "core/statement_values.h"

using namespace kelm;
using namespace kelm::statements;

Q_DECLARE_METATYPE(kelm::Json)

namespace {

TableSnapshot two_dates_and_a_period() {
  TableSnapshot t;
  t.headers = {"", "Metric", "2024-03-31", "2024-06-30", "Period 1"};
  t.history_columns = {2, 3};
  t.leaves.append({"Total Revenue", {"", "Total Revenue", "1,234.50", "N/A", "99"}, false});
  t.leaves.append({"New Item", {"", "New Item", "", "-2,000.25", "5"}, true});
  return t;
}

}  // namespace

class TestStatementExchange : public QObject {
  Q_OBJECT

 private slots:
  void report_dates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("header");
    QTest::newRow("http date") << "Mon, 30 Sep 2024 00:00:00 GMT" << "2024-09-30";
    QTest::newRow("one-digit day, UTC") << "Fri, 1 Mar 2024 12:30:00 UTC" << "2024-03-01";
    QTest::newRow("iso with time") << "2024-06-30T00:00:00" << "2024-06-30";
    QTest::newRow("iso date") << "2023-12-31" << "2023-12-31";
    QTest::newRow("short") << "FY24" << "FY24";
    QTest::newRow("bad day") << "Mon, 31 Sep 2024 00:00:00 GMT" << "Mon, 31 Se";
    QTest::newRow("no zone") << "Mon, 30 Sep 2024 00:00:00" << "Mon, 30 Se";
  }
  void report_dates() {
    QFETCH(QString, text);
    QFETCH(QString, header);
    QCOMPARE(format_report_date(text), header);
  }

  void values_data() {
    QTest::addColumn<Json>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << Json(nullptr) << "N/A";
    QTest::newRow("number") << Json(1234567.891) << "1,234,567.89";
    QTest::newRow("negative half") << Json(-0.5) << "-0.50";
    QTest::newRow("zero") << Json(0) << "0.00";
    QTest::newRow("tie to even") << Json(0.125) << "0.12";
    QTest::newRow("large integer") << Json(6153835000LL) << "6,153,835,000.00";
    QTest::newRow("text number") << Json("1e3") << "1,000.00";
    QTest::newRow("true") << Json(true) << "1.00";
    QTest::newRow("word") << Json("abc") << "abc";
  }
  void values() {
    QFETCH(Json, value);
    QFETCH(QString, text);
    QCOMPARE(format_statement_value(&value), text);
  }
  void absent_value_is_na() { QCOMPARE(format_statement_value(nullptr), QString("N/A")); }

  void sums_data() {
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("sum");
    QTest::newRow("separators") << QStringList{"1,000", "234.5"} << "1,234.50";
    QTest::newRow("words count 0") << QStringList{"abc", "N/A", "", "7"} << "7.00";
    QTest::newRow("commas anywhere") << QStringList{"1,2,3"} << "123.00";
    QTest::newRow("two points") << QStringList{"1.2.3", "1"} << "1.00";
    QTest::newRow("negative") << QStringList{"-0.5"} << "-0.50";
    QTest::newRow("nothing") << QStringList{} << "0.00";
    QTest::newRow("underscore, exponent") << QStringList{"1_000", "2e2"} << "1,200.00";
    QTest::newRow("infinity") << QStringList{"inf", "1"} << "inf";
    QTest::newRow("not a number") << QStringList{"nan"} << "nan";
  }
  void sums() {
    QFETCH(QStringList, cells);
    QFETCH(QString, sum);
    QCOMPARE(sum_cell_texts(cells), sum);
  }

  void history_rows_leave_future_columns_out() {
    const Json sent = historical_data(two_dates_and_a_period());
    QCOMPARE(to_q(sent.dump()),
             QString(R"([{"metric_name":"Total Revenue","data":[{"period_label":"2024-03-31","value":1234.5},)"
                     R"({"period_label":"2024-06-30","value":null}]},)"
                     R"({"metric_name":"New Item","data":[{"period_label":"2024-03-31","value":null},)"
                     R"({"period_label":"2024-06-30","value":-2000.25}]}])"));
    TableSnapshot none = two_dates_and_a_period();
    none.history_columns.clear();
    QCOMPARE(historical_data(none), Json::array());
  }

  void saved_rows_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("historical");
    QTest::addColumn<bool>("predicted");
    QTest::newRow("date") << "2024-03-31" << false << false;
    QTest::newRow("user period") << "Period 3" << false << false;
    QTest::newRow("FY") << "FY2025" << true << false;
    QTest::newRow("Q") << "Q1 2025" << true << false;
    QTest::newRow("Q and predicted") << "Q1 Predicted Period 1" << true << false;
    QTest::newRow("predicted") << "Predicted Period 1" << false << true;
  }
  void saved_rows() {
    QFETCH(QString, label);
    QFETCH(bool, historical);
    QFETCH(bool, predicted);
    TableSnapshot t;
    t.headers = {"", "Metric", label};
    t.leaves.append({"Inventory", {"", "Inventory", "-1,234.56"}, false});
    t.leaves.append({"Mine", {"", "Mine", "N/A"}, true});
    t.leaves.append({"Empty", {"", "Empty", ""}, false});
    const Json rows = kelm::statements::saved_rows(t);
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0].dump(), Json::parse(R"({"metric_name":"Inventory","is_custom":false,"data":[{"period_label":")" +
                                          to_std(label) + R"(","value":-1234.56,"is_historical":)" +
                                          (historical ? "true" : "false") + R"(,"is_predicted":)" +
                                          (predicted ? "true" : "false") + "}]}")
                                  .dump());
    QCOMPARE(rows[1]["is_custom"], Json(true));
    QCOMPARE(rows[1]["data"][0]["value"], Json(0.0));
    QCOMPARE(rows[2]["data"][0]["value"], Json(0.0));
  }

  void non_finite_numbers_are_found() {
    QVERIFY(!holds_non_finite_number(Json::parse(R"({"a":[1,2.5,null,{"b":"nan"}]})")));
    Json j = Json::object();
    j["a"] = Json::array({1.0, std::numeric_limits<double>::quiet_NaN()});
    QVERIFY(holds_non_finite_number(j));
  }

  void plan_adds_sorted_columns_and_writes_known_rows() {
    const QStringList headers{"", "Metric", "2024-03-31", "Period 1"};
    const QStringList leaves{"Total Revenue", "Net Income", "Total Revenue"};
    const Json reply = Json::parse(R"([
      {"metric_name":"Total Revenue","data":[{"period_label":"P 9","value":1234},{"period_label":"P 10","value":-0.5}]},
      {"metric_name":"Unknown","data":[{"period_label":"Only here","value":null}]},
      {"metric_name":"Net Income","data":[{"period_label":"2024-03-31","value":1},{"period_label":"Period 1","value":2}]}
    ])");
    auto result = plan_predictions(reply, headers, leaves, {2});
    QVERIFY(std::holds_alternative<PredictionPlan>(result));
    const PredictionPlan plan = std::get<PredictionPlan>(result);
    QCOMPARE(plan.new_columns, (QStringList{"Only here", "P 10", "P 9"}));
    QCOMPARE(plan.writes.size(), 3);
    // The later of two leaves with the same name receives the values.
    QCOMPARE(plan.writes[0].leaf, 2);
    QCOMPARE(plan.writes[0].column, 6);
    QCOMPARE(plan.writes[0].text, QString("1,234.00"));
    QCOMPARE(plan.writes[1].column, 5);
    QCOMPARE(plan.writes[1].text, QString("-0.50"));
    // The history column keeps its value; the future column is written.
    QCOMPARE(plan.writes[2].leaf, 1);
    QCOMPARE(plan.writes[2].column, 3);
    QCOMPARE(plan.warnings.size(), 1);
    QVERIFY(plan.warnings[0].contains("2024-03-31"));
  }

  void plan_refuses_rows_it_cannot_show_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not a list") << R"({"a":1})" << "not a list";
    QTest::newRow("row not object") << R"([1])" << "not an object";
    QTest::newRow("no data") << R"([{"metric_name":"Net Income"}])" << "data";
    QTest::newRow("no label") << R"([{"metric_name":"Net Income","data":[{"value":1}]}])" << "period_label";
    QTest::newRow("label not text") << R"([{"metric_name":"Net Income","data":[{"period_label":3,"value":1}]}])"
                                    << "period_label";
    QTest::newRow("no name") << R"([{"data":[]}])" << "metric_name";
    QTest::newRow("null value") << R"([{"metric_name":"Net Income","data":[{"period_label":"X","value":null}]}])"
                                << "not a number";
    QTest::newRow("text value") << R"([{"metric_name":"Net Income","data":[{"period_label":"X","value":"1"}]}])"
                                << "not a number";
    QTest::newRow("no value") << R"([{"metric_name":"Net Income","data":[{"period_label":"X"}]}])" << "not a number";
  }
  void plan_refuses_rows_it_cannot_show() {
    QFETCH(QString, reply);
    QFETCH(QString, problem);
    auto result = plan_predictions(Json::parse(to_std(reply)), {"", "Metric"}, {"Net Income"}, {});
    QVERIFY(std::holds_alternative<QString>(result));
    QVERIFY2(std::get<QString>(result).contains(problem), qPrintable(std::get<QString>(result)));
  }

  void null_values_of_unknown_rows_are_ignored() {
    auto result = plan_predictions(Json::parse(R"([{"metric_name":"X","data":[{"period_label":"P","value":null}]}])"),
                                   {"", "Metric"}, {"Net Income"}, {});
    QVERIFY(std::holds_alternative<PredictionPlan>(result));
    QCOMPARE(std::get<PredictionPlan>(result).new_columns, QStringList{"P"});
  }

  void saved_rows_read_back() {
    const Json rows = Json::parse(R"([
      {"metric_name":"Revenue","is_custom":false,"data":[
        {"period_label":"Period 2","value":2,"is_historical":false},
        {"period_label":"Period 10","value":1234.5,"is_historical":false},
        {"period_label":"","value":7},
        {"period_label":"Period 2","value":3}]},
      {"is_custom":true,"data":[{"period_label":"FY1","value":-1,"is_historical":true},
                                {"period_label":"Predicted Period 1","value":5,"is_predicted":true}]},
      {"metric_name":"Bare"}
    ])");
    auto result = read_saved_rows(rows);
    QVERIFY(std::holds_alternative<SavedTable>(result));
    const SavedTable t = std::get<SavedTable>(result);
    QCOMPARE(t.labels, (QStringList{"FY1", "Period 10", "Period 2", "Predicted Period 1"}));
    QCOMPARE(t.predicted_labels, QSet<QString>{"Predicted Period 1"});
    QCOMPARE(t.rows.size(), 3);
    QCOMPARE(t.rows[0].cells, (QStringList{"", "1,234.50", "3.00", ""}));
    QVERIFY(!t.rows[0].has_history_point);
    QCOMPARE(t.rows[1].name, QString("Unknown"));
    QVERIFY(t.rows[1].custom);
    QVERIFY(t.rows[1].has_history_point);
    QCOMPARE(t.rows[1].cells, (QStringList{"-1.00", "", "", "5.00"}));
    QCOMPARE(t.rows[2].cells, (QStringList{"", "", "", ""}));

    QVERIFY(std::holds_alternative<QString>(read_saved_rows(Json::parse(R"([{"data":[{"period_label":"A","value":"x"}]}])"))));
    QVERIFY(std::holds_alternative<QString>(read_saved_rows(Json::parse(R"([{"data":[{"period_label":"A","value":null}]}])"))));
    QVERIFY(std::holds_alternative<QString>(read_saved_rows(Json::parse(R"({"a":1})"))));
    QVERIFY(std::get<SavedTable>(read_saved_rows(Json())).rows.isEmpty());
  }

  void history_replies_checked_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("ok");
    QTest::newRow("null") << "null" << true;
    QTest::newRow("empty") << "[]" << true;
    QTest::newRow("records") << R"([{"report_date":"2024-01-01","a":1}])" << true;
    QTest::newRow("object") << R"({"report_date":"2024-01-01"})" << false;
    QTest::newRow("no date") << R"([{"a":1}])" << false;
    QTest::newRow("date not text") << R"([{"report_date":20240101}])" << false;
    QTest::newRow("not objects") << R"([1,2])" << false;
  }
  void history_replies_checked() {
    QFETCH(QString, reply);
    QFETCH(bool, ok);
    QCOMPARE(!check_history_records(Json::parse(to_std(reply))).has_value(), ok);
  }

  void prediction_names_and_dates() {
    const QDateTime t(QDate(2024, 5, 6), QTime(7, 8, 9));
    QCOMPARE(prediction_date_text(t, 123456), QString("2024-05-06T07:08:09.123456"));
    QCOMPARE(prediction_date_text(t, 42), QString("2024-05-06T07:08:09.000042"));
    QCOMPARE(prediction_date_text(t, 0), QString("2024-05-06T07:08:09"));
    QCOMPARE(prediction_name(12, "AURX", 1700000000), QString("12_AURX_1700000000"));
  }
};

QTEST_GUILESS_MAIN(TestStatementExchange)
#include "tst_statement_exchange.moc"
