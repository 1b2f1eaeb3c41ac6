#pragma once
// Disk work the user waits for (a Save: the file written, synced, its folder synced, the
// store's lock waited for) runs on a worker thread, so that a slow disk never freezes the
// windows: they keep painting, and timers and replies go on.

#include <functional>

namespace kelm::ui {

// Runs `work` on a worker thread and returns once it has ended, rethrowing what it threw.
// Called on the GUI thread, the wait turns the event loop while the pointer shows that
// the program is busy and the user's clicks and keys are dropped (a second Save pressed
// meanwhile must not run once the first is over); called on another thread, it runs
// `work` there directly. `work` must not touch widgets: it gets its values before and
// hands its outcome back through what it captures.
void run_while_busy(const std::function<void()> &work);

}  // namespace kelm::ui
