// A user's road through the real program: the stand-in service on loopback, the real
// settings store and keychain, the sign-in window and the main window it opens.
// test-locales: C de_DE.UTF-8
#include <QChart>
#include <QListWidget>
#include <QXYSeries>
#include <QtTest>

#include <QChart>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

#include "modal_helpers.h"

#include "KELM/login_widget.h"
#include "KELM_FinancialPlanning/asset_input_dialog.h"
#include "KELM_FinancialPlanning/custom_dialog.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "KELM_FinancialPlanning/liability_input_dialog.h"
#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "KELM_FinancialPrediction/processing_dialog.h"
#include "KELM_FinancialPrediction/symbol_input_dialog.h"
#include "KELM_HomePage/home_page.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_ProgressTracking/financial_visualization.h"
#include "KELM_RiskAssess/custom_dialog.h"
#include "KELM_RiskAssess/risk_assessment.h"
#include "KELM_Valuation/valuation_widget.h"
#include "core/cash_flow_schedules.h"
#include "core/home_dashboard.h"
#include "core/store.h"
#include "store_helpers.h"
#include "services/credential_vault.h"
#include "services/service_client.h"
#include "risk_page_helpers.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"
#include "ui/common/valuation_chart_view.h"

using namespace kelm;

namespace {

// The search covers the page's whole widget tree and matches on the caption alone. The list holds
// plain pointers that are good only as long as the rows live, so a caller that removes a row must
// call this again before the next click.
QList<QPushButton *> delete_buttons(QWidget *page) {
  QList<QPushButton *> found;
  for (QPushButton *b : page->findChildren<QPushButton *>())
    if (b->text() == QLatin1String("-")) found << b;
  return found;
}

// Walks the key and label pairs until the key equals home::kRiskFrame, so the frame's position in
// the list does not matter. Without a match it returns a marker text, which makes the caller's
// QCOMPARE fail with a readable message.
QString risk_frame_text(HomePage &home) {
  for (const auto &[key, label] : home.dashboard_message_labels)
    if (key == QLatin1String(home::kRiskFrame)) return label->text();
  return QStringLiteral("<no risk frame>");
}

}  // namespace

class TestJourney : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> service;
  // A member and not a local of sign_in(), so that the login window outlives the call that made
  // it. Each sign_in() assigns a new one, which destroys the one before.
  std::unique_ptr<LoginWidget> login;

  // Signs in through the login window and hands back the main window it opened. The windows are
  // built here and read the store as they come up, so a test has to prepare its stored values
  // before the call. Treat the reference as good only until the next sign_in().
  MainWindow &sign_in() {
    login = std::make_unique<LoginWidget>();
    login->username_input->setText(QStringLiteral("demo"));
    login->password_input->setText(QStringLiteral("kelm-demo"));
    login->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
    // main_window is looked at directly after click(), so the whole sign-in has to be finished
    // when the click returns. qFatal() stands in for QVERIFY, which expands to a plain return and
    // cannot be used in a function that returns a reference.
    if (!login->main_window) qFatal("sign-in failed: %s", qPrintable(login->error_label->text()));
    return static_cast<MainWindow &>(*login->main_window);
  }

 private slots:
  // Starts the service and points the program at it before any window is built. When a check fails
  // here, QtTest runs none of the test slots, so they need not ask again whether the service is
  // up.
  void initTestCase() {
    service = std::make_unique<StandinProcess>();
    QVERIFY2(service->is_running(), qPrintable(service->error()));
    // The address is known only once the process runs, so it goes into the environment here. The
    // questionnaires get the same address with "/surveys" appended.
    qputenv("KELM_API_BASE_URL", service->base_url().toUtf8());
    qputenv("KELM_SURVEY_BASE_URL", (service->base_url() + "/surveys").toUtf8());
    // This answer stays in force for the whole class. Tests that look at the recorded boxes call
    // clear_shown() first, so that last() and isEmpty() speak of their own boxes.
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
    // A new login window fills in a remembered password, and keyClicks() adds to the text already
    // in a field. A password left by an earlier run would thus end up in front of the one typed by
    // the first test.
    CredentialVault().remove();
  }

  // Uses a local login window, which hides the member of the same name and is destroyed at the end
  // of the slot. Both attempts run on this one window: the refused one must leave it usable, with
  // the error shown and no main window.
  void wrong_password_then_sign_in_and_reach_home() {
    auto login = std::make_unique<LoginWidget>();
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login.get()));
    QTest::keyClicks(login->username_input, QStringLiteral("demo"));
    QTest::keyClicks(login->password_input, QStringLiteral("wrong"));
    QPushButton *button = login->findChild<QPushButton *>(QStringLiteral("loginButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(login->error_label->text(), QStringLiteral("Username and password do not match"));
    QVERIFY(!login->main_window);

    // Only the password is typed again; the user name stays from the first attempt. Text left in
    // the field would come before the new keys, as in "wrongkelm-demo".
    login->password_input->clear();
    QTest::keyClicks(login->password_input, QStringLiteral("kelm-demo"));
    // Both boxes have to be ticked before the click, because this is the sign-in whose remembered
    // account and password the second login window below must show.
    login->remember_me->setChecked(true);
    login->remember_pw->setChecked(true);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(login->main_window);
    MainWindow &w = static_cast<MainWindow &>(*login->main_window);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!login->isVisible());
    QCOMPARE(w.stacked_widget->currentIndex(), 0);
    // The id comes from the service's answer. The home page test relies on the same number when it
    // posts a valuation for user_id 1.
    QCOMPARE(Store::credentials().whole(keys::user_id).value(), qint64(1));
    QCOMPARE(Store::credentials().text(keys::username), QStringLiteral("demo"));

    // Move through the pages from the sidebar.
    QTest::mouseClick(w.planning_button, Qt::LeftButton);
    QTest::mouseClick(w.planning_option1_button, Qt::LeftButton);
    // The tests address pages by their place in the stack: 0 is home, 1 valuation, 2 prediction, 3
    // the balance sheet and 5 progress. Moving a page in the main window means changing these
    // numbers throughout.
    QCOMPARE(w.stacked_widget->currentIndex(), 3);
    QTest::mouseClick(w.planning_option3_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentIndex(), 5);
    QTest::mouseClick(w.home_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentIndex(), 0);

    // The next start restores the account and the password.
    LoginWidget next;
    // This window is never shown or signed in, so both texts must have been filled in by its
    // constructor.
    QCOMPARE(next.username_input->text(), QStringLiteral("demo"));
    QCOMPARE(next.password_input->text(), QStringLiteral("kelm-demo"));
  }

  // The balance sheet's road: items entered through the dialogs get their present values
  // from the service, Save writes them, and the progress page draws what was saved.
  void saved_sheet_reaches_the_progress_page() {
    // Blanked before sign_in(), since the progress page must find no sheet when it is built;
    // otherwise the EmptyState check below fails.
    store_value(keys::assets, QVariant());
    store_value(keys::liabilities, QVariant());
    // Accepts every planning dialog from here on. It is a static setting that outlives the test,
    // which is why the last line sets it back to nullptr.
    planning::CustomDialog::set_answerer([](planning::CustomDialog &) { return int(QDialog::Accepted); });
    planning::CustomDialog::clear_shown();
    MainWindow &w = sign_in();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    FinancialVisualization *progress = w.progresstracking_widget;
    FinancialPlanning *planning = w.financialplanning_widget;
    QCOMPARE(progress->display, FinancialVisualization::Display::EmptyState);

    // "Go!" on the empty progress page leads to the balance sheet.
    w.stacked_widget->setCurrentIndex(5);
    QVERIFY(progress->plan_button);
    QTest::mouseClick(progress->plan_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentIndex(), 3);

    // Has to be set up before the click that opens the dialog: the item is expected in the list as
    // soon as that click returns, so the dialog must be filled in and closed during it. A failing
    // QVERIFY in the lambda leaves only the lambda, not the test.
    when_dialog_opens([](QDialog *d) {
      auto *dialog = qobject_cast<AssetInputDialog *>(d);
      QVERIFY(dialog);
      QTest::keyClicks(dialog->item_name_input, QStringLiteral("Pension"));
      // The type is chosen before the parameters are typed, because choosing it decides which rows
      // the form has.
      dialog->asset_type_combo->setCurrentText(QStringLiteral("Annuity"));
      QTest::keyClicks(dialog->cash_flow_input, QStringLiteral("1000"));
      QTest::keyClicks(dialog->discount_rate_input, QStringLiteral("5"));
      QTest::keyClicks(dialog->periods_input, QStringLiteral("10"));
      QTest::keyClicks(dialog->start_period_input, QStringLiteral("0"));
      QTest::mouseClick(dialog->confirm_button, Qt::LeftButton);
    });
    QTest::mouseClick(planning->add_asset_button, Qt::LeftButton);
    QCOMPARE(planning->assets.size(), 1);
    // Ten payments of 1000 at 5 percent are worth 1000 * (1 - 1.05^-10) / 0.05 = 7721.73. The
    // expected figure is rounded to cents, hence the tolerance of 0.01.
    QVERIFY(qAbs(planning->assets[0].present_value - 7721.73) < 0.01);

    when_dialog_opens([](QDialog *d) {
      auto *dialog = qobject_cast<LiabilityInputDialog *>(d);
      QVERIFY(dialog);
      QTest::keyClicks(dialog->item_name_input, QStringLiteral("Car loan"));
      dialog->liability_type_combo->setCurrentText(QStringLiteral("Amortizing Loan"));
      QTest::keyClicks(dialog->loan_amount_input, QStringLiteral("5000"));
      QTest::keyClicks(dialog->interest_rate_input, QStringLiteral("6"));
      QTest::keyClicks(dialog->periods_input, QStringLiteral("5"));
      QTest::mouseClick(dialog->confirm_button, Qt::LeftButton);
    });
    QTest::mouseClick(planning->add_liability_button, Qt::LeftButton);
    QCOMPARE(planning->liabilities.size(), 1);
    // The start period was not typed in this dialog. The empty input must be handed over as the
    // text "0", not as an empty string or a number.
    QCOMPARE(planning->liabilities[0].parameters.at("start_period").get<std::string>(), std::string("0"));

    // Nothing reaches the progress page before Save.
    QCOMPARE(progress->display, FinancialVisualization::Display::EmptyState);
    // Earlier steps may already have refreshed the home page, so the count is taken just before
    // Save and compared as a difference: one Save, one refresh.
    const int frames_before = w.home_widget->refresh_frames_calls;
    QTest::mouseClick(planning->save_button, Qt::LeftButton);
    QCOMPARE(planning::CustomDialog::shown().last().title, QStringLiteral("Sheet Saved"));
    QCOMPARE(w.home_widget->refresh_frames_calls, frames_before + 1);
    QCOMPARE(w.stacked_widget->currentIndex(), 3);

    // The timeline: the annuity's 1000 each period, less the loan payment for five periods.
    QCOMPARE(progress->display, FinancialVisualization::Display::Timeline);
    QCOMPARE(progress->last_plotted_index, 0);
    // The dialog took the rate as "6" percent, while this function takes the fraction 0.06. The
    // payment is 5000 * 0.06 / (1 - 1.06^-5), about 1186.98. The range check below ties it to that
    // figure, since the loop uses the function's own result as its expected value.
    const double payment = calculate_amortization_payment(5000, 0.06, 5).payment;
    QVERIFY(payment > 1186 && payment < 1188);
    const QList<double> &net = progress->timeline_series.net_cash_flows;
    // The series is as long as the longer item, the annuity with its ten periods, and not cut to
    // the loan's five.
    QCOMPARE(net.size(), 10);
    // Periods 0 to 4 come to about 1000 - 1186.98 = -186.98, periods 5 to 9 to the full 1000.
    // QCOMPARE allows doubles a tiny relative difference, so rounding in the sum does no harm.
    for (int i = 0; i < 10; ++i) QCOMPARE(net[i], i < 5 ? 1000 - payment : 1000.0);

    // Emptied and saved again, the progress page shows its empty state.
    for (int round = 0; round < 2; ++round) {
      // Two rounds for two items, one asset and one liability. The buttons are collected anew in
      // each, as the first click may have destroyed widgets of the earlier list.
      const QList<QPushButton *> buttons = delete_buttons(planning);
      QVERIFY(!buttons.isEmpty());
      QTest::mouseClick(buttons.first(), Qt::LeftButton);
      // A widget released with deleteLater() lives on until its event is delivered, and the test
      // does not return to the event loop here. Without this call the second round could find the
      // button of the removed row again.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QVERIFY(planning->assets.isEmpty());
    QVERIFY(planning->liabilities.isEmpty());
    QTest::mouseClick(planning->save_button, Qt::LeftButton);
    // An emptied sheet is stored as an empty JSON list, not as a missing key, and the progress
    // page must treat that as having no sheet.
    QCOMPARE(Store::credentials().text(keys::assets), QStringLiteral("[]"));
    QCOMPARE(progress->display, FinancialVisualization::Display::EmptyState);
    planning::CustomDialog::set_answerer(nullptr);
  }

  // A valuation saved through the service takes the user to the home page, with the
  // symbol stored for the home page's chart.
  void saved_valuation_leads_home() {
    // Cleared so that the symbol and the flag checked after Save can come only from this run.
    store_value(keys::stock_symbol, QVariant());
    store_value(keys::valuation_completed, QVariant());
    ui::MessageBoxes::clear_shown();
    MainWindow &w = sign_in();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.valuation_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentIndex(), 1);
    ValuationWidget *page = w.valuation_widget;

    // The blank in front and the small letters are deliberate: the symbol must be stored as
    // "CDVN", trimmed and in capitals.
    QTest::keyClicks(page->symbol_input, QStringLiteral(" cdvn"));
    // Comes before the inputs are filled, because parameter_input() finds them by label and the
    // labels belong to the chosen method.
    page->method_combo->setCurrentText(QStringLiteral("Price-Earnings Ratio Model (P/E)"));
    QTest::keyClicks(qobject_cast<QLineEdit *>(page->parameter_input(QStringLiteral("P/E Multiple"))),
                     QStringLiteral("11"));
    QTest::keyClicks(qobject_cast<QLineEdit *>(page->parameter_input(QStringLiteral("Predicted EPS"))),
                     QStringLiteral("2.5"));
    QTest::mouseClick(page->calculate_button, Qt::LeftButton);
    // 11 * 2.5 = 27.5, shown with two decimals. Only the end of the text is compared, so the lines
    // above the result may change freely.
    QVERIFY(page->outcome_display->toPlainText().endsWith(QStringLiteral("Valuation Result: 27.50")));
    QTest::keyClicks(page->valuation_name_input, QStringLiteral("Base Case"));
    QTest::mouseClick(page->save_button, Qt::LeftButton);

    QCOMPARE(ui::MessageBoxes::shown().last().title, QStringLiteral("Success"));
    QCOMPARE(w.stacked_widget->currentIndex(), 0);
    QCOMPARE(Store::credentials().text(keys::stock_symbol), QStringLiteral("CDVN"));
    QVERIFY(Store::credentials().flag(keys::valuation_completed));

    // The service now holds it: the next calculation's chart shows it.
    QTest::mouseClick(w.valuation_button, Qt::LeftButton);
    // Nothing is typed again: the page must have kept symbol, method and parameters while the home
    // page was in front.
    QTest::mouseClick(page->calculate_button, Qt::LeftButton);
    QVERIFY(page->plot_widget->chart());
    // One series for the prices and one for the saved valuation, the same pair the home page test
    // takes apart by index.
    QCOMPARE(page->plot_widget->chart()->series().size(), 2);
  }

  // The prediction road: a sample company's history, a period of the user's own, the
  // service's prediction, Save All; signed in anew, the page reopens what was saved.
  void predict_and_save_then_find_it_again() {
    // With a prediction id or ticker left in the store, the page would reopen that prediction and
    // not begin at start_widget. The removal is synced before sign_in() builds the page.
    Store store = Store::credentials();
    store.remove(keys::last_prediction_id);
    store.remove(keys::last_ticker);
    store.sync();
    ui::MessageBoxes::clear_shown();
    MainWindow &w = sign_in();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.analysis_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentIndex(), 2);
    FinancialPredictionWidget *page = w.analysis_widget;
    QCOMPARE(page->stack->currentWidget(), page->start_widget);

    QTest::mouseClick(page->get_started_button, Qt::LeftButton);
    SymbolInputDialog *dialog = page->input_dialog;
    // This dialog is open when the click returns, so the test can drive it directly and needs no
    // when_dialog_opens().
    QVERIFY(dialog && dialog->isVisible());
    QTest::keyClicks(dialog->symbol_input, QStringLiteral("cdvn"));
    // Return triggers the company lookup, and the name must be in the label as soon as the key
    // press has been handled.
    QTest::keyClick(dialog->symbol_input, Qt::Key_Return);
    QCOMPARE(dialog->company_name_label->text(), QStringLiteral("Company Name: Cedar Valley Energy Ltd."));
    dialog->period_combo->setCurrentText(QStringLiteral("Annually"));
    dialog->periods_spinbox->setValue(5);
    QTest::mouseClick(dialog->ok_button, Qt::LeftButton);
    QCOMPARE(page->stack->currentWidget(), page->main_widget);
    QCOMPARE(page->title_label->text(), QStringLiteral("Financial Statements for CDVN"));
    FinancialTableWidget *income = page->income_statement_tab;
    // The first two columns are not periods; column 1 holds the row names. The five years fill
    // columns 2 to 6, so the predictions checked below begin at column 7.
    QCOMPARE(income->header_texts().mid(2),
             (QStringList{"2020-12-31", "2021-12-31", "2022-12-31", "2023-12-31", "2024-12-31"}));

    QTest::mouseClick(page->predict_all_button, Qt::LeftButton);
    // The prediction goes on after the click has returned. QTRY_VERIFY keeps the event loop
    // running until the page has dropped its progress dialog, or fails after 15 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!page->dialog, 15000);
    QCOMPARE(ui::MessageBoxes::shown().last().title, QStringLiteral("Prediction Complete"));
    QCOMPARE(income->header_texts().mid(7),
             (QStringList{"Predicted Period 1", "Predicted Period 2", "Predicted Period 3"}));

    QTest::mouseClick(page->add_period_button, Qt::LeftButton);
    // Rows are taken by position: the fourth top-level row as the group and its third child as the
    // row to fill in. Both depend on the rows of the sample company, so a change to that data can
    // move them.
    QTreeWidgetItem *group = income->tree->topLevelItem(3);
    income->add_detailed_item(group);
    QTreeWidgetItem *detail = group->child(2);
    detail->setText(1, QStringLiteral("Licences"));
    // The added period is the last column at this point, after the predicted ones, so
    // columnCount() - 1 reaches it.
    detail->setText(income->tree->columnCount() - 1, QStringLiteral("1500"));
    // A click on a disabled button does nothing, so without this check a failure would only show
    // up later, at the message box title.
    QVERIFY(page->save_all_button->isEnabled());
    QTest::mouseClick(page->save_all_button, Qt::LeftButton);
    QCOMPARE(ui::MessageBoxes::shown().last().title, QStringLiteral("Save Successful"));
    // Copied out before the next sign_in(), which replaces the login window that opened this main
    // window. After that call, only objects reached through again are used.
    const Json saved = income->get_all_rows();

    // Signed in anew, the last saved prediction is back.
    MainWindow &again = sign_in();
    FinancialPredictionWidget *reopened = again.analysis_widget;
    QCOMPARE(reopened->stack->currentWidget(), reopened->main_widget);
    QCOMPARE(reopened->ticker.value_or(QString()), QStringLiteral("CDVN"));
    QVERIFY(reopened->predict_all_button->isEnabled());
    // The same rows and values; the reopened columns stand in label order.
    auto by_label = [](Json rows) {
      // The rows arrive as a copy, so sorting leaves the caller's data alone. Labels compare as
      // plain text: "2024-12-31" comes before "Period 4", and that before "Predicted Period 1".
      // Both sides go through this, because the added period was last when saved and stands before
      // the predictions when reopened.
      for (Json &row : rows)
        std::sort(row["data"].begin(), row["data"].end(),
                  [](const Json &a, const Json &b) { return a["period_label"] < b["period_label"]; });
      return rows;
    };
    QCOMPARE(by_label(reopened->income_statement_tab->get_all_rows()), by_label(saved));
    QCOMPARE(reopened->income_statement_tab->header_texts().mid(2),
             (QStringList{"2020-12-31", "2021-12-31", "2022-12-31", "2023-12-31", "2024-12-31", "Period 4",
                          "Predicted Period 1", "Predicted Period 2", "Predicted Period 3"}));
    bool found = false;
    // The row was entered as a child of a group but is looked for among the top-level rows, by
    // name, since its place after reopening differs from where it was typed.
    for (int i = 0; i < reopened->income_statement_tab->tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem *row = reopened->income_statement_tab->tree->topLevelItem(i);
      if (row->text(1) == QLatin1String("Licences")) {
        found = true;
        // The column is found by its heading because it has moved, from the last place to index 7.
        // The typed "1500" is shown with a thousands comma and two decimals, and the same text is
        // expected under each locale the test runs in.
        QCOMPARE(row->text(reopened->income_statement_tab->header_texts().indexOf("Period 4")),
                 QStringLiteral("1,500.00"));
      }
    }
    QVERIFY(found);
  }

  // The home page after the other pages have done their work: the balance sheet saved,
  // both questionnaires answered, a valuation saved. It greets the user, shows the net
  // worth and risk level, draws the saved valuation and lists matching investments.
  void home_page_shows_the_users_work() {
    // The state is written straight to the store, without going through the other pages, and has
    // to be complete before sign_in() builds the home page from it.
    Store store = Store::credentials();
    store.set(
        keys::assets,
        QStringLiteral(
            R"([{"name": "Pension", "type": "Annuity", "present_value": 7721.73,)"
            R"( "parameters": {"cash_flow": "1000", "discount_rate": "5", "periods": "10", "start_period": "0"}}])"));
    store.set(
        keys::liabilities,
        QStringLiteral(
            R"([{"name": "Car loan", "type": "Amortizing Loan", "present_value": 5000.0,)"
            R"( "parameters": {"loan_amount": "5000", "interest_rate": "6", "periods": "5", "start_period": "0"}}])"));
    store.set(keys::complete, true);
    // Matches the two items above: 7721.73 - 5000.00 = 2721.73.
    store.set(keys::net_worth, 2721.73);
    store.set(keys::expected_return_range, QStringLiteral("Medium"));
    store.set(keys::risk_level, QStringLiteral("Medium"));
    store.set(keys::valuation_completed, true);
    store.set(keys::stock_symbol, QStringLiteral("BRKL"));
    store.sync();
    // The valuation itself lives in the service, not in the store, so it is posted there. Its
    // ticker has to equal the stock_symbol stored above, as that is the symbol the home page
    // charts.
    const Json record = {{"user_id", 1},
                         {"ticker", "BRKL"},
                         {"method_name", "Dividend Discount Model"},
                         {"user_valuation_name", "Base case"},
                         {"valuation_result", 48.75},
                         {"parameters", Json::object()},
                         {"valuation_data", Json::array()}};
    QCOMPARE(ServiceClient(service->base_url()).post_json(QStringLiteral("/api/save_valuation"), record).status, 200);
    ui::MessageBoxes::clear_shown();

    MainWindow &w = sign_in();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.stacked_widget->currentIndex(), 0);
    HomePage *home = w.home_widget;
    QVERIFY(home->greeting_label->text().endsWith(QStringLiteral(", demo!")));
    QCOMPARE(home->dashboard_message_labels[0].second->text(), QStringLiteral("Net Worth: $2,721.73"));
    QCOMPARE(home->dashboard_message_labels[1].second->text(), QStringLiteral("Risk Level: Medium"));
    QCOMPARE(home->dashboard_message_labels[2].second->text(), QStringLiteral("Track Your Financial Progress Here!"));

    QVERIFY(home->chart_widget);
    QChart *chart = home->chart_widget->chart();
    QVERIFY(chart);
    QCOMPARE(chart->title(), QStringLiteral("Valuation for BRKL"));
    QCOMPARE(chart->series().size(), 2);
    QCOMPARE(chart->series()[1]->name(), QStringLiteral("Dividend Discount Model"));
    const auto *prices = qobject_cast<QXYSeries *>(chart->series()[0]);
    // The valuation is a single point at the height of its result, placed at the index of the last
    // price: with 100 prices it would be (99, 48.75).
    QCOMPARE(qobject_cast<QXYSeries *>(chart->series()[1])->points(),
             QList<QPointF>({QPointF(prices->count() - 1, 48.75)}));

    QVERIFY(home->suggestion_list);
    QCOMPARE(home->suggestion_list->item(0)->text(), QStringLiteral("Assets that may fit your profile"));
    // Row 0 is the heading, so more than one row means that at least one investment was found.
    QVERIFY(home->suggestion_list->count() > 1);
    // Signing in and building the home page from complete data must not bring up any message box.
    // The list was cleared before sign_in().
    QVERIFY(ui::MessageBoxes::shown().isEmpty());

    // The balance-sheet page shows the same sheet, and the frame's link leads there.
    QCOMPARE(w.financialplanning_widget->assets.size(), 1);
    QTest::mouseClick(home->dashboard_frames[0].second->findChild<QPushButton *>(), Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentIndex(), 3);

    // Optional: with the variable unset or empty nothing is written. The link above has left the
    // balance sheet in front, so the home page is brought back and given a moment to draw before
    // it is grabbed.
    const QString shot = qEnvironmentVariable("KELM_HOME_SCREENSHOT");
    if (!shot.isEmpty()) {
      w.stacked_widget->setCurrentIndex(0);
      QTest::qWait(50);
      w.grab().save(shot);
    }
  }

  // Both risk questionnaires answered on the risk page: the home page's risk frame and the
  // stored overall level show the lower of the two, not the one answered last.
  void risk_questionnaires_set_the_home_risk_frame() {
    // The home page test stores a risk level of Medium. Left in place, it would break the check
    // that one questionnaire alone stores no overall level.
    for (const char *key : {keys::risk_level, keys::risk_appetite_level, keys::risk_capacity_level,
                            keys::risk_appetite_status, keys::risk_capacity_status})
      store_value(key, QVariant());
    risk::CustomDialog::set_answerer([](risk::CustomDialog &) { return int(QDialog::Accepted); });
    risk::CustomDialog::clear_shown();
    MainWindow &w = sign_in();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(risk_frame_text(*w.home_widget), QStringLiteral("Please Complete Risk Assessment."));

    QTest::mouseClick(w.planning_button, Qt::LeftButton);
    QTest::mouseClick(w.planning_option2_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentWidget(), w.riskassessment_widget);
    RiskAssessment &page = *w.riskassessment_widget;

    // Appetite first, every answer the second option: Medium. One level alone sets no
    // overall level.
    QTest::mouseClick(appetite_button(page), Qt::LeftButton);
    QVERIFY(on_survey_view(page));
    QVERIFY(!page.button_groups.isEmpty());
    // The option index counts from 0, so 1 picks the second answer of each question and the 3 used
    // further down picks the fourth.
    answer_all(page, 1);
    QTest::mouseClick(submit_button(page), Qt::LeftButton);
    QCOMPARE(risk::CustomDialog::shown().last().message, QStringLiteral("Medium"));
    // Submitting must return to the cards, because the button for the other questionnaire is
    // clicked from there.
    QVERIFY(on_card_view(page));
    QVERIFY(!Store::credentials().contains(keys::risk_level));
    QCOMPARE(risk_frame_text(*w.home_widget), QStringLiteral("Please Complete Risk Assessment."));

    // Capacity last, every answer the fourth option: High. The overall level is Medium.
    QTest::mouseClick(capacity_button(page), Qt::LeftButton);
    answer_all(page, 3);
    QTest::mouseClick(submit_button(page), Qt::LeftButton);
    QCOMPARE(risk::CustomDialog::shown().last().message, QStringLiteral("High"));
    QCOMPARE(Store::credentials().text(keys::risk_capacity_level), QStringLiteral("High"));
    QCOMPARE(Store::credentials().text(keys::risk_level), QStringLiteral("Medium"));
    QCOMPARE(page.subtitle_label->text(), QStringLiteral("Your current risk level is Medium"));

    QTest::mouseClick(w.home_button, Qt::LeftButton);
    QCOMPARE(w.stacked_widget->currentWidget(), w.home_widget);
    // Still the same main window: the frame has to follow the new level without another sign-in.
    QCOMPARE(risk_frame_text(*w.home_widget), QStringLiteral("Risk Level: Medium"));
    risk::CustomDialog::set_answerer(nullptr);
  }
};

// Supplies main() with a QApplication and runs the class. The include after it is needed because a
// Q_OBJECT class defined in a .cpp file has its generated code in the .moc file.
QTEST_MAIN(TestJourney)
#include "tst_journey.moc"
