#pragma once
// Where a control is on the screen and how much of it the user sees, and what has the
// focus, for the tests of the keyboard's way through the window.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QRect>
#include <QString>
#include <QWidget>

namespace kelm_test {

// `part` of `w` (all of it when null), in screen coordinates.
inline QRect global_rect(const QWidget *w, QRect part = QRect()) {
  if (part.isNull()) part = w->rect();
  return QRect(w->mapToGlobal(part.topLeft()), part.size());
}

// What of `part` of `w` is in sight: inside its window and the view of every scroll area
// around it.
inline QRect in_sight(const QWidget *w, QRect part = QRect()) {
  QRect visible = global_rect(w, part) & global_rect(w->window());
  for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
    if (auto *area = qobject_cast<const QAbstractScrollArea *>(p)) visible &= global_rect(area->viewport());
  return visible;
}

// What has the focus, for a readable failure.
inline QString focus_text() {
  QWidget *w = QApplication::focusWidget();
  if (!w) return QStringLiteral("nothing");
  QString text;
  if (auto *b = qobject_cast<QAbstractButton *>(w)) text = b->text();
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
}

}  // namespace kelm_test
