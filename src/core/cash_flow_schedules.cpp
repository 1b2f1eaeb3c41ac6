/*
 * Expands a balance-sheet record into one amount per period: zeros up to the start period, then
 * the flows its type calls for, with the amounts of liabilities negated. The two public schedule
 * functions open the record, convert its parameters with decimal, rate, count and amounts_list,
 * and let finish refuse results that are not finite. A bad parameter throws ConversionFailure,
 * which they catch and return as a failed result, so no partial schedule comes out. A type unknown
 * to the chosen function gives a successful empty schedule, once the record and its start period
 * have been read.
 */
#include "core/cash_flow_schedules.h"

#include <cmath>

#include "core/item_types.h"
#include "core/numbers.h"
#include "core/stored_sheet.h"

namespace kelm {
namespace {

// Raised by the conversions below and turned into a failed result at the boundary of
// each public function, so the first conversion that fails ends the schedule.
struct ConversionFailure {
  QString reason;
};

// Keeps error texts short: 40 characters are shown whole, 41 come out as the first 40 and three
// dots.
QString quoted(const QString &text) {
  constexpr qsizetype kShown = 40;
  return QLatin1Char('\'') + (text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text) +
         QLatin1Char('\'');
}

// A value that is not a text is named by its JSON type, such as null or array, not by its content.
QString describe(const Json &value) {
  if (value.is_string()) return quoted(exact_text(value.get_ref<const std::string &>()));
  return to_q(value.type_name());
}

// The pointer refers into object and is valid only while that object lives unchanged. A key
// holding null still gives a pointer, so decimal and count refuse it, while an absent key counts
// as 0.
const Json *member(const Json &object, const char *key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An amount or a rate; an absent key counts as 0.
double decimal(const Json &params, const char *key) {
  const Json *value = member(params, key);
  if (!value) return 0.0;
  if (value->is_number()) return value->get<double>();
  if (value->is_string())
    if (auto number = read_finite_number(exact_text(value->get_ref<const std::string &>()))) return *number;
  throw ConversionFailure{QStringLiteral("%1 %2 is not a number").arg(QLatin1String(key), describe(*value))};
}

double decimal_entry(const Json &value, const char *key, qsizetype index) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string())
    if (auto number = read_finite_number(exact_text(value.get_ref<const std::string &>()))) return *number;
  throw ConversionFailure{
      QStringLiteral("%1 entry %2 %3 is not a number").arg(QLatin1String(key)).arg(index + 1).arg(describe(value))};
}

// Percent to fraction: 8.5 gives 0.085.
double rate(const Json &params, const char *key) { return decimal(params, key) / 100.0; }

// A period count or start period; an absent key counts as 0. A text with a decimal
// point is no count. Counts above the dialogs' bound are refused.
std::int64_t count(const Json &params, const char *key) {
  const Json *value = member(params, key);
  if (!value) return 0;
  std::optional<std::int64_t> whole;
  if (value->is_number_integer()) {
    // Read as signed, an unsigned value above INT64_MAX would turn negative and slip past the
    // upper bound; clamped to INT64_MAX, it is refused below.
    whole = value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                ? INT64_MAX
                : value->get<std::int64_t>();
  } else if (value->is_number_float()) {
    const double d = value->get<double>();
    // A stored 12.0 counts as 12, while 12.5 leaves whole empty and fails. Converting a double
    // outside the 64-bit range is undefined, so very large values are clamped before the cast.
    if (std::isfinite(d) && std::trunc(d) == d)
      whole = d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : std::int64_t(d);
  } else if (value->is_string()) {
    whole = read_whole_number(exact_text(value->get_ref<const std::string &>()));
  }
  if (!whole)
    throw ConversionFailure{QStringLiteral("%1 %2 is not a whole number").arg(QLatin1String(key), describe(*value))};
  // Only the upper side is bounded. A negative count is returned as it is and makes the append
  // loops run zero times, so a start period of -3 adds no leading zeros.
  if (*whole > kMaxPeriods)
    throw ConversionFailure{
        QStringLiteral("%1 %2 is more than %3").arg(QLatin1String(key)).arg(*whole).arg(kMaxPeriods)};
  return *whole;
}

// Unlike the numeric readers this does not fail on a wrong kind of value: an absent or non-text
// member reads as an empty string.
QString text(const Json &params, const char *key) {
  const Json *value = member(params, key);
  return value && value->is_string() ? exact_text(value->get_ref<const std::string &>()) : QString();
}

// Every entry of `cash_flows` converted, in order; an absent list is empty.
QList<double> amounts_list(const Json &params, const char *key) {
  const Json *value = member(params, key);
  if (!value) return {};
  if (!value->is_array()) throw ConversionFailure{QStringLiteral("%1 is not a list").arg(QLatin1String(key))};
  // Checked before any space is reserved or any entry converted: 1000 entries pass, 1001 fail.
  if (value->size() > std::size_t(kMaxPeriods))
    throw ConversionFailure{QStringLiteral("%1 has more than %2 entries").arg(QLatin1String(key)).arg(kMaxPeriods)};
  QList<double> out;
  out.reserve(qsizetype(value->size()));
  // out.size() is the number of entries converted so far, hence the zero-based index of this one;
  // decimal_entry adds 1 for its message.
  for (const Json &entry : *value) out.append(decimal_entry(entry, key, out.size()));
  return out;
}

void append_zeros(CashFlowSchedule &flows, std::int64_t how_many) {
  for (std::int64_t i = 0; i < how_many; ++i) flows.append(0.0);
}

void append_repeated(CashFlowSchedule &flows, std::int64_t how_many, double amount) {
  for (std::int64_t i = 0; i < how_many; ++i) flows.append(amount);
}

// The first flow is not grown: 100 at a growth of 0.05 gives 100, 105, 110.25. sign is 1.0 for
// inflows and -1.0 for outflows.
void append_growing(CashFlowSchedule &flows, double first, double growth, std::int64_t how_many, double sign) {
  for (std::int64_t i = 0; i < how_many; ++i) flows.append(sign * (first * std::pow(1.0 + growth, double(i))));
}

struct Record {
  QString type;
  // Not owned: points into the item or at the caller's empty object, and both must outlive the
  // Record.
  const Json *params;
};

// Absent parameters read as an empty object, so every number in them counts as 0, but parameters
// of another kind fail. A type that is absent or not a text becomes an empty string.
Record open_record(const Json &item, const Json &empty_object) {
  if (!item.is_object()) throw ConversionFailure{QStringLiteral("the item is not a record")};
  const Json *type = member(item, "type");
  const Json *params = member(item, "parameters");
  if (params && !params->is_object()) throw ConversionFailure{QStringLiteral("parameters is not an object")};
  return {type && type->is_string() ? exact_text(type->get_ref<const std::string &>()) : QString(),
          params ? params : &empty_object};
}

// One bad amount refuses the whole schedule. A growth rate of 900 percent multiplies by 10 each
// period, so a first flow of 1 overflows at the 310th entry, well within 1000 periods.
ScheduleResult finish(CashFlowSchedule flows) {
  // Growth factors can leave the range of a double long before the period bound.
  for (double amount : flows)
    if (!std::isfinite(amount)) return ScheduleResult::failure(QStringLiteral("an amount is out of range"));
  return ScheduleResult::success(std::move(flows));
}

CashFlowSchedule asset_schedule(const Json &item) {
  const Json empty = Json::object();
  const Record record = open_record(item, empty);
  const Json &p = *record.params;
  // Read before the type is looked at, so a bad start period fails a record of any type. Start and
  // length are each at most 1000, which keeps a schedule within 2000 entries.
  const std::int64_t start = count(p, item_keys::start_period);
  CashFlowSchedule flows;
  if (record.type == QLatin1String(item_types::annuity)) {
    const double amount = decimal(p, item_keys::cash_flow);
    const std::int64_t n = count(p, item_keys::periods);
    append_zeros(flows, start);
    append_repeated(flows, n, amount);
  } else if (record.type == QLatin1String(item_types::perpetuity)) {
    // A perpetuity is shown over its first 30 periods.
    const double amount = decimal(p, item_keys::cash_flow);
    append_zeros(flows, start);
    append_repeated(flows, 30, amount);
  } else if (record.type == QLatin1String(item_types::growing_cash_inflows)) {
    const double first = decimal(p, item_keys::initial_cash_flow);
    const double growth = rate(p, item_keys::growth_rate);
    const std::int64_t n = count(p, item_keys::periods);
    append_zeros(flows, start);
    append_growing(flows, first, growth, n, 1.0);
  } else if (record.type == QLatin1String(item_types::financial_capitals)) {
    const double value = decimal(p, item_keys::portfolio_value);
    const QString return_type = text(p, item_keys::return_type);
    const double r = rate(p, item_keys::interest_rate);
    const std::int64_t n = count(p, item_keys::periods);
    append_zeros(flows, start);
    if (return_type == QLatin1String(item_types::simple_interest)) {
      // Interest on the starting value alone: 1000 at 0.1 gives 100 in each period.
      append_repeated(flows, n, value * r);
    } else if (return_type == QLatin1String(item_types::compound_interest)) {
      // Each entry is the growth of the running value, taken as a difference.
      double current = value;
      // 1000 at 0.1 gives 100, then 110, as current moves to 1100 and 1210. Only the growth is
      // listed; the value itself does not appear as a flow.
      for (std::int64_t i = 0; i < n; ++i) {
        const double next = current * (1.0 + r);
        flows.append(next - current);
        current = next;
      }
    } else {
      // With any other return type the schedule keeps its length but holds zeros.
      append_zeros(flows, n);
    }
  } else if (record.type == QLatin1String(item_types::custom_cash_inflow)) {
    const QList<double> amounts = amounts_list(p, item_keys::cash_flows);
    append_zeros(flows, start);
    flows.append(amounts);
  }
  return flows;
}

CashFlowSchedule liability_schedule(const Json &item) {
  const Json empty = Json::object();
  const Record record = open_record(item, empty);
  const Json &p = *record.params;
  const std::int64_t start = count(p, item_keys::start_period);
  CashFlowSchedule flows;
  if (record.type == QLatin1String(item_types::amortizing_loan)) {
    const double principal = decimal(p, item_keys::loan_amount);
    const double r = rate(p, item_keys::interest_rate);
    const std::int64_t n = count(p, item_keys::periods);
    // A loan without interest or without a term has no payments to show.
    if (r > 0 && n > 0) {
      // Reached only with a positive rate and term; otherwise the schedule stays empty, without
      // even the leading zeros. A payment that cannot be computed is rethrown as a
      // ConversionFailure, so it ends the schedule like a bad parameter.
      const PaymentResult payment = calculate_amortization_payment(principal, r, n);
      if (!payment.ok) throw ConversionFailure{payment.error};
      append_zeros(flows, start);
      append_repeated(flows, n, -payment.payment);
    }
  } else if (record.type == QLatin1String(item_types::credit_line)) {
    // The whole balance falls due in one period.
    const double balance = decimal(p, item_keys::current_balance);
    append_zeros(flows, start);
    flows.append(-balance);
  } else if (record.type == QLatin1String(item_types::future_spending)) {
    const double first = decimal(p, item_keys::initial_cash_flow);
    const double growth = rate(p, item_keys::growth_rate);
    const std::int64_t n = count(p, item_keys::periods);
    append_zeros(flows, start);
    append_growing(flows, first, growth, n, -1.0);
  } else if (record.type == QLatin1String(item_types::custom_cash_outflows)) {
    const QList<double> amounts = amounts_list(p, item_keys::cash_flows);
    append_zeros(flows, start);
    // Outlays are entered as positive amounts, so an entry of -50 shows up as an inflow of 50.
    for (double amount : amounts) flows.append(-amount);
  }
  return flows;
}

}  // namespace

ScheduleResult get_cash_flows_from_asset(const Json &asset) {
  try {
    return finish(asset_schedule(asset));
  } catch (const ConversionFailure &failure) {
    return ScheduleResult::failure(failure.reason);
  }
}

ScheduleResult get_cash_flows_from_liability(const Json &liability) {
  try {
    return finish(liability_schedule(liability));
  } catch (const ConversionFailure &failure) {
    return ScheduleResult::failure(failure.reason);
  }
}

// The rate is a fraction applied once per period, 0.1 for 10 percent. A principal of 1000 over 2
// periods has a growth factor of 1.21, so the payment is 1000 * 0.121 / 0.21, about 576.19.
PaymentResult calculate_amortization_payment(double principal, double annual_interest_rate, std::int64_t periods) {
  const double r = annual_interest_rate;
  double payment = 0.0;
  // Without interest the general formula would divide 0 by 0, so the principal is split evenly:
  // 1200 over 12 periods is 100 each.
  if (r == 0) {
    if (periods == 0) return {false, 0.0, QStringLiteral("a loan without interest needs at least one period")};
    payment = principal / double(periods);
  } else {
    // Grouped as written so that results match the usual textbook evaluation to the
    // last bit: first the growth factor, then r times it, then the principal times
    // that, and last the division.
    const double growth = std::pow(1.0 + r, double(periods));
    const double divisor = growth - 1.0;
    // A rate such as 1e-17 is lost when added to 1.0, which leaves a growth factor of exactly 1
    // and nothing to divide by.
    if (divisor == 0) return {false, 0.0, QStringLiteral("the interest rate is too small to compute a payment")};
    payment = (principal * (r * growth)) / divisor;
  }
  // When the growth factor overflows, the division is infinity by infinity and gives NaN, which is
  // caught here.
  if (!std::isfinite(payment)) return {false, 0.0, QStringLiteral("the payment is out of range")};
  return {true, payment, {}};
}

}  // namespace kelm
