#include "core/valuation_chart.h"

#include "core/valuation_methods.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelm {

namespace {

// A member that must be a JSON number (not text, not a boolean).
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
  return it->get<double>();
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

  if (auto prices = reply.find("historical_prices"); prices != reply.end() && !prices->is_null()) {
    if (!prices->is_array()) {
      *error = QStringLiteral("'historical_prices' is %1, not a list").arg(json_kind(*prices));
      return std::nullopt;
    }
    for (std::size_t i = 0; i < prices->size(); ++i) {
      const Json &entry = (*prices)[i];
      const QString where = QStringLiteral("price entry %1").arg(i);
      auto close = number_member(entry, "close_price", where, error);
      if (!close) return std::nullopt;
      auto date = entry.find("date");
      if (date == entry.end()) {
        *error = QStringLiteral("%1 has no 'date'").arg(where);
        return std::nullopt;
      }
      if (date->is_string()) {
        data.dates.append(to_q(date->get<std::string>()));
      } else if (date->is_number()) {
        data.dates.append(to_q(date->dump()));
      } else {
        *error = QStringLiteral("'date' of %1 is %2, not text").arg(where, json_kind(*date));
        return std::nullopt;
      }
      data.prices.append(*close);
    }
  }

  if (auto valuations = reply.find("valuations"); valuations != reply.end() && !valuations->is_null()) {
    if (!valuations->is_object()) {
      *error = QStringLiteral("'valuations' is %1, not an object").arg(json_kind(*valuations));
      return std::nullopt;
    }
    for (auto method = valuations->begin(); method != valuations->end(); ++method) {
      ValuationMethodPoints points;
      points.name = to_q(method.key());
      if (!method->is_array()) {
        *error = QStringLiteral("the valuations of '%1' are %2, not a list").arg(points.name, json_kind(*method));
        return std::nullopt;
      }
      for (std::size_t i = 0; i < method->size(); ++i) {
        const QString where = QStringLiteral("valuation %1 of '%2'").arg(i).arg(points.name);
        auto value = number_member((*method)[i], "valuation_data", where, error);
        if (!value) return std::nullopt;
        points.values.append(*value);
      }
      data.valuations.append(points);
    }
  }
  return data;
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
