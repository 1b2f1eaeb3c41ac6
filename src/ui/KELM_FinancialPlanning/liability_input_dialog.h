#pragma once
// The dialog in which the user enters one liability of the balance sheet: the inputs
// follow the chosen liability type ("Amortizing Loan" to "Custom Cash Outflows").

#include <QPointer>

#include "KELM_FinancialPlanning/item_input_dialog.h"

namespace kelm {

class LiabilityInputDialog : public ItemInputDialog {
  Q_OBJECT

 public:
  explicit LiabilityInputDialog(const QFont &custom_font, QWidget *parent = nullptr);

  Json get_parameters() const override;

  QComboBox *liability_type_combo = nullptr;

  // Inputs of the type on show; those of other types are null.
  QPointer<QLineEdit> loan_amount_input;
  QPointer<QLineEdit> interest_rate_input;
  QPointer<QLineEdit> periods_input;
  QPointer<QLineEdit> start_period_input;
  QPointer<QLineEdit> credit_limit_input;
  QPointer<QLineEdit> current_balance_input;
  QPointer<QLineEdit> initial_spending_input;
  QPointer<QLineEdit> growth_rate_input;
  QPointer<QLineEdit> discount_rate_input;

 public slots:
  void liability_type_changed(int index);
  void create_custom_liability_inputs();
};

}  // namespace kelm
