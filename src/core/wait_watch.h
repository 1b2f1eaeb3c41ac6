#pragma once
// A window that stays up while a long synchronous wait holds its thread (the sign-in
// window while the main window's update check asks the update server) says what is
// being waited for: the code that waits tells the watch of its thread each address it
// asks, and when the wait ends at the latest.

#include <QDeadlineTimer>
#include <QString>
#include <functional>

namespace kelm {

struct WaitNotice {
  QString address;      // what is asked
  QDeadlineTimer ends;  // when the wait ends at the latest; never, when nothing limits it
};

// While one lives, waits on its thread are told to it. Watches nest: the innermost one
// is told.
class WaitWatch {
 public:
  explicit WaitWatch(std::function<void(const WaitNotice &)> on_wait);
  ~WaitWatch();
  WaitWatch(const WaitWatch &) = delete;
  WaitWatch &operator=(const WaitWatch &) = delete;

  // Tells the innermost watch of this thread, when there is one.
  static void tell(const WaitNotice &notice);

 private:
  std::function<void(const WaitNotice &)> on_wait_;
  WaitWatch *outer_;
};

}  // namespace kelm
