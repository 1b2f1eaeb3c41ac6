#include "core/checked_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kelm {

namespace {

// What the system said about the last failed file operation.
QString system_reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
QString system_reason() { return system_reason(errno); }

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

// The name of a user, or the number where the system knows no name.
QString user_name(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(found->pw_name);
  return QString::number(uid);
}

// A path as a shell command line takes it.
QString quoted(const QString &path) {
  QString inner = path;
  inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
  return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

QString mode_text(mode_t mode) { return QStringLiteral("%1").arg(uint(mode & 07777), 4, 8, QLatin1Char('0')); }

// Why this process must not read (or, unless `for_reading`, replace) the existing file
// `file` whose status is `st`: empty when nothing stands in the way. Root passes every
// permission check; for root (and anyone) a file that grants nobody the right to write
// it was made read-only on purpose, and is kept so.
QString refusal(const QString &file, const struct stat &st, bool for_reading) {
  const QByteArray name = encoded(file);
  if (S_ISDIR(st.st_mode)) return QStringLiteral("%1 is a folder, not a file").arg(file);
  const bool may_read = ::faccessat(AT_FDCWD, name.constData(), R_OK, AT_EACCESS) == 0;
  bool may_write = true;
  int write_error = 0;
  if (!for_reading) {
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) {
      may_write = false;
      write_error = errno;
    } else if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      may_write = false;
    }
  }
  if (may_read && may_write) return {};
  if (write_error == EROFS)
    return QStringLiteral("%1 lies on a file system that may only be read; mount it for writing and try again")
        .arg(file);
  const uid_t me = ::geteuid();
  const QString what = !may_read && !may_write ? QStringLiteral("read or write")
                       : !may_read             ? QStringLiteral("read")
                                               : QStringLiteral("write");
  if (st.st_uid != me && me != 0)
    return QStringLiteral("%1 belongs to %2, and you may not %3 it: give it back to you, for example with "
                          "sudo chown %4 %5, and try again")
        .arg(file, user_name(st.st_uid), what, user_name(me), quoted(file));
  // The user's own file: its owner's permissions lack what is needed.
  const bool owner_reads = (st.st_mode & S_IRUSR) != 0;
  const bool owner_writes = (st.st_mode & S_IWUSR) != 0;
  if (!owner_reads && !owner_writes)
    return QStringLiteral("%1 may be neither read nor written (its permissions are %2): make it readable and "
                          "writable for you, for example with chmod u+rw %3, and try again")
        .arg(file, mode_text(st.st_mode), quoted(file));
  if (!owner_reads || !may_read)
    return QStringLiteral("%1 may not be read (its permissions are %2): make it readable for you, for example "
                          "with chmod u+r %3, and try again")
        .arg(file, mode_text(st.st_mode), quoted(file));
  return QStringLiteral("%1 is read-only (its permissions are %2): make it writable for you, for example with "
                        "chmod u+w %3, and try again")
      .arg(file, mode_text(st.st_mode), quoted(file));
}

// The file `path` names once symbolic links are followed, as far as they lead: the last
// link's target when that does not exist yet. False (with why) for a loop of links.
bool follow_links(const QString &path, QString *file, QString *why) {
  QString at = path;
  // As many links as the system itself follows in one path.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    const QByteArray name = encoded(at);
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *file = at;
      return true;
    }
    QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, '\0');
    const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size()) {
      *why = QStringLiteral("the symbolic link %1 cannot be read (%2)").arg(at, system_reason());
      return false;
    }
    target.truncate(n);
    const QString next = QFile::decodeName(target);
    at = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : QFileInfo(at).dir().filePath(next));
  }
  *why = QStringLiteral("%1 is a symbolic link that leads through too many others").arg(path);
  return false;
}

// Removes the new files that a writer of `file` left beside it when it ended mid-write:
// "<name>.<pid>-<n>.new" of a process that no longer runs. Those of a running process
// (perhaps writing now) stay.
void remove_leftovers(const QString &file) {
  const QFileInfo info(file);
  const QString prefix = info.fileName() + QLatin1Char('.');
  const QDir folder = info.dir();
  const QStringList names =
      folder.entryList({prefix + QStringLiteral("*.new")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString &name : names) {
    const QStringView middle = QStringView(name).sliced(prefix.size(), name.size() - prefix.size() - 4);
    const qsizetype dash = middle.indexOf(QLatin1Char('-'));
    if (dash <= 0 || dash == middle.size() - 1) continue;
    bool pid_ok = false;
    bool serial_ok = false;
    const qlonglong pid = middle.first(dash).toLongLong(&pid_ok);
    (void)middle.sliced(dash + 1).toULongLong(&serial_ok);
    if (!pid_ok || !serial_ok || pid <= 0 || pid == QCoreApplication::applicationPid()) continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink(encoded(folder.filePath(name)).constData());
  }
}


// Why the new file could not be made in `folder`, with how to mend it where the user
// may not write there.
QString creation_refusal(const QString &folder, int error) {
  if (error != EACCES && error != EPERM) return system_reason(error);
  struct stat st {};
  const uid_t me = ::geteuid();
  if (::stat(encoded(folder).constData(), &st) == 0 && st.st_uid != me && me != 0)
    return QStringLiteral("the folder %1 belongs to %2, and you may not write in it: give it back to you, for "
                          "example with sudo chown %3 %4, and try again")
        .arg(folder, user_name(st.st_uid), user_name(me), quoted(folder));
  return QStringLiteral("you may not write in the folder %1: make it writable for you, for example with "
                        "chmod u+w %2, and try again")
      .arg(folder, quoted(folder));
}

}  // namespace

QString followed_file_path(const QString &path) {
  QString file;
  QString why;
  return follow_links(path, &file, &why) ? file : path;
}

QString checked_file_refusal(const QString &path, bool for_reading) {
  QString file;
  QString why;
  if (!follow_links(path, &file, &why)) return why;
  struct stat st {};
  if (::stat(encoded(file).constData(), &st) != 0) return {};
  return refusal(file, st, for_reading);
}

// Puts `text` in place of the file at `path`, or leaves that file as it was. The text is
// written to a new file beside it, each step checked: every byte written (a full disk
// can take part of a write without an error), flushed, synced, read back whole; only
// then does a rename put it in place, in one step, and the folder is synced.
bool write_file_checked(const QString &path, const QByteArray &text, QString *why, QFileDevice::Permissions permissions,
                        bool *replaced) {
  static std::atomic<unsigned> serial{0};
  if (replaced) *replaced = false;
  // A link stays a link: the file it names is the one replaced, by a new file beside it.
  QString file;
  if (!follow_links(path, &file, why)) return false;
  const QFileInfo target(file);
  const QString folder = target.absolutePath();
  if (!QDir().mkpath(folder)) {
    *why = QStringLiteral("its folder %1 cannot be made").arg(folder);
    return false;
  }
  remove_leftovers(file);
  if (file != path) remove_leftovers(QFileInfo(path).absoluteFilePath());

  struct stat old {};
  const bool exists = ::stat(encoded(file).constData(), &old) == 0;
  if (exists) {
    if (const QString refused = refusal(file, old, false); !refused.isEmpty()) {
      *why = refused;
      return false;
    }
  }

  // A name of its own beside the file (one left by a run that ended mid-write is passed by).
  mode_t create_mode = 0;
  if (permissions & QFileDevice::ReadOwner) create_mode |= S_IRUSR;
  if (permissions & QFileDevice::WriteOwner) create_mode |= S_IWUSR;
  if (permissions & QFileDevice::ExeOwner) create_mode |= S_IXUSR;
  if (permissions & QFileDevice::ReadGroup) create_mode |= S_IRGRP;
  if (permissions & QFileDevice::WriteGroup) create_mode |= S_IWGRP;
  if (permissions & QFileDevice::ExeGroup) create_mode |= S_IXGRP;
  if (permissions & QFileDevice::ReadOther) create_mode |= S_IROTH;
  if (permissions & QFileDevice::WriteOther) create_mode |= S_IWOTH;
  if (permissions & QFileDevice::ExeOther) create_mode |= S_IXOTH;
  QString temp_name;
  QByteArray temp_path;
  int fd = -1;
  int open_error = 0;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp_name = QStringLiteral("%1.%2-%3.new").arg(file).arg(QCoreApplication::applicationPid()).arg(serial++);
    temp_path = encoded(temp_name);
    // A new file is made with its own permissions, less the umask as the system applies it;
    // one that replaces a file is readable and writable by this process alone until it
    // takes the old one's permissions below.
    fd = ::open(temp_path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                exists ? mode_t(S_IRUSR | S_IWUSR) : create_mode);
    open_error = errno;
    if (fd < 0 && open_error != EEXIST) break;
  }
  if (fd < 0) {
    *why = creation_refusal(folder, open_error);
    return false;
  }
  auto discard = qScopeGuard([&] {
    if (fd >= 0) ::close(fd);
    ::unlink(temp_path.constData());
  });
  const auto fail = [why](const QString &reason) {
    *why = reason;
    return false;
  };

  for (qsizetype done = 0; done < text.size();) {
    errno = 0;
    const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(errno != 0 ? system_reason() : QStringLiteral("the disk took only part of it"));
    done += n;
  }
  // An existing file keeps what its owner set: its permissions, and its owner and group
  // where the system allows (root writing a user's file leaves it the user's).
  if (exists) {
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, uid_t(-1), old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(system_reason());
  }
  if (::fsync(fd) != 0) return fail(system_reason());
  {
    QByteArray back(text.size(), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < back.size()) {
      const ssize_t n = ::pread(fd, back.data() + got, size_t(back.size() - got), off_t(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += n;
    }
    char extra = 0;
    if (got != text.size() || back != text || ::pread(fd, &extra, 1, off_t(got)) != 0)
      return fail(QStringLiteral("what was written does not read back whole"));
  }
  // QSettings notices a changed file by its size and time; a file of the same size
  // written within the same millisecond would go unnoticed, so the new one is made
  // younger than the old.
  if (exists && old.st_size == text.size()) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_mtim.tv_sec < old.st_mtim.tv_sec ||
                                   (now.st_mtim.tv_sec == old.st_mtim.tv_sec &&
                                    now.st_mtim.tv_nsec / 1000000 <= old.st_mtim.tv_nsec / 1000000))) {
      timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
      times[1].tv_nsec = (times[1].tv_nsec / 1000000 + 1) * 1000000;
      if (times[1].tv_nsec >= 1000000000) {
        times[1].tv_sec += 1;
        times[1].tv_nsec -= 1000000000;
      }
      ::futimens(fd, times);
    }
  }
  const int closing = ::close(fd);
  fd = -1;
  if (closing != 0) return fail(system_reason());
  if (std::rename(temp_path.constData(), encoded(file).constData()) != 0) return fail(system_reason());
  discard.dismiss();
  if (replaced) *replaced = true;
  QString reason;
  if (sync_folder(folder, &reason)) return true;
  *why = QStringLiteral("its folder could not be synced (%1)").arg(reason);
  return false;
}

bool sync_folder(const QString &folder, QString *why) {
  const int fd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *why = system_reason();
    return false;
  }
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  // Some file systems cannot sync a folder at all; there is nothing more to wait for.
  if (synced != 0 && error != EINVAL && error != ENOTSUP) {
    *why = system_reason(error);
    return false;
  }
  return true;
}

}  // namespace kelm
