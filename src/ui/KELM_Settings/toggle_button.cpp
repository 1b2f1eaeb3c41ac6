#include "KELM_Settings/toggle_button.h"

#include "ui/common/button_style.h"

namespace kelm {

ToggleButton::ToggleButton(bool initial_state, QWidget *parent) : QWidget(parent) {
  setFixedSize(50, 25);
  // The track's own sheet paints its colour and hides the style's focus frame: a ring on
  // its edge shows the focus, orange like the buttons' and unlike either colour of the
  // track, and a dark ring shows it held down, before it flips at the release.
  // (The held-down rule names the keyboard's focus too, so that it is as specific as the
  // ring's rule and wins over it by coming later.)
  setStyleSheet(QStringLiteral(KELM_BUTTON_FOCUS_RULE
                               "QPushButton:pressed, QPushButton" KELM_KEY_FOCUS ":pressed"
                               " { border: 2px solid #16181c; }"));

  bg = new QPushButton(this);
  bg->setFixedSize(50, 25);
  bg->setCheckable(true);
  bg->setChecked(initial_state);
  bg->setStyleSheet(get_stylesheet());
  connect(bg, &QPushButton::clicked, this, &ToggleButton::toggle);

  // Created after the track so that it lies above it. A label takes no press itself, so
  // a press on the knob goes to the switch, not to the track: only the uncovered part of
  // the track reacts.
  circle = new QLabel(this);
  circle->setFixedSize(21, 21);
  circle->setStyleSheet(QStringLiteral("background-color: white; border-radius: 10px;"));
  circle->move(initial_state ? kOnPosition : kOffPosition);

  anim = new QPropertyAnimation(circle, "pos", this);
}

void ToggleButton::toggle() {
  bg->setStyleSheet(get_stylesheet());
  // No start value: a second click during a slide turns the knob round where it is.
  anim->setEndValue(bg->isChecked() ? kOnPosition : kOffPosition);
  anim->setDuration(200);
  anim->start();
}

QString ToggleButton::get_stylesheet() const {
  return bg->isChecked() ? QStringLiteral("background-color: #00A2FF; border-radius: 12px;")
                         : QStringLiteral("background-color: #555555; border-radius: 12px;");
}

}  // namespace kelm
