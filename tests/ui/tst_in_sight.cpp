// Nothing out of sight on the smallest screens the window meets: a 1024 x 600 netbook, and
// (built a second time as tst_in_sight_scaled) a 1280 x 720 laptop at a 125 % display
// scale. A panel a page opens over itself stands whole in the part of the page the user
// sees, with its buttons; and after an action done by keys the focused control is in
// sight, not on a button the page scrolled away from.
#include <QtTest>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>

#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "KELM_FinancialPrediction/processing_dialog.h"
#include "KELM_FinancialPrediction/symbol_input_dialog.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "KELM_HomePage/home_page.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_ProgressTracking/financial_visualization.h"
#include "KELM_RiskAssess/custom_dialog.h"
#include "KELM_RiskAssess/risk_assessment.h"
#include "KELM_Valuation/valuation_widget.h"
#include "core/store.h"
#include "core/valuation_methods.h"
#include "laptop_screen.h"
#include "modal_helpers.h"
#include "risk_page_helpers.h"
#include "sight.h"
#include "standin_process.h"
#include "store_helpers.h"
#include "tab_walk.h"
#include "ui/common/focus_ring.h"
#include "ui/common/message_boxes.h"

using namespace kelm;
using kelm_test::enough_in_sight;
using kelm_test::sight_of;
using kelm_test::whole_in_sight;

namespace {

#ifdef KELM_SCALED_SCREEN
// 1280 x 720 at 125 %: the window has 1024 x 576 of its own pixels.
constexpr int kScreenWidth = 1280, kScreenHeight = 720, kScale = 125;
#else
constexpr int kScreenWidth = 1024, kScreenHeight = 600, kScale = 100;
#endif

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// A P/E valuation of AURX typed into the valuation page, every row "12".
void type_pe_form(ValuationWidget *page) {
  page->method_combo->setCurrentText(valuation::method_text(valuation::Method::Pe));
  settle();
  page->symbol_input->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(page->symbol_input, QStringLiteral("AURX"));
  for (const auto &[label, input] : page->parameters_inputs) {
    input->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(input, QStringLiteral("12"));
  }
}

// Reaches `button` by Tab and presses it with Space, as a keyboard user does.
void press_by_keys(QAbstractButton *button) {
  button->setFocus(Qt::TabFocusReason);
  settle();
  QTest::keyClick(button, Qt::Key_Space);
  settle();
}

void scroll_to_end(QAbstractScrollArea *area) {
  area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  settle();
}

QString focus_text() { return sight_of(QApplication::focusWidget()); }

// Loads a company through the symbol dialog, by keys.
void load_company(FinancialPredictionWidget *page) {
  press_by_keys(page->get_started_button);
  SymbolInputDialog *dialog = page->input_dialog;
  QVERIFY(dialog);
  dialog->symbol_input->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(dialog->symbol_input, QStringLiteral("AURX"));
  QTest::keyClick(dialog->symbol_input, Qt::Key_Tab);
  QVERIFY(dialog->ok_button->isEnabled());
  press_by_keys(dialog->ok_button);
  QCOMPARE(page->stack->currentWidget(), page->main_widget);
}


// The parts of a page a user reads or works: texts, pictures, controls, lists, tables and
// charts, each taken whole; the frames and areas that only hold them are not parts.
void add_parts(QWidget *holder, QWidget *page, QList<QWidget *> &parts) {
  for (QWidget *w : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (!w->isVisibleTo(page) || w->size().isEmpty() || w->isWindow()) continue;
    const bool whole = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) ||
                       qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                       qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QTabBar *>(w) ||
                       (qobject_cast<QAbstractScrollArea *>(w) && !qobject_cast<QScrollArea *>(w));
    if (whole) {
      const auto *label = qobject_cast<QLabel *>(w);
      if (!label || !label->text().isEmpty() || !label->pixmap().isNull() || !w->children().isEmpty()) parts << w;
    } else {
      add_parts(w, page, parts);
    }
  }
}

// Walks the arrows through the group of options that has the focus, as a user reads a
// question's options (Tab stops on one of them only), calling `look` at each.
void walk_options(const std::function<void()> &look) {
  QSet<QWidget *> visited{QApplication::focusWidget()};
  for (int step = 0; step < 40; ++step) {
    QWidget *moved = nullptr;
    for (Qt::Key key : {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left, Qt::Key_Up}) {
      QWidget *from = QApplication::focusWidget();
      QTest::keyClick(from, key);
      look();
      QWidget *now = QApplication::focusWidget();
      if (now == from) continue;
      if (!visited.contains(now)) {
        moved = now;
        break;
      }
      // Back where it was, to try the next way.
      QTest::keyClick(now, key == Qt::Key_Right ? Qt::Key_Left
                           : key == Qt::Key_Down ? Qt::Key_Up
                           : key == Qt::Key_Left ? Qt::Key_Right
                                                 : Qt::Key_Down);
      look();
    }
    if (!moved) return;
    visited.insert(moved);
  }
}

// The parts of `page` that never come into sight while Tab goes once round the window
// from the page's sidebar button, as a keyboard user would look for them; in a group of
// options the arrows go through its options too.
QStringList parts_never_in_sight(QWidget *opener, QWidget *page) {
  QList<QWidget *> parts;
  add_parts(page, page, parts);
  QList<QWidget *> unseen = parts;
  auto look = [&] {
    settle();
    unseen.removeIf([](QWidget *part) { return enough_in_sight(part); });
  };
  opener->setFocus(Qt::TabFocusReason);
  look();
  for (int press = 0; press < 200 && !unseen.isEmpty(); ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    look();
    if (qobject_cast<QRadioButton *>(QApplication::focusWidget())) walk_options(look);
    if (QApplication::focusWidget() == opener) break;
  }
  QStringList out;
  for (QWidget *part : unseen) {
    QString name = sight_of(part);
    if (auto *label = qobject_cast<QLabel *>(part)) name += QStringLiteral(" \"") + label->text().left(40) + "\"";
    out << name;
  }
  return out;
}

}  // namespace

class TestInSight : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;

 private slots:
  void initTestCase() {
    // The window must meet the screen this test is about, not a larger one.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QCOMPARE(screen, QSize(kScreenWidth * 100 / kScale, kScreenHeight * 100 / kScale));
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    qputenv("KELM_API_BASE_URL", standin->base_url().toUtf8());
    qputenv("KELM_SURVEY_BASE_URL", (standin->base_url() + "/surveys").toUtf8());
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
    risk::CustomDialog::set_answerer([](risk::CustomDialog &) { return int(QDialog::Accepted); });
  }
  void init() {
    ui::MessageBoxes::clear_shown();
    risk::CustomDialog::clear_shown();
  }
  void cleanupTestCase() { standin.reset(); }

  // The prediction page's panels: the symbol dialog from "Get Started" and from a table's
  // "New" (at the page's foot), and the busy panel, whatever part of the page shows.
  void panels_open_whole_in_sight_data() {
    QTest::addColumn<QString>("panel");
    QTest::newRow("symbol dialog from Get Started") << "get started";
    QTest::newRow("symbol dialog from New") << "new";
    QTest::newRow("busy panel, page at its start") << "busy at start";
    QTest::newRow("busy panel, page scrolled to its end") << "busy at end";
  }
  void panels_open_whole_in_sight() {
    QFETCH(QString, panel);
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    QVERIFY(w.page_scroll_area);
    press_by_keys(w.analysis_button);
    FinancialPredictionWidget *page = w.analysis_widget;
    QCOMPARE(w.stacked_widget->currentWidget(), page);
    QList<QWidget *> seen_whole;
    std::unique_ptr<ProcessingDialog> busy;
    if (panel == QLatin1String("get started")) {
      press_by_keys(page->get_started_button);
    } else {
      load_company(page);
      if (QTest::currentTestFailed()) return;
      if (panel == QLatin1String("new")) {
        press_by_keys(page->income_statement_tab->new_button);
      } else {
        if (panel == QLatin1String("busy at end")) scroll_to_end(w.page_scroll_area);
        busy = std::make_unique<ProcessingDialog>(page);
        busy->show();
        busy->adjust_position();
        settle();
        seen_whole << busy.get();
      }
    }
    if (!busy) {
      SymbolInputDialog *dialog = page->input_dialog;
      QVERIFY(dialog);
      QVERIFY(dialog->isVisible());
      seen_whole << dialog->frame << dialog->symbol_input << dialog->ok_button << dialog->cancel_button;
    }
    for (QWidget *part : seen_whole) QVERIFY2(whole_in_sight(part), qPrintable(sight_of(part)));
  }

  // After an action done by keys, what has the focus is in sight: the result after
  // Calculate (the button itself scrolled away), the card after a questionnaire is
  // submitted, and the first open question after an incomplete one is refused.
  void focus_in_sight_after_an_action_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("Calculate") << "calculate";
    QTest::newRow("questionnaire submitted") << "submit";
    QTest::newRow("incomplete questionnaire") << "incomplete";
  }
  void focus_in_sight_after_an_action() {
    QFETCH(QString, action);
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    QVERIFY(w.page_scroll_area);
    QWidget *expected = nullptr;
    if (action == QLatin1String("calculate")) {
      ValuationWidget *page = w.valuation_widget;
      press_by_keys(w.valuation_button);
      type_pe_form(page);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), page->calculate_button);
      QTest::keyClick(page->calculate_button, Qt::Key_Space);
      settle();
      QVERIFY2(page->outcome_display->toPlainText().contains(QStringLiteral("Valuation Result")),
               qPrintable(page->outcome_display->toPlainText()));
      QVERIFY2(enough_in_sight(page->outcome_display), qPrintable(sight_of(page->outcome_display)));
    } else {
      RiskAssessment *page = w.riskassessment_widget;
      w.toggle_dropdown();
      press_by_keys(w.planning_option2_button);
      press_by_keys(appetite_button(*page));
      QVERIFY(on_survey_view(*page));
      QVERIFY(page->button_groups.size() > 4);
      answer_all(*page, 1);
      if (action == QLatin1String("incomplete")) {
        // Two questions left open: the first of them, well down the questionnaire, is shown.
        for (int open : {3, int(page->button_groups.size()) - 1}) {
          QButtonGroup *group = page->button_groups[open];
          group->setExclusive(false);
          group->checkedButton()->setChecked(false);
          group->setExclusive(true);
        }
        expected = page->button_groups[3]->buttons().first();
      } else {
        expected = appetite_button(*page);
      }
      // The questionnaire's top in sight, away from the question the notice is about.
      page->back_button->setFocus(Qt::TabFocusReason);
      settle();
      press_by_keys(submit_button(*page));
      QCOMPARE(risk::CustomDialog::shown().size(), 1);
      QCOMPARE(on_survey_view(*page), action == QLatin1String("incomplete"));
      QTRY_VERIFY2(QApplication::focusWidget() == expected, qPrintable(focus_text()));
      if (action == QLatin1String("incomplete")) {
        QWidget *card = expected->parentWidget();
        QVERIFY2(enough_in_sight(card), qPrintable(sight_of(card)));
      }
    }
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    if (expected) QCOMPARE(focus, expected);
    QTRY_VERIFY2(enough_in_sight(focus), qPrintable(focus_text()));
  }

  // The order of events on a real screen after a box that a page closes before it switches
  // or scrolls: the box, pressed by Return, goes; for a while no window of the program is
  // active (the window manager has not yet handed the activation back); the page switches
  // in that while; then the window is active again and the focus comes back from where the
  // window keeps it. The control it lands on is in sight and shows the ring: after a
  // questionnaire's "Done" the card it was opened from, after a saved valuation's box the
  // first control of the home page that the valuation page hands the user to.
  void focus_after_a_box_then_a_page_switch_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("questionnaire Done") << "done";
    QTest::newRow("valuation saved") << "saved";
  }
  void focus_after_a_box_then_a_page_switch() {
    QFETCH(QString, action);
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    QVERIFY(w.page_scroll_area);
    // The window the activation passes through while the box goes and the page switches.
    QWidget elsewhere;
    elsewhere.resize(100, 100);
    // Presses the box's default button by Return once it is up, with the activation
    // passing elsewhere first as it does on a real screen.
    int boxes = 0;
    when_dialog_opens([&](QDialog *box) {
      ++boxes;
      QPushButton *button = nullptr;
      if (auto *notice = qobject_cast<risk::CustomDialog *>(box)) button = notice->button;
      if (auto *message = qobject_cast<QMessageBox *>(box)) button = message->defaultButton();
      if (!button) button = box->findChild<QPushButton *>();
      QVERIFY(button);
      button->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      elsewhere.show();
      elsewhere.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
      QTest::keyClick(button, Qt::Key_Return);
    });
    QWidget *expected = nullptr;
    if (action == QLatin1String("done")) {
      risk::CustomDialog::set_answerer({});
      RiskAssessment *page = w.riskassessment_widget;
      w.toggle_dropdown();
      press_by_keys(w.planning_option2_button);
      press_by_keys(appetite_button(*page));
      QVERIFY(on_survey_view(*page));
      answer_all(*page, 1);
      press_by_keys(submit_button(*page));
      risk::CustomDialog::set_answerer([](risk::CustomDialog &) { return int(QDialog::Accepted); });
      QCOMPARE(risk::CustomDialog::shown().size(), 1);
      QVERIFY(on_card_view(*page));
      expected = appetite_button(*page);
    } else {
      Store store = Store::credentials();
      store.set(keys::user_id, 1);
      QVERIFY(store.write());
      ValuationWidget *page = w.valuation_widget;
      press_by_keys(w.valuation_button);
      type_pe_form(page);
      press_by_keys(page->calculate_button);
      page->valuation_name_input->setFocus(Qt::TabFocusReason);
      QTest::keyClicks(page->valuation_name_input, QStringLiteral("Walked"));
      ui::MessageBoxes::set_answerer({});
      press_by_keys(page->save_button);
      ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
      QCOMPARE(w.stacked_widget->currentWidget(), w.home_widget);
    }
    QCOMPARE(boxes, 1);
    // The window manager hands the activation back.
    elsewhere.hide();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    settle();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus && w.isAncestorOf(focus), qPrintable(focus_text()));
    if (expected) QCOMPARE(focus, expected);
    // Not on the sidebar: the user goes on with the page shown.
    QVERIFY2(w.stacked_widget->currentWidget()->isAncestorOf(focus), qPrintable(focus_text()));
    QVERIFY2(enough_in_sight(focus), qPrintable(focus_text()));
    QVERIFY2(focus->property(ui::kKeyboardFocusProperty).toBool(), qPrintable(focus_text()));
  }

  // Every part of every page can be brought into sight by the keyboard alone: Tab goes
  // round the window, and each text, picture, chart, list and control of the page shows at
  // one of its stops (whole where it fits, half the view of what is larger).
  void every_part_of_every_page_in_sight_by_tab_data() {
    QTest::addColumn<QString>("page");
    for (const char *page : {"home", "analysis", "balance sheet", "valuation", "progress", "risk", "analysis loaded",
                             "questionnaire"})
      QTest::newRow(page) << page;
  }
  void every_part_of_every_page_in_sight_by_tab() {
    QFETCH(QString, page);
    // A user with a saved valuation, a risk profile and a balance sheet: the home page shows
    // its live chart and its suggestions, the progress page its charts.
    QVERIFY(store_value(keys::valuation_completed, true));
    QVERIFY(store_value(keys::stock_symbol, QStringLiteral("AURX")));
    QVERIFY(store_value(keys::user_id, 1));
    QVERIFY(store_value(keys::expected_return_range, QStringLiteral("Medium")));
    QVERIFY(store_value(keys::risk_level, QStringLiteral("Low")));
    QVERIFY(store_value(keys::complete, true));
    QVERIFY(store_value(keys::net_worth, 125000.0));
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    QVERIFY(w.page_scroll_area);
    w.toggle_dropdown();
    settle();
    QAbstractButton *opener = w.home_button;
    QWidget *shown = w.home_widget;
    if (page.startsWith(QLatin1String("valuation"))) opener = w.valuation_button, shown = w.valuation_widget;
    if (page.startsWith(QLatin1String("analysis"))) opener = w.analysis_button, shown = w.analysis_widget;
    if (page == QLatin1String("balance sheet")) opener = w.planning_option1_button, shown = w.financialplanning_widget;
    if (page == QLatin1String("risk") || page == QLatin1String("questionnaire"))
      opener = w.planning_option2_button, shown = w.riskassessment_widget;
    if (page == QLatin1String("progress")) opener = w.planning_option3_button, shown = w.progresstracking_widget;
    press_by_keys(opener);
    QCOMPARE(w.stacked_widget->currentWidget(), shown);
    if (page == QLatin1String("analysis loaded")) {
      load_company(w.analysis_widget);
      if (QTest::currentTestFailed()) return;
    } else if (page == QLatin1String("questionnaire")) {
      press_by_keys(appetite_button(*w.riskassessment_widget));
      QVERIFY(on_survey_view(*w.riskassessment_widget));
    }
    QVERIFY(ui::MessageBoxes::shown().isEmpty());
    const QStringList unseen = parts_never_in_sight(opener, shown);
    // The questionnaire is wider than the view: a question's number at the card's left and its
    // options at the right do not fit side by side, and every stop is an option.
    if (page == QLatin1String("questionnaire"))
      QEXPECT_FAIL("questionnaire", "the question numbers stay left of the options' view", Continue);
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(QStringLiteral("\n"))));
  }

  // Pictures for a look by eye: KELM_SHOT_DIR=<folder>.
  void screenshots() {
    const QString dir = qEnvironmentVariable("KELM_SHOT_DIR");
    if (dir.isEmpty()) QSKIP("KELM_SHOT_DIR not set");
    const QString prefix = dir + QStringLiteral("/%1x%2-%3-").arg(kScreenWidth).arg(kScreenHeight).arg(kScale);
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    auto shot = [&](const QString &name) {
      settle();
      QTest::qWait(100);
      QVERIFY(w.grab().save(prefix + name + QStringLiteral(".png")));
    };
    press_by_keys(w.analysis_button);
    FinancialPredictionWidget *page = w.analysis_widget;
    press_by_keys(page->get_started_button);
    shot(QStringLiteral("symbol-dialog"));
    page->input_dialog->symbol_input->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->input_dialog->symbol_input, Qt::Key_Escape);
    load_company(page);
    press_by_keys(page->income_statement_tab->new_button);
    shot(QStringLiteral("symbol-dialog-from-new"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    ValuationWidget *valuation = w.valuation_widget;
    press_by_keys(w.valuation_button);
    valuation->method_combo->setCurrentText(valuation::method_text(valuation::Method::Pe));
    valuation->symbol_input->setText(QStringLiteral("AURX"));
    for (const auto &[label, input] : valuation->parameters_inputs) qobject_cast<QLineEdit *>(input)->setText("12");
    press_by_keys(valuation->calculate_button);
    shot(QStringLiteral("after-calculate"));

    RiskAssessment *risk = w.riskassessment_widget;
    w.toggle_dropdown();
    press_by_keys(w.planning_option2_button);
    press_by_keys(appetite_button(*risk));
    answer_all(*risk, 1);
    QButtonGroup *open = risk->button_groups[3];
    open->setExclusive(false);
    open->checkedButton()->setChecked(false);
    open->setExclusive(true);
    press_by_keys(submit_button(*risk));
    shot(QStringLiteral("after-incomplete-submit"));
    open->buttons().first()->click();
    press_by_keys(submit_button(*risk));
    shot(QStringLiteral("after-submit"));
  }
};

int main(int argc, char **argv) {
  if (!kelm_test::use_laptop_screen(kScreenWidth, kScreenHeight, kScale)) return 2;
  QApplication app(argc, argv);
  TestInSight test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_in_sight.moc"
