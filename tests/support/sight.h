#pragma once
// What of a widget the user sees: the part inside its window and inside the view of every
// scroll area around it, in global coordinates, and a line that says it for a failure.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QRect>
#include <QString>
#include <QWidget>

namespace kelm_test {

inline QRect global_rect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

inline QRect in_sight(const QWidget *w) {
  QRect visible = global_rect(w) & global_rect(w->window());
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

}  // namespace kelm_test
