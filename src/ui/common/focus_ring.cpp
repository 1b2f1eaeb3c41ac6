#include "ui/common/focus_ring.h"

#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QFocusFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <utility>

#include "ui/common/button_style.h"

namespace kelm::ui {
namespace {

bool is_modifier_key(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr || key == Qt::Key_CapsLock || key == Qt::Key_NumLock;
}

// Keys that move the focus, or move it within a control that keeps it (a tab bar, a group of
// option buttons at its end, a list): a control they reach, or press on, is one the user
// found by keys. In a text field the arrows move the cursor instead.
bool is_moving_key(const QKeyEvent *event, const QWidget *focus) {
  switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      return !focus->testAttribute(Qt::WA_InputMethodEnabled);
    default:
      return false;
  }
}

// Sets the property on `widget`; a widget under a style sheet is polished again so that its
// rules see the new value. Nothing happens when the value stays (an unset property reads
// as false).
void mark(QWidget *widget, bool from_keys) {
  if (!widget) return;
  const QVariant was = widget->property(kKeyboardFocusProperty);
  if (was.isValid() ? was.toBool() == from_keys : !from_keys) return;
  widget->setProperty(kKeyboardFocusProperty, from_keys);
  if (widget->style() != QApplication::style()) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
  }
  widget->update();
  // A combo box or spin box hands its focus to its text field but draws the ring itself.
  QWidget *owner = widget->parentWidget();
  if (owner && owner->focusProxy() == widget) mark(owner, from_keys);
}

// The application-wide watch behind the property: the last kind of input, and each focus-in.
class KeyboardFocusTracker : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (is_modifier_key(key->key())) break;
        keys_ = true;
        // A key travels up from the focused widget to its parents: look at it once.
        QWidget *focus = QApplication::focusWidget();
        if (watched == focus && is_moving_key(key, focus)) mark(focus, true);
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
      case QEvent::TabletPress:
        keys_ = false;
        // The control clicked has taken the focus already (or kept it): no ring on it now.
        mark(QApplication::focusWidget(), false);
        break;
      case QEvent::FocusIn: {
        if (!watched->isWidgetType()) break;
        // A dialog that shows sends its first control a focus-in "by Tab" before its window
        // is active and the control has the focus at all; the real one follows with the
        // activation. Marking on the first would repolish the control at every open, and
        // again at the second, for a ring nobody could see in between.
        if (!static_cast<QWidget *>(watched)->hasFocus()) break;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool from_keys = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                               reason == Qt::ShortcutFocusReason || (reason != Qt::MouseFocusReason && keys_);
        mark(static_cast<QWidget *>(watched), from_keys);
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  // Until the first input, as for a user who starts by keys: the first window's focus shows.
  bool keys_ = true;
};

// Puts a focus frame round the watched widget while it has the focus from the keyboard.
// The frame is made the first time, as a child of the widget's parent, and lives as long
// as that parent.
class FocusRing : public QObject {
 public:
  explicit FocusRing(QWidget *widget) : QObject(widget) {}

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *widget = static_cast<QWidget *>(watched);
    const bool property_changed =
        event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == kKeyboardFocusProperty;
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut || property_changed) {
      const bool show = widget->hasFocus() && widget->property(kKeyboardFocusProperty).toBool();
      if (show && !frame_) {
        frame_ = new QFocusFrame(widget->parentWidget());
        frame_->setStyleSheet(QStringLiteral("QFocusFrame { " KELM_FOCUS_RING " border-radius: 3px; }"));
      }
      if (frame_) frame_->setWidget(show ? widget : nullptr);
    }
    return false;
  }

 private:
  QPointer<QFocusFrame> frame_;
};

// Runs `press` for a press key on the watched widget and swallows the key, auto-repeats too.
class PressKey : public QObject {
 public:
  PressKey(QWidget *widget, std::function<void()> press) : QObject(widget), press_(std::move(press)) {}

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!is_press_key(key)) return false;
    if (!key->isAutoRepeat()) press_();
    return true;
  }

 private:
  std::function<void()> press_;
};

}  // namespace

void track_keyboard_focus() {
  static QPointer<KeyboardFocusTracker> tracker;
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || (tracker && tracker->parent() == app)) return;
  tracker = new KeyboardFocusTracker(app);
  app->installEventFilter(tracker);
}

// Every program with widgets of this library watches from its start, so that no window is
// built before the property is kept.
Q_COREAPP_STARTUP_FUNCTION(track_keyboard_focus)

bool focus_from_keys() {
  const QWidget *focus = QApplication::focusWidget();
  return focus && focus->property(kKeyboardFocusProperty).toBool();
}

void draw_focus_ring(QPainter *painter, const QRect &rect) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(QColor(QLatin1String(KELM_FOCUS_RING_COLOUR)), 2));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 3, 3);
  painter->restore();
}

void show_focus_ring(QWidget *widget) { widget->installEventFilter(new FocusRing(widget)); }

bool is_press_key(const QKeyEvent *event) {
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void on_press_key(QWidget *widget, std::function<void()> press) {
  // A label that may take the focus when it is polished builds a whole text document for
  // its text, and lays itself out through it at every open of its window: polished first,
  // it keeps its plain text layout and makes the document only when the focus comes.
  if (qobject_cast<QLabel *>(widget)) widget->ensurePolished();
  widget->setFocusPolicy(Qt::TabFocus);
  widget->installEventFilter(new PressKey(widget, std::move(press)));
}

}  // namespace kelm::ui
