#include "ui/common/link_label.h"

#include <QFocusEvent>

#include "ui/common/button_style.h"

namespace kelm::ui {

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // A click opens the link and leaves the focus where it was; Tab alone stops here.
  setFocusPolicy(Qt::TabFocus);
  // As large as its text and the ring's border, so that the ring hugs the link instead of
  // the space a layout would give the label.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setStyleSheet(QString::fromLatin1(kLinkFocusRules));
}

void LinkLabel::focusInEvent(QFocusEvent *event) {
  QLabel::focusInEvent(event);
  // Choose the link at once, whichever way the focus came.
  if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
    QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
}

bool LinkLabel::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }

}  // namespace kelm::ui
