// The valuation chart beside a plain Qt Charts chart doing the same work (a benchmark,
// not a test): read the service's reply (closing prices and three methods' saved
// valuations), build the chart with its labelled bottom axis and paint it in a view of
// the valuation page's size. One case per process; prints "ms <milliseconds>":
//   kelm-bench-chart <prices> kelm|plain
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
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
  auto *chart = new QChart;
  chart->setTitle(QStringLiteral("SAMPLE Historical Prices and Valuations"));
  auto *x_axis = new QCategoryAxis;
  x_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  auto *y_axis = new QValueAxis;
  chart->addAxis(x_axis, Qt::AlignBottom);
  chart->addAxis(y_axis, Qt::AlignLeft);
  auto *line = new QLineSeries;
  line->setName(QStringLiteral("Historical Prices"));
  line->replace(points);
  chart->addSeries(line);
  line->attachAxis(x_axis);
  line->attachAxis(y_axis);
  const qsizetype step = std::max<qsizetype>(1, dates.size() / 10);
  for (qsizetype i = 0; i < dates.size(); i += step) x_axis->append(dates[i], double(i));
  x_axis->setRange(-1, double(points.size()));
  const QJsonObject valuations = document.value(QLatin1String("valuations")).toObject();
  for (auto method = valuations.begin(); method != valuations.end(); ++method) {
    auto *markers = new QScatterSeries;
    markers->setName(method.key());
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
  QChart *first = view->chart();
  view->setChart(chart);
  delete first;
  stack->setCurrentWidget(view);
  bench::settle(window);
  return bench::ms(t);
}

}  // namespace

int main(int argc, char **argv) {
  bench::PrivateHome home;
  QApplication app(argc, argv);
  const int prices = argc == 3 ? std::atoi(argv[1]) : 0;
  const QByteArray side = argc == 3 ? QByteArray(argv[2]) : QByteArray();
  if (prices <= 0 || (side != "kelm" && side != "plain")) return bench::usage("kelm-bench-chart <prices> kelm|plain");
  const QByteArray body = reply(prices);
  const double elapsed = side == "kelm" ? kelm_case(body) : plain_case(body);
  return elapsed < 0 ? 1 : bench::report(elapsed);
}
