#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace kelm {

// A flat sidebar entry: white text over the sidebar's gradient, an optional 24x24
// icon and, for the entry that opens a drop-down, a small arrow at its right end that
// points down while the drop-down is closed and up while it is open. It knows nothing
// of pages; the main window decides what a click does.
class SidebarButton : public QPushButton {
  Q_OBJECT

 public:
  explicit SidebarButton(const QString &text, const QString &icon_path = {}, QWidget *parent = nullptr,
                         bool has_dropdown = false);

  // Puts the picture at image_path into the arrow label, or prints a warning and
  // leaves the label as it was.
  void load_arrow_image(const QString &image_path);
  // Flips between the closed (down) and open (up) arrow.
  void toggle_arrow();

  QString icon_path;
  bool has_dropdown = false;
  bool is_expanded = false;
  QLabel *arrow_icon = nullptr;
  QFont custom_font;

 protected:
  void resizeEvent(QResizeEvent *event) override;
};

// What every sidebar button's sheet ends with: how a focused, a pressed and a disabled
// button look over the sidebar's dark gradient. `focused_padding` is the sheet's padding
// less the focus ring's two pixels, so that the text stays where it is when the ring shows.
QString sidebar_button_state_rules(const QString &focused_padding);

}  // namespace kelm
