#pragma once
// A label whose text gives way when the room is short: it is drawn shortened with "…"
// and the whole text becomes the tooltip, so a long name or a huge amount never pushes
// the controls beside it out of reach. text() always holds the whole text.

#include <QLabel>

namespace kelm::planning {

class ElidedLabel : public QLabel {
 public:
  // The label asks for at most `widest` pixels (0: its whole text) and can be squeezed
  // down to `narrowest` pixels (or to what it asks for, when that is less).
  ElidedLabel(const QString &text, Qt::TextElideMode mode, int narrowest, int widest, QWidget *parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString shown_text() const;

  Qt::TextElideMode mode_;
  int narrowest_;
  int widest_;
};

}  // namespace kelm::planning
