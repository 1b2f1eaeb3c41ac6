#pragma once
// The balance sheet's two item dialogs, made as the page makes them.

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

}  // namespace kelm_test
