#pragma once
// File dialogs through one door, so tests can choose the file in advance.

#include <QString>
#include <QWidget>
#include <functional>

namespace kelm::ui {

class FileDialogs {
 public:
  // With a default suffix ("pdf"), a file name chosen that does not end with it (in any
  // case) gets it, and the question whether to replace a file is asked about the name
  // completed so.
  static QString get_save_file_name(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                                    const QString &default_suffix = QString());

  // Tests: with a chooser set, no dialog is shown; the chooser returns the path as typed
  // in the dialog ("" = cancelled).
  using Chooser = std::function<QString(const QString &caption, const QString &dir, const QString &filter)>;
  static void set_chooser(Chooser chooser);
};

}  // namespace kelm::ui
