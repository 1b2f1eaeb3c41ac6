#include "KELM_Valuation/valuation_widget.h"

#include "core/numbers.h"
#include "core/store.h"
#include "core/valuation_chart.h"
#include "services/service_client.h"
#include "ui/common/busy_work.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/placement.h"
#include "ui/common/valuation_chart_view.h"
#include "ui/common/button_style.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cstdio>
#include <exception>

namespace kelm {

using namespace valuation;

namespace {

constexpr char kChartTitle[] = "Historical Prices and Valuation";
constexpr char kPlaceholder[] = "Stock Valuation Chart";
constexpr int kMaxParametersHeight = 250;

const QString kButtonStyle =
    QStringLiteral(
        "QPushButton { background-color: white; color: black; border: 1px solid lightgray; border-radius: 10px; "
        "padding: 5px 10px; font-size: 13px; font-weight: bold; }"
        "QPushButton:hover { background-color: rgba(132, 139, 154, 255); color: white; border: 1px solid darkgray; }") +
    QString::fromLatin1(ui::kDisabledButtonRule);

// Failures that need no action from the user go to standard output.
// The stored identifier as the record carries it: a number stays a number, a text (as
// an INI file hands values back) stays text.
Json json_of(const QVariant &value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short: return Json(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: return Json(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: return Json(value.toDouble());
    default: return Json(to_std(value.toString()));
  }
}

QString text_of(const QWidget *input) {
  if (auto *spin = qobject_cast<const QSpinBox *>(input)) return spin->text();
  if (auto *edit = qobject_cast<const QLineEdit *>(input)) return edit->text();
  return {};
}

bool same_calculation(const ValuationForm &a, const ValuationForm &b) {
  return a.ticker() == b.ticker() && a.method_text == b.method_text && a.rows == b.rows;
}

// A number field never refuses a key and never fixes a text up: what the user typed stays
// as typed, and Calculate names a row it cannot read and says how to write it. A refused
// key left a German "1.000.000" at "1.00" and cut "1234.567" to two decimals, and the
// fix-up on leaving the field rewrote a text in the validator's own notation ("-20.25" as
// "-2.03e+01"). The row's bounds stay on the validator, which tells a text within them
// (acceptable) from one Calculate must judge (intermediate); Calculate holds every row to
// its bounds and decimals (check_form) before anything is valued or sent.
class NumberValidator : public QDoubleValidator {
 public:
  using QDoubleValidator::QDoubleValidator;
  State validate(QString &input, int &pos) const override {
    return QDoubleValidator::validate(input, pos) == Acceptable ? Acceptable : Intermediate;
  }
  void fixup(QString &) const override {}
};

QLineEdit *number_input(const InputRow &input_row) {
  auto *edit = new QLineEdit;
  auto *validator = input_row.bounded ? new NumberValidator(input_row.bottom, input_row.top, input_row.decimals, edit)
                                     : new NumberValidator(edit);
  // A text within the row's bounds is a number with a point, whatever the user's locale.
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  validator->setLocale(c);
  edit->setValidator(validator);
  edit->setPlaceholderText(input_row.label);
  return edit;
}

}  // namespace

ValuationWidget::ValuationWidget(QWidget *parent) : QWidget(parent) {
  setFixedSize(1240, 800);
  setup_ui();
  predicted_cash_flows.clear();
}

void ValuationWidget::setup_ui() {
  custom_font = ui::custom_font(24);

  frame = new QFrame(this);
  frame->setGeometry(0, 0, 1240, 800);
  frame->setStyleSheet(
      QStringLiteral("QFrame { background-color: white; border: 2px solid white; border-radius: 10px; }") +
      QString::fromLatin1(ui::kTextBoxFocusRule));

  layout = new QVBoxLayout(frame);
  layout->setContentsMargins(20, 20, 20, 20);

  title_label = new QLabel(QStringLiteral("Stock Valuation"));
  title_label->setAlignment(Qt::AlignCenter);
  title_label->setStyleSheet(QStringLiteral("font-size: 24px; font-weight: bold;"));
  title_label->setFont(custom_font);
  layout->addWidget(title_label);

  plot_widget = new ui::ValuationChartView(QString::fromLatin1(kPlaceholder));
  plot_widget->setMinimumHeight(220);
  layout->addWidget(plot_widget, 3);

  symbol_label = new QLabel(QStringLiteral("Stock Symbol:"));
  symbol_label->setFont(custom_font);
  symbol_label->setStyleSheet(QStringLiteral("font-size: 13px;"));
  symbol_input = new QLineEdit;
  symbol_input->setPlaceholderText(QStringLiteral("Enter stock symbol"));

  method_label = new QLabel(QStringLiteral("Valuation Method:"));
  method_label->setFont(custom_font);
  method_label->setStyleSheet(QStringLiteral("font-size: 13px;"));
  method_combo = new QComboBox;
  method_combo->setFont(custom_font);
  // The pop-up list inherits the page's white frame rule; its selection gets colours of
  // its own so the highlighted method stays readable.
  method_combo->setStyleSheet(QStringLiteral(
      "QComboBox { font-size: 13px; }"
      "QComboBox QAbstractItemView { color: black; selection-background-color: rgba(132, 139, 154, 255); "
      "selection-color: white; }"));
  method_combo->addItems(method_texts());
  connect(method_combo, &QComboBox::currentTextChanged, this, &ValuationWidget::method_changed);

  parameters_form = new QFormLayout;
  parameters_inputs.clear();

  buttons_layout = new QHBoxLayout;
  calculate_button = new QPushButton(QStringLiteral("Calculate"));
  calculate_button->setFont(custom_font);
  calculate_button->setStyleSheet(kButtonStyle);
  connect(calculate_button, &QPushButton::clicked, this, &ValuationWidget::calculate_valuation);
  buttons_layout->addWidget(calculate_button);
  save_button = new QPushButton(QStringLiteral("Save"));
  save_button->setFont(custom_font);
  save_button->setStyleSheet(kButtonStyle);
  connect(save_button, &QPushButton::clicked, this, &ValuationWidget::save_valuation);
  buttons_layout->addWidget(save_button);
  buttons_layout->insertSpacerItem(0, new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

  outcome_display = new QTextEdit;
  outcome_display->setFont(custom_font);
  outcome_display->setStyleSheet(QStringLiteral("font-size: 15px;"));
  outcome_display->setReadOnly(true);
  outcome_display->setAcceptRichText(false);
  outcome_display->setMinimumHeight(80);

  auto *input_form = new QFormLayout;
  input_form->addRow(symbol_label, symbol_input);
  input_form->addRow(method_label, method_combo);
  valuation_name_label = new QLabel(QStringLiteral("Valuation Case Name:"));
  valuation_name_label->setFont(custom_font);
  valuation_name_label->setStyleSheet(QStringLiteral("font-size: 13px;"));
  valuation_name_input = new QLineEdit;
  valuation_name_input->setPlaceholderText(QStringLiteral("e.g. Bull Case, Bear Case, etc."));
  input_form->addRow(valuation_name_label, valuation_name_input);

  auto *parameters_holder = new QWidget;
  parameters_holder->setObjectName(QStringLiteral("parametersHolder"));
  parameters_holder->setAttribute(Qt::WA_StyledBackground, true);
  parameters_holder->setStyleSheet(QStringLiteral("QWidget#parametersHolder { background-color: white; }"));
  parameters_holder->setLayout(parameters_form);
  parameters_form->setContentsMargins(0, 0, 0, 0);
  parameters_area = new QScrollArea;
  // No Tab stop where no focus shows: Tab goes to the fields, and the area scrolls to them.
  parameters_area->setFocusPolicy(Qt::NoFocus);
  parameters_area->setWidget(parameters_holder);
  parameters_area->setWidgetResizable(true);
  parameters_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  layout->addLayout(input_form);
  layout->addWidget(parameters_area);
  layout->addLayout(buttons_layout);
  layout->addWidget(outcome_display, 2);

  method_changed(method_combo->currentText());
}

void ValuationWidget::method_changed(const QString &method_name) {
  while (parameters_form->rowCount() > 0) parameters_form->removeRow(parameters_form->rowCount() - 1);
  parameters_inputs.clear();

  const auto method = method_of(method_name);
  if (!method) return;
  QSpinBox *years = nullptr;
  for (const InputRow &input_row : input_rows(*method)) {
    QWidget *input;
    if (input_row.spin_box) {
      years = new QSpinBox;
      years->setLocale(QLocale::c());
      years->setRange(kMinYears, kMaxYears);
      years->setValue(kDefaultYears);
      connect(years, &QSpinBox::valueChanged, this, &ValuationWidget::generate_cash_flow_inputs);
      years->setToolTip(input_row.label);
      input = years;
    } else {
      input = number_input(input_row);
    }
    parameters_form->addRow(new QLabel(input_row.label), input);
    parameters_inputs.append({input_row.label, input});
  }
  if (*method == Method::Dcf && years) generate_cash_flow_inputs(years->value());
  fit_parameters_area();
  update_tab_order();
}

void ValuationWidget::generate_cash_flow_inputs(int years) {
  const QString prefix = QString::fromLatin1(rows::cash_flow_prefix).trimmed();
  for (qsizetype i = parameters_inputs.size() - 1; i >= 0; --i) {
    if (!parameters_inputs[i].first.contains(prefix)) continue;
    QWidget *input = parameters_inputs[i].second;
    parameters_inputs.removeAt(i);
    parameters_form->removeRow(input);
  }
  for (int year = 1; year <= years; ++year) {
    const InputRow input_row = cash_flow_input_row(year);
    QLineEdit *edit = number_input(input_row);
    parameters_form->addRow(new QLabel(input_row.label), edit);
    parameters_inputs.append({input_row.label, edit});
  }
  fit_parameters_area();
  update_tab_order();
}

void ValuationWidget::fit_parameters_area() {
  // The rows take the room they need, up to about eight rows; beyond that they scroll.
  // Rows added to a form that is already on screen are only shown by Qt later, and a
  // hidden row measures nothing: show them first, or the area shrinks to a sliver.
  QWidget *holder = parameters_area->widget();
  if (holder->isVisible()) {
    for (int i = 0; i < parameters_form->count(); ++i)
      if (QWidget *row_widget = parameters_form->itemAt(i)->widget()) row_widget->show();
  }
  holder->adjustSize();
  const int wanted = parameters_form->sizeHint().height() + 2 * parameters_area->frameWidth();
  parameters_area->setFixedHeight(qMin(wanted, kMaxParametersHeight));
}

void ValuationWidget::update_tab_order() {
  // Top to bottom as the page reads, buttons last.
  QList<QWidget *> chain{symbol_input, method_combo, valuation_name_input};
  for (const auto &[label, input] : parameters_inputs) chain << input;
  chain << calculate_button << save_button;
  for (qsizetype i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

QWidget *ValuationWidget::parameter_input(const QString &label) const {
  for (const auto &[key, input] : parameters_inputs)
    if (key == label) return input;
  return nullptr;
}

ValuationForm ValuationWidget::read_form() const {
  ValuationForm form{symbol_input->text(), method_combo->currentText(), {}};
  for (const auto &[label, input] : parameters_inputs) form.rows.append({label, text_of(input)});
  return form;
}

QVariant ValuationWidget::get_user_id() {
  const QVariant id = Store::credentials().value(keys::user_id);
  const QString text = id.toString().trimmed();
  const auto number = read_number(text);
  if (id.isValid() && !text.isEmpty() && !(number && *number == 0)) return id;
  ui::MessageBoxes::warning(this, QStringLiteral("Authentication Error"),
                            QStringLiteral("User not authenticated. Please log in."));
  return {};
}

void ValuationWidget::show_notice(const Notice &notice) {
  if (notice.kind == Notice::Kind::Information)
    ui::MessageBoxes::information(this, notice.title, notice.text);
  else
    ui::MessageBoxes::warning(this, notice.title, notice.text);
}

std::optional<double> ValuationWidget::fetch_dividend(const QString &symbol) {
  const ServiceResult reply =
      ServiceClient().get(QStringLiteral("/api/dividends"), {{QStringLiteral("symbol"), symbol}});
  const DividendAnswer answer = read_dividend_reply(reply.replied, reply.status, reply.body, reply.error);
  if (!answer.printed.isEmpty()) ui::print_line(answer.printed);
  return answer.dividend;
}

void ValuationWidget::calculate_valuation() {
  const ValuationForm form = read_form();
  if (auto notice = check_form(form)) {
    show_notice(*notice);
    return;
  }
  // A missing user is told here; the valuation itself needs no account.
  get_user_id();
  try {
    calculate(form);
  } catch (const std::exception &e) {
    show_notice(calculation_failed(QString::fromUtf8(e.what())));
  }
}

void ValuationWidget::calculate(const ValuationForm &form) {
  const auto method = method_of(form.method_text);
  if (!method) return;
  Outcome outcome = Notice{};
  switch (*method) {
    case Method::Ddm: {
      // The dividend comes first: without one no rate is even read.
      const auto dividend = fetch_dividend(form.ticker());
      if (!dividend || *dividend == 0) {
        show_notice(no_dividend_notice());
        return;
      }
      outcome = value_ddm(*dividend, form);
      break;
    }
    case Method::Pe: outcome = value_pe(form); break;
    case Method::Pb: outcome = value_pb(form); break;
    case Method::EvSales: outcome = value_ev_sales(form); break;
    case Method::Dcf: {
      const auto request = dcf_request(form);
      if (auto notice = std::get_if<Notice>(&request)) {
        show_notice(*notice);
        return;
      }
      const DcfRequest &dcf = std::get<DcfRequest>(request);
      const ServiceResult reply = ServiceClient().post_json(QStringLiteral("/api/calculate_dcf"), dcf.body);
      outcome = read_dcf_reply(dcf, reply.replied, reply.status, reply.body, reply.error);
      break;
    }
    case Method::ResidualIncome: {
      const auto request = residual_income_request(form);
      if (auto notice = std::get_if<Notice>(&request)) {
        show_notice(*notice);
        return;
      }
      const ServiceResult reply =
          ServiceClient().post_json(QStringLiteral("/api/calculate_residual_income"), std::get<Json>(request));
      outcome = read_residual_income_reply(reply.replied, reply.status, reply.body, reply.error);
      break;
    }
  }
  if (auto notice = std::get_if<Notice>(&outcome)) {
    show_notice(*notice);
    return;
  }
  finish(form, std::get<Valuation>(outcome));
}

void ValuationWidget::finish(const ValuationForm &form, const Valuation &result) {
  outcome_display->setPlainText(outcome_text(form, result));
  // The result is the last line: bring it into sight, however many rows came before it.
  outcome_display->moveCursor(QTextCursor::End);
  outcome_display->ensureCursorVisible();
  // On a small screen the page scrolls: Calculate, at the right, leaves the result below
  // and to the left of the view unless the page is brought to it. The focus goes with the
  // view, so that it is not left on a button scrolled out of sight.
  ui::bring_into_view(outcome_display);
  outcome_display->setFocus(Qt::OtherFocusReason);
  if (result.cash_flows) predicted_cash_flows = *result.cash_flows;
  calculated_form = form;
  plot_valuation_chart();
}

void ValuationWidget::plot_valuation_chart() {
  const QString ticker = symbol_input->text().trimmed().toUpper();
  const QVariant user = get_user_id();
  if (ticker.isEmpty()) {
    ui::MessageBoxes::warning(this, QStringLiteral("Input Error"), QStringLiteral("Please enter a stock symbol."));
    return;
  }
  if (!user.isValid()) return;
  try {
    const ServiceResult reply =
        ServiceClient().get(QStringLiteral("/api/get_valuation_chart_data"),
                            {{QStringLiteral("user_id"), user.toString()}, {QStringLiteral("ticker"), ticker}});
    const ValuationChartFetch fetch = read_valuation_chart_reply(reply.replied, reply.status, reply.body, reply.error);
    if (!fetch.data) {
      // An unreadable reply leaves the chart that was showing.
      ui::print_line(QStringLiteral("Error in plotting: ") + fetch.error);
      ui::MessageBoxes::warning(this, QStringLiteral("Error"),
                                QStringLiteral("Failed to fetch chart data.\n") + fetch.error);
      return;
    }
    if (fetch.data->prices.isEmpty()) {
      ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("No historical price data available."));
      return;
    }
    plot_widget->draw(*fetch.data, QString::fromLatin1(kChartTitle));
  } catch (const std::exception &e) {
    const QString description = QString::fromUtf8(e.what());
    ui::print_line(QStringLiteral("Error in plotting: ") + description);
    ui::MessageBoxes::warning(this, QStringLiteral("Error"),
                              QStringLiteral("Failed to fetch chart data.\n") + description);
  }
}

void ValuationWidget::save_valuation() {
  const ValuationForm form = read_form();
  const QString outcome = outcome_display->toPlainText();
  const QString before_saving = QStringLiteral("Please calculate the valuation before saving.");
  if (outcome.isEmpty()) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), before_saving);
    return;
  }
  if (form.ticker().isEmpty()) {
    ui::MessageBoxes::warning(this, QStringLiteral("Input Error"), QStringLiteral("Please enter a stock symbol."));
    return;
  }
  // The result on display belongs to the inputs it was calculated from.
  if (!calculated_form || !same_calculation(*calculated_form, form)) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), before_saving);
    return;
  }
  const QVariant user = get_user_id();
  const auto result = result_of_outcome(outcome);
  if (!result) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("Unable to parse valuation result."));
    return;
  }
  const QString case_name = valuation_name_input->text().trimmed();
  if (case_name.isEmpty()) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("Please enter a Valuation Name."));
    return;
  }
  if (!user.isValid()) return;

  const QString ticker = form.ticker();
  try {
    const Json record = save_record(json_of(user), form, case_name, *result, predicted_cash_flows);
    const ServiceClient client;
    const QString path = QStringLiteral("/api/save_valuation");
    const ServiceResult reply = client.post_json(path, record);
    if (auto failure = save_failure(reply.replied, reply.status, client.url_for(path).toString(), reply.error)) {
      ui::MessageBoxes::warning(this, QStringLiteral("Error"), *failure);
      return;
    }
    ui::MessageBoxes::information(this, QStringLiteral("Success"), QStringLiteral("Valuation saved successfully."));
    bool written = false;
    ui::run_while_busy([&] {
      Store store = Store::credentials();
      store.set(keys::valuation_completed, true);
      store.set(keys::stock_symbol, ticker);
      written = store.write();
    });
    if (!written) {
      ui::MessageBoxes::warning(this, QStringLiteral("Error"),
                                QStringLiteral("Failed to save valuation.\nthe settings store could not be written"));
      return;
    }
  } catch (const std::exception &e) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"),
                              QStringLiteral("Failed to save valuation.\n") + QString::fromUtf8(e.what()));
    return;
  }
  emit valuation_saved_signal(ticker);
}

}  // namespace kelm
