#include "ui/common/focus_ring.h"

#include <QEvent>
#include <QFocusFrame>
#include <QPointer>
#include <utility>

#include "ui/common/button_style.h"

namespace kelm::ui {
namespace {

// Puts a focus frame round the watched widget at each focus-in and takes it away at the
// focus-out. The frame is made at the first focus-in, as a child of the widget's parent,
// and lives as long as that parent.
class FocusRing : public QObject {
 public:
  explicit FocusRing(QWidget *widget) : QObject(widget) {}

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *widget = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::FocusIn) {
      if (!frame_) {
        frame_ = new QFocusFrame(widget->parentWidget());
        frame_->setStyleSheet(QStringLiteral("QFocusFrame { " KELM_FOCUS_RING " border-radius: 3px; }"));
      }
      frame_->setWidget(widget);
    } else if (event->type() == QEvent::FocusOut && frame_) {
      frame_->setWidget(nullptr);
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

void show_focus_ring(QWidget *widget) { widget->installEventFilter(new FocusRing(widget)); }

bool is_press_key(const QKeyEvent *event) {
  if (event->modifiers() & ~Qt::KeypadModifier) return false;
  return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void on_press_key(QWidget *widget, std::function<void()> press) {
  widget->setFocusPolicy(Qt::StrongFocus);
  widget->installEventFilter(new PressKey(widget, std::move(press)));
}

}  // namespace kelm::ui
