/*
 * Builds the row trees of the three statements as plain nested values and answers questions about
 * them. The small builders metric, restating and group make single rows, and one function per
 * statement nests them in display order. metrics_for_statement picks the tree by name, and
 * db_fields walks that tree down to its metric rows. The list of total titles stands apart from
 * the trees and is tied to them by display text alone, so a title changed in one place has to be
 * changed in the other. The trees are built anew on each request, while the two name lists are
 * built once and shared.
 */
#include "core/statement_metrics.h"

namespace kelm::statements {
namespace {

// The field must not be empty: is_group() tells a group from a metric by an empty db_field alone,
// so a metric without a key would be walked as a group with no children and drop out of db_fields.
MetricDefinition metric(const char *name, const char *field) {
  MetricDefinition m;
  m.display_name = QString::fromUtf8(name);
  m.db_field = QString::fromLatin1(field);
  return m;
}

// A total that sums rows standing beside it in the same group.
MetricDefinition restating(const char *name, const char *field) {
  MetricDefinition m = metric(name, field);
  // The flag belongs on rows inside a group whose sum would otherwise count them again. A total
  // standing outside the group it sums is a plain metric, since no group adds it up.
  m.restates_siblings = true;
  return m;
}

// Leaves db_field empty, which is what makes the row a group. The child list is taken by value and
// moved in, so nested groups can be written in place as arguments.
MetricDefinition group(const char *name, std::vector<MetricDefinition> children) {
  MetricDefinition g;
  g.display_name = QString::fromUtf8(name);
  g.allow_custom_items = true;
  g.children = std::move(children);
  return g;
}

// "Operating Expenses" stands here twice, first as a group and then as a metric with its own key,
// so a display name alone does not identify a row. The totals are plain metrics because they stand
// at the top level beside the groups, not inside one.
std::vector<MetricDefinition> income_statement() {
  return {
      metric("Total Revenue", "total_revenue"),
      metric("Cost of Revenue", "cost_of_revenue"),
      metric("Gross Profit", "gross_profit"),
      group("Operating Expenses",
            {metric("Research and Development Expenses", "research_and_development_expenses"),
             metric("Selling, General and Administrative Expenses", "selling_general_administrative_expenses")}),
      metric("Operating Expenses", "operating_expenses"),
      metric("Operating Income", "operating_income"),
      group("Other Income/Expenses",
            {metric("Interest Income", "interest_income"), metric("Interest Expense", "interest_expense"),
             metric("Other Expenses", "other_expenses")}),
      metric("Total Other Income Expense", "other_non_operating_income_expense"),
      metric("Income Before Tax", "income_before_tax"),
      metric("Income Tax Expense", "income_tax_expense"),
      metric("Net Income", "net_income"),
  };
}

// The only tree with groups inside groups, and the only one that needs restating rows. Take
// current assets of 100, non-current assets of 200 and other assets of 10: the "Assets" group sums
// to 310. Were its three restating rows counted too, 100, 200 and 310 would come on top and give
// 920. "Other Assets" and "Other Liabilities" stay plain metrics because they are amounts of their
// own, which no sibling group contains. "Total Stockholders Equity" lies outside its group and so
// needs no flag.
std::vector<MetricDefinition> balance_sheet() {
  return {
      group("Assets",
            {group("Current Assets",
                   {metric("Cash and Cash Equivalents", "cash_and_cash_equivalents"),
                    metric("Short-Term Investments", "short_term_investments"),
                    metric("Accounts Receivable", "accounts_receivable"), metric("Inventory", "inventory"),
                    metric("Other Current Assets", "other_current_assets")}),
             restating("Total Current Assets", "total_current_assets"),
             group("Non-Current Assets",
                   {metric("Property, Plant and Equipment, Net", "property_plant_equipment_net"),
                    metric("Goodwill", "goodwill"), metric("Intangible Assets", "intangible_assets"),
                    metric("Long-Term Investments", "long_term_investments"), metric("Tax Assets", "tax_assets"),
                    metric("Other Non-Current Assets", "other_non_current_assets")}),
             restating("Total Non-Current Assets", "total_non_current_assets"), metric("Other Assets", "other_assets"),
             restating("Total Assets", "total_assets")}),
      group("Liabilities",
            {group("Current Liabilities",
                   {metric("Accounts Payable", "accounts_payable"), metric("Short-Term Debt", "short_term_debt"),
                    metric("Tax Payables", "tax_payables"), metric("Deferred Revenues", "deferred_revenue"),
                    metric("Other Current Liabilities", "other_current_liabilities")}),
             restating("Total Current Liabilities", "total_current_liabilities"),
             group("Non-Current Liabilities",
                   {metric("Long-Term Debt", "long_term_debt"),
                    metric("Deferred Revenue Non-Current", "deferred_revenue_non_current"),
                    metric("Deferred Tax Liabilities Non-Current", "deferred_tax_liabilities_non_current"),
                    metric("Other Non-Current Liabilities", "other_non_current_liabilities")}),
             restating("Total Non-Current Liabilities", "total_non_current_liabilities"),
             metric("Other Liabilities", "other_liabilities"), restating("Total Liabilities", "total_liabilities")}),
      group("Shareholders' Equity",
            {metric("Common Stock", "common_stock"), metric("Preferred Stock", "preferred_stock"),
             metric("Retained Earnings", "retained_earnings"),
             metric("Accumulated Other Comprehensive Income/Loss", "accumulated_other_comprehensive_income_loss"),
             metric("Other Total Stockholders Equity", "other_total_stockholders_equity")}),
      metric("Total Stockholders Equity", "total_shareholders_equity"),
      metric("Minority Interest", "minority_interest"),
      metric("Total Equity", "total_equity"),
  };
}

// "Net Income" carries the key net_income_cf here and net_income in the income statement, so the
// two rows share a title but read different values. It is a plain metric although its title is in
// total_names: within "Operating Activities" it is an amount to be added, not a sum of the rows
// beside it.
std::vector<MetricDefinition> cash_flow_statement() {
  return {
      group("Operating Activities", {metric("Net Income", "net_income_cf"),
                                     metric("Depreciation and Amortization", "depreciation_and_amortization"),
                                     metric("Deferred Income Tax", "deferred_income_tax"),
                                     metric("Stock-Based Compensation", "stock_based_compensation"),
                                     metric("Change in Working Capital", "change_in_working_capital"),
                                     metric("Other Non-Cash Items", "other_non_cash_items")}),
      metric("Net Cash Provided by Operating Activities", "net_cash_provided_by_operating_activities"),
      group("Investing Activities",
            {metric("PP&E Investment", "investments_in_property_plant_and_equipment"),
             metric("Acquisition of Businesses", "acquisition_of_businesses_net_of_cash_acquired"),
             metric("Purchase of Investments", "purchase_of_investments"),
             metric("Sale of Investments", "sale_of_investments"),
             metric("Other Investing Activities", "other_investing_activities")}),
      metric("Net Cash Used for Investing Activities", "net_cash_used_for_investing_activities"),
      group("Financing Activities",
            {metric("Proceeds from Issuance of Common Stock", "proceeds_from_issuance_of_common_stock"),
             metric("Repurchase of Common Stock", "repurchase_of_common_stock"),
             metric("Dividends Payment", "payment_of_dividends"),
             metric("Repayments of Long-Term Debt", "repayments_of_long_term_debt"),
             metric("Other Financing Activities", "other_financing_activities")}),
      metric("Net Cash Provided by Financing Activities", "net_cash_provided_by_financing_activities"),
      metric("Effect of Exchange Rate Changes on Cash", "effect_of_exchange_rate_changes_on_cash"),
      metric("Net Change in Cash", "net_change_in_cash"),
      metric("Cash at Beginning of Period", "cash_at_beginning_of_period"),
      metric("Cash at End of Period", "cash_at_end_of_period"),
      metric("Free Cash Flow", "free_cash_flow"),
  };
}

// Walks depth first and appends to what the list already holds, so the keys come out in display
// order. A group adds only the keys of its descendants: total_current_assets, for example, follows
// other_current_assets, the last key of the group above it.
void collect_fields(const std::vector<MetricDefinition> &defs, QStringList &out) {
  for (const MetricDefinition &d : defs) {
    if (d.is_group())
      collect_fields(d.children, out);
    else
      out << d.db_field;
  }
}

}  // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList &statement_names() {
  static const QStringList names{kIncomeStatement, kBalanceSheet, kCashFlowStatement};
  return names;
}

// The name is compared exactly, including case. Since the tree is returned by value, a caller that
// keeps pointers or references to rows must first store the result in a variable that outlives
// them.
std::vector<MetricDefinition> metrics_for_statement(const QString &statement_type) {
  if (statement_type == kIncomeStatement) return income_statement();
  if (statement_type == kBalanceSheet) return balance_sheet();
  if (statement_type == kCashFlowStatement) return cash_flow_statement();
  return {};
}

// These titles must match the display names in the trees letter for letter. The list is separate
// from restates_siblings: every restating row is in it, but so are titles without the flag, such
// as "Net Income". Some rows that read like totals, such as "Total Revenue" and "Net Change in
// Cash", are not in it.
const QStringList &total_names() {
  static const QStringList names{
      QStringLiteral("Net Cash Provided by Operating Activities"),
      QStringLiteral("Net Cash Used for Investing Activities"),
      QStringLiteral("Net Cash Provided by Financing Activities"),
      QStringLiteral("Free Cash Flow"),
      QStringLiteral("Operating Expenses"),
      QStringLiteral("Total Other Income Expense"),
      QStringLiteral("Net Income"),
      QStringLiteral("Total Current Assets"),
      QStringLiteral("Total Non-Current Assets"),
      QStringLiteral("Total Assets"),
      QStringLiteral("Total Current Liabilities"),
      QStringLiteral("Total Non-Current Liabilities"),
      QStringLiteral("Total Liabilities"),
      QStringLiteral("Total Stockholders Equity"),
      QStringLiteral("Total Equity"),
  };
  return names;
}

// Looks at the title only, so "Operating Expenses" gives true for the group as well as for the
// metric. A caller that wants metric rows alone has to check is_group() itself.
bool is_total_name(const QString &title) { return total_names().contains(title); }

QStringList db_fields(const QString &statement_type) {
  QStringList out;
  // The temporary tree lives until the call returns, and the keys are copied into the list, so
  // nothing refers to it afterwards. An unknown statement name yields an empty tree and so an
  // empty list.
  collect_fields(metrics_for_statement(statement_type), out);
  return out;
}

}  // namespace kelm::statements
