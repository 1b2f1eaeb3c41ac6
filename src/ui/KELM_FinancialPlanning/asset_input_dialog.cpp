/*
 * Builds the input form for one asset on top of the shared item dialog. Each change of the type
 * combo clears the form, builds the inputs of the new type and points the named members at them,
 * so those pointers hold only until the next change.
 */
#include "KELM_FinancialPlanning/asset_input_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "core/balance_sheet_item.h"
#include "core/item_types.h"

namespace kelm {
AssetInputDialog::AssetInputDialog(const QFont &custom_font, QWidget *parent)
    : ItemInputDialog(
          custom_font,
          {QStringLiteral("Add Asset"), QStringLiteral("Enter asset name"), QStringLiteral("The name of the asset"),
           QStringLiteral("Type of Asset:"), QStringLiteral("Select the type of asset"), asset_type_names()},
          parent),
      asset_type_combo(type_combo) {
  connect(asset_type_combo, &QComboBox::currentIndexChanged, this, &AssetInputDialog::asset_type_changed);
  // The connection reports later changes only, so the form for index 0 is built by a direct call.
  asset_type_changed(0);
}

void AssetInputDialog::asset_type_changed(int index) {
  clear_layout(parameters_layout);
  cash_flow_input = initial_cash_flow_input = growth_rate_input = portfolio_value_input = nullptr;
  interest_rate_input = discount_rate_input = periods_input = start_period_input = nullptr;
  return_type_combo = nullptr;
  // Unlike the inputs looked up below, these are not assigned again in this method.
  cash_flow_table = nullptr;
  add_period_button = nullptr;
  future_value_input = nullptr;

  // A null type skips the custom rows, as does a type that is not custom.
  if (const ItemType *type = build_form(index); type && type->is_custom()) create_custom_cash_flow_inputs();
  using namespace item_keys;
  // Looked up only now, once the new form exists.
  cash_flow_input = input_for(cash_flow);
  initial_cash_flow_input = input_for(initial_cash_flow);
  growth_rate_input = input_for(growth_rate);
  portfolio_value_input = input_for(portfolio_value);
  return_type_combo = choice_input;
  interest_rate_input = input_for(interest_rate);
  discount_rate_input = input_for(discount_rate);
  periods_input = input_for(periods);
  start_period_input = input_for(start_period);
  resize_and_centre();
}

void AssetInputDialog::create_custom_cash_flow_inputs() { add_custom_rows(); }

Json AssetInputDialog::get_parameters() const { return form_parameters(); }

}  // namespace kelm
