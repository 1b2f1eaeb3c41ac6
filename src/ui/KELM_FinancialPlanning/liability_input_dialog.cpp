#include "KELM_FinancialPlanning/liability_input_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

#include "core/balance_sheet_item.h"

namespace kelm {
LiabilityInputDialog::LiabilityInputDialog(const QFont &custom_font, QWidget *parent)
    : ItemInputDialog(custom_font,
                      {QStringLiteral("Add Liability"), QStringLiteral("Enter liability name"),
                       QStringLiteral("The name of the liability"), QStringLiteral("Type of Liability:"),
                       QStringLiteral("Select the type of liability"), liability_type_names()},
                      parent),
      liability_type_combo(type_combo) {
  connect(liability_type_combo, &QComboBox::currentIndexChanged, this, &LiabilityInputDialog::liability_type_changed);
  liability_type_changed(0);
}

void LiabilityInputDialog::liability_type_changed(int index) {
  clear_layout(parameters_layout);
  loan_amount_input = interest_rate_input = periods_input = start_period_input = nullptr;
  credit_limit_input = current_balance_input = initial_spending_input = nullptr;
  growth_rate_input = discount_rate_input = nullptr;
  cash_flow_table = nullptr;
  add_period_button = nullptr;
  future_value_input = nullptr;

  const QString payments_start_tip = QStringLiteral("Number of periods from now when payments start");
  switch (index) {
    case 0:
      loan_amount_input = make_input(QStringLiteral("e.g., 10000"), QStringLiteral("Total loan amount"));
      interest_rate_input = make_input(QStringLiteral("e.g., 5"), QStringLiteral("Annual interest rate in percentage"));
      periods_input = make_input(QStringLiteral("e.g., 5"), QStringLiteral("Loan term in years"));
      start_period_input = make_input(QStringLiteral("e.g., 0"), payments_start_tip);
      parameters_layout->addRow(QStringLiteral("Loan Amount:"), loan_amount_input);
      parameters_layout->addRow(QStringLiteral("Interest Rate (%):"), interest_rate_input);
      parameters_layout->addRow(QStringLiteral("Loan Term (years):"), periods_input);
      parameters_layout->addRow(QStringLiteral("Start Period:"), start_period_input);
      break;
    case 1:
      credit_limit_input = make_input(QStringLiteral("e.g., 5000"), QStringLiteral("Credit line limit"));
      current_balance_input = make_input(QStringLiteral("e.g., 2000"), QStringLiteral("Current outstanding balance"));
      interest_rate_input = make_input(QStringLiteral("e.g., 15"), QStringLiteral("Interest rate in percentage"));
      start_period_input = make_input(QStringLiteral("e.g., 0"), payments_start_tip);
      parameters_layout->addRow(QStringLiteral("Credit Limit:"), credit_limit_input);
      parameters_layout->addRow(QStringLiteral("Credit Outstanding:"), current_balance_input);
      parameters_layout->addRow(QStringLiteral("Interest Rate (%):"), interest_rate_input);
      parameters_layout->addRow(QStringLiteral("Start Period:"), start_period_input);
      break;
    case 2:
      initial_spending_input = make_input(QStringLiteral("e.g., 1000"), QStringLiteral("Initial spending amount"));
      growth_rate_input = make_input(QStringLiteral("e.g., 3"), QStringLiteral("Growth rate in percentage"));
      discount_rate_input = make_input(QStringLiteral("e.g., 5"), QStringLiteral("Discount rate in percentage"));
      periods_input = make_input(QStringLiteral("e.g., 10"), QStringLiteral("Number of periods"));
      start_period_input =
          make_input(QStringLiteral("e.g., 0"), QStringLiteral("Periods from present when spending starts"));
      parameters_layout->addRow(QStringLiteral("Initial Spending Amount:"), initial_spending_input);
      parameters_layout->addRow(QStringLiteral("Growth Rate (%):"), growth_rate_input);
      parameters_layout->addRow(QStringLiteral("Discount Rate (%):"), discount_rate_input);
      parameters_layout->addRow(QStringLiteral("Number of Periods:"), periods_input);
      parameters_layout->addRow(QStringLiteral("Start Period:"), start_period_input);
      break;
    case 3:
      create_custom_liability_inputs();
      break;
    default:
      break;
  }
  resize_and_centre();
}

void LiabilityInputDialog::create_custom_liability_inputs() { add_custom_rows(); }

Json LiabilityInputDialog::get_parameters() const {
  using namespace item_types;
  const QString type = liability_type_combo->currentText();
  Json p = Json::object();
  if (type == QLatin1String(amortizing_loan)) {
    p["loan_amount"] = to_std(text_of(loan_amount_input));
    p["interest_rate"] = to_std(text_of(interest_rate_input));
    p["periods"] = to_std(text_of(periods_input));
    p["start_period"] = text_or_zero(text_of(start_period_input));
  } else if (type == QLatin1String(credit_line)) {
    p["credit_limit"] = to_std(text_of(credit_limit_input));
    p["current_balance"] = to_std(text_of(current_balance_input));
    p["interest_rate"] = to_std(text_of(interest_rate_input));
    p["start_period"] = text_or_zero(text_of(start_period_input));
  } else if (type == QLatin1String(future_spending)) {
    p["initial_cash_flow"] = to_std(text_of(initial_spending_input));
    p["growth_rate"] = to_std(text_of(growth_rate_input));
    p["discount_rate"] = to_std(text_of(discount_rate_input));
    p["periods"] = to_std(text_of(periods_input));
    p["start_period"] = to_std(text_of(start_period_input));
  } else if (type == QLatin1String(custom_cash_outflows)) {
    p = custom_parameters();
  } else {
    return Json();
  }
  return p;
}

}  // namespace kelm
