#pragma once

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "ui/common/button_style.h"

namespace kelm {

// The track's focus and held-down looks, for the sheet of the window that holds the
// switches (read once there, not once per switch). The track's own sheet paints its
// colour and hides the style's focus frame: a ring on its edge shows the focus, orange
// like the buttons' and unlike either colour of the track, and a dark ring shows it held
// down, before it flips at the release. (The held-down rule names the keyboard's focus
// too, so that it is as specific as the ring's rule and wins over it by coming later.)
#define KELM_TOGGLE_TRACK "QPushButton#toggleTrack"
inline constexpr char kToggleTrackRules[] =
    KELM_TOGGLE_TRACK ":focus { outline: none; }"
    KELM_TOGGLE_TRACK KELM_KEY_FOCUS " { " KELM_FOCUS_RING " }"
    KELM_TOGGLE_TRACK ":pressed, " KELM_TOGGLE_TRACK KELM_KEY_FOCUS ":pressed { border: 2px solid #16181c; }";

// A sliding on/off switch: a checkable rounded track with a white knob on it. The
// track's checked state is the switch's state, and its clicked signal is the switch's
// only signal; setting the state in code fires nothing.
class ToggleButton : public QWidget {
  Q_OBJECT

 public:
  explicit ToggleButton(bool initial_state = false, QWidget *parent = nullptr);

  // Brings the track's colour and the knob's position in line with the track's state;
  // the knob slides there from wherever it is.
  void toggle();
  // The track's style sheet for its current state.
  QString get_stylesheet() const;

  QPushButton *bg = nullptr;
  QLabel *circle = nullptr;
  QPropertyAnimation *anim = nullptr;

  static constexpr QPoint kOnPosition{27, 2};
  static constexpr QPoint kOffPosition{2, 2};
};

}  // namespace kelm
