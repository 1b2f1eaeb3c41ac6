#pragma once
#include <QKeyEvent>
#include <QWidget>
#include <functional>

namespace kelm::ui {

// Draws the buttons' orange focus ring round `widget` while it has the focus. For a control
// that draws no focus of its own and whose look its style sheet fixes: a label used as a
// link, a text area without a frame. The ring lies just outside the widget, so the control
// keeps its size and its content does not move when the focus comes and goes.
void show_focus_ring(QWidget *widget);

// True for the keys that press a focused button: Space, Return and Enter (of the keypad
// too), without other modifiers. A control that answers a press answers them the same way.
bool is_press_key(const QKeyEvent *event);

// Makes `widget` a Tab stop that answers the press keys like a button: `press` runs once
// per key press while it has the focus (a key held down presses once), and the key goes
// no further, so neither the widget nor its window acts on it as well. Other keys pass.
void on_press_key(QWidget *widget, std::function<void()> press);

}  // namespace kelm::ui
