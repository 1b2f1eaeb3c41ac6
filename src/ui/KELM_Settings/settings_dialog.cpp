#include "KELM_Settings/settings_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/fonts.h"

namespace kelm {

SettingsDialog::SettingsDialog(QWidget *parent) : QDialog(parent) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  setFixedSize(450, 380);
  setObjectName(QStringLiteral("settingsDialog"));
  setStyleSheet(QStringLiteral("QDialog#settingsDialog { background-color: rgba(62, 66, 73, 255); }"
                               "QLabel { color: white; }"));
  auto *layout = new QVBoxLayout(this);
  auto *title = new QLabel(QStringLiteral("Settings"), this);
  title->setFont(ui::custom_font(18));
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addStretch();
  auto *close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignHCenter);
}

}  // namespace kelm
