#pragma once

#include <QDialog>

namespace kelm {

// The Settings dialog. For now a plain placeholder with a Close button; the switches
// for silent mode, automatic updates and data collection come with Settings itself.
class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(QWidget *parent = nullptr);
};

}  // namespace kelm
