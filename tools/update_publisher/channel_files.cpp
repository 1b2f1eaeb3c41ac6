#include "channel_files.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/checked_file.h"
#include "publisher.h"
#include "publisher_internal.h"
#include "services/safe_unpack.h"

namespace kelm::publish {

ChannelLock::~ChannelLock() {
  if (fd_ < 0) return;
  // A first add that published nothing leaves no folder. The lock file goes while this
  // add still holds it: an add waiting on it finds it gone once it has it, and starts over.
  if (!made_.isEmpty() && QDir(made_.last()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                       QDir::NoDotAndDotDot) == QStringList{kChannelLockName}) {
    QFile::remove(path_);
    for (auto it = made_.crbegin(); it != made_.crend(); ++it) QDir().rmdir(*it);
  }
  ::close(fd_);
}

bool ChannelLock::take(const QString &channel_dir, const std::function<void()> &waiting, QString *error) {
  const QDir channel(channel_dir);
  path_ = channel.filePath(QLatin1StringView(kChannelLockName));
  const QByteArray name = QFile::encodeName(path_);
  bool told = false;
  for (;;) {
    QStringList missing;
    for (QString at = QDir::cleanPath(channel.absolutePath()); !QFileInfo::exists(at); at = QFileInfo(at).path())
      missing.prepend(at);
    if (!QDir().mkpath(channel.path()))
      return set_error(error, QStringLiteral("cannot create the folder %1").arg(channel.path()));
    if (!missing.isEmpty()) made_ = missing;
    fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return set_error(error, QStringLiteral("cannot open %1: %2").arg(path_, system_reason()));
    int taken = ::flock(fd_, LOCK_EX | LOCK_NB);
    if (taken != 0 && errno == EWOULDBLOCK) {
      if (!told && waiting) waiting();
      told = true;
      do taken = ::flock(fd_, LOCK_EX);
      while (taken != 0 && errno == EINTR);
    }
    if (taken != 0) {
      const QString why = system_reason();
      ::close(fd_);
      fd_ = -1;
      return set_error(error, QStringLiteral("cannot lock %1: %2").arg(path_, why));
    }
    struct stat held {}, named {};
    if (::fstat(fd_, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return true;
    // The add that held it had made the folder for a first version, published nothing,
    // and took folder and lock file away: this one starts over.
    ::close(fd_);
    fd_ = -1;
  }
}

void remove_leftovers(const QString &channel_dir, const QString &manifest_name, QStringList *notes) {
  // PendingFiles stages ".<name>.XXXXXX", and the checked write fills it through a new file
  // beside it, ".<name>.XXXXXX.<pid>-<n>.new", which stays when the add is killed while it
  // writes. Another hidden file is not the publisher's. Whoever left them has ended: this
  // add holds the channel's lock.
  static const QRegularExpression staged(QStringLiteral("^\\.(.+)\\.[A-Za-z0-9]{6}(\\.[0-9]+-[0-9]+\\.new)?$"));
  const QDir channel(channel_dir);
  for (const QFileInfo &entry : channel.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    const auto match = staged.match(entry.fileName());
    if (!match.hasMatch()) continue;
    const QString name = match.captured(1);
    if (!update::archive_kind_for(name) && !name.endsWith(u".patch") && !is_channel_file_name(name, manifest_name))
      continue;
    const QString how = match.captured(2).isEmpty() ? QStringLiteral("staged")
                                                    : QStringLiteral("left part-written");
    if (QFile::remove(entry.filePath()))
      *notes << QStringLiteral("removed %1 from the channel folder: an add that ended before publishing had %2 it")
                    .arg(entry.fileName(), how);
    else
      *notes << QStringLiteral("%1 was %2 by an add that ended before publishing and cannot be removed: remove it "
                               "from the channel folder by hand")
                    .arg(entry.fileName(), how);
  }
}

PendingFiles::~PendingFiles() {
  for (const File &file : std::as_const(files_)) QFile::remove(file.staged);
  for (const QString &path : std::as_const(placed_)) QFile::remove(path);
}

bool PendingFiles::stage(const QString &name, const QByteArray &bytes, QString *error) {
  const auto fail = [&](const QString &why) {
    return set_error(error, QStringLiteral("cannot write %1: %2").arg(channel_.filePath(name), why));
  };
  QTemporaryFile reserved(channel_.filePath(QStringLiteral(".%1.XXXXXX").arg(name)));
  reserved.setAutoRemove(false);
  if (!reserved.open()) return fail(reserved.errorString());
  files_.append({reserved.fileName(), name});
  // The reserved name is made owner-only, and the checked write keeps the mode of the
  // file it replaces: the channel's files are for the web server to read.
  if (!reserved.setPermissions(kChannelFile)) return fail(reserved.errorString());
  reserved.close();
  QString why;
  return write_file_checked(files_.last().staged, bytes, &why, kChannelFile) || fail(why);
}

bool PendingFiles::commit(const std::function<bool(const QString &)> &before_rename, QString *error) {
  while (!files_.isEmpty()) {
    const File file = files_.first();
    const QString path = channel_.filePath(file.name);
    const bool free = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    const bool refused = before_rename && !before_rename(file.name);
    if (refused) errno = EIO;
    if (refused || std::rename(QFile::encodeName(file.staged).constData(), QFile::encodeName(path).constData()) != 0)
      return set_error(error, QStringLiteral("cannot write %1: %2").arg(path, system_reason()));
    files_.removeFirst();
    if (free) placed_ << path;
  }
  placed_.clear();
  QString why;
  if (!sync_folder(channel_.path(), &why))
    return set_error(error, QStringLiteral("the files are in %1, but the folder cannot be synced to the disk (%2): "
                                           "after a crash some may be missing. The version is listed: should the computer stop "
                                           "before they reach the disk, run the same add again with --replace.")
                                .arg(channel_.path(), why));
  return true;
}

bool run_bsdiff(const QString &old_file, const QString &new_file, const QString &patch_file, QString *error) {
  QProcess bsdiff;
  bsdiff.setProcessChannelMode(QProcess::MergedChannels);
  // bsdiff ends with the publisher, however the publisher ends (killed included): a patch
  // nobody waits for would go on for minutes. Should the publisher be gone already, at once.
  const pid_t publisher = ::getpid();
  bsdiff.setChildProcessModifier([publisher] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != publisher) ::_exit(127);
  });
  bsdiff.start(QStringLiteral("bsdiff"), {old_file, new_file, patch_file});
  if (!bsdiff.waitForFinished(-1) || bsdiff.exitStatus() != QProcess::NormalExit || bsdiff.exitCode() != 0)
    return set_error(error,
                     QStringLiteral("bsdiff failed: %1").arg(QString::fromLocal8Bit(bsdiff.readAll()).trimmed()));
  return true;
}

std::optional<QByteArray> make_patch(const QString &old_file, const QString &new_file, const QString &patch_name,
                                     QString *error) {
  const auto fail = [&](const QString &why) {
    set_error(error, QStringLiteral("cannot make the patch %1: %2").arg(patch_name, why));
    return std::nullopt;
  };
  // A file in memory that bsdiff opens by its /proc name (it seeks in what it writes, so no
  // pipe): nothing of it stays on any disk when either process is killed.
  const int fd = ::memfd_create("kelm-patch", 0);
  if (fd < 0) return fail(system_reason());
  const QString patch_file = QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
  QString why;
  const bool made = run_bsdiff(old_file, new_file, patch_file, &why);
  QFile patch;
  std::optional<QByteArray> bytes;
  if (made && patch.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) && patch.seek(0))
    bytes = patch.readAll();
  else if (!patch.isOpen())
    ::close(fd);
  if (!made) return fail(why);
  if (!bytes || patch.error() != QFileDevice::NoError) return fail(patch.errorString());
  return bytes;
}

}  // namespace kelm::publish
