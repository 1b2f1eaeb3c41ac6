#include "core/store.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QElapsedTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QSysInfo>
#include <QThread>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/checked_file.h"
#include "core/numbers.h"

namespace kelm {

namespace {

// How long a write waits for another instance's write of the same file to end.
constexpr int kStoreLockWaitMs = 5000;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QMutex g_observer_lock;
std::function<void()> g_lock_wait_observer;

void tell_lock_wait() {
  std::function<void()> observer;
  {
    const QMutexLocker hold(&g_observer_lock);
    observer = g_lock_wait_observer;
  }
  if (observer) observer();
}

// Whether a running process holds a lock on the file of inode `inode` (on any device:
// the same number elsewhere counts too, so a doubt is taken for a holder), as the
// system lists its locks; nullopt where the list cannot be read (no /proc).
std::optional<bool> inode_locked(ino_t inode) {
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray wanted = ':' + QByteArray::number(quint64(inode));
  // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF": the device and the inode, after
  // the process, as "major:minor:inode".
  for (const QByteArray &line : locks.readAll().split('\n'))
    for (const QByteArray &word : line.simplified().split(' '))
      if (word.count(':') == 2 && word.endsWith(wanted)) return true;
  return false;
}

// The store's lock: an advisory lock (flock) on the file "<store>.lock", the file that
// QSettings' own writers (QLockFile) lock too. The lock is held by whoever holds the
// flock of the file that goes by that name; what the file says (the process QLockFile
// writes into it) proves nothing, since a process of that number may hold nothing, or
// be another program. A writer that ended let go of its flock with it, so the file it
// left is simply taken over. Nobody removes the file while another may hold it: the
// holder removes it just before letting go, and a writer that locked a file which no
// longer goes by the name (removed by its holder meanwhile) tries the name again. So
// two writers never both hold it.
//
// The lock never switches itself off. A lock file this user cannot open or lock (one
// left by a run as root, a link, a folder, a file without permissions) is taken over
// where the system lets the user: a link or an empty folder is removed (nobody locks
// those), and a file nobody holds, as the system's list of locks says, is moved aside,
// asked about again, and removed; then the lock is made anew. Where that cannot be done,
// the write is refused with the reason and the mend. A lock file is readable by all, so
// that every user who may write the store may lock it.
class StoreLock {
 public:
  enum class Taking { Locked, HeldByAnother, Refused };

  explicit StoreLock(const QString &path) : path_(path), name_(QFile::encodeName(path)) {}
  StoreLock(const StoreLock &) = delete;
  StoreLock &operator=(const StoreLock &) = delete;
  ~StoreLock() { release(); }

  // Only a running process that holds the lock is waited for, and only for
  // kStoreLockWaitMs. Refused (with `why`, a sentence that follows "...: ") where the
  // lock can be neither taken nor taken over.
  Taking take(QString *why) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      // Made here (not found): no earlier writer can be midway through taking it.
      bool made = false;
      int fd = ::open(name_.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) {
        fd = ::open(name_.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        made = fd >= 0;
      }
      // Another user's lock file, readable to all, can be locked all the same.
      if (fd < 0 && errno == EACCES) fd = ::open(name_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      int error = errno;
      struct stat st {};
      if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        error = EINVAL;
      }
      if (fd < 0) {
        if (error == EINTR) continue;
        if (error != ELOOP && error != EISDIR && error != EACCES && error != EPERM && error != EINVAL &&
            error != ENXIO && error != EWOULDBLOCK) {
          *why = QStringLiteral("its lock file %1 cannot be made (%2)").arg(path_, system_text(error));
          return Taking::Refused;
        }
        switch (take_over(why)) {
          case Over::Again: continue;
          case Over::Held: break;
          case Over::Refused: return Taking::Refused;
        }
      } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (goes_by_the_name(fd) && (made || !taken_by_an_earlier_version(fd, waited))) {
          fd_ = fd;
          tell_holder(st);
          return Taking::Locked;
        }
        ::close(fd);
        // Taken over by another writer meanwhile: try again, within the same wait.
        if (waited.elapsed() >= kStoreLockWaitMs) return Taking::HeldByAnother;
        continue;
      } else {
        const int locking = errno;
        ::close(fd);
        if (locking == EINTR) continue;
        if (locking != EWOULDBLOCK) {
          *why = QStringLiteral("its lock file %1 cannot be locked (%2)").arg(path_, system_text(locking));
          return Taking::Refused;
        }
      }
      tell_lock_wait();
      if (waited.elapsed() >= kStoreLockWaitMs) return Taking::HeldByAnother;
      QThread::msleep(10);
    }
  }

  // Lets go: the file goes first, while it is still held, so that nobody waiting on it
  // takes a file that no longer goes by the name for the lock.
  void release() {
    if (fd_ < 0) return;
    ::unlink(name_.constData());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  enum class Over { Again, Held, Refused };

  static QString system_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

  // Takes over a lock file that cannot be opened or locked: Again when it is gone and
  // the lock may be made anew, Held when a running process holds it.
  Over take_over(QString *why) {
    // One writer at a time takes over, under a lock on the folder: so none moves aside a
    // lock file another has just made anew.
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    const int folder_fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) {
      *why = QStringLiteral("its lock file %1 cannot be opened, and its folder cannot be read (%2)")
                 .arg(path_, system_text(errno));
      return Over::Refused;
    }
    const auto close_folder = qScopeGuard([folder_fd] { ::close(folder_fd); });
    while (::flock(folder_fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      *why = QStringLiteral("its lock file %1 cannot be opened, and its folder cannot be locked (%2)")
                 .arg(path_, system_text(errno));
      return Over::Refused;
    }
    struct stat st {};
    if (::lstat(name_.constData(), &st) != 0) {
      if (errno == ENOENT) return Over::Again;
      *why = QStringLiteral("its lock file %1 cannot be read (%2)").arg(path_, system_text(errno));
      return Over::Refused;
    }
    const auto refuse = [&](const QString &cause, int error) {
      QString mend;
      if (st.st_uid == ::geteuid())
        mend = QStringLiteral(": once no KELM runs, move it aside, and try again");
      else
        mend = QStringLiteral(": it belongs to %1; once no KELM runs as %1, ask %1 to remove it, and try again")
                   .arg(user_name(st.st_uid));
      *why = QStringLiteral("%1 (%2)%3").arg(cause, system_text(error), mend);
      return Over::Refused;
    };
    if (S_ISDIR(st.st_mode)) {
      // An empty folder holds nothing; one with something in it is kept for its owner.
      if (::rmdir(name_.constData()) == 0 || errno == ENOENT) return Over::Again;
      return refuse(QStringLiteral("its lock file %1 is a folder, not a file").arg(path_), errno);
    }
    if (S_ISLNK(st.st_mode)) {
      // Nobody holds a link as the lock (it is never opened through), whatever it leads to.
      if (::unlink(name_.constData()) == 0 || errno == ENOENT) return Over::Again;
      return refuse(QStringLiteral("its lock file %1 is a symbolic link that cannot be removed").arg(path_),
                    errno);
    }
    // Made anew by another writer meanwhile: taken as any lock file is.
    if (const int fd = ::open(name_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); fd >= 0) {
      struct stat opened {};
      const bool plain = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
      ::close(fd);
      if (plain) return Over::Again;
    }
    // A file this user may not open: nobody is known to hold it only by the system's list.
    const std::optional<bool> locked = inode_locked(st.st_ino);
    if (!locked)
      return refuse(QStringLiteral("its lock file %1 cannot be opened, and whether a running KELM holds it "
                                   "cannot be told here")
                        .arg(path_),
                    EACCES);
    if (*locked) return Over::Held;
    // Moved aside first and asked about again there: a writer that locked it in between
    // holds it still (and it goes back), one that locks it later finds the name gone
    // and tries again.
    const QByteArray aside = name_ + '.' + QByteArray::number(QCoreApplication::applicationPid()) + ".stale";
    if (::rename(name_.constData(), aside.constData()) != 0) {
      if (errno == ENOENT) return Over::Again;
      return refuse(QStringLiteral("its lock file %1 cannot be opened, nor taken over").arg(path_),
                    errno);
    }
    struct stat moved {};
    if (::lstat(aside.constData(), &moved) != 0 || inode_locked(moved.st_ino) != false) {
      (void)::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, name_.constData(), RENAME_NOREPLACE);
      return Over::Held;
    }
    ::unlink(aside.constData());
    return Over::Again;
  }

  // Whether a QLockFile of an earlier version (or of a plain QSettings writer) may hold
  // the file `fd` this process has just locked all the same. QLockFile lets go of the
  // lock before it removes the file, and makes its file before it locks it, writing its
  // process into it after, whether that locking worked or not. So a file naming another
  // running process is given the moment QLockFile takes to remove it; an empty one found
  // (not made here) the moment it takes to write into it, and once another running
  // process wrote itself into it, that process takes itself for the holder and is waited
  // on until the file goes from the name. A file that stays as it was (empty, or naming
  // a process that holds nothing) is taken.
  bool taken_by_an_earlier_version(int fd, const QElapsedTimer &waited) {
    constexpr qint64 kSettleMs = 50;
    bool was_empty = false;
    for (QElapsedTimer settling;;) {
      char text[64] = {};
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      const qint64 pid = n > 0 ? QByteArray(text, int(n)).split('\n').value(0).trimmed().toLongLong() : 0;
      const bool running_other =
          pid > 0 && pid != QCoreApplication::applicationPid() && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
      if (n <= 0) was_empty = true;
      if (n > 0 && !running_other) return false;
      if (!goes_by_the_name(fd)) return true;
      if (!settling.isValid()) settling.start();
      if (waited.elapsed() >= kStoreLockWaitMs) return true;
      if (!(was_empty && n > 0) && settling.elapsed() >= kSettleMs) return false;
      QThread::usleep(500);
    }
  }

  // Whether the locked file `fd` is still the one the name stands for.
  bool goes_by_the_name(int fd) const {
    struct stat locked {};
    struct stat named {};
    return ::fstat(fd, &locked) == 0 && ::lstat(name_.constData(), &named) == 0 && locked.st_dev == named.st_dev &&
           locked.st_ino == named.st_ino;
  }

  // Writes the holder into the file as QLockFile does (process, program, host, machine,
  // boot, a line each), so that an earlier KELM, or a QSettings writer, sees a running
  // holder and waits. Nothing depends on it: a file that takes no text is held all the
  // same. A lock file of this user's is made readable to all who may write the store.
  void tell_holder(const struct stat &st) const {
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0644) (void)::fchmod(fd_, 0644);
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                            QCoreApplication::applicationName().toUtf8() + '\n' +
                            QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
                            QSysInfo::bootUniqueId() + '\n';
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, text.constData(), size_t(text.size()), 0);
  }

  QString path_;
  QByteArray name_;
  int fd_ = -1;
};

QByteArray hex_digits(char16_t value, int width) {
  static const char digits[] = "0123456789abcdef";
  QByteArray out(width, '0');
  for (int i = width - 1; i >= 0; --i, value >>= 4) out[i] = digits[value & 0xf];
  return out;
}

bool is_hex_digit(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A key (or a section name) as an INI line holds it: letters, digits and "-_." as they
// are, "/" as a backslash, every other character as %XX or %UXXXX.
void append_key(QByteArray &out, QStringView key) {
  for (const QChar ch : key) {
    const char16_t c = ch.unicode();
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.') {
      out += static_cast<char>(c);
    } else if (c == '/') {
      out += '\\';
    } else if (c < 0x100) {
      out += '%';
      out += hex_digits(c, 2).toUpper();
    } else {
      out += "%U";
      out += hex_digits(c, 4).toUpper();
    }
  }
}

// One value as an INI line holds it. Quotes are put around a value holding "," ";" or
// "=" (a bare comma would make it a list) or beginning or ending with a blank. Control
// characters, U+FEFF and, in the binary forms (@ByteArray, @Variant), every byte from
// 0x7f on are written as escapes; a hex digit right after a \x or \0 escape is escaped too, so that
// it is not read as part of it. Other characters are written as UTF-8.
void append_value(QByteArray &out, QStringView text, bool binary) {
  const qsizetype start = out.size();
  bool quote = false;
  bool escape_next_digit = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == ';' || c == ',' || c == '=') quote = true;
    if (escape_next_digit && is_hex_digit(c)) {
      out += "\\x";
      out += hex_digits(c, 2);
      continue;
    }
    escape_next_digit = false;
    switch (c) {
      case 0:
        out += "\\0";
        escape_next_digit = true;
        break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      case '"':
      case '\\':
        out += '\\';
        out += static_cast<char>(c);
        break;
      default:
        // U+FEFF is kept by its number too: the reader takes one that begins a value, or
        // follows an escape, for the mark of the text's encoding and drops it.
        if (c < 0x20 || (binary && c >= 0x7f) || c == 0xfeff) {
          out += "\\x";
          out += hex_digits(c, c < 0x100 ? 2 : 4);
          escape_next_digit = true;
        } else if (c < 0x80) {
          out += static_cast<char>(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
          out += text.sliced(i, 2).toUtf8();
          ++i;
        } else if (QChar::isSurrogate(c)) {
          // Half a pair is no character of UTF-8: kept by its number.
          out += "\\x";
          out += hex_digits(c, 4);
          escape_next_digit = true;
        } else {
          out += QStringView(text.data() + i, 1).toUtf8();
        }
    }
  }
  if (quote || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
    out.insert(start, '"');
    out += '"';
  }
}

void append_text(QByteArray &out, QString text) {
  // A text that begins with "@" is written with a second one, so that it is not read as
  // one of the typed forms below.
  if (text.startsWith(QLatin1Char('@'))) text.prepend(QLatin1Char('@'));
  append_value(out, text, false);
}

void append_binary(QByteArray &out, const char *form, const QByteArray &bytes) {
  append_value(out, QString::fromLatin1(form) + QString::fromLatin1(bytes) + QLatin1Char(')'), true);
}

void append_variant(QByteArray &out, const QVariant &value) {
  switch (value.typeId()) {
    case QMetaType::UnknownType: out += "@Invalid()"; return;
    case QMetaType::QString: append_text(out, value.toString()); return;
    case QMetaType::QStringList: {
      const QStringList list = value.toStringList();
      // An empty list reads back as one, and a list of one as its text, as QSettings has them.
      if (list.isEmpty()) out += "@Invalid()";
      for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) out += ", ";
        append_text(out, list.at(i));
      }
      return;
    }
    case QMetaType::QByteArray: append_binary(out, "@ByteArray(", value.toByteArray()); return;
    case QMetaType::Bool: out += value.toBool() ? "true" : "false"; return;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: out += QByteArray::number(value.toLongLong()); return;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: out += QByteArray::number(value.toULongLong()); return;
    case QMetaType::Double:
    case QMetaType::Float: out += QByteArray::fromStdString(shortest_round_trip(value.toDouble())); return;
    default: {
      QByteArray bytes;
      QDataStream stream(&bytes, QIODevice::WriteOnly);
      stream.setVersion(QDataStream::Qt_4_0);
      stream << value;
      append_binary(out, "@Variant(", bytes);
      return;
    }
  }
}

// A value as the file holds it: two values with the same text read back the same.
QByteArray ini_value_text(const QVariant &value) {
  QByteArray out;
  append_variant(out, value);
  return out;
}

QString too_large_text(const QString &path);

// The store's file as it stands, read once, while the store's lock is held: its bytes,
// and the descriptor they were read from.
struct OnDisk {
  OnDisk() = default;
  OnDisk(const OnDisk &) = delete;
  OnDisk &operator=(const OnDisk &) = delete;
  ~OnDisk() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;  // -1 when there is no file yet
  struct stat st {};
  QByteArray bytes;
};

// Reads the file; false, with the reason, when a file is there that cannot be read or
// has grown past what KELM reads: it is not taken for an empty one.
bool read_on_disk(const QString &path, OnDisk *disk, QString *why) {
  disk->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (disk->fd < 0) {
    const int error = errno;
    if (error == ENOENT) return true;
    // A file the user may not read is named with its mend, as the write would name it.
    *why = checked_file_refusal(path);
    if (why->isEmpty()) *why = QString::fromLocal8Bit(std::strerror(error));
    return false;
  }
  if (::fstat(disk->fd, &disk->st) != 0) {
    *why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  if (disk->st.st_size > kMaxStoreFileBytes) {
    *why = too_large_text(path);
    return false;
  }
  if (!S_ISREG(disk->st.st_mode)) return true;  // a device reads as empty; the write refuses it
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(disk->fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = QString::fromLocal8Bit(std::strerror(errno));
      return false;
    }
    if (n == 0) return true;
    disk->bytes.append(buffer, n);
    if (disk->bytes.size() > kMaxStoreFileBytes) {
      *why = too_large_text(path);
      return false;
    }
  }
}

// QSettings keeps what it last read of each name, and reads a name again only when the
// file's size or its time in milliseconds changed: a file written anew within the same
// millisecond at the same size would be taken for the old. So the values are read under
// a name QSettings cannot hold stale: a name of the open descriptor (one nothing reads
// outside the lock) whose last reading here had another size or time, or the same bytes;
// where there is none (no /proc), a copy of the bytes under a name never used before.
struct ReadUnder {
  qint64 size = 0;
  qint64 msecs = 0;
  QByteArray digest;
};

QMutex g_read_lock;
QHash<QString, ReadUnder> g_read_under;

// Whether QSettings, reading `name` now, reads the file afresh or holds what it read
// there before, the same bytes: either way it gives back `disk`'s values.
bool reads_true(const QString &name, const ReadUnder &now) {
  const QMutexLocker hold(&g_read_lock);
  const auto it = g_read_under.constFind(name);
  return it == g_read_under.cend() || it->size != now.size || it->msecs != now.msecs || it->digest == now.digest;
}

void note_read(const QString &name, const ReadUnder &now) {
  const QMutexLocker hold(&g_read_lock);
  g_read_under.insert(name, now);
}

// The values of what was read, as QSettings reads them (text where it reads text).
std::optional<QMap<QString, QVariant>> parsed_values(const QString &path, const OnDisk &disk, QString *why) {
  QMap<QString, QVariant> values;
  if (disk.fd < 0 || disk.bytes.isEmpty()) return values;
  ReadUnder now;
  now.size = disk.st.st_size;
  now.msecs = qint64(disk.st.st_mtim.tv_sec) * 1000 + disk.st.st_mtim.tv_nsec / 1000000;
  now.digest = QCryptographicHash::hash(disk.bytes, QCryptographicHash::Sha256);
  QString name;
  std::vector<int> tried;
  const auto close_tried = qScopeGuard([&tried] {
    for (const int fd : tried) ::close(fd);
  });
  if (QFileInfo::exists(QStringLiteral("/proc/self/fd/%1").arg(disk.fd))) {
    // Another number of the same descriptor where this one's last reading could mislead.
    for (int fd = disk.fd, attempt = 0; fd >= 0 && attempt < 16; ++attempt) {
      const QString candidate = QStringLiteral("/proc/self/fd/%1").arg(fd);
      if (reads_true(candidate, now)) {
        name = candidate;
        break;
      }
      fd = ::fcntl(disk.fd, F_DUPFD_CLOEXEC, fd + 1);
      if (fd >= 0) tried.push_back(fd);
    }
  }
  QString copy;
  const auto remove_copy = qScopeGuard([&copy] {
    if (!copy.isEmpty()) QFile::remove(copy);
  });
  if (name.isEmpty()) {
    // Named as a new file a writer left is named, so that one left by a process that
    // ended here is cleared away by the next write.
    static std::atomic<quint64> serial{1000000000};
    copy = QStringLiteral("%1.%2-%3.new").arg(path).arg(QCoreApplication::applicationPid()).arg(serial++);
    QFile file(copy);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) || file.write(disk.bytes) != disk.bytes.size()) {
      *why = QStringLiteral("it could not be read (%1)").arg(file.errorString());
      return std::nullopt;
    }
    file.close();
    name = copy;
  }
  const QSettings current(name, QSettings::IniFormat);
  if (current.status() == QSettings::AccessError) {
    *why = QStringLiteral("it could not be read");
    return std::nullopt;
  }
  if (copy.isEmpty()) note_read(name, now);
  for (const QString &key : current.allKeys()) values.insert(key, current.value(key));
  return values;
}

// The values this process last wrote to each store file, kept with the file's identity
// (device, inode, size, times to the nanosecond) and its bytes, just after the write.
// QSettings hands back the values it wrote itself with their types (a number stays a
// number) until the file changes; a store reads them from here the same way while the
// file is still exactly the one written, and as text from the file once another writer
// has changed it.
struct WrittenFile {
  struct stat st {};
  QByteArray bytes;
  std::shared_ptr<const QMap<QString, QVariant>> values;
};

QMutex g_written_lock;
QHash<QString, WrittenFile> g_written;

bool same_identity(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Under the lock: the values written here, when the file holds exactly the bytes written.
std::shared_ptr<const QMap<QString, QVariant>> written_values(const QString &path, const OnDisk &disk) {
  const QMutexLocker lock(&g_written_lock);
  const auto it = g_written.constFind(path);
  if (it == g_written.cend() || disk.fd < 0 || it->bytes != disk.bytes) return nullptr;
  return it->values;
}

// Outside the lock (a store opened to be read): the same, judged by the file's identity
// and then its bytes.
std::shared_ptr<const QMap<QString, QVariant>> written_values(const QString &path) {
  WrittenFile noted;
  {
    const QMutexLocker lock(&g_written_lock);
    const auto it = g_written.constFind(path);
    if (it == g_written.cend()) return nullptr;
    noted = *it;
  }
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !same_identity(st, noted.st)) return nullptr;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.read(noted.bytes.size() + 1) != noted.bytes) return nullptr;
  return noted.values;
}

// Noted while the lock is held, just after the write.
std::shared_ptr<const QMap<QString, QVariant>> note_written(const QString &path, QMap<QString, QVariant> values,
                                                            const QByteArray &bytes) {
  auto shared = std::make_shared<const QMap<QString, QVariant>>(std::move(values));
  WrittenFile noted;
  noted.bytes = bytes;
  noted.values = shared;
  const bool known = ::stat(QFile::encodeName(path).constData(), &noted.st) == 0;
  const QMutexLocker lock(&g_written_lock);
  if (known)
    g_written.insert(path, noted);
  else
    g_written.remove(path);
  return shared;
}

QString size_text(qint64 bytes) { return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024)); }

// The file of a store, found without reading it: QSettings reads its file as it is made.
// A store of another name in the same folder shows where that folder is.
QString store_file(const QString &application) {
  const QSettings neighbour(QString::fromLatin1(kOrganisation), application + QStringLiteral(".where"));
  return QFileInfo(neighbour.fileName()).dir().filePath(application + QStringLiteral(".conf"));
}

QString too_large_text(const QString &path) {
  return QStringLiteral("it is larger than %1, more than KELM ever writes, so it was not read; %2 is kept as it "
                        "is: to start afresh, move it aside")
      .arg(size_text(kMaxStoreFileBytes), path);
}

}  // namespace

Store::Store(const char *application) {
  const QString name = QString::fromLatin1(application);
  path_ = store_file(name);
  too_large_ = QFileInfo(path_).size() > kMaxStoreFileBytes;
  if (too_large_) {
    // Reads as an empty store; the file itself stays as it is.
    settings_ = std::make_unique<QSettings>(path_ + QStringLiteral(".too-large/none.conf"), QSettings::IniFormat);
    read_failure_ = QStringLiteral("The settings file could not be read: ") + too_large_text(path_) + QLatin1Char('.');
    return;
  }
  settings_ = std::make_unique<QSettings>(QString::fromLatin1(kOrganisation), name);
  path_ = settings_->fileName();
  // Opening changes nothing on disk: the file is made, and narrowed to its owner, by a write.
  if (const QString refused = checked_file_refusal(path_, true); !refused.isEmpty())
    read_failure_ = QStringLiteral("The settings file could not be read: ") + refused + QLatin1Char('.');
  written_ = written_values(path_);
}

Store::Store(Store &&other) noexcept
    : settings_(std::move(other.settings_)),
      path_(std::move(other.path_)),
      too_large_(other.too_large_),
      written_(std::move(other.written_)),
      pending_(std::move(other.pending_)),
      changed_since_write_(std::exchange(other.changed_since_write_, false)),
      failure_(std::move(other.failure_)),
      read_failure_(std::move(other.read_failure_)) {}

Store::~Store() {
  // Writing here could tell nobody when it failed: values are written by write() alone.
  if (settings_ && changed_since_write_ && !pending_.isEmpty())
    qWarning("KELM: values set on the settings store %s were never written", qPrintable(path_));
}

bool Store::contains(const char *key) const {
  const QString name = QString::fromLatin1(key);
  if (const auto it = pending_.constFind(name); it != pending_.cend()) return it->has_value();
  if (written_ && written_->contains(name)) return true;
  return settings_->contains(name);
}

QVariant Store::value(const char *key, const QVariant &fallback) const {
  const QString name = QString::fromLatin1(key);
  if (const auto it = pending_.constFind(name); it != pending_.cend()) return it->value_or(fallback);
  if (written_)
    if (const auto it = written_->constFind(name); it != written_->cend()) return it.value();
  return settings_->value(name, fallback);
}

void Store::set(const char *key, const QVariant &value) {
  pending_.insert(QString::fromLatin1(key), value);
  changed_since_write_ = true;
}

void Store::remove(const char *key) {
  pending_.insert(QString::fromLatin1(key), std::nullopt);
  changed_since_write_ = true;
}

void Store::sync() {
  settings_->sync();
  if (!pending_.isEmpty()) write();
}

QSettings::Status Store::status() const { return settings_->status(); }

bool Store::write() {
  changed_since_write_ = false;
  failure_.clear();
  if (pending_.isEmpty()) return true;
  // Also a file that grew beyond the bound since the store was opened is not read.
  if (too_large_ || QFileInfo(path_).size() > kMaxStoreFileBytes) {
    failure_ = store_failure_text(too_large_text(path_));
    return false;
  }
  // Another running instance may write the same file: from reading it to noting what it
  // holds once replaced, this holds the store's lock, so that neither loses the other's
  // keys. (Let go before settings_ is replaced below: a QSettings syncing there takes the
  // same lock.)
  // The store's folder is made first (as the write would make it), for its lock file.
  QStringList made = make_folders_of(path_);
  const auto unmake = qScopeGuard([&made] { remove_made_folders(made); });
  StoreLock lock(path_ + QStringLiteral(".lock"));
  QString lock_refused;
  const StoreLock::Taking taking = lock.take(&lock_refused);
  if (taking == StoreLock::Taking::HeldByAnother) {
    failure_ = store_failure_text(QStringLiteral("another instance of KELM kept it locked"));
    return false;
  }
  // The file as it stands now: another store object may have written it since this one
  // was opened, and what it wrote stays. While the file is still the one this process
  // wrote, its values are taken with their own types (a number stays a number for the
  // whole run); a file another process wrote reads as text. A damaged file keeps what
  // could be read of it.
  QMap<QString, QVariant> values;
  std::shared_ptr<const QMap<QString, QVariant>> typed;
  {
    OnDisk disk;
    QString why;
    std::optional<QMap<QString, QVariant>> read;
    if (read_on_disk(path_, &disk, &why)) {
      typed = written_values(path_, disk);
      if (!typed) read = parsed_values(path_, disk, &why);
    }
    if (typed) {
      values = *typed;
    } else if (read) {
      values = std::move(*read);
    } else {
      failure_ = store_failure_text(why);
      return false;
    }
  }
  if (holds_already(values, typed != nullptr)) {
    // Nothing would change: a file that may not be written (made read-only by its owner)
    // is no reason to fail.
    lock.release();
    pending_.clear();
    reopen(typed);
    return true;
  }
  // Nothing is written unlocked: a write that would change the file waits for a lock.
  if (taking == StoreLock::Taking::Refused) {
    failure_ = store_failure_text(lock_refused);
    return false;
  }
  for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
    if (it.value()) {
      values.insert(it.key(), *it.value());
      continue;
    }
    // Removing a key removes what lies under it, as in QSettings.
    values.remove(it.key());
    const QString below = it.key() + QLatin1Char('/');
    for (auto v = values.lowerBound(below); v != values.end() && v.key().startsWith(below);) v = values.erase(v);
  }
  const QByteArray text = store_ini_text(values);
  if (text.size() > kMaxStoreFileBytes) {
    failure_ = store_failure_text(
        QStringLiteral("it would be larger than %1, more than KELM reads back").arg(size_text(kMaxStoreFileBytes)));
    return false;
  }
  // The stores hold the signed-in identity and the balance sheet: readable by their
  // owner only. A new file is made so, and one of the user's own that allowed others
  // more (left by an earlier version) is narrowed as it is replaced; a file that is not
  // the user's, or no plain file, is never changed.
  QString why;
  bool replaced = false;
  const bool written =
      write_file_checked(path_, text, &why, kOwnerOnly, &replaced, ExistingFile::OwnerOnly);
  if (!written && !replaced) {
    failure_ = store_failure_text(why);
    return false;
  }
  made.clear();
  // Noted while the lock is held: once it is let go, the file may be another's.
  auto noted = note_written(path_, std::move(values), text);
  lock.release();
  pending_.clear();
  reopen(std::move(noted));
  if (!written) {
    // In place, but its folder could not be synced: a power cut could still undo it.
    failure_ = QStringLiteral("the settings file was written, but may not be kept (%1).").arg(why);
    return false;
  }
  return true;
}

bool Store::holds_already(const QMap<QString, QVariant> &values, bool typed) const {
  for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
    if (!it.value()) {
      const QString below = it.key() + QLatin1Char('/');
      const auto after = values.lowerBound(below);
      if (values.contains(it.key()) || (after != values.cend() && after.key().startsWith(below))) return false;
      continue;
    }
    const auto stored = values.constFind(it.key());
    if (stored == values.cend()) return false;
    // What this run wrote keeps its type for the run; what was read from the file is
    // text, and the same when the file would hold the same text for it.
    if (typed && stored->typeId() != it.value()->typeId()) return false;
    if (ini_value_text(*stored) != ini_value_text(*it.value())) return false;
  }
  return true;
}

void Store::reopen(std::shared_ptr<const QMap<QString, QVariant>> written) {
  settings_ = std::make_unique<QSettings>(settings_->organizationName(), settings_->applicationName());
  written_ = std::move(written);
}

QString Store::failure_text() const { return failure_; }

QString Store::read_failure() const { return read_failure_; }

void set_store_lock_wait_observer(std::function<void()> observer) {
  const QMutexLocker hold(&g_observer_lock);
  g_lock_wait_observer = std::move(observer);
}

QString store_failure_text(const QString &why) {
  return QStringLiteral("the settings file could not be written (%1). It was left as it was.").arg(why);
}

QByteArray store_ini_text(const QMap<QString, QVariant> &values) {
  // Keys without a "/" stand in the section [General]; "a/b" stands as b in [a]. A key
  // whose section would be named General is kept apart from that one as %General.
  QMap<QString, QList<QMap<QString, QVariant>::const_iterator>> sections;
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
    sections[slash < 0 ? QString() : it.key().left(slash)].append(it);
  }
  QByteArray out;
  for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
    if (!out.isEmpty()) out += '\n';
    out += '[';
    if (section.key().isEmpty())
      out += "General";
    else if (section.key().compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
      out += "%General";
    else
      append_key(out, section.key());
    out += "]\n";
    for (const auto &entry : section.value()) {
      const qsizetype slash = entry.key().indexOf(QLatin1Char('/'));
      append_key(out, QStringView(entry.key()).sliced(slash + 1));
      out += '=';
      append_variant(out, entry.value());
      out += '\n';
    }
  }
  return out;
}

QString Store::text(const char *key, const QString &fallback) const {
  if (!contains(key)) return fallback;
  return value(key).toString();
}

bool variant_to_flag(const QVariant &value, bool fallback) {
  if (!value.isValid()) return fallback;
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) return value.toLongLong() != 0;
  const QString t = value.toString().trimmed().toLower();
  if (t == QLatin1String("true") || t == QLatin1String("1")) return true;
  if (t == QLatin1String("false") || t == QLatin1String("0")) return false;
  return fallback;
}

bool Store::flag(const char *key, bool fallback) const {
  if (!contains(key)) return fallback;
  return variant_to_flag(value(key), fallback);
}

std::optional<qint64> Store::whole(const char *key) const {
  if (!contains(key)) return std::nullopt;
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) return v.toLongLong();
  if (auto n = read_whole_number(v.toString())) return *n;
  return std::nullopt;
}

std::optional<double> Store::number(const char *key) const {
  if (!contains(key)) return std::nullopt;
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
    return v.toDouble();
  return read_number(v.toString());
}

}  // namespace kelm
