#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTextEdit>

namespace kelm {

// The privacy statement, rich text shown in the privacy statement dialog.
extern const char *const kPrivacyStatement;

// The privacy statement in a frameless dialog the size of the Settings dialog, centred
// on the primary screen over it. The text scrolls with the wheel; no scroll bar shows.
class PrivacyPolicyDialog : public QDialog {
  Q_OBJECT

 public:
  PrivacyPolicyDialog();

  QTextEdit *text_edit = nullptr;
  QPushButton *done_button = nullptr;
};

}  // namespace kelm
