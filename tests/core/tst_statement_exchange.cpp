// test-locales: C de_DE.UTF-8
// Statement cells and exchanges: report dates, value texts, reading cells back, sums,
// the history rows sent for prediction, saved rows, the plan for writing a prediction
// reply, reading saved rows back, and the names and dates of a saved prediction.
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/statement_exchange.h"
#include "core/statement_metrics.h"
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

// [{"metric_name":"M","data":[<points>]}, <more rows>]: `labels` distinct labels in the
// first row, `points` points in all in it, then `rows - 1` rows of `filler`.
QByteArray rows_text(int rows, int labels, int points, const QByteArray &filler, const QByteArray &value = "1") {
  QByteArray text = R"([{"metric_name":"Net Income","data":[)";
  for (int i = 0; i < points; ++i) {
    if (i) text += ',';
    text += "{\"period_label\":\"L" + QByteArray::number(i % std::max(labels, 1)) + "\",\"value\":" + value + "}";
  }
  text += "]}";
  for (int i = 1; i < rows; ++i) text += ',' + filler;
  return text + ']';
}

// `rows` rows of `per_row` points each, every label new: "L0" .. "L<rows * per_row - 1>".
QByteArray spread_labels(int rows, int per_row) {
  QByteArray text = "[";
  for (int r = 0; r < rows; ++r) {
    text += QByteArray(r ? "," : "") + R"({"metric_name":"Net Income","data":[)";
    for (int i = 0; i < per_row; ++i)
      text +=
          QByteArray(i ? "," : "") + "{\"period_label\":\"L" + QByteArray::number(r * per_row + i) + "\",\"value\":1}";
    text += "]}";
  }
  return text + ']';
}

}  // namespace

class TestStatementExchange : public QObject {
  Q_OBJECT

 private slots:
  void report_dates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("header");
    QTest::newRow("http date") << "Mon, 30 Sep 2024 00:00:00 GMT"
                               << "2024-09-30";
    QTest::newRow("one-digit day, UTC") << "Fri, 1 Mar 2024 12:30:00 UTC"
                                        << "2024-03-01";
    QTest::newRow("iso with time") << "2024-06-30T00:00:00"
                                   << "2024-06-30";
    QTest::newRow("iso date") << "2023-12-31"
                              << "2023-12-31";
    QTest::newRow("short") << "FY24"
                           << "FY24";
    QTest::newRow("bad day") << "Mon, 31 Sep 2024 00:00:00 GMT"
                             << "Mon, 31 Se";
    QTest::newRow("no zone") << "Mon, 30 Sep 2024 00:00:00"
                             << "Mon, 30 Se";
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
    // A text of a history record is a cell of a column fitted to its texts: only a few
    // words of it reach the table.
    QTest::newRow("1 MiB word") << Json(std::string(1 << 20, 'w'))
                                << QString(kMaxCellTextLength - 1, u'w') + QChar(0x2026);
    QTest::newRow("long list") << Json(std::vector<int>(1000, 7))
                               << QString("[7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,7,") + QChar(0x2026);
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
    QTest::newRow("separators") << QStringList{"1,000.00", "234.5"} << "1,234.50";
    // A separator before three digits reads two ways; neither is counted.
    QTest::newRow("two ways count 0") << QStringList{"1,000", "1.500", "-2.125", "7"} << "7.00";
    QTest::newRow("words count 0") << QStringList{"abc", "N/A", "", "7"} << "7.00";
    // A comma that does not separate thousands is not the table's: "8,5" is not 85.
    QTest::newRow("commas anywhere") << QStringList{"1,2,3", "8,5", "1"} << "1.00";
    QTest::newRow("two points") << QStringList{"1.2.3", "1"} << "1.00";
    QTest::newRow("negative") << QStringList{"-0.5"} << "-0.50";
    QTest::newRow("nothing") << QStringList{} << "0.00";
    QTest::newRow("underscore, exponent") << QStringList{"1_000", "2e2"} << "1,200.00";
    QTest::newRow("infinity") << QStringList{"inf", "1"} << "1.00";
    QTest::newRow("overflow") << QStringList{"1e999", "-1e999", "2"} << "2.00";
    QTest::newRow("not a number") << QStringList{"nan"} << "0.00";
  }
  void sums() {
    QFETCH(QStringList, cells);
    QFETCH(QString, sum);
    QCOMPARE(sum_cell_texts(cells), sum);
  }

  // What a cell reads as: thousands separators only where the table writes them, and
  // only finite numbers.
  void cells_read_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<double>("value");
    QTest::newRow("grouped") << "1,234.50" << true << 1234.5;
    QTest::newRow("grouped negative") << "-1,000,000" << true << -1e6;
    QTest::newRow("blanks") << "  12 " << true << 12.0;
    QTest::newRow("plain") << "8.5" << true << 8.5;
    QTest::newRow("exponent") << "1.5e2" << true << 150.0;
    // One separator before three digits: a thousand and more, or a number with decimals.
    QTest::newRow("comma two ways") << "1,000" << false << 0.0;
    QTest::newRow("comma two ways, signed") << "-1,000" << false << 0.0;
    QTest::newRow("comma two ways, exponent") << "1,500e2" << false << 0.0;
    QTest::newRow("point two ways") << "1.500" << false << 0.0;
    QTest::newRow("point two ways, signed") << "-15.000" << false << 0.0;
    QTest::newRow("point, three decimals") << "2.125" << false << 0.0;
    QTest::newRow("point, four decimals") << "2.1250" << true << 2.125;
    QTest::newRow("point after a zero") << "0.125" << true << 0.125;
    QTest::newRow("as the table writes it") << "1,000.00" << true << 1000.0;
    QTest::newRow("decimal comma") << "8,5" << false << 0.0;
    QTest::newRow("two decimals after comma") << "2,50" << false << 0.0;
    QTest::newRow("short group") << "1,234,5" << false << 0.0;
    QTest::newRow("leading comma") << ",500" << false << 0.0;
    QTest::newRow("comma after point") << "1.234,5" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("-infinity") << "-Infinity" << false << 0.0;
    QTest::newRow("overflow") << "1e999" << false << 0.0;
    QTest::newRow("grouped overflow") << "1,000e999" << false << 0.0;
    QTest::newRow("word") << "N/A" << false << 0.0;
  }
  void cells_read() {
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(double, value);
    const std::optional<double> read = read_cell_number(text);
    QCOMPARE(read.has_value(), reads);
    if (reads) QCOMPARE(*read, value);
    // A typed cell that does not read is named with the form to use.
    const auto problem = typed_cell_problem("Income Statement", "Total Revenue", "Period 2", text);
    QCOMPARE(problem.has_value(), !reads);
    if (problem) {
      QVERIFY2(problem->startsWith("Income Statement, \"Total Revenue\", Period 2: \"" + text + "\""),
               qPrintable(*problem));
      // The advice names texts the page reads: both readings of a text that reads two
      // ways, else plain numbers.
      const QString advice = problem->mid(QString("Income Statement, \"Total Revenue\", Period 2: \"").size() +
                                          text.size() + 2);
      QVERIFY2(advice.startsWith("may be ") || advice.endsWith("like 8.5 or 1234.5."), qPrintable(advice));
      for (const QString &word : advice.split(u' ')) {
        QString example = word;
        while (example.endsWith(u'.') || example.endsWith(u',')) example.chop(1);
        if (!example.isEmpty() && (example[0].isDigit() || example[0] == u'-'))
          QVERIFY2(read_cell_number(example), qPrintable(example));
      }
    }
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
    QCOMPARE(rows[0].dump(),
             Json::parse(R"({"metric_name":"Inventory","is_custom":false,"data":[{"period_label":")" + to_std(label) +
                         R"(","value":-1234.56,"is_historical":)" + (historical ? "true" : "false") +
                         R"(,"is_predicted":)" + (predicted ? "true" : "false") + "}]}")
                 .dump());
    QCOMPARE(rows[1]["is_custom"], Json(true));
    QCOMPARE(rows[1]["data"][0]["value"], Json(0.0));
    // A value JSON cannot carry is saved as a cell that does not read, never as null.
    TableSnapshot odd;
    odd.headers = {"", "Metric", label};
    for (const char *text : {"nan", "inf", "-inf", "1e999", "8,5"}) odd.leaves.append({text, {"", text, text}, false});
    const Json odd_rows = kelm::statements::saved_rows(odd);
    for (const Json &row : odd_rows) QCOMPARE(row["data"][0]["value"], Json(0.0));
    QVERIFY(!holds_non_finite_number(odd_rows));
    QVERIFY(!to_q(odd_rows.dump()).contains("null"));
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
    auto result = plan_predictions(reply, headers, leaves, {2}, 100);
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
    QTest::newRow("not a list") << R"({"a":1})"
                                << "not a list";
    QTest::newRow("row not object") << R"([1])"
                                    << "not an object";
    QTest::newRow("no data") << R"([{"metric_name":"Net Income"}])"
                             << "data";
    QTest::newRow("no label") << R"([{"metric_name":"Net Income","data":[{"value":1}]}])"
                              << "period_label";
    QTest::newRow("label not text") << R"([{"metric_name":"Net Income","data":[{"period_label":3,"value":1}]}])"
                                    << "period_label";
    QTest::newRow("no name") << R"([{"data":[]}])"
                             << "metric_name";
    QTest::newRow("null value") << R"([{"metric_name":"Net Income","data":[{"period_label":"X","value":null}]}])"
                                << "not a number";
    QTest::newRow("text value") << R"([{"metric_name":"Net Income","data":[{"period_label":"X","value":"1"}]}])"
                                << "not a number";
    QTest::newRow("no value") << R"([{"metric_name":"Net Income","data":[{"period_label":"X"}]}])"
                              << "not a number";
  }
  void plan_refuses_rows_it_cannot_show() {
    QFETCH(QString, reply);
    QFETCH(QString, problem);
    auto result = plan_predictions(Json::parse(to_std(reply)), {"", "Metric"}, {"Net Income"}, {}, 100);
    QVERIFY(std::holds_alternative<QString>(result));
    QVERIFY2(std::get<QString>(result).contains(problem), qPrintable(std::get<QString>(result)));
  }

  // Of two columns with the same header the rightmost takes the value; the reply never
  // writes the row's button column or its name, and brings only finite numbers.
  void plan_writes_only_period_columns() {
    const QStringList headers{"", "Metric", "2024-03-31", "Period 3", "Period 3"};
    const Json reply = Json::parse(R"([{"metric_name":"Net Income","data":[
      {"period_label":"Period 3","value":7},{"period_label":"Metric","value":1},{"period_label":"","value":2}]}])");
    auto result = plan_predictions(reply, headers, {"Net Income"}, {2}, 100);
    QVERIFY(std::holds_alternative<PredictionPlan>(result));
    const PredictionPlan plan = std::get<PredictionPlan>(result);
    QVERIFY(plan.new_columns.isEmpty());
    QCOMPARE(plan.writes.size(), 1);
    QCOMPARE(plan.writes[0].column, 4);
    QCOMPARE(plan.writes[0].text, QString("7.00"));
    QCOMPARE(plan.warnings.size(), 2);

    Json infinite = Json::parse(R"([{"metric_name":"Net Income","data":[{"period_label":"P","value":0}]}])");
    infinite[0]["data"][0]["value"] = std::numeric_limits<double>::infinity();
    auto refused = plan_predictions(infinite, headers, {"Net Income"}, {2}, 100);
    QVERIFY(std::holds_alternative<QString>(refused));
    QVERIFY(std::get<QString>(refused).contains("not a finite number"));
  }

  // A history column and a later column under the same date (a saved table reopened with
  // a date label): the later one, which is not history, takes the value. Columns the
  // reply adds stand after all the table's columns, however many headers repeat.
  void equal_headers_data() {
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<int>>("locked");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("warnings");
    QTest::newRow("history, then open") << QStringList{"", "Metric", "2024-03-31", "2024-03-31"} << QList<int>{2}
                                        << "2024-03-31" << 3 << 0;
    QTest::newRow("open, then history") << QStringList{"", "Metric", "2024-03-31", "2024-03-31"} << QList<int>{3}
                                        << "2024-03-31" << -1 << 1;
    QTest::newRow("a new label after repeats")
        << QStringList{"", "Metric", "Period 1", "Period 1", "Period 1"} << QList<int>{} << "Q9" << 5 << 0;
    QTest::newRow("names column repeated") << QStringList{"", "Metric", "Metric"} << QList<int>{} << "Metric" << 2 << 0;
  }
  void equal_headers() {
    QFETCH(QStringList, headers);
    QFETCH(QList<int>, locked);
    QFETCH(QString, label);
    QFETCH(int, column);
    QFETCH(int, warnings);
    Json reply = Json::parse(R"([{"metric_name":"Net Income","data":[{"value":7}]}])");
    reply[0]["data"][0]["period_label"] = to_std(label);
    auto result = plan_predictions(reply, headers, {"Net Income"}, QSet<int>(locked.begin(), locked.end()), 100);
    QVERIFY(std::holds_alternative<PredictionPlan>(result));
    const PredictionPlan plan = std::get<PredictionPlan>(result);
    QCOMPARE(plan.warnings.size(), warnings);
    QCOMPARE(plan.writes.size(), column < 0 ? 0 : 1);
    if (column >= 0) QCOMPARE(plan.writes[0].column, column);
  }

  // A row name from a saved prediction is kept whole up to what the service keeps of a
  // text (kMaxSavedTextLength characters, counted as code points), so that Save All
  // sends it back unchanged; a longer one is cut to that bound and marked as cut, and
  // only a prefix of a name of megabytes is ever converted. A name that is not text is
  // missing, never JSON.
  void saved_row_names_data() {
    QTest::addColumn<QByteArray>("name");  // the JSON of metric_name, or empty for `utf8` as text
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("cut");
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("text") << QByteArray("\"Revenue\"") << QByteArray() << "Revenue" << false;
    QTest::newRow("null") << QByteArray("null") << QByteArray() << "Unknown" << false;
    QTest::newRow("object") << QByteArray("{\"x\":1}") << QByteArray() << "Unknown" << false;
    QTest::newRow("list") << QByteArray("[1]") << QByteArray() << "Unknown" << false;
    QTest::newRow("number") << QByteArray("5") << QByteArray() << "Unknown" << false;
    QTest::newRow("true") << QByteArray("true") << QByteArray() << "Unknown" << false;
    QTest::newRow("300") << QByteArray() << QByteArray(300, 'n') << QString(300, u'n') << false;
    QTest::newRow("1 000") << QByteArray() << QByteArray(1000, 'm') << QString(1000, u'm') << false;
    QString faces;
    for (int i = 0; i < 1000; ++i) faces += QString::fromUcs4(U"\U0001F600", 1);
    QTest::newRow("1 000 beyond 16 bits") << QByteArray() << faces.toUtf8() << faces << false;
    QTest::newRow("leading byte order mark")
        << QByteArray() << QByteArray("\xEF\xBB\xBFName") << QString(QChar(0xFEFF)) + "Name" << false;
    QTest::newRow("1 001") << QByteArray() << QByteArray(1001, 'm') << QString(999, u'm') + ellipsis << true;
    QTest::newRow("30 MiB") << QByteArray() << QByteArray(30 << 20, 'n') << QString(999, u'n') + ellipsis << true;
  }
  void saved_row_names() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, utf8);
    QFETCH(QString, kept);
    QFETCH(bool, cut);
    QCOMPARE(kMaxSavedTextLength, 1000);
    Json rows = Json::parse(R"([{"data":[{"period_label":"Period 1","value":2}]}])");
    if (name.isEmpty())
      rows[0]["metric_name"] = utf8.toStdString();
    else
      rows[0]["metric_name"] = Json::parse(name.toStdString());
    auto result = read_saved_rows(rows, 100);
    QVERIFY(std::holds_alternative<SavedTable>(result));
    const SavedTable t = std::get<SavedTable>(result);
    QCOMPARE(t.rows.size(), 1);
    QCOMPARE(t.rows[0].cells, QStringList{"2.00"});
    QCOMPARE(t.rows[0].name, kept);
    QCOMPARE(t.rows[0].name_cut, cut);
  }

  void null_values_of_unknown_rows_are_ignored() {
    auto result = plan_predictions(Json::parse(R"([{"metric_name":"X","data":[{"period_label":"P","value":null}]}])"),
                                   {"", "Metric"}, {"Net Income"}, {}, 100);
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
    auto result = read_saved_rows(rows, 100);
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

    QVERIFY(std::holds_alternative<QString>(
        read_saved_rows(Json::parse(R"([{"data":[{"period_label":"A","value":"x"}]}])"), 100)));
    QVERIFY(std::holds_alternative<QString>(read_saved_rows(Json::parse(R"({"a":1})"), 100)));
    QVERIFY(std::get<SavedTable>(read_saved_rows(Json(), 100)).rows.isEmpty());
    // A typed "nan" was once saved as null: the cell reopens empty, the others as saved.
    auto with_null = read_saved_rows(
        Json::parse(R"([{"data":[{"period_label":"A","value":null},{"period_label":"B","value":2}]}])"), 100);
    QVERIFY(std::holds_alternative<SavedTable>(with_null));
    QCOMPARE(std::get<SavedTable>(with_null).rows[0].cells, (QStringList{"", "2.00"}));
  }

  // Documents far beyond what a statement table can show, and values that are not
  // numbers, through the real readers: a document beyond a bound is refused on its
  // counts, before the rest of it is read (the reading used to grow with rows times
  // labels: 99 s for 20 000 rows and 2 000 labels; table_bench keeps the figure), what is
  // built stays within the table, and a document that is too large is told apart from a
  // damaged one. Each oversized document is
  // beyond one bound only, so every bound is seen to hold on its own.
  void oversized_and_non_finite_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("document");
    // "read"; "too large: " and the thing counted; or a part of the refusal of a damaged one
    QTest::addColumn<QString>("answer");
    const QByteArray empty_row = R"({"metric_name":"X","data":[]})";
    const QByteArray long_label = rows_text(1, 1, 1, {}).replace("\"L0\"", '"' + QByteArray(1 << 20, 'L') + '"');
    QTest::newRow("saved: 20 000 rows, 2 000 labels")
        << "saved" << rows_text(20000, 2000, 2000, "{}") << "too large: saved rows";
    QTest::newRow("saved: one row too many")
        << "saved" << rows_text(max_statement_rows(kBalanceSheet) + 1, 1, 1, "{}") << "too large: saved rows";
    QTest::newRow("saved: 2 000 labels") << "saved" << rows_text(1, 2000, 2000, "{}")
                                         << "too large: periods in one saved row";
    QTest::newRow("saved: 2 000 labels over 20 rows")
        << "saved" << spread_labels(20, 100) << "too large: period labels";
    QTest::newRow("saved: 201 labels") << "saved" << spread_labels(3, 67) << "too large: period labels";
    QTest::newRow("saved: 20 000 points in a row")
        << "saved" << rows_text(1, 1, 20000, "{}") << "too large: periods in one saved row";
    QTest::newRow("saved: a label of 1 MiB") << "saved" << long_label << "too large: characters in a period label";
    QTest::newRow("saved: at its bounds")
        << "saved" << rows_text(max_statement_rows(kBalanceSheet), kMaxPeriodColumns, kMaxPeriodColumns, empty_row)
        << "read";
    QTest::newRow("saved: nulls") << "saved" << rows_text(1000, 200, 200, empty_row, "null") << "read";
    QTest::newRow("saved: damaged") << "saved" << rows_text(3, 1, 1, "7") << "not an object";
    QTest::newRow("reply: 20 000 rows") << "reply" << rows_text(20000, 1, 1, empty_row) << "too large: rows";
    QTest::newRow("reply: 2 000 new labels")
        << "reply" << rows_text(1, 2000, 2000, empty_row) << "too large: periods in one row";
    QTest::newRow("reply: 2 000 new labels over 20 rows")
        << "reply" << spread_labels(20, 100) << "too large: period columns";
    // Three period columns in the table already.
    QTest::newRow("reply: 198 new labels") << "reply" << spread_labels(2, 99) << "too large: period columns";
    QTest::newRow("reply: 20 000 points")
        << "reply" << rows_text(1, 1, 20000, empty_row) << "too large: periods in one row";
    QTest::newRow("reply: a label of 1 MiB") << "reply" << long_label << "too large: characters in a period label";
    QTest::newRow("reply: at its bounds")
        << "reply"
        << rows_text(max_statement_rows(kBalanceSheet), kMaxPeriodColumns - 3, kMaxPeriodColumns - 3, empty_row)
        << "read";
    QTest::newRow("reply: a text nan") << "reply" << rows_text(1, 1, 1, empty_row, R"("nan")") << "not a number";
    QTest::newRow("reply: damaged") << "reply" << rows_text(2, 1, 1, "[]") << "not an object";
    QByteArray records = "[";
    for (int i = 0; i < 20000; ++i) records += (i ? "," : "") + QByteArray(R"({"report_date":"2024-01-01"})");
    QTest::newRow("history: 20 000 periods") << "history" << records + "]"
                                             << "too large: periods";
    QTest::newRow("history: 40 periods") << "history" << records.left(1 + 40 * 29 - 1) + "]"
                                         << "read";
  }
  void oversized_and_non_finite() {
    QFETCH(QString, reader);
    QFETCH(QByteArray, document);
    QFETCH(QString, answer);
    std::optional<Json> parsed = parse_json(document);
    QVERIFY(parsed);
    // A document with too many rows (records of a history) is refused on its count,
    // before any row is read: past the first, every row is made damaged, and it must
    // still be told as too large, not as damaged.
    const QStringList counted = {"too large: saved rows", "too large: rows", "too large: periods"};
    if (counted.contains(answer)) {
      for (std::size_t i = 1; i < parsed->size(); ++i) (*parsed)[i] = 7;
    }
    QString refusal;
    if (reader == "saved") {
      auto read = read_saved_rows(*parsed, max_statement_rows(kBalanceSheet));
      if (const QString *problem = std::get_if<QString>(&read)) refusal = *problem;
      // What is built stays within what the table can show.
      if (const SavedTable *table = std::get_if<SavedTable>(&read)) {
        QVERIFY(table->rows.size() <= max_statement_rows(kBalanceSheet));
        QVERIFY(table->labels.size() <= kMaxPeriodColumns);
        for (const SavedTable::Row &row : table->rows) QCOMPARE(row.cells.size(), table->labels.size());
      }
    } else if (reader == "reply") {
      // A table with history and two added periods.
      auto plan = plan_predictions(*parsed, {"", "Metric", "2024-12-31", "Period 1", "Period 2"}, {"Net Income"}, {2},
                                   max_statement_rows(kBalanceSheet));
      if (const QString *problem = std::get_if<QString>(&plan)) refusal = *problem;
      if (const PredictionPlan *p = std::get_if<PredictionPlan>(&plan))
        QVERIFY(p->new_columns.size() <= kMaxPeriodColumns - 3);
    } else {
      refusal = check_history_records(*parsed).value_or(QString());
    }
    const QString oversized = QStringLiteral("too large: ");
    if (answer == "read") {
      QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
    } else if (answer.startsWith(oversized)) {
      QVERIFY2(refusal.contains("too large for this page: "), qPrintable(refusal.left(200)));
      // "... 20,000 saved rows, at most ...": the bound that was passed is named.
      QVERIFY2(refusal.contains(
                   QRegularExpression("\\d " + QRegularExpression::escape(answer.mid(oversized.size())) + ", at most")),
               qPrintable(refusal.left(200)));
    } else {
      QVERIFY2(refusal.contains(answer), qPrintable(refusal.left(200)));
      QVERIFY(!refusal.contains("too large"));
    }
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
