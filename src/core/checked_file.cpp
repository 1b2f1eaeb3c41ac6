#include "core/checked_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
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

// `path` made absolute without reading anything: no ".." is folded here, since the
// system takes each ".." from the folder the path has really reached at that point.
QString absolute_text(const QString &path) {
  return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

// The folder `folder` names as the system finds it: every link in it followed and each
// ".." taken from where the links before it lead. A part that does not exist yet (the
// write makes it) is added as written.
QString real_folder(const QString &folder) {
  if (char *found = ::realpath(encoded(folder).constData(), nullptr)) {
    const QString real = QFile::decodeName(found);
    std::free(found);
    return real;
  }
  const int error = errno;
  const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
  if (error != ENOENT || slash < 0) return QDir::cleanPath(folder);
  const QString above = slash == 0 ? QStringLiteral("/") : real_folder(folder.left(slash));
  return QDir::cleanPath(above + QLatin1Char('/') + folder.mid(slash + 1));
}

// Whether `path` (a file or a folder, there or not) lies in the user's own space: the
// home folder, or the folders where programs keep the user's settings and data, going
// by where it really is. Only there does a refusal offer a command that changes an
// owner or a mode: elsewhere (a system folder, the null device's) that command would
// hand the user what is not the user's.
bool in_users_own_space(const QString &path) {
  const QString absolute = absolute_text(path);
  const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
  const QString real =
      QDir::cleanPath(real_folder(slash == 0 ? QStringLiteral("/") : absolute.left(slash)) + QLatin1Char('/') +
                      absolute.mid(slash + 1));
  const QStringList roots{QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                          QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
  for (const QString &root : roots) {
    if (root.isEmpty()) continue;
    const QString real_root = real_folder(root);
    // A home of "/" (a system account's) makes nothing the user's own.
    if (real_root == u"/") continue;
    if (real == real_root || real.startsWith(real_root + QLatin1Char('/'))) return true;
  }
  return false;
}

// A refusal's cause, with the command that mends it where the file is the user's own.
QString with_mend(const QString &cause, const QString &mend, const QString &path) {
  if (!in_users_own_space(path)) return cause;
  return QStringLiteral("%1: %2, and try again").arg(cause, mend);
}

// Why this process must not read (or, unless `for_reading`, replace) the existing file
// `file` whose status is `st`: empty when nothing stands in the way. Root passes every
// permission check; for root (and anyone) a file that grants nobody the right to write
// it was made read-only on purpose, and is kept so. A device, a pipe or a socket is no
// file to replace with one (a store linked to the null device stays that device).
QString refusal(const QString &file, const struct stat &st, bool for_reading) {
  const QByteArray name = encoded(file);
  if (S_ISDIR(st.st_mode)) return QStringLiteral("%1 is a folder, not a file").arg(file);
  if (!for_reading && !S_ISREG(st.st_mode))
    return QStringLiteral("%1 is not a plain file (a device, a pipe or a socket), and is not replaced by one")
        .arg(file);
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
    return with_mend(QStringLiteral("%1 belongs to %2, and you may not %3 it").arg(file, user_name(st.st_uid), what),
                     QStringLiteral("give it back to you, for example with sudo chown %1 %2")
                         .arg(user_name(me), quoted(file)),
                     file);
  // The user's own file: its owner's permissions lack what is needed.
  const bool owner_reads = (st.st_mode & S_IRUSR) != 0;
  const bool owner_writes = (st.st_mode & S_IWUSR) != 0;
  if (!owner_reads && !owner_writes)
    return with_mend(QStringLiteral("%1 may be neither read nor written (its permissions are %2)")
                         .arg(file, mode_text(st.st_mode)),
                     QStringLiteral("make it readable and writable for you, for example with chmod u+rw %1")
                         .arg(quoted(file)),
                     file);
  if (!owner_reads || !may_read)
    return with_mend(
        QStringLiteral("%1 may not be read (its permissions are %2)").arg(file, mode_text(st.st_mode)),
        QStringLiteral("make it readable for you, for example with chmod u+r %1").arg(quoted(file)), file);
  return with_mend(QStringLiteral("%1 is read-only (its permissions are %2)").arg(file, mode_text(st.st_mode)),
                   QStringLiteral("make it writable for you, for example with chmod u+w %1").arg(quoted(file)), file);
}

// The file `path` names once symbolic links are followed as the system follows them:
// a link's target is read from the folder the link really is in (its own links
// followed, each ".." from where they lead), hop by hop, up to the last link's target
// when that does not exist yet, which is where the system would make the file. `path`
// itself when it is no link. False (with why) for a loop of links or one not readable.
bool follow_links(const QString &path, QString *file, QString *why) {
  QString at = absolute_text(path);
  // As many links as the system itself follows in one path.
  for (int hops = 0; hops <= 40; ++hops) {
    const qsizetype slash = at.lastIndexOf(QLatin1Char('/'));
    const QString name = at.mid(slash + 1);
    if (name.isEmpty() || name == u"." || name == u"..") {
      *file = hops == 0 ? path : real_folder(at);
      return true;
    }
    QString here = real_folder(slash == 0 ? QStringLiteral("/") : at.left(slash));
    if (!here.endsWith(QLatin1Char('/'))) here += QLatin1Char('/');
    const QString candidate = here + name;
    struct stat st {};
    const QByteArray encoded_name = encoded(candidate);
    if (::lstat(encoded_name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *file = hops == 0 ? path : candidate;
      return true;
    }
    QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, '\0');
    const ssize_t n = ::readlink(encoded_name.constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size()) {
      *why = QStringLiteral("the symbolic link %1 cannot be read (%2)").arg(candidate, system_reason());
      return false;
    }
    target.truncate(n);
    const QString next = QFile::decodeName(target);
    at = QDir::isAbsolutePath(next) ? next : here + next;
  }
  *why = QStringLiteral("%1 is a symbolic link that leads through too many others").arg(path);
  return false;
}

// Whether `text` is a whole number in plain digits, as a process id or a serial is
// written in a new file's name.
bool plain_digits(QStringView text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Removes the new files that writers of `file` left beside it when they ended
// mid-write: those named exactly "<name>.<pid>-<n>.new" after this file's own name,
// letter case and all, whose process the system says is gone. Those of a running
// process (perhaps writing now), of this process, and every other file stay. The folder
// is listed whole and the names compared here: a name filter would read "[", "*" and
// "?" in the file's name as wildcards and would ignore letter case.
void remove_leftovers(const QString &file) {
  const QFileInfo info(file);
  const QString prefix = info.fileName() + QLatin1Char('.');
  const QLatin1String suffix(".new");
  const QString folder = info.absolutePath();
  QDirIterator names(folder, QDir::Files | QDir::Hidden | QDir::System);
  while (names.hasNext()) {
    names.next();
    const QString name = names.fileName();
    if (name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix))
      continue;
    const QStringView middle = QStringView(name).sliced(prefix.size(), name.size() - prefix.size() - suffix.size());
    const qsizetype dash = middle.indexOf(QLatin1Char('-'));
    if (dash < 0 || !plain_digits(middle.first(dash)) || !plain_digits(middle.sliced(dash + 1))) continue;
    bool pid_ok = false;
    const qlonglong pid = middle.first(dash).toLongLong(&pid_ok);
    if (!pid_ok || pid <= 0 || pid == QCoreApplication::applicationPid()) continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink(encoded(names.filePath()).constData());
  }
}

// Why the new file could not be made in `folder`, with how to mend it where the user
// may not write in a folder of the user's own.
QString creation_refusal(const QString &folder, int error) {
  if (error != EACCES && error != EPERM) return system_reason(error);
  struct stat st {};
  const uid_t me = ::geteuid();
  if (::stat(encoded(folder).constData(), &st) == 0 && st.st_uid != me && me != 0)
    return with_mend(
        QStringLiteral("the folder %1 belongs to %2, and you may not write in it").arg(folder, user_name(st.st_uid)),
        QStringLiteral("give it back to you, for example with sudo chown %1 %2").arg(user_name(me), quoted(folder)),
        folder);
  return with_mend(QStringLiteral("you may not write in the folder %1").arg(folder),
                   QStringLiteral("make it writable for you, for example with chmod u+w %1").arg(quoted(folder)),
                   folder);
}

// The mode bits of `permissions`.
mode_t mode_of(QFileDevice::Permissions permissions) {
  static constexpr std::pair<QFileDevice::Permission, mode_t> bits[] = {
      {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
      {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
      {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH}};
  mode_t mode = 0;
  for (const auto &[permission, bit] : bits)
    if (permissions & permission) mode |= bit;
  return mode;
}

// The new file a write fills beside the file it is to replace, under a name of its own:
// "<name>.<pid>-<n>.new". It is closed and removed unless it took the old one's place.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.isEmpty()) ::unlink(path_.constData());
  }

  // Makes the file beside `file` with `mode` (less the umask, as the system applies
  // it); false with the system's error number when it could not. A name already taken
  // (one of an earlier process of the same id that ended mid-write) is passed by.
  bool open(const QString &file, mode_t mode, int *error) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 8; ++attempt) {
      const QByteArray path =
          encoded(QStringLiteral("%1.%2-%3.new").arg(file).arg(QCoreApplication::applicationPid()).arg(serial++));
      fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0) {
        path_ = path;
        return true;
      }
      *error = errno;
      if (*error != EEXIST) return false;
    }
    return false;
  }

  int fd() const { return fd_; }

  // Closes the file, checked: a file system may report a failed write only here.
  bool close() {
    const int closing = ::close(fd_);
    fd_ = -1;
    return closing == 0;
  }

  // Puts the file in the place of `file`, in one step.
  bool rename_to(const QString &file) {
    if (std::rename(path_.constData(), encoded(file).constData()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  int fd_ = -1;
  QByteArray path_;
};

// Writes all of `bytes` to `fd`, each write counted: a full disk can take part of a
// write without an error.
bool write_whole(int fd, const QByteArray &bytes, QString *why) {
  for (qsizetype done = 0; done < bytes.size();) {
    errno = 0;
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = errno != 0 ? system_reason() : QStringLiteral("the disk took only part of it");
      return false;
    }
    done += n;
  }
  return true;
}

// An existing file keeps what its owner set: its permissions, and its owner and group
// where the system allows (root writing a user's file leaves it the user's).
bool keep_owner_and_mode(int fd, const struct stat &old, QString *why) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, uid_t(-1), old.st_gid);
  }
  if (::fchmod(fd, old.st_mode & 07777) == 0) return true;
  *why = system_reason();
  return false;
}

// Whether `fd` holds exactly `bytes`, read back from the start: no byte less, none
// other, none more.
bool reads_back_whole(int fd, const QByteArray &bytes) {
  QByteArray back(bytes.size(), Qt::Uninitialized);
  qsizetype got = 0;
  while (got < back.size()) {
    const ssize_t n = ::pread(fd, back.data() + got, size_t(back.size() - got), off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  char extra = 0;
  return got == bytes.size() && back == bytes && ::pread(fd, &extra, 1, off_t(got)) == 0;
}

// QSettings notices a changed file by its size and time; a file of the same size
// written within the same millisecond as the old one would go unnoticed, so the new one
// is made a millisecond younger than the old.
void make_younger_than(int fd, const struct stat &old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_size != old.st_size) return;
  if (now.st_mtim.tv_sec > old.st_mtim.tv_sec ||
      (now.st_mtim.tv_sec == old.st_mtim.tv_sec && now.st_mtim.tv_nsec / 1000000 > old.st_mtim.tv_nsec / 1000000))
    return;
  timespec times[2] = {{0, UTIME_OMIT}, old.st_mtim};
  times[1].tv_nsec = (times[1].tv_nsec / 1000000 + 1) * 1000000;
  if (times[1].tv_nsec >= 1000000000) {
    times[1].tv_sec += 1;
    times[1].tv_nsec -= 1000000000;
  }
  ::futimens(fd, times);
}

}  // namespace

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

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

bool write_file_checked(const QString &path, const QByteArray &bytes, QString *why,
                        QFileDevice::Permissions permissions, bool *replaced) {
  if (replaced) *replaced = false;
  // A link stays a link: the file it names is the one replaced, by a new file beside it.
  QString file;
  if (!follow_links(path, &file, why)) return false;
  const QString folder = QFileInfo(file).absolutePath();
  if (!QDir().mkpath(folder)) {
    *why = QStringLiteral("its folder %1 cannot be made").arg(folder);
    return false;
  }
  remove_leftovers(file);
  // Beside a link, too: those of a writer from before the file became a link.
  if (file != path) remove_leftovers(QFileInfo(path).absoluteFilePath());

  struct stat old {};
  const bool exists = ::stat(encoded(file).constData(), &old) == 0;
  if (exists) {
    *why = refusal(file, old, false);
    if (!why->isEmpty()) return false;
  }

  // A new file gets its own permissions; one that replaces a file is readable and
  // writable by this process alone until it takes the old one's permissions.
  NewFile written;
  int open_error = 0;
  if (!written.open(file, exists ? mode_t(S_IRUSR | S_IWUSR) : mode_of(permissions), &open_error)) {
    *why = creation_refusal(folder, open_error);
    return false;
  }
  if (!write_whole(written.fd(), bytes, why)) return false;
  if (exists && !keep_owner_and_mode(written.fd(), old, why)) return false;
  if (::fsync(written.fd()) != 0) {
    *why = system_reason();
    return false;
  }
  if (!reads_back_whole(written.fd(), bytes)) {
    *why = QStringLiteral("what was written does not read back whole");
    return false;
  }
  if (exists) make_younger_than(written.fd(), old);
  if (!written.close() || !written.rename_to(file)) {
    *why = system_reason();
    return false;
  }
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
