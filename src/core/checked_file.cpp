#include "core/checked_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelm {

namespace {

// What the system said about the last failed file operation.
QString system_reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

// Puts `text` in place of the file at `path`, or leaves that file as it was. The text is
// written to a new file beside it, each step checked: every byte written (a full disk
// can take part of a write without an error), flushed, synced, read back whole; only
// then does a rename put it in place, in one step.
bool write_file_checked(const QString &path, const QByteArray &text, QString *why, QFileDevice::Permissions permissions) {
  static std::atomic<unsigned> serial{0};
  const QFileInfo old(path);
  if (!QDir().mkpath(old.absolutePath())) {
    *why = QStringLiteral("its folder cannot be made");
    return false;
  }
  // A name of its own beside the file (one left by a run that ended mid-write is passed by).
  QFile temp;
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp.setFileName(QStringLiteral("%1.%2-%3.new").arg(path).arg(QCoreApplication::applicationPid()).arg(serial++));
    if (temp.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered, permissions)) break;
  }
  if (!temp.isOpen()) {
    *why = temp.errorString();
    return false;
  }
  auto discard = qScopeGuard([&temp] { temp.remove(); });
  for (qsizetype done = 0; done < text.size();) {
    errno = 0;
    const qint64 n = temp.write(text.constData() + done, text.size() - done);
    if (n <= 0) {
      *why = temp.error() != QFileDevice::NoError ? temp.errorString()
             : errno != 0                         ? system_reason()
                                                  : QStringLiteral("the disk took only part of it");
      return false;
    }
    done += n;
  }
  if (!temp.flush()) {
    *why = temp.errorString();
    return false;
  }
  if (::fsync(temp.handle()) != 0) {
    *why = system_reason();
    return false;
  }
  if (!temp.seek(0) || temp.readAll() != text) {
    *why = QStringLiteral("what was written does not read back whole");
    return false;
  }
  // QSettings notices a changed file by its size and time; a file of the same size
  // written within the same millisecond would go unnoticed, so the new one is made
  // younger than the old.
  if (old.exists() && old.size() == text.size()) {
    const QDateTime before = old.lastModified();
    if (QFileInfo(temp.fileName()).lastModified() <= before)
      temp.setFileTime(before.addMSecs(1), QFileDevice::FileModificationTime);
  }
  if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
    *why = system_reason();
    return false;
  }
  discard.dismiss();
  temp.close();
  return true;
}

}  // namespace kelm
