// The chart panel of the home page: the prices and saved valuations of the company the
// user valued last, or a sample chart behind a prompt until there is one.
#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "KELM_HomePage/home_page.h"
#include "KELM_HomePage/sample_chart.h"
#include "core/valuation_chart.h"
#include "core/store.h"
#include "core/stored_requests.h"
#include "services/service_client.h"
#include "ui/common/message_boxes.h"
#include "ui/common/layouts.h"
#include "ui/common/valuation_chart_view.h"

namespace kelm {

namespace {

const char kValuationPromptStyle[] =
    "background: qlineargradient("
    "spread: pad, x1:0, y1:0, x2:0, y2:1, "
    "stop:0 rgba(62, 66, 73, 150), stop:1 rgba(132, 139, 154, 180));"
    "color: white;"
    "border-radius: 15px;"
    "padding: 20px;";

// The figure's 9 by 3.5 inches, at the width of the panel.
constexpr QSize kSampleSize(850, 330);

}  // namespace

bool HomePage::check_valuation_completed() const { return Store::credentials().flag(keys::valuation_completed, false); }

void HomePage::refresh_chart(const QString &ticker) {
  refreshed_charts.append(ticker);
  display_stock_chart(ticker, Store::credentials().value(keys::user_id));
}

QPixmap HomePage::create_static_sample_chart() const {
  return QPixmap::fromImage(home::render_sample_chart(kSampleSize, custom_font));
}

void HomePage::add_valuation_message_with_static_chart() {
  const QPixmap sample = create_static_sample_chart();
  if (!sample.isNull()) stock_chart_label->setPixmap(sample);

  auto *message = new QLabel(QStringLiteral("Please complete the valuation process to see the actual stock chart."));
  message->setFixedSize(stock_chart_label->size());
  QFont font = custom_font;
  font.setPointSize(18);
  message->setFont(font);
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  message->setStyleSheet(QString::fromLatin1(kValuationPromptStyle));

  auto *layout = new QVBoxLayout(stock_chart_label);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(message);
  layout->setAlignment(Qt::AlignCenter);
  valuation_message_label = message;
}

void HomePage::display_stock_chart(const QString &ticker, const QVariant &user_id) {
  const QString user = user_id.isValid() ? user_id.toString() : QString();
  if (ticker.isEmpty() || user.isEmpty()) {
    ui::MessageBoxes::warning(this, QStringLiteral("Input Error"), QStringLiteral("Missing stock symbol or user ID."));
    return;
  }
  // A symbol no symbol can be (a store changed from outside) is not sent: the service
  // could only refuse it.
  if (!is_sendable_symbol(ticker)) {
    ui::MessageBoxes::warning(this, QStringLiteral("Input Error"),
                              QStringLiteral("The saved stock symbol is longer than a stock symbol can be. Save a "
                                             "valuation again to see its chart."));
    return;
  }

  QString failure;
  try {
    const ServiceResult result =
        ServiceClient().get(QStringLiteral("/api/get_valuation_chart_data"),
                            {{QStringLiteral("user_id"), user}, {QStringLiteral("ticker"), ticker}});
    // The whole reply is read before the panel is touched: a reply that cannot be read
    // leaves the chart that was showing.
    const ValuationChartFetch fetch =
        read_valuation_chart_reply(result.replied, result.status, result.body, result.error);
    if (!fetch.data) {
      failure = fetch.error;
    } else if (fetch.data->prices.isEmpty()) {
      ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("No historical price data available."));
      return;
    } else {
      show_chart(*fetch.data, QStringLiteral("Valuation for ") + ticker);
      return;
    }
  } catch (const std::exception &e) {
    failure = QString::fromUtf8(e.what());
  }
  std::fputs(qPrintable(QStringLiteral("Error in plotting: ") + failure + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
  ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("Failed to fetch chart data.\n") + failure);
}

void HomePage::show_chart(const ValuationChartData &data, const QString &title) {
  QLayout *host = stock_chart_label->layout();
  if (!host) {
    host = new QVBoxLayout(stock_chart_label);
    host->setContentsMargins(0, 0, 0, 0);
  }
  // One chart at a time: whatever the panel held (the sample's prompt or an earlier
  // chart) goes.
  ui::clear_layout(host);
  auto *view = new ui::ValuationChartView(QString());
  view->draw(data, title);
  host->addWidget(view);
  chart_widget = view;
}

}  // namespace kelm
