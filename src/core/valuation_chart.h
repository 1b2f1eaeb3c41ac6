#pragma once
// The reply of /api/get_valuation_chart_data read into what the valuation chart draws:
// closing prices left to right, and the user's saved valuations grouped by method.
//
// Both the valuation page and the home page draw this reply, so reading it, the bottom
// axis labels and the vertical range live here, once.
//
// The service's order is the drawing order: prices as listed, methods in the order of
// the reply's `valuations` members (the JSON document keeps member order).

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace kelm {

struct ValuationMethodPoints {
  QString name;           // the service's group name of one method
  QList<double> values;   // `valuation_data` of every saved valuation, in reply order
};

struct ValuationChartData {
  QList<QString> dates;   // `date` of every price entry
  QList<double> prices;   // `close_price` of every price entry
  QList<ValuationMethodPoints> valuations;
};

struct ChartTick {
  int index;
  QString label;
};

struct ChartRange {
  double low;
  double high;
};

// Reads a decoded reply. nullopt, with a one-line reason in *error, when the reply is
// not of the expected shape: not an object, `historical_prices` not a list or
// `valuations` not an object (absent or null they are empty), an entry without `date`,
// `close_price` or `valuation_data`, or a value that is not a number. A `date` may be
// text or a number (shown as written).
std::optional<ValuationChartData> read_valuation_chart_data(const Json &reply, QString *error);

// The outcome of the chart request as the client saw it.
struct ValuationChartFetch {
  std::optional<ValuationChartData> data;  // set when the reply could be read
  QString error;                           // one-line description otherwise
};

// replied/status/body/transport_error as the service client reports them. A failure is
// no reply, an error status (400 to 599), a body that is not JSON, or a reply that
// read_valuation_chart_data refuses.
ValuationChartFetch read_valuation_chart_reply(bool replied, int status, const QByteArray &body,
                                               const QString &transport_error);

// The labelled ticks of the bottom axis: every step-th index from 0 below n, with
// step = max(1, n / 10), each labelled with its date.
QList<ChartTick> valuation_chart_ticks(const QList<QString> &dates);

// The fixed vertical range over all prices and valuations: 5 % of room below the lowest
// and above the highest value, on the side away from zero, so negative valuations stay
// inside too. A range that would be empty (every value the same zero) is widened by 1
// on each side; bounds beyond a double's range are clamped to it. Requires at least one
// price.
ChartRange valuation_chart_range(const ValuationChartData &data);

// The x position of every valuation marker: the index of the last price.
inline int valuation_marker_index(const ValuationChartData &data) {
  return static_cast<int>(data.prices.size()) - 1;
}

}  // namespace kelm
