#include "ui/common/focus_ring_style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextCharFormat>

#include <algorithm>

#include "ui/common/cell_ring.h"
#include "ui/common/focus_ring.h"

namespace kelm::ui {

namespace {

void draw_ring(QPainter *painter, const QRect &rect) { draw_focus_ring(painter, rect); }

// The control has the focus, and it came from the keyboard: the ring shows.
bool has_focus(const QStyleOption *option) {
  return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_Enabled) && focus_from_keys();
}

// `option` without the focus, for the platform style, whose own mark of it the ring replaces.
template <typename Option>
Option without_focus(const Option *option) {
  Option copy(*option);
  copy.state &= ~QStyle::State_HasFocus;
  return copy;
}

// The view marks the keyboard's place on its current cell (cell_ring.h): one ring is
// enough. A view without a current cell is ringed round its frame.
bool rings_its_cell(const QAbstractItemView *view) {
  const QModelIndex current = view->currentIndex();
  return current.isValid() && qobject_cast<const CellRingDelegate *>(view->itemDelegateForIndex(current));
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
  // A button's face: the platform marks the focus with a faint outline; the ring takes its
  // place (message-box and file-dialog buttons, the statement tree's "+").
  if (element == PE_PanelButtonCommand) {
    const QStyleOption plain = without_focus(option);
    QProxyStyle::drawPrimitive(element, &plain, painter, widget);
    if (has_focus(option)) draw_ring(painter, option->rect);
    return;
  }
  // The platform's dotted rectangle inside a button or a label would be a second mark
  // beside the ring, or the only one after a click.
  if (element == PE_FrameFocusRect &&
      (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLabel *>(widget)))
    return;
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
  // the frame of a list or table that has it, unless the view rings its current cell.
  if ((element == CE_TabBarTab && (option->state & State_Selected)) ||
      (element == CE_ShapedFrame && qobject_cast<const QAbstractItemView *>(widget) &&
       !rings_its_cell(static_cast<const QAbstractItemView *>(widget))))
    draw_ring(painter, option->rect);
}

void FocusRingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                        QPainter *painter, const QWidget *widget) const {
  if (control == CC_ToolButton) {
    if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option)) {
      const QStyleOptionToolButton plain = without_focus(tool);
      QProxyStyle::drawComplexControl(control, &plain, painter, widget);
      if (has_focus(option)) draw_ring(painter, option->rect);
      return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
  if ((control == CC_SpinBox || control == CC_ComboBox) && has_focus(option)) draw_ring(painter, option->rect);
}

int FocusRingStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                              QStyleHintReturn *return_data) const {
  // A link in a label is marked by the ring round the label; the dotted outline the text
  // would draw round the chosen link inside it would be a second mark.
  if (hint == SH_TextControl_FocusIndicatorTextCharFormat && qobject_cast<const QLabel *>(widget)) {
    if (auto *answer = qstyleoption_cast<QStyleHintReturnVariant *>(return_data)) answer->variant = QTextCharFormat();
    return 1;
  }
  return QProxyStyle::styleHint(hint, option, widget, return_data);
}

void use_focus_ring_style() {
  track_keyboard_focus();
  if (qobject_cast<FocusRingStyle *>(QApplication::style())) return;
  QApplication::setStyle(new FocusRingStyle);
}

}  // namespace kelm::ui
