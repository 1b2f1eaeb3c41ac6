#pragma once
// Installing after the program has ended, then starting the new version.
//
// The program holds an install lock (an flock on a file in the client's folder) for
// the rest of its life and starts kelm-update-helper, which waits until it can take
// the lock, that is until the program has ended, then until no other instance runs
// from the program folder, swaps the staged folder in and starts the new program from
// the program folder. The locks go with the processes, so no process id can be
// mistaken for another.

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

#include "services/update_client.h"

namespace kelm::update {

class InstallLock {
 public:
  ~InstallLock();
  InstallLock(const InstallLock &) = delete;
  InstallLock &operator=(const InstallLock &) = delete;
  void release();
  // Lets go of the object but not of the lock, which then lasts until the process ends:
  // the helper waits for that.
  void keep_until_exit() { fd_ = -1; }
  const QString &path() const { return path_; }

 private:
  friend std::unique_ptr<InstallLock> lock_file(const QString &, const std::atomic<bool> *, int, const QString &,
                                                QString *);
  InstallLock(QString path, int fd) : path_(std::move(path)), fd_(fd) {}
  QString path_;
  int fd_ = -1;
};

// Takes the lock at once or fails (another install is waiting).
std::unique_ptr<InstallLock> take_install_lock(const QString &lock_path, QString *error);

// Waits for the lock: until it is free, cancel becomes true or limit_ms has passed.
std::unique_ptr<InstallLock> wait_for_lock(const QString &lock_path, const std::atomic<bool> *cancel, int limit_ms,
                                           QString *error);

// The per-user lock that downloads and installs take in the client's folder.
QString update_lock_path(const QString &data_dir);

// Starts the helper, detached, for the staged install of version (and of the archive the
// staged folder was built from, which the helper's records name).
bool start_install_helper(const QString &helper, const QString &lock_path, const StagedInstall &staged,
                          const QString &version, QString *error);

// What a claim of the program folder found.
struct FolderClaim {
  // Who else runs the program from the folder (holds its lock).
  OtherInstance other = OtherInstance::None;
  // Why the folder is not this process's alone, or why this process could not take its
  // own shared lock back (another instance's install could then swap the folder under it).
  QString error;
  bool claimed() const { return other == OtherInstance::None && error.isEmpty(); }
};

// Every running instance holds a shared lock on its program folder from its start. A claim
// turns this instance's own into an exclusive one, which fails while another instance
// runs from the folder; the shared lock is then taken back, and checked. With `keep` the
// exclusive lock stays once granted (the instance about to end for an update); without,
// the claim is a look, and the shared lock is taken back either way. An instance started
// without the lock has nothing of its own to turn, and sees the others' all the same.
FolderClaim claim_program_folder(const QString &program_dir, bool keep);

// The helper's body: LOCK STAGED PROGRAM_DIR EXECUTABLE VERSION [ARCHIVE]. Waits until the
// program has ended and no instance runs from the program folder, swaps, and starts the
// program from its folder; the program folder's records then note VERSION (from the
// archive whose SHA-256 is ARCHIVE) as installed, or a swap that failed.
// Returns its exit code.
int run_install_helper(const QStringList &args, int wait_limit_ms = 10 * 60 * 1000);

}  // namespace kelm::update
