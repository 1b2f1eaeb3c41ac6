// The main window: how it is built, the routing of page signals, the sidebar and its
// drop-down, the switch sound and silent mode, the overlay behind sidebar dialogs.
#include <QtTest>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "object_census.h"
#include "printed.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_HomePage/home_page.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_MainWindow/sidebar_button.h"
#include "KELM_ProgressTracking/financial_visualization.h"
#include "KELM_RiskAssess/risk_assessment.h"
#include "KELM_Valuation/valuation_widget.h"
#include "core/balance_sheet_item.h"
#include "core/store.h"
#include "store_helpers.h"
#include "scripted_server.h"
#include "tab_walk.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

namespace {

using kelm::test::printed;

// Closes the next modal dialog once it is up, noting whether the overlay was showing.
void close_next_modal(MainWindow &w, bool *overlay_seen, QString *dialog_class) {
  // The call has to come before the dialog is opened: opening it blocks the caller, and the timer
  // then fires inside the dialog's own event loop. Both pointers must stay valid until the 50 ms
  // are over. The timer fires once, so with no modal dialog up at that moment the outputs keep the
  // caller's values.
  QTimer::singleShot(50, [&w, overlay_seen, dialog_class] {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) return;
    *overlay_seen = w.overlay->isVisible();
    *dialog_class = QString::fromLatin1(modal->metaObject()->className());
    // Rejecting ends the dialog's event loop, which lets the blocked call in the test return.
    if (auto *dialog = qobject_cast<QDialog *>(modal)) dialog->reject();
  });
}

// The button drawn as it is now.
QImage drawn(QPushButton *button) {
  // Focus and state changes only schedule a repaint and style work; handling the pending events
  // first makes the grab show the state just set. The common pixel format keeps the later
  // comparison free of alpha differences.
  QCoreApplication::processEvents();
  return button->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The visible push buttons of `root` with a text whose normal, focused, pressed and
// disabled looks are not all told apart clearly; each button's state is put back.
QStringList unclear_states(QWidget *root, const QString &where) {
  QStringList unclear;
  for (QPushButton *button : root->findChildren<QPushButton *>()) {
    if (!button->isVisible() || button->size().isEmpty() || button->text().isEmpty()) continue;
    // A button that Tab cannot reach has no keyboard focus look to compare.
    if (!(button->focusPolicy() & Qt::TabFocus)) continue;
    const bool was = button->isEnabled();
    // A disabled button cannot take the focus, so it is enabled for the first three pictures.
    // Clearing the focus keeps a mark left from earlier out of the normal look.
    button->setEnabled(true);
    button->clearFocus();
    const QImage normal = drawn(button);
    // The reason matters as well as the focus: styles may draw the mark only when the focus came
    // from the keyboard.
    button->setFocus(Qt::TabFocusReason);
    const QImage focused = drawn(button);
    // Held down from the keyboard: focused and pressed.
    button->setDown(true);
    const QImage pressed = drawn(button);
    button->setDown(false);
    button->clearFocus();
    // The focus is given up before disabling, so this picture shows the disabled look alone.
    button->setEnabled(false);
    const QImage disabled = drawn(button);
    button->setEnabled(was);
    for (const QString &pair : kelm_test::looks_alike({{QStringLiteral("normal"), normal},
                                                       {QStringLiteral("focused"), focused},
                                                       {QStringLiteral("pressed"), pressed},
                                                       {QStringLiteral("disabled"), disabled}}))
      unclear << QStringLiteral("%1: \"%2\" %3").arg(where, button->text(), pair);
  }
  return unclear;
}

}  // namespace

// Each test builds its own MainWindow, drives it through clicks or by emitting a page's signal
// directly, and then reads the window's public members: the current page index, the sound counter,
// the counters of the pages. The connections run within the emit, so results can be checked on the
// next line. Anything the window should find in the store has to be written before it is built,
// unless the test is about a later re-read. The `_data` slots supply the rows for the test of the
// same name.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  // Runs before every test and every data row, so values stored by one case cannot reach the
  // window of the next. Message boxes are answered with Ok in code, as a real one would block the
  // run.
  void init() {
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }

  // Every button of the sidebar and the pages shows where the keyboard is, and a focused
  // button reads neither as pressed nor as disabled.
  void focus_marks_on_every_button() {
    // A sheet with a row in each column, so that the rows' "-" buttons are drawn too.
    store_value(
        keys::assets,
        write_balance_sheet_items({{QStringLiteral("Bond"), QStringLiteral("Annuity"), 1.0, Json::object(), Json()}}));
    store_value(keys::liabilities,
                             write_balance_sheet_items({{QStringLiteral("Loan"), QStringLiteral("Amortizing Loan"), 1.0,
                                                         Json::object(), Json()}}));
    MainWindow w;
    w.show();
    w.activateWindow();
    // Focus marks are drawn only in the active window; without this wait the focused picture could
    // equal the normal one.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Hidden buttons are skipped by unclear_states, so the drop-down must be open for its entries
    // to be examined.
    w.toggle_dropdown();
    QStringList unclear = unclear_states(w.sidebar_widget, QStringLiteral("sidebar"));
    for (int page = 0; page < w.stacked_widget->count(); ++page) {
      // Only the current page of the stack is visible, so each page is brought to the front before
      // its buttons are collected.
      w.stacked_widget->setCurrentIndex(page);
      unclear << unclear_states(w.stacked_widget->currentWidget(), QStringLiteral("page %1").arg(page));
    }
    // The statement tables with Add Period and each tab's New.
    w.stacked_widget->setCurrentWidget(w.analysis_widget);
    // The analysis page holds a stack of its own, and the loop above saw only what was on show
    // there. Its main widget is therefore brought up and walked separately.
    w.analysis_widget->stack->setCurrentWidget(w.analysis_widget->main_widget);
    unclear << unclear_states(w.analysis_widget->main_widget, QStringLiteral("statements"));
    // Checked once at the end, so that a failure lists every unclear pair from all pages and not
    // just the first.
    QVERIFY2(unclear.isEmpty(), qPrintable(unclear.join(QStringLiteral("\n"))));
  }

  void built_as_described() {
    MainWindow w;
    QCOMPARE(w.size(), QSize(1460, 820));
    QCOMPARE(w.windowTitle(), QStringLiteral("KELM"));
    QCOMPARE(w.app_name, QStringLiteral("KELM"));
    QCOMPARE(w.current_version, QStringLiteral("1.0.0"));
    QCOMPARE(w.font().family(), QStringLiteral("Roboto"));
    // The second font step leaves the size to the application's default.
    QCOMPARE(w.font().pointSize(), QApplication::font().pointSize());
    QCOMPARE(w.custom_font.pointSize(), 24);
    QCOMPARE(w.stacked_widget->size(), QSize(1240, 800));
    QCOMPARE(w.sidebar_widget->size(), QSize(199, 727));
    // The page numbers used throughout these tests rest on this order: 0 home, 1 valuation, 2
    // analysis, 3 planning, 4 risk, 5 progress. Inserting a page in between shifts the expected
    // numbers of the routing tests.
    QCOMPARE(w.stacked_widget->count(), 6);
    QCOMPARE(w.stacked_widget->widget(0), static_cast<QWidget *>(w.home_widget));
    QCOMPARE(w.stacked_widget->widget(1), static_cast<QWidget *>(w.valuation_widget));
    QCOMPARE(w.stacked_widget->widget(2), static_cast<QWidget *>(w.analysis_widget));
    QCOMPARE(w.stacked_widget->widget(3), static_cast<QWidget *>(w.financialplanning_widget));
    QCOMPARE(w.stacked_widget->widget(4), static_cast<QWidget *>(w.riskassessment_widget));
    QCOMPARE(w.stacked_widget->widget(5), static_cast<QWidget *>(w.progresstracking_widget));
    QCOMPARE(w.stacked_widget->currentIndex(), 0);
    QVERIFY(w.overlay->isHidden());
    // The overlay has the full window size, so it covers the sidebar as well as the pages.
    QCOMPARE(w.overlay->geometry(), QRect(0, 0, 1460, 820));
    QVERIFY(w.switch_sound->source().toLocalFile().endsWith(QStringLiteral("sounds/1.wav")));
    QVERIFY(!w.silent_mode);
  }

  // A window whose building fails (a page that cannot be built) takes everything it made
  // with it: the sign-in then stays, and nothing is left behind at each failed attempt.
  void failed_construction_leaves_nothing_behind() {
    // The hook is static and captures locals of this test by reference. A failing check returns
    // early, and the guard makes sure that no later window calls the hook even then.
    auto forget_hook = qScopeGuard([] { MainWindow::before_pages_hook = nullptr; });
    ObjectCensus census;
    // Stays at -1 if the hook is never called, in which case the check for more than zero below
    // fails too.
    int widgets_at_failure = -1;
    MainWindow::before_pages_hook = [&] {
      widgets_at_failure = census.alive<QWidget>();
      throw std::runtime_error("page could not be built");
    };
    // The destructor of an object whose constructor threw does not run; only its finished bases
    // and members are unwound. Whatever was made up to the hook must therefore already belong to a
    // parent or to a member in order to be freed.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, MainWindow());
    QVERIFY(widgets_at_failure > 0);  // the failure came while the window held widgets
    // (Qt's own sound-sample cache keeps objects of its own, for every later sound.)
    const QString left = census.alive_classes().join(QStringLiteral(", "));
    QVERIFY2(census.alive<QWidget>() == 0, qPrintable(left));
    QVERIFY2(census.alive<QLayout>() == 0, qPrintable(left));
    QVERIFY2(census.alive<QSoundEffect>() == 0, qPrintable(left));
    QVERIFY2(census.alive<UpdateFlow>() == 0, qPrintable(left));
  }

  // Tab goes down the sidebar as it reads, the drop-down's options right below the button
  // that opened them.
  void sidebar_tab_order_follows_the_column() {
    MainWindow w;
    QVERIFY(kelm_test::show_active(&w));
    // Tab skips hidden widgets; the three options appear in the walk only while the drop-down is
    // open.
    w.toggle_dropdown();
    const QList<QWidget *> expected{w.home_button,           w.planning_button,         w.planning_option1_button,
                                    w.planning_option2_button, w.planning_option3_button, w.valuation_button,
                                    w.analysis_button,         w.settings_button,         w.about_button};
    QCOMPARE(kelm_test::tab_walk(w.sidebar_widget, w.home_button), expected);
  }

  void silent_mode_reading_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("silent");
    QTest::newRow("on") << "on" << true;
    QTest::newRow("off") << "off" << false;
    // The comparison is exact and case-sensitive: "On" and "true" both count as off.
    QTest::newRow("On is not on") << "On" << false;
    QTest::newRow("true is not on") << "true" << false;
    QTest::newRow("missing") << "" << false;
  }
  void silent_mode_reading() {
    QFETCH(QString, stored);
    QFETCH(bool, silent);
    // An empty value is not written at all, so that row runs with the key absent from the store
    // that init() cleared.
    if (!stored.isEmpty()) store_setting(keys::silent_mode, stored);
    MainWindow w;
    QCOMPARE(w.silent_mode, silent);
    // The member and the sound effect's own mute state must agree right after construction.
    QCOMPARE(w.switch_sound->isMuted(), silent);
  }

  void routing_from_home_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    // Five names in two modes give ten rows; the page is the same in both modes and only the sound
    // count differs.
    for (bool silent : {false, true}) {
      const char *mode = silent ? "silent" : "sound";
      QTest::addRow("%s planning", mode) << silent << "Financial_Planning_Widget" << 3;
      QTest::addRow("%s risk", mode) << silent << "Risk_Assessment_Widget" << 4;
      QTest::addRow("%s progress", mode) << silent << "Progress_Tracking_Widget" << 5;
      // The expected 1 is the page the test selects before emitting: a name without a match leaves
      // the current page alone.
      QTest::addRow("%s unknown", mode) << silent << "Valuation_Widget" << 1;
      QTest::addRow("%s wrong case", mode) << silent << "financial_planning_widget" << 1;
    }
  }
  void routing_from_home() {
    QFETCH(bool, silent);
    QFETCH(QString, name);
    QFETCH(int, page);
    store_setting(keys::silent_mode, silent ? QStringLiteral("on") : QStringLiteral("off"));
    MainWindow w;
    // Page 1 is not the target of any of the three matching names, so each of their switches is
    // visible as a change from 1 to 3, 4 or 5.
    w.stacked_widget->setCurrentIndex(1);
    emit w.home_widget->switch_widget_signal(name);
    QCOMPARE(w.stacked_widget->currentIndex(), page);
    // The sound plays before the name is compared, also for a name that matches nothing.
    QCOMPARE(w.switch_sound_plays, silent ? 0 : 1);
  }

  void routing_from_progress_page_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    QTest::newRow("planning") << "Financial_Planning_Widget" << 3;
    // Unlike the home page's signal, this one leads only to planning; the risk name leaves page 5
    // in place.
    QTest::newRow("risk is ignored") << "Risk_Assessment_Widget" << 5;
    QTest::newRow("empty") << "" << 5;
  }
  void routing_from_progress_page() {
    QFETCH(QString, name);
    QFETCH(int, page);
    MainWindow w;
    w.stacked_widget->setCurrentIndex(5);
    emit w.progresstracking_widget->switch_widget_signal(name);
    QCOMPARE(w.stacked_widget->currentIndex(), page);
    // Sound is on here, since init() cleared the settings, yet even the matching name switches
    // without playing it.
    QCOMPARE(w.switch_sound_plays, 0);
  }

  void saving_the_sheet_refreshes_home_and_progress() {
    MainWindow w;
    w.stacked_widget->setCurrentIndex(3);
    // The counters are compared as differences, because building the window may already have
    // refreshed the page.
    const int frames_before = w.home_widget->refresh_frames_calls;
    QCOMPARE(w.home_widget->dashboard_message_labels[0].second->text(),
             QStringLiteral("Please Complete Financial Planning."));
    // Storing the value does not by itself change the label; the refresh triggered by the signal
    // below reads it. 2500.5 then appears as $2,500.50.
    store_value(keys::net_worth, 2500.5);
    // The other chart was on show: a save brings back the timeline.
    w.progresstracking_widget->update_plot(1);
    // Taken after the switch to chart 1, so that this plot is not counted among those caused by
    // the save.
    const int plots_before = w.progresstracking_widget->plot_count;
    emit w.financialplanning_widget->data_saved();
    QCOMPARE(w.home_widget->refresh_frames_calls, frames_before + 1);
    QCOMPARE(w.home_widget->dashboard_message_labels[0].second->text(), QStringLiteral("Net Worth: $2,500.50"));
    // Two connections: once before the home page's refresh and once after.
    QCOMPARE(w.progresstracking_widget->plot_count, plots_before + 2);
    QCOMPARE(w.progresstracking_widget->last_plotted_index, 0);
    QCOMPARE(w.stacked_widget->currentIndex(), 3);
    QCOMPARE(w.switch_sound_plays, 0);
  }

  void completing_a_questionnaire_refreshes_home_and_progress() {
    MainWindow w;
    w.stacked_widget->setCurrentIndex(4);
    const int frames_before = w.home_widget->refresh_frames_calls;
    w.progresstracking_widget->update_plot(1);
    const int plots_before = w.progresstracking_widget->plot_count;
    emit w.riskassessment_widget->risk_assessment_completed_signal();
    QCOMPARE(w.home_widget->refresh_frames_calls, frames_before + 1);
    // One more plot here, against two after a saved sheet: this signal refreshes the progress page
    // once.
    QCOMPARE(w.progresstracking_widget->plot_count, plots_before + 1);
    QCOMPARE(w.progresstracking_widget->last_plotted_index, 0);
    QCOMPARE(w.stacked_widget->currentIndex(), 4);
  }

  void saved_valuation_goes_home() {
    ScriptedServer service;
    service.script("/api/get_valuation_chart_data",
                   ScriptedReply(200, R"({"historical_prices": [{"date": "2024-05-01", "close_price": 12.5}]})"));
    // Set before the window is built, so that its requests go to the scripted server.
    qputenv("KELM_API_BASE_URL", service.base_url().toUtf8());
    // This number comes back as user_id=3 in the request checked below.
    store_value(keys::user_id, 3);
    MainWindow w;
    w.stacked_widget->setCurrentIndex(1);
    emit w.valuation_widget->valuation_saved_signal(QStringLiteral("ACME"));
    QCOMPARE(w.stacked_widget->currentIndex(), 0);
    QCOMPARE(w.switch_sound_plays, 0);
    QCOMPARE(w.home_widget->refreshed_charts, QStringList({QStringLiteral("ACME")}));
    // The home page drew the chart of the symbol just saved.
    QCOMPARE(service.requests().size(), 1);
    QCOMPARE(service.requests()[0].target, QByteArray("/api/get_valuation_chart_data?user_id=3&ticker=ACME"));
    QVERIFY(w.home_widget->chart_widget);
    QVERIFY(ui::MessageBoxes::shown().isEmpty());
    qunsetenv("KELM_API_BASE_URL");
    // Opened anew to read what the signal's handler wrote: the completed flag and the symbol.
    Store s = Store::credentials();
    QCOMPARE(s.flag(keys::valuation_completed), true);
    QCOMPARE(s.text(keys::stock_symbol), QStringLiteral("ACME"));
  }

  // The valuation is kept by the service; what this computer notes of it (for the home
  // page at the next start) must not be lost without a word.
  void saved_valuation_unwritable_store_is_reported() {
    ScriptedServer service;
    service.script("/api/get_valuation_chart_data",
                   ScriptedReply(200, R"({"historical_prices": [{"date": "2024-05-01", "close_price": 12.5}]})"));
    qputenv("KELM_API_BASE_URL", service.base_url().toUtf8());
    store_value(keys::user_id, 3);
    MainWindow w;
    const QString path = Store::credentials().raw().fileName();
    QFile::remove(path);
    // A directory now stands where the store's file belongs, so writing the file fails. This
    // happens after the window is built, so only the save meets the obstacle.
    QVERIFY(QDir().mkpath(path));
    emit w.valuation_widget->valuation_saved_signal(QStringLiteral("ACME"));
    qunsetenv("KELM_API_BASE_URL");
    // Removed before any result is checked: a failing check returns early and would leave the
    // directory in the way of the following tests.
    QVERIFY(QDir(path).removeRecursively());

    QStringList texts;
    for (const ui::ShownBox &box : ui::MessageBoxes::shown()) texts << box.title + QStringLiteral(" / ") + box.text;
    // Only the start of the text is compared, since the reason after the colon is not fixed. The
    // message must come exactly once.
    QVERIFY2(texts.filter(QStringLiteral("Error / The valuation of ACME was saved, but this computer's settings "
                                         "could not be written: "))
                     .size() == 1,
             qPrintable(texts.join(u'\n')));
    // The failed write does not hold up the switch to the home page.
    QCOMPARE(w.stacked_widget->currentIndex(), 0);
  }

  void sidebar_buttons_switch_pages_data() {
    QTest::addColumn<bool>("silent");
    QTest::newRow("sound") << false;
    QTest::newRow("silent") << true;
  }
  void sidebar_buttons_switch_pages() {
    QFETCH(bool, silent);
    store_setting(keys::silent_mode, silent ? QStringLiteral("on") : QStringLiteral("off"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Opening the drop-down plays no sound, so the count below still starts at 0.
    w.planning_button->click();  // open the drop-down so its entries can be clicked
    const QList<QPair<QPushButton *, int>> table = {
        {w.valuation_button, 1},
        {w.analysis_button, 2},
        {w.planning_option1_button, 3},
        {w.planning_option2_button, 4},
        {w.planning_option3_button, 5},
        {w.home_button, 0},
        {w.home_button, 0}};  // the current page's button plays the sound again
    int plays = 0;
    for (const auto &[button, page] : table) {
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(w.stacked_widget->currentIndex(), page);
      if (!silent) ++plays;
      // With sound the counter runs from 1 to 7 over the table; in silent mode it stays 0 while
      // the pages switch all the same.
      QCOMPARE(w.switch_sound_plays, plays);
    }
  }

  void drop_down_opens_and_closes() {
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Neither the start page nor one of the planning pages, so an unwanted switch caused by the
    // planning button would show.
    w.stacked_widget->setCurrentIndex(2);
    QVERIFY(!w.planning_dropdown_widget->isVisible());
    QVERIFY(!w.planning_button->is_expanded);
    // Mapped to the window, because the button's own position is relative to its section and would
    // not change when the section moves.
    const int valuation_y_closed = w.valuation_button->mapTo(&w, QPoint()).y();

    QTest::mouseClick(w.planning_button, Qt::LeftButton);
    QVERIFY(w.planning_dropdown_widget->isVisible());
    QVERIFY(w.planning_button->is_expanded);
    QCOMPARE(w.stacked_widget->currentIndex(), 2);
    QCOMPARE(w.switch_sound_plays, 0);
    // The layout is recalculated through posted events; before they are handled the old position
    // would be read.
    QApplication::processEvents();
    // The Valuation section moves below the three entries.
    QVERIFY(w.valuation_button->mapTo(&w, QPoint()).y() > valuation_y_closed + 60);

    QTest::mouseClick(w.planning_button, Qt::LeftButton);
    QVERIFY(!w.planning_dropdown_widget->isVisible());
    QVERIFY(!w.planning_button->is_expanded);
    QCOMPARE(w.stacked_widget->currentIndex(), 2);
    QCOMPARE(w.switch_sound_plays, 0);
  }

  void sidebar_column_order() {
    MainWindow w;
    QVBoxLayout *col = w.sidebar_layout;
    // Home section, planning section, drop-down, valuation section, stretch, empty section,
    // Settings, About.
    QCOMPARE(col->count(), 8);
    QVERIFY(col->itemAt(0)->widget()->isAncestorOf(w.home_button));
    QVERIFY(col->itemAt(1)->widget()->isAncestorOf(w.planning_button));
    QCOMPARE(col->itemAt(2)->widget(), w.planning_dropdown_widget);
    QVERIFY(col->itemAt(3)->widget()->isAncestorOf(w.valuation_button));
    QVERIFY(col->itemAt(3)->widget()->isAncestorOf(w.analysis_button));
    // The stretch takes up the spare height and keeps Settings and About at the bottom.
    QVERIFY(col->itemAt(4)->spacerItem());
    QCOMPARE(col->itemAt(5)->widget()->layout()->count(), 0);
    QCOMPARE(col->itemAt(6)->widget(), static_cast<QWidget *>(w.settings_button));
    QCOMPARE(col->itemAt(7)->widget(), static_cast<QWidget *>(w.about_button));
    QCOMPARE(w.planning_dropdown_layout->count(), 3);
    QCOMPARE(w.planning_dropdown_layout->spacing(), 0);
    QVERIFY(w.planning_option1_button->styleSheet().contains(QStringLiteral("padding: 10px 30px 10px 10px;")));
    QCOMPARE(w.planning_option1_button->text(), QStringLiteral("Financial Planning"));
    QCOMPARE(w.planning_option2_button->text(), QStringLiteral("Risk Assessment"));
    QCOMPARE(w.planning_option3_button->text(), QStringLiteral("Progress Tracking"));
  }

  void settings_and_about_run_over_the_overlay_data() {
    QTest::addColumn<bool>("about");
    QTest::newRow("settings") << false;
    QTest::newRow("about") << true;
  }
  void settings_and_about_run_over_the_overlay() {
    QFETCH(bool, about);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.stacked_widget->setCurrentIndex(2);
    bool overlay_seen = false;
    QString dialog_class;
    // Armed before the click, which returns only once the dialog has been closed.
    close_next_modal(w, &overlay_seen, &dialog_class);
    QTest::mouseClick(about ? w.about_button : w.settings_button, Qt::LeftButton);
    QVERIFY(overlay_seen);
    // The class name includes the namespace, and it tells the two buttons' dialogs apart.
    QCOMPARE(dialog_class, about ? QStringLiteral("kelm::AboutDialog") : QStringLiteral("kelm::Settings"));
    QVERIFY(w.overlay->isHidden());
    QCOMPARE(w.stacked_widget->currentIndex(), 2);
    QCOMPARE(w.switch_sound_plays, 0);
  }

  void silent_mode_is_read_again_when_settings_close() {
    MainWindow w;
    QVERIFY(!w.silent_mode);
    // Written behind the back of the existing window, whose member is still false at this point.
    // The dialog is then rejected, so the new state can only come from reading the store again
    // after it closes.
    store_setting(keys::silent_mode, QStringLiteral("on"));
    bool overlay_seen = false;
    QString dialog_class;
    w.show();
    close_next_modal(w, &overlay_seen, &dialog_class);
    w.open_settings();
    QVERIFY(w.silent_mode);
    QVERIFY(w.switch_sound->isMuted());
  }

  void auto_update_setting() {
    {
      // The block destroys the first window before the setting changes. With nothing stored, the
      // check reports that automatic updates are off.
      MainWindow w;
      QVERIFY(!w.check_auto_update());
    }
    store_setting(keys::auto_update, QStringLiteral("on"));
    MainWindow w;  // the check finds nothing to offer and never keeps the window from opening
    QVERIFY(w.check_auto_update());
  }
};

// Covers the button alone, without a window. The fourth constructor argument asks for the
// drop-down arrow; without it arrow_icon is null and toggling does nothing. Picture paths are
// relative to the working directory, which the missing-picture test uses to make them fail.
class TestSidebarButton : public QObject {
  Q_OBJECT

 private slots:
  void caption_only_button() {
    SidebarButton b(QStringLiteral("Risk Assessment"));
    QVERIFY(b.icon().isNull());
    QVERIFY(!b.arrow_icon);
    QVERIFY(!b.is_expanded);
    QCOMPARE(b.font().family(), QStringLiteral("Roboto"));
    QCOMPARE(b.font().pointSize(), 10);
    QVERIFY(b.styleSheet().contains(QStringLiteral("color: white;")));
    QVERIFY(b.styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 0.1)")));
    b.toggle_arrow();  // no drop-down: nothing changes
    QVERIFY(!b.is_expanded);
  }

  void icon_button() {
    SidebarButton b(QStringLiteral("Home"), QStringLiteral("images/home.png"));
    QVERIFY(!b.icon().isNull());
    QCOMPARE(b.iconSize(), QSize(24, 24));
  }

  void arrow_placement_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("arrow");
    // The arrow starts 20 pixels from the right edge: 199 - 20 = 179. Its height follows (height -
    // 20) / 2 + 2 in whole numbers, so 40 gives 12, 41 also gives 12, and 60 gives 22.
    QTest::newRow("199x40") << QSize(199, 40) << QPoint(179, 12);
    QTest::newRow("odd height 41") << QSize(199, 41) << QPoint(179, 12);
    QTest::newRow("150x60") << QSize(150, 60) << QPoint(130, 22);
  }
  void arrow_placement() {
    QFETCH(QSize, size);
    QFETCH(QPoint, arrow);
    SidebarButton b(QStringLiteral("Financial Planning"), QStringLiteral("images/budget.png"), nullptr, true);
    b.resize(size);
    b.show();
    // A hidden widget receives its resize event only when it is shown, so the position is read
    // after that.
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    QCOMPARE(b.arrow_icon->pos(), arrow);
    QCOMPARE(b.arrow_icon->size(), QSize(100, 20));
  }

  void toggle_swaps_arrow_pictures() {
    SidebarButton b(QStringLiteral("Financial Planning"), {}, nullptr, true);
    const QImage down = b.arrow_icon->pixmap().toImage();
    // Makes sure a real picture was loaded; otherwise the comparisons below would be between empty
    // images.
    QVERIFY(!down.isNull());
    b.toggle_arrow();
    QVERIFY(b.is_expanded);
    const QImage up = b.arrow_icon->pixmap().toImage();
    QVERIFY(up != down);
    b.toggle_arrow();
    QVERIFY(!b.is_expanded);
    QCOMPARE(b.arrow_icon->pixmap().toImage(), down);
  }

  void missing_arrow_picture_leaves_label_empty() {
    // The working directory belongs to the whole process, so it is kept here and put back before
    // the first check that could return early.
    const QString cwd = QDir::currentPath();
    QTemporaryDir empty;
    QDir::setCurrent(empty.path());
    // Declared outside the captured call, because the same button is toggled and examined
    // afterwards.
    std::unique_ptr<SidebarButton> b;
    const QByteArray built = printed(
        [&] { b = std::make_unique<SidebarButton>(QStringLiteral("Financial Planning"), QString(), nullptr, true); });
    const QByteArray toggled = printed([&] {
      b->toggle_arrow();
      b->toggle_arrow();
    });
    QDir::setCurrent(cwd);
    // The warning comes once, while building. Toggling afterwards prints nothing, although there
    // is still no picture to load.
    QCOMPARE(built, QByteArray("Warning: Image at images/down_arrow.png not found or invalid.\n"));
    QVERIFY(toggled.isEmpty());
    QVERIFY(b->arrow_icon->pixmap().isNull());
    // Two toggles bring the state back to collapsed.
    QVERIFY(!b->is_expanded);
  }
};

// The application object must exist before any widget is made. Both test classes run even if the
// first one fails, and the combined status is nonzero if either reported a failure.
int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  int status = 0;
  {
    TestMainWindow t;
    status |= QTest::qExec(&t, argc, argv);
  }
  {
    TestSidebarButton t;
    status |= QTest::qExec(&t, argc, argv);
  }
  return status;
}
#include "tst_main_window.moc"
