#include "ui/common/placement.h"

#include <QGuiApplication>
#include <QScreen>

#include "core/numbers.h"

namespace kelm::ui {

void centre_on_primary_screen(QWidget *window) {
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect full = screen->geometry();
    window->move(floor_div(full.width() - window->width(), 2), floor_div(full.height() - window->height(), 2));
  }
}

}  // namespace kelm::ui
