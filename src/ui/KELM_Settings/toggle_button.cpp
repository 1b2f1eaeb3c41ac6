#include "KELM_Settings/toggle_button.h"

namespace kelm {

ToggleButton::ToggleButton(bool initial_state, QWidget *parent) : QWidget(parent) {
  setFixedSize(50, 25);
  bg = new QPushButton(this);
  bg->setFixedSize(50, 25);
  // Its focus and held-down looks come from the window's sheet (kToggleTrackRules).
  bg->setObjectName(QStringLiteral("toggleTrack"));
  bg->setCheckable(true);
  bg->setChecked(initial_state);
  bg->setStyleSheet(get_stylesheet());
  connect(bg, &QPushButton::clicked, this, &ToggleButton::toggle);

  // Created after the track so that it lies above it. The mouse goes through it to the
  // track below: a click on the knob switches as a click beside it does.
  circle = new QLabel(this);
  circle->setAttribute(Qt::WA_TransparentForMouseEvents);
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
