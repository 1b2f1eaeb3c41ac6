#pragma once
// Company look-up, historical statements, predictions and saved predictions.
//
// GET  /api/company_info?ticker=T
//   200 {"ticker": T, "company_name": text}     a sample company (upper-case symbol)
//   404 {"error": "Ticker not found"}           any other symbol
//   400 {"error": ...}                           no ticker
// GET  /api/historical_financials?ticker=T&period_type=Quarterly|Annually&num_periods=N
//   200 [record, ...]                            newest first, at most N (1 to 40) records:
//                                                "report_date" (HTTP date) and every metric
//                                                field of the three statements (numbers)
//   404 {"error": "Ticker not found"}; 400 {"error": ...} for a bad period type or count
// POST /api/predict_financials {"ticker", "num_future_periods": n (1 to 12),
//                               "historical_data": {statement: [series, ...]}}
//   200 {statement: [{"metric_name", "data": [{"period_label", "value"}]}]}
//       For each series with at least one number, the straight line through its values
//       (least squares over the periods in the order sent), carried on for n periods
//       labelled "Predicted Period 1" to "Predicted Period n". Series without a number
//       are left out. Statements not sent are left out.
//   400 {"error": ...}                           body not of that form
// POST /api/save_prediction {"user_id": int, "ticker": text, "prediction_name": text,
//                            "prediction_date": text, "predictions": object}
//   200 {"status": "success", "prediction_id": int}   kept in predictions.json
//   404 {"error": "Unknown user"}; 400 {"error": ...}; 500 when the file cannot be written
// GET  /api/get_prediction?user_id=U&ticker=T
//   200 the last prediction saved by that user for that symbol: {"prediction_id",
//       "user_id", "ticker", "prediction_name", "prediction_date", "predictions"}
//   404 {"error": "No saved prediction"}; 400 {"error": ...} for a bad user_id

#include "data_store.h"
#include "router.h"
#include "users.h"

#include <variant>

namespace kelm::standin {

// The series of one statement carried on for `periods` periods; an error text when the
// rows are not of the expected form.
std::variant<Json, QString> predict_statement(const Json &rows, int periods);

void register_prediction_routes(Router &router, const DataStore &store, const UserStore &users);

}  // namespace kelm::standin
