#include "KELM_FinancialPrediction/symbol_input_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "core/json.h"
#include "core/stored_requests.h"
#include "core/text_bounds.h"
#include "services/service_client.h"
#include "ui/common/button_style.h"
#include "ui/common/dialog_style.h"
#include "ui/common/elided_text.h"
#include "ui/common/message_boxes.h"

namespace kelm {
namespace {

// A click on OK before the look-up ran (the symbol typed, neither Tab nor Enter
// pressed): a disabled button takes no focus, so the field never finishes editing and
// the click would do nothing. The click runs the look-up, and confirms when it found
// the symbol.
class EarlyOkClick : public QObject {
 public:
  explicit EarlyOkClick(SymbolInputDialog *dialog) : QObject(dialog), dialog_(dialog) {
    dialog->ok_button->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::MouseButtonPress || dialog_->ok_button->isEnabled()) return false;
    if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton) return false;
    dialog_->validate_symbol();
    if (dialog_->ok_button->isEnabled()) dialog_->accept_dialog();
    return true;
  }

 private:
  SymbolInputDialog *dialog_;
};

}  // namespace

SymbolInputDialog::SymbolInputDialog(const QFont &font, QWidget *parent) : QDialog(parent) {
  custom_font = QFont(font.family(), 10);
  // Frameless alone: with the page as parent the dialog is a panel inside the page.
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);

  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  outer->setSpacing(10);
  frame = new QFrame(this);
  frame->setMinimumWidth(400);
  frame->setStyleSheet(QStringLiteral("QFrame { background-color: white; border-radius: 10px; }"));
  outer->addWidget(frame);

  setStyleSheet(QString::fromLatin1(ui::kFormDialogStyle) + QString::fromLatin1(ui::kDisabledButtonRule));

  auto *frame_layout = new QVBoxLayout(frame);
  auto *inner = new QVBoxLayout;
  inner->setContentsMargins(20, 20, 20, 20);
  inner->setSpacing(10);
  frame_layout->addLayout(inner);

  title_label = new QLabel(QStringLiteral("Enter Security Symbol"), frame);
  title_label->setAlignment(Qt::AlignCenter);
  title_label->setObjectName(QStringLiteral("TitleLabel"));
  title_label->setFont(custom_font);
  inner->addWidget(title_label);
  inner->addSpacing(20);

  auto *form = new QFormLayout;
  symbol_input = new QLineEdit(frame);
  symbol_input->setPlaceholderText(QStringLiteral("Enter Security Symbol"));
  symbol_input->setToolTip(QStringLiteral("Enter the security symbol"));
  symbol_input->setMinimumWidth(300);
  symbol_input->setFont(custom_font);
  QPalette placeholder = symbol_input->palette();
  placeholder.setColor(QPalette::PlaceholderText, QColor(QStringLiteral("#999")));
  symbol_input->setPalette(placeholder);
  form->addRow(QStringLiteral("Security Symbol:"), symbol_input);

  validation_label = new QLabel(frame);
  validation_label->setStyleSheet(QStringLiteral("color: red;"));
  validation_label->setFont(custom_font);
  validation_label->setTextFormat(Qt::PlainText);
  // A long failure description wraps instead of widening the dialog past the page.
  validation_label->setWordWrap(true);
  validation_label->setMaximumWidth(300);
  form->addRow(QString(), validation_label);

  company_name_label = new QLabel(frame);
  company_name_label->setFixedWidth(300);
  company_name_label->setFont(custom_font);
  company_name_label->setTextFormat(Qt::PlainText);
  form->addRow(QStringLiteral("Company Name:"), company_name_label);

  period_combo = new QComboBox(frame);
  period_combo->addItems({QStringLiteral("Quarterly"), QStringLiteral("Annually")});
  period_combo->setMinimumWidth(300);
  period_combo->setFont(custom_font);
  form->addRow(QStringLiteral("Select Period Type:"), period_combo);

  periods_spinbox = new QSpinBox(frame);
  periods_spinbox->setRange(3, 10);
  periods_spinbox->setMinimumWidth(300);
  periods_spinbox->setFixedHeight(30);
  periods_spinbox->setFont(custom_font);
  form->addRow(QStringLiteral("Number of Periods to Display:"), periods_spinbox);
  inner->addLayout(form);
  inner->addSpacing(20);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_button = new QPushButton(QStringLiteral("OK"), frame);
  ok_button->setFixedWidth(100);
  ok_button->setEnabled(false);
  ok_button->setFont(custom_font);
  cancel_button = new QPushButton(QStringLiteral("Cancel"), frame);
  cancel_button->setFixedWidth(100);
  cancel_button->setFont(custom_font);
  buttons->addWidget(ok_button);
  buttons->addWidget(cancel_button);
  inner->addLayout(buttons);

  connect(ok_button, &QPushButton::clicked, this, &SymbolInputDialog::accept_dialog);
  connect(cancel_button, &QPushButton::clicked, this, &SymbolInputDialog::reject_dialog);
  connect(symbol_input, &QLineEdit::editingFinished, this, &SymbolInputDialog::validate_symbol);
  new EarlyOkClick(this);
  setFocusProxy(symbol_input);
}

SymbolInputDialog::~SymbolInputDialog() { symbol_input->disconnect(this); }

void SymbolInputDialog::refuse(const QString &message) {
  answered_symbol_.clear();
  validation_label->setText(message);
  company_name_label->clear();
  company_name_label->setToolTip(QString());
  ok_button->setEnabled(false);
}

void SymbolInputDialog::validate_symbol() {
  const QString symbol = symbol_input->text().trimmed().toUpper();
  if (symbol.isEmpty()) {
    refuse(QStringLiteral("Please enter a ticker symbol."));
    return;
  }
  // A longer symbol is no symbol: it is not looked up, so OK never confirms it. The
  // message keeps to one line of the label, which the dialog does not grow for.
  if (!is_sendable_symbol(symbol)) {
    refuse(QStringLiteral("A ticker symbol has at most %1 characters.").arg(kMaxSymbolLength));
    return;
  }
  // The answer on show is this symbol's: nothing has changed since.
  if (symbol == answered_symbol_) return;
  ServiceClient client;
  client.set_max_reply_bytes(kMaxCompanyReplyBytes);
  const ServiceResult result = client.get(QStringLiteral("/api/company_info"), {{QStringLiteral("ticker"), symbol}});
  if (!result.replied) {
    refuse(QStringLiteral("Exception: ") + result.error);
    return;
  }
  if (result.status == 404) {
    refuse(QStringLiteral("Ticker not found."));
    answered_symbol_ = symbol;
    return;
  }
  if (result.status != 200) {
    refuse(QStringLiteral("Error validating ticker."));
    return;
  }
  const std::optional<Json> reply = result.json();
  if (!reply || !reply->is_object()) {
    refuse(QStringLiteral("Exception: The reply is not a JSON object."));
    return;
  }
  // A null name is a missing one; a name that is not text cannot be shown as a name.
  auto name = reply->find("company_name");
  if (name == reply->end() || name->is_null()) {
    company_name = QStringLiteral("N/A");
  } else if (name->is_string()) {
    company_name = cut_utf8(name->get_ref<const std::string &>(), kMaxCompanyNameLength);
  } else {
    refuse(QStringLiteral("Exception: The company name in the reply is ") + json_kind(*name) +
           QStringLiteral(", not text."));
    return;
  }
  validation_label->clear();
  // The label is fixed at 300 pixels: a long name is cut with an ellipsis and shown
  // whole in the tooltip.
  company_name_label->setToolTip(QString());
  company_name_label->setText(ui::elided_with_tooltip(
      company_name_label, QStringLiteral("Company Name: ") + company_name, company_name_label->width() - 4));
  answered_symbol_ = symbol;
  ok_button->setEnabled(true);
}

void SymbolInputDialog::accept_dialog() {
  if (!ok_button->isEnabled()) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("Please enter a valid ticker symbol."));
    return;
  }
  ticker = symbol_input->text().trimmed().toUpper();
  period_type = period_combo->currentText();
  num_periods = periods_spinbox->value();
  accept();
}

void SymbolInputDialog::reject_dialog() { reject(); }

void SymbolInputDialog::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  QWidget *child = childAt(event->position().toPoint());
  if (child == frame) {
    dragging = true;
    dragPos = event->globalPosition().toPoint() - frameGeometry().topLeft();
  } else {
    dragging = false;
  }
  event->accept();
}

void SymbolInputDialog::mouseMoveEvent(QMouseEvent *event) {
  if (event->buttons() == Qt::LeftButton && dragging) {
    move(event->globalPosition().toPoint() - dragPos);
    event->accept();
  }
}

void SymbolInputDialog::mouseReleaseEvent(QMouseEvent *event) {
  dragging = false;
  event->accept();
}

}  // namespace kelm
