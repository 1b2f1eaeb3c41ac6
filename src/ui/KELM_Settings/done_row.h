#pragma once
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

namespace kelm::settings {

// The "Done" button that closes the Settings and privacy dialogs, centred in its own row
// at the end of `layout`, in `family` at 11 points.
QPushButton *add_done_row(QDialog *dialog, QVBoxLayout *layout, const QString &family);

}  // namespace kelm::settings
