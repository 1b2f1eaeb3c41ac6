#include "KELM_About/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/fonts.h"

namespace kelm {

AboutDialog::AboutDialog(const QString &version, QWidget *parent) : QDialog(parent), current_version(version) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  setFixedSize(450, 380);
  setObjectName(QStringLiteral("aboutDialog"));
  setStyleSheet(QStringLiteral("QDialog#aboutDialog { background-color: rgba(62, 66, 73, 255); }"
                               "QLabel { color: white; }"));
  auto *layout = new QVBoxLayout(this);
  auto *title = new QLabel(QStringLiteral("KELM Investment Management Assistant"), this);
  title->setFont(ui::custom_font(14));
  layout->addWidget(title, 0, Qt::AlignHCenter);
  auto *version_label = new QLabel(QStringLiteral("Version ") + current_version, this);
  version_label->setFont(ui::custom_font(12));
  layout->addWidget(version_label, 0, Qt::AlignHCenter);
  layout->addStretch();
  auto *close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignHCenter);
}

}  // namespace kelm
