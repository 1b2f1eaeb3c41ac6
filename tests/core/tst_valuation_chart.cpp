// test-locales: C de_DE.UTF-8
// Reading the chart reply, the bottom axis labels and the vertical range.
#include <QtTest>

#include <QSet>
#include <cmath>
#include <limits>

#include "core/valuation_chart.h"

using namespace kelm;

namespace {

// Checks how a chart reply becomes drawable data, from the bytes of the service's answer to the
// vertices, ticks and range of the plot. read_valuation_chart_reply judges the status and parses
// the body, read_valuation_chart_data takes an already parsed document, and both give either data
// or an error text. An unreadable price refuses the whole reply, while an unreadable saved
// valuation is skipped, counted and named in the note. The remaining tests feed prices and values
// to the line, tick and range functions. prices_of and dates build inputs with texts from which an
// entry's index can be told.
Json prices_of(const QList<double> &values) {
  Json list = Json::array();
  // The day is a plain counter without padding, so 5000 values give dates up to 2024-01-5000; that
  // works because the reader keeps a date as text and does not check it as a calendar day.
  for (qsizetype i = 0; i < values.size(); ++i)
    list.push_back({{"date", "2024-01-" + std::to_string(i + 1)}, {"close_price", values[i]}});
  return list;
}

// Labels d0 to d(n-1), so a tick's label alone shows which index it was taken from.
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
    // The extra members volume, id and ticker must not disturb the reading. The order checked
    // below also depends on the Json type keeping its members as inserted; a map sorted by key
    // would put the DDM first.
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
    // A member that is missing and one that is null are read alike: no prices, no valuations, and
    // still no error.
    for (const QByteArray &body :
         {QByteArray("{}"), QByteArray(R"({"historical_prices": null, "valuations": null})")}) {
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
    // The reason is a fragment looked for in the error, so the rows fix what is blamed without
    // fixing the whole sentence.
    QTest::addColumn<QString>("reason");
    QTest::newRow("no reply") << false << 0 << QByteArray() << "Connection refused";
    QTest::newRow("404") << true << 404 << QByteArray(R"({"error": "Unknown"})") << "404";
    // With status 200 this body reads as empty data, so the refusal comes from the status alone.
    QTest::newRow("500") << true << 500 << QByteArray("{}") << "500";
    QTest::newRow("not json") << true << 200 << QByteArray("<html>") << "not JSON";
    QTest::newRow("a list") << true << 200 << QByteArray("[]") << "not an object";
    QTest::newRow("prices not a list") << true << 200 << QByteArray(R"({"historical_prices": {}})") << "not a list";
    QTest::newRow("price without close") << true << 200 << QByteArray(R"({"historical_prices": [{"date": "x"}]})")
                                         << "close_price";
    QTest::newRow("price as text") << true << 200
                                   << QByteArray(R"({"historical_prices": [{"date": "x", "close_price": "12"}]})")
                                   << "not a number";
    QTest::newRow("price without date") << true << 200 << QByteArray(R"({"historical_prices": [{"close_price": 12}]})")
                                        << "date";
    QTest::newRow("valuations a list") << true << 200 << QByteArray(R"({"historical_prices": [], "valuations": []})")
                                       << "not an object";
    QTest::newRow("method not a list") << true << 200 << QByteArray(R"({"valuations": {"P/E": 3}})") << "not a list";
  }
  void refuses_unreadable_replies() {
    QFETCH(bool, replied);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    // The transport error is passed in every row, yet only the row without a reply expects it;
    // rows with a reply must name their own fault.
    const ValuationChartFetch fetch =
        read_valuation_chart_reply(replied, status, body, QStringLiteral("Connection refused"));
    QVERIFY(!fetch.data);
    QVERIFY2(fetch.error.contains(reason), qPrintable(fetch.error));
    QVERIFY(!fetch.error.contains(QLatin1Char('\n')));
  }

  // One saved valuation that cannot be read costs only itself: the others are drawn and
  // the note names what was skipped.
  void unreadable_valuations_are_skipped_and_named() {
    // Five entries cannot be read: the null under DCF, and under P/E one without valuation_data, a
    // boolean, a text and a bare 5. Readable are 12 and 14, and the 2 of P/B.
    const QByteArray body = R"j({"historical_prices": [{"date": "d0", "close_price": 10}],
      "valuations": {
        "DCF": [{"valuation_data": 12}, {"valuation_data": null}, {"valuation_data": 14}],
        "P/E": [{"value": 3}, {"valuation_data": true}, {"valuation_data": "7"}, 5],
        "P/B": [{"valuation_data": 2}]}})j";
    const ValuationChartFetch fetch = read_valuation_chart_reply(true, 200, body, {});
    QVERIFY2(fetch.data, qPrintable(fetch.error));
    const ValuationChartData &d = *fetch.data;
    QCOMPARE(d.valuations.size(), 3);
    QCOMPARE(d.valuations[0].values, (QList<double>{12, 14}));
    // P/E lost all four entries yet remains a method, which is why three methods are still
    // counted.
    QVERIFY(d.valuations[1].values.isEmpty());
    QCOMPARE(d.valuations[2].values, (QList<double>{2}));
    QCOMPARE(d.skipped_count, 5);
    // The numbers in these texts are zero-based positions in the reply, counted before skipping.
    // The list stops after three descriptions while skipped_count goes on to 5; the note closes
    // with an ellipsis for the rest.
    QCOMPARE(d.skipped, (QStringList{"'valuation_data' of valuation 1 of 'DCF' is null, not a number",
                                     "valuation 0 of 'P/E' has no 'valuation_data'",
                                     "'valuation_data' of valuation 1 of 'P/E' is a boolean, not a number"}));
    QCOMPARE(valuation_chart_note(d), QStringLiteral("5 saved valuations could not be read and are not drawn: ") +
                                          d.skipped.join("; ") + QStringLiteral("; …"));

    const ValuationChartFetch one = read_valuation_chart_reply(
        true, 200,
        R"({"historical_prices": [{"date": "d", "close_price": 1}], "valuations": {"DCF": [{"valuation_data": null}]}})",
        {});
    QVERIFY(one.data);
    QCOMPARE(valuation_chart_note(*one.data),
             QStringLiteral("1 saved valuation could not be read and is not drawn: 'valuation_data' of valuation 0 of "
                            "'DCF' is null, not a number"));
    QVERIFY(valuation_chart_note(*read_valuation_chart_reply(true, 200, "{}", {}).data).isEmpty());
  }

  // Replies of any size: what the real reader keeps is bounded by what the chart can
  // show, what lies past a bound is not read, and a reply beyond a bound is told apart
  // from a damaged one. (How long the reading takes is chart_bench's to measure.)
  void oversized_replies_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("refusal");  // empty: read
    QTest::newRow("2 000 method names") << "methods 2000"
                                        << "too large to draw: 2000 valuation methods, the chart shows at most 12";
    QTest::newRow("20 000 method names") << "methods 20000"
                                         << "too large to draw: 20000 valuation methods, the chart shows at most 12";
    QTest::newRow("12 methods are drawn") << "methods 12"
                                          << "";
    QTest::newRow("5 000 saved valuations of one method")
        << "points 5000"
        << "too large to draw: 5000 saved valuations, the chart shows at most 2000";
    // Prices past the bound are dropped from the front, where too many methods or saved valuations
    // refuse the reply.
    QTest::newRow("200 000 prices are cut, not refused") << "prices 200000"
                                                         << "";
    QTest::newRow("20 MiB method name") << "name"
                                        << "";
    QTest::newRow("20 MiB date") << "date"
                                 << "";
    // The text "[]" in place of the list is damage and not size, so its error must not begin with
    // "too large".
    QTest::newRow("damaged, not too large") << "damaged"
                                            << "'historical_prices' is text, not a list";
  }
  void oversized_replies() {
    QFETCH(QString, what);
    QFETCH(QString, refusal);
    const QString kind = what.section(QLatin1Char(' '), 0, 0);
    const int n = what.section(QLatin1Char(' '), 1).toInt();
    Json reply = {{"historical_prices", prices_of({10, 11})}, {"valuations", Json::object()}};
    const std::string huge(20 << 20, 'x');
    if (kind == QLatin1String("methods")) {
      Json &methods = reply["valuations"];
      // Methods past the legend's bound are damaged: a reply is judged by its count
      // before any method is read, so they never come to be read.
      for (int i = 0; i < n; ++i)
        methods.emplace("Method " + std::to_string(i),
                        i < kMaxChartMethods ? Json::array({{{"valuation_data", i}}}) : Json(7));
    } else if (kind == QLatin1String("points")) {
      Json list = Json::array();
      for (int i = 0; i < n; ++i) list.push_back({{"valuation_data", i}});
      reply["valuations"]["DCF"] = list;
    } else if (kind == QLatin1String("prices")) {
      Json list = Json::array();
      for (int i = 0; i < n; ++i) list.push_back({{"date", "d" + std::to_string(i)}, {"close_price", i % 97}});
      reply["historical_prices"] = list;
    } else if (kind == QLatin1String("name")) {
      reply["valuations"][huge] = Json::array({{{"valuation_data", 1}}});
    } else if (kind == QLatin1String("date")) {
      reply["historical_prices"][0]["date"] = huge;
    } else {
      reply["historical_prices"] = "[]";
    }
    QString error;
    const auto data = read_valuation_chart_data(reply, &error);
    if (!refusal.isEmpty()) {
      QVERIFY(!data);
      QCOMPARE(error, refusal);
      QCOMPARE(error.startsWith(QLatin1String("too large")), kind != QLatin1String("damaged"));
      return;
    }
    QVERIFY2(data, qPrintable(error));
    QVERIFY(data->valuations.size() <= kMaxChartMethods);
    QVERIFY(data->prices.size() <= kMaxChartPrices);
    for (const QString &date : data->dates) QVERIFY(date.size() <= kMaxChartDateLength);
    for (const ValuationMethodPoints &m : data->valuations) QVERIFY(m.name.size() <= kMaxChartNameLength);
    if (kind == QLatin1String("prices")) {
      // The latest prices are kept, and the chart says that earlier ones are left out.
      QCOMPARE(data->prices_in_reply, n);
      QCOMPARE(data->dates.last(), QStringLiteral("d%1").arg(n - 1));
      // Of 200 000 prices the last 50 000 remain, so the first date kept is d150000 and the last
      // d199999.
      QCOMPARE(data->dates.first(), QStringLiteral("d%1").arg(n - kMaxChartPrices));
      QCOMPARE(valuation_chart_note(*data), QStringLiteral("Showing the latest 50000 of 200000 prices."));
      // The drawn line has a vertex per pixel at most, and keeps the highest and lowest.
      const auto line = valuation_chart_line(data->prices);
      QVERIFY(line.size() <= kMaxChartLinePoints);
      double low = 1e9, high = -1e9;
      for (const QPointF &p : line) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
      }
      QCOMPARE(low, 0.0);
      // Prices repeat as i % 97, so 96 is the highest and 0 the lowest; thinning that skipped
      // either would flatten the line's extremes.
      QCOMPARE(high, 96.0);
      QCOMPARE(line.first().x(), 0.0);
      // x counts within the prices kept, from 0 to 49999, and not within the reply.
      QCOMPARE(line.last().x(), double(kMaxChartPrices - 1));
    }
    // The ellipsis counts towards the bound: one character fewer of the name plus U+2026 gives
    // exactly kMaxChartNameLength.
    if (kind == QLatin1String("name"))
      QCOMPARE(data->valuations[0].name, QString(kMaxChartNameLength - 1, 'x') + QChar(0x2026));
    if (kind == QLatin1String("date")) QCOMPARE(data->dates[0], QString(kMaxChartDateLength - 1, 'x') + QChar(0x2026));
  }

  void short_lines_are_drawn_whole() {
    const QList<double> prices{3, 1, 4, 1, 5};
    const auto line = valuation_chart_line(prices);
    QCOMPARE(line.size(), 5);
    QCOMPARE(line[2], QPointF(2, 4));
  }

  // The line is thinned to the pixel columns it is drawn across: of each column it keeps
  // the lowest and the highest price, which is what a line through every price shows
  // there, plus the first and the last price; never more than two vertices a column.
  void line_keeps_each_columns_lowest_and_highest_data() {
    QTest::addColumn<int>("prices");
    QTest::addColumn<double>("origin");
    QTest::addColumn<double>("per_index");
    QTest::addColumn<bool>("whole");  // every price kept
    // A step of 13.1 pixels puts each price in a column of its own, so none can be left out.
    QTest::newRow("52 prices, pixels apart") << 52 << 80.4 << 13.1 << true;
    // Half a pixel a price puts two in each column, 26 columns for 52 prices; the two are the
    // column's lowest and highest, so both stay.
    QTest::newRow("52 prices, two a column") << 52 << 0.0 << 0.5 << true;
    QTest::newRow("50 000 prices over 780 columns") << 50000 << 80.4 << 780.0 / 50000 << false;
    QTest::newRow("50 000 prices over 301 columns") << 50000 << 0.7 << 300.6 / 49999 << false;
    // Positions 5.2 to 5.4 all floor to column 5. whole is false here only to leave the count
    // unasserted: up to 2 * 1 + 2 = 4 vertices are allowed, so three may all stay.
    QTest::newRow("3 prices in one column") << 3 << 5.2 << 0.1 << false;
    QTest::newRow("4 prices in one column") << 4 << 5.2 << 0.1 << false;
  }
  void line_keeps_each_columns_lowest_and_highest() {
    QFETCH(int, prices);
    QFETCH(double, origin);
    QFETCH(double, per_index);
    QFETCH(bool, whole);
    QList<double> p;
    // A slow wave with a jitter that repeats every 13 prices, so that a column's extremes lie at
    // varying places within it. The product stays within int: 49999 * 7919 is 395 942 081.
    for (int i = 0; i < prices; ++i) p << 100.0 + 20.0 * std::sin(i / 50.0) + (i * 7919 % 13) * 0.25;
    const QList<QPointF> line = valuation_chart_line(p, ChartColumns{origin, per_index});

    // Recomputes the pixel column of an index independently of the code under test; it must use
    // the same floor, or the extremes sought below would belong to other columns.
    auto column = [&](qsizetype i) { return std::floor(origin + double(i) * per_index); };
    const double columns = column(prices - 1) - column(0) + 1;
    // Two vertices a column, and two more because the first and last price need not be extremes of
    // theirs.
    QVERIFY2(line.size() <= 2 * columns + 2, qPrintable(QString::number(line.size())));
    if (whole) QCOMPARE(line.size(), prices);
    QCOMPARE(line.first(), QPointF(0, p.first()));
    QCOMPARE(line.last(), QPointF(prices - 1, p.last()));
    QSet<qsizetype> kept;
    for (qsizetype k = 0; k < line.size(); ++k) {
      const auto i = static_cast<qsizetype>(line[k].x());
      QCOMPARE(line[k], QPointF(double(i), p[i]));  // a price as it is, at its own index
      // Strictly rising x also rules out a price added twice, such as a first price that is its
      // column's lowest too.
      if (k > 0) QVERIFY(line[k - 1].x() < line[k].x());
      kept.insert(i);
    }
    // The lowest and highest of every column (the first of equals) are vertices.
    for (qsizetype from = 0; from < prices;) {
      // One round covers one column: to runs to the first price beyond it. With 0.5 pixels a
      // price, a round starting at 0 stops with to at 2. The strict comparisons keep the earlier
      // index among equal prices.
      qsizetype to = from, low = from, high = from;
      for (; to < prices && column(to) == column(from); ++to) {
        if (p[to] < p[low]) low = to;
        if (p[to] > p[high]) high = to;
      }
      QVERIFY2(kept.contains(low) && kept.contains(high), qPrintable(QStringLiteral("column at %1").arg(from)));
      // The inner loop accepts at least the price at from, so from moves on and the walk ends.
      from = to;
    }
  }

  // However the plot is measured, the line stays within the bound of the widest plot.
  void line_is_bounded_however_fine_the_columns() {
    // Prices switching between 2 and 1 give any column of two or more prices two different
    // extremes, the most vertices it can need.
    QList<double> p;
    for (int i = 0; i < kMaxChartPrices; ++i) p << (i % 2 ? 1.0 : 2.0);
    // At 0.5 the prices spread over 25 000 columns and at 100.0 each has its own, so the column
    // rule alone would keep all 50 000 of them; the bound has to hold by itself.
    for (double per_index : {0.5, 1.0 / 3, 100.0}) {
      const auto line = valuation_chart_line(p, ChartColumns{0, per_index});
      QVERIFY2(line.size() <= kMaxChartLinePoints, qPrintable(QString::number(line.size())));
    }
    QVERIFY(valuation_chart_line(p).size() <= kMaxChartLinePoints);
    // NaN never equals itself, so a column test by equality would see a new column at each price.
    QVERIFY(valuation_chart_line(p, ChartColumns{0, std::numeric_limits<double>::quiet_NaN()}).size() <=
            kMaxChartLinePoints);
  }

  // Describing a part of the reply that cannot be read is work for the failure alone: a
  // reply that reads whole describes nothing, however long, and of unreadable saved
  // valuations only those the note names are described.
  void only_failures_are_described_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("described");
    QTest::newRow("5 000 readable prices and valuations") << "whole" << 0;
    QTest::newRow("the 4 000th price without close_price") << "bad price" << 1;
    QTest::newRow("10 unreadable saved valuations") << "bad valuations" << int(kMaxSkippedListed);
  }
  void only_failures_are_described() {
    QFETCH(QString, what);
    QFETCH(int, described);
    QList<double> values;
    for (int i = 0; i < 5000; ++i) values << 10 + i % 7;
    Json reply = {{"historical_prices", prices_of(values)},
                  {"valuations", {{"DCF", {{{"valuation_data", 3}}, {{"valuation_data", 4}}}}}}};
    // erase leaves the entry in place without its price: index 3999 is the 4 000th.
    if (what == QLatin1String("bad price")) reply["historical_prices"][3999].erase("close_price");
    if (what == QLatin1String("bad valuations"))
      for (int i = 0; i < 10; ++i) reply["valuations"]["P/E"].push_back({{"valuation_data", nullptr}});
    // The counter is a running total that other readings raise too, so only the difference over
    // this one call is meaningful.
    const qsizetype before = valuation_chart_descriptions_written();
    const ValuationChartFetch fetch = read_valuation_chart_reply(true, 200, dump_json(reply), {});
    QCOMPARE(valuation_chart_descriptions_written() - before, described);
    if (what == QLatin1String("bad price")) {
      QCOMPARE(fetch.error, QStringLiteral("price entry 3999 has no 'close_price'"));
    } else {
      QVERIFY2(fetch.data, qPrintable(fetch.error));
      QCOMPARE(fetch.data->prices.size(), 5000);
      QCOMPARE(fetch.data->skipped_count, what == QLatin1String("bad valuations") ? 10 : 0);
    }
  }

  // A document built in memory can hold values JSON text cannot: they are not drawn.
  void values_that_are_not_finite() {
    const double inf = std::numeric_limits<double>::infinity();
    Json reply = {{"historical_prices", prices_of({10})},
                  {"valuations", {{"DCF", {{{"valuation_data", inf}}, {{"valuation_data", 3}}}}}}};
    QString error;
    auto d = read_valuation_chart_data(reply, &error);
    QVERIFY2(d, qPrintable(error));
    QCOMPARE(d->valuations[0].values, QList<double>{3});
    QCOMPARE(d->skipped, QStringList{"'valuation_data' of valuation 0 of 'DCF' is not a finite number"});
    // The same kind of value as a price refuses the whole reply, since a price is not skipped as a
    // saved valuation is.
    reply["historical_prices"][0]["close_price"] = -inf;
    QVERIFY(!read_valuation_chart_data(reply, &error));
    QCOMPARE(error, QStringLiteral("'close_price' of price entry 0 is not a finite number"));
  }

  void status_below_400_is_read() {
    const Json reply = {{"historical_prices", prices_of({5})}};
    QVERIFY(read_valuation_chart_reply(true, 201, dump_json(reply), {}).data);
  }

  void numeric_dates_are_shown_as_written() {
    QString error;
    auto d = read_valuation_chart_data(Json::parse(R"({"historical_prices": [{"date": 20240301, "close_price": 1}]})"),
                                       &error);
    QVERIFY2(d, qPrintable(error));
    QCOMPARE(d->dates, QList<QString>{"20240301"});
  }

  void ticks_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<int>>("indices");
    QTest::newRow("one") << 1 << QList<int>{0};
    QTest::newRow("nine") << 9 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
    QTest::newRow("nineteen") << 19 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // The expected indices follow a step of n / 10 in whole numbers, but at least 1: 25 gives 2
    // and so 13 ticks, 19 gives 1 and keeps every date.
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
    // The margin is 5 % of each bound itself, not of the span: 20 gives 19 to 21, so one price
    // still has height.
    QTest::newRow("one price") << QList<double>{20} << QList<double>{} << 20 * 0.95 << 20 * 1.05;
    QTest::newRow("prices only") << QList<double>{12, 8, 15} << QList<double>{} << 8 * 0.95 << 15 * 1.05;
    QTest::newRow("valuation above prices") << QList<double>{12, 8} << QList<double>{40} << 8 * 0.95 << 40 * 1.05;
    QTest::newRow("valuation below prices") << QList<double>{12, 8} << QList<double>{3} << 3 * 0.95 << 12 * 1.05;
    QTest::newRow("zero valuation") << QList<double>{12} << QList<double>{0} << 0.0 << 12 * 1.05;
    // A negative valuation must stay inside: the bound goes below it, not above.
    QTest::newRow("negative valuation") << QList<double>{12} << QList<double>{-10} << -10 * 1.05 << 12 * 1.05;
    // Both bounds move outwards: -10 down to -10.5, and -2 up to -1.9, for which a negative top is
    // multiplied by 0.95.
    QTest::newRow("all negative") << QList<double>{-2} << QList<double>{-10} << -10 * 1.05 << -2 * 0.95;
    // 5 % of zero is zero, so the range would have no height; -1 to 1 is taken instead.
    QTest::newRow("all zero") << QList<double>{0, 0} << QList<double>{} << -1.0 << 1.0;
    // 1.75e308 * 1.05 is about 1.84e308, past the largest double of about 1.80e308, so the top
    // stops there instead of becoming infinite.
    QTest::newRow("beyond double range") << QList<double>{1.75e308} << QList<double>{} << 1.75e308 * 0.95
                                         << std::numeric_limits<double>::max();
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
    // mid past the end gives an empty list, so this method has no values when a row lists one
    // valuation or none.
    d.valuations.append({QStringLiteral("B"), valuations.mid(1)});
    const ChartRange r = valuation_chart_range(d);
    QCOMPARE(r.low, low);
    QCOMPARE(r.high, high);
    QVERIFY(r.low < r.high);
  }
};

// A QCoreApplication is created but no GUI application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestValuationChart)
#include "tst_valuation_chart.moc"
