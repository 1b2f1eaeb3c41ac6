#include "ui/common/layouts.h"

#include <QFormLayout>
#include <QLayoutItem>
#include <QWidget>

namespace kelm::ui {

void clear_layout(QLayout *layout) {
  if (!layout) return;
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    } else if (QLayout *nested = item->layout()) {
      clear_layout(nested);
    }
    delete item;
  }
  // A form keeps its emptied rows after takeAt; drop them so rows do not pile up.
  if (auto *form = qobject_cast<QFormLayout *>(layout))
    while (form->rowCount() > 0) form->removeRow(0);
}

}  // namespace kelm::ui
