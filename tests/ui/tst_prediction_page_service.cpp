// test-locales: C de_DE.UTF-8
// Predict All and Save All of the prediction page against the stand-in and a scripted
// service: the request sent, the busy panel and dimming through success and every kind
// of failure, saving, and reopening the last saved prediction in a new page.
#include <QtTest>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "KELM_FinancialPrediction/api_worker.h"
#include "KELM_FinancialPrediction/processing_dialog.h"
#include "core/statement_exchange.h"
#include "core/statement_values.h"
#include "core/store.h"
#include "prediction_helpers.h"
#include "scripted_server.h"
#include "standin_process.h"
#include "store_helpers.h"
#include "ui/common/message_boxes.h"

using namespace kelm;
using kelm::statements::read_cell_number;
using ui::MessageBoxes;

namespace {

// What the page looked like when a message box came up.
struct BoxMoment {
  // First in the struct, so `BoxMoment m{box}` in the answerer fills it and leaves both flags at
  // false until the watched page has been looked at.
  ui::ShownBox box;
  bool busy_panel = false;
  bool dimmed = false;
};

// A new page asks the service for the last saved prediction while it is being built, if it finds
// both keys in the store. Removing them keeps a page built in one test from reopening what an
// earlier test saved.
void forget_last_prediction() {
  Store store = Store::credentials();
  store.remove(keys::last_prediction_id);
  store.remove(keys::last_ticker);
  store.sync();
}

}  // namespace

// The slots share two services, the list of boxes shown and a pointer to the page under test.
// Which service a page talks to is decided by an environment variable of the whole process, so a
// test sets it through use() or loaded_page() before it makes a request. Message boxes are caught
// by a function installed once in initTestCase().
class TestPredictionPageService : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;
  // Lives through the whole run, and init() neither drops its scripts nor its recorded requests.
  // Tests therefore read requests().last() or compare the size with a count taken beforehand, and
  // script a path anew before they rely on its reply.
  std::unique_ptr<ScriptedServer> scripted;
  QList<BoxMoment> moments;
  // Not owned. The page belongs to the running test, so this must be null again before a box can
  // come up after that page is gone; init() sees to it between tests.
  FinancialPredictionWidget *watched = nullptr;

  // Also moves a page that already exists: its later requests go to the new base. loaded_page()
  // depends on this when it loads from one service and predicts with the other.
  void use(const QString &base) { qputenv("KELM_API_BASE_URL", base.toUtf8()); }

  // Loads AURX from the stand-in, then points the page at `base` for what follows.
  std::unique_ptr<FinancialPredictionWidget> loaded_page(const QString &base = {}) {
    use(standin->base_url());
    auto page = std::make_unique<FinancialPredictionWidget>();
    // Three history periods fix the column numbers used below: 0 holds the "+" button, 1 the
    // metric name, 2 to 4 the history, and the first added period lands in column 5.
    open_symbol(*page, "AURX", "Quarterly", 3);
    if (!base.isEmpty()) use(base);
    watched = page.get();
    return page;
  }

  // Adds a period and a detail row under Current Assets with a value in it, and saves
  // All with the service.
  void save_with_detail_row(FinancialPredictionWidget &page, const QString &name, const QString &value) {
    // The added period becomes the last column, where the value is typed below, and it is what
    // enables Save All: after loading alone the button is still disabled.
    page.add_periods();
    FinancialTableWidget *sheet = page.balance_sheet_tab;
    QTreeWidgetItem *group = row_at(sheet, {"Assets", "Current Assets"});
    sheet->add_detailed_item(group);
    // Current Assets has five rows of its own at 0 to 4, so the new one is child 5. Being in the
    // first group of the sheet, it is also row 5 of the flat list that a reopened page shows.
    QTreeWidgetItem *detail = group->child(5);
    detail->setText(1, name);
    detail->setText(sheet->tree->columnCount() - 1, value);
    QVERIFY(page.save_all_button->isEnabled());
    page.save_all_financials();
    // Counts from an empty list, so a test that has already seen a box must clear moments before
    // it calls this.
    QCOMPARE(moments.size(), 1);
    QCOMPARE(moments[0].box.title, QString("Save Successful"));
  }

  // The panel going away is the sign that the reply, the failure or the timeout has been handled.
  // Objects waiting for deleteLater() are then deleted at once, so the checks that follow do not
  // meet leftovers. Tests read moments straight after this returns and rely on the box having come
  // by then.
  void wait_for_answer(FinancialPredictionWidget &page) {
    QTRY_VERIFY_WITH_TIMEOUT(!page.dialog, 15000);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    scripted = std::make_unique<ScriptedServer>();
    // Boxes are answered with Ok at once, so no test hangs on a modal window. The look at the page
    // happens inside the call, because that is the one moment when the box is up.
    MessageBoxes::set_answerer([this](const ui::ShownBox &box) {
      BoxMoment m{box};
      if (watched) {
        // isVisible() is true only if the page itself is on screen, so this flag tells something
        // just in tests that call show(). The layer is checked with !isHidden() instead, which
        // also works for a page that was not shown, as in failures_end_the_busy_state().
        m.busy_panel = watched->dialog && watched->dialog->isVisible();
        // The layer is already forgotten by the page but must still cover it.
        for (QWidget *w : watched->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
          if (w->styleSheet() == QLatin1String("background-color: rgba(0, 0, 0, 100);") && !w->isHidden())
            m.dimmed = true;
      }
      moments.append(m);
      return QMessageBox::Ok;
    });
  }
  // Qt Test calls this before each test slot and again before each row of a data-driven one, so
  // rows do not see each other's boxes or saved prediction.
  void init() {
    moments.clear();
    MessageBoxes::clear_shown();
    // Some tests store another user or none at all. The others need this one: reopening(), for
    // example, expects user_id=1 in its request.
    store_value(keys::user_id, 1);
    forget_last_prediction();
    watched = nullptr;
  }

  void predict_all_fills_three_periods() {
    auto page = loaded_page();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    // With two periods of the user's own in columns 5 and 6, the three predicted ones must follow
    // from column 7 on. That is why the headers are compared from 7 and the count of added periods
    // ends at 2 + 3 = 5.
    for (int i = 0; i < 2; ++i) page->add_periods();
    page->predict_all_financials();
    QVERIFY(page->dialog && page->overlay);
    QCOMPARE(page->dialog->size(), QSize(500, 150));
    // The middle of the 1240x800 page: (1240 - 500) / 2 = 370 and (800 - 150) / 2 = 325.
    QCOMPARE(page->dialog->pos(), QPoint(370, 325));
    QCOMPARE(page->overlay->geometry(), QRect(0, 0, 1240, 800));
    // The animation is found relative to the current folder, so this also fails when the test runs
    // from a folder without the pictures. the_busy_panel_without_its_picture() covers that case.
    QVERIFY(page->dialog->movie->isValid());
    QCOMPARE(page->dialog->movie->state(), QMovie::Running);
    wait_for_answer(*page);
    QCOMPARE(moments.size(), 1);
    QCOMPARE(moments[0].box.kind, ui::BoxKind::Information);
    QCOMPARE(moments[0].box.title, QString("Prediction Complete"));
    QCOMPARE(moments[0].box.text, QString("All financial statements have been predicted successfully."));
    // The panel went as the box came; the page stayed dim behind the box.
    QVERIFY(!moments[0].busy_panel);
    QVERIFY(moments[0].dimmed);
    // By now the box has been answered: the layer that still covered the page behind it must be
    // gone too.
    QVERIFY(!page->overlay);
    QVERIFY(page->save_all_button->isEnabled());
    for (FinancialTableWidget *table : page->tables()) {
      QCOMPARE(table->header_texts().mid(7),
               (QStringList{"Predicted Period 1", "Predicted Period 2", "Predicted Period 3"}));
      QCOMPARE(table->num_added_periods, 5);
    }
    QVERIFY(!row_at(page->income_statement_tab, {"Total Revenue"})->text(7).isEmpty());
  }

  void the_request_sends_history_only() {
    scripted->script("/api/predict_financials", ScriptedReply(200, "{}"));
    auto page = loaded_page(scripted->base_url());
    // Five added periods, one with a typed value, must leave no trace in the request:
    // num_future_periods stays 3 and each income series keeps its three history points.
    for (int i = 0; i < 5; ++i) page->add_periods();
    row_at(page->income_statement_tab, {"Total Revenue"})->setText(5, "999");  // a typed Period 1 value
    page->predict_all_financials();
    wait_for_answer(*page);
    const RecordedRequest &sent = scripted->requests().last();
    QCOMPARE(sent.method, QByteArray("POST"));
    const Json body = Json::parse(sent.body.toStdString());
    // Json keeps the keys in the order they were sent; sorted ones would put historical_data
    // first. Comparing the start of the dumped text thus checks the order of the keys as well as
    // their values.
    QVERIFY(to_q(body.dump()).startsWith(R"({"ticker":"AURX","num_future_periods":3,"historical_data":{)"));
    QStringList names;
    for (auto it = body["historical_data"].begin(); it != body["historical_data"].end(); ++it) names << to_q(it.key());
    QCOMPARE(names, (QStringList{"Income Statement", "Balance Sheet", "Cash Flow Statement"}));
    for (const Json &series : body["historical_data"]["Income Statement"]) {
      QCOMPARE(series["data"].size(), size_t(3));
      for (const Json &p : series["data"]) QVERIFY(!to_q(p["period_label"].get<std::string>()).startsWith("Period"));
    }
    // One series for each of the 36 rows of the sheet that hold values, the group headings left
    // out. save_and_reopen_in_a_new_page() counts 37 because it adds a detail row.
    QCOMPARE(body["historical_data"]["Balance Sheet"].size(), size_t(36));
    // An empty reply is a success that changes no table.
    QCOMPARE(moments.last().box.title, QString("Prediction Complete"));
    QCOMPARE(page->income_statement_tab->num_added_periods, 5);
  }

  // A message that ends in a colon and a space is just the beginning of the expected text. For
  // those rows the test wants more words to follow, whatever they are, so that the user is told
  // some reason.
  void failures_end_the_busy_state_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("error text") << 500 << QByteArray(R"({"error": "Model offline"})")
                                << "Prediction failed: Model offline";
    // An error status without an "error" text falls back to a fixed sentence, so the box does not
    // end in an empty reason.
    QTest::newRow("no error text") << 500 << QByteArray("{}") << "Prediction failed: Failed to generate predictions";
    QTest::newRow("not json") << 200 << QByteArray("<html>") << "Prediction failed: ";
    QTest::newRow("not an object") << 200 << QByteArray("[1]") << "Prediction failed: ";
    // One null value fails the whole prediction. A saved prediction is read more kindly: the "null
    // value" row of reopening_data() opens with that cell empty.
    QTest::newRow("null value") << 200
                                << QByteArray(R"({"Balance Sheet": [{"metric_name": "Inventory", "data": [)"
                                              R"({"period_label": "P1", "value": null}]}]})")
                                << "Prediction failed: Balance Sheet: ";
    QTest::newRow("no name") << 200 << QByteArray(R"({"Income Statement": [{"data": []}]})")
                             << "Prediction failed: Income Statement: ";
  }
  void failures_end_the_busy_state() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    scripted->script("/api/predict_financials", ScriptedReply(status, body));
    auto page = loaded_page(scripted->base_url());
    page->predict_all_financials();
    wait_for_answer(*page);
    QCOMPARE(moments.size(), 1);
    QCOMPARE(moments[0].box.kind, ui::BoxKind::Warning);
    QCOMPARE(moments[0].box.title, QString("Error"));
    if (message.endsWith(": "))
      QVERIFY2(moments[0].box.text.startsWith(message) && moments[0].box.text.size() > message.size(),
               qPrintable(moments[0].box.text));
    else
      QCOMPARE(moments[0].box.text, message);
    QVERIFY(moments[0].dimmed);
    QVERIFY(!page->overlay);
    // Loading gave the page no added period and the failure must not add one, so there is still
    // nothing to save. A half-applied reply would show up here or in the count on the next line.
    QVERIFY(!page->save_all_button->isEnabled());
    for (FinancialTableWidget *table : page->tables()) QCOMPARE(table->num_added_periods, 0);
  }

  void a_missing_statement_leaves_its_tab() {
    // Three cases in one reply: Income Statement has a series, Cash Flow Statement is an empty
    // list and Balance Sheet is absent. The reply still counts as a success.
    scripted->script("/api/predict_financials",
                     ScriptedReply(200, R"({"Income Statement": [{"metric_name": "Net Income", "data": [)"
                                        R"({"period_label": "Next", "value": 1}]}], "Cash Flow Statement": []})"));
    auto page = loaded_page(scripted->base_url());
    page->predict_all_financials();
    wait_for_answer(*page);
    QCOMPARE(moments.last().box.title, QString("Prediction Complete"));
    QCOMPARE(page->income_statement_tab->header_texts().last(), QString("Next"));
    QCOMPARE(page->balance_sheet_tab->num_added_periods, 0);
    // One changed statement is enough to enable Save All, though the balance sheet got no period.
    QVERIFY(page->save_all_button->isEnabled());
  }

  void no_service_and_a_second_press() {
    scripted->script("/api/predict_financials", ScriptedReply(200, "{}"));
    ScriptedReply hang;
    hang.hang = true;
    // Scripting the same path again takes the place of the earlier reply: the single request of
    // this test meets the hang, and the test expects a failure rather than the empty success.
    scripted->script("/api/predict_financials", hang);
    // The hanging reply does not come, so the request ends by this timeout of 700 ms, well within
    // the 15 seconds that wait_for_answer() allows. The variable holds for the whole process and
    // is taken back after the wait, or later tests would run with it too.
    qputenv("KELM_REQUEST_TIMEOUT_MS", "700");
    auto page = loaded_page(scripted->base_url());
    const qsizetype before = scripted->requests().size();
    page->predict_all_financials();
    // Kept to tell whether the second press opened a panel of its own: page->dialog would then
    // point elsewhere.
    QPointer<ProcessingDialog> first = page->dialog;
    page->predict_all_financials();  // ignored while the first runs
    QCOMPARE(page->dialog, first);
    wait_for_answer(*page);
    qunsetenv("KELM_REQUEST_TIMEOUT_MS");
    QCOMPARE(scripted->requests().size(), before + 1);
    QCOMPARE(moments.size(), 1);
    QVERIFY(moments[0].box.text.startsWith("Prediction failed: "));
    QVERIFY(!page->overlay);
  }

  // A history cell showing nan or inf does not read as a number: it goes as null, like
  // "N/A", and the request stays JSON.
  void a_history_cell_showing_nan_goes_as_null() {
    scripted->script("/api/predict_financials", ScriptedReply(200, "{}"));
    auto page = loaded_page(scripted->base_url());
    // Columns 2 and 3 are the first two history periods and come out as data[0] and data[1].
    // Column 4 is left alone, so data[2] must still be a number, which shows that one bad cell
    // does not blank its neighbours.
    row_at(page->income_statement_tab, {"Total Revenue"})->setText(2, "nan");
    row_at(page->income_statement_tab, {"Total Revenue"})->setText(3, "-inf");
    page->predict_all_financials();
    wait_for_answer(*page);
    const Json body = Json::parse(scripted->requests().last().body.toStdString());
    const Json &data = body["historical_data"]["Income Statement"][0]["data"];
    QCOMPARE(data[0]["value"], Json(nullptr));
    QCOMPARE(data[1]["value"], Json(nullptr));
    QVERIFY(data[2]["value"].is_number());
    QCOMPARE(moments[0].box.title, QString("Prediction Complete"));
  }

  // The busy panel is drawn: a light 500x150 panel in the middle of the dimmed page, not
  // only its three dots over the table.
  void the_busy_panel_is_drawn() {
    ScriptedReply hang;
    // Keeps the panel up while the page is grabbed; a quick reply could close it first. The
    // timeout below then ends the prediction, so the test can finish normally.
    hang.hang = true;
    scripted->script("/api/predict_financials", hang);
    qputenv("KELM_REQUEST_TIMEOUT_MS", "1500");
    auto page = loaded_page(scripted->base_url());
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->predict_all_financials();
    QCoreApplication::processEvents();
    const QImage image = page->grab().toImage();
    // The picture is saved only if this variable is set. The checks below work on the grabbed
    // image either way.
    const QString dir = qEnvironmentVariable("KELM_SCREENSHOT_DIR");
    if (!dir.isEmpty()) image.save(dir + "/prediction-busy.png");
    // In page coordinates, which match the image's pixels at a scale factor of 1. The dimming is
    // black at alpha 100, so white under it comes out near 255 * 155 / 255 = 155. That lies below
    // the 180 allowed outside, while points in the panel must reach 200, so a panel that is not
    // painted cannot pass.
    const QRect panel(370, 325, 500, 150);
    // Inside the panel, clear of its rounded corners and of the animation in its middle.
    for (const QPoint &p : {panel.topLeft() + QPoint(30, 20), panel.bottomRight() - QPoint(30, 20),
                            QPoint(panel.left() + 30, panel.center().y())})
      QVERIFY2(qGray(image.pixel(p)) >= 200, qPrintable(QString::number(qGray(image.pixel(p)))));
    // Outside it, the dimming.
    QVERIFY(qGray(image.pixel(panel.left() - 20, panel.top() - 20)) < 180);
    wait_for_answer(*page);
    qunsetenv("KELM_REQUEST_TIMEOUT_MS");
  }

  void the_busy_panel_without_its_picture() {
    QWidget page;
    page.resize(1240, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QString here = QDir::currentPath();
    QTemporaryDir elsewhere;
    // The dialog looks for its animation relative to the current folder while it is being built,
    // so an empty folder makes it fall back to the text. The old folder is restored straight
    // afterwards, since the other tests need it.
    QDir::setCurrent(elsewhere.path());
    ProcessingDialog dialog(&page);
    QDir::setCurrent(here);
    QCOMPARE(dialog.spinner_label->text(), QString("Loading..."));
    QCOMPARE(dialog.pos(), QPoint(370, 325));
    QCOMPARE(dialog.status_label->text(), QString());
  }

  // Neither the button column nor the names take a reply's value, whatever its label.
  void a_reply_never_writes_names() {
    // "Metric" and the empty label are the headers of columns 1 and 0. Finding a column by its
    // label alone would write 5 over the row's name and 6 under the "+" button. Both points are
    // passed over, and "Next" still gets its new column with 7.00.
    scripted->script("/api/predict_financials",
                     ScriptedReply(200, R"({"Income Statement": [{"metric_name": "Net Income", "data": [)"
                                        R"({"period_label": "Metric", "value": 5}, {"period_label": "", "value": 6},)"
                                        R"({"period_label": "Next", "value": 7}]}]})"));
    auto page = loaded_page(scripted->base_url());
    FinancialTableWidget *income = page->income_statement_tab;
    page->predict_all_financials();
    wait_for_answer(*page);
    QCOMPARE(moments.last().box.title, QString("Prediction Complete"));
    QTreeWidgetItem *net = row_at(income, {"Net Income"});
    QVERIFY(net);
    QCOMPARE(net->text(0), QString());
    QCOMPARE(net->text(1), QString("Net Income"));
    QCOMPARE(income->header_texts().mid(0, 2), (QStringList{"", "Metric"}));
    QCOMPARE(income->header_texts().last(), QString("Next"));
    QCOMPARE(net->text(income->tree->columnCount() - 1), QString("7.00"));
    QCOMPARE(income->get_all_rows()[0]["metric_name"], Json("Total Revenue"));
  }

  // A reply larger than a table can hold is refused before any table changes, and
  // told apart from a damaged one.
  void an_oversized_reply_is_refused() {
    QByteArray rows = R"({"Cash Flow Statement": [{"metric_name": "Net Income", "data": [)";
    // The size lies in the columns: a single metric with 2000 different labels, each of which
    // would need a period column of its own.
    for (int i = 0; i < 2000; ++i)
      rows += (i ? "," : "") + QByteArray("{\"period_label\": \"L") + QByteArray::number(i) + "\", \"value\": 1}";
    scripted->script("/api/predict_financials", ScriptedReply(200, rows + "]}]}"));
    auto page = loaded_page(scripted->base_url());
    page->predict_all_financials();
    wait_for_answer(*page);
    QCOMPARE(moments.size(), 1);
    QVERIFY2(moments[0].box.text.startsWith("Prediction failed: Cash Flow Statement: too large for this page: "),
             qPrintable(moments[0].box.text));
    for (FinancialTableWidget *table : page->tables()) QCOMPARE(table->num_added_periods, 0);
  }

  // While the prediction runs, the keys reach nothing under the dimming: not Tab, not
  // Space on the "+" button that had focus.
  void keys_do_not_reach_the_busy_page() {
    ScriptedReply hang;
    hang.hang = true;
    scripted->script("/api/predict_financials", hang);
    qputenv("KELM_REQUEST_TIMEOUT_MS", "1500");
    auto page = loaded_page(scripted->base_url());
    page->show();
    page->activateWindow();
    // QApplication::focusWidget() is null unless a window of the program is active, so both the
    // focus check and the key clicks below depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    FinancialTableWidget *income = page->income_statement_tab;
    // The path leads to a detail row, and its parent is the Operating Expenses group, whose "+"
    // button sits in column 0. Pressing that button adds a child, so the number of children tells
    // whether a key got through.
    QTreeWidgetItem *group = row_at(income, {"Operating Expenses", "Research and Development Expenses"})->parent();
    QVERIFY(group && group->childCount() > 0);
    auto *plus = qobject_cast<QPushButton *>(income->tree->itemWidget(group, 0));
    QVERIFY(plus);
    plus->setFocus();
    QCOMPARE(QApplication::focusWidget(), plus);
    const int children = group->childCount();
    page->predict_all_financials();
    QVERIFY(page->dialog);
    // The focus is looked up again for each key. Had Tab moved it, the second Space would go to
    // the widget it moved to, and the check of the focus further down would fail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(group->childCount(), children);
    QCOMPARE(QApplication::focusWidget(), plus);
    wait_for_answer(*page);
    qunsetenv("KELM_REQUEST_TIMEOUT_MS");
    // Afterwards the keys work again.
    QTest::keyClick(plus, Qt::Key_Space);
    // Without this the test would also pass if Space did nothing to the button at any time.
    QCOMPARE(group->childCount(), children + 1);
  }

  // New while the prediction runs: the late reply fills nothing and takes nothing away
  // from the new symbol dialog.
  void a_reply_after_new_is_dropped_data() {
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("success") << true;
    QTest::newRow("failure") << false;
  }
  void a_reply_after_new_is_dropped() {
    QFETCH(bool, succeeds);
    scripted->script(
        "/api/predict_financials",
        ScriptedReply(
            succeeds ? 200 : 500,
            succeeds
                ? QByteArray(
                      R"({"Income Statement": [{"metric_name": "Net Income", "data": [{"period_label": "Next", "value": 1}]}]})")
                : QByteArray("{}")));
    auto page = loaded_page(scripted->base_url());
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    page->predict_all_financials();
    // Clears itself when the worker is deleted. The test has to wait for that, as reset_to_start()
    // takes the panel away at once and wait_for_answer() would return before the reply is in.
    QPointer<ApiWorker> running = page->worker;
    // Pressed before the reply is handled (the handler runs from the event loop only).
    page->reset_to_start();
    QVERIFY(!page->dialog);
    QTRY_VERIFY_WITH_TIMEOUT(!running, 15000);
    // Runs what the finished worker may have left in the event queue, so that a late handler would
    // have done its damage before the checks.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(moments.isEmpty());
    // This layer belongs to the new symbol dialog. The late reply's handler must not remove it as
    // if it were the dimming of the prediction.
    QVERIFY(page->overlay && page->overlay->isVisible());
    QVERIFY(page->input_dialog && page->input_dialog->isVisible());
    for (FinancialTableWidget *table : page->tables()) {
      QCOMPARE(table->tree->topLevelItemCount(), 0);
      QCOMPARE(table->num_added_periods, 0);
      QVERIFY(!table->header_texts().contains("Next"));
    }
    QVERIFY(!page->save_all_button->isEnabled());
    // The page can predict again once a symbol is chosen.
    use(standin->base_url());
    open_symbol(*page, "AURX", "Quarterly", 3, page->income_statement_tab->new_button);
    // A press is ignored while a prediction runs, so a success here also shows that the dropped
    // reply did not leave the page believing it is still busy.
    page->predict_all_financials();
    wait_for_answer(*page);
    QCOMPARE(moments.last().box.title, QString("Prediction Complete"));
  }

  // A typed value the page cannot read is never saved (it used to go out as null, or
  // "8,5" as 85): the page names the cell, shows it, and sends nothing.
  void a_typed_cell_that_does_not_read_is_not_saved_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("saved");
    // What the group above shows once the value is typed: a cell that does not read adds nothing,
    // so the sum stays 0.00.
    QTest::addColumn<QString>("sum");
    QTest::newRow("nan") << "nan" << false << "0.00";
    QTest::newRow("inf") << "inf" << false << "0.00";
    QTest::newRow("overflow") << "1e999" << false << "0.00";
    QTest::newRow("decimal comma") << "8,5" << false << "0.00";
    QTest::newRow("word") << "abc" << false << "0.00";
    // A comma and a point together can be read in one way only, so the comma is taken as grouping.
    // With a single separator before exactly three digits that is not so, as the rows further down
    // show.
    QTest::newRow("grouped") << "1,234.5" << true << "1,234.50";
    QTest::newRow("point") << "8.5" << true << "8.50";
    // One separator before three digits: a German 1.5, an English 1500. Neither is saved.
    QTest::newRow("point two ways") << "1.500" << false << "0.00";
    QTest::newRow("comma two ways") << "-1,000" << false << "0.00";
    QTest::newRow("three decimals") << "2.125" << false << "0.00";
    // The fourth decimal makes the point a decimal one. The sum is shown with two places, and
    // 2.125 lies exactly halfway, so it goes to the even digit: 2.12. The value sent is not
    // rounded; it is compared with what read_cell_number() makes of the typed text.
    QTest::newRow("four decimals") << "2.1250" << true << "2.12";
  }
  void a_typed_cell_that_does_not_read_is_not_saved() {
    QFETCH(QString, typed);
    QFETCH(bool, saved);
    QFETCH(QString, sum);
    scripted->script("/api/save_prediction", ScriptedReply(200, R"({"status": "success", "prediction_id": 9})"));
    auto page = loaded_page(scripted->base_url());
    page->add_periods();
    FinancialTableWidget *income = page->income_statement_tab;
    page->tabs->setCurrentIndex(2);
    QTreeWidgetItem *research = row_at(income, {"Operating Expenses", "Research and Development Expenses"});
    const int period = income->tree->columnCount() - 1;
    research->setText(period, typed);
    QCOMPARE(research->text(period), typed);  // kept as typed
    QCOMPARE(research->parent()->text(period), sum);
    // Red marks exactly the cells that Save All will refuse, so the user can see them before
    // pressing it.
    QCOMPARE(research->foreground(period).color() == QColor(Qt::red), !saved);
    const qsizetype before = scripted->requests().size();
    page->save_all_financials();
    QCOMPARE(moments.size(), 1);
    if (saved) {
      QCOMPARE(moments[0].box.title, QString("Save Successful"));
      const Json body = Json::parse(scripted->requests().last().body.toStdString());
      // Research and Development Expenses is the fourth row of the statement, and after three
      // history points the added period is the fourth point. The saved body therefore carries
      // history as well as the added period.
      const Json &point = body["predictions"]["Income Statement"][3]["data"][3];
      QCOMPARE(point["period_label"], Json("Period 1"));
      QCOMPARE(point["value"], Json(read_cell_number(typed).value()));
      return;
    }
    QCOMPARE(scripted->requests().size(), before);
    QCOMPARE(moments[0].box.title, QString("Save Failed"));
    const QString head = "Income Statement, \"Research and Development Expenses\", Period 1: \"" + typed + "\" ";
    // For a value that reads two ways the advice gives both readings in a form that the page
    // accepts. That is why 2.125 is offered as 2.1250 and -1,000 as -1.0: neither has three digits
    // after its separator.
    const QString advice =
        typed == "1.500"    ? "may be 1500 or 1.5. Type the one you meant."
        : typed == "-1,000" ? "may be -1000 or -1.0. Type the one you meant."
        : typed == "2.125"  ? "may be 2125 or 2.1250. Type the one you meant."
                            : "is not a number this page can save. Type numbers with a point before the decimals "
                              "and no other signs, like 8.5 or 1234.5.";
    QCOMPARE(moments[0].box.text, head + advice);
    QCOMPARE(page->tabs->currentWidget(), income);
    QCOMPARE(income->tree->currentItem(), research);
    QCOMPARE(income->tree->currentColumn(), period);
  }

  void save_and_reopen_in_a_new_page() {
    auto page = loaded_page();
    save_with_detail_row(*page, "Escrow", "2,500.75");
    FinancialTableWidget *sheet = page->balance_sheet_tab;
    QVERIFY(moments[0].box.text.startsWith("Predictions saved successfully. ID: "));
    const QString id = moments[0].box.text.mid(QString("Predictions saved successfully. ID: ").size());
    QCOMPARE(Store::credentials().text(keys::last_prediction_id), id);
    QCOMPARE(Store::credentials().text(keys::last_ticker), QString("AURX"));
    const Json saved_rows = sheet->get_all_rows();

    FinancialPredictionWidget again;
    QCOMPARE(again.stack->currentWidget(), again.main_widget);
    QCOMPARE(*again.ticker, QString("AURX"));
    QCOMPARE(again.title_label->text(), QString());
    QVERIFY(!again.add_period_button->isEnabled());
    QVERIFY(!again.delete_period_button->isEnabled());
    QVERIFY(again.predict_all_button->isEnabled());
    QVERIFY(again.save_all_button->isEnabled());
    FinancialTableWidget *reloaded = again.balance_sheet_tab;
    QCOMPARE(reloaded->tree->topLevelItemCount(), 37);  // flat: every leaf of the sheet and the detail row
    QCOMPARE(reloaded->header_texts(), sheet->header_texts());
    QTreeWidgetItem *escrow = reloaded->tree->topLevelItem(5);
    QCOMPARE(escrow->text(1), QString("Escrow"));
    QCOMPARE(escrow->data(0, Qt::UserRole).toString(), QString("custom"));
    QCOMPARE(escrow->text(reloaded->tree->columnCount() - 1), QString("2,500.75"));
    // The tree is flat now and was grouped before, yet the rows must come out the same, so that
    // saving a reopened prediction changes nothing in it.
    QCOMPARE(reloaded->get_all_rows(), saved_rows);
  }

  // A detail row's name longer than a line of the Metric column goes to the service
  // whole, reopens shown cut (the whole name as its tooltip) and goes back whole at the
  // next Save All, round after round.
  void long_row_names_come_back_whole() {
    const QString name = QString(150, u'n') + QString(150, u'm');
    auto page = loaded_page();
    save_with_detail_row(*page, name, "7.25");
    // The second round reopens what the first one saved from its own page. A name that went back
    // in its cut form would be found there.
    for (int round = 0; round < 2; ++round) {
      moments.clear();
      FinancialPredictionWidget again;
      watched = &again;
      QCOMPARE(again.stack->currentWidget(), again.main_widget);
      FinancialTableWidget *reloaded = again.balance_sheet_tab;
      QTreeWidgetItem *row = reloaded->tree->topLevelItem(5);
      // The limit includes the ellipsis: kMaxRowNameLength - 1 characters of the name and then
      // U+2026.
      QCOMPARE(row->text(1), name.left(statements::kMaxRowNameLength - 1) + QChar(0x2026));
      QVERIFY2(row->toolTip(1).contains(name), qPrintable(row->toolTip(1)));
      QCOMPARE(row->text(reloaded->tree->columnCount() - 1), QString("7.25"));
      QCOMPARE(reloaded->get_all_rows()[5]["metric_name"], Json(to_std(name)));
      again.save_all_financials();
      QCOMPARE(moments.size(), 1);
      QCOMPARE(moments[0].box.title, QString("Save Successful"));
      // The page ends with this round, and the next one is built before watched is set again; a
      // box in between would look at a page that no longer exists.
      watched = nullptr;
    }
  }

  void the_saved_body() {
    scripted->script("/api/save_prediction", ScriptedReply(200, R"({"status": "success", "prediction_id": 41})"));
    use(scripted->base_url());
    // Stored as text on purpose of the check below: the request must carry the number 7.
    store_value(keys::user_id, "7");
    // With no saved keys the page reopens nothing, and no symbol is loaded either. Only the ticker
    // is set by hand, so the three statements go out as empty lists rather than being left out.
    FinancialPredictionWidget page;
    watched = &page;
    page.ticker = "ABC";
    page.save_all_financials();
    const Json body = Json::parse(scripted->requests().last().body.toStdString());
    QStringList keys_sent;
    for (auto it = body.begin(); it != body.end(); ++it) keys_sent << to_q(it.key());
    QCOMPARE(keys_sent, (QStringList{"user_id", "ticker", "prediction_name", "prediction_date", "predictions"}));
    QCOMPARE(body["user_id"], Json(7));
    QCOMPARE(body["ticker"], Json("ABC"));
    QVERIFY(QRegularExpression("^7_ABC_\\d{10}$").match(to_q(body["prediction_name"].get<std::string>())).hasMatch());
    // The fraction of a second may be missing, but if it is there it has six digits.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$")
                .match(to_q(body["prediction_date"].get<std::string>()))
                .hasMatch());
    QCOMPARE(body["predictions"].dump(),
             std::string(R"({"Income Statement":[],"Balance Sheet":[],"Cash Flow Statement":[]})"));
    QCOMPARE(moments.last().box.text, QString("Predictions saved successfully. ID: 41"));
    QCOMPARE(Store::credentials().whole(keys::last_prediction_id), std::optional<qint64>(41));
  }

  void save_failures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << 200 << QByteArray(R"({"status": "error", "error": "Quota"})") << "Save Failed"
                             << "Failed to save predictions: Quota";
    // A missing reason is shown as the word None, as is a missing id in a_success_without_an_id().
    QTest::newRow("refused, no reason") << 200 << QByteArray(R"({"status": "error"})") << "Save Failed"
                                        << "Failed to save predictions: None";
    QTest::newRow("500") << 500 << QByteArray("Internal trouble") << "Save Failed"
                         << "HTTP Error 500 - Internal trouble";
    QTest::newRow("not json") << 200 << QByteArray("<html>") << "Error"
                              << "Exception during save: ";
  }
  void save_failures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // Stored without a ticker, so the page does not try to reopen it. After the failed save the 5
    // must still be there and no ticker may have been added: the two keys change only when a save
    // succeeds.
    store_value(keys::last_prediction_id, 5);
    scripted->script("/api/save_prediction", ScriptedReply(status, body));
    use(scripted->base_url());
    FinancialPredictionWidget page;
    page.ticker = "ABC";
    page.save_all_financials();
    QCOMPARE(moments.size(), 1);
    QCOMPARE(moments[0].box.title, title);
    if (text.endsWith(": "))
      QVERIFY(moments[0].box.text.startsWith(text));
    else
      QCOMPARE(moments[0].box.text, text);
    QCOMPARE(Store::credentials().whole(keys::last_prediction_id), std::optional<qint64>(5));
    QVERIFY(!Store::credentials().contains(keys::last_ticker));
  }

  void a_success_without_an_id() {
    scripted->script("/api/save_prediction", ScriptedReply(200, R"({"status": "success"})"));
    use(scripted->base_url());
    FinancialPredictionWidget page;
    page.save_all_financials();
    QCOMPARE(moments.last().box.text, QString("Predictions saved successfully. ID: None"));
  }

  void nobody_signed_in_sends_nothing() {
    // An invalid QVariant stands for nobody being signed in. The page must notice before it
    // contacts the service, hence the count of requests taken first.
    store_value(keys::user_id, QVariant());
    use(scripted->base_url());
    const qsizetype before = scripted->requests().size();
    FinancialPredictionWidget page;
    page.ticker = "ABC";
    page.save_all_financials();
    QCOMPARE(scripted->requests().size(), before);
    QCOMPARE(moments.size(), 1);
    QCOMPARE(moments[0].box.title, QString("Authentication Error"));
    QCOMPARE(moments[0].box.text, QString("User not authenticated. Please log in."));
  }

  void reopening_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("main_view");
    QTest::addColumn<int>("income_rows");
    QTest::newRow("404") << 404 << QByteArray(R"({"error": "none"})") << false << 0;
    // A reply without predictions, or with none in it, still opens the main view with empty
    // tables. The start page stays for an error status or a reply that is refused.
    QTest::newRow("no predictions") << 200 << QByteArray(R"({"prediction_id": 3})") << true << 0;
    QTest::newRow("empty predictions") << 200 << QByteArray(R"({"predictions": {}})") << true << 0;
    QTest::newRow("one statement") << 200
                                   << QByteArray(
                                          R"({"predictions": {"Income Statement": [{"metric_name": "A", "data": []},)"
                                          R"({"metric_name": "B", "data": []}]}})")
                                   << true << 2;
    QTest::newRow("unreadable value") << 200
                                      << QByteArray(R"({"predictions": {"Balance Sheet": [{"data": [)"
                                                    R"({"period_label": "X", "value": "1"}]}]}})")
                                      << false << 0;
    QTest::newRow("not json") << 200 << QByteArray("<html>") << false << 0;
    // A typed "nan" was once saved as null: those cells reopen empty.
    QTest::newRow("null value") << 200
                                << QByteArray(R"({"predictions": {"Income Statement": [{"metric_name": "A", "data": [)"
                                              R"({"period_label": "Period 1", "value": null},)"
                                              R"({"period_label": "Period 2", "value": 4}]}]}})")
                                << true << 1;
    // 20 000 rows over 2 000 labels (107 KB): refused at once as too large.
    QByteArray rows = R"({"predictions": {"Income Statement": [{"metric_name": "A", "data": [)";
    for (int i = 0; i < 2000; ++i)
      rows += (i ? "," : "") + QByteArray("{\"period_label\": \"L") + QByteArray::number(i) + "\"}";
    rows += "]}";
    // With the first row this makes 20 000 rows. Over 2 000 label columns they would need 40
    // million cells, though the rows themselves are empty.
    for (int i = 1; i < 20000; ++i) rows += ",{}";
    QTest::newRow("too large") << 200 << rows + "]}}" << false << 0;
  }
  void reopening() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, main_view);
    QFETCH(int, income_rows);
    scripted->script("/api/get_prediction", ScriptedReply(status, body));
    use(scripted->base_url());
    Store store = Store::credentials();
    // The & would start a new query parameter if it went out as it is, so the request must hold it
    // as %26.
    store.set(keys::last_ticker, "XY&Z");
    store.set(keys::last_prediction_id, 3);
    store.sync();
    FinancialPredictionWidget page;
    QCOMPARE(scripted->requests().last().target, QByteArray("/api/get_prediction?user_id=1&ticker=XY%26Z"));
    QCOMPARE(page.stack->currentWidget(), main_view ? page.main_widget : page.start_widget);
    QCOMPARE(page.income_statement_tab->tree->topLevelItemCount(), income_rows);
    QCOMPARE(page.balance_sheet_tab->tree->topLevelItemCount(), 0);
    // The symbol is taken over even if the reopening fails, and no box tells of the failure.
    QCOMPARE(*page.ticker, QString("XY&Z"));
    QVERIFY(moments.isEmpty());
    if (QByteArray(QTest::currentDataTag()) == "null value") {
      QTreeWidgetItem *row = page.income_statement_tab->tree->topLevelItem(0);
      // The null gives an empty cell, not 0.00, and the 4 beside it is still shown.
      QCOMPARE(row_texts(page.income_statement_tab, row), (QStringList{"", "4.00"}));
    }
  }

  // The last saved prediction, reopened when the page is built at sign-in, with row names
  // of megabytes (30 MiB in one row; 1 MiB in each of 25): each row's name reaches the
  // Metric column cut to one line, so nothing measures or lays out the rest, and is kept
  // cut to what the service keeps of a text; a name typed over it is the row's name.
  void long_saved_names_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("length");
    // 30 << 20 is 31 457 280 characters. In the row below, 25 names use the letters a to y, so a
    // name that lands in the wrong row is noticed.
    QTest::newRow("one of 30 MiB") << 1 << (30 << 20);
    QTest::newRow("25 of 1 MiB") << 25 << (1 << 20);
  }
  void long_saved_names() {
    QFETCH(int, rows);
    QFETCH(int, length);
    Json statement = Json::array();
    for (int i = 0; i < rows; ++i) {
      Json point = {{"period_label", "Period 1"}, {"value", i}};
      statement.push_back({{"metric_name", std::string(std::size_t(length), char('a' + i))},
                           {"is_custom", true},
                           {"data", Json::array({point})}});
    }
    Json body = Json::object();
    body["predictions"]["Income Statement"] = std::move(statement);
    scripted->script("/api/get_prediction", ScriptedReply(200, dump_json(body)));
    // Gives back the megabytes of the tree before the page is built; the reply was scripted as
    // dumped text.
    body = Json();
    use(scripted->base_url());
    Store store = Store::credentials();
    store.set(keys::last_ticker, "AURX");
    store.set(keys::last_prediction_id, 3);
    store.sync();
    FinancialPredictionWidget page;
    QVERIFY(moments.isEmpty());
    QCOMPARE(page.stack->currentWidget(), page.main_widget);
    QTreeWidget *tree = page.income_statement_tab->tree;
    QCOMPARE(tree->topLevelItemCount(), rows);
    for (int i = 0; i < rows; ++i) {
      QTreeWidgetItem *row = tree->topLevelItem(i);
      QCOMPARE(row->text(1).size(), statements::kMaxRowNameLength);
      QCOMPARE(row->text(1), QString(statements::kMaxRowNameLength - 1, QChar(u'a' + i)) + QChar(0x2026));
      // Kept cut to what the service keeps of a text, and told so.
      QVERIFY(row->toolTip(1).size() <= statements::kMaxSavedTextLength + 200);
      QVERIFY(row->toolTip(1).contains(QString(statements::kMaxSavedTextLength - 1, QChar(u'a' + i)) + QChar(0x2026)));
      QVERIFY2(row->toolTip(1).contains("longer than 1000 characters"), qPrintable(row->toolTip(1)));
      QCOMPARE(row->text(2), QString::fromLatin1(std::to_string(i)) + ".00");
    }
    // Save All sends the kept name, until the user types another over it.
    FinancialTableWidget *table = page.income_statement_tab;
    // Two lengths are at work: the column shows the shorter cut, while the row keeps and sends the
    // longer one. Sending the shown text would lose part of the name at each save.
    const QString kept = QString(statements::kMaxSavedTextLength - 1, u'a') + QChar(0x2026);
    QCOMPARE(table->get_all_rows()[0]["metric_name"], Json(to_std(kept)));
    tree->topLevelItem(0)->setText(1, "Short");
    QCOMPARE(table->get_all_rows()[0]["metric_name"], Json("Short"));
  }

  // Nothing is asked without both keys and a symbol that can be sent. A saved symbol that
  // no symbol can be (a store changed from outside) is not sent, and the start page says
  // why the last prediction did not come back; the note goes once a company is chosen.
  void no_reopening_without_both_keys_and_a_symbol_data() {
    QTest::addColumn<QVariant>("ticker");
    QTest::addColumn<QVariant>("id");
    QTest::addColumn<bool>("told");
    // An id of 0 counts as no saved prediction, just like a missing key, and the user is told
    // nothing.
    QTest::newRow("id 0") << QVariant("AURX") << QVariant(0) << false;
    QTest::newRow("no id") << QVariant("AURX") << QVariant() << false;
    QTest::newRow("only the id") << QVariant() << QVariant(3) << false;
    QTest::newRow("empty symbol") << QVariant("") << QVariant(3) << false;
    QTest::newRow("symbol of 7 MiB") << QVariant(QString(7 << 20, u'S')) << QVariant(3) << true;
    // 21 characters are already too many for a symbol, so the refusal does not depend on an
    // extreme length like the 7 340 032 of the row above.
    QTest::newRow("symbol of 21") << QVariant(QString(21, u'S')) << QVariant(3) << true;
  }
  void no_reopening_without_both_keys_and_a_symbol() {
    QFETCH(QVariant, ticker);
    QFETCH(QVariant, id);
    QFETCH(bool, told);
    use(scripted->base_url());
    // This reply would open the main view, so a request sent by mistake would show in the view as
    // well as in the count.
    scripted->script("/api/get_prediction", ScriptedReply(200, R"({"predictions": {}})"));
    const qsizetype before = scripted->requests().size();
    Store store = Store::credentials();
    // An invalid QVariant in the data means that the key is left out of the store, where init()
    // has already removed it.
    if (ticker.isValid()) store.set(keys::last_ticker, ticker);
    if (id.isValid()) store.set(keys::last_prediction_id, id);
    QVERIFY(store.write());
    FinancialPredictionWidget page;
    QCOMPARE(page.stack->currentWidget(), page.start_widget);
    QCOMPARE(scripted->requests().size(), before);
    QVERIFY(!page.ticker);
    QVERIFY(page.start_note_label);
    // The page is not on screen, so isVisible() would be false in each case. isVisibleTo() asks
    // whether the note would show if the start page did.
    QCOMPARE(page.start_note_label->isVisibleTo(page.start_widget), told);
    if (!told) return;
    QCOMPARE(page.start_note_label->text(),
             QStringLiteral("The last saved prediction was not reopened: its saved symbol is longer than a stock "
                            "symbol can be."));
    QCOMPARE(page.start_note_label->textFormat(), Qt::PlainText);
    // A company chosen afterwards takes the note away.
    use(standin->base_url());
    open_symbol(page, "AURX", "Annually", 3);
    QCOMPARE(page.stack->currentWidget(), page.main_widget);
    QVERIFY(!page.start_note_label->isVisibleTo(page.start_widget));
  }
};

QTEST_MAIN(TestPredictionPageService)
#include "tst_prediction_page_service.moc"
