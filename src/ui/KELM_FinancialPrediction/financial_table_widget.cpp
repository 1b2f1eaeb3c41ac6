/*
 * Builds and runs one statement table: a tree whose rows are metrics and whose columns from index
 * 2 on are periods. A table is filled either from history records, as nested groups, or from a
 * saved table, as flat rows; periods are then appended or removed at the right end, and leaf rows
 * are read back out for prediction and saving. Two counters steer the change signals: writing_
 * keeps the table's own writes from counting as typed input, and filling_ holds back width
 * measuring until a bulk change is done. Column widths are cached per column with the widest row,
 * so those row pointers must be dropped whenever rows go.
 */
#include "KELM_FinancialPrediction/financial_table_widget.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/page_style.h"
#include "KELM_FinancialPrediction/statement_tree.h"
#include "core/numbers.h"
#include "core/statement_values.h"
#include "core/text_bounds.h"

namespace kelm {
namespace {

// Calls back when the watched widget meets an event of one kind.
class EventWatcher : public QObject {
 public:
  // The watcher is a child of the widget it watches, so it is deleted with that widget and needs
  // no owner of its own.
  EventWatcher(QWidget *watched, QEvent::Type type, std::function<void()> met)
      : QObject(watched), type_(type), met_(std::move(met)) {
    watched->installEventFilter(this);
  }

 protected:
  // Returning false lets the widget still handle the event itself; the callback runs before that.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == type_) met_();
    return false;
  }

 private:
  QEvent::Type type_;
  std::function<void()> met_;
};

// A row counts toward its columns' widths only while it is in sight.
bool in_sight(const QTreeWidgetItem *item) {
  if (item->isHidden()) return false;
  for (const QTreeWidgetItem *p = item->parent(); p; p = p->parent())
    if (!p->isExpanded() || p->isHidden()) return false;
  return true;
}

}  // namespace

FinancialTableWidget::FinancialTableWidget(const QString &statement, QWidget *parent)
    : QWidget(parent), parent_widget(qobject_cast<FinancialPredictionWidget *>(parent)), statement_type(statement) {
  auto *layout = new QVBoxLayout(this);
  tree = new StatementTree(this);
  tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tree->setColumnCount(2);
  tree->setHeaderLabels({QString(), QStringLiteral("Metric")});
  set_resize_modes();
  // The viewport is watched, not the tree, because a vertical scroll bar appearing narrows the
  // viewport without resizing the tree.
  new EventWatcher(tree->viewport(), QEvent::Resize, [this] { fit_metric_column(); });
  new EventWatcher(tree, QEvent::Show, [this] {
    // Columns changed while the table was hidden are measured first, since the metric column is
    // fitted against their widths.
    measure_unmeasured_columns();
    fit_metric_column();
  });
  // fit_cell does not look at writing_, so sums and predictions the table writes widen their
  // columns just as typed values do.
  connect(tree, &QTreeWidget::itemChanged, this, &FinancialTableWidget::fit_cell);
  // Opening or closing a group changes which rows are in sight, so the widest cell of any period
  // column may be another one afterwards. During a fill this is skipped, as the fill measures once
  // at its end.
  auto remeasure = [this] {
    if (filling_ == 0) measure_period_columns();
  };
  connect(tree, &QTreeWidget::itemExpanded, this, remeasure);
  connect(tree, &QTreeWidget::itemCollapsed, this, remeasure);
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(tree);

  button_layout = new QHBoxLayout;
  button_layout->addStretch();
  new_button = new QPushButton(QStringLiteral("New"), this);
  new_button->setStyleSheet(prediction::kActionButtonStyle);
  button_layout->addWidget(new_button);
  layout->addLayout(button_layout);

  connect(tree, &QTreeWidget::itemClicked, this, &FinancialTableWidget::on_item_clicked);
  connect(new_button, &QPushButton::clicked, this, &FinancialTableWidget::new_prediction);
  connect_editing();
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { follow_focus(now); });
  // Without a prediction page as its parent the table still works, but nothing listens for its
  // inputs and "New" does nothing.
  if (parent_widget)
    connect(this, &FinancialTableWidget::inputs_changed, parent_widget,
            &FinancialPredictionWidget::update_predict_save_buttons);
}

std::vector<statements::MetricDefinition> FinancialTableWidget::get_metrics_for_statement(const QString &statement) {
  return statements::metrics_for_statement(statement);
}

QString FinancialTableWidget::format_date(const QString &date_str) { return statements::format_report_date(date_str); }

QString FinancialTableWidget::format_value(const Json *value) { return statements::format_statement_value(value); }

void FinancialTableWidget::set_header_labels(const QStringList &labels) {
  // The count is set explicitly because setHeaderLabels adds columns for extra labels but does not
  // remove any: going from 7 columns to 4 labels would leave three old columns standing.
  tree->setColumnCount(int(labels.size()));
  tree->setHeaderLabels(labels);
}

void FinancialTableWidget::set_resize_modes() {
  QHeaderView *header = tree->header();
  header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  // Stretch is only the starting mode; fit_metric_column below switches to a fixed minimum when
  // the periods leave too little room.
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  // The period columns get the widths fitting to their contents gives, measured here where
  // a column changes: the header's own fitting measures every cell after every edit.
  for (int c = 2; c < tree->columnCount(); ++c) header->setSectionResizeMode(c, QHeaderView::Fixed);
  measure_period_columns();
  fit_metric_column();
}

void FinancialTableWidget::measure_period_columns() {
  fits_.resize(tree->columnCount());
  for (int c = 2; c < tree->columnCount(); ++c) measure_column(c);
}

// Walks the rows in sight and keeps the greatest cell width with the row that has it. On a tie the
// first row stays: widths 40, 62, 62 record the second row, and should that one narrow, fit_cell
// measures again and finds the third.
void FinancialTableWidget::measure_column(int column) {
  fits_.resize(tree->columnCount());
  ColumnFit &fit = fits_[column];
  // Reset before the visibility check, so even a hidden table keeps no pointer to a row that a
  // clear has deleted.
  fit = ColumnFit{};
  if (!tree->isVisible()) {
    // Out of sight the measuring is put off: the column is noted here and measured when the tree
    // is shown.
    unmeasured_.insert(column);
    return;
  }
  unmeasured_.remove(column);
  fit.header_width = tree->header()->sectionSizeHint(column);
  // The constructor always creates the tree as a StatementTree, which is what makes this cast
  // valid.
  auto *view = static_cast<StatementTree *>(tree);
  std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
    if (item->isHidden()) return;
    const int width = view->cell_width(item, column);
    if (width > fit.cell_width) {
      fit.cell_width = width;
      fit.widest = item;
    }
    if (item->isExpanded())
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
  apply_width(column);
}

void FinancialTableWidget::measure_unmeasured_columns() {
  if (unmeasured_.isEmpty()) return;
  // The set is taken out before the loop because measure_column changes unmeasured_ itself, and
  // puts a column back if the tree is still hidden.
  const QSet<int> columns = std::exchange(unmeasured_, {});
  for (int c : columns)
    if (c >= 2 && c < tree->columnCount()) measure_column(c);
}

// Keeps a column's width right after one cell changed, mostly without a walk. With a widest cell
// of 62, a cell growing to 70 simply becomes the widest; another cell shrinking to 50 changes
// nothing; only the widest one shrinking calls for measuring the whole column.
void FinancialTableWidget::fit_cell(QTreeWidgetItem *item, int column) {
  if (filling_ > 0 || !item || column < 2 || column >= tree->columnCount() || !in_sight(item)) return;
  if (!tree->isVisible() || unmeasured_.contains(column) || column >= fits_.size()) {
    measure_column(column);
    return;
  }
  ColumnFit &fit = fits_[column];
  const int width = static_cast<StatementTree *>(tree)->cell_width(item, column);
  if (width > fit.cell_width) {
    fit.cell_width = width;
    fit.widest = item;
  } else if (item == fit.widest && width < fit.cell_width) {
    // The widest cell narrowed: another may be widest now.
    measure_column(column);
    return;
  }
  apply_width(column);
}

void FinancialTableWidget::apply_width(int column) {
  QHeaderView *header = tree->header();
  // The last column stretches over what is left, as a fitted one did.
  if (column == tree->columnCount() - 1 && header->stretchLastSection()) return;
  const ColumnFit &fit = fits_[column];
  // The wider of header and cells wins, within the header's limits: a header of 55 over cells of
  // 62 gives 62.
  const int width = std::clamp(std::max(fit.header_width, fit.cell_width), header->minimumSectionSize(),
                               header->maximumSectionSize());
  if (header->sectionSize(column) == width) return;
  header->resizeSection(column, width);
  // A period column that changed width leaves more or less room for the metric column.
  fit_metric_column();
}

// Must run while the row still exists, before it is deleted. The walk goes up from the widest row,
// so a column is also caught when its widest cell lies in a descendant of the row. The columns are
// only marked here, because the row is still in the tree and would be measured again.
void FinancialTableWidget::forget_row(QTreeWidgetItem *item) {
  for (int c = 2; c < fits_.size(); ++c)
    for (QTreeWidgetItem *p = fits_[c].widest; p; p = p->parent())
      if (p == item) {
        fits_[c].widest = nullptr;
        unmeasured_.insert(c);
        break;
      }
}

// Lets the metric column stretch while that leaves it at least kMinMetricWidth, and otherwise
// gives it that width, so the tree scrolls sideways. For instance, a viewport of 800 with 650
// taken by the others leaves 150, too little if the minimum were 200.
void FinancialTableWidget::fit_metric_column() {
  QHeaderView *header = tree->header();
  if (tree->columnCount() < 2) return;
  // Out of sight the widths are not known yet; the table fits the column when shown.
  if (!tree->isVisible()) return;
  const QAbstractItemView *view = tree;  // the tree keeps its own override to itself
  int others = std::max(header->sectionSizeHint(0), view->sizeHintForColumn(0));
  // The cached widths serve where they are current; a column still waiting to be measured is asked
  // of the view instead.
  for (int c = 2; c < tree->columnCount(); ++c)
    others += c < fits_.size() && !unmeasured_.contains(c)
                  ? std::max(fits_[c].header_width, fits_[c].cell_width)
                  : std::max(header->sectionSizeHint(c), view->sizeHintForColumn(c));
  const bool room = tree->viewport()->width() - others >= kMinMetricWidth;
  const QHeaderView::ResizeMode wanted = room ? QHeaderView::Stretch : QHeaderView::Interactive;
  // Stopping when the mode is already right also keeps a width the user has dragged while the
  // column is Interactive.
  if (header->sectionResizeMode(1) == wanted) return;
  header->setSectionResizeMode(1, wanted);
  if (!room) header->resizeSection(1, kMinMetricWidth);
  // Back to stretching, the header does not lay its sections out again by itself.
  else
    QMetaObject::invokeMethod(header, "resizeSections", Qt::QueuedConnection);
}

QStringList FinancialTableWidget::header_texts() const {
  QStringList texts;
  const QTreeWidgetItem *header = tree->headerItem();
  for (int c = 0; c < tree->columnCount(); ++c) texts << header->text(c);
  return texts;
}

void FinancialTableWidget::write_cell(QTreeWidgetItem *item, int column, const QString &text) {
  // setText reports a change, which on_item_changed would otherwise take for typing. A counter
  // rather than a flag, because callers nest: delete_last_column holds it at 1, this raises it to
  // 2 and returns it to 1.
  ++writing_;
  item->setText(column, text);
  --writing_;
  // What the table writes replaces a refused text, and its mark with it.
  mark_typed_cell(item, column);
}

// Replaces the whole table with history records; null or an empty array gives a single placeholder
// row. Throws std::runtime_error when the records cannot be read.
void FinancialTableWidget::populate_table(const Json &data, const QString &statement) {
  const bool no_data = data.is_null() || (data.is_array() && data.empty());
  // Checked before anything is cleared: records the table cannot read leave it as it was.
  if (!no_data)
    if (auto problem = statements::check_history_records(data)) throw std::runtime_error(to_std(*problem));
  ++resets;
  tree->clear();
  future_periods.clear();
  num_added_periods = 0;
  // The entries are keyed by row pointers, which the clear above has made invalid.
  user_inputs.clear();
  if (no_data) {
    historical_periods.clear();
    auto *row = new QTreeWidgetItem(QStringList{QString(), QStringLiteral("No data available")});
    tree->addTopLevelItem(row);
    measure_period_columns();
    return;
  }

  // The service lists the newest period first; the table shows the oldest on the left.
  Json records = Json::array();
  // Records for 2023, 2022, 2021 become 2021, 2022, 2023 and land in columns 2, 3 and 4. Headers
  // and cells are both built from this reversed list, so they stay aligned.
  for (auto it = data.rbegin(); it != data.rend(); ++it) records.push_back(*it);

  QStringList labels{QString(), QStringLiteral("Metric")};
  historical_periods.clear();
  for (const Json &record : records) {
    const QString label = format_date(to_q(record.at("report_date").get<std::string>()));
    labels << label;
    historical_periods << label;
  }
  set_header_labels(labels);
  // Adding and expanding rows would otherwise measure the period columns again for each group;
  // set_resize_modes measures them once at the end.
  ++filling_;
  for (const statements::MetricDefinition &definition : get_metrics_for_statement(statement))
    add_metric_item(definition, records, nullptr);
  --filling_;
  // Tab order follows the rows, so it is set only when all the rows and their buttons are in
  // place.
  order_row_buttons();
  set_resize_modes();
}

// Adds one metric and, for a group, its children by recursion. A group gets no period texts here;
// a leaf gets one text per record.
void FinancialTableWidget::add_metric_item(const statements::MetricDefinition &metric, const Json &data,
                                           QTreeWidgetItem *parent_item) {
  auto attach = [&](QTreeWidgetItem *row) {
    if (parent_item)
      parent_item->addChild(row);
    else
      tree->addTopLevelItem(row);
  };
  if (metric.is_group()) {
    auto *row = new QTreeWidgetItem(QStringList{QString(), metric.display_name});
    row->setToolTip(1, metric.display_name);
    QFont font = row->font(1);
    font.setBold(true);
    font.setUnderline(true);
    row->setFont(1, font);
    // The row joins the tree before its button and its expansion are set, since both belong to the
    // view and need a row the tree already holds.
    attach(row);
    if (metric.allow_custom_items) {
      row->setData(0, Qt::UserRole, kAllowCustomItems);
      add_plus_button(row);
    }
    for (const statements::MetricDefinition &child : metric.children) add_metric_item(child, data, row);
    row->setExpanded(true);
    return;
  }
  QStringList texts{QString(), metric.display_name};
  const std::string field = to_std(metric.db_field);
  for (const Json &record : data) {
    // A field absent from a record is passed on as a null pointer, so the row still gets a text
    // for that period and the later values stay under their own headers.
    auto it = record.find(field);
    texts << format_value(it == record.end() ? nullptr : &*it);
  }
  auto *row = new QTreeWidgetItem(texts);
  // The metric column is narrow beside many periods: the whole title on hover.
  row->setToolTip(1, metric.display_name);
  if (statements::is_total_name(metric.display_name)) {
    // The italic in column 1 also serves as a mark: append_column looks for it, together with the
    // name, to style totals in added columns.
    for (int c = 0; c < texts.size(); ++c) row->setFont(c, total_font());
  }
  // update_sums skips rows with this mark. Beside parts of 100 and 50, a total of 150 would
  // otherwise bring the group to 300.
  if (metric.restates_siblings) row->setData(0, kRestatesSiblingsRole, true);
  attach(row);
  row->setFlags(row->flags() & ~Qt::ItemIsEditable);
}

QFont FinancialTableWidget::total_font() {
  QFont font;
  font.setBold(true);
  font.setItalic(true);
  return font;
}

void FinancialTableWidget::on_item_clicked(QTreeWidgetItem *item, int) {
  if (item && item->childCount() > 0) item->setExpanded(!item->isExpanded());
}

void FinancialTableWidget::clear_table() {
  ++resets;
  tree->clear();
  // Measuring straight after the clear resets the cached widths, whose widest rows no longer
  // exist.
  measure_period_columns();
  future_periods.clear();
  historical_periods.clear();
  user_inputs.clear();
  num_periods = 0;
  num_added_periods = 0;
}

void FinancialTableWidget::new_prediction() {
  if (parent_widget) parent_widget->reset_to_start();
}

// The rows are read completely before the table is touched, so a throw leaves it unchanged. A
// caller holding an already read SavedTable can use the other overload, and so check several
// statements before changing one.
void FinancialTableWidget::load_data(const Json &metrics_list) {
  auto read = statements::read_saved_rows(metrics_list, statements::max_statement_rows(statement_type));
  if (const QString *problem = std::get_if<QString>(&read)) throw std::runtime_error(to_std(*problem));
  load_data(std::get<statements::SavedTable>(read));
}

// Saved rows come back flat: each is a top-level row with no group above it, so typing in one has
// no sums to update.
void FinancialTableWidget::load_data(const statements::SavedTable &saved) {
  ++resets;
  tree->clear();
  user_inputs.clear();
  ++filling_;
  set_header_labels(QStringList{QString(), QStringLiteral("Metric")} + saved.labels);
  // A label is history only if it is neither listed as predicted nor reads as a future period.
  // snapshot() relies on this list to decide which columns predictions may not overwrite.
  historical_periods.clear();
  for (const QString &label : saved.labels)
    if (!saved.predicted_labels.contains(label) && !statements::is_future_period(label)) historical_periods << label;
  for (const statements::SavedTable::Row &row : saved.rows) {
    // The Metric column shows a line of a long name; the row keeps the whole of it.
    const QString shown = cut_text(row.name, statements::kMaxRowNameLength);
    auto *item = new QTreeWidgetItem(QStringList{QString(), shown} + row.cells);
    if (shown != row.name || row.name_cut) {
      // The whole name is kept beside the shown one so that row_name can return it for saving and
      // predicting.
      item->setData(1, kWholeNameRole, row.name);
      // The tip is rich text, which Qt wraps over several lines; escaping makes characters such as
      // an ampersand show as themselves.
      QString tip = QStringLiteral("<qt>") + row.name.toHtmlEscaped();
      if (row.name_cut)
        tip += QStringLiteral("<br><br>The saved name is longer than ") +
               format_whole(statements::kMaxSavedTextLength) +
               QStringLiteral(" characters: it is kept cut to these, and saved so.");
      item->setToolTip(1, tip + QStringLiteral("</qt>"));
    }
    if (row.custom) item->setData(0, Qt::UserRole, kCustom);
    if (row.has_history_point) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    tree->addTopLevelItem(item);
  }
  --filling_;
  set_resize_modes();
}

// The header text decides, not future_periods or the position: an appended column counts only if
// its label reads as a future period.
bool FinancialTableWidget::is_future_period(int column) const {
  return column >= 2 && statements::is_future_period(tree->headerItem()->text(column));
}

// A cell stays counted once typed into, even if its text was cleared again, because user_inputs
// records cells and not values.
bool FinancialTableWidget::has_user_inputs_in_future_periods() const {
  for (const auto &[item, column] : user_inputs)
    if (is_future_period(column)) return true;
  return false;
}

// The limit covers columns added for predictions too, as both kinds raise num_added_periods. With
// two added, the next is "Period 3"; at the limit nothing changes and the result is false.
bool FinancialTableWidget::add_new_column() {
  if (num_added_periods >= max_prediction_periods) return false;
  ++num_added_periods;
  const QString label = QStringLiteral("Period ") + QString::fromLatin1(std::to_string(num_added_periods));
  append_column(label);
  emit inputs_changed();
  return true;
}

// Adds a column at the right end, its index being the old column count. Callers raise
// num_added_periods themselves.
void FinancialTableWidget::append_column(const QString &label) {
  const int n = tree->columnCount();
  future_periods << label;
  // Only the new header is written: the others stay as they are.
  tree->setColumnCount(n + 1);
  tree->headerItem()->setText(n, label);
  tree->header()->setSectionResizeMode(n, QHeaderView::Fixed);
  // Setting fonts and flags reports changes like typing does. writing_ keeps them out of the
  // user's inputs, and filling_ avoids a measurement per row before the single one below.
  ++writing_;
  ++filling_;
  // Totals stay bold italic in the columns added after the history.
  for (QTreeWidgetItem *item : all_items())
    if (item->childCount() == 0 && item->font(1).italic() && statements::is_total_name(item->text(1)))
      item->setFont(n, total_font());
  make_column_editable(n);
  --filling_;
  --writing_;
  measure_column(n);
  // The column before it no longer stretches as the last one.
  if (n - 1 >= 2 && !unmeasured_.contains(n - 1)) apply_width(n - 1);
  // For a stretching last column apply_width returns before refitting the metric column, so it is
  // done here in any case.
  fit_metric_column();
}

// Removes only columns counted in num_added_periods, so false means there is none left and history
// stays.
bool FinancialTableWidget::delete_last_column() {
  if (num_added_periods == 0) return false;
  const int last_column_index = tree->columnCount() - 1;
  // Qt keeps the texts and marks of a removed column in its rows: clear them first, so a
  // column added again starts empty.
  ++writing_;
  ++filling_;
  for (QTreeWidgetItem *item : all_items()) {
    // Writing an empty text also takes off the red mark and its tip, through mark_typed_cell; the
    // font has to be cleared separately.
    write_cell(item, last_column_index, QString());
    item->setData(last_column_index, Qt::FontRole, QVariant());
  }
  --filling_;
  --writing_;
  tree->setColumnCount(last_column_index);
  // The cached width goes with the column, so one added later at the same index does not inherit
  // it.
  fits_.resize(last_column_index);
  unmeasured_.remove(last_column_index);
  fit_metric_column();
  --num_added_periods;
  if (!future_periods.isEmpty()) future_periods.removeLast();
  for (auto it = user_inputs.begin(); it != user_inputs.end();) {
    if (it->second >= last_column_index)
      it = user_inputs.erase(it);
    else
      ++it;
  }
  // Sent last, so that listeners find the column count, the counters and the inputs already in
  // step.
  emit inputs_changed();
  return true;
}

// Lists rows from the top down, each parent before its children, whether expanded or not. The Tab
// order of the row buttons is built on this order.
QList<QTreeWidgetItem *> FinancialTableWidget::all_items() const {
  QList<QTreeWidgetItem *> items;
  std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
    items << item;
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
  return items;
}

// Keeps the order of all_items, which predictions depend on: a plan names a leaf by its position
// here, so rows must not be added or removed between planning and applying. A group without
// children counts as a leaf.
QList<QTreeWidgetItem *> FinancialTableWidget::leaf_items() const {
  QList<QTreeWidgetItem *> leaves;
  for (QTreeWidgetItem *item : all_items())
    if (item->childCount() == 0) leaves << item;
  return leaves;
}

// Qt keeps this flag per row, not per cell, so the index only chooses between setting and clearing
// it. cell_is_editable then narrows typing to future periods, and to the name of custom rows.
void FinancialTableWidget::make_column_editable(int column_index) {
  for (QTreeWidgetItem *item : all_items()) {
    if (column_index >= 2)
      item->setFlags(item->flags() | Qt::ItemIsEditable);
    else
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
}

QString FinancialTableWidget::row_name(const QTreeWidgetItem *item) {
  const QVariant whole = item->data(1, kWholeNameRole);
  if (!whole.isValid()) return item->text(1);
  const QString name = whole.toString();
  // The whole name holds only while the cell still shows its cut form, so the limit must match the
  // one in load_data. Once the user types "Rent" over a long name, "Rent" is the name.
  return item->text(1) == cut_text(name, statements::kMaxRowNameLength) ? name : item->text(1);
}

statements::TableSnapshot FinancialTableWidget::snapshot() const {
  statements::TableSnapshot snap;
  snap.headers = header_texts();
  // With 7 columns of which 2 were added, this is 5, and columns 2 to 4 are looked at as possible
  // history.
  const int last_history = tree->columnCount() - num_added_periods;
  const QSet<QString> history(historical_periods.begin(), historical_periods.end());
  for (int c = 2; c < last_history; ++c)
    if (!is_future_period(c) && history.contains(snap.headers[c])) snap.history_columns << c;
  for (QTreeWidgetItem *leaf : leaf_items()) {
    statements::TableSnapshot::Leaf out;
    out.name = row_name(leaf);
    out.custom = leaf->data(0, Qt::UserRole).toString() == kCustom;
    // Columns 0 and 1 are included so that a cell has the same index as its header.
    for (int c = 0; c < tree->columnCount(); ++c) out.cells << leaf->text(c);
    snap.leaves.append(std::move(out));
  }
  return snap;
}

Json FinancialTableWidget::get_all_rows() const {
  Json results = Json::array();
  for (int i = 0; i < tree->topLevelItemCount(); ++i) _collect_item_data(tree->topLevelItem(i), results);
  return results;
}

// Only leaves are collected; a group's own cells are left out, as they hold sums of its children.
// Each leaf goes through saved_rows as a snapshot of its own, and what that yields is appended in
// row order.
void FinancialTableWidget::_collect_item_data(QTreeWidgetItem *item, Json &results) const {
  if (item->childCount() > 0) {
    for (int i = 0; i < item->childCount(); ++i) _collect_item_data(item->child(i), results);
    return;
  }
  statements::TableSnapshot one;
  one.headers = header_texts();
  statements::TableSnapshot::Leaf leaf;
  leaf.name = row_name(item);
  leaf.custom = item->data(0, Qt::UserRole).toString() == kCustom;
  for (int c = 0; c < tree->columnCount(); ++c) leaf.cells << item->text(c);
  one.leaves.append(std::move(leaf));
  for (const Json &row : statements::saved_rows(one)) results.push_back(row);
}

}  // namespace kelm
