#include "ui/common/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace kelm::ui {
namespace {
FileDialogs::Chooser &chooser() {
  static FileDialogs::Chooser c;
  return c;
}

// The name with ".suffix" when its file name has no suffix of its own, the rule the dialog
// applies itself (a point anywhere in the file name counts as a suffix): what a chooser
// set in place of the dialog returns is completed as the dialog would complete it.
QString with_default_suffix(const QString &path, const QString &suffix) {
  if (path.isEmpty() || suffix.isEmpty()) return path;
  const QString name = QFileInfo(path).fileName();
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
  // The dialog has completed the suffix itself, before asking whether to replace a file of
  // that name; adding one here could replace a file nobody was asked about.
  return files.isEmpty() ? QString() : files.first();
}

void FileDialogs::set_chooser(Chooser c) { chooser() = std::move(c); }

}  // namespace kelm::ui
