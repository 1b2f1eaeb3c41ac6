#pragma once
// A file-size limit (RLIMIT_FSIZE, a shell's `ulimit -f`): a write beyond it stops with
// EFBIG, as one on a full disk stops with ENOSPC, for any user on any file system. The
// kernel also sends SIGXFSZ, which ends a process that does not ignore it; every program
// of the project ignores it from the first line of its main
// (kelm::ignore_file_size_signal), and the tests check that it does.

#include <csignal>
#include <sys/resource.h>

#include "core/checked_file.h"

// For a program a test starts, called in the child before exec (QProcess's child process
// modifier): the limit holds for that program alone, and SIGXFSZ is back at its default
// there, as a shell starts a program, so only the program's own call keeps it alive
// past the limit.
inline void limit_file_size_in_child(rlim_t bytes) {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
}

// In this process, for code a test runs itself: the limit is set for the scope, and
// SIGXFSZ ignored by the programs' own call, as the program the code runs in would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    sigaction(SIGXFSZ, nullptr, &previous_);
    kelm::ignore_file_size_signal();
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &previous_, nullptr);
  }

 private:
  rlimit saved_{};
  struct sigaction previous_ {};
};
