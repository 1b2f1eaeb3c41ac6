// The three metric trees, row by row: titles, keys, nesting, groups, totals.
#include <QtTest>

#include "core/statement_metrics.h"

using namespace kelm::statements;

namespace {

// One line per row: two spaces per level, the title, then the key or "group", and
// " total" for a bold-italic total.
void outline(const std::vector<MetricDefinition> &rows, int depth, QStringList &out) {
  // The walk is pre-order: a row is written before its children, and siblings keep their order, so
  // the list reads like the statement from top to bottom. A row without children ends the
  // recursion, because its empty list gives the loop nothing to do.
  for (const MetricDefinition &row : rows) {
    // Depth 2 gives four spaces, as in "    Inventory inventory". A group shows the word "group"
    // where its key would stand, so the outline does not check what db_field holds for a group.
    QString line =
        QString(depth * 2, u' ') + row.display_name + u' ' + (row.is_group() ? QStringLiteral("group") : row.db_field);
    // The lookup goes by title alone, and a group may share its title with a total: the income
    // statement has "Operating Expenses" as a group and again as the total below it. Testing
    // is_group() first keeps the mark off the group.
    if (!row.is_group() && is_total_name(row.display_name)) line += QStringLiteral(" total");
    out << line;
    outline(row.children, depth + 1, out);
  }
}

// Flattens a whole statement into lines that can be compared with a literal list. Top-level rows
// start at depth 0, without indent.
QStringList outline_of(const QString &statement) {
  QStringList out;
  outline(metrics_for_statement(statement), 0, out);
  return out;
}

}  // namespace

// QtTest runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name without the ending. That test then runs once per table row and reads
// its columns by name with QFETCH, so the column names in both slots must agree.
class TestStatementMetrics : public QObject {
  Q_OBJECT

 private slots:
  void trees_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("expected");
    // Both "Operating Expenses" lines are meant: the group holds the detail rows, and the row
    // after it carries the key operating_expenses. Of these 16 lines, 11 have no indent, which is
    // the size top_level_counts expects.
    QTest::newRow("income")
        << "Income Statement"
        << QStringList{
               "Total Revenue total_revenue",
               "Cost of Revenue cost_of_revenue",
               "Gross Profit gross_profit",
               "Operating Expenses group",
               "  Research and Development Expenses research_and_development_expenses",
               "  Selling, General and Administrative Expenses selling_general_administrative_expenses",
               "Operating Expenses operating_expenses total",
               "Operating Income operating_income",
               "Other Income/Expenses group",
               "  Interest Income interest_income",
               "  Interest Expense interest_expense",
               "  Other Expenses other_expenses",
               "Total Other Income Expense other_non_operating_income_expense total",
               "Income Before Tax income_before_tax",
               "Income Tax Expense income_tax_expense",
               "Net Income net_income total",
           };
    // The one tree here with three levels. The totals of current and non-current items stand
    // beside their groups, inside Assets or Liabilities, while "Total Stockholders Equity" stands
    // outside the equity group at the top level.
    QTest::newRow("balance")
        << "Balance Sheet"
        << QStringList{
               "Assets group",
               "  Current Assets group",
               "    Cash and Cash Equivalents cash_and_cash_equivalents",
               "    Short-Term Investments short_term_investments",
               "    Accounts Receivable accounts_receivable",
               "    Inventory inventory",
               "    Other Current Assets other_current_assets",
               "  Total Current Assets total_current_assets total",
               "  Non-Current Assets group",
               "    Property, Plant and Equipment, Net property_plant_equipment_net",
               "    Goodwill goodwill",
               "    Intangible Assets intangible_assets",
               "    Long-Term Investments long_term_investments",
               "    Tax Assets tax_assets",
               "    Other Non-Current Assets other_non_current_assets",
               "  Total Non-Current Assets total_non_current_assets total",
               "  Other Assets other_assets",
               "  Total Assets total_assets total",
               "Liabilities group",
               "  Current Liabilities group",
               "    Accounts Payable accounts_payable",
               "    Short-Term Debt short_term_debt",
               "    Tax Payables tax_payables",
               "    Deferred Revenues deferred_revenue",
               "    Other Current Liabilities other_current_liabilities",
               "  Total Current Liabilities total_current_liabilities total",
               "  Non-Current Liabilities group",
               "    Long-Term Debt long_term_debt",
               "    Deferred Revenue Non-Current deferred_revenue_non_current",
               "    Deferred Tax Liabilities Non-Current deferred_tax_liabilities_non_current",
               "    Other Non-Current Liabilities other_non_current_liabilities",
               "  Total Non-Current Liabilities total_non_current_liabilities total",
               "  Other Liabilities other_liabilities",
               "  Total Liabilities total_liabilities total",
               "Shareholders' Equity group",
               "  Common Stock common_stock",
               "  Preferred Stock preferred_stock",
               "  Retained Earnings retained_earnings",
               "  Accumulated Other Comprehensive Income/Loss accumulated_other_comprehensive_income_loss",
               "  Other Total Stockholders Equity other_total_stockholders_equity",
               "Total Stockholders Equity total_shareholders_equity total",
               "Minority Interest minority_interest",
               "Total Equity total_equity total",
           };
    // Net income appears here under its own key, net_income_cf, while the income statement uses
    // net_income. The title is the same in both, so both rows are marked as totals.
    QTest::newRow("cash flow")
        << "Cash Flow Statement"
        << QStringList{
               "Operating Activities group",
               "  Net Income net_income_cf total",
               "  Depreciation and Amortization depreciation_and_amortization",
               "  Deferred Income Tax deferred_income_tax",
               "  Stock-Based Compensation stock_based_compensation",
               "  Change in Working Capital change_in_working_capital",
               "  Other Non-Cash Items other_non_cash_items",
               "Net Cash Provided by Operating Activities net_cash_provided_by_operating_activities total",
               "Investing Activities group",
               "  PP&E Investment investments_in_property_plant_and_equipment",
               "  Acquisition of Businesses acquisition_of_businesses_net_of_cash_acquired",
               "  Purchase of Investments purchase_of_investments",
               "  Sale of Investments sale_of_investments",
               "  Other Investing Activities other_investing_activities",
               "Net Cash Used for Investing Activities net_cash_used_for_investing_activities total",
               "Financing Activities group",
               "  Proceeds from Issuance of Common Stock proceeds_from_issuance_of_common_stock",
               "  Repurchase of Common Stock repurchase_of_common_stock",
               "  Dividends Payment payment_of_dividends",
               "  Repayments of Long-Term Debt repayments_of_long_term_debt",
               "  Other Financing Activities other_financing_activities",
               "Net Cash Provided by Financing Activities net_cash_provided_by_financing_activities total",
               "Effect of Exchange Rate Changes on Cash effect_of_exchange_rate_changes_on_cash",
               "Net Change in Cash net_change_in_cash",
               "Cash at Beginning of Period cash_at_beginning_of_period",
               "Cash at End of Period cash_at_end_of_period",
               "Free Cash Flow free_cash_flow total",
           };
  }
  void trees() {
    QFETCH(QString, statement);
    QFETCH(QStringList, expected);
    const QStringList actual = outline_of(statement);
    // The loop runs to the longer list, and value(i) past the end of the shorter one gives an
    // empty string, so a missing or extra row fails too. Comparing line by line makes the failure
    // show the first row that differs.
    for (int i = 0; i < qMax(actual.size(), expected.size()); ++i) QCOMPARE(actual.value(i), expected.value(i));
  }

  void top_level_counts() {
    QCOMPARE(metrics_for_statement("Income Statement").size(), size_t(11));
    QCOMPARE(metrics_for_statement("Balance Sheet").size(), size_t(6));
    QCOMPARE(metrics_for_statement("Cash Flow Statement").size(), size_t(11));
    QCOMPARE(statement_names(), (QStringList{"Income Statement", "Balance Sheet", "Cash Flow Statement"}));
    // The trees above mark 3, 8 and 5 rows as totals, 16 together, but "Net Income" is among them
    // twice, which leaves 15 different names.
    QCOMPARE(total_names().size(), 15);
  }

  void every_group_accepts_detail_rows() {
    for (const QString &name : statement_names()) {
      // The type is spelled out because the lambda calls itself by name, which a variable declared
      // with auto could not do in its own initializer. A failed check returns from the current
      // call of walk only, so the callers go on with their remaining rows.
      std::function<void(const std::vector<MetricDefinition> &)> walk = [&](const auto &rows) {
        for (const MetricDefinition &row : rows) {
          QCOMPARE(row.allow_custom_items, row.is_group());
          // Checks both directions: a group without children fails, and so does a plain row that
          // has some.
          QVERIFY(row.is_group() == !row.children.empty());
          walk(row.children);
        }
      };
      // The returned rows are a temporary that lives until this call ends, so the references used
      // inside walk stay valid.
      walk(metrics_for_statement(name));
    }
  }

  // Only the totals that sum rows beside them in the same group are left out of the
  // group's own sum; cash-flow net income is a component of operating cash.
  void totals_that_restate_their_neighbours() {
    QStringList restating;
    for (const QString &name : statement_names()) {
      std::function<void(const std::vector<MetricDefinition> &)> walk = [&](const auto &rows) {
        for (const MetricDefinition &row : rows) {
          // Titles are gathered in walking order, statement by statement, so the expected list
          // below depends on the row order as well as on the flags.
          if (row.restates_siblings) restating << row.display_name;
          walk(row.children);
        }
      };
      walk(metrics_for_statement(name));
    }
    // Comparing the full list also proves that no row of the income or cash flow statement has the
    // flag. "Total Stockholders Equity" is absent as well: the rows it sums are inside the group
    // above it, not beside it.
    QCOMPARE(restating,
             (QStringList{"Total Current Assets", "Total Non-Current Assets", "Total Assets",
                          "Total Current Liabilities", "Total Non-Current Liabilities", "Total Liabilities"}));
  }

  // A statement is found by its exact name only: case, the full wording and blanks at the end all
  // count.
  void other_names_give_nothing_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("lower case") << "income statement";
    QTest::newRow("short") << "Balance";
    QTest::newRow("empty") << "";
    QTest::newRow("trailing blank") << "Cash Flow Statement ";
  }
  void other_names_give_nothing() {
    QFETCH(QString, name);
    QVERIFY(metrics_for_statement(name).empty());
  }

  void each_call_is_a_fresh_copy() {
    auto first = metrics_for_statement("Balance Sheet");
    // Both a nested list and a title are changed, so the second call must come back unaffected at
    // either depth. "Assets" has six direct children: two groups, their two totals, "Other Assets"
    // and "Total Assets".
    first[0].children.clear();
    first[0].display_name = "Changed";
    const auto second = metrics_for_statement("Balance Sheet");
    QCOMPARE(second[0].display_name, QString("Assets"));
    QCOMPARE(second[0].children.size(), size_t(6));
  }
};

// The tests call plain functions and need no event loop, so this main creates no application
// object.
QTEST_APPLESS_MAIN(TestStatementMetrics)
#include "tst_statement_metrics.moc"
