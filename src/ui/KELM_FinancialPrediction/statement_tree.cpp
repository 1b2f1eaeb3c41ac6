#include "KELM_FinancialPrediction/statement_tree.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>
#include <QStyleOptionHeader>
#include <algorithm>

#include "ui/common/placement.h"

namespace kelm {
namespace {

// Where the names are held in `view` (the tree's viewport or its header's): at the left edge
// of what the user sees of it, once the name column's own place is scrolled past that
// edge, by the tree or by the page around it; empty while the column shows where it stands.
QRect held_names_place(const QHeaderView *columns, const QWidget *view) {
  if (columns->isRightToLeft() || columns->count() < 3 || columns->isSectionHidden(1) || columns->visualIndex(1) != 1)
    return {};
  const QRect seen = ui::seen_part(view);
  if (seen.isEmpty() || columns->sectionViewportPosition(1) >= seen.left()) return {};
  // Never so wide that no period is left in sight beside the names.
  return {seen.left(), 0, std::min(columns->sectionSize(1), seen.width() / 2), view->height()};
}

// The name column's title, held over the header where the names are held below it: the
// title of the period passing under the names would otherwise stand over them.
class HeldTitle : public QWidget {
 public:
  explicit HeldTitle(QHeaderView *header) : QWidget(header->viewport()), header_(header) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    QStyleOptionHeader option;
    option.initFrom(header_);
    option.rect = rect();
    option.section = 1;
    option.text = header_->model() ? header_->model()->headerData(1, Qt::Horizontal).toString() : QString();
    option.textAlignment = header_->defaultAlignment();
    option.position = QStyleOptionHeader::Middle;
    option.orientation = Qt::Horizontal;
    header_->style()->drawControl(QStyle::CE_Header, &option, &painter, header_);
  }

 private:
  QHeaderView *header_;
};

}  // namespace

StatementTree::StatementTree(QWidget *parent) : QTreeWidget(parent) {
  held_title_ = new HeldTitle(header());
  // A character typed on a cell starts editing it with that character, as F2 and a
  // double-click start editing it with its text.
  setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed);
}

int StatementTree::cell_width(QTreeWidgetItem *item, int column) const {
  return sizeHintForIndex(indexFromItem(item, column)).width();
}

// The tree keeps the first row's height apart and learns it only from a change to that
// row made while no layout is pending; until then the first sum written there counts
// as a change of height and repaints every row in sight. The rows are all laid out
// and repainted here anyway: learn it now.
void StatementTree::doItemsLayout() {
  QTreeWidget::doItemsLayout();
  const QModelIndex first = model()->index(0, 0);
  if (first.isValid()) QTreeWidget::dataChanged(first, first, {Qt::SizeHintRole});
}

// The tree measures a changed cell's whole row again, every period column of it, for
// every value typed and every sum written. A cell changes its row's height only when it
// is, or becomes, what sets that height: when it is no higher than the row, and a cell
// of the row that did not change sets the row's height, the row keeps it and
// only the cell is repainted.
void StatementTree::dataChanged(const QModelIndex &top_left, const QModelIndex &bottom_right,
                                const QList<int> &roles) {
  if (keeps_row_height(top_left, bottom_right))
    QAbstractItemView::dataChanged(top_left, bottom_right, roles);
  else
    QTreeWidget::dataChanged(top_left, bottom_right, roles);
}

bool StatementTree::keeps_row_height(const QModelIndex &top_left, const QModelIndex &bottom_right) const {
  if (top_left != bottom_right || !top_left.isValid() || top_left.column() == 0) return false;
  if (!isVisible() || isRightToLeft() || header()->count() == 0) return false;
  // A row is measured from the first column in sight to the last; that first column's
  // cell (with the "+" or "-" button the row may hold) is the one that did not change.
  const int first = header()->logicalIndex(std::max(0, header()->visualIndexAt(0)));
  if (first < 0 || first == top_left.column() || header()->isSectionHidden(first)) return false;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect.setWidth(-1);
  // The row's height as the view knows it (a layout the view has put off runs now
  // rather than before the next paint).
  const int row_height = rowHeight(top_left);
  if (itemDelegateForIndex(top_left)->sizeHint(option, top_left).height() > row_height) return false;
  // Equal, not merely as high: a height kept from a layout made while the buttons were
  // out of sight is lower than the row's cells now, and the tree corrects it.
  int height = cell_height(top_left.siblingAtColumn(first), option);
  if (height == row_height) return true;
  if (height > row_height) return false;
  // Scrolled right, the row may still have the height a layout with its button in sight
  // gave it, as every row around it has: it keeps that too, rather than shrinking to its
  // texts and moving every row below it. No cell that did not change is higher than the
  // row, so the first cell found as high as the row (most often the button) settles it.
  const int first_visual = header()->visualIndex(first);
  for (int visual = 0; visual < first_visual; ++visual) {
    const int column = header()->logicalIndex(visual);
    if (header()->isSectionHidden(column)) continue;
    height = std::max(height, cell_height(top_left.siblingAtColumn(column), option));
    if (height >= row_height) return height == row_height;
  }
  return false;
}

// A cell's height as the tree measures it: its text, and the button it may hold.
int StatementTree::cell_height(const QModelIndex &index, const QStyleOptionViewItem &option) const {
  int height = -1;
  if (isPersistentEditorOpen(index)) {
    const QWidget *button = indexWidget(index);
    height = qBound(button->minimumSize().height(), button->sizeHint().height(), button->maximumSize().height());
  }
  return std::max(height, itemDelegateForIndex(index)->sizeHint(option, index).height());
}

QModelIndex StatementTree::cell_beside(const QModelIndex &index, bool forward) const {
  const QHeaderView *columns = header();
  for (int visual = columns->visualIndex(index.column()) + (forward ? 1 : -1);
       visual >= 0 && visual < columns->count(); visual += forward ? 1 : -1) {
    const int column = columns->logicalIndex(visual);
    if (column != 0 && !columns->isSectionHidden(column)) return index.siblingAtColumn(column);
  }
  return {};
}

QModelIndex StatementTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex current = currentIndex();
  if (current.isValid() && current.column() != 0 && (action == MoveLeft || action == MoveRight)) {
    const bool right = (action == MoveRight) != isRightToLeft();
    // On a row's name the arrows open and close its group, as in any tree; elsewhere they
    // go from period to period, and stop at the last.
    const bool opens = right && model()->hasChildren(current.siblingAtColumn(0)) && !isExpanded(current.siblingAtColumn(0));
    if (current.column() != 1 || !(opens || !right)) {
      if (const QModelIndex beside = cell_beside(current, right); beside.isValid()) return beside;
      if (right) return current;
    }
  }
  QModelIndex next = QTreeWidget::moveCursor(action, modifiers);
  if (next.isValid() && next.column() == 0) {
    const QModelIndex text = cell_beside(next, true);
    if (text.isValid()) next = text;
  }
  return next;
}

void StatementTree::keyPressEvent(QKeyEvent *event) {
  // "-", "+" and "*" would close or open the row's group before a typed value could
  // start with them: on a cell the user may type into, they are typed.
  const QModelIndex current = currentIndex();
  const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                     !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (typed && state() != EditingState && current.isValid() && current.column() != 0 &&
      edit(current, AnyKeyPressed, event)) {
    show_current_cell();
    return;
  }
  QTreeWidget::keyPressEvent(event);
  show_current_cell();
}

void StatementTree::focusInEvent(QFocusEvent *event) {
  QTreeWidget::focusInEvent(event);
  if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason) return;
  // A row's button that had the focus made its own cell current, under the button: the
  // keys go on from the row's name.
  if (const QModelIndex current = currentIndex(); current.isValid() && current.column() == 0)
    if (const QModelIndex name = cell_beside(current, true); name.isValid())
      selectionModel()->setCurrentIndex(name, QItemSelectionModel::NoUpdate);
  // The ring is on the current cell: the user reaching the tree by Tab sees it.
  if (currentIndex().isValid()) scrollTo(currentIndex());
  show_current_cell();
}

void StatementTree::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
  // Tab and Shift+Tab in a cell keep what was typed and leave the tree as they do from
  // the tree itself, instead of opening the next cell: a table of forty periods would
  // otherwise hold the keyboard until every cell had been passed.
  const bool next = hint == QAbstractItemDelegate::EditNextItem;
  const bool leave = next || hint == QAbstractItemDelegate::EditPreviousItem;
  QTreeWidget::closeEditor(editor, leave ? QAbstractItemDelegate::NoHint : hint);
  if (leave) focusNextPrevChild(next);
}

QRect StatementTree::held_names() const { return held_names_place(header(), viewport()); }

QRect StatementTree::visualRect(const QModelIndex &index) const {
  QRect rect = QTreeWidget::visualRect(index);
  if (index.column() == 1 && rect.isValid())
    if (const QRect held = held_names(); !held.isEmpty()) rect = QRect(held.left(), rect.y(), held.width(), rect.height());
  return rect;
}

QModelIndex StatementTree::indexAt(const QPoint &point) const {
  const QModelIndex index = QTreeWidget::indexAt(point);
  if (!index.isValid()) return index;
  if (const QRect held = held_names(); point.x() >= held.left() && point.x() <= held.right())
    return index.siblingAtColumn(1);
  return index;
}

void StatementTree::scrollTo(const QModelIndex &index, ScrollHint hint) {
  QTreeWidget::scrollTo(index, hint);
  keep_clear_of_names(index);
}

void StatementTree::keep_clear_of_names(const QModelIndex &index) {
  if (!index.isValid() || index.column() < 2) return;
  // The tree, and the page around it, bring a cell to the left edge of what is in sight at
  // most, where the names may lie over it: the periods scroll back by as much.
  QRect held = held_names();
  if (held.isEmpty()) return;
  int covered = held.right() + 1 - QTreeWidget::visualRect(index).left();
  if (covered <= 0) return;
  QScrollBar *periods = horizontalScrollBar();
  const int own = std::min(covered, periods->value() - periods->minimum());
  if (own > 0) periods->setValue(periods->value() - own);
  held = held_names();
  const QRect cell = QTreeWidget::visualRect(index);
  if (held.isEmpty() || held.right() < cell.left()) return;
  // The names and the cell's start beside them, no wider than what is in sight: a cell
  // wider than the rest (the last period stretches) shows from its start.
  const int seen = ui::seen_part(viewport()).width();
  const int width = std::max(1, std::min(held.width() + cell.width(), seen));
  ui::bring_into_view(viewport(), QRect(cell.left() - held.width(), cell.top(), width, cell.height()));
}

void StatementTree::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QTreeWidget::drawRow(painter, option, index);
  const QRect held = held_names();
  if (held.isEmpty()) return;
  const QModelIndex name = index.siblingAtColumn(1);
  QStyleOptionViewItem cell(option);
  cell.rect = QRect(held.left(), option.rect.y(), held.width(), option.rect.height());
  cell.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Children | QStyle::State_Open |
                  QStyle::State_Sibling | QStyle::State_Item);
  const bool rows = selectionBehavior() == SelectRows;
  if (selectionModel() && (selectionModel()->isSelected(name) ||
                           (rows && selectionModel()->isRowSelected(name.row(), name.parent()))))
    cell.state |= QStyle::State_Selected;
  if (name == currentIndex() && hasFocus()) cell.state |= QStyle::State_HasFocus;
  cell.viewItemPosition = QStyleOptionViewItem::OnlyOne;
  // The periods pass under the names: what lies there is covered first.
  painter->fillRect(cell.rect, (option.features & QStyleOptionViewItem::Alternate) ? palette().alternateBase()
                                                                                    : palette().base());
  itemDelegateForIndex(name)->paint(painter, cell, name);
  painter->save();
  painter->setPen(palette().color(QPalette::Mid));
  painter->drawLine(cell.rect.topRight(), cell.rect.bottomRight());
  painter->restore();
}

void StatementTree::scrollContentsBy(int dx, int dy) {
  QTreeWidget::scrollContentsBy(dx, dy);
  // Scrolling sideways moves the pixels of the held names with the periods: draw them again.
  if (dx != 0) redraw_held_names();
}

void StatementTree::redraw_held_names() {
  viewport()->update();
  place_held_title();
}

void StatementTree::place_held_title() {
  // Called at every layout of the rows: only a change of place is worth a repaint.
  const QRect held = held_names_place(header(), header()->viewport());
  if (held.isEmpty()) {
    if (held_title_->isVisible()) held_title_->hide();
    return;
  }
  if (held_title_->isVisible() && held_title_->geometry() == held) return;
  held_title_->setGeometry(held);
  held_title_->raise();
  held_title_->show();
  held_title_->update();
}

void StatementTree::updateGeometries() {
  QTreeWidget::updateGeometries();
  place_held_title();
}

void StatementTree::showEvent(QShowEvent *event) {
  QTreeWidget::showEvent(event);
  // The page around the tree scrolls sideways too, moving the names' place with it.
  for (QWidget *p = parentWidget(); p; p = p->parentWidget())
    if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
      QScrollBar *bar = area->horizontalScrollBar();
      if (watched_.contains(bar)) continue;
      watched_ << bar;
      connect(bar, &QScrollBar::valueChanged, this, [this] { redraw_held_names(); });
    }
}

void StatementTree::show_current_cell() {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  // Scrolled by rows of unequal heights (those with buttons are higher), the tree takes a
  // row cut by its lower edge for one in sight: one row more, until it is whole.
  QScrollBar *rows = verticalScrollBar();
  for (QRect cell = visualRect(current); cell.bottom() >= viewport()->height() && cell.top() > 0 &&
                                         rows->value() < rows->maximum();
       cell = visualRect(current))
    rows->setValue(rows->value() + 1);
  const QRect cell = visualRect(current) & viewport()->rect();
  if (!cell.isEmpty()) ui::bring_into_view(viewport(), cell);
  keep_clear_of_names(current);
  // The page lays itself out again after the key, moving the names' place with it.
  QTimer::singleShot(0, this, [this] { keep_clear_of_names(currentIndex()); });
}

}  // namespace kelm
