#pragma once
// The balance sheet's two item dialogs, made as the page makes them.

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <memory>

#include "KELM_FinancialPlanning/asset_input_dialog.h"
#include "KELM_FinancialPlanning/liability_input_dialog.h"
#include "ui/common/fonts.h"

namespace kelm_test {

enum class Kind { Asset, Liability };

inline std::unique_ptr<kelm::ItemInputDialog> make_dialog(Kind kind) {
  const QFont font = kelm::ui::custom_font(24);
  if (kind == Kind::Asset) return std::make_unique<kelm::AssetInputDialog>(font);
  return std::make_unique<kelm::LiabilityInputDialog>(font);
}

// The dialog's item-type box, whichever of the two it is.
inline QComboBox *type_combo(kelm::ItemInputDialog &dlg) {
  if (auto *a = qobject_cast<kelm::AssetInputDialog *>(&dlg)) return a->asset_type_combo;
  return static_cast<kelm::LiabilityInputDialog &>(dlg).liability_type_combo;
}

// Runs pending deleteLater() calls, as the event loop does between a type change and the
// next paint.
inline void flush_deletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// Picks the item type at `index`, with the old type's rows gone as after a turn of the
// event loop.
inline void set_type(kelm::ItemInputDialog &dlg, int index) {
  type_combo(dlg)->setCurrentIndex(index);
  flush_deletes();
}

}  // namespace kelm_test
