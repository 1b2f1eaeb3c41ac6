// The valuation chart beside a plain Qt Charts chart doing the same work (a benchmark,
// not a test): read the service's reply (closing prices and three methods' saved
// valuations), build the chart with its labelled bottom axis and paint it in a view of
// the valuation page's size. One case per process; prints "ms <milliseconds>":
//   kelm-bench-chart <prices> kelm|plain
// and, to compare the program's pictures (not part of the figures):
//   kelm-bench-chart <prices> shot <prefix> [full]   (full: the line not thinned)
//   kelm-bench-chart compare <a.png> <b.png> <diff.png>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QPainter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QStackedLayout>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench_common.h"
#include "core/valuation_chart.h"
#include "ui/common/valuation_chart_view.h"

namespace {

QByteArray reply(int prices) {
  kelm::Json history = kelm::Json::array();
  for (int i = 0; i < prices; ++i) {
    const int day = i % 28 + 1;
    const int month = i / 28 % 12 + 1;
    const int year = 1990 + i / (28 * 12);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, day);
    history.push_back({{"date", date}, {"close_price", 100.0 + 20.0 * std::sin(i / 50.0) + (i % 7) * 0.25}});
  }
  kelm::Json valuations = kelm::Json::object();
  for (const char *method : {"DCF", "Dividend Discount Model", "Residual Income"})
    valuations[method] = kelm::Json::array({{{"valuation_data", 110.5}}, {{"valuation_data", 95.25}}});
  return QByteArray::fromStdString(kelm::Json{{"historical_prices", history}, {"valuations", valuations}}.dump());
}

double kelm_case(const QByteArray &body) {
  QWidget window;
  window.setFixedSize(1000, 600);
  auto *view = new kelm::ui::ValuationChartView(QStringLiteral("No chart yet"));
  (new QVBoxLayout(&window))->addWidget(view);
  window.show();
  bench::settle(window);
  QElapsedTimer t;
  t.start();
  const kelm::ValuationChartFetch fetch = kelm::read_valuation_chart_reply(true, 200, body, QString());
  if (!fetch.data) {
    std::fprintf(stderr, "%s\n", qPrintable(fetch.error));
    return -1;
  }
  view->draw(*fetch.data, QStringLiteral("SAMPLE Historical Prices and Valuations"));
  bench::settle(window);
  return bench::ms(t);
}

double plain_case(const QByteArray &body) {
  QWidget window;
  window.setFixedSize(1000, 600);
  // A placeholder until the first chart, as on the page.
  auto *stack = new QStackedLayout(&window);
  auto *placeholder = new QLabel(QStringLiteral("No chart yet"));
  auto *view = new QChartView;
  view->setRenderHint(QPainter::Antialiasing);
  stack->addWidget(placeholder);
  stack->addWidget(view);
  window.show();
  bench::settle(window);
  QElapsedTimer t;
  t.start();
  const QJsonObject document = QJsonDocument::fromJson(body).object();
  const QJsonArray history = document.value(QLatin1String("historical_prices")).toArray();
  QList<QPointF> points;
  QStringList dates;
  points.reserve(history.size());
  double low = 1e300;
  double high = -1e300;
  for (const QJsonValue &entry : history) {
    const QJsonObject price = entry.toObject();
    const double close = price.value(QLatin1String("close_price")).toDouble();
    points.append(QPointF(double(points.size()), close));
    dates << price.value(QLatin1String("date")).toString();
    low = std::min(low, close);
    high = std::max(high, close);
  }
  // The same look as the program's chart: white backgrounds, faint grid, the price
  // line's pen, red circles on the last price, the legend on the right. Every price is
  // handed to the line, as plain Qt Charts code does.
  auto *chart = new QChart;
  chart->setTitle(QStringLiteral("SAMPLE Historical Prices and Valuations"));
  chart->setBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundBrush(Qt::white);
  chart->setPlotAreaBackgroundVisible(true);
  chart->setLocalizeNumbers(false);
  auto *x_axis = new QCategoryAxis;
  x_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  x_axis->setGridLineColor(QColor(0, 0, 0, 51));
  auto *y_axis = new QValueAxis;
  y_axis->setGridLineColor(QColor(0, 0, 0, 51));
  chart->addAxis(x_axis, Qt::AlignBottom);
  chart->addAxis(y_axis, Qt::AlignLeft);
  auto *line = new QLineSeries;
  line->setName(QStringLiteral("Historical Prices"));
  QPen pen(QColor(0, 191, 255));
  pen.setWidth(2);
  line->setPen(pen);
  line->setPointsVisible(false);
  line->replace(points);
  chart->addSeries(line);
  line->attachAxis(x_axis);
  line->attachAxis(y_axis);
  const qsizetype step = std::max<qsizetype>(1, dates.size() / 10);
  for (qsizetype i = 0; i < dates.size(); i += step) x_axis->append(dates[i], double(i));
  const double last = double(points.size() - 1);
  const double pad = std::max(0.5, last * 0.02);
  x_axis->setStartValue(-pad);
  x_axis->setRange(-pad, last + pad);
  const QJsonObject valuations = document.value(QLatin1String("valuations")).toObject();
  for (auto method = valuations.begin(); method != valuations.end(); ++method) {
    auto *markers = new QScatterSeries;
    markers->setName(method.key());
    markers->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    markers->setMarkerSize(10);
    markers->setColor(QColor(255, 82, 82));
    markers->setBorderColor(Qt::black);
    for (const QJsonValue &v : method.value().toArray()) {
      const double value = v.toObject().value(QLatin1String("valuation_data")).toDouble();
      markers->append(double(points.size() - 1), value);
      low = std::min(low, value);
      high = std::max(high, value);
    }
    chart->addSeries(markers);
    markers->attachAxis(x_axis);
    markers->attachAxis(y_axis);
  }
  y_axis->setRange(low * 0.95, high * 1.05);
  chart->legend()->setAlignment(Qt::AlignRight);
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  QChart *first = view->chart();
  view->setChart(chart);
  delete first;
  stack->setCurrentWidget(view);
  bench::settle(window);
  return bench::ms(t);
}

// Pictures of the chart for comparing its look between two builds (not part of the
// figures): the view at the size measured above and at the home panel's size.
//   kelm-bench-chart <prices> shot <prefix> [full]      writes <prefix>_<w>x<h>.png;
//                                                        "full" draws every price unthinned
//   kelm-bench-chart compare <a.png> <b.png> <diff.png>  counts the pixels that differ
int shot(const QByteArray &body, const QString &prefix, bool full) {
  const kelm::ValuationChartFetch fetch = kelm::read_valuation_chart_reply(true, 200, body, QString());
  if (!fetch.data) return 1;
  for (const QSize size : {QSize(1000, 600), QSize(850, 390)}) {
    QWidget window;
    window.setFixedSize(size);
    auto *view = new kelm::ui::ValuationChartView(QStringLiteral("No chart yet"));
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window.show();
    bench::settle(window);
    view->draw(*fetch.data, QStringLiteral("SAMPLE Historical Prices and Valuations"));
    bench::settle(window);
    if (full) {
      QList<QPointF> all;
      for (qsizetype i = 0; i < fetch.data->prices.size(); ++i) all.append(QPointF(double(i), fetch.data->prices[i]));
      auto *line = qobject_cast<QLineSeries *>(view->chart()->series().value(0));
      QObject::disconnect(view->chart(), nullptr, view, nullptr);  // keep every point
      line->replace(all);
      bench::settle(window);
    }
    const QString file = QStringLiteral("%1_%2x%3.png").arg(prefix).arg(size.width()).arg(size.height());
    if (!window.grab().save(file)) return 1;
    std::printf("%s\n", qPrintable(file));
  }
  return 0;
}

int compare(const QString &a_file, const QString &b_file, const QString &diff_file) {
  const QImage a = QImage(a_file).convertToFormat(QImage::Format_RGB32);
  const QImage b = QImage(b_file).convertToFormat(QImage::Format_RGB32);
  if (a.isNull() || a.size() != b.size()) {
    std::printf("sizes differ or unreadable\n");
    return 1;
  }
  QImage diff(a.size(), QImage::Format_RGB32);
  qsizetype differing = 0, above_32 = 0, above_96 = 0;
  int worst = 0;
  QRect box;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      const int d =
          std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
      if (d) {
        ++differing;
        above_32 += d > 32;
        above_96 += d > 96;
        worst = std::max(worst, d);
        box |= QRect(x, y, 1, 1);
        diff.setPixel(x, y, qRgb(255, 0, 0));
      } else {
        const int g = 200 + qGray(p) / 5;
        diff.setPixel(x, y, qRgb(g, g, g));
      }
    }
  }
  diff.save(diff_file);
  std::printf(
      "%lld of %lld pixels differ (%lld by more than 32 in a channel, %lld by more than 96); largest channel "
      "difference %d; within x %d..%d, y %d..%d\n",
      (long long)differing, (long long)a.width() * a.height(), (long long)above_32, (long long)above_96, worst,
      box.left(), box.right(), box.top(), box.bottom());
  // Side by side, eight times enlarged: a 60x40 patch of each around the first difference.
  if (differing) {
    const QRect patch(std::max(0, box.left() + box.width() / 3), std::max(0, box.top() + box.height() / 3), 60, 40);
    QImage pair(patch.width() * 16 + 8, patch.height() * 8, QImage::Format_RGB32);
    pair.fill(Qt::black);
    QPainter painter(&pair);
    painter.drawImage(QRect(0, 0, patch.width() * 8, patch.height() * 8), a.copy(patch));
    painter.drawImage(QRect(patch.width() * 8 + 8, 0, patch.width() * 8, patch.height() * 8), b.copy(patch));
    painter.end();
    pair.save(QString(diff_file).replace(QStringLiteral(".png"), QStringLiteral("_zoom.png")));
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  bench::PrivateHome home;
  QApplication app(argc, argv);
  if (argc == 5 && QByteArray(argv[1]) == "compare")
    return compare(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
  if (argc >= 4 && QByteArray(argv[2]) == "shot")
    return shot(reply(std::atoi(argv[1])), QString::fromLocal8Bit(argv[3]), argc == 5 && QByteArray(argv[4]) == "full");
  const int prices = argc == 3 ? std::atoi(argv[1]) : 0;
  const QByteArray side = argc == 3 ? QByteArray(argv[2]) : QByteArray();
  if (prices <= 0 || (side != "kelm" && side != "plain")) return bench::usage(
        "kelm-bench-chart <prices> kelm|plain | <prices> shot <prefix> [full] | compare <a.png> <b.png> <diff.png>");
  const QByteArray body = reply(prices);
  const double elapsed = side == "kelm" ? kelm_case(body) : plain_case(body);
  return elapsed < 0 ? 1 : bench::report(elapsed);
}
