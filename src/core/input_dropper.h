#pragma once
// Keeps the user's clicks and key presses out while the program waits on a local event
// loop for a request, the keychain or a worker writing to disk.

#include <QEvent>
#include <QObject>

class QCoreApplication;

namespace kelm {

// Whether an event of this type comes from the user's mouse, keyboard, touch or pen.
bool is_user_input(QEvent::Type type);

// Drops every click and key press that reaches the application while it lives. A
// synchronous request blocks its window; what the user pressed meanwhile must not run
// once the request is over (a second sign-in, a second save), so it is discarded rather
// than deferred. Paint, timer and network events go on. Created on another thread than
// the application's, it does nothing: input never reaches a worker.
class InputDropper : public QObject {
 public:
  InputDropper();
  ~InputDropper() override;
  InputDropper(const InputDropper &) = delete;
  InputDropper &operator=(const InputDropper &) = delete;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  // Whether it filters the application's events (created on the GUI thread).
  bool installed() const { return app_ != nullptr; }

 private:
  QCoreApplication *app_ = nullptr;
};

}  // namespace kelm
