#pragma once
// What of a widget the user sees: the part inside its window and inside the view of every
// scroll area around it, in global coordinates; what has the focus; and lines that say it
// for a failure.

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

inline bool whole_in_sight(const QWidget *w) { return in_sight(w) == global_rect(w); }

// In sight as far as the views around it allow: whole where it fits them; a control longer
// than a view (a wide result box) shows at least half that view's length of itself.
inline bool enough_in_sight(const QWidget *w) {
  const QRect r = global_rect(w);
  const QRect seen = in_sight(w);
  QRect view = global_rect(w->window());
  for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
    if (auto *area = qobject_cast<const QAbstractScrollArea *>(p)) view &= global_rect(area->viewport());
  auto enough = [](int shown, int length, int room) { return length <= room ? shown >= length : 2 * shown >= room; };
  return !seen.isEmpty() && enough(seen.width(), r.width(), view.width()) &&
         enough(seen.height(), r.height(), view.height());
}

inline QString sight_of(const QWidget *w) {
  if (!w) return QStringLiteral("nothing");
  const QRect r = global_rect(w);
  const QRect seen = in_sight(w);
  QString text = w->objectName();
  if (auto *b = qobject_cast<const QAbstractButton *>(w)) text = b->text();
  return QStringLiteral("%1 \"%2\" at %3,%4: %5x%6 of %7x%8 in sight")
      .arg(QString::fromLatin1(w->metaObject()->className()), text)
      .arg(r.x())
      .arg(r.y())
      .arg(seen.width())
      .arg(seen.height())
      .arg(r.width())
      .arg(r.height());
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
