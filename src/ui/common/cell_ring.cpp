/*
 * Paints a cell in two passes, the base delegate's drawing first and the ring over it.
 */
#include "ui/common/cell_ring.h"

#include <QStyle>

#include "ui/common/focus_ring.h"

namespace kelm::ui {

void CellRingDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  QStyleOptionViewItem without_mark(option);
  without_mark.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, without_mark, index);
  // Tests the caller's option, because the copy has already lost its focus flag.
  if ((option.state & QStyle::State_HasFocus) && focus_from_keys()) draw_focus_ring(painter, option.rect);
}

}  // namespace kelm::ui
