#pragma once
#include <QWidget>

namespace kelm::ui {

// Moves a fixed-size window so that it stands in the middle of the primary screen's full
// area (half the free room on each side, rounded down even when the window is larger).
void centre_on_primary_screen(QWidget *window);

}  // namespace kelm::ui
