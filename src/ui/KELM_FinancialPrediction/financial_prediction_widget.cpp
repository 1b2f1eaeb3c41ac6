#include "KELM_FinancialPrediction/financial_prediction_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <cstdio>
#include <stdexcept>

#include "KELM_FinancialPrediction/api_worker.h"
#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "KELM_FinancialPrediction/page_style.h"
#include "KELM_FinancialPrediction/processing_dialog.h"
#include "KELM_FinancialPrediction/symbol_input_dialog.h"
#include "core/statement_exchange.h"
#include "core/statement_metrics.h"
#include "core/store.h"
#include "core/stored_requests.h"
#include "services/service_client.h"
#include "ui/common/button_style.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/placement.h"
#include "ui/common/pictures.h"

namespace kelm {
namespace {

// What the page shows, on white, as the page's panel is everywhere inside its rounded
// outline. Painting it opaque keeps a button that repaints (hovered, turned on or off)
// from having the panel behind it drawn again, outline and all.
class WhiteStack : public QStackedWidget {
 public:
  explicit WhiteStack(QWidget *parent) : QStackedWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

 protected:
  void paintEvent(QPaintEvent *event) override {
    {
      QPainter painter(this);
      for (const QRect &r : event->region()) painter.fillRect(r, Qt::white);
    }
    QStackedWidget::paintEvent(event);
  }
};

}  // namespace

FinancialPredictionWidget::FinancialPredictionWidget(QWidget *parent) : QWidget(parent) {
  custom_font = ui::custom_font(12);
  setFixedSize(1240, 800);
  frame = new QFrame(this);
  frame->setStyleSheet(
      QStringLiteral("QFrame { background-color: white; border: 2px solid white; border-radius: 10px; }"));
  frame->setGeometry(0, 0, 1240, 800);

  Store store = Store::credentials();
  user_id = store.whole(keys::user_id).value_or(0);
  last_ticker = store.text(keys::last_ticker);
  last_prediction_id = store.whole(keys::last_prediction_id).value_or(0);

  init_ui();

  // A saved symbol that no symbol can be (a store changed from outside) is not sent: the
  // service could only refuse it, and the page starts afresh.
  if (!last_ticker.isEmpty() && last_prediction_id != 0 && !is_sendable_symbol(last_ticker)) {
    const QString note = QStringLiteral(
        "The last saved prediction was not reopened: its saved symbol is longer than a stock symbol can be.");
    std::printf("%s\n", qPrintable(note));
    std::fflush(stdout);
    start_note_label->setText(note);
    start_note_label->show();
    stack->setCurrentWidget(start_widget);
  } else if (!last_ticker.isEmpty() && last_prediction_id != 0) {
    ticker = last_ticker;
    stack->setCurrentWidget(load_prediction_data() ? main_widget : start_widget);
  } else {
    stack->setCurrentWidget(start_widget);
  }
}

FinancialPredictionWidget::~FinancialPredictionWidget() {
  // A thread must end before its object goes; the request has a time limit.
  for (const QPointer<ApiWorker> &running : workers_) {
    if (!running) continue;
    running->disconnect(this);
    running->wait();
    delete running.data();
  }
}

QList<FinancialTableWidget *> FinancialPredictionWidget::tables() const {
  return {income_statement_tab, balance_sheet_tab, cash_flow_tab};
}

void FinancialPredictionWidget::init_ui() {
  layout = new QVBoxLayout(this);
  stack = new WhiteStack(this);
  layout->addWidget(stack);

  start_widget = new QWidget;
  start_widget->setObjectName(QStringLiteral("startWidget"));
  start_widget->setStyleSheet(ui::with_present_pictures(
      QStringLiteral("#startWidget { border-image: url('images/fp_bg.jpg') stretch stretch; }")));
  auto *start_layout = new QVBoxLayout(start_widget);
  start_layout->addStretch();
  get_started_button = new QPushButton(QStringLiteral("Get Started"), start_widget);
  connect(get_started_button, &QPushButton::clicked, this, &FinancialPredictionWidget::show_input_dialog);
  get_started_button->setFixedSize(200, 50);
  // The style's own focus frame is a hairline over the picture; the ring shows it.
  get_started_button->setStyleSheet(QString::fromLatin1(ui::kFocusAndPressRules));
  start_layout->addWidget(get_started_button, 0, Qt::AlignCenter);
  start_note_label = new QLabel(start_widget);
  start_note_label->setTextFormat(Qt::PlainText);
  // One line, well within the page's width: the label is as wide as its text.
  // Readable over any part of the picture; hidden, it takes no room, so "Get Started"
  // keeps its place in the middle.
  start_note_label->setStyleSheet(
      QStringLiteral("QLabel { background-color: rgba(255, 255, 255, 230); color: black; border-radius: 8px; "
                     "margin-top: 12px; padding: 8px 12px; font-size: 14px; }"));
  start_note_label->hide();
  start_layout->addWidget(start_note_label, 0, Qt::AlignCenter);
  start_layout->addStretch();
  stack->addWidget(start_widget);

  main_widget = new QWidget;
  stack->addWidget(main_widget);
  init_main_ui();
}

void FinancialPredictionWidget::init_main_ui() {
  main_layout = new QVBoxLayout(main_widget);
  title_layout = new QHBoxLayout;
  title_label = new QLabel(main_widget);
  title_label->setTextFormat(Qt::PlainText);
  // A long symbol gives way instead of pushing the buttons off the page.
  title_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_layout->addWidget(title_label, 1);
  title_layout->addStretch();

  auto make_button = [this](const QString &text, void (FinancialPredictionWidget::*slot)()) {
    auto *button = new QPushButton(text, main_widget);
    connect(button, &QPushButton::clicked, this, slot);
    button->setEnabled(false);
    button->setStyleSheet(prediction::kActionButtonStyle);
    return button;
  };
  add_period_button = make_button(QStringLiteral("Add Period"), &FinancialPredictionWidget::add_periods);
  delete_period_button = make_button(QStringLiteral("Delete Period"), &FinancialPredictionWidget::delete_periods);
  predict_all_button = make_button(QStringLiteral("Predict All"), &FinancialPredictionWidget::predict_all_financials);
  save_all_button = make_button(QStringLiteral("Save All"), &FinancialPredictionWidget::save_all_financials);
  title_layout->addWidget(add_period_button);
  title_layout->addWidget(delete_period_button);
  title_layout->addWidget(predict_all_button);
  title_layout->addWidget(save_all_button);

  tabs = new QTabWidget(main_widget);
  income_statement_tab = new FinancialTableWidget(statements::kIncomeStatement, this);
  balance_sheet_tab = new FinancialTableWidget(statements::kBalanceSheet, this);
  cash_flow_tab = new FinancialTableWidget(statements::kCashFlowStatement, this);
  tabs->addTab(income_statement_tab, statements::kIncomeStatement);
  tabs->addTab(balance_sheet_tab, statements::kBalanceSheet);
  tabs->addTab(cash_flow_tab, statements::kCashFlowStatement);

  main_layout->addLayout(title_layout);
  main_layout->addWidget(tabs);
}

void FinancialPredictionWidget::show_overlay() {
  overlay = new QWidget(this);
  overlay->setStyleSheet(prediction::kOverlayStyle);
  overlay->setAttribute(Qt::WA_StyledBackground, true);
  overlay->setGeometry(0, 0, width(), height());
  overlay->show();
}

void FinancialPredictionWidget::show_input_dialog() {
  // An earlier dialog that is still open (a second "New" while one shows) goes first,
  // with its dimming, so only one dialog and one layer are ever on the page.
  if (input_dialog) input_dialog->deleteLater();
  remove_overlay();
  input_dialog = new SymbolInputDialog(custom_font, this);
  connect(input_dialog, &QDialog::accepted, this, &FinancialPredictionWidget::handle_input_dialog_accept);
  connect(input_dialog, &QDialog::rejected, this, &FinancialPredictionWidget::handle_input_dialog_reject);
  input_dialog->setMinimumSize(400, 300);
  input_dialog->adjustSize();
  // In the middle of the page, or, where the window shows only part of the page, of
  // that part: OK and Cancel in sight.
  ui::place_panel(input_dialog);
  show_overlay();
  overlay->stackUnder(input_dialog);
  input_dialog->show();
  input_dialog->raise();
  input_dialog->setFocus();
}

void FinancialPredictionWidget::handle_input_dialog_accept() {
  SymbolInputDialog *dialog_shown = qobject_cast<SymbolInputDialog *>(sender());
  if (!dialog_shown) dialog_shown = input_dialog;
  if (!dialog_shown) return;
  const auto previous = std::make_tuple(ticker, period_type, num_periods);
  ticker = dialog_shown->ticker;
  period_type = dialog_shown->period_type;
  num_periods = dialog_shown->num_periods;
  if (load_financial_data()) {
    for (FinancialTableWidget *table : tables()) {
      table->set_num_periods(*num_periods);
      // A company's statement opens at its first rows and their names, wherever the last
      // company's was scrolled to.
      table->tree->scrollToTop();
      table->tree->horizontalScrollBar()->setValue(0);
    }
    start_note_label->hide();
    stack->setCurrentWidget(main_widget);
    title_label->setText(QStringLiteral("Financial Statements for ") + *ticker);
    title_label->setToolTip(title_label->text());
  } else {
    // Nothing was loaded: the page stays on what it showed, for the symbol it showed.
    std::tie(ticker, period_type, num_periods) = previous;
  }
  remove_overlay();
  dialog_shown->deleteLater();
  focus_the_work();
  // The page too, wherever reaching the dialog's OK scrolled it to; after the focus has
  // come to the table, whose first rows the page's start shows.
  if (stack->currentWidget() == main_widget) ui::show_from_start(main_widget);
}

void FinancialPredictionWidget::handle_input_dialog_reject() {
  remove_overlay();
  if (auto *dialog_shown = qobject_cast<SymbolInputDialog *>(sender())) dialog_shown->deleteLater();
  focus_the_work();
}

void FinancialPredictionWidget::focus_the_work() {
  // The dialog is a panel of the page: hidden with the focus, it hands the focus on to the
  // next control of the window, which is the sidebar's. The user's work is here instead.
  QWidget *work = get_started_button;
  if (stack->currentWidget() == main_widget)
    if (auto *table = qobject_cast<FinancialTableWidget *>(tabs->currentWidget())) work = table->tree;
  work->setFocus(Qt::OtherFocusReason);
}

void FinancialPredictionWidget::remove_overlay() {
  if (overlay) {
    overlay->deleteLater();
    overlay = nullptr;
  }
}

bool FinancialPredictionWidget::load_financial_data() {
  const QueryItems query{{QStringLiteral("ticker"), ticker.value_or(QString())},
                         {QStringLiteral("period_type"), period_type.value_or(QString())},
                         {QStringLiteral("num_periods"), QString::fromLatin1(std::to_string(num_periods.value_or(0)))}};
  const ServiceResult result = ServiceClient().get(QStringLiteral("/api/historical_financials"), query);
  if (!result.replied) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("Exception: ") + result.error);
    return false;
  }
  if (result.status != 200) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("Failed to fetch financial data."));
    return false;
  }
  const std::optional<Json> reply = result.json();
  if (!reply) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("Exception: The reply is not JSON."));
    return false;
  }
  // The first table checks the reply before clearing anything, so a reply the tables
  // cannot read leaves all three as they were.
  try {
    Json per_statement = Json::object();
    for (const QString &name : statements::statement_names()) per_statement[to_std(name)] = *reply;
    populate_tables(per_statement);
  } catch (const std::exception &e) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"),
                              QStringLiteral("Exception: ") + QString::fromUtf8(e.what()));
    return false;
  }
  add_period_button->setEnabled(true);
  predict_all_button->setEnabled(true);
  save_all_button->setEnabled(false);
  return true;
}

void FinancialPredictionWidget::populate_tables(const Json &data) {
  const QList<FinancialTableWidget *> all = tables();
  for (int i = 0; i < all.size(); ++i) {
    const std::string name = to_std(statements::statement_names()[i]);
    auto it = data.find(name);
    all[i]->populate_table(it == data.end() ? Json::array() : *it, statements::statement_names()[i]);
  }
}

void FinancialPredictionWidget::add_periods() {
  bool added = false;
  for (FinancialTableWidget *table : tables()) added = table->add_new_column() || added;
  if (added) delete_period_button->setEnabled(true);
  QPalette palette = add_period_button->palette();
  if (income_statement_tab->num_added_periods >= income_statement_tab->max_prediction_periods) {
    add_period_button->setEnabled(false);
    palette.setColor(QPalette::ButtonText, QColor(QStringLiteral("grey")));
  } else {
    palette.setColor(QPalette::ButtonText, style()->standardPalette().color(QPalette::ButtonText));
  }
  add_period_button->setPalette(palette);
}

void FinancialPredictionWidget::delete_periods() {
  bool removed = false;
  for (FinancialTableWidget *table : tables()) removed = table->delete_last_column() || removed;
  if (removed) {
    add_period_button->setEnabled(true);
    QPalette palette = add_period_button->palette();
    palette.setColor(QPalette::ButtonText, style()->standardPalette().color(QPalette::ButtonText));
    add_period_button->setPalette(palette);
  }
  if (income_statement_tab->num_added_periods == 0) delete_period_button->setEnabled(false);
}

void FinancialPredictionWidget::reset_to_start() {
  abandon_prediction();
  ticker.reset();
  period_type.reset();
  num_periods.reset();
  for (FinancialTableWidget *table : tables()) table->clear_table();
  add_period_button->setEnabled(false);
  delete_period_button->setEnabled(false);
  add_period_button->setPalette(style()->standardPalette());
  title_label->setText(QString());
  title_label->setToolTip(QString());
  stack->setCurrentWidget(start_widget);
  show_input_dialog();
}

void FinancialPredictionWidget::update_predict_save_buttons() {
  bool future_inputs = false;
  for (FinancialTableWidget *table : tables())
    if (table->has_user_inputs_in_future_periods()) {
      future_inputs = true;
      break;
    }
  predict_all_button->setEnabled(!future_inputs);
  bool any_inputs = false;
  for (FinancialTableWidget *table : tables())
    if (table->has_user_inputs()) {
      any_inputs = true;
      break;
    }
  save_all_button->setEnabled(any_inputs);
}

std::optional<qint64> FinancialPredictionWidget::signed_in_user() {
  const qint64 id = Store::credentials().whole(keys::user_id).value_or(0);
  if (id != 0) return id;
  ui::MessageBoxes::warning(this, QStringLiteral("Authentication Error"),
                            QStringLiteral("User not authenticated. Please log in."));
  return std::nullopt;
}

}  // namespace kelm
