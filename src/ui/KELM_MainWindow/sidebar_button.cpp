#include "KELM_MainWindow/sidebar_button.h"

#include <QPixmap>
#include <QResizeEvent>
#include <cstdio>

#include "ui/common/button_style.h"
#include "ui/common/fonts.h"
#include "ui/common/pictures.h"

namespace kelm {

QString sidebar_button_state_rules(const QString &focused_padding) {
  return QString::fromLatin1(ui::kFocusAndPressOnDarkRules) +
         QStringLiteral("QPushButton" KELM_KEY_FOCUS " { padding: %1; }\n").arg(focused_padding) +
         // The sheet's white text would stay white on a disabled button.
         QStringLiteral(
             "QPushButton:disabled {\n"
             "    background-color: transparent;\n"
             "    color: grey;\n"
             "}\n");
}

SidebarButton::SidebarButton(const QString &text, const QString &icon_path_, QWidget *parent, bool has_dropdown_)
    : QPushButton(text, parent), icon_path(icon_path_), has_dropdown(has_dropdown_), is_expanded(false) {
  if (!icon_path.isEmpty()) {
    setIcon(ui::load_icon(icon_path));
    setIconSize(QSize(24, 24));
  }
  if (has_dropdown) {
    arrow_icon = new QLabel(this);
    arrow_icon->setFixedSize(100, 20);
    load_arrow_image(QStringLiteral("images/down_arrow.png"));
  }
  custom_font = ui::custom_font(10);
  setFont(custom_font);
  setStyleSheet(
      QStringLiteral("QPushButton {\n"
                     "    background-color: transparent;\n"
                     "    color: white;\n"
                     "    text-align: left;\n"
                     "    padding: 10px;\n"
                     "    border: none;\n"
                     "    border-radius: 5px;\n"
                     "}\n"
                     "QPushButton:hover {\n"
                     "    background-color: rgba(255, 255, 255, 0.1);\n"
                     "}\n") +
                     sidebar_button_state_rules(QStringLiteral("8px")));
}

void SidebarButton::load_arrow_image(const QString &image_path) {
  // An unreadable picture is reported once here and leaves the arrow as it was.
  const QPixmap arrow = ui::load_picture(image_path, QSize(16, 16));
  if (arrow.isNull()) {
    std::printf("Warning: Image at %s not found or invalid.\n", qUtf8Printable(image_path));
    std::fflush(stdout);
    return;
  }
  arrow_icon->setPixmap(arrow);
  arrow_icon->setStyleSheet(QStringLiteral("background-color: transparent;"));
}

void SidebarButton::toggle_arrow() {
  if (!has_dropdown) return;
  is_expanded = !is_expanded;
  // An unreadable picture gives an empty arrow, quietly, on every toggle.
  arrow_icon->setPixmap(ui::load_picture(
      is_expanded ? QStringLiteral("images/up_arrow.png") : QStringLiteral("images/down_arrow.png"), QSize(16, 16)));
}

void SidebarButton::resizeEvent(QResizeEvent *event) {
  QPushButton::resizeEvent(event);
  // Floor division: an odd height puts the arrow half a pixel high, never low.
  if (has_dropdown) arrow_icon->move(width() - 20, height() / 2 - 8);
}

}  // namespace kelm
