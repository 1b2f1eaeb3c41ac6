/*
 * Turns the two stored item lists into the number series and hover texts of the progress charts.
 * Records become schedules one at a time, and a record that fails is set aside with its reason
 * instead of stopping the rest. The chart functions then add up the schedules period by period.
 * Both take their length from chart_period_count, so the two charts cover the same periods, and a
 * schedule shorter than that adds nothing beyond its end. Each series carries a flag telling
 * whether its values fit on one value axis.
 */
#include "core/progress_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numbers.h"
#include "core/stored_sheet.h"

namespace kelm {

std::optional<Json> read_item_list(const QString &stored_text) { return read_stored_list(stored_text); }

namespace {

QString record_name(const Json &record) {
  if (record.is_object()) {
    auto it = record.find("name");
    if (it != record.end() && it->is_string())
      return exact_text_cut(it->get_ref<const std::string &>(), kMaxStoredNameShown);
  }
  return {};
}

// Appends to `into` and `failures` without clearing them, so the two calls in derive_schedules
// share one failure list, assets first. A value that is not a list adds nothing and is no failure.
void derive(const Json &list, bool is_asset, QList<CashFlowSchedule> &into, QList<ScheduleFailure> &failures) {
  if (!list.is_array()) return;
  qsizetype index = 0;
  for (const Json &record : list) {
    ScheduleResult result = is_asset ? get_cash_flows_from_asset(record) : get_cash_flows_from_liability(record);
    if (result.ok)
      into.append(std::move(result.flows));
    else
      failures.append({is_asset, index, record_name(record), result.error});
    // Failed records are counted too, so a failure's index is its position in the stored list, not
    // in `into`.
    ++index;
  }
}

// Whether one value axis can hold the bars: every value finite, and the spread from the
// lowest to the highest (0 included, where the bars stand) small enough that the axis's
// margins and tick rounding stay inside the range of a double.
bool drawable(const QList<double> &values) {
  double low = 0.0;
  double high = 0.0;
  for (double v : values) {
    // Not-a-number must be caught here: the comparisons inside min and max are false for it, so it
    // would leave low and high untouched and go unnoticed.
    if (!std::isfinite(v)) return false;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // Dividing before subtracting keeps the test itself from overflowing. With low -1.5e308 and high
  // 1.5e308 the plain difference would be infinity; the quarters give 7.5e307, which is over the
  // limit of about 1.1e307 and is refused.
  return high / 4 - low / 4 < std::numeric_limits<double>::max() / 16;
}

}  // namespace

SheetSchedules derive_schedules(const Json &asset_list, const Json &liability_list) {
  SheetSchedules out;
  derive(asset_list, true, out.assets, out.failures);
  derive(liability_list, false, out.liabilities, out.failures);
  return out;
}

qsizetype chart_period_count(const QList<CashFlowSchedule> &assets, const QList<CashFlowSchedule> &liabilities) {
  qsizetype longest = 0;
  for (const CashFlowSchedule &s : assets) longest = std::max(longest, s.size());
  for (const CashFlowSchedule &s : liabilities) longest = std::max(longest, s.size());
  // Items without any period still get an empty 30-period chart.
  return longest == 0 ? 30 : longest;
}

TimelineSeries net_cash_flow_timeline(const QList<CashFlowSchedule> &assets,
                                      const QList<CashFlowSchedule> &liabilities) {
  const qsizetype n = chart_period_count(assets, liabilities);
  TimelineSeries out;
  out.time_periods.reserve(n);
  out.net_cash_flows.reserve(n);
  out.positive.reserve(n);
  for (qsizetype t = 0; t < n; ++t) {
    double sum = 0.0;
    for (const CashFlowSchedule &s : assets)
      if (t < s.size()) sum += s[t];
    for (const CashFlowSchedule &s : liabilities)
      if (t < s.size()) sum += s[t];
    out.time_periods.append(int(t + 1));
    out.net_cash_flows.append(sum);
    out.positive.append(sum >= 0);
  }
  out.finite = drawable(out.net_cash_flows);
  return out;
}

CumulativeSeries cumulative_outflow_burden(const QList<CashFlowSchedule> &assets,
                                           const QList<CashFlowSchedule> &liabilities) {
  const qsizetype n = chart_period_count(assets, liabilities);
  CumulativeSeries out;
  // Liabilities first, then assets: the order fixes the rounding of the sums.
  for (const QList<CashFlowSchedule> *group : {&liabilities, &assets})
    for (const CashFlowSchedule &s : *group)
      for (double amount : s)
        if (amount < 0) out.total_burden += std::abs(amount);
  out.time_periods.reserve(n + 1);
  out.cumulative_outflows.reserve(n + 1);
  out.time_periods.append(0);
  out.cumulative_outflows.append(out.total_burden);
  // Each entry is the one before it less what this period pays. Outflows of 100 in period 1 and 50
  // in period 2 give 150, 50, 0; inflows change nothing.
  for (qsizetype t = 1; t <= n; ++t) {
    double paid = 0.0;
    for (const QList<CashFlowSchedule> *group : {&liabilities, &assets})
      for (const CashFlowSchedule &s : *group)
        if (t - 1 < s.size() && s[t - 1] < 0) paid += std::abs(s[t - 1]);
    out.time_periods.append(int(t));
    out.cumulative_outflows.append(out.cumulative_outflows.last() - paid);
  }
  out.finite = std::isfinite(out.total_burden) && drawable(out.cumulative_outflows);
  return out;
}

QString timeline_note_text(int period, double net_cash_flow) {
  return QStringLiteral("Period: %1\nNet Cash Flow: %2").arg(period).arg(format_fixed2(net_cash_flow));
}

QString cumulative_note_text(int position, double cumulative_outflow) {
  return QStringLiteral("Period: %1\nCumulative Outflow Burden: %2")
      .arg(position)
      .arg(format_fixed2(cumulative_outflow));
}

}  // namespace kelm
