#include "KELM_ProgressTracking/progress_charts.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace kelm::progress {

QColor positive_colour() { return QColor(0, 191, 255); }
QColor negative_colour() { return QColor(255, 82, 82); }

namespace {

QFont sized(QFont font, int points) {
  font.setPointSize(points);
  return font;
}

void style_chart(QChart *ax, const QString &title, const QFont &font) {
  ax->setTitle(title);
  ax->setTitleFont(sized(font, 13));
  ax->setTitleBrush(Qt::black);
  ax->setBackgroundBrush(Qt::white);
  ax->setBackgroundRoundness(0);
  ax->setAnimationOptions(QChart::NoAnimation);
  ax->legend()->setFont(sized(font, 10));
}

QValueAxis *make_axis(const QString &title, const QFont &font) {
  auto *axis = new QValueAxis;
  axis->setTitleText(title);
  axis->setTitleFont(sized(font, 11));
  axis->setLabelsFont(sized(font, 9));
  axis->setTitleBrush(Qt::black);
  axis->setLabelsBrush(Qt::black);
  axis->setGridLineVisible(false);
  axis->setMinorGridLineVisible(false);
  axis->setLinePen(QPen(Qt::black, 1.0));
  return axis;
}

// Period axis from the first to the last bar position, with a little room beside the
// outer bars and whole-number ticks at a readable interval.
QValueAxis *period_axis(int first, int last, const QFont &font) {
  QValueAxis *axis = make_axis(QStringLiteral("Time Periods"), font);
  const double low = first - kBarWidth / 2;
  const double high = last + kBarWidth / 2;
  const double margin = 0.05 * (high - low);
  axis->setRange(low - margin, high + margin);
  const double span = last - first + 1;
  double step = 1;
  for (double base = 1; span / step > 12; base *= 10)
    for (double factor : {1.0, 2.0, 5.0})
      if (span / step > 12) step = base * factor;
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(0);
  axis->setTickInterval(step);
  axis->setLabelFormat(QStringLiteral("%.0f"));
  axis->setMinorTickCount(0);
  return axis;
}

// Value axis over the bars, always including 0, where the bars stand.
QValueAxis *value_axis(const QString &title, const QList<double> &values, const QFont &font) {
  QValueAxis *axis = make_axis(title, font);
  double low = 0;
  double high = 0;
  for (double v : values) {
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // Bars too close to 0 to tell apart from it get the axis of an all-zero chart; tick
  // steps that small would be denormal.
  if (high - low < 1e-290) {
    low = -1;
    high = 1;
  } else {
    // Room beyond the tallest bar on the side(s) that have bars; none below a baseline
    // that no bar crosses.
    const double margin = 0.05 * (high - low);
    if (low < 0) low -= margin;
    if (high > 0) high += margin;
  }
  // Round the ends out to a tick step of 1, 2, 2.5 or 5 times a power of ten, about
  // six steps over the range, so that the tallest bar nearly reaches the top.
  const double raw = (high - low) / 6;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * power;
  int extra_decimal = 0;
  for (double factor : {1.0, 2.0, 2.5, 5.0})
    if (raw <= factor * power) {
      step = factor * power;
      extra_decimal = factor == 2.5 ? 1 : 0;
      break;
    }
  low = std::floor(low / step) * step;
  high = std::ceil(high / step) * step;
  axis->setRange(low, high);
  axis->setTickCount(int(std::lround((high - low) / step)) + 1);
  const int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)) + extra_decimal);
  // Very large or very small amounts are labelled in exponent form, not with hundreds of
  // digits.
  if (decimals > 6 || std::max(-low, high) >= 1e12)
    axis->setLabelFormat(QStringLiteral("%.6g"));
  else
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
  return axis;
}

void attach(QAbstractSeries *series, QValueAxis *x, QValueAxis *y) {
  series->attachAxis(x);
  series->attachAxis(y);
}

}  // namespace

DrawnChart draw_timeline(QChart *ax, const TimelineSeries &series, const QFont &font) {
  style_chart(ax, QStringLiteral("Net Cash Flow Timelines"), font);
  DrawnChart drawn;
  drawn.first_position = 1;

  auto *positive = new QBarSet(QStringLiteral("Positive Net Cash Flow"));
  auto *negative = new QBarSet(QStringLiteral("Negative Net Cash Flow"));
  positive->setColor(positive_colour());
  positive->setBorderColor(positive_colour());
  negative->setColor(negative_colour());
  negative->setBorderColor(negative_colour());
  // Category 0 is the filler below period 1.
  positive->append(0.0);
  negative->append(0.0);
  for (qsizetype i = 0; i < series.net_cash_flows.size(); ++i) {
    const double v = series.net_cash_flows[i];
    const bool up = series.positive[i];
    positive->append(up ? v : 0.0);
    negative->append(up ? 0.0 : v);
  }
  auto *bars = new QStackedBarSeries;
  bars->setBarWidth(kBarWidth);
  bars->append(positive);
  bars->append(negative);
  ax->addSeries(bars);

  const int last = int(series.net_cash_flows.size());
  QValueAxis *x = period_axis(1, last, font);
  QValueAxis *y = value_axis(QStringLiteral("Net Cash Flow"), series.net_cash_flows, font);
  ax->addAxis(x, Qt::AlignBottom);
  ax->addAxis(y, Qt::AlignLeft);
  attach(bars, x, y);

  auto *zero = new QLineSeries;
  QPen dashed{QColor(QStringLiteral("lightgray")), 1.0};
  dashed.setStyle(Qt::DashLine);
  zero->setPen(dashed);
  zero->append(x->min(), 0);
  zero->append(x->max(), 0);
  ax->addSeries(zero);
  attach(zero, x, y);

  // The legend names the two colours only.
  ax->legend()->setVisible(true);
  for (QLegendMarker *marker : ax->legend()->markers(zero)) marker->setVisible(false);

  drawn.bars = bars;
  drawn.sets = {positive, negative};
  drawn.zero_line = zero;
  return drawn;
}

DrawnChart draw_cumulative(QChart *ax, const CumulativeSeries &series, const QFont &font) {
  style_chart(ax, QStringLiteral("Cumulative Cash Outflow Burden Over Time"), font);
  DrawnChart drawn;
  drawn.first_position = 0;

  auto *set = new QBarSet(QStringLiteral("Cumulative Outflow Burden"));
  set->setColor(negative_colour());
  set->setBorderColor(negative_colour());
  for (double v : series.cumulative_outflows) set->append(v);
  auto *bars = new QBarSeries;
  bars->setBarWidth(kBarWidth);
  bars->append(set);
  ax->addSeries(bars);

  QValueAxis *x = period_axis(0, int(series.cumulative_outflows.size()) - 1, font);
  QValueAxis *y = value_axis(QStringLiteral("Cumulative Cash Outflow Burden"), series.cumulative_outflows, font);
  ax->addAxis(x, Qt::AlignBottom);
  ax->addAxis(y, Qt::AlignLeft);
  attach(bars, x, y);
  ax->legend()->setVisible(false);

  drawn.bars = bars;
  drawn.sets = {set};
  return drawn;
}

void draw_blank(QChart *ax, const QFont &font) {
  style_chart(ax, QString(), font);
  QValueAxis *x = make_axis(QString(), font);
  QValueAxis *y = make_axis(QString(), font);
  x->setRange(0, 1);
  y->setRange(0, 1);
  ax->addAxis(x, Qt::AlignBottom);
  ax->addAxis(y, Qt::AlignLeft);
  ax->legend()->setVisible(false);
}

QList<QPointF> bar_heights(const DrawnChart &chart) {
  QList<QPointF> out;
  if (chart.sets.isEmpty()) return out;
  const qsizetype count = chart.sets.first()->count();
  for (qsizetype i = chart.first_position; i < count; ++i) {
    double height = 0;
    for (QBarSet *set : chart.sets) height += set->at(i);
    out.append(QPointF(double(i), height));
  }
  return out;
}

QList<QColor> bar_colours(const DrawnChart &chart) {
  QList<QColor> out;
  if (chart.sets.isEmpty()) return out;
  const qsizetype count = chart.sets.first()->count();
  for (qsizetype i = chart.first_position; i < count; ++i) {
    // The bar shows in the set that holds its value; a zero bar belongs to the first.
    QColor colour = chart.sets.first()->color();
    for (QBarSet *set : chart.sets)
      if (set->at(i) != 0) colour = set->color();
    out.append(colour);
  }
  return out;
}

}  // namespace kelm::progress
