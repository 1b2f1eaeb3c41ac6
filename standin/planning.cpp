/*
 * Works out the present value of one balance-sheet item from its type and its parameters, and
 * serves that over a POST route. The route handler checks the form of the body, present_value runs
 * compute, and compute picks the formula by type. Parameters are read through small helpers that
 * throw Invalid at the first bad one; present_value catches it and hands the text back, so the
 * handler sees a number or a message. No state is kept between requests.
 */
#include "planning.h"

#include "core/item_types.h"
#include "core/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kelm::standin {

namespace {

// Carries the text of a 400 reply from deep inside a formula to present_value. It does not derive
// from std::exception, so a handler for that type would not catch it.
struct Invalid {
  QString message;
};

// Being noreturn, it lets callers use an optional right after their check without an else branch.
[[noreturn]] void invalid_parameter(const char *key) {
  throw Invalid{QStringLiteral("Invalid parameter: %1").arg(key)};
}

// Accepts a number as text or as JSON. Booleans, null, lists and objects give nullopt, which the
// callers turn into an error naming the key.
std::optional<double> decimal_of(const Json &value) {
  if (value.is_string()) return read_finite_number(to_q(value.get<std::string>()));
  if (value.is_number()) {
    const double d = value.get<double>();
    if (std::isfinite(d)) return d;
  }
  return std::nullopt;
}

std::optional<std::int64_t> whole_of(const Json &value) {
  if (value.is_string()) return read_whole_number(to_q(value.get<std::string>()));
  // A JSON number written with a fraction is refused even when it is whole: 3 passes, 3.0 does
  // not.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

const Json &member(const Json &p, const char *key) {
  auto it = p.find(key);
  if (it == p.end()) invalid_parameter(key);
  return *it;
}

double amount(const Json &p, const char *key) {
  auto v = decimal_of(member(p, key));
  if (!v) invalid_parameter(key);
  return *v;
}

// A rate in percent, as a fraction.
double rate(const Json &p, const char *key) { return amount(p, key) / 100.0; }

// A rate used to discount: (1 + r) must stay positive.
double discount_rate(const Json &p, const char *key) {
  const double r = rate(p, key);
  // discount() takes log1p(r), which needs 1 + r above 0: -99 % passes, -100 % does not. The
  // negated comparison would refuse NaN as well.
  if (!(1.0 + r > 0.0)) invalid_parameter(key);
  return r;
}

// A count of periods; below zero counts as none.
double count(const Json &p, const char *key) {
  auto v = whole_of(member(p, key));
  if (!v) invalid_parameter(key);
  return static_cast<double>(std::max<std::int64_t>(*v, 0));
}

// 1 / (1 + r)^k, accurate also for rates close to 0.
double discount(double r, double k) { return std::exp(-k * std::log1p(r)); }

// Sum of 1 / (1 + r)^k for k = 1 .. n.
double annuity_factor(double r, double n) {
  // The closed form below would be 0 / 0 here; undiscounted, the n terms of 1 add up to n.
  if (r == 0.0) return n;
  // Equals (1 - (1 + r)^-n) / r, but expm1 and log1p keep the digits that plain subtraction loses
  // for tiny rates. For r = 0.1 and n = 2 it gives 1.7355, which is 0.9091 + 0.8264.
  return -std::expm1(-n * std::log1p(r)) / r;
}

// Sum of (1 + g)^i / (1 + r)^(i + 1) for i = 0 .. n - 1.
double growing_annuity_factor(double g, double r, double n) {
  double series;  // sum of q^i with q = (1 + g) / (1 + r)
  // Here q is 1, and the quotient of the next branch would be 0 / 0.
  if (g == r) {
    series = n;
  } else if (1.0 + g > 0.0) {
    // Both logarithms are defined: this branch ensures it for g, and discount_rate() has done so
    // for r. With g = 0.21, r = 0.1 and n = 2, q is 1.1 and the series 2.1.
    const double log_q = std::log1p(g) - std::log1p(r);
    series = std::expm1(n * log_q) / std::expm1(log_q);
  } else {
    // Growth of -100 % or below has no logarithm. q is 0 or negative, so 1 - q cannot be 0, and
    // pow accepts the negative base because n is whole.
    const double q = (1.0 + g) / (1.0 + r);
    series = (1.0 - std::pow(q, n)) / (1.0 - q);
  }
  return series / (1.0 + r);
}

double growing_series(const Json &p) {
  const double c = amount(p, item_keys::initial_cash_flow);
  const double g = rate(p, item_keys::growth_rate);
  const double r = discount_rate(p, item_keys::discount_rate);
  const double n = count(p, item_keys::periods);
  const double s = count(p, item_keys::start_period);
  // The first flow is c itself, not yet grown, and arrives in period s + 1; the last factor moves
  // the whole series back by s periods.
  return c * growing_annuity_factor(g, r, n) * discount(r, s);
}

double custom_series(const Json &p) {
  const Json &flows = member(p, item_keys::cash_flows);
  const Json &rates = member(p, item_keys::rates);
  if (!flows.is_array()) invalid_parameter(item_keys::cash_flows);
  // The loop reads rates[i] for each flow, so it relies on the equal lengths checked here.
  if (!rates.is_array() || rates.size() != flows.size()) invalid_parameter(item_keys::rates);
  const double future_value = amount(p, item_keys::future_value);
  double total = 0.0;
  // Stays 0 for empty lists, so future_value then comes back undiscounted.
  double last_rate = 0.0;
  for (std::size_t i = 0; i < flows.size(); ++i) {
    const auto cf = decimal_of(flows[i]);
    if (!cf) invalid_parameter(item_keys::cash_flows);
    const auto r = decimal_of(rates[i]);
    if (!r || !(1.0 + *r / 100.0 > 0.0)) invalid_parameter(item_keys::rates);
    last_rate = *r / 100.0;
    // Each rate applies to its own flow over all i + 1 periods; rates are not chained. Flows 110
    // and 121, both at 10 %, add 100 each.
    total += *cf * discount(last_rate, static_cast<double>(i + 1));
  }
  return total + future_value * discount(last_rate, static_cast<double>(flows.size()));
}

double compute(const QString &type, const Json &p) {
  if (!find_item_type(type)) throw Invalid{QStringLiteral("Unknown item type: %1").arg(type)};
  if (type == QLatin1String(item_types::annuity)) {
    const double a = amount(p, item_keys::cash_flow);
    const double r = discount_rate(p, item_keys::discount_rate);
    const double n = count(p, item_keys::periods);
    const double s = count(p, item_keys::start_period);
    return a * annuity_factor(r, n) * discount(r, s);
  }
  if (type == QLatin1String(item_types::perpetuity)) {
    const double a = amount(p, item_keys::cash_flow);
    const double r = discount_rate(p, item_keys::discount_rate);
    const double s = count(p, item_keys::start_period);
    // At 0 % or below the endless sum has no finite value. This check is needed besides
    // discount_rate(), which lets -50 % through.
    if (!(r > 0.0)) throw Invalid{QStringLiteral("Discount rate must be above 0% for a perpetuity")};
    return a / r * discount(r, s);
  }
  if (type == QLatin1String(item_types::growing_cash_inflows) || type == QLatin1String(item_types::future_spending))
    return growing_series(p);
  if (type == QLatin1String(item_types::financial_capitals)) {
    const double v = amount(p, item_keys::portfolio_value);
    auto return_type = text_member(p, item_keys::return_type);
    if (!return_type || (*return_type != QLatin1String(item_types::simple_interest) &&
                         *return_type != QLatin1String(item_types::compound_interest)))
      invalid_parameter(item_keys::return_type);
    const double i = rate(p, item_keys::interest_rate);
    const double d = discount_rate(p, item_keys::discount_rate);
    const double n = count(p, item_keys::periods);
    const double s = count(p, item_keys::start_period);
    // For 100 at 10 % over 2 periods, simple interest gives 120 and compound interest 121.
    const double grown =
        *return_type == QLatin1String(item_types::simple_interest) ? v * (1.0 + i * n) : v * std::pow(1.0 + i, n);
    return grown * discount(d, s + n);
  }
  if (type == QLatin1String(item_types::custom_cash_inflow) || type == QLatin1String(item_types::custom_cash_outflows))
    return custom_series(p);
  if (type == QLatin1String(item_types::amortizing_loan)) {
    const double loan = amount(p, item_keys::loan_amount);
    const double r = discount_rate(p, item_keys::interest_rate);
    // Read for its check alone: a missing or unreadable value is still an error, though the result
    // does not depend on the number of periods.
    count(p, item_keys::periods);
    const double s = count(p, item_keys::start_period);
    return loan * discount(r, s);
  }
  if (type == QLatin1String(item_types::credit_line)) {
    // The limit, the rate and the start period are likewise checked and then dropped; the balance
    // is returned undiscounted.
    amount(p, item_keys::credit_limit);
    const double balance = amount(p, item_keys::current_balance);
    rate(p, item_keys::interest_rate);
    count(p, item_keys::start_period);
    return balance;
  }
  // Reached when find_item_type knows a type that has no branch above, so a type added there needs
  // a formula here too.
  throw Invalid{QStringLiteral("Unknown item type: %1").arg(type)};
}

}  // namespace

std::variant<double, QString> present_value(const QString &item_type, const Json &parameters) {
  try {
    const double value = compute(item_type, parameters);
    // Huge inputs can overflow to infinity or NaN, which JSON cannot express.
    if (!std::isfinite(value)) return QStringLiteral("Present value is out of range");
    return value == 0.0 ? 0.0 : value;  // no "-0" in replies
  } catch (const Invalid &e) {
    return e.message;
  }
}

void register_planning_routes(Router &router) {
  router.add(Method::Post, QStringLiteral("/calculate/calculate_present_value"), [](const QHttpServerRequest &request) {
    const auto body = json_object_body(request);
    const auto item_type = body ? text_member(*body, "item_type") : std::nullopt;
    // item_type is empty whenever body is, so the test stops before body is dereferenced.
    if (!item_type || !body->contains("parameters") || !body->at("parameters").is_object())
      return error_reply(
          Status::BadRequest,
          QStringLiteral("Request body must be a JSON object with item_type (text) and parameters (object)"));
    const auto result = present_value(*item_type, body->at("parameters"));
    if (const QString *error = std::get_if<QString>(&result)) return error_reply(Status::BadRequest, *error);
    return json_reply(Json{{"present_value", std::get<double>(result)}});
  });
}

}  // namespace kelm::standin
