#include "core/valuation_chart.h"

#include "core/numbers.h"
#include "core/text_bounds.h"
#include "core/valuation_methods.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelm {

namespace {

// A member that must be a finite JSON number (not text, not a boolean).
std::optional<double> number_member(const Json &object, const char *key, const QString &where, QString *error) {
  if (!object.is_object()) {
    *error = QStringLiteral("%1 is %2, not an object").arg(where, json_kind(object));
    return std::nullopt;
  }
  auto it = object.find(key);
  if (it == object.end()) {
    *error = QStringLiteral("%1 has no '%2'").arg(where, QLatin1String(key));
    return std::nullopt;
  }
  if (!it->is_number()) {
    *error = QStringLiteral("'%1' of %2 is %3, not a number").arg(QLatin1String(key), where, json_kind(*it));
    return std::nullopt;
  }
  const double value = it->get<double>();
  if (!std::isfinite(value)) {
    *error = QStringLiteral("'%1' of %2 is not a finite number").arg(QLatin1String(key), where);
    return std::nullopt;
  }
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
    for (std::size_t i = first; i < total; ++i) {
      const Json &entry = (*prices)[i];
      const QString where = QStringLiteral("price entry %1").arg(format_whole(static_cast<qsizetype>(i)));
      auto close = number_member(entry, "close_price", where, error);
      if (!close) return std::nullopt;
      auto date = entry.find("date");
      if (date == entry.end()) {
        *error = QStringLiteral("%1 has no 'date'").arg(where);
        return std::nullopt;
      }
      if (date->is_string()) {
        data.dates.append(cut_utf8(date->get_ref<const std::string &>(), kMaxChartDateLength));
      } else if (date->is_number()) {
        data.dates.append(cut_utf8(date->dump(), kMaxChartDateLength));
      } else {
        *error = QStringLiteral("'date' of %1 is %2, not text").arg(where, json_kind(*date));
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
        // One unreadable saved valuation must not hide the others: it is skipped and
        // named in the chart's note.
        const QString where =
            QStringLiteral("valuation %1 of '%2'").arg(format_whole(static_cast<qsizetype>(i)), points.name);
        QString why;
        if (auto value = number_member((*method)[i], "valuation_data", where, &why)) {
          points.values.append(*value);
        } else {
          ++data.skipped_count;
          if (data.skipped.size() < kMaxSkippedListed) data.skipped.append(why);
        }
      }
      data.valuations.append(points);
    }
  }
  return data;
}

QString valuation_chart_note(const ValuationChartData &data) {
  QStringList parts;
  if (data.skipped_count > 0) {
    QString text = data.skipped_count == 1
                       ? QStringLiteral("1 saved valuation could not be read and is not drawn: ")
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

QList<std::pair<double, double>> valuation_chart_line(const QList<double> &prices, qsizetype max_points) {
  QList<std::pair<double, double>> line;
  const qsizetype n = prices.size();
  if (n <= std::max<qsizetype>(max_points, 2)) {
    line.reserve(n);
    for (qsizetype i = 0; i < n; ++i) line.append({static_cast<double>(i), prices[i]});
    return line;
  }
  // Runs of neighbours, each giving its lowest and highest in index order.
  const qsizetype runs = std::max<qsizetype>(1, (max_points - 2) / 2);
  line.reserve(2 * runs + 2);
  line.append({0.0, prices[0]});
  for (qsizetype r = 0; r < runs; ++r) {
    const qsizetype from = 1 + (n - 2) * r / runs;
    const qsizetype to = 1 + (n - 2) * (r + 1) / runs;  // exclusive
    if (from >= to) continue;
    qsizetype low = from, high = from;
    for (qsizetype i = from; i < to; ++i) {
      if (prices[i] < prices[low]) low = i;
      if (prices[i] > prices[high]) high = i;
    }
    const qsizetype a = std::min(low, high), b = std::max(low, high);
    line.append({static_cast<double>(a), prices[a]});
    if (b != a) line.append({static_cast<double>(b), prices[b]});
  }
  line.append({static_cast<double>(n - 1), prices[n - 1]});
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
