// test-locales: C de_DE.UTF-8
// The shared valuation chart: series in reply order, markers on the last price, the
// labelled bottom ticks and the fixed vertical range.
#include <QtTest>

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <cmath>

#include "core/valuation_chart.h"
#include "ui/common/valuation_chart_view.h"

using namespace kelm;

namespace {

// Checks the shared valuation chart in two ways: as a bare QChart from build_valuation_chart,
// where series, axes and legend are compared exactly, and inside ValuationChartView, where layout,
// resizing and redrawing matter. sample and dated build the input, and collect_texts gathers the
// texts really drawn, so that shortened or overlapping labels are found on the scene itself. Tests
// that measure drawn texts or the plot area show the view, wait until it is exposed and process
// events first, because positions are settled during layout.
ValuationChartData sample(int n) {
  ValuationChartData d;
  for (int i = 0; i < n; ++i) {
    // Padded to three digits, so index 2 gives "2024-002": not a calendar date, but a distinct
    // label whose number tells its position on the axis.
    d.dates << QStringLiteral("2024-%1").arg(i, 3, 10, QLatin1Char('0'));
    d.prices << 100.0 + i;
  }
  // Three cases for the markers: a method with two values, one with a negative value that pulls
  // the vertical range below zero, and one without values that must still get a series.
  d.valuations.append({QStringLiteral("Residual Income Model"), {150.0, 90.5}});
  d.valuations.append({QStringLiteral("Dividend Discount Model (DDM)"), {-12.0}});
  d.valuations.append({QStringLiteral("EV/Sales Model"), {}});
  return d;
}

// Dates as the service writes them, one a day from 2024-01-01.
ValuationChartData dated(int n, const QStringList &methods) {
  ValuationChartData d;
  const QDate first(2024, 1, 1);
  for (int i = 0; i < n; ++i) {
    d.dates << first.addDays(i).toString(Qt::ISODate);
    d.prices << 100.0 + (i % 7);
  }
  double v = 90;
  // Raises v before using it, so the methods get 95, 100, 105 and so on: one marker apiece, no two
  // at the same height.
  for (const QString &m : methods) d.valuations.append({m, {v += 5}});
  return d;
}

// Every text item the chart has drawn (title, axis labels, legend entries), visible ones only.
void collect_texts(QGraphicsItem *item, QList<QGraphicsTextItem *> &out) {
  for (QGraphicsItem *child : item->childItems()) {
    // A hidden item is skipped with its whole subtree, since its children are not painted either.
    // The cast below is a dynamic_cast because QGraphicsItem is not a QObject.
    if (!child->isVisible()) continue;
    if (auto *text = dynamic_cast<QGraphicsTextItem *>(child)) out << text;
    collect_texts(child, out);
  }
}

}  // namespace

// A slot whose name ends in _data supplies the rows for the test of the same name without that
// ending, which then runs once a row.
class TestValuationChartView : public QObject {
  Q_OBJECT

 private slots:
  void draws_prices_then_methods_in_reply_order() {
    std::unique_ptr<QChart> chart(
        ui::build_valuation_chart(sample(25), QStringLiteral("Historical Prices and Valuation")));
    QCOMPARE(chart->title(), QStringLiteral("Historical Prices and Valuation"));
    const QList<QAbstractSeries *> series = chart->series();
    QCOMPARE(series.size(), 4);

    auto *prices = qobject_cast<QLineSeries *>(series[0]);
    QVERIFY(prices && !qobject_cast<QScatterSeries *>(series[0]));
    QCOMPARE(prices->name(), QStringLiteral("Historical Prices"));
    QCOMPARE(prices->count(), 25);
    QCOMPARE(prices->at(0), QPointF(0, 100));
    QCOMPARE(prices->at(24), QPointF(24, 124));
    QCOMPARE(prices->pen().color(), QColor(0, 191, 255));
    QCOMPARE(prices->pen().width(), 2);
    QVERIFY(!prices->pointsVisible());

    const QStringList names{"Residual Income Model", "Dividend Discount Model (DDM)", "EV/Sales Model"};
    const QList<QList<double>> values{{150.0, 90.5}, {-12.0}, {}};
    for (int m = 0; m < 3; ++m) {
      auto *points = qobject_cast<QScatterSeries *>(series[m + 1]);
      QVERIFY(points);
      QCOMPARE(points->name(), names[m]);
      QCOMPARE(points->markerShape(), QScatterSeries::MarkerShapeCircle);
      QCOMPARE(points->markerSize(), 10.0);
      QCOMPARE(points->color(), QColor(255, 82, 82));
      QCOMPARE(points->borderColor(), QColor(Qt::black));
      QCOMPARE(points->count(), values[m].size());
      // Markers share the x of the last price: 25 prices have the indices 0 to 24, so both values
      // of the first method stand at x = 24.
      for (int k = 0; k < values[m].size(); ++k) QCOMPARE(points->at(k), QPointF(24, values[m][k]));
    }

    // Every series is in the legend, the empty method too.
    QVERIFY(chart->legend()->isVisible());
    QCOMPARE(chart->legend()->markers().size(), 4);

    auto *y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
    QVERIFY(y);
    // The margin is 5% away from zero at both ends: -12 becomes -12.6 and 150 becomes 157.5. A
    // negative minimum multiplied by 0.95 would give -11.4 and cut off its own marker.
    QCOMPARE(y->min(), -12.0 * 1.05);
    QCOMPARE(y->max(), 150.0 * 1.05);

    auto *x = qobject_cast<QCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
    QVERIFY(x);
    // 25 dates are thinned to 13 labels, one for every second index from 0 to 24, so the first and
    // the last date are both labelled. endValue is the position of a label and must equal the
    // index of its date.
    QCOMPARE(x->categoriesLabels().size(), 13);
    QCOMPARE(x->categoriesLabels().first(), QStringLiteral("2024-000"));
    QCOMPARE(x->endValue(QStringLiteral("2024-002")), 2.0);
    QCOMPARE(x->endValue(QStringLiteral("2024-024")), 24.0);
    QVERIFY(x->min() < 0 && x->max() > 24);
  }

  // Chart texts are drawn as markup by Qt Charts: a method name, a date or a symbol in
  // the title that holds markup is drawn as the text it is.
  void markup_is_drawn_as_text() {
    ValuationChartData data = dated(12, {"<b>Bold</b> & Co", "A<br>B"});
    data.dates[0] = "<i>2024</i>";
    ui::ValuationChartView view(QStringLiteral("Stock Valuation Chart"));
    view.resize(850, 390);
    view.draw(data, QStringLiteral("Valuation for <u>X</u>"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    QList<QGraphicsTextItem *> texts;
    collect_texts(view.chart(), texts);
    QStringList shown;
    // toPlainText returns what is left once markup has been interpreted: an unescaped first method
    // name would come back as Bold & Co, without its tags, and not be found below.
    for (QGraphicsTextItem *t : texts) shown << t->toPlainText();
    for (const QString &text : {QStringLiteral("<b>Bold</b> & Co"), QStringLiteral("A<br>B"),
                                QStringLiteral("<i>2024</i>"), QStringLiteral("Valuation for <u>X</u>")})
      QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" not in ") + shown.join(QLatin1Char('|'))));
  }

  // Drawn at the sizes of the home panel and of the valuation page's chart, with every
  // method the program saves under: each date label and each legend entry is drawn
  // whole (since all valuation circles share one colour, the legend is the only way to
  // tell the methods apart), the date labels do not run into each other, and there are
  // still several of them.
  void chart_text_is_whole_at_panel_sizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("prices");
    QTest::addColumn<int>("extra_methods");
    const QList<QSize> sizes{{850, 390}, {1200, 300}};
    for (const QSize &size : sizes) {
      for (int n : {12, 19, 25, 250, 5000}) {
        QTest::addRow("%dx%d, %d prices", size.width(), size.height(), n) << size << n << 0;
      }
    }
    // As many methods as a chart takes, from a service that saves under other names too.
    QTest::addRow("850x390, all methods") << QSize(850, 390) << 60 << int(kMaxChartMethods - 6);
  }

  void chart_text_is_whole_at_panel_sizes() {
    QFETCH(QSize, size);
    QFETCH(int, prices);
    QFETCH(int, extra_methods);
    QStringList methods{"Discounted Cash Flow (DCF)",
                        "Dividend Discount Model (DDM)",
                        "Price/Earnings (P/E) Ratio",
                        "Residual Income Model",
                        "EV/EBITDA Model",
                        "EV/Sales Model"};
    for (int i = 1; i <= extra_methods; ++i) methods << QStringLiteral("Two-Stage Growth Model %1").arg(i);
    ui::ValuationChartView view(QStringLiteral("Stock Valuation Chart"));
    view.resize(size);
    view.draw(dated(prices, methods), QStringLiteral("Historical Prices and Valuation"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();

    QList<QGraphicsTextItem *> texts;
    collect_texts(view.chart(), texts);
    QStringList shown;
    QList<QRectF> dates;
    for (QGraphicsTextItem *t : texts) {
      const QString text = t->toPlainText();
      shown << text;
      // A label that does not fit is shortened and ends in dots; both spellings are looked for,
      // three full stops and the single ellipsis character.
      QVERIFY2(!text.contains(QStringLiteral("...")) && !text.contains(QChar(0x2026)),
               qPrintable(QStringLiteral("cut short: ") + text));
      // Picks the date labels out of the mixed texts by their form. Scene rectangles are kept
      // because local coordinates of different items cannot be compared.
      static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$"));
      if (date.match(text).hasMatch()) dates << t->sceneBoundingRect();
    }
    for (const QString &name : methods)
      QVERIFY2(shown.contains(name), qPrintable(name + QStringLiteral(" not in ") + shown.join(QLatin1Char('|'))));
    QVERIFY(shown.contains(QStringLiteral("Historical Prices")));
    // Without this, dropping the labels would pass: the overlap check below would have nothing to
    // compare. The rows have 12 prices or more, so at least four labels are needed.
    QVERIFY2(dates.size() >= std::min(prices, 4), qPrintable(shown.join(QLatin1Char('|'))));
    // Texts arrive in tree order, so they are sorted from left to right before neighbours are
    // compared. A pair passes if the left one ends before the next begins or lies wholly above it.
    std::sort(dates.begin(), dates.end(), [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });
    for (qsizetype i = 1; i < dates.size(); ++i)
      QVERIFY2(dates[i - 1].right() <= dates[i].left() || dates[i - 1].bottom() <= dates[i].top(),
               qPrintable(QStringLiteral("date labels %1 and %2 overlap").arg(i - 1).arg(i)));

    if (const QByteArray dir = qgetenv("KELM_SCREENSHOT_DIR"); !dir.isEmpty())
      view.grab().save(QStringLiteral("%1/valuation_chart_%2x%3_%4.png")
                           .arg(QString::fromLocal8Bit(dir))
                           .arg(size.width())
                           .arg(size.height())
                           .arg(prices));
  }

  // A long history is drawn at the plot's own width: of every pixel column the line
  // keeps the lowest and the highest price falling in it, so it looks as a line through
  // every price does, with no more than two vertices a column. Thinned again when the
  // plot grows or shrinks.
  void long_history_is_drawn_at_the_plot_width_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("resized");
    QTest::newRow("narrow, then the home panel") << QSize(420, 300) << QSize(850, 390);
    QTest::newRow("home panel, then wide") << QSize(850, 390) << QSize(1500, 600);
    QTest::newRow("wide, then narrow") << QSize(1500, 600) << QSize(600, 400);
  }
  void long_history_is_drawn_at_the_plot_width() {
    QFETCH(QSize, size);
    QFETCH(QSize, resized);
    ValuationChartData d = sample(0);
    for (int i = 0; i < kMaxChartPrices; ++i) {
      d.dates << QStringLiteral("d%1").arg(i);
      // A slow wave between 80 and 120 with a jitter of 0 to 3 on top, which is 0, 0.5 and 1.0 at
      // i = 0, 1 and 2. Neighbouring prices differ, so keeping merely every nth price could lose a
      // column's extremes.
      d.prices << 100.0 + 20.0 * std::sin(i / 50.0) + (i * 7919 % 13) * 0.25;
    }
    ui::ValuationChartView view(QStringLiteral("Stock Valuation Chart"));
    view.resize(size);
    // Shown before drawing, so the first thinning already works with the real plot width.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.draw(d, QStringLiteral("Historical Prices and Valuation"));
    QCoreApplication::processEvents();
    // The first pass checks the size the view already has. The second resizes without another
    // draw, so the view must thin anew from the full history by itself.
    for (const QSize &now : {size, resized}) {
      if (view.size() != now) {
        view.resize(now);
        QCoreApplication::processEvents();
      }
      QChart *chart = view.chart();
      auto *line = qobject_cast<QLineSeries *>(chart->series().value(0));
      auto *x = qobject_cast<QCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
      const QRectF plot = chart->plotArea();
      QVERIFY(plot.width() > 100);
      const double scale = plot.width() / (x->max() - x->min());
      // Maps a price index to its pixel column. With the plot starting at 50, an axis minimum of 0
      // and a scale of 0.5, the indices 0 and 1 fall in column 50, and 2 and 3 in column 51.
      auto column = [&](qsizetype i) { return std::floor(plot.left() + (double(i) - x->min()) * scale); };

      const QList<QPointF> points = line->points();
      // Two vertices a column, one column extra because a plot that starts between pixels touches
      // one more, and two vertices to spare. A plot 700.5 pixels wide may hold 2 * (701 + 1) + 2 =
      // 1406.
      QVERIFY2(
          points.size() <= 2 * (std::ceil(plot.width()) + 1) + 2,
          qPrintable(QStringLiteral("%1 vertices for a plot %2 pixels wide").arg(points.size()).arg(plot.width())));
      QSet<qsizetype> kept;
      for (const QPointF &p : points) kept.insert(static_cast<qsizetype>(p.x()));
      QVERIFY(kept.contains(0) && kept.contains(kMaxChartPrices - 1));
      qsizetype missed = 0;
      // Walks the full history one pixel column at a time; the inner loop takes at least the price
      // at from, so the walk moves on. Strict comparisons keep the first index of equal extremes,
      // so of two equal highs in a column the line must hold the earlier.
      for (qsizetype from = 0; from < d.prices.size();) {
        qsizetype to = from, low = from, high = from;
        for (; to < d.prices.size() && column(to) == column(from); ++to) {
          if (d.prices[to] < d.prices[low]) low = to;
          if (d.prices[to] > d.prices[high]) high = to;
        }
        if (!kept.contains(low) || !kept.contains(high)) ++missed;
        from = to;
      }
      QVERIFY2(missed == 0,
               qPrintable(QStringLiteral("%1 pixel columns of %2 lost their lowest or highest price at %3x%4")
                              .arg(missed)
                              .arg(plot.width())
                              .arg(now.width())
                              .arg(now.height())));
    }
  }

  // QCategoryAxis needs distinct labels and ignores a second one with the same text, so handing it
  // the raw dates would leave two ticks for three prices.
  void repeated_dates_keep_their_ticks() {
    ValuationChartData d;
    d.dates = {"Mon", "Mon", "Tue"};
    d.prices = {1, 2, 3};
    std::unique_ptr<QChart> chart(ui::build_valuation_chart(d, QString()));
    auto *x = qobject_cast<QCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
    QCOMPARE(x->count(), 3);
  }

  void placeholder_until_drawn_and_no_mouse_zoom() {
    ui::ValuationChartView view(QStringLiteral("Stock Valuation Chart"));
    view.resize(900, 400);
    QVERIFY(!view.chart());
    QCOMPARE(view.placeholder_label()->text(), QStringLiteral("Stock Valuation Chart"));
    // The view is not shown in this test, so isVisible would be false; isVisibleTo asks whether
    // the label would show if the view did.
    QVERIFY(view.placeholder_label()->isVisibleTo(&view));

    view.draw(sample(100), QStringLiteral("Historical Prices and Valuation"));
    QVERIFY(view.chart());
    QVERIFY(!view.placeholder_label()->isVisibleTo(&view));
    QCOMPARE(view.chart_view()->rubberBand(), QChartView::NoRubberBand);
    QVERIFY(!view.chart_view()->isInteractive());
    QCOMPARE(view.chart()->series().size(), 4);

    // A second drawing replaces the first.
    ValuationChartData one;
    // One price and no methods: lowest and highest are both 42, and the range opens to 39.9 and
    // 44.1. A positive minimum is multiplied by 0.95, where the negative one in the first test was
    // multiplied by 1.05.
    one.dates = {"2024-06-28"};
    one.prices = {42};
    view.draw(one, QStringLiteral("Historical Prices and Valuation"));
    QCOMPARE(view.chart()->series().size(), 1);
    auto *y = qobject_cast<QValueAxis *>(view.chart()->axes(Qt::Vertical).value(0));
    QCOMPARE(y->min(), 42 * 0.95);
    QCOMPARE(y->max(), 42 * 1.05);

    if (const QByteArray dir = qgetenv("KELM_SCREENSHOT_DIR"); !dir.isEmpty()) {
      view.draw(sample(60), QStringLiteral("Historical Prices and Valuation"));
      view.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/valuation_chart_view.png"));
    }
  }
};

QTEST_MAIN(TestValuationChartView)
#include "tst_valuation_chart_view.moc"
