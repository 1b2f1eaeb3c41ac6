#include "ui/common/store_notice.h"

#include <QFile>
#include <QString>
#include <sys/stat.h>

#include "core/store.h"
#include "ui/common/message_boxes.h"

namespace kelm::ui {
namespace {

// The file as it stands: which file, its size, and its last change of content or mode
// (the change time moves with both, and with a rename over it). A file that cannot be
// looked at is known by its name alone.
QString file_state(const QString &path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return path;
  return QStringLiteral("%1 %2 %3 %4.%5 %6.%7")
      .arg(path)
      .arg(static_cast<qulonglong>(info.st_ino))
      .arg(static_cast<qlonglong>(info.st_size))
      .arg(static_cast<qlonglong>(info.st_mtim.tv_sec))
      .arg(static_cast<qlonglong>(info.st_mtim.tv_nsec))
      .arg(static_cast<qlonglong>(info.st_ctim.tv_sec))
      .arg(static_cast<qlonglong>(info.st_ctim.tv_nsec));
}

}  // namespace

bool tell_unread_store(QWidget *parent, const Store &store) {
  const QString unread = store.read_failure();
  if (unread.isEmpty()) return false;
  // One record for the whole program (this library is loaded once): the pages that read
  // the store one after the other at sign-in tell it once between them.
  static QString told;
  const QString state = unread + QLatin1Char('\n') + file_state(store.file_name());
  if (state == told) return false;
  told = state;
  MessageBoxes::warning(parent, QStringLiteral("Data Error"), unread);
  return true;
}

}  // namespace kelm::ui
