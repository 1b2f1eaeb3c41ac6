#pragma once
// Writes zip, tar.gz and tar.bz2 archives entry by entry (libarchive), including the
// hostile entries an update archive must never be allowed to hold.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <archive.h>
#include <archive_entry.h>

#include <random>

#include "services/safe_unpack.h"

struct ArchiveEntry {
  QByteArray path;
  unsigned type = AE_IFREG;
  int perm = 0644;
  QByteArray data;
  QByteArray link;      // symbolic link target
  QByteArray hardlink;  // hard link target
};

inline QString write_archive(const QString &path, kelm::update::ArchiveKind kind, const QList<ArchiveEntry> &entries) {
  archive *a = archive_write_new();
  if (kind == kelm::update::ArchiveKind::Zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    if (kind == kelm::update::ArchiveKind::TarGz)
      archive_write_add_filter_gzip(a);
    else
      archive_write_add_filter_bzip2(a);
  }
  archive_write_open_filename(a, QFile::encodeName(path).constData());
  for (const ArchiveEntry &e : entries) {
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.constData());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, static_cast<mode_t>(e.perm));
    if (!e.link.isEmpty()) archive_entry_set_symlink(entry, e.link.constData());
    if (!e.hardlink.isEmpty()) archive_entry_set_hardlink(entry, e.hardlink.constData());
    archive_entry_set_size(entry, e.type == AE_IFREG && e.hardlink.isEmpty() ? e.data.size() : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG && !e.data.isEmpty())
      archive_write_data(a, e.data.constData(), static_cast<size_t>(e.data.size()));
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return path;
}

// Every path below root, relative and sorted.
inline QStringList tree_of(const QString &root) {
  QStringList out;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

inline QByteArray read_all(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns the path, so a file can be written where its name is wanted.
inline QString write_all(const QString &path, const QByteArray &data) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
  return path;
}

// Bytes that do not compress, the same for the same seed on every run, so a test that
// checks exact content or sizes sees the same data each time.
inline QByteArray random_bytes(int size, unsigned seed) {
  std::mt19937 gen(seed);
  QByteArray out(size, Qt::Uninitialized);
  for (char &c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}
