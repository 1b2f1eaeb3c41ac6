#include "core/valuation_chart.h"

#include "core/numbers.h"
#include "core/text_bounds.h"
#include "core/valuation_methods.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace kelm {

namespace {

std::atomic<qsizetype> descriptions_written{0};

// Names the part of the reply a failure is about ("price entry 7"). Called only once a
// part has failed: a reply of fifty thousand prices that reads whole describes none.
template <class Where>
QString describe(const Where &where) {
  descriptions_written.fetch_add(1, std::memory_order_relaxed);
  return where();
}

QString price_entry(std::size_t i) {
  return QStringLiteral("price entry %1").arg(format_whole(static_cast<qsizetype>(i)));
}

// Why a member that must be a finite JSON number (not text, not a boolean) is not one;
// `where` names the part of the reply it belongs to.
template <class Where>
QString number_failure(const Json &object, Json::const_iterator it, const char *key, const Where &where) {
  if (!object.is_object()) return QStringLiteral("%1 is %2, not an object").arg(describe(where), json_kind(object));
  if (it == object.end()) return QStringLiteral("%1 has no '%2'").arg(describe(where), QLatin1String(key));
  if (!it->is_number())
    return QStringLiteral("'%1' of %2 is %3, not a number").arg(QLatin1String(key), describe(where), json_kind(*it));
  return QStringLiteral("'%1' of %2 is not a finite number").arg(QLatin1String(key), describe(where));
}

// The member `key` of `object` when it is a finite JSON number; otherwise nullopt, with
// *found left where number_failure looks for the reason.
std::optional<double> finite_number(const Json &object, const char *key, Json::const_iterator *found) {
  if (!object.is_object()) return std::nullopt;
  *found = object.find(key);
  if (*found == object.end() || !(*found)->is_number()) return std::nullopt;
  const double value = (*found)->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ValuationChartData> read_valuation_chart_data(const Json &reply, QString *error) {
  QString ignored;
  if (!error) error = &ignored;
  if (!reply.is_object()) {
    *error = QStringLiteral("the chart data is %1, not an object").arg(json_kind(reply));
    return std::nullopt;
  }
  ValuationChartData data;

  // Sizes first: a reply the chart cannot show is refused before anything is built.
  const Json *valuations = nullptr;
  if (auto it = reply.find("valuations"); it != reply.end() && !it->is_null()) {
    if (!it->is_object()) {
      *error = QStringLiteral("'valuations' is %1, not an object").arg(json_kind(*it));
      return std::nullopt;
    }
    valuations = &*it;
    const auto methods = static_cast<qsizetype>(valuations->size());
    if (methods > kMaxChartMethods) {
      *error = QStringLiteral("too large to draw: %1 valuation methods, the chart shows at most %2")
                   .arg(format_whole(methods), format_whole(kMaxChartMethods));
      return std::nullopt;
    }
    qsizetype points = 0;
    for (const Json &list : *valuations) {
      if (!list.is_array()) {
        continue;  // refused below, with its name
      }
      points += static_cast<qsizetype>(list.size());
    }
    if (points > kMaxChartValuations) {
      *error = QStringLiteral("too large to draw: %1 saved valuations, the chart shows at most %2")
                   .arg(format_whole(points), format_whole(kMaxChartValuations));
      return std::nullopt;
    }
  }

  if (auto prices = reply.find("historical_prices"); prices != reply.end() && !prices->is_null()) {
    if (!prices->is_array()) {
      *error = QStringLiteral("'historical_prices' is %1, not a list").arg(json_kind(*prices));
      return std::nullopt;
    }
    // The latest prices are the ones the valuations stand beside; a longer history is
    // cut at its start.
    const std::size_t total = prices->size();
    const std::size_t first = total > std::size_t(kMaxChartPrices) ? total - std::size_t(kMaxChartPrices) : 0;
    data.prices_in_reply = static_cast<qsizetype>(total);
    data.dates.reserve(static_cast<qsizetype>(total - first));
    data.prices.reserve(static_cast<qsizetype>(total - first));
    const Json::array_t &entries = prices->get_ref<const Json::array_t &>();
    for (std::size_t i = first; i < total; ++i) {
      const Json &entry = entries[i];
      const auto where = [i] { return price_entry(i); };
      Json::const_iterator found;
      const std::optional<double> close = finite_number(entry, "close_price", &found);
      if (!close) {
        *error = number_failure(entry, found, "close_price", where);
        return std::nullopt;
      }
      const auto date = entry.find("date");
      if (date == entry.end()) {
        *error = QStringLiteral("%1 has no 'date'").arg(describe(where));
        return std::nullopt;
      }
      if (date->is_string()) {
        data.dates.append(cut_utf8(date->get_ref<const std::string &>(), kMaxChartDateLength));
      } else if (date->is_number()) {
        data.dates.append(cut_utf8(date->dump(), kMaxChartDateLength));
      } else {
        *error = QStringLiteral("'date' of %1 is %2, not text").arg(describe(where), json_kind(*date));
        return std::nullopt;
      }
      data.prices.append(*close);
    }
  }

  if (valuations) {
    for (auto method = valuations->begin(); method != valuations->end(); ++method) {
      ValuationMethodPoints points;
      points.name = cut_utf8(method.key(), kMaxChartNameLength);
      if (!method->is_array()) {
        *error = QStringLiteral("the valuations of '%1' are %2, not a list").arg(points.name, json_kind(*method));
        return std::nullopt;
      }
      for (std::size_t i = 0; i < method->size(); ++i) {
        // One unreadable saved valuation must not hide the others: it is skipped, counted,
        // and the first few are named in the chart's note.
        const Json &saved = (*method)[i];
        Json::const_iterator found;
        if (const std::optional<double> value = finite_number(saved, "valuation_data", &found)) {
          points.values.append(*value);
          continue;
        }
        ++data.skipped_count;
        if (data.skipped.size() < kMaxSkippedListed) {
          const auto where = [&] {
            return QStringLiteral("valuation %1 of '%2'").arg(format_whole(static_cast<qsizetype>(i)), points.name);
          };
          data.skipped.append(number_failure(saved, found, "valuation_data", where));
        }
      }
      data.valuations.append(std::move(points));
    }
  }
  return data;
}

QString valuation_chart_note(const ValuationChartData &data) {
  QStringList parts;
  if (data.skipped_count > 0) {
    QString text = data.skipped_count == 1 ? QStringLiteral("1 saved valuation could not be read and is not drawn: ")
                                           : QStringLiteral("%1 saved valuations could not be read and are not drawn: ")
                                                 .arg(format_whole(data.skipped_count));
    text += data.skipped.join(QStringLiteral("; "));
    if (data.skipped_count > data.skipped.size()) text += QStringLiteral("; …");
    parts << text;
  }
  if (data.prices_in_reply > data.prices.size())
    parts << QStringLiteral("Showing the latest %1 of %2 prices.")
                 .arg(format_whole(data.prices.size()), format_whole(data.prices_in_reply));
  return parts.join(QLatin1Char('\n'));
}

qsizetype valuation_chart_descriptions_written() { return descriptions_written.load(std::memory_order_relaxed); }

ChartColumns spread_columns(qsizetype prices, qsizetype columns) {
  if (prices < 2) return {};
  return {0.0, static_cast<double>(std::max<qsizetype>(columns, 2) - 1) / static_cast<double>(prices - 1)};
}

QList<QPointF> valuation_chart_line(const QList<double> &prices, ChartColumns columns) {
  QList<QPointF> line;
  const qsizetype n = prices.size();
  if (n == 0) return line;
  // Columns finer than the widest plot's (a plot measured wider than any window, a
  // screen of high density) are merged to that bound.
  double per_index = columns.per_index;
  const double finest = n > 1 ? static_cast<double>(kMaxChartLineColumns - 1) / static_cast<double>(n - 1) : 1.0;
  if (!std::isfinite(per_index) || per_index <= 0 || per_index > finest) per_index = finest;
  const double origin = std::isfinite(columns.origin) ? columns.origin : 0.0;
  const double *price = prices.constData();

  if (per_index >= 1.0 || n <= 2) {
    // Every price has a column of its own.
    line.reserve(n);
    for (qsizetype i = 0; i < n; ++i) line.append(QPointF(static_cast<double>(i), price[i]));
    return line;
  }
  line.reserve(std::min<qsizetype>(n, static_cast<qsizetype>(static_cast<double>(n - 1) * per_index) * 2 + 6));
  line.append(QPointF(0.0, price[0]));
  // Of each column its lowest and highest, in index order; the first price is kept
  // already and the last is kept at the end.
  auto keep = [&](qsizetype low, qsizetype high) {
    const qsizetype a = std::min(low, high), b = std::max(low, high);
    if (a != 0 && a != n - 1) line.append(QPointF(static_cast<double>(a), price[a]));
    if (b != a && b != n - 1) line.append(QPointF(static_cast<double>(b), price[b]));
  };
  double column = std::floor(origin);
  qsizetype low = 0, high = 0;
  for (qsizetype i = 1; i < n; ++i) {
    const double c = std::floor(origin + static_cast<double>(i) * per_index);
    if (c != column) {
      keep(low, high);
      column = c;
      low = high = i;
    } else if (price[i] < price[low]) {
      low = i;
    } else if (price[i] > price[high]) {
      high = i;
    }
  }
  keep(low, high);
  line.append(QPointF(static_cast<double>(n - 1), price[n - 1]));
  return line;
}

ValuationChartFetch read_valuation_chart_reply(bool replied, int status, const QByteArray &body,
                                               const QString &transport_error) {
  ValuationChartFetch fetch;
  Json json;
  if (auto failure = valuation::call_failure(replied, status, body, transport_error, &json)) {
    fetch.error = *failure;
    return fetch;
  }
  fetch.data = read_valuation_chart_data(json, &fetch.error);
  return fetch;
}

QList<ChartTick> valuation_chart_ticks(const QList<QString> &dates) {
  QList<ChartTick> ticks;
  const qsizetype n = dates.size();
  const qsizetype step = std::max<qsizetype>(1, n / 10);
  for (qsizetype i = 0; i < n; i += step) ticks.append({static_cast<int>(i), dates[i]});
  return ticks;
}

ChartRange valuation_chart_range(const ValuationChartData &data) {
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();
  auto take = [&](double v) {
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  };
  for (double p : data.prices) take(p);
  for (const ValuationMethodPoints &m : data.valuations)
    for (double v : m.values) take(v);
  if (!(lowest <= highest)) return {0.0, 1.0};  // nothing gathered

  // Room of 5 % of each bound's size, outwards from the values: lowest x 0.95 and
  // highest x 1.05 for values of zero or more, the other factor below zero.
  ChartRange range{lowest * (lowest >= 0 ? 0.95 : 1.05), highest * (highest >= 0 ? 1.05 : 0.95)};
  if (range.low == range.high) {
    range.low -= 1.0;
    range.high += 1.0;
  }
  constexpr double kMax = std::numeric_limits<double>::max();
  range.low = std::clamp(range.low, -kMax, kMax);
  range.high = std::clamp(range.high, -kMax, kMax);
  return range;
}

}  // namespace kelm
