#include "services/update_restart.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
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

namespace {

enum class Flock { Taken, Busy, Cancelled, Failed };

// The one wait for a lock every updater process takes: tries `operation` on fd until it
// is granted, the deadline has passed or cancel becomes true.
Flock wait_flock(int fd, int operation, const QDeadlineTimer &deadline, const std::atomic<bool> *cancel) {
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return Flock::Failed;
    if (cancel && cancel->load()) return Flock::Cancelled;
    if (deadline.hasExpired()) return Flock::Busy;
    QThread::msleep(50);
  }
  return Flock::Taken;
}

}  // namespace

std::unique_ptr<InstallLock> lock_file(const QString &lock_path, const std::atomic<bool> *cancel, int limit_ms,
                                       const QString &busy, QString *error);

// Takes the lock on lock_path, waiting up to limit_ms (none: one try) unless cancel
// becomes true; busy is what a lock still held at the end is told as.
std::unique_ptr<InstallLock> lock_file(const QString &lock_path, const std::atomic<bool> *cancel, int limit_ms,
                                       const QString &busy, QString *error) {
  const int fd = ::open(QFile::encodeName(lock_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = QStringLiteral("cannot open %1").arg(lock_path);
    return nullptr;
  }
  const Flock got = wait_flock(fd, LOCK_EX, QDeadlineTimer(limit_ms), cancel);
  if (got != Flock::Taken) {
    ::close(fd);
    if (error) *error = got == Flock::Cancelled ? QStringLiteral("cancelled") : busy;
    return nullptr;
  }
  return std::unique_ptr<InstallLock>(new InstallLock(lock_path, fd));
}

std::unique_ptr<InstallLock> take_install_lock(const QString &lock_path, QString *error) {
  return lock_file(lock_path, nullptr, 0, QStringLiteral("another update is being installed"), error);
}

std::unique_ptr<InstallLock> wait_for_lock(const QString &lock_path, const std::atomic<bool> *cancel, int limit_ms,
                                           QString *error) {
  return lock_file(lock_path, cancel, limit_ms, QStringLiteral("another update of this user did not finish"), error);
}

QString update_lock_path(const QString &data_dir) { return QDir(data_dir).filePath(QStringLiteral("update.lock")); }

bool start_install_helper(const QString &helper, const QString &lock_path, const StagedInstall &staged,
                          const QString &version, QString *error) {
  if (!QFileInfo(helper).isExecutable()) {
    if (error) *error = QStringLiteral("%1 is missing").arg(helper);
    return false;
  }
  if (!QProcess::startDetached(
          helper, {lock_path, staged.staged_dir, staged.program_dir, staged.executable, version, staged.archive},
          QFileInfo(lock_path).absolutePath())) {
    if (error) *error = QStringLiteral("cannot start %1").arg(helper);
    return false;
  }
  return true;
}

namespace {

// The descriptor this process holds its shared lock of the program folder on (taken at
// start), found by the folder's identity. The entries of /proc/self/fd are links, and a
// link to a folder counts as a folder: they are listed as every kind.
int program_folder_lock_fd(const QString &program_dir) {
  struct stat folder {};
  if (::stat(QFile::encodeName(program_dir).constData(), &folder) != 0) return -1;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString &name : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    bool ok = false;
    const int fd = name.toInt(&ok);
    struct stat st {};
    if (!ok || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (st.st_dev != folder.st_dev || st.st_ino != folder.st_ino) continue;
    // Ours when it holds the shared lock: asking for it again changes nothing.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return fd;
  }
  return -1;
}

// Whose the other instances known to run from program_dir are: another user's when any of
// them is not this user's process (or cannot be seen, as another user's may not be).
OtherInstance instance_owner(const QString &program_dir) {
  struct stat folder {};
  if (::stat(QFile::encodeName(program_dir).constData(), &folder) != 0) return OtherInstance::ThisUser;
  // The kernel's table of locks: "<n>: FLOCK ADVISORY READ <pid> <major>:<minor>:<inode> ..."
  // (major and minor in hex); waiters are marked "->" and hold nothing yet.
  QFile table(QStringLiteral("/proc/locks"));
  if (!table.open(QIODevice::ReadOnly)) return OtherInstance::ThisUser;
  const QByteArray place = QByteArray::number(major(folder.st_dev), 16).rightJustified(2, '0') + ':' +
                           QByteArray::number(minor(folder.st_dev), 16).rightJustified(2, '0') + ':' +
                           QByteArray::number(static_cast<qulonglong>(folder.st_ino));
  const qint64 self = ::getpid();
  for (const QByteArray &line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != place) continue;
    bool ok = false;
    const qint64 pid = fields[4].toLongLong(&ok);
    if (!ok || pid <= 0 || pid == self) continue;
    // A process of this user can always be seen; one that cannot is another user's.
    struct stat process {};
    const QByteArray entry = "/proc/" + QByteArray::number(pid);
    if (::stat(entry.constData(), &process) != 0 || process.st_uid != ::geteuid()) return OtherInstance::OtherUser;
  }
  return OtherInstance::ThisUser;
}

// How long taking back the shared lock may wait: only an install swapping the folder holds
// it exclusively, for a moment.
constexpr int kRetakeSharedLockMs = 5000;

}  // namespace

FolderClaim claim_program_folder(const QString &program_dir, bool keep) {
  FolderClaim claim;
  bool alone = false;
  const int own = program_folder_lock_fd(program_dir);
  if (own < 0) {
    // Started without the lock (a test, a debugger): nothing of ours to turn, but the
    // others' locks are still seen.
    const int probe = ::open(QFile::encodeName(program_dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (probe < 0) return claim;
    alone = ::flock(probe, LOCK_EX | LOCK_NB) == 0;
    ::close(probe);
  } else {
    alone = ::flock(own, LOCK_EX | LOCK_NB) == 0;
    // Turning one lock into another is not atomic: a failed conversion may have let go of
    // the shared lock. Without it this instance would not count as running here.
    if ((!alone || !keep) && wait_flock(own, LOCK_SH, QDeadlineTimer(kRetakeSharedLockMs), nullptr) != Flock::Taken)
      claim.error = QStringLiteral("this instance could not take its lock on %1 back").arg(program_dir);
  }
  if (!alone) {
    claim.other = instance_owner(program_dir);
    const QString busy = QStringLiteral("another instance of the program is running from %1").arg(program_dir);
    claim.error = claim.error.isEmpty() ? busy : busy + QStringLiteral("; ") + claim.error;
  }
  return claim;
}

int run_install_helper(const QStringList &args, int wait_limit_ms) {
  if (args.size() != 5 && args.size() != 6) {
    std::fprintf(stderr, "usage: kelm-update-helper LOCK STAGED PROGRAM_DIR EXECUTABLE VERSION [ARCHIVE]\n");
    return 2;
  }
  const StagedInstall staged{args[1], args[2], args[3], args.value(5)};
  const QString version = args[4];
  const QString data_dir = QFileInfo(args[0]).absolutePath();
  const int fd = ::open(QFile::encodeName(args[0]).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    discard_staged(staged);
    return 1;
  }
  const auto give_up = [&](const char *why) {
    discard_staged(staged);
    std::fprintf(stderr, "kelm-update-helper: %s; nothing installed\n", why);
  };
  // The program holds the lock until it has ended.
  const QDeadlineTimer deadline(wait_limit_ms);
  if (wait_flock(fd, LOCK_EX, deadline, nullptr) != Flock::Taken) {
    ::close(fd);
    give_up("the program did not end");
    return 1;
  }
  // Every running instance holds a shared lock on the program folder: the folder is
  // swapped only once none runs from it, and an instance starting meanwhile waits.
  const int folder = ::open(QFile::encodeName(staged.program_dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool alone = folder >= 0 && wait_flock(folder, LOCK_EX, deadline, nullptr) == Flock::Taken;
  int code = 0;
  if (!alone) {
    // The user has the program open in another instance: starting the old version again
    // would only add a window nobody asked for. The next sign-in offers the update again.
    give_up("other instances still run from the program folder");
    if (folder >= 0) ::close(folder);
    ::close(fd);
    return 1;
  }
  const InstallResult done = commit_install(staged);
  if (done.ok) {
    // The next start confirms that the program in the folder is this version.
    if (!write_installed_version(data_dir, staged.program_dir, version, staged.archive))
      std::fprintf(stderr, "kelm-update-helper: %s is in place, but the note of it could not be written in %s\n",
                   qPrintable(version), qPrintable(data_dir));
  } else {
    discard_staged(staged);
    std::fprintf(stderr, "kelm-update-helper: %s\n", qPrintable(done.error));
    // Read at the next start: this version is not tried again, and the user hears why.
    // Where it cannot be written down, the next start offers the version again.
    InstallFailure failure;
    failure.version = version;
    failure.reason = done.error;
    failure.archive = staged.archive;
    if (!write_install_failure(data_dir, staged.program_dir, failure))
      std::fprintf(stderr, "kelm-update-helper: the failed install of %s could not be recorded in %s\n",
                   qPrintable(version), qPrintable(data_dir));
    code = 1;
  }
  ::close(folder);
  ::close(fd);
  // The program's resources are read relative to its folder, so it starts there; after
  // a failed install the old version starts again.
  QProcess::startDetached(staged.executable, {}, staged.program_dir);
  return code;
}

}  // namespace kelm::update
