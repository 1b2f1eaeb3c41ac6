#pragma once
// Present values of balance-sheet items.
//
// POST /calculate/calculate_present_value  {"item_type": text, "parameters": object}
//   200 {"present_value": number}
//   400 {"error": "Unknown item type: <type>"}
//   400 {"error": "Invalid parameter: <key>"}   key missing, not readable, or a rate of
//                                               -100 % or below used for discounting
//   400 {"error": ...}                          body not of that form; a perpetuity at a
//                                               rate of 0 % or below; a result that is
//                                               not a finite number
//
// Parameters are the texts the user typed (JSON numbers are accepted too). Rates are in
// percent and applied once per period; counts are whole numbers, and a negative count
// counts as 0. Period k (1 = the first period from now) is discounted by (1 + r)^k.
// Liabilities come back positive: the client subtracts them.
//
//   Annuity                  cash_flow, discount_rate, periods, start_period:
//                            n flows after start_period empty periods.
//   Perpetuity               cash_flow, discount_rate, start_period:
//                            cash_flow / r, deferred by start_period.
//   Growing Cash Inflows     initial_cash_flow, growth_rate, discount_rate, periods,
//                            start_period: n flows growing by g, deferred.
//   Financial Capitals       portfolio_value, return_type ("Simple Interest" or
//                            "Compound Interest"), interest_rate, discount_rate, periods,
//                            start_period: the value grown over the holding periods,
//                            discounted over start_period + periods.
//   Custom Cash Inflow,      cash_flows, rates (lists of equal length), future_value:
//   Custom Cash Outflows     sum of cash_flows[i] / (1 + rates[i])^(i + 1), plus
//                            future_value discounted at the last rate over all periods.
//   Amortizing Loan          loan_amount, interest_rate, periods, start_period: the level
//                            payments discounted at the loan's own rate, which is the loan
//                            amount, deferred by start_period.
//   Credit Line-Outstanding  credit_limit, current_balance, interest_rate, start_period:
//   Loan                     the current balance.
//   Future Spending          as Growing Cash Inflows, for the spending.

#include "router.h"

#include <QString>
#include <variant>

namespace kelm::standin {

// The present value, or the error text of a 400 reply.
std::variant<double, QString> present_value(const QString &item_type, const Json &parameters);

void register_planning_routes(Router &router);

}  // namespace kelm::standin
