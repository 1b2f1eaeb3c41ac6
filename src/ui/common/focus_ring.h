#pragma once
#include <QKeyEvent>
#include <QWidget>
#include <functional>

class QPainter;

namespace kelm::ui {

// The orange ring marks where the keyboard is, for a user who moves by keys; a mouse user
// sees where the pointer clicked and a ring after every click would only be noise. So the
// ring shows on the focused control only while its focus came from the keyboard: by Tab,
// Shift+Tab, a shortcut or the arrow keys, or by the program (a dialog that opens, a
// control chosen after an action) while the user's last input was a key and not a mouse
// press. A mouse press takes the ring away again.
//
// Each widget that takes the focus carries the answer as the property named here (true or
// false), set before the widget sees its focus-in, so that a style sheet rule can ask for
// it: "QPushButton" KELM_KEY_FOCUS " { ... }" (button_style.h). Widgets under a style
// sheet are polished again when the answer changes.
inline constexpr char kKeyboardFocusProperty[] = "keyboardFocus";

// Watches the whole application's input and focus changes for the property above, once.
// The same watch makes Return and Enter press a focused push or tool button everywhere, as
// Space does, and scrolls what takes the keyboard's focus into sight (bring_into_view).
// Called at start-up of every program that links this library and again by
// use_focus_ring_style(); later calls do nothing.
void track_keyboard_focus();

// True while the widget with the focus took it from the keyboard: a style, a delegate or
// a widget that draws the ring itself asks this next to its own focus state.
bool focus_from_keys();

// The ring itself, two pixels wide just inside `rect`.
void draw_focus_ring(QPainter *painter, const QRect &rect);

// Draws the buttons' orange focus ring round `widget` while it has the focus from the
// keyboard. For a control that draws no focus of its own and whose look its style sheet
// fixes: a label used as a link, a text area without a frame. The ring lies just outside
// the widget, so the control keeps its size and its content does not move when the focus
// comes and goes.
void show_focus_ring(QWidget *widget);

// The same ring drawn just inside `widget`, over what its children show, while it has the
// focus from the keyboard. For a panel that takes the focus so that the view follows it:
// the view then shows the panel to its edges and no further, where a ring outside it
// would be cut off.
void show_focus_ring_inside(QWidget *widget);

// True for the keys that press a focused button: Space, Return and Enter (of the keypad
// too), without other modifiers. A control that answers a press answers them the same way.
bool is_press_key(const QKeyEvent *event);

// Makes `widget` a Tab stop that answers the press keys like a button: `press` runs once
// per key press while it has the focus (a key held down presses once), and the key goes
// no further, so neither the widget nor its window acts on it as well. Other keys pass.
// The widget takes the focus by Tab only: a click acts on it (through the widget's own
// mouse handling) without leaving it focused.
void on_press_key(QWidget *widget, std::function<void()> press);

}  // namespace kelm::ui
