#pragma once

#include <QDialog>
#include <QString>

namespace kelm {

// The About dialog. For now a plain placeholder that names the product and version;
// the version, contact and web-site pages come with About itself.
class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(const QString &current_version, QWidget *parent = nullptr);

  QString current_version;
};

}  // namespace kelm
