#pragma once
// Installing after the program has ended, then starting the new version.
//
// The program holds an install lock (an flock on a file in the client's folder) for
// the rest of its life and starts kelm-update-helper, which waits until it can take
// the lock, that is until the program has ended, swaps the staged folder in and
// starts the new program from the program folder. The lock goes with the process, so
// no process id can be mistaken for another.

#include <QString>
#include <QStringList>
#include <memory>

#include "services/update_client.h"

namespace kelm::update {

class InstallLock {
 public:
  ~InstallLock();
  InstallLock(const InstallLock &) = delete;
  InstallLock &operator=(const InstallLock &) = delete;
  void release();
  const QString &path() const { return path_; }

 private:
  friend std::unique_ptr<InstallLock> take_install_lock(const QString &, QString *);
  InstallLock(QString path, int fd) : path_(std::move(path)), fd_(fd) {}
  QString path_;
  int fd_ = -1;
};

// Takes the lock at once or fails (another install is waiting).
std::unique_ptr<InstallLock> take_install_lock(const QString &lock_path, QString *error);

// Starts the helper, detached, for the staged install.
bool start_install_helper(const QString &helper, const QString &lock_path, const StagedInstall &staged,
                          QString *error);

// The helper's body: LOCK STAGED PROGRAM_DIR EXECUTABLE. Returns its exit code.
int run_install_helper(const QStringList &args, int wait_limit_ms = 10 * 60 * 1000);

}  // namespace kelm::update
