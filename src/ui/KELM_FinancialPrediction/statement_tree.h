#pragma once
// The view of a statement table: a tree of metrics over period columns that repaints no
// more than a typed value changes, and that the keyboard walks cell by cell as the mouse
// reaches them. Scrolled to the later periods, it keeps the rows' names at its left edge
// and lets the periods pass under them, so that the row of the cell being edited is
// always named in sight.

#include <QAbstractItemDelegate>
#include <QList>
#include <QModelIndex>
#include <QRect>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

class QFocusEvent;
class QKeyEvent;
class QScrollBar;
class QShowEvent;

namespace kelm {

class StatementTree : public QTreeWidget {
 public:
  explicit StatementTree(QWidget *parent);

  // The width a cell asks for.
  int cell_width(QTreeWidgetItem *item, int column) const;

  // The names held at the left edge: where they are drawn, and what the mouse meets there.
  QRect visualRect(const QModelIndex &index) const override;
  QModelIndex indexAt(const QPoint &point) const override;
  // Brings a period cell into sight beside the held names, not under them.
  void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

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
  void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void scrollContentsBy(int dx, int dy) override;
  void showEvent(QShowEvent *event) override;
  void updateGeometries() override;

 private:
  bool keeps_row_height(const QModelIndex &top_left, const QModelIndex &bottom_right) const;
  int cell_height(const QModelIndex &index, const QStyleOptionViewItem &option) const;
  // The cell beside `index` in the order the columns are shown, or none at the row's end.
  // Column 0 holds the rows' buttons and the tree's marks, no text: the keys pass it by.
  QModelIndex cell_beside(const QModelIndex &index, bool forward) const;
  // Scrolls the page so that the current cell is in sight, as far as the tree shows it.
  void show_current_cell();
  // Where the names are held, at the left edge of what is in sight of the tree; empty
  // while the name column shows where it stands.
  QRect held_names() const;
  // Scrolls a period cell out from under the held names.
  void keep_clear_of_names(const QModelIndex &index);
  void redraw_held_names();
  void place_held_title();
  QList<QScrollBar *> watched_;
  QWidget *held_title_ = nullptr;
};

}  // namespace kelm
