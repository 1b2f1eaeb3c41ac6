#pragma once
// Tables and trees whose cells the keyboard walks (the item dialogs' period table, the
// statement tables) ring the cell that has the keyboard focus, as every other control
// is ringed, rather than their whole frame: in a table the user wants to see which cell
// the keys act on.

#include <QStyledItemDelegate>

namespace kelm::ui {

// Paints cells as the styled delegate does, with the keyboard's ring round the current
// cell of a view that has the focus from the keys, in place of the style's faint dotted
// rectangle (which would be a second mark inside the ring). A view whose current cell
// is painted by this delegate wears no ring round its frame (focus_ring_style.h).
class CellRingDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace kelm::ui
