// The statement table's future part: detail rows, typed values summed into every
// ancestor, and the exchange of rows with the prediction service.
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "core/statement_values.h"
#include "ui/common/cell_ring.h"
#include "ui/common/focus_ring.h"
#include "ui/common/placement.h"

namespace kelm {
namespace {

// Opens an editor only where the table lets the user type, and remembers the size of
// each text it has measured: the view asks for every cell of a row to know the row's
// height, again after every change near it, and a cell's size follows from its text and
// font alone.
class CellDelegate : public ui::CellRingDelegate {
 public:
  CellDelegate(FinancialTableWidget *table, QTreeWidget *tree) : ui::CellRingDelegate(tree), table_(table), tree_(tree) {
    tree->installEventFilter(this);
  }

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const QVariant text = index.data(Qt::DisplayRole);
    const QVariant font = index.data(Qt::FontRole);
    // Anything beyond a text in a font is measured every time.
    if ((text.isValid() && text.typeId() != QMetaType::QString) || index.data(Qt::DecorationRole).isValid() ||
        index.data(Qt::CheckStateRole).isValid() || index.data(Qt::SizeHintRole).isValid())
      return QStyledItemDelegate::sizeHint(option, index);
    // A cell without a text at all is laid out apart from one with an empty text.
    Sizes &sizes = sizes_for(font);
    if (!text.isValid()) {
      if (!sizes.without_text.isValid()) sizes.without_text = QStyledItemDelegate::sizeHint(option, index);
      return sizes.without_text;
    }
    const QString string = text.toString();
    auto it = sizes.by_text.constFind(string);
    if (it != sizes.by_text.cend()) return *it;
    if (sizes.by_text.size() > kMaxSizes) sizes.by_text.clear();
    const QSize size = QStyledItemDelegate::sizeHint(option, index);
    sizes.by_text.insert(string, size);
    return size;
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != tree_) return QStyledItemDelegate::eventFilter(watched, event);
    // Another font or style measures differently.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
      sizes_.clear();
      fonts_.clear();
    }
    return false;
  }

  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QTreeWidgetItem *item = item_at(index);
    if (!item || !table_->cell_is_editable(item, index.column())) return nullptr;
    QWidget *editor = ui::CellRingDelegate::createEditor(parent, option, index);
    // The cell being typed into keeps the keyboard's ring: a field's frame wears it.
    if (auto *line = qobject_cast<QLineEdit *>(editor)) line->setFrame(true);
    return editor;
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

  // The sizes measured in one font of a cell: the tree's own when the cell sets none.
  struct Sizes {
    QHash<QString, QSize> by_text;
    QSize without_text;
  };
  // A table shows its cells in a few fonts only: found by comparing, without building a
  // key for every cell asked.
  Sizes &sizes_for(const QVariant &font) const {
    if (sizes_.empty()) sizes_.resize(1);
    if (!font.isValid()) return sizes_[0];
    const QFont f = qvariant_cast<QFont>(font);
    for (qsizetype i = 0; i < fonts_.size(); ++i)
      if (fonts_[i] == f) return sizes_[i + 1];
    if (fonts_.size() >= kMaxFonts) {
      fonts_.clear();
      sizes_.resize(1);
    }
    fonts_.append(f);
    sizes_.emplace_back();
    return sizes_.back();
  }

  static constexpr qsizetype kMaxSizes = 100000;
  static constexpr qsizetype kMaxFonts = 64;
  FinancialTableWidget *table_;
  QTreeWidget *tree_;
  mutable QList<QFont> fonts_;
  mutable std::vector<Sizes> sizes_;
};

}  // namespace

void FinancialTableWidget::connect_editing() {
  tree->setItemDelegate(new CellDelegate(this, tree));
  connect(tree, &QTreeWidget::customContextMenuRequested, this, &FinancialTableWidget::open_context_menu);
  connect(tree, &QTreeWidget::itemChanged, this, &FinancialTableWidget::on_item_changed);
}

void FinancialTableWidget::order_row_buttons() {
  QWidget *before = tree;
  for (QTreeWidgetItem *item : all_items())
    if (QWidget *button = tree->itemWidget(item, 0)) {
      QWidget::setTabOrder(before, button);
      before = button;
    }
  QWidget::setTabOrder(before, new_button);
}

void FinancialTableWidget::place_row_button(QTreeWidgetItem *row) {
  QWidget *button = tree->itemWidget(row, 0);
  if (!button) return;
  // The nearest row above with a button, in the order the rows are shown; else the tree.
  QWidget *before = nullptr;
  for (QTreeWidgetItem *above = tree_row_above(row); above && !before; above = tree_row_above(above))
    before = tree->itemWidget(above, 0);
  QWidget::setTabOrder(before ? before : tree, button);
}

QTreeWidgetItem *FinancialTableWidget::tree_row_above(QTreeWidgetItem *row) const {
  QTreeWidgetItem *parent = row->parent();
  const int index = parent ? parent->indexOfChild(row) : tree->indexOfTopLevelItem(row);
  if (index == 0) return parent;
  QTreeWidgetItem *above = parent ? parent->child(index - 1) : tree->topLevelItem(index - 1);
  while (above->childCount() > 0) above = above->child(above->childCount() - 1);
  return above;
}

void FinancialTableWidget::follow_focus(QWidget *now) {
  // A row's button reached by Tab may lie where the tree is scrolled away from: the tree
  // shows its row, and the page the button.
  if (!now || now->parentWidget() != tree->viewport() || !now->property(ui::kKeyboardFocusProperty).toBool()) return;
  for (QTreeWidgetItem *item : all_items())
    if (tree->itemWidget(item, 0) == now) {
      tree->scrollToItem(item);
      ui::bring_into_view(now);
      return;
    }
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
  place_row_button(row);
  for (int c = 2; c < tree->columnCount(); ++c) fit_cell(row, c);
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
  forget_row(item);
  if (!parent) {
    delete tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
    return;
  }
  parent->removeChild(item);
  // The row's "-" button goes with it (the view deletes it later, so a click on the
  // button itself can land here safely).
  delete item;
  measure_unmeasured_columns();
  update_parent_sums(parent);
  emit inputs_changed();
}

void FinancialTableWidget::update_parent_sums(QTreeWidgetItem *parent_item, std::optional<int> column) {
  if (!parent_item) return;
  QList<int> columns;
  if (column)
    columns << *column;
  else
    for (int c = 2; c < tree->columnCount(); ++c) columns << c;
  QSet<std::pair<QTreeWidgetItem *, int>> groups;
  for (int c : columns) groups.insert({parent_item, c});
  update_sums(groups);
}

void FinancialTableWidget::update_sums(const QSet<std::pair<QTreeWidgetItem *, int>> &groups) {
  // Every group above the changed ones, each once, the deepest first, so a sum is
  // written after all the sums it reads.
  struct Due {
    int depth;
    QTreeWidgetItem *row;
    int column;
  };
  QSet<std::pair<QTreeWidgetItem *, int>> seen;
  QList<Due> due;
  for (const auto &[group, column] : groups)
    for (QTreeWidgetItem *row = group; row; row = row->parent()) {
      if (seen.contains({row, column})) break;
      seen.insert({row, column});
      int depth = 0;
      for (QTreeWidgetItem *p = row->parent(); p; p = p->parent()) ++depth;
      due.append({depth, row, column});
    }
  std::stable_sort(due.begin(), due.end(), [](const Due &a, const Due &b) { return a.depth > b.depth; });
  for (const Due &d : due) {
    QStringList texts;
    for (int i = 0; i < d.row->childCount(); ++i) {
      QTreeWidgetItem *child = d.row->child(i);
      // A total that restates its neighbours is not one of the group's components.
      if (child->data(0, kRestatesSiblingsRole).toBool()) continue;
      texts << child->text(d.column);
    }
    write_cell(d.row, d.column, statements::sum_cell_texts(texts));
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
    // Clearing a mark that is not there still tells the view the cell changed, and it
    // measures the row again: only clear what is set.
    if (item->data(column, Qt::ForegroundRole).isValid()) item->setData(column, Qt::ForegroundRole, QVariant());
    if (item->data(column, Qt::ToolTipRole).isValid()) item->setData(column, Qt::ToolTipRole, QVariant());
  } else {
    item->setForeground(column, QColor(Qt::red));
    item->setToolTip(column, QStringLiteral("Not a number: counted as 0 in the sums above, and Save All refuses it. "
                                            "Type numbers like 8.5 or 1234.5."));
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

std::variant<statements::PredictionPlan, QString> FinancialTableWidget::plan_predictions(
    const Json &predictions) const {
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
  update_sums(to_sum);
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
