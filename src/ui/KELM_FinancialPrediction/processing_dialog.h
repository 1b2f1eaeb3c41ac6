#pragma once
// The busy panel shown in the middle of the dimmed prediction page while the service
// predicts: an animated ellipsis, or "Loading..." when the picture cannot be read.

#include <QDialog>
#include <QLabel>
#include <QMovie>

namespace kelm {

class ProcessingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ProcessingDialog(QWidget *parent = nullptr);

  // Centres the panel on its page (on the part of it in sight, when the window shows only
  // part of the page) while the page is visible.
  void adjust_position();

  QLabel *spinner_label = nullptr;
  QMovie *movie = nullptr;
  QLabel *status_label = nullptr;
};

}  // namespace kelm
