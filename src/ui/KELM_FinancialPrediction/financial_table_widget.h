#pragma once
// One statement tab of the prediction page: the statement as a tree of metrics over
// period columns (the history from the service, the periods the user adds, the periods
// the service predicts), with a "New" button under it.
//
// The cells' texts are the only store of values: sums and exchanges with the service
// read them back (core/statement_values.h, core/statement_exchange.h).

#include <QFont>
#include <QHBoxLayout>
#include <QMenu>
#include <QPoint>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <optional>
#include <utility>
#include <variant>

#include "core/json.h"
#include "core/statement_exchange.h"
#include "core/statement_metrics.h"

namespace kelm {

class FinancialPredictionWidget;

class FinancialTableWidget : public QWidget {
  Q_OBJECT

 public:
  // `parent` is the prediction page: the table tells it of input changes and "New".
  FinancialTableWidget(const QString &statement_type, QWidget *parent);

  // Column-0 data under Qt::UserRole.
  static inline const QString kAllowCustomItems = QStringLiteral("allow_custom_items");
  static inline const QString kCustom = QStringLiteral("custom");
  // Column-0 data under this role marks a total that restates the rows beside it.
  static constexpr int kRestatesSiblingsRole = Qt::UserRole + 1;
  // Column-1 data under this role: the whole name of a saved row whose name is shown cut.
  static constexpr int kWholeNameRole = Qt::UserRole + 2;
  // A row's name as Save All and the exchanges with the service use it: the whole name
  // kept for a row shown cut, unless the user has typed another since.
  static QString row_name(const QTreeWidgetItem *item);

  FinancialPredictionWidget *parent_widget = nullptr;
  QString statement_type;
  int max_prediction_periods = 30;
  QStringList future_periods;
  QStringList historical_periods;
  int num_periods = 0;
  int num_added_periods = 0;
  QSet<std::pair<QTreeWidgetItem *, int>> user_inputs;
  // Counts every time the rows were emptied or replaced.
  quint64 resets = 0;

  QTreeWidget *tree = nullptr;
  QHBoxLayout *button_layout = nullptr;
  QPushButton *new_button = nullptr;

  void set_num_periods(int periods) { num_periods = periods; }

  // Filling and display.
  void populate_table(const Json &data, const QString &statement_type);
  void add_metric_item(const statements::MetricDefinition &metric, const Json &data,
                       QTreeWidgetItem *parent_item = nullptr);
  static QString format_date(const QString &date_str);
  static QString format_value(const Json *value);
  void clear_table();
  // Rebuilds the table from saved rows; throws std::runtime_error, changing nothing, when
  // the rows cannot be read.
  void load_data(const Json &metrics_list);
  // The same for rows already read.
  void load_data(const statements::SavedTable &saved);
  static std::vector<statements::MetricDefinition> get_metrics_for_statement(const QString &statement_type);

  // Period columns.
  bool add_new_column();
  bool delete_last_column();
  void make_column_editable(int column_index);
  bool is_future_period(int column) const;
  bool has_user_inputs() const { return !user_inputs.isEmpty(); }
  bool has_user_inputs_in_future_periods() const;
  bool check_predict_button_status() const { return has_user_inputs_in_future_periods(); }

  // Saved rows.
  Json get_all_rows() const;
  void _collect_item_data(QTreeWidgetItem *item, Json &results) const;

  // The table's texts as the pure exchange functions read them.
  statements::TableSnapshot snapshot() const;
  // Leaf rows, depth first in display order.
  QList<QTreeWidgetItem *> leaf_items() const;
  QStringList header_texts() const;
  // Every row, depth first in display order.
  QList<QTreeWidgetItem *> all_items() const;

  // Detail rows and parent sums.
  static bool item_allows_custom_items(QTreeWidgetItem *item);
  void add_detailed_item(QTreeWidgetItem *parent_item);
  void delete_detailed_item(QTreeWidgetItem *item);
  // Re-sums parent_item and every ancestor, in one column or in every period column.
  void update_parent_sums(QTreeWidgetItem *parent_item, std::optional<int> column = std::nullopt);
  // Re-sums the given (group, column) cells and every group above them, each once.
  void update_sums(const QSet<std::pair<QTreeWidgetItem *, int>> &groups);
  // Fills `menu` with what the row offers; false when it offers nothing.
  bool build_context_menu(QTreeWidgetItem *item, QMenu &menu);
  // The user may type into future cells and rename detail rows; history, predicted
  // periods and metric names stay as the service gave them.
  bool cell_is_editable(QTreeWidgetItem *item, int column) const;

  // Prediction exchange.
  Json get_historical_data() const;
  std::variant<statements::PredictionPlan, QString> plan_predictions(const Json &predictions) const;
  void apply_predictions(const statements::PredictionPlan &plan);
  // Throws std::runtime_error, changing nothing, when the rows cannot be shown.
  void update_with_predictions(const Json &predictions);
  void add_future_period_column(const QString &period_label);

  static QFont total_font();

 public slots:
  void on_item_clicked(QTreeWidgetItem *item, int column);
  void on_item_changed(QTreeWidgetItem *item, int column);
  void open_context_menu(const QPoint &position);
  void new_prediction();

 signals:
  void inputs_changed();

 protected:
  void set_header_labels(const QStringList &labels);
  // Resize modes: column 0 to its contents, the metric column stretches, periods fit.
  void set_resize_modes();
  // Keeps the metric column readable: it stretches while the periods leave it room, and
  // otherwise keeps kMinMetricWidth (the user may widen it) and the view scrolls.
  void fit_metric_column();

 public:
  static constexpr int kMinMetricWidth = 240;

 protected:
  // Marks a typed cell that does not read as a number, so the user sees it is counted
  // as 0 and will not be saved.
  void mark_typed_cell(QTreeWidgetItem *item, int column);
  // Writes a cell the table computes itself; not counted as the user's input.
  void write_cell(QTreeWidgetItem *item, int column, const QString &text);
  void append_column(const QString &label);
  void add_plus_button(QTreeWidgetItem *row);
  // Tab goes from the tree to the rows' buttons in the order they are shown, top to
  // bottom, and then to "New", as the user sees them; not in the order they were made.
  void order_row_buttons();
  // The same for the button of a row just added.
  void place_row_button(QTreeWidgetItem *row);
  // The row shown just above `row` (its parent, or the last row of the sibling above it).
  QTreeWidgetItem *tree_row_above(QTreeWidgetItem *row) const;
  void follow_focus(QWidget *now);
  void connect_editing();
  int writing_ = 0;

  // Period columns are as wide as their widest cell in sight, the way a header fitting
  // its sections to their contents makes them, but measured only where something changed:
  // a whole column when it is filled or its widest cell narrows or goes, one cell when
  // it is written. A table out of sight measures nothing until it is shown.
  struct ColumnFit {
    int header_width = -1;
    int cell_width = -1;
    QTreeWidgetItem *widest = nullptr;
  };
  QList<ColumnFit> fits_;
  QSet<int> unmeasured_;
  // While rows are built, the columns are measured once at the end.
  int filling_ = 0;
  void measure_period_columns();
  void measure_column(int column);
  void measure_unmeasured_columns();
  void fit_cell(QTreeWidgetItem *item, int column);
  void apply_width(int column);
  // Drops what was known of a row about to go.
  void forget_row(QTreeWidgetItem *item);
};

}  // namespace kelm
