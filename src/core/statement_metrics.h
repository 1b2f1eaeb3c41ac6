#pragma once
// The three financial statements as fixed trees of metrics: which rows a statement
// table shows, in which order and nesting, which rows are drawn as totals, which rows
// accept detail rows of the user's own, and under which key (`db_field`) each metric's
// value stands in the service's historical period records. The stand-in service builds
// its sample statements from the same table.

#include <QString>
#include <QStringList>
#include <vector>

namespace kelm::statements {

inline const QString kIncomeStatement = QStringLiteral("Income Statement");
inline const QString kBalanceSheet = QStringLiteral("Balance Sheet");
inline const QString kCashFlowStatement = QStringLiteral("Cash Flow Statement");

// The three statement names, always in this order.
const QStringList &statement_names();

struct MetricDefinition {
  QString display_name;
  // The key of the metric's value in a historical record; empty on group rows.
  QString db_field;
  // Group rows accept detail rows; metric rows never look at it.
  bool allow_custom_items = false;
  // A metric row that restates the sum of rows beside it ("Total Current Assets" under
  // "Assets"). A group's own sum leaves such rows out, or it would count them twice.
  bool restates_siblings = false;
  std::vector<MetricDefinition> children;

  bool is_group() const { return db_field.isEmpty(); }
};

// The top-level rows of a statement, a fresh copy per call; any other name than the
// three exact statement names gives an empty list.
std::vector<MetricDefinition> metrics_for_statement(const QString &statement_type);

// The 15 titles that are drawn bold italic wherever a metric row carries them.
const QStringList &total_names();
bool is_total_name(const QString &title);

// Every db_field of a statement, in display order.
QStringList db_fields(const QString &statement_type);

}  // namespace kelm::statements
