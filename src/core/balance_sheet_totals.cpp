/*
 * Sums present values, derives the net worth and its return band, and handles both ends of the
 * exchange with the present-value service: building the request body and sorting the reply into a
 * value, a service error or a failure. The functions keep no state between calls, and bad replies
 * are reported through the outcome's kind.
 */
#include "core/balance_sheet_totals.h"

#include <cmath>
#include <optional>

#include "core/numbers.h"

namespace kelm {

double present_value_sum(const QList<double> &present_values) {
  double total = 0.0;
  for (double v : present_values) total += v;
  return total;
}

double net_worth(const QList<double> &asset_values, const QList<double> &liability_values) {
  return present_value_sum(asset_values) - present_value_sum(liability_values);
}

// -0.01 gives High, 49999.99 Medium and 50000 Low; NaN fails both comparisons and falls through to
// the last return.
QString expected_return_range(double net_worth) {
  if (net_worth < 0.0) return QStringLiteral("High");
  if (net_worth >= 0.0 && net_worth < 50000.0) return QStringLiteral("Medium");
  return QStringLiteral("Low");  // 50000 and above, and NaN
}

QString net_worth_text(double net_worth) { return QStringLiteral("Net Worth: ") + format_amount(net_worth); }

Json present_value_request(const QString &item_type, const Json &parameters) {
  Json body = Json::object();
  body["item_type"] = to_std(item_type);
  body["parameters"] = parameters;
  return body;
}

namespace {

// A present value as the service may send it: a JSON number or a text holding a
// decimal number. Amounts that are not finite would poison every total, so they
// count as unusable.
std::optional<double> usable_present_value(const Json &value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    if (std::isfinite(d)) return d;
    return std::nullopt;
  }
  if (value.is_string()) return read_finite_number(to_q(value.get<std::string>()));
  return std::nullopt;
}

}  // namespace

PresentValueOutcome read_present_value_reply(bool replied, int status, const QByteArray &body) {
  PresentValueOutcome out;
  // out starts as a Failure with value 0.0, so the early returns need not set anything.
  if (!replied) return out;
  const std::optional<Json> json = parse_json(body);
  if (!json || !json->is_object()) return out;
  // The body has already been parsed here, so a 500 with an HTML page is a Failure, while a 500 or
  // even a 201 with a JSON object is a ServiceError.
  if (status == 200) {
    auto it = json->find("present_value");
    if (it == json->end()) return out;
    if (auto v = usable_present_value(*it)) {
      out.kind = PresentValueOutcome::Kind::Value;
      out.value = *v;
    }
    return out;
  }
  out.kind = PresentValueOutcome::Kind::ServiceError;
  auto it = json->find("error");
  if (it == json->end() || it->is_null())
    out.error = QStringLiteral("Unknown error");
  else if (it->is_string())
    out.error = to_q(it->get<std::string>());
  else
    out.error = QString::fromUtf8(dump_json(*it));
  return out;
}

}  // namespace kelm
