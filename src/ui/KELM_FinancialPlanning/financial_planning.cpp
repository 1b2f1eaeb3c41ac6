#include "KELM_FinancialPlanning/financial_planning.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLayoutItem>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <optional>

#include "KELM_FinancialPlanning/asset_input_dialog.h"
#include "KELM_FinancialPlanning/balance_sheet_report.h"
#include "KELM_FinancialPlanning/custom_dialog.h"
#include "KELM_FinancialPlanning/elided_label.h"
#include "KELM_FinancialPlanning/liability_input_dialog.h"
#include "core/balance_sheet_report_layout.h"
#include "core/balance_sheet_totals.h"
#include "core/numbers.h"
#include "core/store.h"
#include "core/stored_sheet.h"
#include "services/service_client.h"
#include "ui/common/busy_work.h"
#include "ui/common/file_dialogs.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/store_notice.h"
#include "ui/common/placement.h"
#include "ui/common/button_style.h"

namespace kelm {

namespace {

const QString kListFrameStyle =
    QStringLiteral("QFrame { background-color: #f0f0f0; border-radius: 10px; padding: 15px; }");
const QString kDarkButtonStyle =
    QStringLiteral(
        "QPushButton { background-color: rgba(62, 66, 73, 255); color: white; border-radius: 20px; font-size: 16px; }"
        "QPushButton:hover { background-color: rgba(132, 139, 154, 255); }") +
    QString::fromLatin1(ui::kDisabledButtonRule);
const QString kAddButtonStyle =
    QStringLiteral(
        "QPushButton { background-color: rgba(62, 66, 73, 255); color: white; border-radius: 15px; font-size: 18px; }"
        "QPushButton:hover { background-color: rgba(132, 139, 154, 255); }") +
    QString::fromLatin1(ui::kDisabledButtonRule);
// The rows' look, set once on each column's list widget instead of on every row: one
// style sheet parsed once, and rows built inside it are polished once, when shown. The
// first rule is the list widget's own transparent background; the row rule is repeated
// for the row's labels, which are frames too and so took the row's frame rule when each
// row carried its own style sheet. The family is the page font's; the rules give sizes.
QString list_style(const QString &family) {
  QString quoted = family;
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
  const QString font = QStringLiteral("font-family: \"%1\"; ").arg(quoted);
  return QStringLiteral(
             "* { background-color: transparent; }"
             "QFrame#item_row { background-color: rgba(62, 66, 73, 255); border-radius: 10px; padding: 10px; }"
             "QFrame#item_row QLabel { background-color: rgba(62, 66, 73, 255); border-radius: 10px; "
             "padding: 10px; ") +
         font +
         QStringLiteral(
             "font-size: 16px; color: white; }"
             // The number keeps only the row's vertical padding: 10 px on each
             // side of a 30 px label left room for one digit.
             "QFrame#item_row QLabel#entry_number { padding: 10px 0px; }"
             "QFrame#item_row QPushButton { background-color: transparent; color: white; ") +
         font +
         QStringLiteral(
             "font-size: 18px; border: 2px solid white; border-radius: 15px; }"
             "QFrame#item_row QPushButton:hover { background-color: rgba(255, 255, 255, 0.2); }"
             // A "-" reached by Tab and one held down look like neither a plain nor a
             // hovered one; the rules are those of every button, scoped to the rows like
             // the rules above so that they win over them.
             "QFrame#item_row QPushButton:focus { outline: none; }"
             "QFrame#item_row QPushButton" KELM_KEY_FOCUS " { " KELM_FOCUS_RING " }"
             "QFrame#item_row " KELM_BUTTON_PRESSED_ON_DARK_RULE
             // Drawn on the dark row, a disabled "-" keeps the row's colour and greys.
             "QFrame#item_row QPushButton:disabled { background-color: transparent; color: grey; "
             "border-color: grey; }");
}

// Widths in pixels, padding included: a row's name can shrink to a few letters; amounts
// and the net worth stay whole up to sizes far beyond any real sheet.
constexpr int kNarrowestName = 60;
constexpr int kWidestAmount = 240;
constexpr int kWidestNetWorth = 900;

// Rows are 60 px high with 10 px between them. No column shows more than the page's
// 800 px, so rows down to that depth below the scrolled-to position, and a few more,
// are all a column ever needs built.
constexpr int kRowHeight = 60;
constexpr int kNumberWidth = 30;
constexpr int kRowPitch = kRowHeight + 10;
constexpr int kPageHeight = 800;
constexpr int kRowsAhead = 3;
// Room kept for rows not built yet stays far below Qt's largest widget size.
constexpr int kMostPendingRoom = 8'000'000;

QList<double> present_values(const QList<BalanceSheetItem> &items) {
  QList<double> values;
  values.reserve(items.size());
  for (const BalanceSheetItem &item : items) values.append(item.present_value);
  return values;
}

QList<report::ReportItem> report_items(const QList<BalanceSheetItem> &items) {
  QList<report::ReportItem> out;
  out.reserve(items.size());
  for (const BalanceSheetItem &item : items) out.append({item.name, item.type, item.present_value});
  return out;
}

// Takes every row out of a list layout, last first, and destroys it.
void clear_rows(QVBoxLayout *layout) {
  for (int i = layout->count() - 1; i >= 0; --i) {
    QLayoutItem *item = layout->takeAt(i);
    if (QWidget *w = item->widget()) {
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

FinancialPlanning::FinancialPlanning() {
  setFixedSize(1240, 800);
  custom_font = ui::custom_font(24);

  central_frame = new QFrame(this);
  central_frame->setStyleSheet(QStringLiteral("background-color: white; border-radius: 10px"));
  central_frame->setGeometry(0, 0, 1240, 800);

  main_layout = new QVBoxLayout(central_frame);
  main_layout->setContentsMargins(20, 50, 20, 20);
  main_layout->setSpacing(10);

  content_layout = new QHBoxLayout;
  content_layout->setSpacing(20);
  build_column(true);
  build_column(false);
  content_layout->addWidget(assets_frame);
  content_layout->addWidget(liabilities_frame);
  main_layout->addLayout(content_layout);

  setup_net_worth_and_buttons();
  // Tab runs down the page: the assets column (its "+", then its rows as they are
  // built), the liabilities column the same way, then Save and Print. Rows are linked in
  // behind the last row of their own column when they are built.
  setTabOrder(add_asset_button, add_liability_button);
  setTabOrder(add_liability_button, save_button);
  setTabOrder(save_button, print_button);
  load_data();
}

FinancialPlanning::~FinancialPlanning() {
  // The columns build rows when their scroll bars move; the bars outlive this part of
  // the page while Qt takes the children down.
  for (QScrollArea *area : {assets_scroll_area, liabilities_scroll_area})
    if (area) area->verticalScrollBar()->disconnect(this);
}

void FinancialPlanning::build_column(bool is_asset) {
  auto *frame = new QFrame;
  auto *frame_layout = new QVBoxLayout(frame);
  frame_layout->setContentsMargins(0, 0, 0, 0);
  frame_layout->setSpacing(0);

  auto *header_layout = new QHBoxLayout;
  header_layout->setContentsMargins(0, 0, 0, 0);
  header_layout->setSpacing(5);
  auto *label = new QLabel(is_asset ? QStringLiteral("Assets") : QStringLiteral("Liabilities"));
  label->setAlignment(Qt::AlignCenter);
  label->setFixedSize(100, 40);
  label->setFont(custom_font);
  label->setStyleSheet(QStringLiteral(
      "QLabel { background-color: #ffffff; font-size: 18px; font-weight: bold; border-radius: 5px; padding: 5px; }"));
  auto *add_button = new QPushButton(QStringLiteral("+"));
  add_button->setFixedSize(30, 30);
  add_button->setStyleSheet(kAddButtonStyle);
  header_layout->addWidget(label);
  header_layout->addWidget(add_button);
  header_layout->addStretch();

  auto *list_frame = new QFrame;
  list_frame->setStyleSheet(kListFrameStyle);
  auto *list_frame_layout = new QVBoxLayout(list_frame);
  list_frame_layout->setSpacing(10);
  list_frame_layout->setAlignment(Qt::AlignTop);

  // The lists scroll with the wheel only; scroll bars would crowd the narrow rows. The
  // list draws no focus of its own, so it is no Tab stop: Tab goes to its rows, and the
  // list follows them (focusNextPrevChild).
  auto *scroll_area = new QScrollArea;
  scroll_area->setFocusPolicy(Qt::NoFocus);
  scroll_area->setWidgetResizable(true);
  scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *list_widget = new QWidget;
  list_widget->setStyleSheet(list_style(custom_font.family()));
  auto *list_layout = new QVBoxLayout(list_widget);
  list_layout->setSpacing(kRowPitch - kRowHeight);
  list_layout->setAlignment(Qt::AlignTop);
  scroll_area->setWidget(list_widget);
  list_frame_layout->addWidget(scroll_area);

  frame_layout->addLayout(header_layout);
  frame_layout->addWidget(list_frame);

  if (is_asset) {
    assets_frame = frame;
    assets_frame_layout = frame_layout;
    assets_header_layout = header_layout;
    assets_label = label;
    add_asset_button = add_button;
    assets_widget = list_frame;
    assets_layout = list_frame_layout;
    assets_scroll_area = scroll_area;
    assets_list_widget = list_widget;
    assets_list_layout = list_layout;
    connect(add_button, &QPushButton::clicked, this, &FinancialPlanning::add_asset);
    connect(scroll_area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { fill_column(asset_column()); });
  } else {
    liabilities_frame = frame;
    liabilities_frame_layout = frame_layout;
    liabilities_header_layout = header_layout;
    liabilities_label = label;
    add_liability_button = add_button;
    liabilities_widget = list_frame;
    liabilities_layout = list_frame_layout;
    liabilities_scroll_area = scroll_area;
    liabilities_list_widget = list_widget;
    liabilities_list_layout = list_layout;
    connect(add_button, &QPushButton::clicked, this, &FinancialPlanning::add_liability);
    connect(scroll_area->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { fill_column(liability_column()); });
  }
}

void FinancialPlanning::setup_net_worth_and_buttons() {
  net_worth_and_buttons_layout = new QHBoxLayout;
  net_worth_and_buttons_layout->setAlignment(Qt::AlignRight);
  net_worth_and_buttons_layout->setSpacing(20);

  net_worth_widget = new QFrame;
  net_worth_widget->setStyleSheet(kListFrameStyle);
  net_worth_layout = new QVBoxLayout(net_worth_widget);
  net_worth_label =
      new planning::ElidedLabel(QStringLiteral("Net Worth: $0.00"), Qt::ElideMiddle, kWidestNetWorth, kWidestNetWorth);
  net_worth_label->setAlignment(Qt::AlignCenter);
  net_worth_label->setFont(custom_font);
  net_worth_label->setStyleSheet(QStringLiteral("QLabel { font-size: 24px; font-weight: bold; color: #333333; }"));
  net_worth_layout->addWidget(net_worth_label);

  buttons_layout = new QVBoxLayout;
  buttons_layout->setAlignment(Qt::AlignRight);
  buttons_layout->setSpacing(10);
  save_button = new QPushButton(QStringLiteral("Save"));
  print_button = new QPushButton(QStringLiteral("Print"));
  for (QPushButton *b : {save_button, print_button}) {
    b->setFixedSize(100, 40);
    b->setFont(custom_font);
    b->setStyleSheet(kDarkButtonStyle);
    buttons_layout->addWidget(b);
  }
  connect(save_button, &QPushButton::clicked, this, &FinancialPlanning::save_balance_sheet);
  connect(print_button, &QPushButton::clicked, this, &FinancialPlanning::print_balance_sheet);

  net_worth_and_buttons_layout->addWidget(net_worth_widget);
  net_worth_and_buttons_layout->addLayout(buttons_layout);
  main_layout->addLayout(net_worth_and_buttons_layout);
}

FinancialPlanning::Column FinancialPlanning::asset_column() {
  return {&assets, &asset_widgets, assets_list_layout, assets_scroll_area, add_asset_button, true};
}

FinancialPlanning::Column FinancialPlanning::liability_column() {
  return {&liabilities, &liability_widgets, liabilities_list_layout, liabilities_scroll_area, add_liability_button,
          false};
}

QFrame *FinancialPlanning::build_row(const Column &column, int number, const QString &name, double present_value) {
  // Made inside its column, so it is polished once, when it is shown, and not again when
  // it is put into the column's layout.
  auto *row = new QFrame(column.list_layout->parentWidget());
  row->setObjectName(QStringLiteral("item_row"));
  row->setFixedHeight(kRowHeight);
  QSizePolicy policy = row->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  row->setSizePolicy(policy);
  auto *row_layout = new QHBoxLayout(row);
  row_layout->setContentsMargins(10, 0, 10, 0);

  // The number label is created first: renumbering takes a row's first label.
  const QString number_text = QString::number(number);
  auto *entry_number_label = new QLabel(number_text, row);
  entry_number_label->setObjectName(QStringLiteral("entry_number"));
  // Fixed in both directions, at the height it gets anyway (the row's 60 px less its
  // 10 px padding above and below): renumbering after a delete then repaints the numbers
  // without laying out every row again. 30 px wide holds three digits; a row from 1000
  // on is as wide as its number.
  QFont number_font(custom_font.family());
  number_font.setPixelSize(16);
  const int number_width = std::max(kNumberWidth, QFontMetrics(number_font).horizontalAdvance(number_text) + 4);
  entry_number_label->setFixedSize(number_width, kRowHeight - 2 * 10);
  entry_number_label->setAlignment(Qt::AlignCenter);
  // A long name gives way to the amount and the "-" button; an amount gives way only when
  // it is wider than any real one (1e300 has over 400 digits and commas).
  auto *name_label = new planning::ElidedLabel(name, Qt::ElideRight, kNarrowestName, 0, row);
  name_label->setAlignment(Qt::AlignCenter);
  auto *present_value_label =
      new planning::ElidedLabel(format_amount(present_value), Qt::ElideMiddle, kWidestAmount, kWidestAmount, row);
  present_value_label->setAlignment(Qt::AlignCenter);
  auto *delete_button = new QPushButton(QStringLiteral("-"), row);
  delete_button->setFixedSize(30, 30);
  if (column.is_asset)
    connect(delete_button, &QPushButton::clicked, this, [this, row] { delete_asset_item(row); });
  else
    connect(delete_button, &QPushButton::clicked, this, [this, row] { delete_liability_item(row); });

  row_layout->addWidget(entry_number_label);
  row_layout->addWidget(name_label);
  row_layout->addWidget(present_value_label);
  row_layout->addStretch();
  row_layout->addWidget(delete_button);
  return row;
}

void FinancialPlanning::fill_column(const Column &column) {
  // Building, hiding and showing rows can move the list under us (a focused row that is
  // hidden sends the focus on, and the scroll area follows it; a new height clamps the
  // bar), and that calls back in here. A call from inside only asks for another pass;
  // the passes go on until a whole pass ran at a position that held, so the near range
  // is always that of where the view settled.
  int &depth = column.is_asset ? filling_assets : filling_liabilities;
  bool &again = column.is_asset ? refill_assets : refill_liabilities;
  if (depth > 0) {
    again = true;
    return;
  }
  ++depth;
  QScrollBar *bar = column.scroll_area->verticalScrollBar();
  // Each pass either holds still or follows a move of the bar; a few are all it takes,
  // the bound only keeps a list that never settles from holding the page.
  for (int pass = 0; pass < 8; ++pass) {
    again = false;
    const int top = bar->value();
    fill_column_at(column, top);
    if (!again && bar->value() == top) break;
  }
  --depth;
}

void FinancialPlanning::fill_column_at(const Column &column, int top) {
  const qsizetype last_near = (top + kPageHeight) / kRowPitch + 1 + kRowsAhead;
  const qsizetype wanted = std::min<qsizetype>(column.items->size(), last_near);
  // Rows show the column's records in order from the first, so the next row to build
  // shows the record at the count of rows built.
  for (qsizetype built = column.widgets->size(); built < wanted; ++built) {
    if (column.is_asset)
      add_asset_item_ui(column.items->at(built));
    else
      add_liability_item_ui(column.items->at(built));
  }
  // Rows well above or below what the column shows are hidden and keep their place, so
  // laying the column out after an add or a delete moves them without repainting them.
  // The row that holds the keyboard focus stays: hiding it would send the focus to
  // another row and pull the list back to that one.
  QWidget *focus = QApplication::focusWidget();
  const qsizetype first_near = std::max(0, top - kPageHeight) / kRowPitch;
  for (int i = 0; i < column.list_layout->count(); ++i) {
    QWidget *row = column.list_layout->itemAt(i)->widget();
    if (!row) continue;
    const bool near = (i >= first_near && i < last_near) || (focus && row->isAncestorOf(focus));
    if (!near && !row->isHidden())
      row->hide();
    else if (near && row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide))
      row->show();
  }
  // The list widget is as high as its layout needs for the built rows plus the room of
  // the others; with every row built, the layout alone sizes it again. Only the height
  // is set, so the layout still gives the width.
  const qsizetype pending = column.items->size() - column.widgets->size();
  const int room = static_cast<int>(std::min<qsizetype>(pending * kRowPitch, kMostPendingRoom));
  QWidget *list = column.list_layout->parentWidget();
  if (room > 0) {
    const int height = column.list_layout->minimumSize().height() + room;
    if (list->minimumHeight() != height) list->setMinimumSize(0, height);
  } else if (list->minimumHeight() != column.list_layout->totalMinimumSize().height()) {
    list->setMinimumSize(0, 0);
  }
}

bool FinancialPlanning::focusNextPrevChild(bool next) {
  if (!QWidget::focusNextPrevChild(next)) return false;
  // The lists are no Tab stops, so Tab from a column's "+" into its first row, or
  // Shift+Tab from below into its last one, never passes through the list's own
  // following: the row may lie outside the scrolled view. The whole row is brought into
  // view here, not only its "-": the number and name say what "-" would delete.
  QWidget *focused = QApplication::focusWidget();
  for (const Column &column : {asset_column(), liability_column()}) {
    QWidget *list = column.list_layout->parentWidget();
    if (!focused || !list->isAncestorOf(focused)) continue;
    QWidget *row = focused;
    while (row->parentWidget() != list) row = row->parentWidget();
    ui::bring_into_view(row);
  }
  return true;
}

void FinancialPlanning::add_item(const Column &column, const QString &name, const QString &type, double present_value,
                                 const Json &parameters) {
  column.items->append(BalanceSheetItem{name, type, present_value, parameters, Json()});
  fill_column(column);
}

void FinancialPlanning::add_asset_item(const QString &item_name, const QString &asset_type, double present_value,
                                       const Json &parameters) {
  add_item(asset_column(), item_name, asset_type, present_value, parameters);
}

void FinancialPlanning::add_liability_item(const QString &item_name, const QString &liability_type,
                                           double present_value, const Json &parameters) {
  add_item(liability_column(), item_name, liability_type, present_value, parameters);
}

void FinancialPlanning::append_row(const Column &column, QFrame *row) {
  // A new widget joins the focus chain at the end of the window's; rows are built as
  // either column scrolls, so left there Tab would hop between the columns. Link the
  // row's button in behind the last row of its own column (or the column's "+").
  QWidget *previous = column.add_button;
  if (const int count = column.list_layout->count(); count > 0)
    if (QWidget *last = column.list_layout->itemAt(count - 1)->widget())
      if (QWidget *button = last->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) previous = button;
  column.list_layout->addWidget(row);
  if (QWidget *button = row->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))
    setTabOrder(previous, button);
}

void FinancialPlanning::add_asset_item_ui(const BalanceSheetItem &asset) {
  const Column column = asset_column();
  QFrame *row = build_row(column, static_cast<int>(asset_widgets.size()) + 1, asset.name, asset.present_value);
  append_row(column, row);
  asset_widgets.insert(row, asset);
}

void FinancialPlanning::add_liability_item_ui(const BalanceSheetItem &liability) {
  const Column column = liability_column();
  QFrame *row =
      build_row(column, static_cast<int>(liability_widgets.size()) + 1, liability.name, liability.present_value);
  append_row(column, row);
  liability_widgets.insert(row, liability);
}

void FinancialPlanning::delete_item(const Column &column, QFrame *widget) {
  // The focus is usually on this row's own "-" (it was just clicked). Left to Qt, hiding
  // the row would send it along the focus chain and scroll the list to wherever that
  // lands; it goes to the row that takes this one's place instead (or the one above,
  // or the column's "+" when no row is left), which is in view already.
  if (QWidget *focus = QApplication::focusWidget(); focus && widget->isAncestorOf(focus)) {
    const int index = column.list_layout->indexOf(widget);
    QWidget *heir = nullptr;
    for (int i : {index + 1, index - 1}) {
      if (i < 0 || i >= column.list_layout->count()) continue;
      if (QWidget *row = column.list_layout->itemAt(i)->widget())
        if ((heir = row->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly))) break;
    }
    (heir ? heir : static_cast<QWidget *>(column.add_button))->setFocus(Qt::OtherFocusReason);
  }
  column.list_layout->removeWidget(widget);
  widget->hide();
  widget->deleteLater();
  auto it = column.widgets->find(widget);
  if (it != column.widgets->end()) {
    const BalanceSheetItem record = it.value();
    column.widgets->erase(it);
    // Records have no identity of their own: the first equal one goes.
    const qsizetype index = column.items->indexOf(record);
    if (index >= 0) column.items->removeAt(index);
  }
  update_totals();
  update_entry_numbers(column.list_layout);
  fill_column(column);
}

void FinancialPlanning::delete_asset_item(QFrame *widget) { delete_item(asset_column(), widget); }

void FinancialPlanning::delete_liability_item(QFrame *widget) { delete_item(liability_column(), widget); }

void FinancialPlanning::update_entry_numbers(QVBoxLayout *layout) {
  for (int p = 0; p < layout->count(); ++p) {
    QWidget *row = layout->itemAt(p)->widget();
    if (!row) continue;
    const QList<QLabel *> labels = row->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    if (!labels.isEmpty()) labels.first()->setText(QString::number(p + 1));
  }
}

void FinancialPlanning::update_totals() {
  const double worth = net_worth(present_values(assets), present_values(liabilities));
  net_worth_label->setText(net_worth_text(worth));
  // Written only when it changes: every write rewrites the whole settings file, which
  // holds the saved sheet, and this runs at every add and delete. It runs while the page
  // is built too, so it writes in place: a wait that turned the event loop there would let
  // other work (the update check) run inside the window's construction.
  Store store = Store::credentials();
  if (store.flag(keys::complete, false)) return;
  store.set(keys::complete, true);
  if (!store.write())
    ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                               QStringLiteral("The planning status could not be saved: ") + store.failure_text());
}

double FinancialPlanning::calculate_present_value(const QString &item_type, const Json &parameters) {
  try {
    const ServiceResult result = ServiceClient().post_json(QStringLiteral("/calculate/calculate_present_value"),
                                                           present_value_request(item_type, parameters));
    const PresentValueOutcome outcome = read_present_value_reply(result.replied, result.status, result.body);
    switch (outcome.kind) {
      case PresentValueOutcome::Kind::Value: return outcome.value;
      case PresentValueOutcome::Kind::ServiceError:
        ui::MessageBoxes::warning(this, QStringLiteral("Error"),
                                  QStringLiteral("Failed to calculate present value: ") + outcome.error);
        return 0.0;
      case PresentValueOutcome::Kind::Failure: break;
    }
  } catch (const std::exception &) {
    // Falls through to the notice: whatever went wrong, the item is added at 0.
  }
  planning::CustomDialog notice(QString::fromLatin1(planning::kNoticeImage), QStringLiteral("Connection Error"),
                                custom_font, QStringLiteral("Done"), this);
  notice.exec();
  return 0.0;
}

void FinancialPlanning::add_from_dialog(ItemInputDialog &dialog, const QComboBox *type_combo, const Column &column) {
  try {
    if (dialog.exec() != QDialog::Accepted) return;
    const QString name = dialog.item_name_input->text();
    const QString type = type_combo->currentText();
    const Json parameters = dialog.get_parameters();
    const double present_value = calculate_present_value(type, parameters);
    add_item(column, name, type, present_value, parameters);
    update_totals();
  } catch (const std::exception &e) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), QString::fromUtf8(e.what()));
  }
}

void FinancialPlanning::add_asset() {
  AssetInputDialog dialog(custom_font);
  add_from_dialog(dialog, dialog.asset_type_combo, asset_column());
}

void FinancialPlanning::add_liability() {
  LiabilityInputDialog dialog(custom_font);
  add_from_dialog(dialog, dialog.liability_type_combo, liability_column());
}

void FinancialPlanning::save_balance_sheet() {
  QString failure;
  // A list the next start would refuse to read is not written.
  if (std::max(assets.size(), liabilities.size()) > static_cast<qsizetype>(kMaxStoredItems))
    failure = QStringLiteral("a column lists more than %1 items, more than KELM reads back.").arg(kMaxStoredItems);
  if (failure.isEmpty()) {
    // A stored column the page could not read may still hold what the user saved (a sheet
    // of an earlier version beyond today's bound, a text mended by hand): it is not
    // written at all, so its stored text stays as it is, and the rest is saved. It took
    // no items here (its "+" is off), so nothing the user did is left out.
    std::optional<QString> assets_text;
    std::optional<QString> liabilities_text;
    if (!unread_columns.contains(QString::fromLatin1(keys::assets))) assets_text = write_balance_sheet_items(assets);
    if (!unread_columns.contains(QString::fromLatin1(keys::liabilities)))
      liabilities_text = write_balance_sheet_items(liabilities);
    const double worth = net_worth(present_values(assets), present_values(liabilities));
    const bool complete = !assets.isEmpty() || !liabilities.isEmpty() || !unread_columns.isEmpty();
    // The writing (the store's lock, the file synced and put in place) runs off the GUI
    // thread, so a busy disk does not freeze the window; the page waits for it, busy.
    ui::run_while_busy([&] {
      Store store = Store::credentials();
      if (assets_text) store.set(keys::assets, *assets_text);
      if (liabilities_text) store.set(keys::liabilities, *liabilities_text);
      store.set(keys::complete, complete);
      store.set(keys::net_worth, worth);
      store.set(keys::expected_return_range, expected_return_range(worth));
      if (!store.write()) failure = store.failure_text();
    });
  }
  // Nothing on disk means nothing saved: no "Sheet Saved", and the other pages are not
  // told to redraw from a store that does not hold this sheet. The sheet stays on the
  // page, so the user can try again.
  if (!failure.isEmpty()) {
    ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                               QStringLiteral("The balance sheet could not be saved: ") + failure);
    return;
  }
  planning::CustomDialog notice(QString::fromLatin1(planning::kNoticeImage), QStringLiteral("Sheet Saved"), custom_font,
                                QStringLiteral("Done"), this, unread_columns_note());
  notice.exec();
  emit data_saved();
}

QString FinancialPlanning::unread_columns_note() const {
  if (unread_columns.isEmpty()) return {};
  return QStringLiteral("The saved %1 could not be read: they stay as they were, and the net worth leaves them out.")
      .arg(unread_columns.join(QStringLiteral(" and ")));
}

QList<BalanceSheetItem> FinancialPlanning::read_stored_items(const char *key, QStringList *problems) {
  const QString text = Store::credentials().text(key, QStringLiteral("[]"));
  QString reason;
  if (auto items = read_balance_sheet_items(text, &reason)) return *items;
  problems->append(QStringLiteral("%1: %2").arg(QString::fromLatin1(key), reason));
  unread_columns.append(QString::fromLatin1(key));
  // Items added here could not be saved without writing over the stored column.
  QPushButton *add = qstrcmp(key, keys::assets) == 0 ? add_asset_button : add_liability_button;
  add->setEnabled(false);
  add->setToolTip(QStringLiteral("The saved %1 could not be read; they stay as they were.").arg(QString::fromLatin1(key)));
  return {};
}

void FinancialPlanning::load_data() {
  // A damaged stored column must not keep the page (and with it the main window) from
  // being built: that column starts empty and its stored text is kept as it is until
  // the user saves, so nothing is lost behind the user's back.
  QStringList problems;
  unread_columns.clear();
  for (QPushButton *add : {add_asset_button, add_liability_button}) {
    add->setEnabled(true);
    add->setToolTip(QString());
  }
  assets = read_stored_items(keys::assets, &problems);
  liabilities = read_stored_items(keys::liabilities, &problems);

  asset_widgets.clear();
  liability_widgets.clear();
  clear_rows(assets_list_layout);
  clear_rows(liabilities_list_layout);
  fill_column(asset_column());
  fill_column(liability_column());
  // A settings file that could not be read reads as empty: said, not shown as a sheet
  // never saved (before the mark below fails on it too).
  ui::tell_unread_store(this, Store::credentials());
  update_totals();

  if (!problems.isEmpty())
    ui::MessageBoxes::warning(
        this, QStringLiteral("Data Error"),
        QStringLiteral("The saved balance sheet could not be read, so the affected column is shown empty and takes "
                       "no new items. Its saved data stays as it is in %1: Save keeps it and saves the rest, and the "
                       "net worth leaves it out.\n")
                .arg(Store::credentials().file_name()) +
            problems.join(QLatin1Char('\n')));
}

void FinancialPlanning::print_balance_sheet() {
  // The filter offers PDF files only: a name typed without a suffix is given ".pdf".
  const QString filename = ui::FileDialogs::get_save_file_name(this, QStringLiteral("Save PDF"), QString(),
                                                               QStringLiteral("PDF Files (*.pdf)"), QStringLiteral("pdf"));
  if (filename.isEmpty()) return;
  generate_pdf(filename);
}

void FinancialPlanning::generate_pdf(const QString &filename) {
  std::optional<QString> failure;
  try {
    failure = planning::write_balance_sheet_report(filename, report_items(assets), report_items(liabilities));
  } catch (const std::exception &e) {
    failure = QString::fromUtf8(e.what());
  }
  if (failure)
    ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                               QStringLiteral("The PDF report could not be written: ") + *failure);
}

}  // namespace kelm
