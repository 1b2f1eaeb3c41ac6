#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace kelm::ui {

// Moves a fixed-size window so that it stands in the middle of the primary screen's full
// area (half the free room on each side, rounded down even when the window is larger).
void centre_on_primary_screen(QWidget *window);

// Where a window of the size `wanted` goes on a screen whose free area is `available`.
// When the area holds the whole window, the window keeps its size and stands in the
// middle of the area's size, counted from the screen's origin, as it always has. When it
// does not, the window shrinks to what the area holds less `frame` (the room the window
// system's frame and title bar take) and stands inside the area, so that every part of
// it can be reached; its content then has to scroll (`scrolls`).
struct WindowFit {
  QSize size;
  QPoint position;
  bool scrolls = false;
};
WindowFit fit_window(const QRect &available, const QSize &wanted, const QSize &frame = QSize(0, 0));

// The room a title bar and frame take around a top-level window on this platform,
// before the window has been shown (and so before the window system has said so).
QSize frame_allowance();

}  // namespace kelm::ui
