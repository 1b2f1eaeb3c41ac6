#pragma once
// Walking a window with the Tab key the way a keyboard user does, and looking at how a
// control is drawn while it has the focus.

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "pixels.h"

namespace kelm_test {

// `window` shown and active, as the user meets it. Whether it became active, for the
// caller's QVERIFY: a failed check inside a helper would not stop the test.
[[nodiscard]] inline bool show_active(QWidget *window) {
  window->show();
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

// The widgets that Tab focuses, in order, starting from `first` (focused as if by Tab)
// and pressing Tab until the focus comes back to `first` or leaves `window`; `first`
// leads the list. At most `limit` presses, so that a chain that never closes still ends.
inline QList<QWidget *> tab_walk(QWidget *window, QWidget *first, int limit = 40) {
  QList<QWidget *> reached;
  first->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  if (QApplication::focusWidget() != first) return reached;
  reached << first;
  for (int press = 0; press < limit; ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCoreApplication::processEvents();
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus == first || !window->isAncestorOf(focus)) break;
    reached << focus;
  }
  return reached;
}

// Each reached widget by name (its class name where `names` has none), for a readable
// comparison.
inline QStringList named(const QList<QWidget *> &reached, const QHash<QWidget *, QString> &names) {
  QStringList out;
  for (QWidget *w : reached) out << names.value(w, QString::fromLatin1(w->metaObject()->className()));
  return out;
}

// `widget` (or only `part` of it, in its own coordinates) as it shows inside its window,
// with the window's own background behind it and a few pixels round it, where a focus
// mark may lie.
inline QImage drawn_in_window(QWidget *widget, QRect part = QRect()) {
  QCoreApplication::processEvents();
  QWidget *window = widget->window();
  if (part.isNull()) part = widget->rect();
  const QRect at = QRect(widget->mapTo(window, part.topLeft()), part.size()).adjusted(-4, -4, 4, 4) & window->rect();
  return window->grab(at).toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether Tab can stop on `w`, as Qt picks them: a widget that hands its focus on to
// another is passed over.
inline bool is_tab_stop(const QWidget *w) {
  return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The pairs of named looks that are not told apart clearly: a clear change is more than
// stray pixels, at least as much as a thin frame round a small control.
inline QStringList looks_alike(const QList<std::pair<QString, QImage>> &looks) {
  QStringList alike;
  for (qsizetype i = 0; i < looks.size(); ++i)
    for (qsizetype j = i + 1; j < looks.size(); ++j) {
      const QImage &a = looks[i].second;
      const int least = std::max(60, a.width() * a.height() / 50);
      if (pixels_apart(a, looks[j].second) < least) alike << looks[i].first + QStringLiteral("/") + looks[j].first;
    }
  return alike;
}

}  // namespace kelm_test
