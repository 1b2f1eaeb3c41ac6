#pragma once
// The program's widget style: the platform's own, with the focus of a field, a spin box,
// a list box, a list or table, a tab, or a button the style draws (a message box's, a file
// dialog's) drawn as the same orange ring as a focused button's. The platform style
// marks them with a line of one pixel in a colour close to their frame's, which is hard
// to find on a page of fields after a Tab. Like every ring of the program, it shows only
// while the focus came from the keyboard (focus_ring.h).

#include <QProxyStyle>

namespace kelm::ui {

class FocusRingStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // Takes `base` over; the application's current style when null.
  explicit FocusRingStyle(QStyle *base = nullptr);

  int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                          const QWidget *widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                QStyleHintReturn *return_data = nullptr) const override;
};

// Makes FocusRingStyle the application's style, once; later calls do nothing. Called by
// the first windows before they build anything.
void use_focus_ring_style();

}  // namespace kelm::ui
