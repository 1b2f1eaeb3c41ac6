#pragma once
// Company valuation: dividends, the two valuations the service computes, saved
// valuations and the chart data of a symbol.
//
// The companies are those of sample_statements.h, with their dividends (DLTM pays
// none); their prices are generated, deterministic. Symbols are matched after trimming
// and upper-casing.
//
// GET  /api/dividends?symbol=S
//   200 {"symbol": S, "current_dividend": number}
//   404 {"error": ...}   the symbol pays no dividend or is unknown
//   400 {"error": ...}   no symbol
// POST /api/calculate_dcf  {"cash_flows": [numbers], "discount_rate": %, "growth_rate": %,
//                           "years": n}
//   200 {"valuation_result": number}: the cash flows discounted at r, plus the Gordon
//       terminal value of the last cash flow grown by g, discounted over n years.
//   400 {"error": ...}   body not of that form, years not the number of cash flows, or
//                        the discount rate not above the growth rate
// POST /api/calculate_residual_income  {"bvps", "eps", "cost_of_equity" (%),
//                                       "perpetual_growth" (%)}: numbers
//   200 {"valuation_result": number}: bvps + (eps - r x bvps) / (r - g)
//   200 {"error": ...}   the cost of equity not above the growth (a refusal of the inputs)
//   400 {"error": ...}   body not of that form
// POST /api/save_valuation  the saved valuation record (user_id, ticker, method_name,
//                           user_valuation_name, valuation_result, parameters,
//                           valuation_data, cash_flows)
//   200 {"status": "success", "valuation_id": n}
//   400 {"error": ...}   record not of that form; 404 unknown user
// GET  /api/get_valuation_chart_data?user_id=U&ticker=T
//   200 {"ticker": T, "historical_prices": [{"date", "close_price"}],
//        "valuations": {method_name: [{"valuation_data", "user_valuation_name", ...}]}}
//       methods in the order of their first save, valuations in the order saved
//   404 {"error": ...}   unknown symbol or user; 400 missing parameters
//
// Saved valuations are kept per user in valuations.json of the data folder.

#include "data_store.h"
#include "router.h"
#include "sample_statements.h"
#include "users.h"

#include <QString>
#include <variant>

namespace kelm::standin {

// The company's closing prices: {"date", "close_price"} objects, oldest first.
Json sample_prices(const SampleCompany &company);

// The valuations, or the error text of the refusal.
std::variant<double, QString> dcf_valuation(const Json &body);
std::variant<double, QString> residual_income_valuation(double bvps, double eps, double cost_of_equity_percent,
                                                        double growth_percent);

void register_valuation_routes(Router &router, const DataStore &store, const UserStore &users);

}  // namespace kelm::standin
