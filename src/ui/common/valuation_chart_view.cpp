#include "ui/common/valuation_chart_view.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QSet>
#include <QStackedLayout>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace kelm::ui {

namespace {

const QColor kPriceColour(0, 191, 255);
const QColor kValuationColour(255, 82, 82);
// Grid lines at 20 % opacity.
const QColor kGridColour(0, 0, 0, 51);

// The category axis keys its labels by text, so a repeated date would silently drop a
// tick; repeats get invisible zero-width spaces to stay apart.
QString unique_label(const QString &label, QSet<QString> &used) {
  QString text = label;
  while (used.contains(text)) text += QChar(0x200B);
  used.insert(text);
  return text;
}

QCategoryAxis *date_axis(QChart *chart) {
  return chart ? qobject_cast<QCategoryAxis *>(chart->axes(Qt::Horizontal).value(0)) : nullptr;
}

void set_date_labels(QCategoryAxis *axis, const QList<ChartTick> &ticks, qsizetype every) {
  for (const QString &label : axis->categoriesLabels()) axis->remove(label);
  QSet<QString> used;
  // Qt Charts draws its texts as markup: a date is written out as the text it is.
  for (qsizetype i = 0; i < ticks.size(); i += every)
    axis->append(unique_label(ticks[i].label.toHtmlEscaped(), used), ticks[i].index);
}

}  // namespace

qsizetype date_label_stride(const QList<ChartTick> &ticks, const QFont &font, double width) {
  if (ticks.isEmpty()) return 1;
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const ChartTick &tick : ticks) widest = std::max(widest, metrics.horizontalAdvance(tick.label));
  // Each label keeps its full width plus the axis's own padding and a gap of two
  // character widths, so that neighbours neither touch nor get cut short.
  const double slot = widest + 2 * metrics.averageCharWidth() + 10;
  const auto fit = std::max<qsizetype>(1, static_cast<qsizetype>(width / slot));
  return (ticks.size() + fit - 1) / fit;
}

QChart *build_valuation_chart(const ValuationChartData &data, const QString &title) {
  auto *chart = new QChart;
  // Qt Charts draws the title and the legend's names as markup: each is written out as
  // the text it is (a symbol or a method name from the service may hold "<").
  chart->setTitle(title.toHtmlEscaped());
  chart->setBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundVisible(true);
  // Numbers on the axes stay in the C form whatever the user's locale.
  chart->setLocalizeNumbers(false);

  auto *x_axis = new QCategoryAxis;
  x_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  x_axis->setGridLineColor(kGridColour);
  auto *y_axis = new QValueAxis;
  y_axis->setGridLineColor(kGridColour);
  chart->addAxis(x_axis, Qt::AlignBottom);
  chart->addAxis(y_axis, Qt::AlignLeft);

  auto *prices = new QLineSeries;
  prices->setName(QString::fromLatin1(kPriceSeriesName));
  QPen pen(kPriceColour);
  pen.setWidth(2);
  prices->setPen(pen);
  prices->setPointsVisible(false);
  // A long history is thinned to what the chart's width can show; its peaks and dips
  // stay. The view thins it again to its plot's own pixel columns once it is laid out.
  prices->replace(valuation_chart_line(data.prices));
  chart->addSeries(prices);
  prices->attachAxis(x_axis);
  prices->attachAxis(y_axis);

  const ChartRange range = valuation_chart_range(data);
  y_axis->setRange(range.low, range.high);

  set_date_labels(x_axis, valuation_chart_ticks(data.dates), 1);
  // Fitted to the points, with a little room so that markers on the last price stay
  // whole; a single price gets a unit-wide window around it.
  const double last = std::max(0, valuation_marker_index(data));
  const double pad = std::max(0.5, last * 0.02);
  x_axis->setStartValue(-pad);
  x_axis->setRange(-pad, last + pad);

  const double x = static_cast<double>(valuation_marker_index(data));
  for (const ValuationMethodPoints &method : data.valuations) {
    auto *points = new QScatterSeries;
    points->setName(method.name.toHtmlEscaped());
    points->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    points->setMarkerSize(10);
    points->setColor(kValuationColour);
    points->setBorderColor(Qt::black);
    for (double v : method.values) points->append(x, v);
    chart->addSeries(points);
    points->attachAxis(x_axis);
    points->attachAxis(y_axis);
  }

  chart->legend()->setVisible(true);
  // Beside the plot, one entry a line: a row beneath it would cut the method names short
  // as soon as several are saved, and the names are all that tells the circles apart.
  chart->legend()->setAlignment(Qt::AlignRight);
  // A line sample for the prices, a circle for each method.
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  return chart;
}

ValuationChartView::ValuationChartView(const QString &placeholder, QWidget *parent) : QWidget(parent) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  placeholder_ = new QLabel(placeholder);
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setTextFormat(Qt::PlainText);
  placeholder_->setStyleSheet(QStringLiteral("font-size: 14pt; color: black; background-color: white;"));
  chart_page_ = new QWidget;
  auto *chart_layout = new QVBoxLayout(chart_page_);
  chart_layout->setContentsMargins(0, 0, 0, 0);
  chart_layout->setSpacing(0);
  view_ = new QChartView;
  view_->setRenderHint(QPainter::Antialiasing);
  view_->setRubberBand(QChartView::NoRubberBand);
  view_->setInteractive(false);
  // A picture to look at: nothing in it answers the keyboard, and it draws no focus.
  view_->setFocusPolicy(Qt::NoFocus);
  view_->setBackgroundBrush(Qt::white);
  // What the chart leaves out of the reply is said beneath it, on the chart's white.
  note_ = new QLabel;
  note_->setTextFormat(Qt::PlainText);
  note_->setWordWrap(true);
  note_->setStyleSheet(QStringLiteral("color: rgb(160, 40, 40); background-color: white; padding: 2px 8px;"));
  note_->hide();
  chart_layout->addWidget(view_, 1);
  chart_layout->addWidget(note_);
  stack_->addWidget(placeholder_);
  stack_->addWidget(chart_page_);
  stack_->setCurrentWidget(placeholder_);
}

void ValuationChartView::draw(const ValuationChartData &data, const QString &title) {
  QChart *old = view_->chart();
  QChart *chart = build_valuation_chart(data, title);
  view_->setChart(chart);
  // setChart hands the previous chart back to us; the view made a default one at start.
  delete old;
  date_ticks_ = valuation_chart_ticks(data.dates);
  date_stride_ = 1;
  prices_ = data.prices;
  line_columns_.reset();
  // The dates are thinned to what the plot's width holds whole, and the price line to
  // its pixel columns, again whenever it changes.
  connect(chart, &QChart::plotAreaChanged, this, [this] {
    fit_price_line();
    fit_date_labels();
  });
  fit_price_line();
  fit_date_labels();
  const QString note = valuation_chart_note(data);
  note_->setText(note);
  note_->setToolTip(note);
  note_->setVisible(!note.isEmpty());
  stack_->setCurrentWidget(chart_page_);
}

void ValuationChartView::fit_date_labels() {
  QChart *chart = view_->chart();
  QCategoryAxis *axis = date_axis(chart);
  if (!axis) return;
  const double width = chart->plotArea().width();
  if (width <= 0) return;
  const qsizetype stride = date_label_stride(date_ticks_, axis->labelsFont(), width);
  // Relabelling lays the chart out again; only a changed stride is applied, so that
  // the plot-area signal it raises ends here.
  if (stride == date_stride_) return;
  date_stride_ = stride;
  set_date_labels(axis, date_ticks_, stride);
}

void ValuationChartView::fit_price_line() {
  QChart *chart = view_->chart();
  auto *line = chart ? qobject_cast<QLineSeries *>(chart->series().value(0)) : nullptr;
  QCategoryAxis *axis = date_axis(chart);
  const QRectF plot = chart ? chart->plotArea() : QRectF();
  if (!line || !axis || plot.width() <= 0 || !(axis->max() > axis->min())) return;
  // Where each price falls in device pixels, as the chart maps it.
  const double dpr = view_->devicePixelRatioF();
  const double scale = plot.width() / (axis->max() - axis->min()) * dpr;
  const ChartColumns columns{plot.left() * dpr - axis->min() * scale, scale};
  if (line_columns_ && line_columns_->origin == columns.origin && line_columns_->per_index == columns.per_index) return;
  line_columns_ = columns;
  line->replace(valuation_chart_line(prices_, columns));
}

QChart *ValuationChartView::chart() const { return stack_->currentWidget() == chart_page_ ? view_->chart() : nullptr; }

}  // namespace kelm::ui
