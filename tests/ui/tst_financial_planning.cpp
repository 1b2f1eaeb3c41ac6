// test-locales: C de_DE.UTF-8
// The balance-sheet page against a scripted service and the real stand-in: present
// values of every kind of reply, the add flow through the real dialogs, totals, saving
// into the real store file, reloading in a new page, damaged stored sheets, deleting
// and renumbering.
// test-locales: C de_DE.UTF-8
#include <QtTest>

#include "modal_helpers.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <functional>
#include <optional>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KELM_FinancialPlanning/asset_input_dialog.h"
#include "KELM_FinancialPlanning/custom_dialog.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "KELM_FinancialPlanning/liability_input_dialog.h"
#include "core/balance_sheet_item.h"
#include "core/balance_sheet_totals.h"
#include "core/numbers.h"
#include "core/store.h"
#include "core/stored_sheet.h"
#include "full_disk.h"
#include "store_helpers.h"
#include "scripted_server.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"

using kelm::BalanceSheetItem;
using kelm::FinancialPlanning;
using kelm::Json;
using kelm::Store;
using kelm::planning::CustomDialog;
using kelm::ui::MessageBoxes;
namespace keys = kelm::keys;

namespace {

constexpr char kPath[] = "/calculate/calculate_present_value";

struct RowTexts {
  QString number;
  QString name;
  QString amount;
};

QList<RowTexts> rows_of(QVBoxLayout *layout) {
  QList<RowTexts> rows;
  for (int i = 0; i < layout->count(); ++i) {
    QWidget *row = layout->itemAt(i)->widget();
    if (!row) continue;
    const auto labels = row->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    rows.append({labels.value(0)->text(), labels.value(1)->text(), labels.value(2)->text()});
  }
  return rows;
}

QStringList names_of(QVBoxLayout *layout) {
  QStringList names;
  for (const RowTexts &r : rows_of(layout)) names << r.name;
  return names;
}

QStringList numbers_of(QVBoxLayout *layout) {
  QStringList numbers;
  for (const RowTexts &r : rows_of(layout)) numbers << r.number;
  return numbers;
}

QFrame *row_at(QVBoxLayout *layout, int i) { return qobject_cast<QFrame *>(layout->itemAt(i)->widget()); }

QPushButton *delete_button_of(QFrame *row) {
  return row->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
}

Json annuity_parameters(const char *cash_flow = "1000") {
  Json p = Json::object();
  p["cash_flow"] = cash_flow;
  p["discount_rate"] = "5";
  p["periods"] = "10";
  p["start_period"] = "0";
  return p;
}

// The line of the settings file that holds `key`, as it stands in the file.
QByteArray stored_line(const char *key) {
  QFile file(Store::credentials().file_name());
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray &line : file.readAll().split('\n'))
    if (line.startsWith(QByteArray(key) + '=')) return line;
  return {};
}

QStringList notice_titles() {
  QStringList titles;
  for (const auto &n : CustomDialog::shown()) titles << n.title;
  return titles;
}

// Presses Save on a page whose store cannot take it: one "Error" box, no "Sheet Saved"
// and no data_saved. `said` gets the box's text.
void press_save_refused(FinancialPlanning &page, QString *said) {
  QSignalSpy saved(&page, &FinancialPlanning::data_saved);
  MessageBoxes::clear_shown();
  QTest::mouseClick(page.save_button, Qt::LeftButton);
  QCOMPARE(saved.count(), 0);
  QVERIFY(CustomDialog::shown().isEmpty());
  QCOMPARE(MessageBoxes::shown().size(), 1);
  QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Error"));
  *said = MessageBoxes::shown()[0].text;
  QVERIFY2(said->startsWith(QStringLiteral("The balance sheet could not be saved: ")), qPrintable(*said));
}

}  // namespace

class TestFinancialPlanning : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedServer> server;
  // What each notice saw when it was run: (title, data_saved count, assets list size).
  std::function<void(CustomDialog &)> on_notice;

  void reply(int status, const QByteArray &body, const QByteArray &type = "application/json") {
    server->script(kPath, ScriptedReply(status, body, type));
  }

 private slots:
  void initTestCase() {
    qputenv("KELM_REQUEST_TIMEOUT_MS", "1500");
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    CustomDialog::set_answerer([this](CustomDialog &d) {
      if (on_notice) on_notice(d);
      return int(QDialog::Accepted);
    });
  }

  void init() {
    server = std::make_unique<ScriptedServer>();
    qputenv("KELM_API_BASE_URL", server->base_url().toUtf8());
    Store::credentials().raw().clear();
    Store::credentials().sync();
    MessageBoxes::clear_shown();
    CustomDialog::clear_shown();
    on_notice = nullptr;
  }

  void fresh_page_over_empty_store() {
    FinancialPlanning page;
    QCOMPARE(page.size(), QSize(1240, 800));
    QCOMPARE(page.assets_list_layout->count(), 0);
    QCOMPARE(page.liabilities_list_layout->count(), 0);
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $0.00"));
    QCOMPARE(page.assets_label->text(), QStringLiteral("Assets"));
    QCOMPARE(page.liabilities_label->text(), QStringLiteral("Liabilities"));
    QCOMPARE(page.add_asset_button->text(), QStringLiteral("+"));
    QCOMPARE(page.save_button->text(), QStringLiteral("Save"));
    QCOMPARE(page.print_button->text(), QStringLiteral("Print"));
    QCOMPARE(page.custom_font.pointSize(), 24);
    for (QScrollArea *area : {page.assets_scroll_area, page.liabilities_scroll_area}) {
      QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    // Building the page marks planning as complete, even for an empty sheet.
    QVERIFY(Store::credentials().flag(keys::complete, false));
    QVERIFY(!Store::credentials().contains(keys::assets));
    QVERIFY(server->requests().isEmpty());
    QVERIFY(MessageBoxes::shown().isEmpty());
  }

  // Sizes and the literal style sheets of the page and of one item row.
  void page_and_row_look() {
    FinancialPlanning page;
    QCOMPARE(page.central_frame->geometry(), QRect(0, 0, 1240, 800));
    QCOMPARE(page.central_frame->styleSheet(), QStringLiteral("background-color: white; border-radius: 10px"));
    QCOMPARE(page.main_layout->contentsMargins(), QMargins(20, 50, 20, 20));
    QCOMPARE(page.main_layout->spacing(), 10);
    QCOMPARE(page.content_layout->spacing(), 20);
    QCOMPARE(page.assets_label->size(), QSize(100, 40));
    QCOMPARE(page.add_liability_button->size(), QSize(30, 30));
    QCOMPARE(page.assets_list_layout->spacing(), 10);
    QCOMPARE(page.net_worth_and_buttons_layout->spacing(), 20);
    QCOMPARE(page.buttons_layout->spacing(), 10);
    QCOMPARE(page.save_button->size(), QSize(100, 40));
    QCOMPARE(page.print_button->size(), QSize(100, 40));
    QCOMPARE(page.net_worth_label->font().family(), page.custom_font.family());

    page.add_asset_item(QStringLiteral("Car"), QStringLiteral("Annuity"), 1.0, Json::object());
    page.add_liability_item(QStringLiteral("Loan"), QStringLiteral("Amortizing Loan"), 2.0, Json::object());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    // The look as drawn, whichever way the style is set: dark rounded rows on the light
    // list frame, white text in the page's family at 16 px, the "-" ring at 18 px.
    const QColor dark(62, 66, 73);
    const QColor white(Qt::white);
    for (QVBoxLayout *layout : {page.assets_list_layout, page.liabilities_list_layout}) {
      QFrame *row = row_at(layout, 0);
      QCOMPARE(row->minimumHeight(), 60);
      QCOMPARE(row->maximumHeight(), 60);
      QCOMPARE(row->height(), 60);
      QCOMPARE(row->layout()->contentsMargins(), QMargins(10, 0, 10, 0));
      const QImage drawn = row->grab().toImage();
      QCOMPARE(drawn.pixelColor(row->width() - 70, 30), dark);  // the stretch between amount and "-"
      QCOMPARE(drawn.pixelColor(1, 30), dark);
      // Rounded corners: the very corner shows the list frame's #f0f0f0 through, and so
      // does the transparent list below the row.
      const QImage whole = page.grab().toImage();
      const QPoint corner = row->mapTo(&page, QPoint(0, 0));
      QCOMPARE(whole.pixelColor(corner), QColor(0xf0, 0xf0, 0xf0));
      QCOMPARE(whole.pixelColor(corner + QPoint(row->width() / 2, 65)), QColor(0xf0, 0xf0, 0xf0));
      QCOMPARE(whole.pixelColor(corner + QPoint(row->width() / 2, 30)), dark);

      const auto labels = row->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
      QCOMPARE(labels.size(), 3);
      QCOMPARE(labels[0]->width(), 30);
      for (QLabel *label : labels) {
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->font().family(), page.custom_font.family());
        QCOMPARE(label->font().pixelSize(), 16);
        QCOMPARE(label->palette().color(label->foregroundRole()), white);
        QCOMPARE(label->grab().toImage().pixelColor(1, label->height() / 2), dark);
      }
      QPushButton *button = delete_button_of(row);
      QCOMPARE(button->text(), QStringLiteral("-"));
      QCOMPARE(button->size(), QSize(30, 30));
      QCOMPARE(button->font().family(), page.custom_font.family());
      QCOMPARE(button->font().pixelSize(), 18);
      QCOMPARE(button->palette().color(QPalette::ButtonText), white);
      // A 2 px white ring on the row's dark colour (the button itself is transparent).
      const QPoint ring = button->mapTo(&page, QPoint(0, 15));
      QCOMPARE(whole.pixelColor(ring), white);
      QCOMPARE(whole.pixelColor(ring + QPoint(1, -14)), dark);  // the square's corner, outside the ring
      QCOMPARE(whole.pixelColor(ring + QPoint(15, -3)), dark);  // inside the ring, beside the "-"
    }
  }

  // Every kind of reply the present-value request can meet.
  void present_value_outcomes_data() {
    QTest::addColumn<int>("status");  // 0: no server at all
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("box");     // text of the "Error" box, if any
    QTest::addColumn<QString>("notice");  // title of the notice, if any
    QTest::newRow("200 number") << 200 << QByteArray(R"({"present_value": 7721.73})") << 7721.73 << ""
                                << "";
    QTest::newRow("200 numeric text") << 200 << QByteArray(R"({"present_value": "1234.5"})") << 1234.5 << ""
                                      << "";
    QTest::newRow("200 without member") << 200 << QByteArray(R"({"result": 5})") << 0.0 << ""
                                        << "Connection Error";
    QTest::newRow("200 not json") << 200 << QByteArray("<html>ok</html>") << 0.0 << ""
                                  << "Connection Error";
    QTest::newRow("500 with error") << 500 << QByteArray(R"({"error": "Invalid parameter: periods"})") << 0.0
                                    << "Failed to calculate present value: Invalid parameter: periods"
                                    << "";
    QTest::newRow("500 without error") << 500 << QByteArray(R"({"message": "x"})") << 0.0
                                       << "Failed to calculate present value: Unknown error"
                                       << "";
    QTest::newRow("500 not json") << 500 << QByteArray("Internal Server Error") << 0.0 << ""
                                  << "Connection Error";
    QTest::newRow("no server") << 0 << QByteArray() << 0.0 << ""
                               << "Connection Error";
  }
  void present_value_outcomes() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(double, value);
    QFETCH(QString, box);
    QFETCH(QString, notice);
    if (status == 0) {
      // A port that nobody listens on any more.
      const QString url = server->base_url();
      server.reset();
      qputenv("KELM_API_BASE_URL", url.toUtf8());
    } else {
      reply(status, body, status == 200 && body.startsWith('<') ? "text/html" : "application/json");
    }
    FinancialPlanning page;
    MessageBoxes::clear_shown();
    const double got = page.calculate_present_value(QStringLiteral("Annuity"), annuity_parameters());
    QCOMPARE(got, value);

    QStringList boxes;
    for (const auto &b : MessageBoxes::shown()) {
      QCOMPARE(b.title, QStringLiteral("Error"));
      QCOMPARE(b.kind, kelm::ui::BoxKind::Warning);
      boxes << b.text;
    }
    QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(notice_titles(), notice.isEmpty() ? QStringList() : QStringList{notice});
    if (!notice.isEmpty()) QCOMPARE(CustomDialog::shown().first().button_text, QStringLiteral("Done"));
  }

  void request_body_is_exact() {
    reply(200, R"({"present_value": 1})");
    FinancialPlanning page;
    Json params = annuity_parameters(" 1_000 ");
    page.calculate_present_value(QStringLiteral("Annuity"), params);
    QCOMPARE(server->requests().size(), 1);
    const RecordedRequest &r = server->requests().first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QByteArray(kPath));
    QVERIFY(r.headers.value("content-type").startsWith("application/json"));
    const auto sent = kelm::parse_json(r.body);
    QVERIFY(sent.has_value());
    // Members in this order, the parameter texts exactly as typed.
    QCOMPARE(QByteArray::fromStdString(sent->dump()),
             QByteArray(R"({"item_type":"Annuity","parameters":{"cash_flow":" 1_000 ","discount_rate":"5",)"
                        R"("periods":"10","start_period":"0"}})"));
  }

  // The whole add flow through the real dialogs and the real stand-in service.
  void add_flow_through_dialogs_and_standin() {
    StandinProcess standin;
    QVERIFY2(standin.is_running(), qPrintable(standin.error()));
    qputenv("KELM_API_BASE_URL", standin.base_url().toUtf8());
    FinancialPlanning page;
    // A Save of an empty sheet may have cleared the marker; the next add sets it again.
    store_value(keys::complete, false);

    when_dialog_opens([](QDialog *d) {
      auto *dialog = qobject_cast<kelm::AssetInputDialog *>(d);
      QVERIFY(dialog);
      dialog->item_name_input->setText(QStringLiteral("  Pension  "));
      dialog->asset_type_combo->setCurrentText(QStringLiteral("Annuity"));
      dialog->cash_flow_input->setText(QStringLiteral("1000"));
      dialog->discount_rate_input->setText(QStringLiteral("5"));
      dialog->periods_input->setText(QStringLiteral("10"));
      dialog->start_period_input->setText(QStringLiteral("0"));
      dialog->confirm_button->click();
    });
    QTest::mouseClick(page.add_asset_button, Qt::LeftButton);
    QCOMPARE(page.assets.size(), 1);
    QCOMPARE(page.assets[0].name, QStringLiteral("  Pension  "));  // as typed
    QCOMPARE(page.assets[0].type, QStringLiteral("Annuity"));
    QCOMPARE(page.assets[0].parameters, annuity_parameters());
    QCOMPARE(rows_of(page.assets_list_layout).first().amount, QStringLiteral("$7,721.73"));
    QCOMPARE(rows_of(page.assets_list_layout).first().name, QStringLiteral("  Pension  "));
    QVERIFY(Store::credentials().flag(keys::complete, false));

    when_dialog_opens([](QDialog *d) {
      auto *dialog = qobject_cast<kelm::LiabilityInputDialog *>(d);
      QVERIFY(dialog);
      dialog->item_name_input->setText(QStringLiteral("Card"));
      dialog->liability_type_combo->setCurrentText(QStringLiteral("Credit Line-Outstanding Loan"));
      dialog->credit_limit_input->setText(QStringLiteral("5000"));
      dialog->current_balance_input->setText(QStringLiteral("8721.73"));
      dialog->interest_rate_input->setText(QStringLiteral("19.9"));
      dialog->confirm_button->click();
    });
    QTest::mouseClick(page.add_liability_button, Qt::LeftButton);
    QCOMPARE(page.liabilities.size(), 1);
    QCOMPARE(page.liabilities[0].present_value, 8721.73);
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $-1,000.00"));
    QVERIFY(MessageBoxes::shown().isEmpty());
    QVERIFY(CustomDialog::shown().isEmpty());
    // Adding does not save.
    QVERIFY(!Store::credentials().contains(keys::assets));
  }

  void cancelled_dialog_changes_nothing() {
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("Kept"), QStringLiteral("Annuity"), 10.0, annuity_parameters());
    page.update_totals();
    when_dialog_opens([](QDialog *d) {
      auto *dialog = qobject_cast<kelm::AssetInputDialog *>(d);
      QVERIFY(dialog);
      dialog->item_name_input->setText(QStringLiteral("Typed"));
      dialog->cash_flow_input->setText(QStringLiteral("5"));
      dialog->cancel_button->click();
    });
    page.add_asset();
    when_dialog_opens([](QDialog *d) { d->reject(); });
    page.add_liability();
    QCOMPARE(names_of(page.assets_list_layout), QStringList{QStringLiteral("Kept")});
    QCOMPARE(page.liabilities_list_layout->count(), 0);
    QCOMPARE(page.asset_widgets.size(), 1);
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $10.00"));
    QVERIFY(server->requests().isEmpty());
  }

  // A failed request still adds the item at 0, after its message.
  void failed_present_value_adds_zero_row_after_message() {
    reply(500, R"({"error": "down"})");
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("Base"), QStringLiteral("Annuity"), 250.0, annuity_parameters());
    page.update_totals();
    qsizetype rows_when_box_shown = -1;
    MessageBoxes::set_answerer([&](const kelm::ui::ShownBox &) {
      rows_when_box_shown = page.assets_list_layout->count();
      return QMessageBox::Ok;
    });
    when_dialog_opens([](QDialog *d) {
      auto *dialog = qobject_cast<kelm::AssetInputDialog *>(d);
      dialog->item_name_input->setText(QStringLiteral("Broken"));
      dialog->cash_flow_input->setText(QStringLiteral("1"));
      dialog->discount_rate_input->setText(QStringLiteral("1"));
      dialog->periods_input->setText(QStringLiteral("1"));
      dialog->start_period_input->setText(QStringLiteral("0"));
      dialog->confirm_button->click();
    });
    page.add_asset();
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    QCOMPARE(rows_when_box_shown, 1);
    const auto rows = rows_of(page.assets_list_layout);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].number, QStringLiteral("2"));
    QCOMPARE(rows[1].amount, QStringLiteral("$0.00"));
    QCOMPARE(page.assets[1].present_value, 0.0);
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $250.00"));
  }

  void rows_show_amounts_and_plain_names() {
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("<b>Gold</b>"), QStringLiteral("Annuity"), 1234.5678, Json::object());
    page.add_liability_item(QStringLiteral(" "), QStringLiteral("Amortizing Loan"), -1500.0, Json::object());
    page.add_liability_item(QStringLiteral("Big"), QStringLiteral("Amortizing Loan"), 2500000.0, Json::object());
    page.update_totals();
    const auto assets = rows_of(page.assets_list_layout);
    QCOMPARE(assets[0].amount, QStringLiteral("$1,234.57"));
    QCOMPARE(page.assets[0].present_value, 1234.5678);  // the record keeps every digit
    auto *name_label = row_at(page.assets_list_layout, 0)->findChildren<QLabel *>()[1];
    QCOMPARE(name_label->textFormat(), Qt::PlainText);
    const auto liabilities = rows_of(page.liabilities_list_layout);
    QCOMPARE(liabilities[0].name, QStringLiteral(" "));
    QCOMPARE(liabilities[0].amount, QStringLiteral("$-1,500.00"));
    QCOMPARE(liabilities[1].amount, QStringLiteral("$2,500,000.00"));
    QCOMPARE(numbers_of(page.liabilities_list_layout), (QStringList{"1", "2"}));
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $-2,497,265.43"));
  }

  // A 60-character name or an amount of 1e300 gives way: every row keeps its "-" button
  // and its amount inside the column, and a shortened text shows whole as a tooltip.
  void long_texts_keep_every_control_in_reach() {
    FinancialPlanning page;
    const QString long_name(60, u'W');
    page.add_asset_item(long_name, QStringLiteral("Annuity"), 1234.5, Json::object());
    page.add_asset_item(QStringLiteral("Huge"), QStringLiteral("Annuity"), 1e300, Json::object());
    page.add_asset_item(QStringLiteral("Short"), QStringLiteral("Annuity"), 1.0, Json::object());
    page.add_liability_item(QStringLiteral("Loan"), QStringLiteral("Amortizing Loan"), -1e300, Json::object());
    page.update_totals();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    page.grab();  // paints every label once

    for (QVBoxLayout *layout : {page.assets_list_layout, page.liabilities_list_layout}) {
      QWidget *viewport = layout->parentWidget()->parentWidget();
      for (int i = 0; i < layout->count(); ++i) {
        QFrame *row = row_at(layout, i);
        const QRect in_view(row->mapTo(viewport, QPoint(0, 0)), row->size());
        QVERIFY2(viewport->rect().contains(in_view), qPrintable(QStringLiteral("row %1 leaves its column").arg(i)));
        QPushButton *button = delete_button_of(row);
        QVERIFY(row->rect().contains(button->geometry()));
        QVERIFY(button->isVisible());
        const auto labels = row->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
        for (QLabel *label : labels) {
          QVERIFY(row->rect().contains(label->geometry()));
          QVERIFY(label->geometry().right() < button->geometry().left());
        }
      }
    }
    auto label = [&](QVBoxLayout *layout, int row, int index) {
      return row_at(layout, row)->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)[index];
    };
    // The long name is shortened, keeps its whole text, and shows it as a tooltip.
    QLabel *name = label(page.assets_list_layout, 0, 1);
    QCOMPARE(name->text(), long_name);
    QCOMPARE(name->toolTip(), long_name);
    QVERIFY(name->width() < name->fontMetrics().horizontalAdvance(long_name));
    // Its amount is whole beside it; short texts get no tooltip.
    QLabel *amount = label(page.assets_list_layout, 0, 2);
    QVERIFY(amount->width() >= amount->fontMetrics().horizontalAdvance(amount->text()));
    QVERIFY(amount->toolTip().isEmpty());
    QVERIFY(label(page.assets_list_layout, 2, 1)->toolTip().isEmpty());
    // An amount beyond any real sheet gives way too, whole in its tooltip.
    QCOMPARE(label(page.assets_list_layout, 1, 2)->toolTip(), kelm::format_amount(1e300));
    // So does the net worth, and Save and Print stay on the page.
    QVERIFY(page.central_frame->rect().contains(page.net_worth_widget->geometry()));
    for (QPushButton *b : {page.save_button, page.print_button})
      QVERIFY(page.central_frame->rect().contains(QRect(b->mapTo(page.central_frame, QPoint(0, 0)), b->size())));
  }

  void save_writes_keys_then_notice_then_signal_data() {
    QTest::addColumn<QList<double>>("asset_values");
    QTest::addColumn<QList<double>>("liability_values");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<double>("worth");
    QTest::addColumn<QString>("band");
    QTest::newRow("empty sheet") << QList<double>{} << QList<double>{} << false << 0.0 << "Medium";
    QTest::newRow("exactly zero") << QList<double>{1000.0} << QList<double>{1000.0} << true << 0.0 << "Medium";
    QTest::newRow("only a liability") << QList<double>{} << QList<double>{0.01} << true << -0.01 << "High";
    QTest::newRow("negative") << QList<double>{1000.0} << QList<double>{1500.0} << true << -500.0 << "High";
    QTest::newRow("just below 50000") << QList<double>{49999.99} << QList<double>{} << true << 49999.99 << "Medium";
    QTest::newRow("exactly 50000") << QList<double>{30000.0, 20000.0} << QList<double>{} << true << 50000.0 << "Low";
    QTest::newRow("zero-valued item") << QList<double>{0.0} << QList<double>{} << true << 0.0 << "Medium";
  }
  void save_writes_keys_then_notice_then_signal() {
    QFETCH(QList<double>, asset_values);
    QFETCH(QList<double>, liability_values);
    QFETCH(bool, complete);
    QFETCH(double, worth);
    QFETCH(QString, band);

    FinancialPlanning page;
    int i = 0;
    for (double v : asset_values)
      page.add_asset_item(QStringLiteral("A%1").arg(++i), QStringLiteral("Annuity"), v, annuity_parameters());
    for (double v : liability_values)
      page.add_liability_item(QStringLiteral("L%1").arg(++i), QStringLiteral("Amortizing Loan"), v, Json::object());
    page.update_totals();

    int emitted = 0;
    int emitted_when_notice_ran = -1;
    QString band_when_notice_ran;
    connect(&page, &FinancialPlanning::data_saved, this, [&] {
      ++emitted;
      // Listeners open the store afresh and must see the new sheet.
      QCOMPARE(Store::credentials().text(keys::expected_return_range), band);
    });
    on_notice = [&](CustomDialog &) {
      emitted_when_notice_ran = emitted;
      band_when_notice_ran = Store::credentials().text(keys::expected_return_range);
    };
    QTest::mouseClick(page.save_button, Qt::LeftButton);

    QCOMPARE(notice_titles(), QStringList{QStringLiteral("Sheet Saved")});
    QCOMPARE(emitted_when_notice_ran, 0);  // not before the notice was closed
    QCOMPARE(band_when_notice_ran, band);  // keys were written before it was shown
    QCOMPARE(emitted, 1);

    // What a fresh reader of the real store file sees.
    QSettings file(QStringLiteral("KELM"), QStringLiteral("UserCredential"));
    QVERIFY(QFile::exists(file.fileName()));
    Store store = Store::credentials();
    QCOMPARE(store.text(keys::assets), kelm::write_balance_sheet_items(page.assets));
    QCOMPARE(store.text(keys::liabilities), kelm::write_balance_sheet_items(page.liabilities));
    if (asset_values.isEmpty()) QCOMPARE(store.text(keys::assets), QStringLiteral("[]"));
    QCOMPARE(store.flag(keys::complete, !complete), complete);
    QCOMPARE(store.number(keys::net_worth), std::optional<double>(worth));
    QCOMPARE(store.text(keys::expected_return_range), band);
    // Saving does not touch the label.
    QCOMPARE(page.net_worth_label->text(), kelm::net_worth_text(worth));
  }

  // The disk work of a Save runs off the GUI thread. Here it waits for the store's lock,
  // held by another writer: meanwhile the window goes on (its timer, which lets the lock
  // go, runs), the pointer shows it busy, a second click on Save is dropped, and nothing
  // is told. "Sheet Saved" comes once the sheet is on disk, data_saved after it, once.
  void save_waits_off_the_gui_thread() {
    FinancialPlanning page;
    page.show();
    page.add_asset_item(QStringLiteral("Car"), QStringLiteral("Annuity"), 1000.0, annuity_parameters());
    page.update_totals();
    const QByteArray lock = QFile::encodeName(Store::credentials().file_name() + QStringLiteral(".lock"));
    int held = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    auto let_go = qScopeGuard([&] {
      kelm::set_store_lock_wait_observer(nullptr);
      if (held >= 0) ::close(held);
    });
    bool waited_off_gui_thread = false;
    bool waited_on_gui_thread = false;
    kelm::set_store_lock_wait_observer([&] {
      (QThread::currentThread() == qApp->thread() ? waited_on_gui_thread : waited_off_gui_thread) = true;
    });
    QStringList order;
    QSignalSpy saved(&page, &FinancialPlanning::data_saved);
    connect(&page, &FinancialPlanning::data_saved, this, [&] { order << QStringLiteral("data_saved"); });
    on_notice = [&](CustomDialog &d) {
      order << d.title_label->text();
      // Told only once it is on disk.
      if (kelm::read_balance_sheet_items(Store::credentials().text(keys::assets)).value_or(QList<BalanceSheetItem>{})
              .size() != 1)
        order << QStringLiteral("told before written");
    };
    QTimer::singleShot(300, &page, [&] {
      const QCursor *pointer = QGuiApplication::overrideCursor();
      order << (pointer && pointer->shape() == Qt::WaitCursor ? QStringLiteral("busy") : QStringLiteral("not busy"));
      QTest::mouseClick(page.save_button, Qt::LeftButton);
      if (!notice_titles().isEmpty() || !MessageBoxes::shown().isEmpty()) order << QStringLiteral("told while writing");
      ::close(std::exchange(held, -1));
    });
    QTest::mouseClick(page.save_button, Qt::LeftButton);
    QCOMPARE(order, (QStringList{QStringLiteral("busy"), QStringLiteral("Sheet Saved"), QStringLiteral("data_saved")}));
    QVERIFY(waited_off_gui_thread);
    QVERIFY(!waited_on_gui_thread);
    QCOMPARE(saved.count(), 1);
    QVERIFY(MessageBoxes::shown().isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  // A store that cannot be written: an "Error" box with the reason, no "Sheet Saved", no
  // data_saved, and the sheet still on the page.
  void failed_save_is_reported_not_announced() {
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("Car"), QStringLiteral("Annuity"), 1000.0, annuity_parameters());
    page.update_totals();
    Store::credentials().sync();
    // A folder where the settings file should be: nothing can write the file, not even root.
    const QString path = Store::credentials().raw().fileName();
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));
    QSignalSpy saved(&page, &FinancialPlanning::data_saved);
    QString said;
    press_save_refused(page, &said);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(names_of(page.assets_list_layout), QStringList{QStringLiteral("Car")});
    QCOMPARE(page.assets.size(), 1);

    // Once the file can be written again, the same Save goes through.
    QVERIFY(QDir(path).removeRecursively());
    MessageBoxes::clear_shown();
    page.save_balance_sheet();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(notice_titles(), QStringList{QStringLiteral("Sheet Saved")});
    QVERIFY(MessageBoxes::shown().isEmpty());
    QCOMPARE(kelm::read_balance_sheet_items(Store::credentials().text(keys::assets))->size(), 1);
  }

  // Save with the disk full (or the file size limited, which works anywhere): "Error" with
  // the reason, no "Sheet Saved", no data_saved; the next start finds the saved sheet, the
  // user and every other key as they were.
  void save_on_a_full_disk_keeps_what_was_saved_data() {
    QTest::addColumn<bool>("small_disk");
    QTest::newRow("full disk") << true;
    QTest::newRow("file size limit") << false;
  }
  void save_on_a_full_disk_keeps_what_was_saved() {
    QFETCH(bool, small_disk);
    SmallDisk disk;
    if (small_disk) {
      QString why;
      if (!disk.mount(&why)) QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + why));
    }
    {
      Store s = Store::credentials();
      s.set(keys::user_id, 7);
      s.set(keys::username, QStringLiteral("ann"));
      s.set(keys::risk_level, QStringLiteral("Medium"));
      QVERIFY(s.write());
    }
    {
      FinancialPlanning page;
      for (int i = 0; i < 20; ++i)
        page.add_asset_item(QStringLiteral("Car %1").arg(i), QStringLiteral("Annuity"), 1000.0, annuity_parameters());
      page.add_liability_item(QStringLiteral("Loan"), QStringLiteral("Annuity"), 500.0, annuity_parameters());
      page.save_balance_sheet();
      QCOMPARE(notice_titles(), QStringList{QStringLiteral("Sheet Saved")});
    }
    const QString path = Store::credentials().raw().fileName();
    const QByteArray before = [&] {
      QFile f(path);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    CustomDialog::clear_shown();
    MessageBoxes::clear_shown();

    {
      FinancialPlanning page;
      for (int i = 0; i < 100; ++i)
        page.add_asset_item(QStringLiteral("House %1").arg(i), QStringLiteral("Annuity"), 10.0, annuity_parameters());
      QSignalSpy saved(&page, &FinancialPlanning::data_saved);
      {
        std::optional<FileSizeLimit> limit;
        if (small_disk)
          disk.fill(8 * 1024);
        else
          limit.emplace(static_cast<rlim_t>(before.size() + 1024));
        QTest::mouseClick(page.save_button, Qt::LeftButton);
      }
      QCOMPARE(saved.count(), 0);
      QVERIFY(CustomDialog::shown().isEmpty());
      QCOMPARE(MessageBoxes::shown().size(), 1);
      QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Error"));
      QVERIFY2(MessageBoxes::shown()[0].text.startsWith(QStringLiteral("The balance sheet could not be saved: ")),
               qPrintable(MessageBoxes::shown()[0].text));
      QCOMPARE(page.assets.size(), 120);
    }
    disk.empty();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    MessageBoxes::clear_shown();
    const FinancialPlanning next;
    QVERIFY(MessageBoxes::shown().isEmpty());
    QCOMPARE(next.assets.size(), 20);
    QCOMPARE(next.liabilities.size(), 1);
    QCOMPARE(next.net_worth_label->text(), QStringLiteral("Net Worth: $19,500.00"));
    const Store store = Store::credentials();
    QCOMPARE(store.whole(keys::user_id), std::optional<qint64>(7));
    QCOMPARE(store.text(keys::username), QStringLiteral("ann"));
    QCOMPARE(store.text(keys::risk_level), QStringLiteral("Medium"));
    QCOMPARE(store.number(keys::net_worth), std::optional<double>(19500.0));
    QCOMPARE(store.text(keys::expected_return_range), QStringLiteral("Medium"));
  }

  // A Save over a settings file the user may not replace (made unreadable, or read-only):
  // "Error" with the file named, no "Sheet Saved", no data_saved, and the file byte for
  // byte. (For root, who may read any file, a file nobody may write stands for both.)
  void save_over_a_store_that_may_not_be_replaced_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("unreadable 0000") << 0000;
    QTest::newRow("read-only 0400") << 0400;
  }
  void save_over_a_store_that_may_not_be_replaced() {
    QFETCH(int, mode);
    {
      Store s = Store::credentials();
      s.set(keys::user_id, 7);
      s.set(keys::username, QStringLiteral("ann"));
      s.set(keys::risk_level, QStringLiteral("Medium"));
      s.set(keys::complete, true);
      QVERIFY(s.write());
    }
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("Car"), QStringLiteral("Annuity"), 1000.0, annuity_parameters());
    const QString path = Store::credentials().file_name();
    const QByteArray before = [&] {
      QFile f(path);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    const auto restore = qScopeGuard([&path] { ::chmod(QFile::encodeName(path).constData(), 0600); });
    QString said;
    press_save_refused(page, &said);
    if (QTest::currentTestFailed()) return;
    QVERIFY2(said.contains(path), qPrintable(said));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(page.assets.size(), 1);
  }

  // A settings file larger than KELM reads: the page starts empty and says that it could
  // not read the file, which file, and what to do; the file stays as it is.
  void oversized_settings_file_is_told() {
    const QByteArray content = make_oversized_credentials();
    QVERIFY(!content.isEmpty());
    const QString path = Store::credentials().file_name();
    const auto remove_it = qScopeGuard([&path] { QFile::remove(path); });
    MessageBoxes::clear_shown();
    FinancialPlanning page;
    QVERIFY(page.assets.isEmpty());
    // The mark of planning started cannot be written either, and says so after it.
    QCOMPARE(MessageBoxes::shown().size(), 2);
    QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Data Error"));
    QCOMPARE(MessageBoxes::shown()[1].title, QStringLiteral("Error"));
    const QString said = MessageBoxes::shown()[0].text;
    QVERIFY2(said.contains(QStringLiteral("could not be read")), qPrintable(said));
    QVERIFY2(said.contains(path), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("move it aside")), qPrintable(said));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == content);
  }

  // Names of most of a megabyte each (eight of them fill the settings file nearly to its
  // bound) are cut before a row measures them, shown as plain text, and saved back whole.
  // The time the page takes is printed for the record.
  void long_stored_names_are_cut_before_they_are_shown() {
    QStringList items;
    QStringList names;
    for (int i = 0; i < 8; ++i) {
      names << QString(QChar(u'a' + i)) + QStringLiteral("<b>") + QString(900 * 1024, u'n');
      items << QStringLiteral("{\"name\": \"%1\", \"type\": \"Annuity\", \"present_value\": 1.0, "
                              "\"parameters\": {}}")
                   .arg(names.last());
    }
    const QString stored = QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    {
      Store s = Store::credentials();
      s.set(keys::assets, stored);
      QVERIFY(s.write());
    }
    QElapsedTimer timer;
    timer.start();
    FinancialPlanning page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    qInfo("8 stored names of 900 KiB: page built and painted in %lld ms", static_cast<long long>(timer.elapsed()));
    QVERIFY(MessageBoxes::shown().isEmpty());
    const QList<RowTexts> rows = rows_of(page.assets_list_layout);
    QCOMPARE(rows.size(), 8);
    for (int i = 0; i < rows.size(); ++i) {
      QCOMPARE(rows[i].name.size(), kelm::kMaxStoredNameShown);
      QVERIFY(names[i].startsWith(rows[i].name.chopped(1)));
    }
    const auto labels =
        page.assets_list_layout->itemAt(0)->widget()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(labels.value(1)->textFormat(), Qt::PlainText);

    page.save_balance_sheet();
    QCOMPARE(notice_titles(), QStringList{QStringLiteral("Sheet Saved")});
    QCOMPARE(Store::credentials().text(keys::assets), stored);
  }

  // A column beyond the item bound (1 001 items, saved by a version without the bound)
  // is refused and told as too large, with its "+" off. Every Save then saves the rest
  // and the totals, says that the net worth leaves the refused column out, and leaves
  // that column's stored text byte for byte; the next page still finds it. A Save of
  // more items than the next start reads is refused.
  void stored_columns_are_bounded() {
    QStringList items;
    for (qsizetype i = 0; i <= qsizetype(kelm::kMaxStoredItems); ++i)
      items << QStringLiteral("{\"name\": \"A\", \"type\": \"Annuity\", \"present_value\": 1.0}");
    const QString stored = QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    {
      Store s = Store::credentials();
      s.set(keys::assets, stored);
      s.set(keys::complete, true);
      QVERIFY(s.write());
    }
    const QByteArray stored_assets = stored_line(keys::assets);
    QVERIFY(stored_assets.size() > stored.size());
    {
      FinancialPlanning page;
      QCOMPARE(MessageBoxes::shown().size(), 1);
      QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Data Error"));
      QVERIFY2(MessageBoxes::shown()[0].text.contains(
                   QStringLiteral("assets: the stored balance sheet is too large to read: a list in it has more than "
                                  "1000 items")),
               qPrintable(MessageBoxes::shown()[0].text));
      QVERIFY(page.assets.isEmpty());
      QVERIFY(!page.add_asset_button->isEnabled());
      QVERIFY(page.add_liability_button->isEnabled());
      QCOMPARE(Store::credentials().text(keys::assets), stored);

      const QString note = QStringLiteral(
          "The saved assets could not be read: they stay as they were, and the net worth leaves them out.");
      for (const double value : {50.0, 70.0}) {
        MessageBoxes::clear_shown();
        CustomDialog::clear_shown();
        page.add_liability_item(QStringLiteral("Debt"), QStringLiteral("Amortizing Loan"), value, Json::object());
        page.update_totals();
        QSignalSpy saved(&page, &FinancialPlanning::data_saved);
        QTest::mouseClick(page.save_button, Qt::LeftButton);
        QVERIFY2(MessageBoxes::shown().isEmpty(), qPrintable(MessageBoxes::shown().value(0).text));
        QCOMPARE(saved.count(), 1);
        QCOMPARE(notice_titles(), QStringList{QStringLiteral("Sheet Saved")});
        QCOMPARE(CustomDialog::shown()[0].message, note);
        QCOMPARE(stored_line(keys::assets), stored_assets);
        QCOMPARE(kelm::read_balance_sheet_items(Store::credentials().text(keys::liabilities))->size(),
                 page.liabilities.size());
        // The net worth of what was read: the liabilities alone.
        QCOMPARE(Store::credentials().number(keys::net_worth), std::optional<double>(value == 50.0 ? -50.0 : -120.0));
        QVERIFY(Store::credentials().flag(keys::complete, false));
      }
      // Deleting every readable item still leaves a sheet: the refused column is saved.
      while (page.liabilities_list_layout->count() > 0)
        QTest::mouseClick(delete_button_of(row_at(page.liabilities_list_layout, 0)), Qt::LeftButton);
      page.save_balance_sheet();
      QCOMPARE(Store::credentials().number(keys::net_worth), std::optional<double>(0.0));
      QVERIFY(Store::credentials().flag(keys::complete, false));
      QCOMPARE(stored_line(keys::assets), stored_assets);
    }
    // The next page finds the column as it was, refused again.
    MessageBoxes::clear_shown();
    {
      FinancialPlanning again;
      QCOMPARE(MessageBoxes::shown().size(), 1);
      QVERIFY(!again.add_asset_button->isEnabled());
      QVERIFY(again.liabilities.isEmpty());
    }

    {
      Store s = Store::credentials();
      s.set(keys::assets, QStringLiteral("[]"));
      QVERIFY(s.write());
    }
    MessageBoxes::clear_shown();
    FinancialPlanning page;
    QVERIFY(MessageBoxes::shown().isEmpty());
    for (qsizetype i = 0; i <= qsizetype(kelm::kMaxStoredItems); ++i)
      page.assets.append(BalanceSheetItem{QStringLiteral("B"), QStringLiteral("Annuity"), 1.0, Json::object(), Json()});
    QSignalSpy saved(&page, &FinancialPlanning::data_saved);
    page.save_balance_sheet();
    QCOMPARE(saved.count(), 0);
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].text,
             QStringLiteral("The balance sheet could not be saved: a column lists more than 1000 items, more than "
                            "KELM reads back."));
    QCOMPARE(Store::credentials().text(keys::assets), QStringLiteral("[]"));
  }

  // A settings file of random bytes is damaged, not unwritable: the page marks planning
  // as started without a word, and every Save is saved and told so.
  void damaged_settings_file_is_saved_over() {
    {
      QFile file(Store::credentials().raw().fileName());
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      QRandomGenerator random(28);
      QByteArray bytes(4096, Qt::Uninitialized);
      for (char &b : bytes) b = static_cast<char>(random.bounded(256));
      file.write(bytes);
    }
    FinancialPlanning page;
    QVERIFY2(MessageBoxes::shown().isEmpty(), qPrintable(MessageBoxes::shown().value(0).text));
    QVERIFY(Store::credentials().flag(keys::complete, false));
    for (int i = 0; i < 2; ++i) {
      page.add_asset_item(QStringLiteral("Car %1").arg(i), QStringLiteral("Annuity"), 1000.0, annuity_parameters());
      page.save_balance_sheet();
      QVERIFY2(MessageBoxes::shown().isEmpty(), qPrintable(MessageBoxes::shown().value(0).text));
      QCOMPARE(notice_titles().size(), i + 1);
      QCOMPARE(notice_titles().last(), QStringLiteral("Sheet Saved"));
      QCOMPARE(kelm::read_balance_sheet_items(Store::credentials().text(keys::assets))->size(), i + 1);
    }
  }

  // Every recount marks planning as started for the home page. A store that cannot take
  // the mark says so, rather than leaving the home page to believe nothing was planned.
  void failed_complete_mark_is_reported() {
    FinancialPlanning page;
    const QString path = Store::credentials().raw().fileName();
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path));
    const auto unblock = qScopeGuard([&path] { QDir(path).removeRecursively(); });
    MessageBoxes::clear_shown();

    page.add_asset_item(QStringLiteral("Car"), QStringLiteral("Annuity"), 1000.0, annuity_parameters());
    page.update_totals();

    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Error"));
    QVERIFY2(MessageBoxes::shown()[0].text.startsWith(QStringLiteral("The planning status could not be saved: ")),
             qPrintable(MessageBoxes::shown()[0].text));
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $1,000.00"));

    // Once the file can be written again, the next recount marks it.
    QVERIFY(QDir(path).removeRecursively());
    MessageBoxes::clear_shown();
    page.update_totals();
    QVERIFY(MessageBoxes::shown().isEmpty());
    QVERIFY(Store::credentials().flag(keys::complete, false));
  }

  // Sheets of an earlier installation: NaN and Infinity where it had no value, and a name
  // that begins with U+FEFF. They load, count as 0, and are written back finite, with
  // every character of the name kept.
  void sheet_of_an_earlier_installation() {
    // The mark stands as the escape \ufeff in the stored text, as it was written.
    const QString stored_assets = QStringLiteral(
        "[{\"name\": \"\\ufeffGold\", \"type\": \"Annuity\", \"present_value\": NaN, "
        "\"parameters\": {\"cash_flow\": \"\\ufeff1\"}}, "
        "{\"name\": \"House\", \"type\": \"Annuity\", \"present_value\": 250.5, \"parameters\": {}}]");
    store_value(keys::assets, stored_assets);
    store_value(keys::liabilities, QStringLiteral(R"([{"name": "Loan", "present_value": Infinity}, )"
                                                  R"({"name": "Odd", "present_value": -Infinity}])"));
    Store::credentials().sync();
    FinancialPlanning page;
    QVERIFY(MessageBoxes::shown().isEmpty());
    const auto assets = rows_of(page.assets_list_layout);
    QCOMPARE(assets.size(), 2);
    QCOMPARE(page.assets[0].name, QString(QChar(0xFEFF)) + QStringLiteral("Gold"));
    QCOMPARE(assets[0].amount, QStringLiteral("$0.00"));
    QCOMPARE(assets[1].amount, QStringLiteral("$250.50"));
    QCOMPARE(rows_of(page.liabilities_list_layout)[0].amount, QStringLiteral("$0.00"));
    QCOMPARE(rows_of(page.liabilities_list_layout)[1].amount, QStringLiteral("$0.00"));
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $250.50"));

    page.save_balance_sheet();
    QString expected = stored_assets;
    expected.replace(QStringLiteral("NaN"), QStringLiteral("0.0"));
    QCOMPARE(Store::credentials().text(keys::assets), expected);
    QCOMPARE(Store::credentials().text(keys::liabilities),
             QStringLiteral(R"([{"name": "Loan", "present_value": 0.0}, {"name": "Odd", "present_value": 0.0}])"));
    QCOMPARE(Store::credentials().number(keys::net_worth), std::optional<double>(250.5));

    // Deleting a row whose stored value was not finite removes its record.
    page.delete_liability_item(row_at(page.liabilities_list_layout, 1));
    QCOMPARE(page.liabilities.size(), 1);
    QCOMPARE(page.liabilities[0].name, QStringLiteral("Loan"));
  }

  void stored_text_is_the_record_form() {
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("Car"), QStringLiteral("Annuity"), 1000.0, annuity_parameters("100"));
    page.save_balance_sheet();
    QCOMPARE(Store::credentials().text(keys::assets),
             QStringLiteral(R"([{"name": "Car", "type": "Annuity", "present_value": 1000.0, "parameters": )"
                            R"({"cash_flow": "100", "discount_rate": "5", "periods": "10", "start_period": "0"}}])"));
  }

  // Save, throw the page away, build a new one over the same store file.
  void reload_in_new_page() {
    {
      FinancialPlanning page;
      page.add_asset_item(QStringLiteral("Café"), QStringLiteral("Annuity"), 1234.5678, annuity_parameters());
      page.add_asset_item(QStringLiteral("Bonds"), QStringLiteral("Financial Capitals"), 20000.0, Json::object());
      page.add_liability_item(QStringLiteral("Mortgage"), QStringLiteral("Amortizing Loan"), 150000.0, Json::object());
      page.update_totals();
      page.save_balance_sheet();
      // Unsaved change: must not come back.
      page.add_asset_item(QStringLiteral("Unsaved"), QStringLiteral("Annuity"), 5.0, Json::object());
    }
    Store::credentials().sync();
    const QByteArray stored_assets = Store::credentials().text(keys::assets).toUtf8();

    FinancialPlanning page;
    QCOMPARE(names_of(page.assets_list_layout), (QStringList{QStringLiteral("Café"), QStringLiteral("Bonds")}));
    QCOMPARE(numbers_of(page.assets_list_layout), (QStringList{"1", "2"}));
    QCOMPARE(rows_of(page.assets_list_layout)[0].amount, QStringLiteral("$1,234.57"));
    QCOMPARE(rows_of(page.liabilities_list_layout)[0].amount, QStringLiteral("$150,000.00"));
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $-128,765.43"));
    QCOMPARE(page.assets[0].present_value, 1234.5678);
    QCOMPARE(page.assets[0].parameters, annuity_parameters());
    QCOMPARE(page.asset_widgets.size(), 2);
    QCOMPARE(page.liability_widgets.size(), 1);
    QVERIFY(server->requests().isEmpty());  // stored values are never asked for again
    QVERIFY(MessageBoxes::shown().isEmpty());
    // Loading and saving again gives the same text.
    page.save_balance_sheet();
    QCOMPARE(Store::credentials().text(keys::assets).toUtf8(), stored_assets);
  }

  void records_without_type_or_parameters_load() {
    store_value(keys::assets, QStringLiteral(R"([{"name": "Old", "present_value": 12}])"));
    Store::credentials().sync();
    FinancialPlanning page;
    QCOMPARE(names_of(page.assets_list_layout), QStringList{QStringLiteral("Old")});
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $12.00"));
    QVERIFY(MessageBoxes::shown().isEmpty());
  }

  // What another version of the program stored survives a load and a Save untouched.
  void stored_records_survive_load_and_save() {
    const QString assets = QStringLiteral(
        R"([{"name": "Old", "present_value": 12}, )"
        R"({"name": "Car", "type": "Annuity", "present_value": 1000.0, "parameters": {}, "currency": "EUR"}])");
    store_value(keys::assets, assets);
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("New"), QStringLiteral("Perpetuity"), 5.0, Json::object());
    page.save_balance_sheet();
    QCOMPARE(Store::credentials().text(keys::assets),
             assets.chopped(1) +
                 QStringLiteral(R"(, {"name": "New", "type": "Perpetuity", "present_value": 5.0, "parameters": {}}])"));
  }

  // A damaged stored column no longer keeps the page from being built.
  void damaged_store_data() {
    QTest::addColumn<QString>("assets_text");
    QTest::addColumn<QString>("liabilities_text");
    QTest::addColumn<QStringList>("asset_names");
    QTest::addColumn<QStringList>("liability_names");
    const QString good =
        QStringLiteral(R"([{"name": "Ok", "type": "Annuity", "present_value": 5.0, "parameters": {}}])");
    QTest::newRow("assets not json") << "not json [" << good << QStringList{} << QStringList{"Ok"};
    QTest::newRow("liabilities not a list") << good << R"({"name": "x"})" << QStringList{"Ok"} << QStringList{};
    QTest::newRow("list of numbers") << "[1, 2]" << good << QStringList{} << QStringList{"Ok"};
    QTest::newRow("record without name") << R"([{"present_value": 5}])" << good << QStringList{} << QStringList{"Ok"};
    QTest::newRow("present value as text")
        << R"([{"name": "A", "present_value": "5"}])" << good << QStringList{} << QStringList{"Ok"};
    QTest::newRow("both damaged") << "["
                                  << "]" << QStringList{} << QStringList{};
  }
  void damaged_store() {
    QFETCH(QString, assets_text);
    QFETCH(QString, liabilities_text);
    QFETCH(QStringList, asset_names);
    QFETCH(QStringList, liability_names);
    store_value(keys::assets, assets_text);
    store_value(keys::liabilities, liabilities_text);
    store_value(keys::complete, false);
    Store::credentials().sync();

    std::unique_ptr<FinancialPlanning> page;
    page = std::make_unique<FinancialPlanning>();  // must not throw
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Data Error"));
    QCOMPARE(MessageBoxes::shown()[0].kind, kelm::ui::BoxKind::Warning);
    QVERIFY(MessageBoxes::shown()[0].text.contains(QStringLiteral("could not be read")));
    QCOMPARE(names_of(page->assets_list_layout), asset_names);
    QCOMPARE(names_of(page->liabilities_list_layout), liability_names);
    QCOMPARE(page->assets.size(), asset_names.size());
    QCOMPARE(page->liabilities.size(), liability_names.size());
    // The stored texts stay as they were until the user saves.
    QCOMPARE(Store::credentials().text(keys::assets), assets_text);
    QCOMPARE(Store::credentials().text(keys::liabilities), liabilities_text);
    QVERIFY(Store::credentials().flag(keys::complete, false));
    // A refused column takes no new items; a Save saves the rest and leaves the refused
    // column's text as it is, saying that the net worth leaves it out.
    QCOMPARE(page->add_asset_button->isEnabled(), !asset_names.isEmpty());
    QCOMPARE(page->add_liability_button->isEnabled(), !liability_names.isEmpty());
    QSignalSpy saved(page.get(), &FinancialPlanning::data_saved);
    CustomDialog::clear_shown();
    page->save_balance_sheet();
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(notice_titles(), QStringList{QStringLiteral("Sheet Saved")});
    QVERIFY2(CustomDialog::shown()[0].message.contains(QStringLiteral("the net worth leaves them out")),
             qPrintable(CustomDialog::shown()[0].message));
    QCOMPARE(Store::credentials().text(keys::assets), assets_text);
    QCOMPARE(Store::credentials().text(keys::liabilities), liabilities_text);
    QCOMPARE(Store::credentials().number(keys::net_worth),
             std::optional<double>(asset_names.isEmpty() ? (liability_names.isEmpty() ? 0.0 : -5.0) : 5.0));
  }

  void delete_and_renumber() {
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("One"), QStringLiteral("Annuity"), 100.0, Json::object());
    page.add_asset_item(QStringLiteral("Two"), QStringLiteral("Annuity"), 200.0, Json::object());
    page.add_asset_item(QStringLiteral("Three"), QStringLiteral("Annuity"), 300.0, Json::object());
    page.add_liability_item(QStringLiteral("Debt"), QStringLiteral("Amortizing Loan"), 50.0, Json::object());
    page.update_totals();
    page.save_balance_sheet();
    const QString saved = Store::credentials().text(keys::assets);
    store_value(keys::complete, false);

    QPointer<QFrame> second = row_at(page.assets_list_layout, 1);
    QTest::mouseClick(delete_button_of(second), Qt::LeftButton);
    QCOMPARE(names_of(page.assets_list_layout), (QStringList{"One", "Three"}));
    QCOMPARE(numbers_of(page.assets_list_layout), (QStringList{"1", "2"}));
    QCOMPARE(page.assets.size(), 2);
    QCOMPARE(page.assets[1].name, QStringLiteral("Three"));
    QCOMPARE(page.asset_widgets.size(), 2);
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $350.00"));
    QVERIFY(Store::credentials().flag(keys::complete, false));  // every recount marks it
    QCOMPARE(Store::credentials().text(keys::assets), saved);   // deleting does not save
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(second.isNull());

    page.add_asset_item(QStringLiteral("Four"), QStringLiteral("Annuity"), 1.0, Json::object());
    QCOMPARE(numbers_of(page.assets_list_layout), (QStringList{"1", "2", "3"}));

    QTest::mouseClick(delete_button_of(row_at(page.liabilities_list_layout, 0)), Qt::LeftButton);
    QCOMPARE(page.liabilities_list_layout->count(), 0);
    QVERIFY(page.liabilities.isEmpty());
    QVERIFY(page.liability_widgets.isEmpty());
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $401.00"));
  }

  // A long sheet builds rows only down to a little below what its column shows and
  // keeps the room of the others, so the list scrolls over the whole sheet; the wheel
  // builds the rows it reaches. Numbers, adding, deleting, totals and saving cover every
  // record, built or not.
  void long_sheet_builds_rows_as_they_come_into_view() {
    // Over 65 535 px of rows: more than a widget's margins can hold.
    constexpr int kItems = 1000;
    QList<BalanceSheetItem> sheet;
    for (int i = 1; i <= kItems; ++i)
      sheet.append({QStringLiteral("Item %1").arg(i), QStringLiteral("Annuity"), double(i), Json::object(), Json()});
    store_value(keys::assets, kelm::write_balance_sheet_items(sheet));
    FinancialPlanning page;
    QCOMPARE(page.assets.size(), kItems);
    const int first_built = page.assets_list_layout->count();
    QVERIFY2(first_built >= 12 && first_built < 30, qPrintable(QString::number(first_built)));
    QCOMPARE(page.asset_widgets.size(), first_built);
    QStringList numbers, names;
    for (int i = 1; i <= first_built; ++i) {
      numbers << QString::number(i);
      names << QStringLiteral("Item %1").arg(i);
    }
    QCOMPARE(numbers_of(page.assets_list_layout), numbers);
    QCOMPARE(names_of(page.assets_list_layout), names);
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $500,500.00"));

    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    QWidget *viewport = page.assets_scroll_area->viewport();
    QScrollBar *bar = page.assets_scroll_area->verticalScrollBar();
    const int list_height = page.assets_list_widget->height();
    QVERIFY2(list_height >= kItems * 70 - 10, qPrintable(QString::number(list_height)));

    // Adding while rows are still to come keeps the record for its turn.
    page.add_asset_item(QStringLiteral("Added"), QStringLiteral("Annuity"), 1000.0, Json::object());
    page.update_totals();
    QCOMPARE(page.assets.size(), kItems + 1);
    QCOMPARE(page.assets_list_layout->count(), first_built);
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $501,500.00"));

    // Down to the end with the wheel, a few notches at a time: the rows in view are always
    // built and in place, and building them moves nothing.
    while (bar->value() < bar->maximum()) {
      const QPoint centre = viewport->rect().center();
      QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -360), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      const int before = bar->value();
      QCoreApplication::sendEvent(viewport, &wheel);
      QCoreApplication::processEvents();
      QVERIFY(bar->value() > before);
      const int built = page.assets_list_layout->count();
      const QFrame *last = row_at(page.assets_list_layout, built - 1);
      QVERIFY(built == kItems + 1 || last->mapTo(viewport, QPoint(0, last->height())).y() > viewport->height());
    }
    QCOMPARE(page.assets_list_widget->height(), list_height + 70);
    QCOMPARE(page.assets_list_layout->count(), kItems + 1);
    QCOMPARE(page.asset_widgets.size(), kItems + 1);
    const auto rows = rows_of(page.assets_list_layout);
    QCOMPARE(rows[kItems - 1].number, QStringLiteral("1000"));
    QCOMPARE(rows[kItems - 1].name, QStringLiteral("Item 1000"));
    QCOMPARE(rows[kItems].number, QStringLiteral("1001"));
    QCOMPARE(rows[kItems].name, QStringLiteral("Added"));
    const QFrame *last = row_at(page.assets_list_layout, kItems);
    QVERIFY(viewport->rect().contains(QRect(last->mapTo(viewport, QPoint(0, 0)), last->size())));
    // Every number can be read whole, from one digit to four.
    for (int i : {0, 9, 99, 999, 1000}) {
      const QLabel *number =
          row_at(page.assets_list_layout, i)->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)[0];
      QCOMPARE(number->text(), QString::number(i + 1));
      QVERIFY2(number->contentsRect().width() >= number->fontMetrics().horizontalAdvance(number->text()),
               qPrintable(QStringLiteral("%1 in %2 px").arg(number->text()).arg(number->contentsRect().width())));
      QVERIFY(number->width() >= 30);
    }

    // Rows far above the view are hidden in their place and shown again on the way back;
    // hiding moves nothing.
    QFrame *first = row_at(page.assets_list_layout, 0);
    const QRect first_place = first->geometry();
    QVERIFY(first->isHidden());
    bar->setValue(0);
    QCoreApplication::processEvents();
    QVERIFY(first->isVisible());
    QCOMPARE(first->geometry(), first_place);
    QVERIFY(row_at(page.assets_list_layout, kItems)->isHidden());
    QCOMPARE(page.assets_list_widget->height(), list_height + 70);

    page.delete_asset_item(row_at(page.assets_list_layout, 0));
    QCOMPARE(page.assets.size(), kItems);
    QCOMPARE(rows_of(page.assets_list_layout).first().name, QStringLiteral("Item 2"));
    QCOMPARE(rows_of(page.assets_list_layout).last().number, QString::number(kItems));
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $501,499.00"));
    page.save_balance_sheet();
    const auto saved = kelm::read_balance_sheet_items(Store::credentials().text(keys::assets));
    QVERIFY(saved.has_value());
    QCOMPARE(saved->size(), kItems);
    QCOMPARE(saved->last().name, QStringLiteral("Added"));
  }

  // Records have no identity: deleting a row removes the first equal record.
  void delete_with_equal_records() {
    FinancialPlanning page;
    page.add_liability_item(QStringLiteral("Same"), QStringLiteral("Amortizing Loan"), 10.0, Json::object());
    page.add_liability_item(QStringLiteral("Other"), QStringLiteral("Amortizing Loan"), 20.0, Json::object());
    page.add_liability_item(QStringLiteral("Same"), QStringLiteral("Amortizing Loan"), 10.0, Json::object());
    page.delete_liability_item(row_at(page.liabilities_list_layout, 2));
    QCOMPARE(page.liabilities.size(), 2);
    QCOMPARE(page.liabilities[0].name, QStringLiteral("Other"));
    QCOMPARE(page.liabilities[1].name, QStringLiteral("Same"));
    QCOMPARE(names_of(page.liabilities_list_layout), (QStringList{"Same", "Other"}));
    QCOMPARE(page.net_worth_label->text(), QStringLiteral("Net Worth: $-30.00"));
  }

  void save_screenshot() {
    const QString dir = qEnvironmentVariable("KELM_SHOTS_DIR");
    if (dir.isEmpty()) QSKIP("KELM_SHOTS_DIR not set");
    store_value(
        keys::assets,
        QStringLiteral(
            R"([{"name": "Pension", "type": "Annuity", "present_value": 7721.73, "parameters": {}},)"
            R"({"name": "Index fund", "type": "Financial Capitals", "present_value": 48250.5, "parameters": {}},)"
            R"({"name": "Rental income", "type": "Growing Cash Inflows", "present_value": 120400, "parameters": {}}])"));
    store_value(
        keys::liabilities,
        QStringLiteral(
            R"([{"name": "Mortgage", "type": "Amortizing Loan", "present_value": 150000, "parameters": {}},)"
            R"({"name": "Credit card", "type": "Credit Line-Outstanding Loan", "present_value": 1830.25, "parameters": {}}])"));
    {
      FinancialPlanning page;
      page.show();
      QVERIFY(QTest::qWaitForWindowExposed(&page));
      QVERIFY(page.grab().save(dir + QStringLiteral("/balance_sheet_page.png")));
    }
    // The longest texts a row can meet: a 60-character name and an amount of 1e300.
    FinancialPlanning page;
    page.add_asset_item(QString(60, u'W'), QStringLiteral("Annuity"), 1234.5, Json::object());
    page.add_asset_item(QStringLiteral("Huge"), QStringLiteral("Annuity"), 1e300, Json::object());
    page.add_liability_item(QStringLiteral("Mortgage with a rather long description of it"),
                            QStringLiteral("Amortizing Loan"), 150000.0, Json::object());
    page.update_totals();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    QVERIFY(page.grab().save(dir + QStringLiteral("/balance_sheet_page_long.png")));
  }
};

QTEST_MAIN(TestFinancialPlanning)
#include "tst_financial_planning.moc"
