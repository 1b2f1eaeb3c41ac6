#pragma once
// Per-period cash-flow schedules of saved balance-sheet items, and the level payment of
// a loan. Pure functions of their arguments: the progress charts call them freely.
//
// A schedule lists one amount per period: entry k is period k + 1. Inflows are
// positive, outflows negative (liability schedules are negated). Every rate is applied
// once per period as entered; there is no yearly/monthly conversion.
//
// An item's parameters are the texts its dialog stored. A text that does not convert,
// a count above kMaxPeriods, or an amount that leaves the range of a double
// makes the whole schedule fail: the result then carries a one-line reason and no
// amounts.

#include <QList>
#include <QString>
#include <cstdint>

#include "core/balance_sheet_item.h"
#include "core/json.h"

namespace kelm {

// Counts and start periods above kMaxPeriods, the bound of the item dialogs, are refused
// so that stored data from anywhere cannot make a schedule grow without limit; custom
// lists are bounded the same way.
using CashFlowSchedule = QList<double>;

struct ScheduleResult {
  bool ok = false;
  CashFlowSchedule flows;  // empty when !ok
  QString error;           // one-line reason when !ok

  static ScheduleResult success(CashFlowSchedule flows) { return {true, std::move(flows), {}}; }
  static ScheduleResult failure(QString error) { return {false, {}, std::move(error)}; }
};

struct PaymentResult {
  bool ok = false;
  double payment = 0.0;
  QString error;
};

// Schedule of one asset record ({"name", "type", "present_value", "parameters"}).
ScheduleResult get_cash_flows_from_asset(const Json &asset);

// Schedule of one liability record; amounts paid are negative.
ScheduleResult get_cash_flows_from_liability(const Json &liability);

// Level payment of a loan of `principal` at `annual_interest_rate` (a fraction applied
// once per period) over `periods` periods. Fails when the payment is undefined (no
// periods at a zero rate, a rate so small that 1 + r == 1) or not finite.
PaymentResult calculate_amortization_payment(double principal, double annual_interest_rate, std::int64_t periods);

}  // namespace kelm
