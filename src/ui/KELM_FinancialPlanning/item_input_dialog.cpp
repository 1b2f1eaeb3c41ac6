#include "KELM_FinancialPlanning/item_input_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstring>

#include "KELM_FinancialPlanning/custom_dialog.h"
#include "core/balance_sheet_item.h"
#include "core/item_types.h"
#include "core/numbers.h"
#include "ui/common/cell_ring.h"
#include "ui/common/dialog_style.h"
#include "ui/common/layouts.h"
#include "ui/common/button_style.h"

namespace kelm {
namespace {

QString period_label(int row) { return QStringLiteral("Period ") + QString::number(row + 1); }

// The period table. Tab and Shift+Tab move from cell to cell as in any table, but from the
// last cell Tab goes on to the controls below it, and from the first Shift+Tab back to the
// ones above, instead of round to the table's other end: otherwise a keyboard user could
// not get past the table to "+", the future value or the buttons. The same holds for a Tab
// typed while a cell is being edited, which keeps what was typed.
class PeriodTable : public QTableWidget {
 public:
  using QTableWidget::QTableWidget;

 protected:
  bool focusNextPrevChild(bool next) override {
    if (at_end(next)) return QWidget::focusNextPrevChild(next);
    return QTableWidget::focusNextPrevChild(next);
  }

  void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override {
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    const bool leave = (next || hint == QAbstractItemDelegate::EditPreviousItem) && at_end(next);
    QTableWidget::closeEditor(editor, leave ? QAbstractItemDelegate::NoHint : hint);
    if (leave) QWidget::focusNextPrevChild(next);
  }

 private:
  bool at_end(bool next) const {
    const QModelIndex at = currentIndex();
    if (!at.isValid()) return false;
    return next ? at.row() == rowCount() - 1 && at.column() == columnCount() - 1 : at.row() == 0 && at.column() == 0;
  }
};

}  // namespace

QPoint centred_position(const QRect &available, const QSize &size) {
  return {available.x() + floor_div(available.width() - size.width(), 2),
          available.y() + floor_div(available.height() - size.height(), 2)};
}

QString text_of(const QPointer<QLineEdit> &input) { return input ? input->text() : QString(); }

std::string text_or_zero(const QString &text) { return to_std(text.isEmpty() ? QStringLiteral("0") : text); }

ItemInputDialog::ItemInputDialog(const QFont &font, const Texts &texts, QWidget *parent)
    : QDialog(parent), custom_font(font) {
  custom_font.setPointSize(10);
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);

  auto *outer = new QVBoxLayout(this);
  frame = new QFrame(this);
  frame->setStyleSheet(QStringLiteral("QFrame { background-color: white; border-radius: 10px; }"));
  auto *panel_layout = new QVBoxLayout(frame);
  outer->addWidget(frame);

  setStyleSheet(QString::fromLatin1(ui::kFormDialogStyle) + QString::fromLatin1(ui::kDisabledButtonRule));

  layout = new QVBoxLayout();
  panel_layout->addLayout(layout);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(10);

  title_label = new QLabel(texts.title);
  title_label->setAlignment(Qt::AlignCenter);
  title_label->setObjectName(QStringLiteral("TitleLabel"));
  title_label->setFont(custom_font);
  layout->addWidget(title_label);
  layout->addSpacing(20);

  auto *form = new QFormLayout();
  item_name_input = new QLineEdit();
  item_name_input->setPlaceholderText(texts.name_placeholder);
  item_name_input->setToolTip(texts.name_tooltip);
  item_name_input->setFont(custom_font);
  form->addRow(QStringLiteral("Item Name:"), item_name_input);

  type_combo = new QComboBox();
  type_combo->addItems(texts.types);
  type_combo->setToolTip(texts.type_tooltip);
  type_combo->setFont(custom_font);
  form->addRow(texts.type_label, type_combo);

  parameters_widget = new QWidget();
  parameters_layout = new QFormLayout(parameters_widget);
  form->addRow(parameters_widget);
  layout->addLayout(form);

  layout->addSpacing(20);
  auto *buttons = new QHBoxLayout();
  buttons->addStretch();
  cancel_button = new QPushButton(QStringLiteral("Cancel"));
  cancel_button->setFont(custom_font);
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  confirm_button = new QPushButton(QStringLiteral("Confirm"));
  confirm_button->setFont(custom_font);
  connect(confirm_button, &QPushButton::clicked, this, &ItemInputDialog::validate_inputs);
  // Enter in a field goes to the checks. Left to Qt, the first button in the tab order
  // (Cancel) would become the default and Enter would throw away everything typed.
  confirm_button->setDefault(true);
  buttons->addWidget(cancel_button);
  buttons->addWidget(confirm_button);
  layout->addLayout(buttons);
}

void ItemInputDialog::clear_layout(QLayout *layout) { ui::clear_layout(layout); }

QLineEdit *ItemInputDialog::make_input(const QString &placeholder, const QString &tooltip) {
  auto *input = new QLineEdit();
  input->setPlaceholderText(placeholder);
  input->setToolTip(tooltip);
  input->setFont(custom_font);
  return input;
}

const ItemType *ItemInputDialog::build_form(int index) {
  line_inputs.clear();
  choice_input = nullptr;
  const ItemType *type =
      index >= 0 && index < type_combo->count() ? find_item_type(type_combo->itemText(index)) : nullptr;
  if (!type || type->is_custom()) return type;
  for (const ItemParameter &parameter : type->parameters) {
    const QString label = QString::fromLatin1(parameter.label);
    if (parameter.value == ValueKind::Choice) {
      choice_input = new QComboBox();
      choice_input->addItems(return_type_names());
      choice_input->setFont(custom_font);
      parameters_layout->addRow(label, choice_input);
      continue;
    }
    QLineEdit *input = make_input(QString::fromLatin1(parameter.placeholder), QString::fromLatin1(parameter.tooltip));
    line_inputs.append({parameter.key, input});
    parameters_layout->addRow(label, input);
  }
  return type;
}

QLineEdit *ItemInputDialog::input_for(const char *key) const {
  for (const auto &entry : line_inputs)
    if (std::strcmp(entry.first, key) == 0) return entry.second;
  return nullptr;
}

Json ItemInputDialog::form_parameters() const {
  const ItemType *type = find_item_type(type_combo->currentText());
  if (!type) return Json();
  if (type->is_custom()) return custom_parameters();
  Json p = Json::object();
  for (const ItemParameter &parameter : type->parameters) {
    if (parameter.value == ValueKind::Choice) {
      p[parameter.key] = to_std(choice_input ? choice_input->currentText() : QString());
      continue;
    }
    const QString text = text_of(QPointer<QLineEdit>(input_for(parameter.key)));
    p[parameter.key] = parameter.empty == EmptyText::Zero ? text_or_zero(text) : to_std(text);
  }
  return p;
}

void ItemInputDialog::add_custom_rows() {
  // Both custom types share these rows; their texts are those of the table.
  const ItemType *custom = find_item_type(QString::fromLatin1(item_types::custom_cash_inflow));
  const ItemParameter *flows_row = custom->parameter(item_keys::cash_flows);
  const ItemParameter *future_row = custom->parameter(item_keys::future_value);

  cash_flow_table = new PeriodTable(1, 2);
  cash_flow_table->setItemDelegate(new ui::CellRingDelegate(cash_flow_table));
  cash_flow_table->setHorizontalHeaderLabels(
      {QString::fromLatin1(custom_columns::cash_flow), QString::fromLatin1(custom_columns::rate)});
  cash_flow_table->verticalHeader()->setVisible(true);
  cash_flow_table->setVerticalHeaderItem(0, new QTableWidgetItem(period_label(0)));
  cash_flow_table->setItem(0, 0, new QTableWidgetItem(QStringLiteral("0")));
  cash_flow_table->setItem(0, 1, new QTableWidgetItem(QStringLiteral("0")));
  cash_flow_table->setMinimumHeight(200);
  cash_flow_table->setMinimumWidth(250);
  cash_flow_table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  cash_flow_table->setFont(custom_font);
  cash_flow_table->setStyleSheet(
      QStringLiteral("QTableWidget { border: 1px solid #808080; background-color: white; }"));
  // Both columns share the table's width, so "Rate (%)" and an amount such as 1500 show
  // whole instead of being cut at the default section width.
  cash_flow_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

  add_period_button = new QPushButton(QStringLiteral("+"));
  add_period_button->setFixedSize(30, 30);
  add_period_button->setFont(custom_font);
  connect(add_period_button, &QPushButton::clicked, this, &ItemInputDialog::add_cash_flow_row);

  auto *table_column = new QVBoxLayout();
  table_column->addWidget(cash_flow_table);
  table_column->addWidget(add_period_button);

  future_value_input =
      make_input(QString::fromLatin1(future_row->placeholder), QString::fromLatin1(future_row->tooltip));

  parameters_layout->addRow(QString::fromLatin1(flows_row->label), table_column);
  parameters_layout->addRow(QString::fromLatin1(future_row->label), future_value_input);
}

void ItemInputDialog::add_cash_flow_row() {
  if (!cash_flow_table) return;
  const int n = cash_flow_table->rowCount();
  if (n < kMaxCustomPeriods) {
    cash_flow_table->insertRow(n);
    cash_flow_table->setVerticalHeaderItem(n, new QTableWidgetItem(period_label(n)));
    cash_flow_table->setItem(n, 0, new QTableWidgetItem(QStringLiteral("0")));
    cash_flow_table->setItem(n, 1, new QTableWidgetItem(QStringLiteral("0")));
    return;
  }
  planning::CustomDialog(QString::fromLatin1(planning::kNoticeImage), QStringLiteral("Maximum Periods Reached"),
                         custom_font, this)
      .exec();
}

Json ItemInputDialog::custom_parameters() const {
  Json flows = Json::array();
  Json rates = Json::array();
  if (cash_flow_table) {
    for (int r = 0; r < cash_flow_table->rowCount(); ++r) {
      const QTableWidgetItem *flow = cash_flow_table->item(r, 0);
      const QTableWidgetItem *rate = cash_flow_table->item(r, 1);
      if (!flow || !rate) continue;
      flows.push_back(to_std(flow->text()));
      rates.push_back(to_std(rate->text()));
    }
  }
  const QString future = text_of(future_value_input);
  Json p = Json::object();
  p[item_keys::cash_flows] = std::move(flows);
  p[item_keys::rates] = std::move(rates);
  p[item_keys::future_value] = text_or_zero(future);
  return p;
}

void ItemInputDialog::validate_inputs() {
  const QStringList problems = check_item_inputs(item_name_input->text(), type_combo->currentText(), get_parameters());
  if (problems.isEmpty()) {
    accept();
    return;
  }
  QString message;
  for (const QString &problem : problems) message += problem + u'\n';
  // A number is never changed behind the user's back ("8,5" is not read as 85): it stays
  // as typed, and the notice says which field holds it and how to write it.
  if (const QString hint = item_input_hint(type_combo->currentText(), get_parameters()); !hint.isEmpty())
    message += hint + u'\n';
  planning::CustomDialog(QString::fromLatin1(planning::kNoticeImage), QStringLiteral("Input Error"), custom_font, this,
                         message)
      .exec();
}

void ItemInputDialog::update_tab_order() {
  // Tab follows the form from top to bottom and reaches the buttons last; left to Qt it
  // would visit the inputs of a type change after Cancel and Confirm.
  QList<QWidget *> order{item_name_input, type_combo};
  for (int row = 0; row < parameters_layout->rowCount(); ++row) {
    QLayoutItem *field = parameters_layout->itemAt(row, QFormLayout::FieldRole);
    if (!field) field = parameters_layout->itemAt(row, QFormLayout::SpanningRole);
    if (!field) continue;
    if (QWidget *w = field->widget()) {
      order << w;
    } else if (QLayout *nested = field->layout()) {
      for (int i = 0; i < nested->count(); ++i)
        if (QWidget *w = nested->itemAt(i)->widget()) order << w;
    }
  }
  order << cancel_button << confirm_button;
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void ItemInputDialog::resize_and_centre() {
  update_tab_order();
  // Rows added to an open dialog are shown only at the next pass of the event loop, and a
  // layout does not count hidden widgets: show them now so that the size below includes
  // them. The rows just removed were hidden explicitly and stay out.
  if (isVisible())
    for (QWidget *w : parameters_widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
      if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
  adjustSize();
  // adjustSize caps a window at 2/3 of the screen, but the layout will not let the
  // dialog be smaller than its contents; take that size now so the centring is right.
  resize(size().expandedTo(minimumSizeHint()));
  const QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  move(centred_position(screen->availableGeometry(), size()));
}

void ItemInputDialog::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  if (childAt(event->position().toPoint()) == frame) {
    dragging = true;
    dragPos = event->globalPosition().toPoint() - frameGeometry().topLeft();
  } else {
    dragging = false;
  }
  event->accept();
}

void ItemInputDialog::mouseMoveEvent(QMouseEvent *event) {
  if (event->buttons() == Qt::LeftButton && dragging) {
    move(event->globalPosition().toPoint() - dragPos);
    event->accept();
  }
}

void ItemInputDialog::mouseReleaseEvent(QMouseEvent *event) {
  dragging = false;
  event->accept();
}

}  // namespace kelm
