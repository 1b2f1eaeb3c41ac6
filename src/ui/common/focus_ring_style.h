#pragma once
// The program's widget style: the platform's own, with the focus of a field, a spin box,
// a list box, a list or table, or a tab drawn as the same orange ring as a focused button's. The platform style
// marks them with a line of one pixel in a colour close to their frame's, which is hard
// to find on a page of fields after a Tab.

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
};

// The same ring round `rect`, for a part of a control the style does not draw by itself
// (the focused cell of a table whose cells a delegate paints).
void paint_focus_ring(QPainter *painter, const QRect &rect);

// Makes FocusRingStyle the application's style, once; later calls do nothing. Called by
// the first windows before they build anything.
void use_focus_ring_style();

}  // namespace kelm::ui
