#pragma once
#include <QPoint>
#include <QRect>
#include <QScrollArea>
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

// Where a view of `view_size` starts so that `target` comes into sight, moved as little as
// can be from `start`. `with_label` is the target together with its label. What fits is
// shown whole; of what does not, the label and the start of the target come first (where
// a field's typed text begins), rather than the middle that leaves both out.
QPoint view_start_showing(const QPoint &start, const QSize &view_size, const QRect &target, const QRect &with_label);

// The label that names `field`: the one whose buddy it is, or the one beside it in its
// form or grid row; null when it has none.
QWidget *label_of(QWidget *field);

// Scrolls every scroll area around `w`, the innermost first, just enough to show it with
// its label; the first (last) Tab stop in an area with what lies before (after) it there,
// where the view holds that too.
void bring_into_view(QWidget *w);

// The same for a part of `w` (in its own coordinates) without a label: a cell of a table
// that fills more than the view.
void bring_into_view(QWidget *w, const QRect &part);

// Scrolls every scroll area around `view` so that the view shows from its start: its top
// left corner in sight, with what lies before it in the area when that takes no more than
// half the area's view (a page's margin). For a view that a page has just put in place of
// another: it appears at its start, not where the one before it was scrolled to.
void show_from_start(QWidget *view);

// The part of `widget` the user sees, in its own coordinates: its rectangle less what the
// widgets around it (a scroll area's view, the window) cut off. Empty when none of it shows.
QRect seen_part(const QWidget *widget);

// Whether enough of `widget` is in sight for the user to find it: all of it, or of a widget
// longer than half the view it scrolls in, at least half that view's length.
bool in_sight_enough(const QWidget *widget);

// Where a panel of `panel` size goes over a page of `page` size, in the page's coordinates,
// when `seen` is the part of the page in sight: in the middle of the page where that puts
// it whole in sight; otherwise in the middle of what is seen, moved as little as it takes to
// stay on the page. A panel larger than what is seen shows its top left corner first.
QPoint panel_position(const QSize &page, const QRect &seen, const QSize &panel);

// Moves `panel`, a child that a page lays over itself (a dialog drawn inside the page),
// to panel_position on its parent, at the panel's present size.
void place_panel(QWidget *panel);

// A scroll area that leaves bringing what Tab reaches into view to the application's focus
// watch (focus_ring.h), which does it with bring_into_view wherever the Tab starts: just
// enough to show the widget with its label. Qt's own scroll area would then centre a wide
// field or a field's cursor, which can leave the label and the text already typed out of
// sight.
class FocusFollowingScrollArea : public QScrollArea {
 public:
  // It draws no focus of its own, so it is no Tab stop: Tab goes to what it holds, and the
  // area follows.
  explicit FocusFollowingScrollArea(QWidget *parent = nullptr) : QScrollArea(parent) { setFocusPolicy(Qt::NoFocus); }

 protected:
  bool focusNextPrevChild(bool next) override;
};

}  // namespace kelm::ui
