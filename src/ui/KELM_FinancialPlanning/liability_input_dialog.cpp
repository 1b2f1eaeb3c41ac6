/*
 * Fits the shared item dialog to liabilities: it supplies the texts and type list, and rebuilds
 * the form at every type change. The base class creates the inputs and keeps them by key; the
 * named pointers here are looked up from it afterwards, and get_parameters reads through the base,
 * not through them.
 */
#include "KELM_FinancialPlanning/liability_input_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "core/balance_sheet_item.h"
#include "core/item_types.h"

namespace kelm {
LiabilityInputDialog::LiabilityInputDialog(const QFont &custom_font, QWidget *parent)
    : ItemInputDialog(custom_font,
                      {QStringLiteral("Add Liability"), QStringLiteral("Enter liability name"),
                       QStringLiteral("The name of the liability"), QStringLiteral("Type of Liability:"),
                       QStringLiteral("Select the type of liability"), liability_type_names()},
                      parent),
      liability_type_combo(type_combo) {
  connect(liability_type_combo, &QComboBox::currentIndexChanged, this, &LiabilityInputDialog::liability_type_changed);
  // The base constructor filled the list before the connection above existed, so the first type's
  // form has to be built by a direct call.
  liability_type_changed(0);
}

void LiabilityInputDialog::liability_type_changed(int index) {
  clear_layout(parameters_layout);
  // The removed widgets live until the next pass of the event loop, so these pointers would not
  // yet have become null by themselves.
  loan_amount_input = interest_rate_input = periods_input = start_period_input = nullptr;
  credit_limit_input = current_balance_input = initial_spending_input = nullptr;
  growth_rate_input = discount_rate_input = nullptr;
  cash_flow_table = nullptr;
  add_period_button = nullptr;
  future_value_input = nullptr;

  if (const ItemType *type = build_form(index); type && type->is_custom()) create_custom_liability_inputs();
  using namespace item_keys;
  // A key the type lacks gives null; for a custom type all nine are null.
  loan_amount_input = input_for(loan_amount);
  interest_rate_input = input_for(interest_rate);
  periods_input = input_for(periods);
  start_period_input = input_for(start_period);
  credit_limit_input = input_for(credit_limit);
  current_balance_input = input_for(current_balance);
  // "Future Spending" stores its initial spending under the growing types' key.
  initial_spending_input = input_for(initial_cash_flow);
  growth_rate_input = input_for(growth_rate);
  discount_rate_input = input_for(discount_rate);
  resize_and_centre();
}

void LiabilityInputDialog::create_custom_liability_inputs() { add_custom_rows(); }

Json LiabilityInputDialog::get_parameters() const { return form_parameters(); }

}  // namespace kelm
