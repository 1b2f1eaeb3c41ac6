// test-locales: C de_DE.UTF-8
// Reading the chart reply, the bottom axis labels and the vertical range.
#include <QtTest>

#include "core/valuation_chart.h"

using namespace kelm;

namespace {

Json prices_of(const QList<double> &values) {
  Json list = Json::array();
  for (qsizetype i = 0; i < values.size(); ++i)
    list.push_back({{"date", "2024-01-" + std::to_string(i + 1)}, {"close_price", values[i]}});
  return list;
}

QList<QString> dates(int n) {
  QList<QString> d;
  for (int i = 0; i < n; ++i) d << QStringLiteral("d%1").arg(i);
  return d;
}

}  // namespace

class TestValuationChart : public QObject {
  Q_OBJECT

 private slots:
  void keeps_the_reply_order_of_methods_and_points() {
    // Method names deliberately out of alphabetical order.
    const QByteArray body = R"j({"historical_prices": [
        {"date": "2024-03-01", "close_price": 10.5, "volume": 7},
        {"date": "2024-03-02", "close_price": 11}],
      "valuations": {
        "Residual Income Model": [{"valuation_data": 30}, {"valuation_data": -4.25}],
        "Dividend Discount Model (DDM)": [{"valuation_data": 12.75, "id": 3}],
        "EV/Sales Model": []},
      "ticker": "AURX"})j";
    const ValuationChartFetch fetch = read_valuation_chart_reply(true, 200, body, {});
    QVERIFY2(fetch.data, qPrintable(fetch.error));
    const ValuationChartData &d = *fetch.data;
    QCOMPARE(d.dates, (QList<QString>{"2024-03-01", "2024-03-02"}));
    QCOMPARE(d.prices, (QList<double>{10.5, 11.0}));
    QCOMPARE(d.valuations.size(), 3);
    QCOMPARE(d.valuations[0].name, QStringLiteral("Residual Income Model"));
    QCOMPARE(d.valuations[0].values, (QList<double>{30.0, -4.25}));
    QCOMPARE(d.valuations[1].name, QStringLiteral("Dividend Discount Model (DDM)"));
    QCOMPARE(d.valuations[1].values, (QList<double>{12.75}));
    QCOMPARE(d.valuations[2].name, QStringLiteral("EV/Sales Model"));
    QVERIFY(d.valuations[2].values.isEmpty());
    QCOMPARE(valuation_marker_index(d), 1);
  }

  void absent_members_are_empty_data() {
    for (const QByteArray &body : {QByteArray("{}"), QByteArray(R"({"historical_prices": null, "valuations": null})")}) {
      const ValuationChartFetch fetch = read_valuation_chart_reply(true, 200, body, {});
      QVERIFY2(fetch.data, qPrintable(fetch.error));
      QVERIFY(fetch.data->prices.isEmpty());
      QVERIFY(fetch.data->valuations.isEmpty());
    }
  }

  void refuses_unreadable_replies_data() {
    QTest::addColumn<bool>("replied");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no reply") << false << 0 << QByteArray() << "Connection refused";
    QTest::newRow("404") << true << 404 << QByteArray(R"({"error": "Unknown"})") << "404";
    QTest::newRow("500") << true << 500 << QByteArray("{}") << "500";
    QTest::newRow("not json") << true << 200 << QByteArray("<html>") << "not JSON";
    QTest::newRow("a list") << true << 200 << QByteArray("[]") << "not an object";
    QTest::newRow("prices not a list") << true << 200 << QByteArray(R"({"historical_prices": {}})") << "not a list";
    QTest::newRow("price without close")
        << true << 200 << QByteArray(R"({"historical_prices": [{"date": "x"}]})") << "close_price";
    QTest::newRow("price as text")
        << true << 200 << QByteArray(R"({"historical_prices": [{"date": "x", "close_price": "12"}]})") << "not a number";
    QTest::newRow("price without date")
        << true << 200 << QByteArray(R"({"historical_prices": [{"close_price": 12}]})") << "date";
    QTest::newRow("valuations a list")
        << true << 200 << QByteArray(R"({"historical_prices": [], "valuations": []})") << "not an object";
    QTest::newRow("method not a list")
        << true << 200 << QByteArray(R"({"valuations": {"P/E": 3}})") << "not a list";
    QTest::newRow("valuation without value")
        << true << 200 << QByteArray(R"({"valuations": {"P/E": [{"value": 3}]}})") << "valuation_data";
    QTest::newRow("valuation a boolean")
        << true << 200 << QByteArray(R"({"valuations": {"P/E": [{"valuation_data": true}]}})") << "not a number";
  }
  void refuses_unreadable_replies() {
    QFETCH(bool, replied);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    const ValuationChartFetch fetch = read_valuation_chart_reply(replied, status, body, QStringLiteral("Connection refused"));
    QVERIFY(!fetch.data);
    QVERIFY2(fetch.error.contains(reason), qPrintable(fetch.error));
    QVERIFY(!fetch.error.contains(QLatin1Char('\n')));
  }

  void status_below_400_is_read() {
    const Json reply = {{"historical_prices", prices_of({5})}};
    QVERIFY(read_valuation_chart_reply(true, 201, dump_json(reply), {}).data);
  }

  void numeric_dates_are_shown_as_written() {
    QString error;
    auto d = read_valuation_chart_data(Json::parse(R"({"historical_prices": [{"date": 20240301, "close_price": 1}]})"), &error);
    QVERIFY2(d, qPrintable(error));
    QCOMPARE(d->dates, QList<QString>{"20240301"});
  }

  void ticks_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("indices");
    QTest::newRow("one") << 1 << QList<int>{0};
    QTest::newRow("nine") << 9 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("nineteen") << 19 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    QTest::newRow("twenty-five") << 25 << QList<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24};
    QTest::newRow("hundred") << 100 << QList<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    QTest::newRow("two hundred fifty") << 250 << QList<int>{0, 25, 50, 75, 100, 125, 150, 175, 200, 225};
    QTest::newRow("none") << 0 << QList<int>{};
  }
  void ticks() {
    QFETCH(int, n);
    QFETCH(QList<int>, indices);
    const QList<ChartTick> ticks = valuation_chart_ticks(dates(n));
    QList<int> got;
    for (const ChartTick &t : ticks) {
      got << t.index;
      QCOMPARE(t.label, QStringLiteral("d%1").arg(t.index));
    }
    QCOMPARE(got, indices);
  }

  void range_data() {
    QTest::addColumn<QList<double>>("prices");
    QTest::addColumn<QList<double>>("valuations");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("one price") << QList<double>{20} << QList<double>{} << 20 * 0.95 << 20 * 1.05;
    QTest::newRow("prices only") << QList<double>{12, 8, 15} << QList<double>{} << 8 * 0.95 << 15 * 1.05;
    QTest::newRow("valuation above prices") << QList<double>{12, 8} << QList<double>{40} << 8 * 0.95 << 40 * 1.05;
    QTest::newRow("valuation below prices") << QList<double>{12, 8} << QList<double>{3} << 3 * 0.95 << 12 * 1.05;
    QTest::newRow("zero valuation") << QList<double>{12} << QList<double>{0} << 0.0 << 12 * 1.05;
    // A negative valuation must stay inside: the bound goes below it, not above.
    QTest::newRow("negative valuation") << QList<double>{12} << QList<double>{-10} << -10 * 1.05 << 12 * 1.05;
    QTest::newRow("all negative") << QList<double>{-2} << QList<double>{-10} << -10 * 1.05 << -2 * 0.95;
    QTest::newRow("all zero") << QList<double>{0, 0} << QList<double>{} << -1.0 << 1.0;
    QTest::newRow("beyond double range")
        << QList<double>{1.75e308} << QList<double>{} << 1.75e308 * 0.95 << std::numeric_limits<double>::max();
  }
  void range() {
    QFETCH(QList<double>, prices);
    QFETCH(QList<double>, valuations);
    QFETCH(double, low);
    QFETCH(double, high);
    ValuationChartData d;
    d.prices = prices;
    d.dates = dates(static_cast<int>(prices.size()));
    // Split over two methods so that every method's values count.
    d.valuations.append({QStringLiteral("A"), valuations.mid(0, 1)});
    d.valuations.append({QStringLiteral("B"), valuations.mid(1)});
    const ChartRange r = valuation_chart_range(d);
    QCOMPARE(r.low, low);
    QCOMPARE(r.high, high);
    QVERIFY(r.low < r.high);
  }
};

QTEST_GUILESS_MAIN(TestValuationChart)
#include "tst_valuation_chart.moc"
