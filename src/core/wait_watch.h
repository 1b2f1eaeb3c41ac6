#pragma once
// A window that stays up while a long synchronous wait holds its thread (the sign-in
// window while the main window's update check asks the update server) says what is
// being waited for: the code that waits tells the watch of its thread each address it
// asks and when the wait ends at the latest, and then that the wait is over, so the
// window stops saying it once the answer is in.

#include <QDeadlineTimer>
#include <QString>
#include <functional>

namespace kelm {

struct WaitNotice {
  QString address;      // what is asked
  QDeadlineTimer ends;  // when the wait ends at the latest; never, when nothing limits it
};

// While one lives, waits on its thread are told to it: on_wait at each address asked,
// on_end once the waiting is over. Watches nest: the innermost one is told.
class WaitWatch {
 public:
  explicit WaitWatch(std::function<void(const WaitNotice &)> on_wait, std::function<void()> on_end = {});
  ~WaitWatch();
  WaitWatch(const WaitWatch &) = delete;
  WaitWatch &operator=(const WaitWatch &) = delete;

  // Tells the innermost watch of this thread, when there is one.
  static void tell(const WaitNotice &notice);
  // Tells the innermost watch, when there is one, that the waits told to it are over.
  static void tell_ended();

 private:
  std::function<void(const WaitNotice &)> on_wait_;
  std::function<void()> on_end_;
  WaitWatch *outer_;
};

}  // namespace kelm
