#include "ui/common/file_dialogs.h"

#include <QFileDialog>

namespace kelm::ui {
namespace {
FileDialogs::Chooser &chooser() {
  static FileDialogs::Chooser c;
  return c;
}
}  // namespace

QString FileDialogs::get_save_file_name(QWidget *parent, const QString &caption, const QString &dir,
                                        const QString &filter) {
  if (chooser()) return chooser()(caption, dir, filter);
  return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

void FileDialogs::set_chooser(Chooser c) { chooser() = std::move(c); }

}  // namespace kelm::ui
