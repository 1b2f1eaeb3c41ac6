/*
 * Builds a fixed price chart in memory and paints it into an image. render_sample_chart hands the
 * chart from build_sample_chart to a temporary view, which owns it and is grabbed without being
 * shown. No state is kept between calls, so each call builds and paints afresh. Both need a
 * running QApplication, as they create widgets and graphics items.
 */
#include "KELM_HomePage/sample_chart.h"

#include <QChart>
#include <QChartView>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QValueAxis>
#include <memory>

namespace kelm::home {

namespace {

constexpr int kFirstYear = 2000;
constexpr double kPrices[] = {50, 55, 60, 62, 68, 73, 70, 65, 80, 85, 90, 95, 100, 110, 120, 130, 125, 140, 150, 160};
constexpr double kPredicted[] = {170, 180};
// One past the last historical year: 20 prices from 2000 end at 2019. Adding a price means moving
// this year and the x range too.
constexpr int kPredictedYear = 2020;

// An "x" marker: Qt Charts has no cross shape of its own.
QImage cross_marker(const QColor &colour) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so it is cleared before the strokes are drawn.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour, 2.0));
  painter.drawLine(QPointF(3, 3), QPointF(13, 13));
  painter.drawLine(QPointF(3, 13), QPointF(13, 3));
  return image;
}

QLineSeries *dashed_series(const QColor &colour, const QList<QPointF> &points) {
  auto *series = new QLineSeries;
  series->append(points);
  QPen pen(colour, 1.5, Qt::DashLine);
  series->setPen(pen);
  // The light marker is drawn at each point without setPointsVisible, which would add the default
  // dots.
  series->setLightMarker(cross_marker(colour));
  series->setMarkerSize(10);
  return series;
}

}  // namespace

QChart *build_sample_chart(const QFont &font) {
  auto chart = std::make_unique<QChart>();
  chart->setBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundVisible(false);
  chart->setMargins(QMargins(6, 6, 6, 6));

  auto *historical = new QLineSeries;
  for (int i = 0; i < static_cast<int>(std::size(kPrices)); ++i) historical->append(kFirstYear + i, kPrices[i]);
  historical->setPen(QPen(QColor(QStringLiteral("blue")), 1.5));
  historical->setPointsVisible(true);
  historical->setMarkerSize(6);
  historical->setName(QStringLiteral("Historical Prices"));

  const QColor red(QStringLiteral("red"));
  const QColor gray(QStringLiteral("gray"));
  // Both points share x = 2020, so the dashed line between them is vertical, from 170 to 180.
  QLineSeries *predicted =
      dashed_series(red, {QPointF(kPredictedYear, kPredicted[0]), QPointF(kPredictedYear, kPredicted[1])});
  predicted->setName(QStringLiteral("Predicted Prices"));
  // Works out as (2019, 160), the point where both connectors start.
  const QPointF last(kFirstYear + std::size(kPrices) - 1, kPrices[std::size(kPrices) - 1]);
  QLineSeries *connector1 = dashed_series(gray, {last, QPointF(kPredictedYear, kPredicted[0])});
  QLineSeries *connector2 = dashed_series(gray, {last, QPointF(kPredictedYear, kPredicted[1])});

  auto *x = new QValueAxis;
  x->setRange(1999, 2021);
  x->setTickType(QValueAxis::TicksDynamic);
  // Ticks count from the anchor, not the range's start: 2000, 2005 and so on to 2020, rather than
  // 1999, 2004.
  x->setTickAnchor(2000);
  x->setTickInterval(5);
  x->setLabelFormat(QStringLiteral("%d"));
  x->setTitleText(QStringLiteral("Year"));
  auto *y = new QValueAxis;
  y->setRange(40, 190);
  y->setTickType(QValueAxis::TicksDynamic);
  y->setTickAnchor(40);
  y->setTickInterval(20);
  y->setLabelFormat(QStringLiteral("%d"));
  y->setTitleText(QStringLiteral("Price"));
  QFont label_font = font;
  label_font.setPointSize(9);
  for (QValueAxis *axis : {x, y}) {
    axis->setGridLineVisible(false);
    axis->setMinorGridLineVisible(false);
    axis->setLabelsFont(label_font);
    axis->setTitleFont(label_font);
    axis->setLinePen(QPen(Qt::black, 1));
    axis->setLabelsColor(Qt::black);
  }
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);

  // A series can attach only to axes its chart already holds, and only once it is in that chart
  // itself. The chart takes ownership of both.
  for (QLineSeries *series : {historical, predicted, connector1, connector2}) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
  }

  // The legend lists the two labelled series only.
  chart->legend()->setFont(label_font);
  chart->legend()->setAlignment(Qt::AlignTop);
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  // Legend markers exist only after addSeries, so this must follow the loop above.
  for (QLineSeries *series : {connector1, connector2})
    for (QLegendMarker *marker : chart->legend()->markers(series)) marker->setVisible(false);
  // The caller now owns the chart.
  return chart.release();
}

QImage render_sample_chart(QSize size, const QFont &font) {
  // A chart view that is never shown: grab() lays it out and paints it into a picture.
  QChartView view(build_sample_chart(font));
  view.setRenderHint(QPainter::Antialiasing);
  view.setFrameShape(QFrame::NoFrame);
  view.setStyleSheet(QStringLiteral("background: white; border: none;"));
  view.resize(size);
  // The image is a copy of the pixels, so it outlives the view and the chart destroyed with it.
  return view.grab().toImage();
}

}  // namespace kelm::home
