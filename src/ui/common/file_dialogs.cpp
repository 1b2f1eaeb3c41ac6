#include "ui/common/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include "ui/common/message_boxes.h"

namespace kelm::ui {
namespace {
FileDialogs::Chooser &chooser() {
  static FileDialogs::Chooser c;
  return c;
}

// The name with ".suffix" unless its file name ends with it already, in any case. The
// dialog offers files of that one kind, so a point elsewhere in the name is part of the
// name ("Bilanz 18.12.2026", "Q3.2026 report"), not a suffix of some other kind.
QString with_default_suffix(const QString &path, const QString &suffix) {
  if (path.isEmpty() || suffix.isEmpty()) return path;
  const QString name = QFileInfo(path).fileName();
  if (name.isEmpty() || name.endsWith(u'.' + suffix, Qt::CaseInsensitive)) return path;
  return path + u'.' + suffix;
}

}  // namespace

QString FileDialogs::get_save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                        const QString &filter, const QString &default_suffix) {
  if (chooser()) return with_default_suffix(chooser()(caption, dir, filter), default_suffix);
  QFileDialog dialog(parent, caption, dir, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The dialog would take any point in a name for a suffix and ask about replacing the name
  // as typed: the name is completed here, and the question asked about the file written.
  if (!default_suffix.isEmpty()) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return QString();
    const QString path = with_default_suffix(files.first(), default_suffix);
    const QFileInfo info(path);
    if (default_suffix.isEmpty() || !(info.exists() || info.isSymLink())) return path;
    const QString question = info.fileName() + QStringLiteral(" already exists.\nDo you want to replace it?");
    if (MessageBoxes::question(parent, caption, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
        QMessageBox::Yes)
      return path;
    // No: back to the dialog, as its own question does.
    dialog.selectFile(info.fileName());
  }
}

void FileDialogs::set_chooser(Chooser c) { chooser() = std::move(c); }

}  // namespace kelm::ui
