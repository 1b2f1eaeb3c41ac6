#include "services/update_restart.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <cstdio>

namespace kelm::update {

InstallLock::~InstallLock() { release(); }

void InstallLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::unique_ptr<InstallLock> take_install_lock(const QString &lock_path, QString *error) {
  const int fd = ::open(QFile::encodeName(lock_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = QStringLiteral("cannot open %1").arg(lock_path);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    if (error) *error = QStringLiteral("another update is being installed");
    return nullptr;
  }
  return std::unique_ptr<InstallLock>(new InstallLock(lock_path, fd));
}

bool start_install_helper(const QString &helper, const QString &lock_path, const StagedInstall &staged,
                          QString *error) {
  if (!QFileInfo(helper).isExecutable()) {
    if (error) *error = QStringLiteral("%1 is missing").arg(helper);
    return false;
  }
  if (!QProcess::startDetached(helper, {lock_path, staged.staged_dir, staged.program_dir, staged.executable},
                               QFileInfo(lock_path).absolutePath())) {
    if (error) *error = QStringLiteral("cannot start %1").arg(helper);
    return false;
  }
  return true;
}

int run_install_helper(const QStringList &args, int wait_limit_ms) {
  if (args.size() != 4) {
    std::fprintf(stderr, "usage: kelm-update-helper LOCK STAGED PROGRAM_DIR EXECUTABLE\n");
    return 2;
  }
  const StagedInstall staged{args[1], args[2], args[3]};
  const int fd = ::open(QFile::encodeName(args[0]).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    discard_staged(staged);
    return 1;
  }
  // The program holds the lock until it has ended.
  QDeadlineTimer deadline(wait_limit_ms);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK || deadline.hasExpired()) {
      ::close(fd);
      discard_staged(staged);
      std::fprintf(stderr, "kelm-update-helper: the program did not end; nothing installed\n");
      return 1;
    }
    QThread::msleep(100);
  }
  const InstallResult done = commit_install(staged);
  if (!done.ok) {
    discard_staged(staged);
    std::fprintf(stderr, "kelm-update-helper: %s\n", qPrintable(done.error));
  }
  ::close(fd);
  // The program's resources are read relative to its folder, so it starts there; after
  // a failed install the old version starts again.
  QProcess::startDetached(staged.executable, {}, staged.program_dir);
  return done.ok ? 0 : 1;
}

}  // namespace kelm::update
