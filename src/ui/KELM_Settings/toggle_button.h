#pragma once

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace kelm {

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
