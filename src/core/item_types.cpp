/*
 * Builds a single table of balance-sheet item types and answers lookups on it. make_table lays out
 * the rows, all_item_types builds them once and keeps them, and the searches by name and by kind
 * walk that kept table from front to back. The pointers handed out lead into this shared constant
 * table, so callers neither free them nor need to copy what they point to. Row order and parameter
 * order carry meaning, since results come back in the order written here.
 */
#include "core/item_types.h"

#include <cstring>

namespace kelm {
namespace {

using namespace item_keys;
using V = ValueKind;
using E = EmptyText;

// Texts shared by several types.
constexpr const char kCashFlowStartTip[] = "Periods from present when cash flow starts";
constexpr const char kPaymentsStartTip[] = "Number of periods from now when payments start";

// The custom types' three parameters: the period table (cash flows and their rates, one
// row per period) and the future value.
QList<ItemParameter> custom_parameters() {
  // The rates row has an empty label because its column is shown in the same table as the cash
  // flows. Only the future value may be left blank: it is then stored as "0", while an empty
  // cash-flow or rate list is kept empty.
  return {
      {cash_flows, V::AmountList, E::Kept, "Cash Flows and Rates:", "", ""},
      {rates, V::RateList, E::Kept, "", "", ""},
      {future_value, V::Amount, E::Zero, "Future Value:", "e.g., 0",
       "Future value at the end of periods (default is 0)"},
  };
}

QList<ItemType> make_table() {
  using namespace item_types;
  // Fields are matched by position: key, kind of value, meaning of an empty text, label,
  // placeholder, tooltip. The last three are all plain strings, so swapping two of them still
  // compiles. The empty-text choice differs even for the same key: a blank start_period becomes
  // "0" for financial_capitals, amortizing_loan and credit_line, but stays empty for annuity,
  // perpetuity, growing_cash_inflows and future_spending.
  return {
      {annuity,
       ItemKind::Asset,
       {
           {cash_flow, V::Amount, E::Kept, "Cash Flow Amount:", "e.g., 1000", "Fixed payment amount per period"},
           {discount_rate, V::Rate, E::Kept, "Discount Rate (%):", "e.g., 5", "Discount rate in percentage"},
           {periods, V::WholeCount, E::Kept, "Number of Periods:", "e.g., 10", "Number of periods"},
           {start_period, V::WholeCount, E::Kept, "Start Period:", "e.g., 0", kCashFlowStartTip},
       }},
      {perpetuity,
       ItemKind::Asset,
       {
           {cash_flow, V::Amount, E::Kept, "Cash Flow Amount:", "e.g., 1000", "Fixed payment amount per period"},
           {discount_rate, V::Rate, E::Kept, "Discount Rate (%):", "e.g., 5", "Discount rate in percentage"},
           {start_period, V::WholeCount, E::Kept, "Start Period:", "e.g., 0", kCashFlowStartTip},
       }},
      {growing_cash_inflows,
       ItemKind::Asset,
       {
           {initial_cash_flow, V::Amount, E::Kept, "Initial Cash Flow:", "e.g., 1000", "Initial cash flow amount"},
           {growth_rate, V::Rate, E::Kept, "Growth Rate (%):", "e.g., 3", "Growth rate in percentage"},
           {discount_rate, V::Rate, E::Kept, "Discount Rate (%):", "e.g., 5", "Discount rate in percentage"},
           {periods, V::WholeCount, E::Kept, "Number of Periods:", "e.g., 10", "Number of periods"},
           {start_period, V::WholeCount, E::Kept, "Start Period:", "e.g., 0", kCashFlowStartTip},
       }},
      {financial_capitals,
       ItemKind::Asset,
       {
           {portfolio_value, V::Amount, E::Kept, "Portfolio Value:", "e.g., 50000", "Portfolio value"},
           {return_type, V::Choice, E::Kept, "Return Type:", "", ""},
           {interest_rate, V::Rate, E::Kept, "Interest Rate (%):", "e.g., 5", "Annual interest rate (%)"},
           {discount_rate, V::Rate, E::Kept, "Discount Rate (%):", "e.g., 3", "Discount rate (%)"},
           {periods, V::WholeCount, E::Kept, "Holding Periods:", "e.g., 10", "Holding periods (years)"},
           {start_period, V::WholeCount, E::Zero, "Start Period:", "e.g., 0",
            "Periods from present when investment starts"},
       }},
      {custom_cash_inflow, ItemKind::Asset, custom_parameters()},
      {amortizing_loan,
       ItemKind::Liability,
       {
           {loan_amount, V::Amount, E::Kept, "Loan Amount:", "e.g., 10000", "Total loan amount"},
           {interest_rate, V::Rate, E::Kept, "Interest Rate (%):", "e.g., 5", "Annual interest rate in percentage"},
           {periods, V::WholeCount, E::Kept, "Loan Term (years):", "e.g., 5", "Loan term in years"},
           {start_period, V::WholeCount, E::Zero, "Start Period:", "e.g., 0", kPaymentsStartTip},
       }},
      {credit_line,
       ItemKind::Liability,
       {
           {credit_limit, V::Amount, E::Kept, "Credit Limit:", "e.g., 5000", "Credit line limit"},
           {current_balance, V::Amount, E::Kept, "Credit Outstanding:", "e.g., 2000", "Current outstanding balance"},
           {interest_rate, V::Rate, E::Kept, "Interest Rate (%):", "e.g., 15", "Interest rate in percentage"},
           {start_period, V::WholeCount, E::Zero, "Start Period:", "e.g., 0", kPaymentsStartTip},
       }},
      {future_spending,
       ItemKind::Liability,
       {
           {initial_cash_flow, V::Amount, E::Kept, "Initial Spending Amount:", "e.g., 1000", "Initial spending amount"},
           {growth_rate, V::Rate, E::Kept, "Growth Rate (%):", "e.g., 3", "Growth rate in percentage"},
           {discount_rate, V::Rate, E::Kept, "Discount Rate (%):", "e.g., 5", "Discount rate in percentage"},
           {periods, V::WholeCount, E::Kept, "Number of Periods:", "e.g., 10", "Number of periods"},
           {start_period, V::WholeCount, E::Kept, "Start Period:", "e.g., 0",
            "Periods from present when spending starts"},
       }},
      {custom_cash_outflows, ItemKind::Liability, custom_parameters()},
  };
}

}  // namespace

// Derived from the parameters, not from the name: any type given a cash_flows key counts as
// custom, so that key must stay out of ordinary rows.
bool ItemType::is_custom() const { return parameter(item_keys::cash_flows) != nullptr; }

// Compares the characters of the keys, not their addresses, so a caller's own "periods" finds the
// same row as item_keys::periods. The key must not be null. The result is null when the type lacks
// the key, as with periods on a perpetuity, and otherwise points into this type's own list.
const ItemParameter *ItemType::parameter(const char *key) const {
  for (const ItemParameter &p : parameters)
    if (std::strcmp(p.key, key) == 0) return &p;
  return nullptr;
}

const QList<ItemType> &all_item_types() {
  // Built on the first call; the language makes concurrent first calls wait for that one
  // construction. Later calls return the same object, which keeps pointers from find_item_type
  // valid between calls.
  static const QList<ItemType> table = make_table();
  return table;
}

// The match is exact and case-sensitive: "Annuity" is found, "annuity" gives null. Callers must
// test the result before using it.
const ItemType *find_item_type(const QString &name) {
  for (const ItemType &type : all_item_types())
    if (name == QLatin1String(type.name)) return &type;
  return nullptr;
}

QStringList item_type_names(ItemKind kind) {
  QStringList names;
  // Filtering keeps table order: Asset gives five names from "Annuity" to "Custom Cash Inflow",
  // Liability four from "Amortizing Loan" to "Custom Cash Outflows".
  for (const ItemType &type : all_item_types())
    if (type.kind == kind) names.append(QString::fromLatin1(type.name));
  return names;
}

}  // namespace kelm
