/*
 * Picks investments from a constant table for a wanted return and a risk level. The route checks
 * the body, turns the level into a rank, keeps the entries that meet both limits, and sorts and
 * cuts the list before turning it into JSON. Nothing is kept between requests.
 */
#include "suggestions.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelm::standin {

namespace {

struct SampleInvestment {
  const char *name;
  const char *type;
  double expected_return;  // percent a year
  int risk;                // 0 low, 1 medium, 2 high
};

// Made-up funds and certificates; plausible returns for their kind, nothing more.
constexpr SampleInvestment kCatalogue[] = {
    {"Maple Street Savings Certificate", "Certificate of deposit", 2.5, 0},
    {"Harborview Treasury Notes Fund", "Government bond fund", 3.0, 0},
    {"Ironwood Corporate Bond Fund", "Corporate bond fund", 4.0, 0},
    {"Copperline Balanced Portfolio", "Balanced fund", 5.5, 1},
    {"Lakeside Real Estate Trust", "Real estate trust", 6.0, 1},
    {"Northwind Dividend Index Fund", "Equity index fund", 6.5, 1},
    {"Bluepeak Global Equity Fund", "Equity fund", 8.5, 2},
    {"Silverbrook Emerging Markets Fund", "Equity fund", 11.0, 2},
    {"Redkite Small-Cap Growth Fund", "Equity fund", 12.5, 2},
    {"Summit Technology Venture Fund", "Venture fund", 15.0, 2},
};

// Indexed by SampleInvestment::risk and searched by risk_rank, so the order here must match the
// ranks used in the catalogue.
constexpr const char *kRiskNames[] = {"low", "medium", "high"};
constexpr std::size_t kMaxSuggestions = 5;

// The match is exact; any other text gives -1, which the route answers with 400.
int risk_rank(const std::string &level) {
  for (int i = 0; i < 3; ++i)
    if (level == kRiskNames[i]) return i;
  return -1;
}

}  // namespace

void register_suggestion_routes(Router &router) {
  router.add(Method::Post, QStringLiteral("/api/match-assets"), [](const QHttpServerRequest &request) {
    const auto body = json_object_body(request);
    if (!body) return error_reply(Status::BadRequest, QStringLiteral("Request body must be a JSON object"));
    const auto target = body->find("expected_return_range");
    // The type test comes first, so get<double>() is only asked of a number.
    if (target == body->end() || !target->is_number() || !std::isfinite(target->get<double>()) ||
        target->get<double>() < 0)
      return error_reply(Status::BadRequest, QStringLiteral("Invalid expected_return_range"));
    const auto level = text_member(*body, "user_risk_level");
    const int rank = level ? risk_rank(level->toStdString()) : -1;
    if (rank < 0) return error_reply(Status::BadRequest, QStringLiteral("Invalid user_risk_level"));

    const double wanted = target->get<double>();
    std::vector<const SampleInvestment *> matches;
    // Both limits are inclusive: "medium" with 5.5 keeps the entries at 5.5, 6.0 and 6.5.
    for (const SampleInvestment &investment : kCatalogue)
      if (investment.risk <= rank && investment.expected_return >= wanted) matches.push_back(&investment);
    // Every match already reaches the target, so the lowest return is the closest one. Equal
    // returns would keep their catalogue order.
    std::stable_sort(matches.begin(), matches.end(), [](const SampleInvestment *a, const SampleInvestment *b) {
      return a->expected_return < b->expected_return;
    });
    // The cut has to follow the sort: "high" with 0 matches all ten entries, and 2.5, 3.0, 4.0,
    // 5.5 and 6.0 remain.
    if (matches.size() > kMaxSuggestions) matches.resize(kMaxSuggestions);

    Json reply = Json::array();
    for (const SampleInvestment *m : matches)
      reply.push_back(Json{{"asset_name", m->name},
                           {"asset_type", m->type},
                           {"expected_return", m->expected_return},
                           {"risk_level", kRiskNames[m->risk]}});
    return json_reply(reply);
  });
}

}  // namespace kelm::standin
