#include "ui/common/placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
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

}  // namespace kelm::ui
