#include "core/checked_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <dirent.h>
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

QString user_name(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(found->pw_name);
  return QString::number(uid);
}

namespace {

// What the system said about the last failed file operation.
QString system_reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
QString system_reason() { return system_reason(errno); }

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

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

// The cause of a refusal over a file or folder of another user. A file of root's in the
// user's own space was left by a run as root (a start under sudo), and is given back; a
// file of another user stays that user's, and the refusal says whose it is.
QString others_refusal(const QString &cause, const QString &path, uid_t owner) {
  if (owner == 0)
    return with_mend(cause,
                     QStringLiteral("give it back to you, for example with sudo chown %1 %2")
                         .arg(user_name(::geteuid()), quoted(path)),
                     path);
  return QStringLiteral("%1; it is %2's, not yours: ask %2 to let you use it, or keep your settings in a folder of "
                        "your own")
      .arg(cause, user_name(owner));
}

// Why this process must not read (or, unless `for_reading`, replace) the existing file
// `name` in the open folder `dir` (`file` in messages) whose status is `st`: empty when
// nothing stands in the way. Root passes every permission check; for root (and anyone)
// a file that grants nobody the right to write it was made read-only on purpose, and is
// kept so. A device, a pipe or a socket is no file to replace with one (a store linked
// to the null device stays that device).
QString refusal(int dir, const QByteArray &name, const QString &file, const struct stat &st, bool for_reading) {
  if (S_ISDIR(st.st_mode)) return QStringLiteral("%1 is a folder, not a file (%2)").arg(file, system_reason(EISDIR));
  if (!for_reading && !S_ISREG(st.st_mode))
    return QStringLiteral("%1 is not a plain file (a device, a pipe or a socket), and is not replaced by one")
        .arg(file);
  const bool may_read = ::faccessat(dir, name.constData(), R_OK, AT_EACCESS) == 0;
  bool may_write = true;
  int write_error = 0;
  if (!for_reading) {
    if (::faccessat(dir, name.constData(), W_OK, AT_EACCESS) != 0) {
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
    return others_refusal(
        QStringLiteral("%1 belongs to %2, and you may not %3 it").arg(file, user_name(st.st_uid), what), file,
        st.st_uid);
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

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens the folder `path` names from `at` (a folder descriptor, or AT_FDCWD), as the
// system finds it: for reading where the user may read it, so that it can be listed
// and synced, else only as a place.
int open_folder(int at, const QByteArray &path) {
  const char *name = path.isEmpty() ? "." : path.constData();
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The path of the open folder `fd`, for messages: what the system says it is, or the
// path `opened` with its links followed where /proc is not there to say.
QString folder_path(int fd, const QString &opened) {
  char found[4096];
  const ssize_t n = ::readlink(encoded(QStringLiteral("/proc/self/fd/%1").arg(fd)).constData(), found, sizeof found);
  if (n > 0 && n < ssize_t(sizeof found) && found[0] == '/') return QFile::decodeName(QByteArray(found, n));
  return real_folder(opened);
}

// Splits a path into its folder and its last part, as the system reads them: "/"s at
// the end belong to the last part (true when there are any), and a path without a "/"
// lies in ".". The last part is empty for "/".
bool split_last_part(QByteArray path, QByteArray *folder, QByteArray *name) {
  bool trailing = false;
  while (path.size() > 1 && path.endsWith('/')) {
    path.chop(1);
    trailing = true;
  }
  const qsizetype cut = path.lastIndexOf('/');
  *folder = cut < 0 ? QByteArray(".") : cut == 0 ? QByteArray("/") : path.left(cut);
  *name = path == "/" ? QByteArray() : path.mid(cut + 1);
  return trailing;
}

// Where a write of a path lands: an open folder and the name in it, as open() with
// O_CREAT finds them. `file` names it in messages: the path as given where no link was
// followed.
struct Place {
  Descriptor folder;
  QByteArray name;
  QString file;
  QString folder_text;
  bool followed = false;
};

// Finds the place as open() does: the path's folder opened by the system itself, then
// the last part followed while it is a symbolic link (its text read from the folder
// the link is in), up to a file or to a name that is not there yet. False with the
// system's reason (its number in `error`) where open() fails: a folder on the way
// missing (nothing is made behind a link), a name that ends in "/" or "." (a folder),
// a loop of links.
bool find_place(const QString &path, Place *place, QString *why, int *error) {
  QByteArray folder_part;
  QByteArray name;
  bool trailing = split_last_part(encoded(absolute_text(path)), &folder_part, &name);
  QString folder = QFile::decodeName(folder_part);
  const auto fail = [&](int number, const QString &cause) {
    *error = number;
    *why = QStringLiteral("%1 (%2)").arg(cause, system_reason(number));
    return false;
  };
  place->folder.reset(open_folder(AT_FDCWD, encoded(folder)));
  if (place->folder.get() < 0) return fail(errno, QStringLiteral("the folder of %1 cannot be opened").arg(path));
  // As many links as the system itself follows in one path.
  for (int hops = 0; hops <= 40; ++hops) {
    // open() with O_CREAT takes a name that ends in "/" for a folder's, whatever is there.
    if (trailing || name.isEmpty() || name == "." || name == "..")
      return fail(EISDIR, QStringLiteral("%1 names a folder, not a file").arg(path));
    struct stat st {};
    if (::fstatat(place->folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      place->name = name;
      if (!place->followed) {
        place->file = path;
        place->folder_text = folder;
        return true;
      }
      place->folder_text = folder_path(place->folder.get(), folder);
      place->file = (place->folder_text.endsWith(QLatin1Char('/')) ? place->folder_text
                                                                    : place->folder_text + QLatin1Char('/')) +
                    QFile::decodeName(name);
      return true;
    }
    QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, '\0');
    const ssize_t n = ::readlinkat(place->folder.get(), name.constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size())
      return fail(n < 0 ? errno : ENAMETOOLONG, QStringLiteral("the symbolic link %1 cannot be read").arg(path));
    target.truncate(n);
    if (target.isEmpty()) return fail(ENOENT, QStringLiteral("the symbolic link %1 is empty").arg(path));
    QByteArray target_folder;
    QByteArray target_name;
    trailing = split_last_part(target, &target_folder, &target_name);
    const int next = open_folder(place->folder.get(), target_folder);
    if (next < 0)
      return fail(errno, QStringLiteral("%1 leads to %2, whose folder cannot be opened")
                             .arg(path, QFile::decodeName(target)));
    const QString target_text = QFile::decodeName(target_folder);
    folder = target.startsWith('/') ? target_text : folder + QLatin1Char('/') + target_text;
    place->folder.reset(next);
    place->followed = true;
    name = target_name;
  }
  return fail(ELOOP, QStringLiteral("%1 is a symbolic link that leads through too many others").arg(path));
}

// Makes the missing folders of `path` as mkdir -p makes them: each part of the path as
// written, in turn; a part that is there, or a link (to a folder or to nothing), is
// taken as it is, so nothing is made behind a link. The folders made, last first.
QStringList make_folders(const QString &path) {
  QStringList made;
  const QString text = absolute_text(path);
  const QString folder = text.left(text.lastIndexOf(QLatin1Char('/')));
  for (qsizetype slash = 1; slash >= 0 && slash <= folder.size();) {
    slash = folder.indexOf(QLatin1Char('/'), slash);
    const QString part = slash < 0 ? folder : folder.left(slash);
    if (::mkdir(encoded(part).constData(), 0777) == 0) made.prepend(part);
    if (slash >= 0) ++slash;
  }
  return made;
}

// Whether `text` is a whole number in plain digits, as a process id or a serial is
// written in a new file's name.
bool plain_digits(QStringView text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Removes the new files that writers of the file `name` in the open folder `dir` left
// beside it when they ended mid-write: those named exactly "<name>.<pid>-<n>.new" after
// this file's own name, letter case and all, whose process the system says is gone.
// Those of a running process (perhaps writing now), of this process, and every other
// file stay. The folder is listed whole and the names compared here: a name filter
// would read "[", "*" and "?" in the file's name as wildcards and would ignore letter
// case.
void remove_leftovers(int dir, const QByteArray &name) {
  const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR *entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return;
  }
  const QByteArray prefix = name + '.';
  const QByteArray suffix(".new");
  while (const dirent *entry = ::readdir(entries)) {
    const QByteArray found(entry->d_name);
    if (found.size() <= prefix.size() + suffix.size() || !found.startsWith(prefix) || !found.endsWith(suffix))
      continue;
    const QByteArray middle = found.mid(prefix.size(), found.size() - prefix.size() - suffix.size());
    const qsizetype dash = middle.indexOf('-');
    if (dash < 0 || !plain_digits(QString::fromLatin1(middle.left(dash))) ||
        !plain_digits(QString::fromLatin1(middle.mid(dash + 1))))
      continue;
    bool pid_ok = false;
    const qlonglong pid = middle.left(dash).toLongLong(&pid_ok);
    if (!pid_ok || pid <= 0 || pid == QCoreApplication::applicationPid()) continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(dir, found.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dir, found.constData(), 0);
  }
  ::closedir(entries);
}

// Why the new file could not be made in the open folder `dir` (`folder` in messages),
// with how to mend it where the user may not write in a folder of the user's own.
QString creation_refusal(int dir, const QString &folder, int error) {
  if (error != EACCES && error != EPERM) return system_reason(error);
  struct stat st {};
  const uid_t me = ::geteuid();
  if (::fstat(dir, &st) == 0 && st.st_uid != me && me != 0)
    return others_refusal(
        QStringLiteral("the folder %1 belongs to %2, and you may not write in it").arg(folder, user_name(st.st_uid)),
        folder, st.st_uid);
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

// The new file a write fills beside the file it is to replace, in the same open folder,
// under a name of its own: "<name>.<pid>-<n>.new". It is closed and removed unless it
// took the old one's place.
class NewFile {
 public:
  explicit NewFile(int dir) : dir_(dir) {}
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!name_.isEmpty()) ::unlinkat(dir_, name_.constData(), 0);
  }

  // Makes the file beside `name` with `mode` (less the umask, as the system applies
  // it); false with the system's error number when it could not. A name already taken
  // (one of an earlier process of the same id that ended mid-write) is passed by.
  bool open(const QByteArray &name, mode_t mode, int *error) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 8; ++attempt) {
      const QByteArray candidate =
          name + '.' + QByteArray::number(QCoreApplication::applicationPid()) + '-' + QByteArray::number(serial++) +
          ".new";
      fd_ = ::openat(dir_, candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0) {
        name_ = candidate;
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

  // Puts the file in the place of `name`, in one step.
  bool rename_to(const QByteArray &name) {
    if (::renameat(dir_, name_.constData(), dir_, name.constData()) != 0) return false;
    name_.clear();
    return true;
  }

 private:
  int dir_;
  int fd_ = -1;
  QByteArray name_;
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
// where the system allows (root writing a user's file leaves it the user's). With
// `existing` OwnerOnly, a file of this user's own loses what others may do with it.
bool keep_owner_and_mode(int fd, const struct stat &old, ExistingFile existing, QString *why) {
  if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, uid_t(-1), old.st_gid);
  }
  mode_t mode = old.st_mode & 07777;
  if (existing == ExistingFile::OwnerOnly && old.st_uid == ::geteuid()) mode &= S_IRWXU;
  if (::fchmod(fd, mode) == 0) return true;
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

// QSettings (this program's reading side, and the writers of versions before this one)
// notices a changed file by its size and its time in milliseconds; a file written
// within the same millisecond as the old one would go unnoticed, so the new one is made
// a millisecond younger than the old.
void make_younger_than(int fd, const struct stat &old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return;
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

// The write itself, into a place found: false with `why` when the old file (if any) is
// left as it was, or, with `replaced` set, when the new file took its place but its
// folder could not be synced.
bool write_into(const Place &place, const QByteArray &bytes, QString *why, QFileDevice::Permissions permissions,
                bool *replaced, ExistingFile existing) {
  const int dir = place.folder.get();
  remove_leftovers(dir, place.name);
  struct stat old {};
  const bool exists = ::fstatat(dir, place.name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists) {
    *why = refusal(dir, place.name, place.file, old, false);
    if (!why->isEmpty()) return false;
  }

  // A new file gets its own permissions; one that replaces a file is readable and
  // writable by this process alone until it takes the old one's permissions.
  NewFile written(dir);
  int open_error = 0;
  if (!written.open(place.name, exists ? mode_t(S_IRUSR | S_IWUSR) : mode_of(permissions), &open_error)) {
    *why = creation_refusal(dir, place.folder_text, open_error);
    return false;
  }
  if (!write_whole(written.fd(), bytes, why)) return false;
  if (exists && !keep_owner_and_mode(written.fd(), old, existing, why)) return false;
  if (::fsync(written.fd()) != 0) {
    *why = system_reason();
    return false;
  }
  if (!reads_back_whole(written.fd(), bytes)) {
    *why = QStringLiteral("what was written does not read back whole");
    return false;
  }
  if (exists) make_younger_than(written.fd(), old);
  if (!written.close() || !written.rename_to(place.name)) {
    *why = system_reason();
    return false;
  }
  if (replaced) *replaced = true;
  // The folder as opened; one that could be opened only as a place is synced by its name.
  int synced = ::fsync(dir);
  int error = errno;
  if (synced != 0 && error == EBADF) {
    QString reason;
    if (sync_folder(place.folder_text, &reason)) return true;
    *why = QStringLiteral("its folder could not be synced (%1)").arg(reason);
    return false;
  }
  // Some file systems cannot sync a folder at all; there is nothing more to wait for.
  if (synced == 0 || error == EINVAL || error == ENOTSUP) return true;
  *why = QStringLiteral("its folder could not be synced (%1)").arg(system_reason(error));
  return false;
}

}  // namespace

void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

QString followed_file_path(const QString &path) {
  Place place;
  QString why;
  int error = 0;
  return find_place(path, &place, &why, &error) ? place.file : path;
}

QString checked_file_refusal(const QString &path, bool for_reading) {
  Place place;
  QString why;
  int error = 0;
  if (!find_place(path, &place, &why, &error)) return error == ENOENT ? QString() : why;
  struct stat st {};
  if (::fstatat(place.folder.get(), place.name.constData(), &st, 0) != 0) return {};
  return refusal(place.folder.get(), place.name, place.file, st, for_reading);
}

bool write_file_checked(const QString &path, const QByteArray &bytes, QString *why,
                        QFileDevice::Permissions permissions, bool *replaced, ExistingFile existing) {
  if (replaced) *replaced = false;
  // The path's own folders are made as mkdir -p makes them; then the file lands where
  // open() with O_CREAT puts it, and a link stays a link: the file it names is the one
  // replaced, by a new file beside it. A write refused leaves no folder made for it.
  const QStringList made = make_folders(path);
  bool keep_folders = false;
  const auto unmake = qScopeGuard([&made, &keep_folders] {
    if (keep_folders) return;
    for (const QString &folder : made) ::rmdir(encoded(folder).constData());
  });
  Place place;
  int error = 0;
  if (!find_place(path, &place, why, &error)) return false;
  // Beside a link, too: those of a writer from before the file became a link.
  if (place.followed) {
    const QString text = absolute_text(path);
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const Descriptor given(open_folder(AT_FDCWD, encoded(slash == 0 ? QStringLiteral("/") : text.left(slash))));
    if (given.get() >= 0) remove_leftovers(given.get(), encoded(text.mid(slash + 1)));
  }
  bool in_place = false;
  const bool written = write_into(place, bytes, why, permissions, &in_place, existing);
  if (replaced) *replaced = in_place;
  keep_folders = written || in_place;
  return written;
}

QStringList make_folders_of(const QString &path) { return make_folders(path); }

void remove_made_folders(const QStringList &made) {
  for (const QString &folder : made) ::rmdir(encoded(folder).constData());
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
