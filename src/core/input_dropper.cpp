/*
 * An event filter on the application object sees the GUI thread's events before their receivers
 * do, and is_user_input picks the types to stop. Filtering lasts from construction to destruction,
 * so the object's scope must span the whole wait.
 */
#include "core/input_dropper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace kelm {

bool is_user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture: return true;
    default: return false;
  }
}

InputDropper::InputDropper() {
  QCoreApplication *app = QCoreApplication::instance();
  // A filter must live in the thread of the object it watches. Without an application, or on
  // another thread, app_ stays null and the destructor has nothing to remove.
  if (app && QThread::currentThread() == app->thread()) {
    app_ = app;
    app_->installEventFilter(this);
  }
}

InputDropper::~InputDropper() {
  if (app_) app_->removeEventFilter(this);
}

// Returning true ends the event's delivery; false lets it go on to its receiver.
bool InputDropper::eventFilter(QObject *, QEvent *event) { return is_user_input(event->type()); }

}  // namespace kelm
