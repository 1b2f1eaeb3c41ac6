#include "ui/common/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDynamicPropertyChangeEvent>
#include <QEvent>
#include <QFocusFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <utility>

#include "ui/common/button_style.h"
#include "ui/common/placement.h"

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
      // A table or tree takes typed text too, but its arrows move from cell to cell (a
      // pop-up list's arrows only choose an entry).
      return !focus->testAttribute(Qt::WA_InputMethodEnabled) ||
             (qobject_cast<const QAbstractItemView *>(focus) && focus->window()->windowType() != Qt::Popup);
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

// Lays out now what waits to be laid out; one layout settling asks its parent's in turn.
void settle_layouts() {
  for (int round = 0; round < 8; ++round) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// A button that Return or Enter presses here, as Space does: a push or tool button with the
// keyboard's focus in its window. Qt's own push button takes Return only inside a dialog,
// so outside one the keys would differ from button to button.
QAbstractButton *button_for_return(QObject *watched, const QKeyEvent *key) {
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return nullptr;
  if (key->modifiers() & ~Qt::KeypadModifier) return nullptr;
  auto *button = qobject_cast<QAbstractButton *>(watched);
  if (!button || !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button))) return nullptr;
  // The key reaches the focused widget first; a parent it travels up to is not pressed.
  if (button->window()->focusWidget() != button || !button->isEnabled()) return nullptr;
  return button;
}

// The application-wide watch behind the property: the last kind of input, and each focus-in.
// It also presses a focused button on Return, and brings what the keyboard focuses into sight.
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
        if (QAbstractButton *button = button_for_return(watched, key)) {
          // Once per press, as Space does; the key goes no further (a dialog's own press
          // of its button would make it twice).
          if (!key->isAutoRepeat()) button->click();
          return true;
        }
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
        // Where the keyboard's focus goes, the view follows: Tab or an arrow brings what it
        // reaches into view (with its label); the program handing the focus on after an
        // action (a dialog closed, a view swapped) does where too little of the control shows
        // to be found, and leaves a large table whose first rows show where it is. A mouse
        // user's view stays where the user scrolled it, and so does the view of a window
        // the user comes back to, which gets back the focus it had.
        auto *widget = static_cast<QWidget *>(watched);
        const bool by_tab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        if (from_keys && reason != Qt::ActiveWindowFocusReason && (by_tab || !in_sight_enough(widget))) {
          // The ring just set may change the control's size (a thicker border) and so move it
          // and what lies below it: the layouts settle first, or the view stops short of the
          // control's edge.
          settle_layouts();
          bring_into_view(widget);
        }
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

// The ring over the watched widget's own area: a child of it, kept the size of it and above
// its other children (a panel's content may be replaced while it has the focus), shown
// while the widget has the focus from the keyboard. Clicks go through to what lies under it.
class InnerRing : public QWidget {
 public:
  explicit InnerRing(QWidget *widget) : QWidget(widget) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // Only the ring: the panel's own sheet (a background colour) would otherwise fill it
    // and hide what the panel shows.
    setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    setAutoFillBackground(false);
    hide();
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::Resize:
      case QEvent::ChildAdded:
        follow(widget);
        break;
      case QEvent::DynamicPropertyChange:
        if (static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == kKeyboardFocusProperty)
          follow(widget);
        break;
      default:
        break;
    }
    return false;
  }
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    draw_focus_ring(&painter, rect());
  }

 private:
  void follow(QWidget *widget) {
    const bool show = widget->hasFocus() && widget->property(kKeyboardFocusProperty).toBool();
    if (!show) {
      hide();
      return;
    }
    setGeometry(widget->rect());
    raise();
    this->show();
  }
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

void show_focus_ring_inside(QWidget *widget) { new InnerRing(widget); }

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
