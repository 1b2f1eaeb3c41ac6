/*
 * Reads an archive through libarchive one entry at a time and writes its folders and files below a
 * destination folder, stopping at the first entry it will not take. Each name is split into
 * checked components, and both the folders and the target path are built from those, not from the
 * raw name. Byte and entry counters run across the whole archive. Failures travel as result values
 * that keep bad content apart from system errors.
 */
#include "services/safe_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStringList>
#include <cerrno>
#include <memory>

namespace kelm::update {
namespace {

Unpacked fail(const QString &why) {
  Unpacked result;
  result.error = why;
  return result;
}

Unpacked refuse(const QString &why) {
  Unpacked result = fail(why);
  result.refused = true;
  return result;
}

// A name the archive already used (as a file where a folder goes, or twice) is the
// content's fault; anything else is the disk's, told with the system's reason.
Unpacked fail_to_write(const QString &what, int error) {
  // Both values go into one arg() call, so a "%2" inside an entry's name is not taken for a
  // placeholder.
  const QString why = QStringLiteral("%1: %2").arg(what, qt_error_string(error));
  if (error == EEXIST || error == ENOTDIR) return refuse(why);
  Unpacked result = fail(why);
  result.system_error = error;
  return result;
}

// The entry's path as components below the staging folder; nullopt when it leaves it.
std::optional<QStringList> safe_components(const QString &path) {
  // A NUL would cut the path short once it is passed to the system calls as a C string.
  if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0))) return std::nullopt;
  QStringList parts;
  for (const QString &part : path.split(u'/')) {
    // "./a//b/" comes out as a, b.
    if (part.isEmpty() || part == u".") continue;
    if (part == u"..") return std::nullopt;
    parts << part;
  }
  // "./" leaves no component and gets nullopt too, so callers can rely on at least one part.
  if (parts.isEmpty()) return std::nullopt;
  return parts;
}

// Creates the folders of `parts` under root, one at a time; each must be a real folder.
bool make_folders(const QString &root, const QStringList &parts, qsizetype count) {
  // A count of 0 creates nothing and succeeds. On false, errno holds the reason and the caller
  // must read it at once.
  QString path = root;
  for (qsizetype i = 0; i < count; ++i) {
    path += u'/' + parts[i];
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0755) == 0) continue;
    if (errno != EEXIST) return false;
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link to a folder fails here. When something
    // other than a folder is in the way, errno is still mkdir's EEXIST, which fail_to_write turns
    // into a refusal.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

}  // namespace

// Only the last extension counts: "a.gz" is taken as a gzipped tar, while "a.tgz" gives nullopt.
std::optional<ArchiveKind> archive_kind_for(const QString &file_name) {
  const QString lower = file_name.toLower();
  if (lower.endsWith(QLatin1String(".zip"))) return ArchiveKind::Zip;
  if (lower.endsWith(QLatin1String(".gz"))) return ArchiveKind::TarGz;
  if (lower.endsWith(QLatin1String(".bz2"))) return ArchiveKind::TarBz2;
  return std::nullopt;
}

Unpacked safe_unpack(const QString &archive_path, ArchiveKind kind, const QString &dest_dir,
                     const UnpackLimits &limits) {
  std::unique_ptr<archive, int (*)(archive *)> reader(archive_read_new(), archive_read_free);
  if (!reader) return fail(QStringLiteral("libarchive cannot be initialised"));
  // Only the one format the file name promises.
  if (kind == ArchiveKind::Zip) {
    archive_read_support_format_zip(reader.get());
  } else {
    archive_read_support_format_tar(reader.get());
    if (kind == ArchiveKind::TarGz)
      archive_read_support_filter_gzip(reader.get());
    else
      archive_read_support_filter_bzip2(reader.get());
  }
  const QByteArray native_archive = QFile::encodeName(archive_path);
  if (archive_read_open_filename(reader.get(), native_archive.constData(), 1 << 16) != ARCHIVE_OK) {
    const QString why =
        QStringLiteral("cannot open the archive: %1").arg(QString::fromLocal8Bit(archive_error_string(reader.get())));
    // Not of the promised format (libarchive's EILSEQ here) is the content's fault; a file
    // that cannot be read (its system errno) is not.
    return archive_errno(reader.get()) == EILSEQ ? refuse(why) : fail(why);
  }

  const QString root = QDir(dest_dir).absolutePath();
  qint64 total = 0;
  qint64 entries = 0;
  std::unique_ptr<char[]> block(new char[1 << 16]);
  for (;;) {
    archive_entry *entry = nullptr;
    const int rc = archive_read_next_header(reader.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A warning still leaves a usable header, so it passes.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return refuse(
          QStringLiteral("unreadable archive: %1").arg(QString::fromLocal8Bit(archive_error_string(reader.get()))));
    // Folders count as well; with a limit of 100000, entry 100001 is refused.
    if (++entries > limits.max_entries) return refuse(QStringLiteral("too many entries"));

    const char *utf8 = archive_entry_pathname_utf8(entry);
    const char *raw = utf8 ? utf8 : archive_entry_pathname(entry);
    if (!raw) return refuse(QStringLiteral("an entry without a name"));
    // The same decoded name is checked and later encoded for writing.
    const QString name = utf8 ? QString::fromUtf8(raw) : QFile::decodeName(raw);
    const auto parts = safe_components(name);
    if (!parts) return refuse(QStringLiteral("entry \"%1\" leaves the staging folder").arg(name));
    // A hard link can carry a regular file's type, so the type test below would not stop it.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
      return refuse(QStringLiteral("entry \"%1\" is a link").arg(name));
    const mode_t mode = archive_entry_mode(entry);
    if (mode & (S_ISUID | S_ISGID)) return refuse(QStringLiteral("entry \"%1\" has a set-id bit").arg(name));
    const auto type = archive_entry_filetype(entry);

    if (type == AE_IFDIR) {
      if (!make_folders(root, *parts, parts->size())) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        return fail_to_write(QStringLiteral("cannot create folder \"%1\"").arg(name), error);
      }
      continue;
    }
    if (type != AE_IFREG) return refuse(QStringLiteral("entry \"%1\" is not a regular file or folder").arg(name));

    // For "bin/lib/x" this makes bin and bin/lib, so an archive need not list its folders before
    // its files.
    if (!make_folders(root, *parts, parts->size() - 1)) {
      const int error = errno;
      return fail_to_write(QStringLiteral("cannot create the folder of \"%1\"").arg(name), error);
    }
    const QByteArray target = QFile::encodeName(root + u'/' + parts->join(u'/'));
    // O_EXCL: an entry never replaces one written before it (nor anything else).
    const int fd =
        ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (mode & 0777) | 0600);
    if (fd < 0) {
      const int error = errno;
      return fail_to_write(QStringLiteral("cannot write \"%1\"").arg(name), error);
    }
    // Closes the file on every return below and at the end of each entry.
    std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *f) {
      ::close(*f);
      delete f;
    });
    for (;;) {
      const la_ssize_t got = archive_read_data(reader.get(), block.get(), 1 << 16);
      if (got == 0) break;
      // Warnings are negative too, so unlike at the header they end the unpacking here.
      if (got < 0)
        return refuse(QStringLiteral("unreadable data in \"%1\": %2")
                          .arg(name, QString::fromLocal8Bit(archive_error_string(reader.get()))));
      // Counts bytes actually unpacked, before they are written, so the files never hold more than
      // the limit together.
      total += got;
      if (total > limits.max_total_bytes)
        return refuse(QStringLiteral("unpacks to more than %1 bytes").arg(limits.max_total_bytes));
      const char *p = block.get();
      la_ssize_t left = got;
      while (left > 0) {
        const ssize_t written = ::write(fd, p, static_cast<size_t>(left));
        if (written < 0) {
          if (errno == EINTR) continue;
          return fail_to_write(QStringLiteral("cannot write \"%1\"").arg(name), errno);
        }
        // A write may take only part: of 65536 bytes with 40000 taken, the next pass offers the
        // other 25536.
        p += written;
        left -= written;
      }
    }
    // The umask may have taken bits away; the archive's own bits count (without set-id).
    ::fchmod(fd, (mode & 0777) | 0600);
  }
  // Reached only through the end-of-archive break, so ok means that no entry was refused or cut
  // short.
  Unpacked result;
  result.ok = true;
  return result;
}

}  // namespace kelm::update
