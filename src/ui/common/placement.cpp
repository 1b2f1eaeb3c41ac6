#include "ui/common/placement.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "core/numbers.h"

namespace kelm::ui {

void centre_on_primary_screen(QWidget *window) {
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect full = screen->geometry();
    window->move(floor_div(full.width() - window->width(), 2), floor_div(full.height() - window->height(), 2));
  }
}

WindowFit fit_window(const QRect &available, const QSize &wanted, const QSize &frame) {
  if (available.width() >= wanted.width() && available.height() >= wanted.height())
    return {
        wanted,
        QPoint(floor_div(available.width() - wanted.width(), 2), floor_div(available.height() - wanted.height(), 2)),
        false};
  // Never below a size that still shows a useful part of a page; a screen smaller than
  // that is not one anybody works on.
  const QSize room = (available.size() - frame).expandedTo(QSize(320, 240));
  const QSize size = wanted.boundedTo(room);
  const QPoint inside(std::max(0, floor_div(room.width() - size.width(), 2)),
                      std::max(0, floor_div(room.height() - size.height(), 2)));
  return {size, available.topLeft() + inside, true};
}

QSize frame_allowance() {
  // The window system tells the frame's size only once the window is shown; until then
  // the style's title bar and frame, with room for a window manager's taller title bar.
  const QStyle *style = QApplication::style();
  const int border = style ? style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth) : 4;
  const int title = style ? style->pixelMetric(QStyle::PM_TitleBarHeight) : 30;
  // Window managers draw taller title bars than the style's own; leave some slack.
  return {2 * border, std::max(title, 30) + 2 * border};
}

namespace {

// One axis of view_start_showing: the view's start on it.
int axis_start(int start, int length, int target_first, int target_last, int wanted_first, int wanted_last) {
  auto shown_from = [&](int first, int last) {
    if (first < start) return first;
    if (last >= start + length) return last - length + 1;
    return start;
  };
  if (wanted_last - wanted_first + 1 <= length) return shown_from(wanted_first, wanted_last);
  // The label and the target together do not fit: the whole target with as much of
  // the label as there is room for; of a target longer than the view, its start, after
  // its label when the label takes no more than half the view.
  if (target_last - target_first + 1 <= length) {
    const int latest = target_first;                // the target's start at the view's start
    const int earliest = target_last - length + 1;  // its end at the view's end
    return shown_from(std::clamp(wanted_first, earliest, latest), target_last);
  }
  // "Its start" is at least half of what the view holds beside the label: a view already
  // showing that much stays where it is.
  const int label_room = target_first - wanted_first;
  if (label_room <= length / 2) return shown_from(wanted_first, target_first + (length - label_room) / 2);
  return shown_from(target_first, target_first + length / 2);
}

// The layout, inside `layout`, that holds `w` as one of its own items.
QLayout *holding_layout(QLayout *layout, QWidget *w) {
  if (!layout) return nullptr;
  if (layout->indexOf(w) >= 0) return layout;
  for (int i = 0; i < layout->count(); ++i)
    if (QLayout *inner = layout->itemAt(i)->layout())
      if (QLayout *found = holding_layout(inner, w)) return found;
  return nullptr;
}

QLabel *as_label(QLayoutItem *item) { return item ? qobject_cast<QLabel *>(item->widget()) : nullptr; }

}  // namespace

QPoint view_start_showing(const QPoint &start, const QSize &view_size, const QRect &target,
                          const QRect &with_label) {
  const QRect wanted = with_label | target;
  if (QRect(start, view_size).contains(wanted)) return start;
  return {axis_start(start.x(), view_size.width(), target.left(), target.right(), wanted.left(), wanted.right()),
          axis_start(start.y(), view_size.height(), target.top(), target.bottom(), wanted.top(), wanted.bottom())};
}

QWidget *label_of(QWidget *field) {
  QWidget *parent = field ? field->parentWidget() : nullptr;
  if (!parent) return nullptr;
  for (QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
    if (label->buddy() == field) return label;
  QLayout *layout = holding_layout(parent->layout(), field);
  if (auto *form = qobject_cast<QFormLayout *>(layout)) return form->labelForField(field);
  if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(field), &row, &column, &rows, &columns);
    return column > 0 ? as_label(grid->itemAtPosition(row, column - 1)) : nullptr;
  }
  // A row of a label and its field.
  if (auto *box = qobject_cast<QBoxLayout *>(layout);
      box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft)) {
    const int index = box->indexOf(field);
    return index > 0 ? as_label(box->itemAt(index - 1)) : nullptr;
  }
  return nullptr;
}

namespace {

// A widget Tab can stop on.
bool is_tab_stop(const QWidget *w) {
  return w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// The stop Tab (`forward`) or Shift+Tab goes to from `w`; null when there is none.
QWidget *next_stop(QWidget *w, bool forward) {
  for (QWidget *x = forward ? w->nextInFocusChain() : w->previousInFocusChain(); x && x != w;
       x = forward ? x->nextInFocusChain() : x->previousInFocusChain())
    if (is_tab_stop(x)) return x;
  return nullptr;
}

// What lies to the right of `target` (`w` in `content`'s coordinates) on its line and takes
// no focus: a disabled button, a note. Null when nothing does.
QRect beside_without_stop(const QWidget *content, const QWidget *w, const QRect &target) {
  QRect beside;
  for (QWidget *x : content->findChildren<QWidget *>()) {
    if (x == w || !x->isVisible() || x->isWindow() || x->isAncestorOf(w) || w->isAncestorOf(x)) continue;
    // A control some key reaches (an option by the arrows) comes into sight when it does.
    if (x->isEnabled() && x->focusPolicy() != Qt::NoFocus) continue;
    // Only what shows something itself, not the frames that hold it nor a view's scroll bar.
    if (qobject_cast<QScrollBar *>(x) || !x->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty()) continue;
    const QRect r(x->mapTo(content, QPoint(0, 0)), x->size());
    if (r.left() > target.right() && r.top() <= target.bottom() && r.bottom() >= target.top()) beside |= r;
  }
  return beside.isNull() ? target : (beside | target);
}

// Scrolls every scroll area around `w` to show `part` of it with `label`, if any, or with
// the start of the area's content when `with_start` is set. A control that is the first
// Tab stop of an area's content is shown with what lies above it up to the content's top,
// the last with what lies below it down to the content's foot, and the last of its line
// (Tab goes on below it) with what lies to its right on that line, where the view holds
// that too: no key stops there, and a title, a disabled button or a footnote
// would otherwise never come into sight.
void show_part(QWidget *w, const QRect &part, QWidget *label, bool with_start, bool with_edges) {
  for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
    auto *area = qobject_cast<QScrollArea *>(p);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(w)) continue;
    QWidget *content = area->widget();
    const QRect target(w->mapTo(content, part.topLeft()), part.size());
    QRect with = label && content->isAncestorOf(label) ? QRect(label->mapTo(content, QPoint(0, 0)), label->size())
                                                       : target;
    // The view's start: its own top left, and the content's where the view begins near it.
    if (with_start) with = target | QRect(0, 0, 1, 1);
    if (with_edges && is_tab_stop(w)) {
      QWidget *before = next_stop(w, false);
      QWidget *after = next_stop(w, true);
      if (!before || !content->isAncestorOf(before)) with |= QRect(target.left(), 0, target.width(), 1);
      const bool last = !after || !content->isAncestorOf(after);
      if (last) with |= QRect(target.left(), content->height() - 1, target.width(), 1);
      if (last || after->mapTo(content, QPoint(0, 0)).y() > target.bottom())
        with |= beside_without_stop(content, w, target);
    }
    const QPoint start(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
    const QPoint wanted = view_start_showing(start, area->viewport()->size(), target, with);
    area->horizontalScrollBar()->setValue(wanted.x());
    area->verticalScrollBar()->setValue(wanted.y());
  }
}

}  // namespace

void bring_into_view(QWidget *w) {
  if (w) show_part(w, w->rect(), label_of(w), false, true);
}

void bring_into_view(QWidget *w, const QRect &part) {
  if (w && part.isValid()) show_part(w, part, nullptr, false, false);
}

void show_from_start(QWidget *view) {
  if (view) show_part(view, view->rect(), nullptr, true, false);
}

QRect seen_part(const QWidget *widget) {
  if (!widget) return {};
  QRect seen = widget->rect();
  for (const QWidget *p = widget->parentWidget(); p && !seen.isEmpty(); p = p->parentWidget()) {
    seen &= QRect(widget->mapFrom(p, QPoint(0, 0)), p->size());
    if (p->isWindow()) break;
  }
  return seen;
}

bool in_sight_enough(const QWidget *widget) {
  const QRect seen = seen_part(widget);
  if (seen.isEmpty()) return false;
  QSize room = widget->window()->size();
  for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget())
    if (auto *area = qobject_cast<const QAbstractScrollArea *>(p)) room = room.boundedTo(area->viewport()->size());
  auto enough = [](int shown, int length, int view) { return shown >= std::min(length, view / 2); };
  return enough(seen.width(), widget->width(), room.width()) && enough(seen.height(), widget->height(), room.height());
}

QPoint panel_position(const QSize &page, const QRect &seen, const QSize &panel) {
  QRect placed(QPoint(0, 0), panel);
  placed.moveCenter(QRect(QPoint(0, 0), page).center());
  if (seen.isEmpty() || seen.contains(placed)) return placed.topLeft();
  placed.moveCenter(seen.center());
  // Whole inside what is seen where it fits; larger, its top left comes first.
  auto inside = [](int start, int length, int first, int room) {
    return length > room ? first : std::clamp(start, first, first + room - length);
  };
  QPoint at(inside(placed.x(), panel.width(), seen.x(), seen.width()),
            inside(placed.y(), panel.height(), seen.y(), seen.height()));
  // And on the page, whose edges no scrolling goes past.
  at.setX(std::max(0, std::min(at.x(), page.width() - panel.width())));
  at.setY(std::max(0, std::min(at.y(), page.height() - panel.height())));
  return at;
}

void place_panel(QWidget *panel) {
  QWidget *page = panel ? panel->parentWidget() : nullptr;
  if (!page) return;
  // A page not on screen yet is seen whole once it shows.
  const QRect seen = page->isVisible() ? seen_part(page) : page->rect();
  panel->move(panel_position(page->size(), seen, panel->size()));
}

bool FocusFollowingScrollArea::focusNextPrevChild(bool next) {
  // Moves the focus as any widget does, without the scroll area's own following.
  return QWidget::focusNextPrevChild(next);
}

}  // namespace kelm::ui
