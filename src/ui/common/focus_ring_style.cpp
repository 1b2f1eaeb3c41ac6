#include "ui/common/focus_ring_style.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace kelm::ui {

namespace {

const QColor kRingColour(0xff, 0x98, 0x00);

void draw_ring(QPainter *painter, const QRect &rect) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(kRingColour, 2));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 3, 3);
  painter->restore();
}

bool has_focus(const QStyleOption *option) {
  return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_Enabled);
}

}  // namespace

FocusRingStyle::FocusRingStyle(QStyle *base)
    : QProxyStyle(base ? base : QStyleFactory::create(QApplication::style()->name())) {}

int FocusRingStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const {
  const int base = QProxyStyle::pixelMetric(metric, option, widget);
  // A list's or table's frame is as wide as the ring, which its contents would cover otherwise.
  if (metric == PM_DefaultFrameWidth && qobject_cast<const QAbstractItemView *>(widget)) return std::max(base, 2);
  return base;
}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const {
  QProxyStyle::drawPrimitive(element, option, painter, widget);
  // A line edit's own frame; the one inside a spin box or an editable list box is
  // framed by its owner, which draws the ring.
  if (element == PE_FrameLineEdit && has_focus(option) && qobject_cast<const QLineEdit *>(widget) &&
      !qobject_cast<const QAbstractSpinBox *>(widget->parentWidget()) &&
      !qobject_cast<const QComboBox *>(widget->parentWidget()))
    draw_ring(painter, option->rect);
}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  if (!has_focus(option)) return;
  // The current tab of a tab bar that has the focus (arrows move between the tabs), and
  // the frame of a list or table that has it.
  if ((element == CE_TabBarTab && (option->state & State_Selected)) ||
      (element == CE_ShapedFrame && qobject_cast<const QAbstractItemView *>(widget)))
    draw_ring(painter, option->rect);
}

void FocusRingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                        QPainter *painter, const QWidget *widget) const {
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if ((control == CC_SpinBox || control == CC_ComboBox) && has_focus(option)) draw_ring(painter, option->rect);
}

void paint_focus_ring(QPainter *painter, const QRect &rect) { draw_ring(painter, rect); }

void use_focus_ring_style() {
  if (qobject_cast<FocusRingStyle *>(QApplication::style())) return;
  QApplication::setStyle(new FocusRingStyle);
}

}  // namespace kelm::ui
