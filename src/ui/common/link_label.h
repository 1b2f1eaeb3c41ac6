#pragma once
// A label holding one link that the keyboard reaches like a button: Tab stops on it once,
// with the link ready for Enter, and the program's orange ring marks it. (A plain QLabel
// takes a first Tab to focus itself with no link chosen, so Enter there does nothing, and a
// second Tab to choose the link.)

#include <QLabel>

namespace kelm::ui {

class LinkLabel : public QLabel {
 public:
  explicit LinkLabel(QWidget *parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent *event) override;
  // One link: Tab and Shift+Tab leave it at once.
  bool focusNextPrevChild(bool next) override;
};

}  // namespace kelm::ui
