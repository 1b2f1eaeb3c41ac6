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
#include <QPointF>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace kelm {

// What one chart can show. The program itself saves under six method names; the
// bounds leave room for names of other versions of the service, and for far longer
// price histories than a chart of at most 1240 pixels can tell apart.
inline constexpr qsizetype kMaxChartMethods = 12;        // legend entries besides the prices
inline constexpr qsizetype kMaxChartValuations = 2000;   // saved valuations of one symbol, all methods
inline constexpr qsizetype kMaxChartPrices = 50000;      // latest prices read; earlier ones are left out
inline constexpr qsizetype kMaxChartLineColumns = 1200;  // pixel columns the price line is thinned to
inline constexpr qsizetype kMaxChartLinePoints = 2 * kMaxChartLineColumns + 2;  // its vertices
inline constexpr qsizetype kMaxChartNameLength = 60;  // characters of a method name in the legend
inline constexpr qsizetype kMaxChartDateLength = 24;  // characters of a date label
inline constexpr qsizetype kMaxSkippedListed = 3;     // skipped valuations named in the note

struct ValuationMethodPoints {
  QString name;          // the service's group name of one method, cut to kMaxChartNameLength
  QList<double> values;  // `valuation_data` of every readable saved valuation, in reply order
};

struct ValuationChartData {
  QList<QString> dates;  // `date` of every price entry read, cut to kMaxChartDateLength
  QList<double> prices;  // `close_price` of every price entry read
  QList<ValuationMethodPoints> valuations;
  // Prices in the reply: more than `prices` holds when only the latest were read.
  qsizetype prices_in_reply = 0;
  // Saved valuations that could not be read (null, text, not finite, no
  // `valuation_data`): how many, and the first few described ("valuation 2 of 'DCF':
  // 'valuation_data' is null, not a number").
  qsizetype skipped_count = 0;
  QStringList skipped;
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
// `valuations` not an object (absent or null they are empty), a price entry without
// `date` or a finite `close_price`, a method whose valuations are not a list. A `date`
// may be text or a number (shown as written).
// A saved valuation that cannot be read is skipped and counted; the rest is drawn.
// A reply beyond the bounds above (more methods or saved valuations than the chart can
// show) is refused before anything is built, with a reason that begins "too large to
// draw" so that it is told apart from a damaged reply. Longer price histories are cut
// to the latest kMaxChartPrices, not refused.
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

// A line for the user about what the chart leaves out (skipped valuations, earlier
// prices); empty when it shows the whole reply.
QString valuation_chart_note(const ValuationChartData &data);

// Where the prices fall across the plot's pixel columns: price i lies in the column
// floor(origin + i * per_index), in device pixels.
struct ChartColumns {
  double origin = 0;
  double per_index = 1;
};

// The prices spread evenly over `columns` pixel columns: how the line is thinned before
// the plot's width is known.
ChartColumns spread_columns(qsizetype prices, qsizetype columns = kMaxChartLineColumns);

// The vertices of the price line, x being the price's index. A column that one or two
// prices fall in keeps them (one of two equal ones); a column that more fall in keeps its
// lowest and its highest, in index order, which is all a line drawn through every price
// shows there.
// The first and the last price are always kept, so at most 2 x columns + 2 vertices.
// Columns finer than kMaxChartLineColumns across the whole line are merged to that many.
QList<QPointF> valuation_chart_line(const QList<double> &prices, ChartColumns columns);
inline QList<QPointF> valuation_chart_line(const QList<double> &prices) {
  return valuation_chart_line(prices, spread_columns(prices.size()));
}

// How many descriptions of a part of a reply that cannot be read (a price entry, a saved
// valuation) the reader has written in this process. Only what fails is described: a
// reply that reads whole adds none.
qsizetype valuation_chart_descriptions_written();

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
inline int valuation_marker_index(const ValuationChartData &data) { return static_cast<int>(data.prices.size()) - 1; }

}  // namespace kelm
