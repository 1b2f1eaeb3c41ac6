#pragma once
// Two ways to make a store write fail partway, as a full disk does:
// - SmallDisk: a real small file system (a 64 KiB tmpfs unless told otherwise, mounted as
//   root) made the home of the settings stores and filled up to a few kilobytes; any other
//   file a test writes there meets the same full disk;
// - FileSizeLimit and limit_file_size_in_child (file_size_limit.h): a process may not write
//   a file beyond a given size (RLIMIT_FSIZE), which works for any user on any file
//   system: the write stops with EFBIG where a full disk stops with ENOSPC.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include "file_size_limit.h"

class SmallDisk {
 public:
  explicit SmallDisk(qint64 bytes = 64 * 1024) : bytes_(bytes) {}
  SmallDisk(const SmallDisk &) = delete;
  SmallDisk &operator=(const SmallDisk &) = delete;
  ~SmallDisk() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));
    if (mounted_) QProcess::execute(QStringLiteral("umount"), {folder_.path()});
  }

  // Mounts the file system and points the stores at it; false (with why) where the
  // machine does not allow it.
  bool mount(QString *why) {
    if (!folder_.isValid()) {
      *why = QStringLiteral("no temporary folder");
      return false;
    }
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=%1").arg(bytes_), QStringLiteral("tmpfs"), folder_.path()});
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
      *why = QStringLiteral("a small tmpfs cannot be mounted here (%1)")
                 .arg(QString::fromLocal8Bit(mount.readAllStandardError()).trimmed());
      return false;
    }
    mounted_ = true;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder_.path());
    return true;
  }

  // Fills the file system but for about `room` bytes.
  void fill(qint64 room) {
    QFile filler(filler_path());
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    filler.close();
    filler.resize(std::max<qint64>(0, filler.size() - room));
  }

  // Gives the room back.
  void empty() { QFile::remove(filler_path()); }

  QString path() const { return folder_.path(); }

 private:
  QString filler_path() const { return folder_.filePath(QStringLiteral("filler")); }

  QTemporaryDir folder_;
  qint64 bytes_;
  bool mounted_ = false;
};
