/*
 * Makes the shared closing row: a fixed-size button wired to the dialog's own close, placed below
 * whatever the caller has already added to the layout.
 */
#include "KELM_Settings/done_row.h"
#include "ui/common/button_style.h"

#include <QFont>
#include <QHBoxLayout>

namespace kelm::settings {

QPushButton *add_done_row(QDialog *dialog, QVBoxLayout *layout, const QString &family) {
  auto *done = new QPushButton(QStringLiteral("Done"), dialog);
  done->setFixedSize(80, 40);
  done->setStyleSheet(
      QStringLiteral("QPushButton { background-color: rgba(255, 255, 255, 0.1); color: white; border-radius: 5px; }") +
      QString::fromLatin1(ui::kDisabledButtonRule));
  done->setFont(QFont(family, 11));
  QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::close);
  // The row has no parent until addLayout hands it to `layout`.
  auto *row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(done);
  row->addStretch();
  layout->addLayout(row);
  return done;
}

}  // namespace kelm::settings
