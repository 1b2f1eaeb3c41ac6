#pragma once
// Investment suggestions over a fixed catalogue of sample investments (fictional).
//
// POST /api/match-assets  {"expected_return_range": number, "user_risk_level": text}
//   200 [{"asset_name": text, "asset_type": text, "expected_return": number,
//         "risk_level": text}, ...]
//       The investments whose risk level is the user's or lower ("low" < "medium" <
//       "high") and whose expected return (percent a year) reaches expected_return_range,
//       the closest returns first, at most five; an empty list when none qualifies.
//   400 {"error": "Request body must be a JSON object"}
//   400 {"error": "Invalid expected_return_range"}   missing, not a number, below 0
//   400 {"error": "Invalid user_risk_level"}         missing, or not "low", "medium" or
//                                                    "high" (lower case)

#include "router.h"

namespace kelm::standin {

void register_suggestion_routes(Router &router);

}  // namespace kelm::standin
