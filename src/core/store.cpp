#include "core/store.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QElapsedTimer>
#include <QMutex>
#include <QSysInfo>
#include <QThread>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "core/checked_file.h"
#include "core/numbers.h"

namespace kelm {

namespace {

// How long a write waits for another instance's write of the same file to end.
constexpr int kStoreLockWaitMs = 5000;
// How long an empty or unreadable lock file is given to become a lock: its maker writes
// its process into it right after making it.
constexpr int kUnclearLockGraceMs = 100;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The stores hold the signed-in identity and the balance sheet: readable by their
// owner only. The file is created that way when a store is first opened, every
// write makes its new file that way, and an older, wider file is narrowed.
void keep_private(const QString &path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    QDir().mkpath(info.absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly);
    return;
  }
  // Only what others may do is taken away: a file its owner made read-only stays so.
  constexpr QFileDevice::Permissions kOwnerBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
  constexpr QFileDevice::Permissions kUserBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
  const QFileDevice::Permissions permissions = info.permissions();
  if ((permissions & ~(kOwnerBits | kUserBits)) != 0) QFile::setPermissions(path, permissions & kOwnerBits);
}

// Who holds a store's lock file, as far as its content tells (it is QLockFile's: the
// process number, program, host name, machine and boot of the holder, a line each).
enum class LockHolder { Running, None, Unclear };

LockHolder lock_holder(const QString &lock_path) {
  QFile file(lock_path);
  if (!file.open(QIODevice::ReadOnly)) return QFileInfo::exists(lock_path) ? LockHolder::Unclear : LockHolder::None;
  const QList<QByteArray> lines = file.read(4096).split('\n');
  bool number = false;
  const qint64 pid = lines.value(0).toLongLong(&number);
  if (!number || pid <= 0 || lines.size() < 3) return LockHolder::Unclear;
  // A process of another machine, or of this machine before its last start, is none
  // this one can wait for.
  if (QString::fromUtf8(lines.value(2)) != QSysInfo::machineHostName()) return LockHolder::None;
  if (!lines.value(3).isEmpty() && lines.value(3) != QSysInfo::machineUniqueId()) return LockHolder::None;
  if (!lines.value(4).isEmpty() && lines.value(4) != QSysInfo::bootUniqueId()) return LockHolder::None;
  if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return LockHolder::None;
  return LockHolder::Running;
}

enum class Clearing { Cleared, Held, Impossible };

// Removes a lock file that holds no running writer. A running QLockFile keeps a lock on
// the open file as well: a file locked so is held, whatever it says.
Clearing clear_stale_lock(const QString &lock_path) {
  const QByteArray name = QFile::encodeName(lock_path);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? Clearing::Cleared : Clearing::Impossible;
  Clearing result = Clearing::Impossible;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    result = errno == EWOULDBLOCK ? Clearing::Held : Clearing::Impossible;
  else if (::unlink(name.constData()) == 0 || errno == ENOENT)
    result = Clearing::Cleared;
  ::close(fd);
  return result;
}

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

enum class Locking { Locked, Passed, HeldByAnother };

// Takes the store's lock, the one QSettings' own writers take. Only a running process of
// this machine that holds it is waited for, and only for kStoreLockWaitMs. A lock file
// that holds none (left empty or damaged by a writer that ended, of another machine or
// boot) is removed; a folder of that name, or a lock that cannot be made or removed at
// all (a full disk, a read-only folder), is passed by: the write goes on and, failing,
// says the real reason.
Locking take_lock(QLockFile &lock, const QString &lock_path) {
  QElapsedTimer waited;
  waited.start();
  qint64 unclear_since = -1;
  for (;;) {
    if (lock.tryLock(0)) return Locking::Locked;
    if (lock.error() != QLockFile::LockFailedError) return Locking::Passed;
    LockHolder holder = LockHolder::Unclear;
    const QFileInfo info(lock_path);
    if (info.isDir() && !info.isSymLink()) {
      // Not a lock at all: an empty one goes, one with something in it is the user's.
      if (QDir().rmdir(lock_path)) continue;
      return Locking::Passed;
    }
    holder = lock_holder(lock_path);
    if (holder == LockHolder::Unclear) {
      if (unclear_since < 0) unclear_since = waited.elapsed();
      if (waited.elapsed() - unclear_since >= kUnclearLockGraceMs) holder = LockHolder::None;
    } else {
      unclear_since = -1;
    }
    if (holder == LockHolder::None) {
      const Clearing cleared = clear_stale_lock(lock_path);
      if (cleared == Clearing::Impossible) return Locking::Passed;
      if (cleared == Clearing::Held) holder = LockHolder::Running;
    }
    if (holder == LockHolder::Running) tell_lock_wait();
    if (waited.elapsed() >= kStoreLockWaitMs)
      return holder == LockHolder::Running ? Locking::HeldByAnother : Locking::Passed;
    if (holder != LockHolder::None) QThread::msleep(10);
  }
}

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
// characters and, in the binary forms (@ByteArray, @Variant), every byte from 0x7f on are
// written as escapes; a hex digit right after a \x or \0 escape is escaped too, so that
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
        if (c < 0x20 || (binary && c >= 0x7f)) {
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

// The values this process last wrote to each store file, kept with the file's size and
// time just after the write. QSettings hands back the values it wrote itself with their
// types (a number stays a number) until the file changes; a store reads them from here
// the same way, and as text from the file once another writer has changed it.
struct WrittenFile {
  qint64 size = 0;
  QDateTime modified;
  std::shared_ptr<const QMap<QString, QVariant>> values;
};

QMutex g_written_lock;
QHash<QString, WrittenFile> g_written;

std::shared_ptr<const QMap<QString, QVariant>> written_values(const QString &path) {
  const QFileInfo info(path);
  const QMutexLocker lock(&g_written_lock);
  const auto it = g_written.constFind(path);
  if (it == g_written.cend()) return nullptr;
  if (info.size() == it->size && info.lastModified() == it->modified) return it->values;
  g_written.erase(it);
  return nullptr;
}

std::shared_ptr<const QMap<QString, QVariant>> note_written(const QString &path, QMap<QString, QVariant> values) {
  auto shared = std::make_shared<const QMap<QString, QVariant>>(std::move(values));
  const QFileInfo info(path);
  const QMutexLocker lock(&g_written_lock);
  g_written.insert(path, {info.size(), info.lastModified(), shared});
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
  keep_private(path_);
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
  if (settings_ && changed_since_write_ && !pending_.isEmpty()) write();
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
  const QString organisation = settings_->organizationName();
  const QString application = settings_->applicationName();
  // Another running instance may write the same file: from reading it to replacing it,
  // this holds the lock QSettings' own writers take, so that neither loses the other's
  // keys. (Released before settings_ is replaced below: a QSettings syncing there takes
  // the same lock.)
  const QString lock_path = path_ + QStringLiteral(".lock");
  QLockFile lock(lock_path);
  if (take_lock(lock, lock_path) == Locking::HeldByAnother) {
    failure_ = store_failure_text(QStringLiteral("another instance of KELM kept it locked"));
    return false;
  }
  // The file as it stands now: another store object may have written it since this one
  // was opened, and what it wrote stays. While the file is still the one this process
  // wrote, its values are taken with their own types (a number stays a number for the
  // whole run); a file another process wrote reads as text. A damaged file keeps what
  // could be read of it.
  QMap<QString, QVariant> values;
  if (const auto typed = written_values(path_)) {
    values = *typed;
  } else {
    QSettings current(organisation, application);
    // The user's own file only: keys of the system-wide files stay there.
    current.setFallbacksEnabled(false);
    for (const QString &key : current.allKeys()) values.insert(key, current.value(key));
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
  // Whatever the file's permissions allowed others, the new file allows its owner alone.
  keep_private(path_);
  QString why;
  bool replaced = false;
  const bool written = write_file_checked(path_, text, &why, kOwnerOnly, &replaced);
  if (!written && !replaced) {
    failure_ = store_failure_text(why);
    return false;
  }
  lock.unlock();
  pending_.clear();
  settings_ = std::make_unique<QSettings>(organisation, application);
  written_ = note_written(path_, std::move(values));
  if (!written) {
    // In place, but its folder could not be synced: a power cut could still undo it.
    failure_ = QStringLiteral("the settings file was written, but may not be kept (%1).").arg(why);
    return false;
  }
  return true;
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
