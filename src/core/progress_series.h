#pragma once
// What the progress charts show, computed from the saved balance sheet: the stored
// item lists, each item's schedule, the net cash flow per period and the outflow still
// ahead at each period, and the texts of the hover notes. The page only draws these.

#include <QList>
#include <QString>
#include <optional>

#include "core/cash_flow_schedules.h"
#include "core/json.h"

namespace kelm {

// A stored `assets` / `liabilities` text read as a list of records; nullopt when it is
// not JSON text of a list.
std::optional<Json> read_item_list(const QString &stored_text);

// An item whose schedule could not be computed; it is left out of the charts.
struct ScheduleFailure {
  bool is_asset = true;
  qsizetype index = 0;  // position in its list
  QString name;         // the record's name, empty when it has none
  QString reason;
};

struct SheetSchedules {
  // One schedule per record that converted, in list order.
  QList<CashFlowSchedule> assets;
  QList<CashFlowSchedule> liabilities;
  QList<ScheduleFailure> failures;
};

// Schedules of every record of two lists read by read_item_list.
SheetSchedules derive_schedules(const Json &asset_list, const Json &liability_list);

// Number of periods shown: the longest schedule, or 30 when no schedule has a period.
qsizetype chart_period_count(const QList<CashFlowSchedule> &assets, const QList<CashFlowSchedule> &liabilities);

struct TimelineSeries {
  QList<int> time_periods;       // 1..N
  QList<double> net_cash_flows;  // N sums
  QList<bool> positive;          // bar colour: true when the sum is zero or more
  bool finite = true;            // false when a sum left the range of a double or the sums
                                 // spread too far to be drawn on one value axis
};

// Net cash flow per period: assets' entries then liabilities' entries, in list order.
TimelineSeries net_cash_flow_timeline(const QList<CashFlowSchedule> &assets,
                                      const QList<CashFlowSchedule> &liabilities);

struct CumulativeSeries {
  QList<int> time_periods;            // 0..N
  QList<double> cumulative_outflows;  // N + 1 values
  double total_burden = 0.0;          // every outflow of every schedule, as a positive amount
  bool finite = true;                 // as in TimelineSeries
};

// The outflow still ahead at positions 0..N: the whole burden at 0, then what remains
// once the outflows of periods 1..t are paid.
CumulativeSeries cumulative_outflow_burden(const QList<CashFlowSchedule> &assets,
                                           const QList<CashFlowSchedule> &liabilities);

// "Period: 4\nNet Cash Flow: -1234.50"
QString timeline_note_text(int period, double net_cash_flow);
// "Period: 0\nCumulative Outflow Burden: 150.00"
QString cumulative_note_text(int position, double cumulative_outflow);

}  // namespace kelm
