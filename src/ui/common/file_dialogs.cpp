#include "ui/common/file_dialogs.h"

#include <QFileDialog>

namespace kelm::ui {
namespace {
FileDialogs::Chooser &chooser() {
  static FileDialogs::Chooser c;
  return c;
}

// The name with ".suffix" when its file name has no suffix of its own, the rule the dialog
// applies itself: a point anywhere in the file name counts as a suffix.
QString with_default_suffix(const QString &path, const QString &suffix) {
  if (path.isEmpty() || suffix.isEmpty()) return path;
  const QString name = path.mid(path.lastIndexOf(u'/') + 1);
  if (name.isEmpty() || name.contains(u'.')) return path;
  return path + u'.' + suffix;
}

}  // namespace

QString FileDialogs::get_save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                        const QString &filter, const QString &default_suffix) {
  if (chooser()) return with_default_suffix(chooser()(caption, dir, filter), default_suffix);
  QFileDialog dialog(parent, caption, dir, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(default_suffix);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList files = dialog.selectedFiles();
  // A dialog of the desktop may leave the suffix to the program.
  return files.isEmpty() ? QString() : with_default_suffix(files.first(), default_suffix);
}

void FileDialogs::set_chooser(Chooser c) { chooser() = std::move(c); }

}  // namespace kelm::ui
