#include "KELM_FinancialPlanning/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace kelm::planning {

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, int narrowest, int widest, QWidget *parent)
    : QLabel(text, parent), mode_(mode), narrowest_(narrowest), widest_(widest) {
  // Names and amounts are shown as they are, never as markup.
  setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::sizeHint() const {
  QSize size = QLabel::sizeHint();
  if (widest_ > 0) size.setWidth(std::min(size.width(), widest_));
  return size;
}

QSize ElidedLabel::minimumSizeHint() const {
  QSize size = QLabel::minimumSizeHint();
  size.setWidth(std::min(sizeHint().width(), narrowest_));
  return size;
}

QString ElidedLabel::shown_text() const { return fontMetrics().elidedText(text(), mode_, contentsRect().width()); }

void ElidedLabel::paintEvent(QPaintEvent *) {
  const QString shown = shown_text();
  // The whole text is a tooltip only while it is shortened.
  const QString tip = shown == text() ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

}  // namespace kelm::planning
