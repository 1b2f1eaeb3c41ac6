#pragma once
// The one table of balance-sheet item types: for each type its name, whether it is an
// asset or a liability, and its parameters in the order the dialogs show and store them,
// each with its label, placeholder, tooltip, kind of value and what an empty text means.
// The item dialogs build their forms from it, the input checks and the cash-flow
// schedules read its keys, and the stand-in service computes with the same keys.

#include <QList>
#include <QString>
#include <QStringList>

namespace kelm {

namespace item_types {
// Assets, in the order of the asset dialog's type list.
inline constexpr const char annuity[] = "Annuity";
inline constexpr const char perpetuity[] = "Perpetuity";
inline constexpr const char growing_cash_inflows[] = "Growing Cash Inflows";
inline constexpr const char financial_capitals[] = "Financial Capitals";
inline constexpr const char custom_cash_inflow[] = "Custom Cash Inflow";
// Liabilities, in the order of the liability dialog's type list.
inline constexpr const char amortizing_loan[] = "Amortizing Loan";
inline constexpr const char credit_line[] = "Credit Line-Outstanding Loan";
inline constexpr const char future_spending[] = "Future Spending";
inline constexpr const char custom_cash_outflows[] = "Custom Cash Outflows";
// The return types of "Financial Capitals".
inline constexpr const char simple_interest[] = "Simple Interest";
inline constexpr const char compound_interest[] = "Compound Interest";
}  // namespace item_types

// The keys of the stored `parameters` object.
namespace item_keys {
inline constexpr const char cash_flow[] = "cash_flow";
inline constexpr const char initial_cash_flow[] = "initial_cash_flow";
inline constexpr const char growth_rate[] = "growth_rate";
inline constexpr const char discount_rate[] = "discount_rate";
inline constexpr const char interest_rate[] = "interest_rate";
inline constexpr const char portfolio_value[] = "portfolio_value";
inline constexpr const char return_type[] = "return_type";
inline constexpr const char loan_amount[] = "loan_amount";
inline constexpr const char credit_limit[] = "credit_limit";
inline constexpr const char current_balance[] = "current_balance";
inline constexpr const char periods[] = "periods";
inline constexpr const char start_period[] = "start_period";
inline constexpr const char cash_flows[] = "cash_flows";
inline constexpr const char rates[] = "rates";
inline constexpr const char future_value[] = "future_value";
}  // namespace item_keys

// The headers of the custom types' period table, which the input checks name too.
namespace custom_columns {
inline constexpr const char cash_flow[] = "Cash Flow";
inline constexpr const char rate[] = "Rate (%)";
}  // namespace custom_columns

enum class ItemKind { Asset, Liability };

enum class ValueKind {
  Amount,      // a finite number
  Rate,        // a finite number, in percent
  WholeCount,  // a whole number of periods, at most kMaxPeriods
  Choice,      // one of the return types, picked from a list
  AmountList,  // the custom table's cash-flow column
  RateList,    // the custom table's rate column (shown in the same table)
};

// What the dialog stores for an input left empty.
enum class EmptyText {
  Kept,  // the empty text itself; the checks then refuse it
  Zero,  // "0"
};

struct ItemParameter {
  const char *key;
  ValueKind value;
  EmptyText empty;
  const char *label;        // form label; "" for the rates, which share the cash-flow table
  const char *placeholder;  // "" where the input is no line edit
  const char *tooltip;
};

struct ItemType {
  const char *name;
  ItemKind kind;
  QList<ItemParameter> parameters;

  // The types with the custom period table (cash_flows, rates, future_value).
  bool is_custom() const;
  const ItemParameter *parameter(const char *key) const;
};

// Every type: the assets in the order of the asset dialog, then the liabilities in the
// order of the liability dialog.
const QList<ItemType> &all_item_types();

// The type named `name`, or null for a name outside the table.
const ItemType *find_item_type(const QString &name);

// The type names of one kind, in the order of the dialog's type list.
QStringList item_type_names(ItemKind kind);

}  // namespace kelm
