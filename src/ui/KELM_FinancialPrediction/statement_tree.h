#pragma once
// The view of a statement table: a tree of metrics over period columns that repaints no
// more than a typed value changes, and that the keyboard walks cell by cell as the mouse
// reaches them.

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

class QFocusEvent;
class QKeyEvent;

namespace kelm {

class StatementTree : public QTreeWidget {
 public:
  explicit StatementTree(QWidget *parent);

  // The width a cell asks for.
  int cell_width(QTreeWidgetItem *item, int column) const;

 protected:
  void doItemsLayout() override;
  void dataChanged(const QModelIndex &top_left, const QModelIndex &bottom_right, const QList<int> &roles) override;

  // The keys: Left and Right move across the period columns, Up and Down across the rows;
  // F2 or a typed character edits a cell the user may type into; Tab and Shift+Tab leave
  // the tree, while a cell is edited too.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  bool keeps_row_height(const QModelIndex &top_left, const QModelIndex &bottom_right) const;
  int cell_height(const QModelIndex &index, const QStyleOptionViewItem &option) const;
  // The cell beside `index` in the order the columns are shown, or none at the row's end.
  // Column 0 holds the rows' buttons and the tree's marks, no text: the keys pass it by.
  QModelIndex cell_beside(const QModelIndex &index, bool forward) const;
  // Scrolls the page so that the current cell is in sight, as far as the tree shows it.
  void show_current_cell();
};

}  // namespace kelm
