#include "KELM_FinancialPlanning/asset_input_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "core/balance_sheet_item.h"

namespace kelm {
AssetInputDialog::AssetInputDialog(const QFont &custom_font, QWidget *parent)
    : ItemInputDialog(custom_font,
                      {QStringLiteral("Add Asset"), QStringLiteral("Enter asset name"),
                       QStringLiteral("The name of the asset"), QStringLiteral("Type of Asset:"),
                       QStringLiteral("Select the type of asset"), asset_type_names()},
                      parent),
      asset_type_combo(type_combo) {
  connect(asset_type_combo, &QComboBox::currentIndexChanged, this, &AssetInputDialog::asset_type_changed);
  asset_type_changed(0);
}

void AssetInputDialog::asset_type_changed(int index) {
  clear_layout(parameters_layout);
  cash_flow_input = initial_cash_flow_input = growth_rate_input = portfolio_value_input = nullptr;
  interest_rate_input = discount_rate_input = periods_input = start_period_input = nullptr;
  return_type_combo = nullptr;
  cash_flow_table = nullptr;
  add_period_button = nullptr;
  future_value_input = nullptr;

  const QString cash_flow_start_tip = QStringLiteral("Periods from present when cash flow starts");
  switch (index) {
    case 0:
    case 1:
      cash_flow_input = make_input(QStringLiteral("e.g., 1000"), QStringLiteral("Fixed payment amount per period"));
      discount_rate_input = make_input(QStringLiteral("e.g., 5"), QStringLiteral("Discount rate in percentage"));
      start_period_input = make_input(QStringLiteral("e.g., 0"), cash_flow_start_tip);
      parameters_layout->addRow(QStringLiteral("Cash Flow Amount:"), cash_flow_input);
      parameters_layout->addRow(QStringLiteral("Discount Rate (%):"), discount_rate_input);
      if (index == 0) {
        periods_input = make_input(QStringLiteral("e.g., 10"), QStringLiteral("Number of periods"));
        parameters_layout->addRow(QStringLiteral("Number of Periods:"), periods_input);
      }
      parameters_layout->addRow(QStringLiteral("Start Period:"), start_period_input);
      break;
    case 2:
      initial_cash_flow_input = make_input(QStringLiteral("e.g., 1000"), QStringLiteral("Initial cash flow amount"));
      growth_rate_input = make_input(QStringLiteral("e.g., 3"), QStringLiteral("Growth rate in percentage"));
      discount_rate_input = make_input(QStringLiteral("e.g., 5"), QStringLiteral("Discount rate in percentage"));
      periods_input = make_input(QStringLiteral("e.g., 10"), QStringLiteral("Number of periods"));
      start_period_input = make_input(QStringLiteral("e.g., 0"), cash_flow_start_tip);
      parameters_layout->addRow(QStringLiteral("Initial Cash Flow:"), initial_cash_flow_input);
      parameters_layout->addRow(QStringLiteral("Growth Rate (%):"), growth_rate_input);
      parameters_layout->addRow(QStringLiteral("Discount Rate (%):"), discount_rate_input);
      parameters_layout->addRow(QStringLiteral("Number of Periods:"), periods_input);
      parameters_layout->addRow(QStringLiteral("Start Period:"), start_period_input);
      break;
    case 3:
      portfolio_value_input = make_input(QStringLiteral("e.g., 50000"), QStringLiteral("Portfolio value"));
      return_type_combo = new QComboBox();
      return_type_combo->addItems(return_type_names());
      return_type_combo->setFont(this->custom_font);
      interest_rate_input = make_input(QStringLiteral("e.g., 5"), QStringLiteral("Annual interest rate (%)"));
      discount_rate_input = make_input(QStringLiteral("e.g., 3"), QStringLiteral("Discount rate (%)"));
      periods_input = make_input(QStringLiteral("e.g., 10"), QStringLiteral("Holding periods (years)"));
      start_period_input =
          make_input(QStringLiteral("e.g., 0"), QStringLiteral("Periods from present when investment starts"));
      parameters_layout->addRow(QStringLiteral("Portfolio Value:"), portfolio_value_input);
      parameters_layout->addRow(QStringLiteral("Return Type:"), return_type_combo);
      parameters_layout->addRow(QStringLiteral("Interest Rate (%):"), interest_rate_input);
      parameters_layout->addRow(QStringLiteral("Discount Rate (%):"), discount_rate_input);
      parameters_layout->addRow(QStringLiteral("Holding Periods:"), periods_input);
      parameters_layout->addRow(QStringLiteral("Start Period:"), start_period_input);
      break;
    case 4:
      create_custom_cash_flow_inputs();
      break;
    default:
      break;
  }
  resize_and_centre();
}

void AssetInputDialog::create_custom_cash_flow_inputs() { add_custom_rows(); }

Json AssetInputDialog::get_parameters() const {
  using namespace item_types;
  const QString type = asset_type_combo->currentText();
  Json p = Json::object();
  if (type == QLatin1String(annuity) || type == QLatin1String(perpetuity)) {
    p["cash_flow"] = to_std(text_of(cash_flow_input));
    p["discount_rate"] = to_std(text_of(discount_rate_input));
    if (type == QLatin1String(annuity)) p["periods"] = to_std(text_of(periods_input));
    p["start_period"] = to_std(text_of(start_period_input));
  } else if (type == QLatin1String(growing_cash_inflows)) {
    p["initial_cash_flow"] = to_std(text_of(initial_cash_flow_input));
    p["growth_rate"] = to_std(text_of(growth_rate_input));
    p["discount_rate"] = to_std(text_of(discount_rate_input));
    p["periods"] = to_std(text_of(periods_input));
    p["start_period"] = to_std(text_of(start_period_input));
  } else if (type == QLatin1String(financial_capitals)) {
    p["portfolio_value"] = to_std(text_of(portfolio_value_input));
    p["return_type"] = to_std(return_type_combo ? return_type_combo->currentText() : QString());
    p["interest_rate"] = to_std(text_of(interest_rate_input));
    p["discount_rate"] = to_std(text_of(discount_rate_input));
    p["periods"] = to_std(text_of(periods_input));
    p["start_period"] = text_or_zero(text_of(start_period_input));
  } else if (type == QLatin1String(custom_cash_inflow)) {
    p = custom_parameters();
  } else {
    return Json();
  }
  return p;
}

}  // namespace kelm
