// Where the keyboard focus goes when a page changes what it shows, on a laptop's 1280 x 720
// screen: a dialog that closes, a questionnaire that opens, a chart that is switched hand
// the focus to what the user works on next, never to the sidebar; arrow keys keep it in the
// questionnaire; and a view that appears opens at its start, with what the arrows reach in
// sight.
#include <QtTest>

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include "KELM_FinancialPlanning/asset_input_dialog.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "KELM_FinancialPrediction/symbol_input_dialog.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_ProgressTracking/financial_visualization.h"
#include "KELM_RiskAssess/custom_dialog.h"
#include "KELM_RiskAssess/risk_assessment.h"
#include "KELM_Valuation/valuation_widget.h"
#include "core/balance_sheet_item.h"
#include "core/item_types.h"
#include "core/store.h"
#include "laptop_screen.h"
#include "modal_helpers.h"
#include "risk_page_helpers.h"
#include "sight.h"
#include "standin_process.h"
#include "tab_walk.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/placement.h"

using namespace kelm;
using kelm_test::focus_text;
using kelm_test::global_rect;
using kelm_test::in_sight;
using kelm_test::sight_of;
using kelm_test::whole_in_sight;

namespace {

// Its start in sight: the left end, whole in height (of a bar wider than the view).
bool start_in_sight(const QWidget *w) {
  const QRect seen = in_sight(w);
  return seen.topLeft() == global_rect(w).topLeft() && seen.height() == w->height();
}

QPoint offset_of(const QAbstractScrollArea *area) {
  return {area->horizontalScrollBar()->value(), area->verticalScrollBar()->value()};
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Opens a page of the window by Space on its sidebar button, as a keyboard user gets there.
void open_page(QPushButton *sidebar_button) {
  sidebar_button->setFocus(Qt::TabFocusReason);
  QTest::keyClick(sidebar_button, Qt::Key_Space);
  settle();
}

void store_balance_sheet() {
  QList<BalanceSheetItem> assets;
  for (int i = 1; i <= 3; ++i)
    assets.append({QStringLiteral("Asset %1").arg(i), QStringLiteral("Annuity"), 1000.0 * i,
                   Json{{item_keys::cash_flow, "100"},
                        {item_keys::discount_rate, "5"},
                        {item_keys::periods, "10"},
                        {item_keys::start_period, "0"}},
                   Json()});
  Store store = Store::credentials();
  store.set(keys::assets, write_balance_sheet_items(assets));
  store.set(keys::liabilities, write_balance_sheet_items(assets.mid(0, 1)));
  store.sync();
}

}  // namespace

class TestKeyboardFocus : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    qputenv("KELM_API_BASE_URL", standin->base_url().toUtf8());
    qputenv("KELM_SURVEY_BASE_URL", (standin->base_url() + "/surveys").toUtf8());
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }
  void init() { ui::MessageBoxes::clear_shown(); }

  // The symbol dialog closed by OK, Cancel or Escape hands the focus to the page: to the
  // statement table when a company was loaded, otherwise back to "Get Started".
  void symbol_dialog_hands_the_focus_to_the_page_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("OK, company loaded") << "ok" << true;
    QTest::newRow("OK, unknown company") << "unknown" << false;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Escape") << "escape" << false;
  }
  void symbol_dialog_hands_the_focus_to_the_page() {
    QFETCH(QString, how);
    QFETCH(bool, loaded);
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    open_page(w.analysis_button);
    FinancialPredictionWidget *page = w.analysis_widget;
    page->get_started_button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->get_started_button, Qt::Key_Space);
    SymbolInputDialog *dialog = page->input_dialog;
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    if (how == QLatin1String("ok") || how == QLatin1String("unknown")) {
      dialog->symbol_input->setFocus(Qt::TabFocusReason);
      QTest::keyClicks(dialog->symbol_input, how == QLatin1String("ok") ? QStringLiteral("AURX") : QStringLiteral("QQQQZ"));
      dialog->validate_symbol();
      if (!dialog->ok_button->isEnabled()) QVERIFY(how == QLatin1String("unknown"));
      if (dialog->ok_button->isEnabled()) {
        dialog->ok_button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->ok_button, Qt::Key_Space);
      } else {
        dialog->cancel_button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog->cancel_button, Qt::Key_Space);
      }
    } else if (how == QLatin1String("cancel")) {
      dialog->cancel_button->setFocus(Qt::TabFocusReason);
      QTest::keyClick(dialog->cancel_button, Qt::Key_Space);
    } else {
      dialog->symbol_input->setFocus(Qt::TabFocusReason);
      QTest::keyClick(dialog->symbol_input, Qt::Key_Escape);
    }
    settle();
    QWidget *expected = page->get_started_button;
    if (loaded) {
      QCOMPARE(page->stack->currentWidget(), page->main_widget);
      expected = static_cast<FinancialTableWidget *>(page->tabs->currentWidget())->tree;
    }
    QVERIFY2(QApplication::focusWidget() == expected, qPrintable(focus_text()));
  }

  // A company loaded at 1280 x 720 shows its statement from the start, wherever the page was
  // scrolled to reach OK: the page's title, the tabs, and in the table the first rows with
  // their names and "+" buttons.
  void loaded_company_opens_at_its_start() {
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    QVERIFY(w.page_scroll_area);
    open_page(w.analysis_button);
    FinancialPredictionWidget *page = w.analysis_widget;
    QTest::keyClick(page->get_started_button, Qt::Key_Space);
    SymbolInputDialog *dialog = page->input_dialog;
    QVERIFY(dialog);
    dialog->symbol_input->setText(QStringLiteral("AURX"));
    dialog->validate_symbol();
    dialog->periods_spinbox->setValue(dialog->periods_spinbox->maximum());
    QVERIFY(dialog->ok_button->isEnabled());
    // Reaching OK by Tab scrolls the page to it; a table already shown may be scrolled too.
    for (QAbstractScrollArea *area : QList<QAbstractScrollArea *>{w.page_scroll_area, page->income_statement_tab->tree}) {
      area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
    QVERIFY(offset_of(w.page_scroll_area) != QPoint(0, 0));
    dialog->ok_button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog->ok_button, Qt::Key_Space);
    settle();
    QCOMPARE(page->stack->currentWidget(), page->main_widget);
    QCOMPARE(offset_of(w.page_scroll_area), QPoint(0, 0));
    for (FinancialTableWidget *table : page->tables()) {
      page->tabs->setCurrentWidget(table);
      settle();
      QCOMPARE(offset_of(table->tree), QPoint(0, 0));
    }
    QVERIFY2(!in_sight(page->title_label).isEmpty(), qPrintable(sight_of(page->title_label)));
    QVERIFY2(whole_in_sight(page->tabs->tabBar()), qPrintable(sight_of(page->tabs->tabBar())));
  }

  // "Take Survey" by the keyboard (the page scrolled to show the card) opens the
  // questionnaire at its start, with the focus on its first answer or "< Back"; "< Back" takes the user back to the card the questionnaire came from.
  void questionnaire_opens_at_its_start_with_the_focus_on_it() {
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    QVERIFY(w.page_scroll_area);
    w.toggle_dropdown();
    open_page(w.planning_option2_button);
    RiskAssessment *page = w.riskassessment_widget;
    QPushButton *take = appetite_button(*page);
    take->setFocus(Qt::TabFocusReason);
    kelm::ui::bring_into_view(take);
    QTest::keyClick(take, Qt::Key_Space);
    settle();
    QVERIFY(on_survey_view(*page));
    QVERIFY(!page->button_groups.isEmpty());
    QAbstractButton *first = page->button_groups.first()->buttons().first();
    QVERIFY2(QApplication::focusWidget() == first || QApplication::focusWidget() == page->back_button,
             qPrintable(focus_text()));
    QCOMPARE(offset_of(w.page_scroll_area), QPoint(0, 0));
    QCOMPARE(offset_of(page->scroll_area), QPoint(0, 0));
    for (QWidget *seen : QList<QWidget *>{page->back_button, page->survey_title, first})
      QVERIFY2(whole_in_sight(seen), qPrintable(sight_of(seen)));
    QVERIFY2(start_in_sight(page->progress_bar), qPrintable(sight_of(page->progress_bar)));
    // The question's number, at the card's left.
    QLabel *number = question_cards(*page).first()->findChild<QLabel *>();
    QVERIFY2(whole_in_sight(number), qPrintable(sight_of(number)));
    page->back_button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->back_button, Qt::Key_Space);
    settle();
    QVERIFY(on_card_view(*page));
    QVERIFY2(QApplication::focusWidget() == take, qPrintable(focus_text()));
  }

  // The arrows move between a question's answers and bring the one they reach into sight;
  // on the last answer and on Submit they leave nothing, on "< Back" Left and Up leave
  // nothing, and Space after them stays in the questionnaire.
  void arrows_stay_in_the_questionnaire() {
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    w.toggle_dropdown();
    open_page(w.planning_option2_button);
    RiskAssessment *page = w.riskassessment_widget;
    QTest::keyClick(appetite_button(*page), Qt::Key_Space);
    settle();
    QVERIFY(on_survey_view(*page));
    const QList<QAbstractButton *> answers = page->button_groups.first()->buttons();
    answers.first()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 1; i < answers.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
      settle();
      QVERIFY2(QApplication::focusWidget() == answers[i], qPrintable(focus_text()));
      QVERIFY2(whole_in_sight(answers[i]), qPrintable(sight_of(answers[i])));
    }
    // The last answer of the last question, then Submit.
    const QList<QAbstractButton *> last = page->button_groups.last()->buttons();
    for (QWidget *from : QList<QWidget *>{last.last(), submit_button(*page)}) {
      from->setFocus(Qt::TabFocusReason);
      for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down}) {
        QTest::keyClick(from, key);
        settle();
        QVERIFY2(page->survey_view->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QStringLiteral("%1 from %2").arg(focus_text(), from->metaObject()->className())));
      }
    }
    QCOMPARE(QApplication::focusWidget(), submit_button(*page));
    // "< Back", the questionnaire's first control: Left and Up keep the focus on it.
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up}) {
      page->back_button->setFocus(Qt::TabFocusReason);
      QTest::keyClick(page->back_button, key);
      settle();
      QVERIFY2(QApplication::focusWidget() == page->back_button, qPrintable(focus_text()));
    }
    submit_button(*page)->setFocus(Qt::TabFocusReason);
    // Space on Submit with questions open: the notice, and the questionnaire stays.
    risk::CustomDialog::set_answerer([](risk::CustomDialog &) { return int(QDialog::Accepted); });
    risk::CustomDialog::clear_shown();
    QVERIFY(kelm_test::show_active(&w));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    risk::CustomDialog::set_answerer(nullptr);
    QCOMPARE(risk::CustomDialog::shown().size(), 1);
    QCOMPARE(w.stacked_widget->currentWidget(), page);
    QVERIFY(on_survey_view(*page));
  }

  // Return and Enter press the focused button as Space does, once per press, on every page
  // and in a panel that is a dialog (whose buttons Qt presses on Return itself).
  void return_presses_the_focused_button_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    for (const char *button : {"Calculate", "+", "sidebar", "Get Started", "symbol dialog's Cancel"}) {
      QTest::addRow("%s, Return", button) << button << int(Qt::Key_Return);
      QTest::addRow("%s, Enter", button) << button << int(Qt::Key_Enter);
    }
  }
  void return_presses_the_focused_button() {
    QFETCH(QString, button);
    QFETCH(int, key);
    store_balance_sheet();
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    QPushButton *target = nullptr;
    if (button == QLatin1String("Calculate")) {
      open_page(w.valuation_button);
      target = w.valuation_widget->calculate_button;
    } else if (button == QLatin1String("+")) {
      w.toggle_dropdown();
      open_page(w.planning_option1_button);
      target = w.financialplanning_widget->add_asset_button;
      // The item dialog it opens is cancelled.
      when_dialog_opens([](QDialog *dialog) { dialog->reject(); });
    } else if (button == QLatin1String("sidebar")) {
      target = w.valuation_button;
    } else {
      open_page(w.analysis_button);
      target = w.analysis_widget->get_started_button;
      if (button == QLatin1String("symbol dialog's Cancel")) {
        QTest::keyClick(target, Qt::Key_Space);
        settle();
        QVERIFY(w.analysis_widget->input_dialog);
        target = w.analysis_widget->input_dialog->cancel_button;
      }
    }
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    settle();
    QSignalSpy pressed(target, &QPushButton::clicked);
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    settle();
    QCOMPARE(pressed.count(), 1);
    if (button == QLatin1String("Calculate")) QCOMPARE(ui::MessageBoxes::shown().size(), 1);  // nothing typed
    if (button == QLatin1String("sidebar")) QCOMPARE(w.stacked_widget->currentWidget(), w.valuation_widget);
    if (button == QLatin1String("Get Started")) QVERIFY(w.analysis_widget->input_dialog);
    if (button == QLatin1String("symbol dialog's Cancel")) QVERIFY(!w.analysis_widget->input_dialog);
  }

  // Switching the progress page's chart by the keyboard moves the focus to the other
  // chart's button, the one that is now enabled.
  void chart_switch_moves_the_focus_to_the_other_button() {
    store_balance_sheet();
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    w.toggle_dropdown();
    open_page(w.planning_option3_button);
    FinancialVisualization *page = w.progresstracking_widget;
    QVERIFY(page->button2->isVisible());
    QVERIFY(page->button2->isEnabled());
    page->button2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->button2, Qt::Key_Space);
    settle();
    QVERIFY(!page->button2->isEnabled());
    QVERIFY2(QApplication::focusWidget() == page->button1, qPrintable(focus_text()));
    QTest::keyClick(page->button1, Qt::Key_Space);
    settle();
    QVERIFY(!page->button1->isEnabled());
    QVERIFY2(QApplication::focusWidget() == page->button2, qPrintable(focus_text()));
  }

  // Pictures of the window after each change above, for a look by eye: KELM_SHOT_DIR=<folder>.
  void screenshots() {
    const QString dir = qEnvironmentVariable("KELM_SHOT_DIR");
    if (dir.isEmpty()) QSKIP("KELM_SHOT_DIR not set");
    store_balance_sheet();
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    QVERIFY(w.page_scroll_area);
    auto shot = [&](const QString &name) {
      settle();
      QTest::qWait(100);
      QVERIFY(w.grab().save(dir + u'/' + name + QStringLiteral(".png")));
    };
    w.toggle_dropdown();
    open_page(w.planning_option2_button);
    RiskAssessment *risk = w.riskassessment_widget;
    appetite_button(*risk)->setFocus(Qt::TabFocusReason);
    kelm::ui::bring_into_view(appetite_button(*risk));
    QTest::keyClick(appetite_button(*risk), Qt::Key_Space);
    shot(QStringLiteral("focus-questionnaire-opened"));
    const QList<QAbstractButton *> answers = risk->button_groups.first()->buttons();
    answers.first()->setFocus(Qt::TabFocusReason);
    for (qsizetype i = 1; i < answers.size(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    shot(QStringLiteral("focus-questionnaire-last-answer"));
    open_page(w.planning_option3_button);
    QTest::keyClick(w.progresstracking_widget->button2, Qt::Key_Space);
    shot(QStringLiteral("focus-progress-switched"));
    open_page(w.analysis_button);
    FinancialPredictionWidget *page = w.analysis_widget;
    QTest::keyClick(page->get_started_button, Qt::Key_Space);
    settle();
    page->input_dialog->symbol_input->setText(QStringLiteral("AURX"));
    page->input_dialog->validate_symbol();
    page->input_dialog->periods_spinbox->setValue(page->input_dialog->periods_spinbox->maximum());
    w.page_scroll_area->horizontalScrollBar()->setValue(w.page_scroll_area->horizontalScrollBar()->maximum());
    w.page_scroll_area->verticalScrollBar()->setValue(w.page_scroll_area->verticalScrollBar()->maximum());
    shot(QStringLiteral("focus-symbol-dialog"));
    page->input_dialog->ok_button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->input_dialog->ok_button, Qt::Key_Space);
    shot(QStringLiteral("focus-company-loaded"));
    // Annual Sales with thousands separators, and Calculate's notice.
    open_page(w.valuation_button);
    ValuationWidget *valuation = w.valuation_widget;
    valuation->symbol_input->setText(QStringLiteral("AURX"));
    valuation->method_combo->setCurrentText(QStringLiteral("EV/Sales Model"));
    for (const auto &[row, input] : valuation->parameters_inputs)
      if (auto *line = qobject_cast<QLineEdit *>(input)) {
        line->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(line, row == QLatin1String("Annual Sales") ? QStringLiteral("1,000,000,000")
                                                                      : QStringLiteral("2"));
      }
    shot(QStringLiteral("focus-valuation-grouped"));
    // The period table of a custom item with its focused cell.
    AssetInputDialog dialog(kelm::ui::custom_font(24));
    dialog.asset_type_combo->setCurrentIndex(dialog.asset_type_combo->count() - 1);
    settle();
    dialog.add_cash_flow_row();
    QVERIFY(kelm_test::show_active(&dialog));
    dialog.item_name_input->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 4; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    QVERIFY(dialog.grab().save(dir + QStringLiteral("/focus-period-table-cell.png")));
    for (int i = 0; i < 2; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    QVERIFY(dialog.grab().save(dir + QStringLiteral("/focus-period-table-left.png")));
  }
};

int main(int argc, char **argv) {
  if (!kelm_test::use_laptop_screen()) return 2;
  QApplication app(argc, argv);
  TestKeyboardFocus test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_keyboard_focus.moc"
