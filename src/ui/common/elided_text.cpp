#include "ui/common/elided_text.h"

#include <QFontMetrics>

namespace kelm::ui {

QString elided_with_tooltip(QWidget *widget, const QString &text, int width) {
  const QString shown = QFontMetrics(widget->font()).elidedText(text, Qt::ElideRight, width);
  // Tool tips guess at markup; this one is always shown as the text it is.
  if (shown != text) widget->setToolTip(QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>"));
  return shown;
}

}  // namespace kelm::ui
