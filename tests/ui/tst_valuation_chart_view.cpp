// test-locales: C de_DE.UTF-8
// The shared valuation chart: series in reply order, markers on the last price, the
// labelled bottom ticks and the fixed vertical range.
#include <QtTest>

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include "core/valuation_chart.h"
#include "ui/common/valuation_chart_view.h"

using namespace kelm;

namespace {

ValuationChartData sample(int n) {
  ValuationChartData d;
  for (int i = 0; i < n; ++i) {
    d.dates << QStringLiteral("2024-%1").arg(i, 3, 10, QLatin1Char('0'));
    d.prices << 100.0 + i;
  }
  d.valuations.append({QStringLiteral("Residual Income Model"), {150.0, 90.5}});
  d.valuations.append({QStringLiteral("Dividend Discount Model (DDM)"), {-12.0}});
  d.valuations.append({QStringLiteral("EV/Sales Model"), {}});
  return d;
}

}  // namespace

class TestValuationChartView : public QObject {
  Q_OBJECT

 private slots:
  void draws_prices_then_methods_in_reply_order() {
    std::unique_ptr<QChart> chart(ui::build_valuation_chart(sample(25), QStringLiteral("Historical Prices and Valuation")));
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
      for (int k = 0; k < values[m].size(); ++k) QCOMPARE(points->at(k), QPointF(24, values[m][k]));
    }

    // Every series is in the legend, the empty method too.
    QVERIFY(chart->legend()->isVisible());
    QCOMPARE(chart->legend()->markers().size(), 4);

    auto *y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
    QVERIFY(y);
    QCOMPARE(y->min(), -12.0 * 1.05);
    QCOMPARE(y->max(), 150.0 * 1.05);

    auto *x = qobject_cast<QCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
    QVERIFY(x);
    QCOMPARE(x->categoriesLabels().size(), 13);
    QCOMPARE(x->categoriesLabels().first(), QStringLiteral("2024-000"));
    QCOMPARE(x->endValue(QStringLiteral("2024-002")), 2.0);
    QCOMPARE(x->endValue(QStringLiteral("2024-024")), 24.0);
    QVERIFY(x->min() < 0 && x->max() > 24);
  }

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
    QVERIFY(view.placeholder_label()->isVisibleTo(&view));

    view.draw(sample(100), QStringLiteral("Historical Prices and Valuation"));
    QVERIFY(view.chart());
    QVERIFY(!view.placeholder_label()->isVisibleTo(&view));
    QCOMPARE(view.chart_view()->rubberBand(), QChartView::NoRubberBand);
    QVERIFY(!view.chart_view()->isInteractive());
    QCOMPARE(view.chart()->series().size(), 4);

    // A second drawing replaces the first.
    ValuationChartData one;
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
