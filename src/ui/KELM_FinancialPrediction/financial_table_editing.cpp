// The statement table's future part: detail rows, typed values summed into every
// ancestor, and the exchange of rows with the prediction service.
#include <QStyledItemDelegate>
#include <cstdio>
#include <stdexcept>

#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "core/statement_values.h"

namespace kelm {
namespace {

// Opens an editor only where the table lets the user type.
class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(FinancialTableWidget *table, QTreeWidget *tree)
      : QStyledItemDelegate(tree), table_(table), tree_(tree) {}

  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QTreeWidgetItem *item = item_at(index);
    if (!item || !table_->cell_is_editable(item, index.column())) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

 private:
  QTreeWidgetItem *item_at(const QModelIndex &index) const {
    // QTreeWidget keeps itemFromIndex to itself; walk from the row path instead.
    QList<int> path;
    for (QModelIndex i = index.siblingAtColumn(0); i.isValid(); i = i.parent()) path.prepend(i.row());
    if (path.isEmpty()) return nullptr;
    QTreeWidgetItem *item = tree_->topLevelItem(path.takeFirst());
    for (int row : path) {
      if (!item) return nullptr;
      item = item->child(row);
    }
    return item;
  }

  FinancialTableWidget *table_;
  QTreeWidget *tree_;
};

}  // namespace

void FinancialTableWidget::connect_editing() {
  tree->setItemDelegate(new CellDelegate(this, tree));
  connect(tree, &QTreeWidget::customContextMenuRequested, this, &FinancialTableWidget::open_context_menu);
  connect(tree, &QTreeWidget::itemChanged, this, &FinancialTableWidget::on_item_changed);
}

void FinancialTableWidget::add_plus_button(QTreeWidgetItem *row) {
  auto *button = new QPushButton(QStringLiteral("+"));
  connect(button, &QPushButton::clicked, this, [this, row] { add_detailed_item(row); });
  tree->setItemWidget(row, 0, button);
}

bool FinancialTableWidget::item_allows_custom_items(QTreeWidgetItem *item) {
  return item && item->data(0, Qt::UserRole).toString() == kAllowCustomItems;
}

bool FinancialTableWidget::cell_is_editable(QTreeWidgetItem *item, int column) const {
  if (!item || !(item->flags() & Qt::ItemIsEditable)) return false;
  if (column == 1) return item->data(0, Qt::UserRole).toString() == kCustom;
  return is_future_period(column);
}

void FinancialTableWidget::add_detailed_item(QTreeWidgetItem *parent_item) {
  if (!parent_item) return;
  QStringList texts{QString(), QStringLiteral("New Item")};
  for (int c = 2; c < tree->columnCount(); ++c) texts << QString();
  auto *row = new QTreeWidgetItem(texts);
  row->setFlags(row->flags() | Qt::ItemIsEditable);
  row->setData(0, Qt::UserRole, kCustom);
  parent_item->addChild(row);
  parent_item->setExpanded(true);
  auto *delete_button = new QPushButton(QStringLiteral("-"));
  connect(delete_button, &QPushButton::clicked, this, [this, row] { delete_detailed_item(row); });
  tree->setItemWidget(row, 0, delete_button);
}

void FinancialTableWidget::delete_detailed_item(QTreeWidgetItem *item) {
  if (!item) return;
  QTreeWidgetItem *parent = item->parent();
  for (auto it = user_inputs.begin(); it != user_inputs.end();) {
    if (it->first == item)
      it = user_inputs.erase(it);
    else
      ++it;
  }
  if (!parent) {
    delete tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
    return;
  }
  parent->removeChild(item);
  // The row's "-" button goes with it (the view deletes it later, so a click on the
  // button itself can land here safely).
  delete item;
  update_parent_sums(parent);
  emit inputs_changed();
}

void FinancialTableWidget::update_parent_sums(QTreeWidgetItem *parent_item, std::optional<int> column) {
  for (QTreeWidgetItem *row = parent_item; row; row = row->parent()) {
    QList<int> columns;
    if (column)
      columns << *column;
    else
      for (int c = 2; c < tree->columnCount(); ++c) columns << c;
    for (int c : columns) {
      QStringList texts;
      for (int i = 0; i < row->childCount(); ++i) {
        QTreeWidgetItem *child = row->child(i);
        // A total that restates its neighbours is not one of the group's components.
        if (child->data(0, kRestatesSiblingsRole).toBool()) continue;
        texts << child->text(c);
      }
      write_cell(row, c, statements::sum_cell_texts(texts));
    }
  }
}

void FinancialTableWidget::on_item_changed(QTreeWidgetItem *item, int column) {
  // The table's own writes (sums, predictions, cleared columns) are not the user's.
  if (writing_ > 0 || !item || column < 2) return;
  if (!is_future_period(column)) return;
  mark_typed_cell(item, column);
  update_parent_sums(item->parent(), column);
  user_inputs.insert({item, column});
  emit inputs_changed();
}

void FinancialTableWidget::mark_typed_cell(QTreeWidgetItem *item, int column) {
  const bool reads = item->text(column).trimmed().isEmpty() || statements::read_cell_number(item->text(column));
  ++writing_;
  if (reads) {
    item->setData(column, Qt::ForegroundRole, QVariant());
    item->setData(column, Qt::ToolTipRole, QVariant());
  } else {
    item->setForeground(column, QColor(Qt::red));
    item->setToolTip(column, QStringLiteral("Not a number: counted as 0 in the sums above, and Save All refuses it. "
                                            "Type numbers like 8.5 or 1,234.5."));
  }
  --writing_;
}

bool FinancialTableWidget::build_context_menu(QTreeWidgetItem *item, QMenu &menu) {
  if (!item) return false;
  if (item->childCount() == 0) {
    auto *button = qobject_cast<QPushButton *>(tree->itemWidget(item, 0));
    if (button && button->text() == QLatin1String("-")) {
      connect(menu.addAction(QStringLiteral("Delete Item")), &QAction::triggered, this,
              [this, item] { delete_detailed_item(item); });
      return true;
    }
    return false;
  }
  if (item_allows_custom_items(item)) {
    connect(menu.addAction(QStringLiteral("Add Detailed Item")), &QAction::triggered, this,
            [this, item] { add_detailed_item(item); });
    return true;
  }
  return false;
}

void FinancialTableWidget::open_context_menu(const QPoint &position) {
  QTreeWidgetItem *item = tree->itemAt(position);
  if (!item) return;
  QMenu menu(this);
  build_context_menu(item, menu);
  menu.exec(tree->viewport()->mapToGlobal(position));
}

Json FinancialTableWidget::get_historical_data() const { return statements::historical_data(snapshot()); }

std::variant<statements::PredictionPlan, QString> FinancialTableWidget::plan_predictions(const Json &predictions) const {
  const statements::TableSnapshot snap = snapshot();
  QStringList names;
  for (const auto &leaf : snap.leaves) names << leaf.name;
  QSet<int> locked(snap.history_columns.begin(), snap.history_columns.end());
  return statements::plan_predictions(predictions, snap.headers, names, locked,
                                     statements::max_statement_rows(statement_type));
}

void FinancialTableWidget::apply_predictions(const statements::PredictionPlan &plan) {
  const QList<QTreeWidgetItem *> leaves = leaf_items();
  for (const QString &label : plan.new_columns) add_future_period_column(label);
  QSet<std::pair<QTreeWidgetItem *, int>> to_sum;
  for (const auto &write : plan.writes) {
    QTreeWidgetItem *leaf = leaves.value(write.leaf);
    if (!leaf) continue;
    write_cell(leaf, write.column, write.text);
    if (is_future_period(write.column) && leaf->parent()) to_sum.insert({leaf->parent(), write.column});
  }
  // A label the service shares with a future column overwrites values there: keep the
  // groups above them in step.
  for (const auto &[parent, column] : to_sum) update_parent_sums(parent, column);
  for (const QString &warning : plan.warnings) std::printf("%s\n", qPrintable(warning));
  if (!plan.warnings.isEmpty()) std::fflush(stdout);
}

void FinancialTableWidget::update_with_predictions(const Json &predictions) {
  auto plan = plan_predictions(predictions);
  if (const QString *problem = std::get_if<QString>(&plan)) throw std::runtime_error(to_std(*problem));
  apply_predictions(std::get<statements::PredictionPlan>(plan));
}

void FinancialTableWidget::add_future_period_column(const QString &period_label) {
  ++num_added_periods;
  append_column(period_label);
}

}  // namespace kelm
