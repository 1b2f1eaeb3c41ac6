/*
 * Links each thread's live watches into a stack through outer_, with calls reaching only its top.
 */
#include "core/wait_watch.h"

namespace kelm {
namespace {

thread_local WaitWatch *innermost = nullptr;

}  // namespace

WaitWatch::WaitWatch(std::function<void(const WaitNotice &)> on_wait, std::function<void()> on_end)
    : on_wait_(std::move(on_wait)), on_end_(std::move(on_end)), outer_(innermost) {
  innermost = this;
}

// Needs destruction in reverse order of construction, on the same thread, or innermost could
// dangle.
WaitWatch::~WaitWatch() { innermost = outer_; }

void WaitWatch::tell(const WaitNotice &notice) {
  if (innermost && innermost->on_wait_) innermost->on_wait_(notice);
}

void WaitWatch::tell_ended() {
  // With on_end_ empty, nothing is called; outer watches are not tried.
  if (innermost && innermost->on_end_) innermost->on_end_();
}

}  // namespace kelm
