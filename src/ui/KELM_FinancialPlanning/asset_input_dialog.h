#pragma once
// The dialog in which the user enters one asset of the balance sheet: the inputs follow
// the chosen asset type ("Annuity" to "Custom Cash Inflow").

#include <QPointer>

#include "KELM_FinancialPlanning/item_input_dialog.h"

namespace kelm {

class AssetInputDialog : public ItemInputDialog {
  Q_OBJECT

 public:
  explicit AssetInputDialog(const QFont &custom_font, QWidget *parent = nullptr);

  Json get_parameters() const override;

  QComboBox *asset_type_combo = nullptr;

  // Inputs of the type on show; those of other types are null.
  QPointer<QLineEdit> cash_flow_input;
  QPointer<QLineEdit> initial_cash_flow_input;
  QPointer<QLineEdit> growth_rate_input;
  QPointer<QLineEdit> portfolio_value_input;
  QPointer<QComboBox> return_type_combo;
  QPointer<QLineEdit> interest_rate_input;
  QPointer<QLineEdit> discount_rate_input;
  QPointer<QLineEdit> periods_input;
  QPointer<QLineEdit> start_period_input;

 public slots:
  void asset_type_changed(int index);
  void create_custom_cash_flow_inputs();
};

}  // namespace kelm
