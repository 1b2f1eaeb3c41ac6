// test-locales: C de_DE.UTF-8
// The prediction page's views, the symbol hand-off under the dimming layer, the history
// load into the three tabs (dates, values, groups and totals), Add Period and Delete
// Period with their limits and button states, "New", and tables rebuilt from saved rows.
#include <QtTest>

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>

#include "prediction_helpers.h"
#include "scripted_server.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"

using namespace kelm;
using ui::MessageBoxes;

namespace {

// Reports run newest first and mix two date forms, so the load has to parse both and put them in
// order. The values cover each way a cell is filled: a plain number, a number in a string ("1e3"),
// text that is no number ("abc"), null, and keys that are missing.
const QByteArray kHistory = R"([
  {"report_date": "Tue, 31 Dec 2024 00:00:00 GMT", "total_revenue": 1234567.891, "net_income": -0.5,
   "cash_and_cash_equivalents": null, "operating_expenses": 10, "net_income_cf": 3},
  {"report_date": "2024-09-30T00:00:00", "total_revenue": "1e3", "net_income": 0, "operating_expenses": 20},
  {"report_date": "Sun, 30 Jun 2024 00:00:00 GMT", "total_revenue": "abc"}
])";

// The darkest grey level of what the widget draws: black text gives about 0, grey text
// about 128, an empty white button its light border.
int darkest(QWidget *widget) {
  // grab() draws the widget into an image, so this measures what the style really paints and not
  // what the palette claims. The minimum starts at 255, the level that an all-white button would
  // return.
  const QImage image = widget->grab().toImage();
  int least = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) least = std::min(least, qGray(image.pixel(x, y)));
  return least;
}

}  // namespace

class TestFinancialPrediction : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;
  // Its request log is never cleared here, so a test that counts requests has to compare with the
  // count it took beforehand.
  std::unique_ptr<ScriptedServer> scripted;

  // Sets the variable for the whole process, so the choice would carry over into the next test if
  // init() did not set it again.
  void use(const QString &base) { qputenv("KELM_API_BASE_URL", base.toUtf8()); }

  // The company look-up is scripted to succeed in every case, which leaves the history reply as
  // the one thing that decides how a load ends.
  void script_history(const ScriptedReply &reply) {
    scripted->script("/api/company_info", ScriptedReply(200, R"({"company_name": "Fixture Co"})"));
    scripted->script("/api/historical_financials", reply);
  }

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    // A failure here makes Qt Test skip the test functions, so a server that did not start shows
    // up once with its own error and not as a failure in each test.
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    scripted = std::make_unique<ScriptedServer>();
    // Message boxes get Ok as their answer from here on, with no user at hand. A test that
    // installs its own answerer must put this one back.
    MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }
  void init() {
    // The failed-load test expects exactly one box, so boxes recorded by earlier tests have to go
    // first.
    MessageBoxes::clear_shown();
    use(standin->base_url());
  }

  void starts_on_the_start_view() {
    FinancialPredictionWidget page;
    QCOMPARE(page.size(), QSize(1240, 800));
    QCOMPARE(page.stack->currentWidget(), page.start_widget);
    QCOMPARE(page.start_widget->objectName(), QString("startWidget"));
    QCOMPARE(page.get_started_button->size(), QSize(200, 50));
    // None of the four actions has anything to work on before a history is loaded.
    for (QPushButton *b :
         {page.add_period_button, page.delete_period_button, page.predict_all_button, page.save_all_button})
      QVERIFY(!b->isEnabled());
    QCOMPARE(page.title_label->text(), QString());
    QCOMPARE(page.tabs->count(), 3);
    QCOMPARE(page.tabs->tabText(0), QString("Income Statement"));
    QCOMPARE(page.tabs->tabText(1), QString("Balance Sheet"));
    QCOMPARE(page.tabs->tabText(2), QString("Cash Flow Statement"));
    QCOMPARE(page.income_statement_tab->statement_type, QString("Income Statement"));
    QCOMPARE(page.cash_flow_tab->header_texts(), (QStringList{"", "Metric"}));
    // The ticker tests false until a load succeeds; the tests for New and for failed loads rely on
    // the same sign.
    QVERIFY(!page.ticker);
  }

  void the_dialog_dims_the_page_and_cancel_restores_it() {
    FinancialPredictionWidget page;
    page.show();
    // isVisible() on a child is true only when its parents are shown too, so the page must be on
    // screen before the dialog and the layer are checked.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.get_started_button->click();
    // A QPointer turns null when its object is destroyed, which lets the checks below tell a
    // deleted widget from one that is merely hidden.
    QPointer<SymbolInputDialog> dialog = page.input_dialog;
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->parentWidget(), &page);
    QVERIFY(dialog->width() >= 400 && dialog->height() >= 300);
    QCOMPARE(dialog->geometry().center(), page.rect().center());
    QPointer<QWidget> overlay = page.overlay;
    QVERIFY(overlay && overlay->isVisible());
    QCOMPARE(overlay->geometry(), QRect(0, 0, 1240, 800));
    QCOMPARE(overlay->styleSheet(), QString("background-color: rgba(0, 0, 0, 100);"));
    // The layer lies directly beneath the dialog.
    const QObjectList children = page.children();
    // Qt keeps sibling widgets in stacking order, the later ones on top. Neighbouring indexes
    // therefore mean that nothing lies between the layer and the dialog.
    QCOMPARE(children.indexOf(overlay.data()) + 1, children.indexOf(dialog.data()));

    // Typed and then abandoned, so that the second dialog can be seen to start blank.
    dialog->symbol_input->setText("AURX");
    dialog->cancel_button->click();
    // Objects released with deleteLater() go away only when their deferred-delete events are
    // handled. No event loop runs here, so the events are sent by hand before the pointer is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!overlay);
    QCOMPARE(page.stack->currentWidget(), page.start_widget);
    page.remove_overlay();  // nothing left to remove: no effect

    page.get_started_button->click();
    // If the first dialog has been destroyed, its QPointer compares as null, so a new dialog that
    // happens to get the same address still counts as different.
    QVERIFY(page.input_dialog && page.input_dialog != dialog);
    QCOMPARE(page.input_dialog->symbol_input->text(), QString());
  }

  void history_fills_the_three_tabs() {
    use(scripted->base_url());
    script_history(ScriptedReply(200, kHistory));
    // Taken before the page exists, so that the difference covers all requests that opening the
    // symbol causes.
    const qsizetype before = scripted->requests().size();
    FinancialPredictionWidget page;
    // Blanks and lower case are deliberate: " fx " must reach the server, and the title, as FX.
    open_symbol(page, " fx ", "Annually", 7);
    QCOMPARE(scripted->requests().size(), before + 2);  // one look-up, one history request
    QCOMPARE(scripted->requests().last().target,
             QByteArray("/api/historical_financials?ticker=FX&period_type=Annually&num_periods=7"));
    QCOMPARE(page.stack->currentWidget(), page.main_widget);
    QCOMPARE(page.title_label->text(), QString("Financial Statements for FX"));
    QVERIFY(!page.overlay);
    // This is the number that was asked for, not the number received: the reply holds three
    // reports.
    QCOMPARE(*page.num_periods, 7);
    QCOMPARE(page.income_statement_tab->num_periods, 7);
    // A load alone enables Add Period and Predict All. Delete Period needs an added column and
    // Save All needs a typed value, so both stay off.
    QVERIFY(page.add_period_button->isEnabled());
    QVERIFY(page.predict_all_button->isEnabled());
    QVERIFY(!page.save_all_button->isEnabled());
    QVERIFY(!page.delete_period_button->isEnabled());

    const QStringList headers{"", "Metric", "2024-06-30", "2024-09-30", "2024-12-31"};
    // All three tables get the same columns, oldest first, although the reply lists the newest
    // first. Both date forms are cut down to the day.
    for (FinancialTableWidget *table : page.tables()) QCOMPARE(table->header_texts(), headers);
    FinancialTableWidget *income = page.income_statement_tab;
    QCOMPARE(income->tree->topLevelItemCount(), 11);
    // Columns run from June to December: "abc" is no number and is shown as it came, "1e3" is read
    // as 1000, and 1234567.891 is rounded to two decimals.
    QCOMPARE(row_texts(income, row_at(income, {"Total Revenue"})), (QStringList{"abc", "1,000.00", "1,234,567.89"}));
    // A missing key gives N/A, while a real 0 gives 0.00, so the user can tell no data from zero.
    QCOMPARE(row_texts(income, row_at(income, {"Net Income"})), (QStringList{"N/A", "0.00", "-0.50"}));

    // Group rows: bold and underlined title, a "+" button, expanded; no values.
    QTreeWidgetItem *group = income->tree->topLevelItem(3);
    // Rows 3 and 4 carry the same title, so they are fetched by position; the title alone would
    // not tell the group from its total.
    QCOMPARE(group->text(1), QString("Operating Expenses"));
    QVERIFY(group->font(1).bold() && group->font(1).underline() && !group->font(1).italic());
    QVERIFY(group->isExpanded());
    // The first column's user data marks the kind of row: this value on a group that takes custom
    // rows, "custom" on a row rebuilt from saved custom data.
    QCOMPARE(group->data(0, Qt::UserRole).toString(), QString("allow_custom_items"));
    auto *plus = qobject_cast<QPushButton *>(income->tree->itemWidget(group, 0));
    QVERIFY(plus && plus->text() == "+");
    // A group shows blanks and not N/A, since it has no value of its own.
    QCOMPARE(row_texts(income, group), (QStringList{"", "", ""}));
    // The total row of the same title: bold italic on every column, read-only.
    QTreeWidgetItem *total = income->tree->topLevelItem(4);
    QCOMPARE(total->text(1), QString("Operating Expenses"));
    for (int c = 0; c < income->tree->columnCount(); ++c) QVERIFY(total->font(c).bold() && total->font(c).italic());
    QVERIFY(!(total->flags() & Qt::ItemIsEditable));
    // The June report has no operating expenses, hence N/A; the September 20 and the December 10
    // follow.
    QCOMPARE(row_texts(income, total), (QStringList{"N/A", "20.00", "10.00"}));
    QVERIFY(!income->tree->itemWidget(total, 0));
    // A plain metric row is neither bold nor italic.
    QVERIFY(!row_at(income, {"Gross Profit"})->font(2).bold());

    FinancialTableWidget *cash = page.cash_flow_tab;
    // "Net Income" stands in two statements with different sources. Here it comes from
    // net_income_cf, which only the December report has, so the 0 and -0.5 of net_income must not
    // turn up.
    QTreeWidgetItem *cf_income = row_at(cash, {"Operating Activities", "Net Income"});
    QVERIFY(cf_income->font(1).italic());
    QCOMPARE(row_texts(cash, cf_income), (QStringList{"N/A", "N/A", "3.00"}));
    // December sends null and the other two reports leave the key out; both cases end as N/A.
    QCOMPARE(row_texts(page.balance_sheet_tab,
                       row_at(page.balance_sheet_tab, {"Assets", "Current Assets", "Cash and Cash Equivalents"})),
             (QStringList{"N/A", "N/A", "N/A"}));

    // Clicking a group row folds it; clicking a metric row changes nothing.
    income->on_item_clicked(group, 2);
    QVERIFY(!group->isExpanded());
    income->on_item_clicked(group, 1);
    QVERIFY(group->isExpanded());
    income->on_item_clicked(total, 1);
    QVERIFY(!total->isExpanded());
  }

  void an_empty_history_shows_no_data() {
    use(scripted->base_url());
    script_history(ScriptedReply(200, "[]"));
    FinancialPredictionWidget page;
    open_symbol(page, "FX", "Quarterly", 3);
    // An empty list counts as a successful load: the main view opens and periods can be added,
    // with one placeholder row and no period columns in each table.
    for (FinancialTableWidget *table : page.tables()) {
      QCOMPARE(table->tree->topLevelItemCount(), 1);
      QCOMPARE(table->tree->topLevelItem(0)->text(1), QString("No data available"));
      QCOMPARE(table->header_texts(), (QStringList{"", "Metric"}));
    }
    QVERIFY(page.add_period_button->isEnabled());
    QVERIFY(page.predict_all_button->isEnabled());
    QCOMPARE(page.stack->currentWidget(), page.main_widget);
  }

  // A failed load leaves the start view (and the symbol) as they were, shown over the
  // dimmed page while the message is up.
  void a_failed_load_keeps_the_start_view_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // An expected message that ends in ": " is compared as a prefix only, because the rest is the
    // text of the exception.
    QTest::addColumn<QString>("message");
    QTest::newRow("404") << 404 << QByteArray(R"({"error": "nope"})") << "Failed to fetch financial data.";
    QTest::newRow("500") << 500 << QByteArray("oops") << "Failed to fetch financial data.";
    // The last three rows arrive with status 200, so they fail while the body is being read: it is
    // not JSON, not a list, or has a report without a date.
    QTest::newRow("not json") << 200 << QByteArray("<html>") << "Exception: ";
    QTest::newRow("not a list") << 200 << QByteArray(R"({"a": 1})") << "Exception: ";
    QTest::newRow("no date") << 200 << QByteArray(R"([{"total_revenue": 1}])") << "Exception: ";
  }
  void a_failed_load_keeps_the_start_view() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    use(scripted->base_url());
    script_history(ScriptedReply(status, body));
    FinancialPredictionWidget page;
    bool dimmed_while_shown = false;
    // The page is looked at from inside the answerer because the layer is already gone when
    // open_symbol() returns.
    MessageBoxes::set_answerer([&](const ui::ShownBox &) {
      dimmed_while_shown = page.overlay && page.stack->currentWidget() == page.start_widget;
      return QMessageBox::Ok;
    });
    open_symbol(page, "FX", "Quarterly", 3);
    // The answerer above holds references to locals of this test, so it has to be replaced before
    // the test returns. Doing it ahead of the first check means that a failing check cannot skip
    // it.
    MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].title, QString("Error"));
    if (message.endsWith(": "))
      QVERIFY(MessageBoxes::shown()[0].text.startsWith(message));
    else
      QCOMPARE(MessageBoxes::shown()[0].text, message);
    QVERIFY(dimmed_while_shown);
    QVERIFY(!page.overlay);
    QCOMPARE(page.stack->currentWidget(), page.start_widget);
    QCOMPARE(page.title_label->text(), QString());
    QVERIFY(!page.ticker);
    QVERIFY(!page.add_period_button->isEnabled());
    // No rows at all, not even the "No data available" one: a failed load must not look like an
    // empty history.
    QCOMPARE(page.income_statement_tab->tree->topLevelItemCount(), 0);
  }

  void add_period_stops_at_thirty() {
    FinancialPredictionWidget page;
    open_symbol(page, "AURX", "Quarterly", 4);
    QCOMPARE(page.income_statement_tab->header_texts().mid(2),
             (QStringList{"2024-03-31", "2024-06-30", "2024-09-30", "2024-12-31"}));
    // Read from the style, to prove later that the grey text colour is taken back once the button
    // works again.
    const QColor standard = page.style()->standardPalette().color(QPalette::ButtonText);
    for (int i = 1; i <= 30; ++i) {
      page.add_periods();
      QVERIFY(page.delete_period_button->isEnabled());
      // The button goes off with the thirtieth period itself, not with a thirty-first try.
      QCOMPARE(page.add_period_button->isEnabled(), i < 30);
    }
    for (FinancialTableWidget *table : page.tables()) {
      QCOMPARE(table->num_added_periods, 30);
      // Two fixed columns and four history columns come first, so index 6 is the first added
      // period.
      QCOMPARE(table->header_texts().value(6), QString("Period 1"));
      QCOMPARE(table->header_texts().last(), QString("Period 30"));
      QCOMPARE(table->future_periods.size(), 30);
    }
    QCOMPARE(page.add_period_button->palette().color(QPalette::ButtonText), QColor("grey"));
    // The table keeps the limit itself and returns false, whatever the button's state. The column
    // count stays at 2 + 4 + 30 = 36.
    QVERIFY(!page.income_statement_tab->add_new_column());
    QCOMPARE(page.income_statement_tab->tree->columnCount(), 36);

    page.delete_periods();
    QVERIFY(page.add_period_button->isEnabled());
    QCOMPARE(page.add_period_button->palette().color(QPalette::ButtonText), standard);
    // One period is already deleted, so 29 remain. The button has to be on before each of these
    // deletions and off after the last.
    for (int i = 0; i < 29; ++i) {
      QVERIFY(page.delete_period_button->isEnabled());
      page.delete_periods();
    }
    QVERIFY(!page.delete_period_button->isEnabled());
    QCOMPARE(page.income_statement_tab->tree->columnCount(), 6);
    // With no added period left the table refuses, which keeps the history columns from being
    // deleted.
    QVERIFY(!page.balance_sheet_tab->delete_last_column());
  }

  // The buttons follow the income statement's count; each table decides for itself.
  void tables_with_different_counts() {
    FinancialPredictionWidget page;
    open_symbol(page, "BRKL", "Annually", 3);
    // Only the cash flow table gets three columns here, so the counts are 0, 0 and 3 before Add
    // Period.
    for (int i = 0; i < 3; ++i) page.cash_flow_tab->add_future_period_column(QString("Predicted Period %1").arg(i + 1));
    page.add_periods();
    QCOMPARE(page.income_statement_tab->header_texts().last(), QString("Period 1"));
    // Each table numbers the new column by its own count: 0 + 1 in the income statement, 3 + 1 in
    // the cash flow table.
    QCOMPARE(page.cash_flow_tab->header_texts().last(), QString("Period 4"));
    page.delete_periods();
    // The income statement is back at zero, so the button goes off although the cash flow table
    // still has three added columns.
    QVERIFY(!page.delete_period_button->isEnabled());
    QCOMPARE(page.cash_flow_tab->num_added_periods, 3);
    QCOMPARE(page.cash_flow_tab->header_texts().last(), QString("Predicted Period 3"));
  }

  // Add Period decides by the income statement's count alone, whatever the other two
  // tables hold.
  void the_thirty_period_limit_follows_the_income_statement() {
    FinancialPredictionWidget page;
    open_symbol(page, "BRKL", "Annually", 3);
    for (int i = 0; i < 30; ++i)
      page.cash_flow_tab->add_future_period_column(QString("Predicted Period %1").arg(i + 1));
    // The full cash flow table stays at 30 while the other two still gain a column; one table's
    // refusal does not stop the rest.
    page.add_periods();
    QVERIFY(page.add_period_button->isEnabled());
    QCOMPARE(page.cash_flow_tab->num_added_periods, 30);
    QCOMPARE(page.income_statement_tab->num_added_periods, 1);

    // 1 + 28 makes 29, so the next Add Period brings the income statement to exactly 30. The
    // balance sheet has only followed the two Add Period calls and stands at 2.
    for (int i = 0; i < 28; ++i) page.income_statement_tab->add_future_period_column(QString("P%1").arg(i));
    page.add_periods();
    QCOMPARE(page.income_statement_tab->num_added_periods, 30);
    QCOMPARE(page.balance_sheet_tab->num_added_periods, 2);
    QVERIFY(!page.add_period_button->isEnabled());
    QCOMPARE(page.add_period_button->palette().color(QPalette::ButtonText), QColor("grey"));
  }

  // Save All waits for the user's own input after every history load, also after a page
  // that had inputs.
  void save_all_is_disabled_after_a_history_load() {
    FinancialPredictionWidget page;
    open_symbol(page, "CDVN", "Quarterly", 3);
    page.add_periods();
    FinancialTableWidget *income = page.income_statement_tab;
    // Setting the item's text stands in for typing: the buttons react to the change of the cell.
    row_at(income, {"Total Revenue"})->setText(income->tree->columnCount() - 1, "5");
    QVERIFY(page.save_all_button->isEnabled());
    // Loads a second symbol into the same page, by way of the New button, while a typed value is
    // still in the table.
    open_symbol(page, "AURX", "Quarterly", 3, income->new_button);
    QCOMPARE(page.title_label->text(), QString("Financial Statements for AURX"));
    QVERIFY(!page.save_all_button->isEnabled());
    QVERIFY(page.predict_all_button->isEnabled());
  }

  // A button that does nothing looks it: grey text, not the black of one that works.
  void disabled_buttons_look_disabled() {
    FinancialPredictionWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    open_symbol(page, "AURX", "Quarterly", 3);
    QCoreApplication::processEvents();
    // The limits leave room for smoothed text edges. The upper bound of 170 matters as well: a
    // button that draws no text at all would be lighter than that and must not pass as grey.
    auto looks_enabled = [](QPushButton *button) { return darkest(button) < 60; };
    auto looks_disabled = [](QPushButton *button) {
      const int level = darkest(button);
      return level >= 100 && level <= 170;
    };
    QVERIFY(looks_enabled(page.add_period_button));
    QVERIFY(looks_enabled(page.predict_all_button));
    QVERIFY2(looks_disabled(page.delete_period_button),
             qPrintable(QString::number(darkest(page.delete_period_button))));
    QVERIFY(looks_disabled(page.save_all_button));
    for (int i = 0; i < 30; ++i) page.add_periods();
    QVERIFY(looks_disabled(page.add_period_button));
    QVERIFY(looks_enabled(page.delete_period_button));
    FinancialTableWidget *income = page.income_statement_tab;
    // One typed value is enough to turn Predict All off and Save All on, so both looks can be
    // checked on buttons that have changed state.
    row_at(income, {"Total Revenue"})->setText(income->tree->columnCount() - 1, "1");
    QVERIFY(looks_disabled(page.predict_all_button));
    QVERIFY(looks_enabled(page.save_all_button));
    QVERIFY(looks_enabled(income->new_button));
  }

  // With thirty added periods the metric names stay readable: the column keeps its
  // width and the table scrolls sideways instead. With the periods deleted it takes the
  // room back: as wide as before any was added (it shares the spare width with the
  // last column, which the header stretches as well), and nothing to scroll.
  void the_metric_column_stays_readable() {
    FinancialPredictionWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    open_symbol(page, "AURX", "Quarterly", 3);
    // A tab page out of sight is not laid out, so its section widths can be stale. The tab is
    // brought to the front and pending events are handled before its header is read.
    auto show_tab = [&page](int i) {
      page.tabs->setCurrentIndex(i);
      QCoreApplication::processEvents();
      return page.tables()[i]->tree->header();
    };
    QList<int> first_widths;
    for (int i = 0; i < 3; ++i) first_widths << show_tab(i)->sectionSize(1);
    for (int width : first_widths) QVERIFY2(width > 400, qPrintable(QString::number(width)));

    for (int i = 0; i < 30; ++i) page.add_periods();
    for (int i = 0; i < 3; ++i) {
      QHeaderView *header = show_tab(i);
      QVERIFY2(header->sectionSize(1) >= FinancialTableWidget::kMinMetricWidth,
               qPrintable(QString::number(header->sectionSize(1))));
      // A maximum above zero means that the columns are wider than the view, so the scroll bar has
      // somewhere to go.
      QVERIFY(page.tables()[i]->tree->horizontalScrollBar()->maximum() > 0);
    }

    // Deleted while the cash flow table is in sight, the others hidden.
    for (int i = 0; i < 30; ++i) page.delete_periods();
    QCoreApplication::processEvents();
    // The cash flow tab comes first because it is still the current one from the loop above; the
    // other two had their columns deleted while hidden and must recover when shown.
    for (int i : {2, 0, 1}) {
      QHeaderView *header = show_tab(i);
      QCOMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);
      // One pixel of slack, since sharing out the spare width involves rounding.
      QVERIFY2(qAbs(header->sectionSize(1) - first_widths[i]) <= 1,
               qPrintable(QString("%1 px, %2 before").arg(header->sectionSize(1)).arg(first_widths[i])));
      QCOMPARE(page.tables()[i]->tree->horizontalScrollBar()->maximum(), 0);
    }
  }

  void a_typed_period_value_switches_predict_and_save() {
    FinancialPredictionWidget page;
    open_symbol(page, "CDVN", "Quarterly", 3);
    page.add_periods();
    page.add_periods();
    FinancialTableWidget *income = page.income_statement_tab;
    QTreeWidgetItem *revenue = row_at(income, {"Total Revenue"});
    // The last column, Period 2. The index is kept because the same position is used again once
    // the column has been deleted and added back.
    const int period2 = income->tree->columnCount() - 1;
    revenue->setText(period2, "1,000");
    QVERIFY(!page.predict_all_button->isEnabled());
    QVERIFY(page.save_all_button->isEnabled());
    // Removes the column with the only typed value. With no input left, the two buttons must swap
    // back.
    page.delete_periods();
    QVERIFY(page.predict_all_button->isEnabled());
    QVERIFY(!page.save_all_button->isEnabled());
    // A column added again starts empty.
    page.add_periods();
    QCOMPARE(income->header_texts().last(), QString("Period 2"));
    // Deleting removes columns and not rows, so the row pointer is still good. Old text left in
    // the item would show up again here.
    QCOMPARE(revenue->text(period2), QString());
    // History cells and metric names stay read-only; future cells take input.
    QVERIFY(!income->cell_is_editable(revenue, 2));
    QVERIFY(!income->cell_is_editable(revenue, 1));
    QVERIFY(income->cell_is_editable(revenue, period2));
  }

  void new_starts_over() {
    FinancialPredictionWidget page;
    open_symbol(page, "DLTM", "Quarterly", 3);
    page.add_periods();
    // Pressed on the balance sheet tab, yet it has to clear all three tables and the page's title
    // and ticker.
    page.balance_sheet_tab->new_button->click();
    QVERIFY(!page.ticker);
    QCOMPARE(page.title_label->text(), QString());
    QCOMPARE(page.stack->currentWidget(), page.start_widget);
    for (FinancialTableWidget *table : page.tables()) {
      QCOMPARE(table->tree->topLevelItemCount(), 0);
      QCOMPARE(table->num_added_periods, 0);
    }
    QVERIFY(!page.add_period_button->isEnabled());
    QVERIFY(!page.delete_period_button->isEnabled());
    // isHidden() asks about the dialog's own state. This page is never shown, so isVisible() could
    // be false for a child that was properly opened.
    QVERIFY(page.input_dialog && !page.input_dialog->isHidden());
    QVERIFY(page.overlay);
    // Cancelling after New does not bring the old symbol back: its data was dropped when New was
    // pressed.
    page.input_dialog->cancel_button->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!page.overlay);
    QCOMPARE(page.stack->currentWidget(), page.start_widget);
  }

  void saved_rows_rebuild_a_flat_table() {
    FinancialPredictionWidget page;
    FinancialTableWidget *table = page.income_statement_tab;
    // The two rows share no period label, so the table has to merge their labels into one set of
    // columns and leave gaps.
    table->load_data(Json::parse(R"([
      {"metric_name": "Total Revenue", "is_custom": false, "data": [
        {"period_label": "Period 2", "value": 5, "is_historical": false, "is_predicted": false},
        {"period_label": "Period 10", "value": 1234.5, "is_historical": false, "is_predicted": false}]},
      {"metric_name": "Mine", "is_custom": true, "data": [
        {"period_label": "FY2023", "value": -7, "is_historical": true, "is_predicted": false}]}
    ])"));
    // The labels stand in text order, so "Period 10" comes before "Period 2", whatever order the
    // rows list them in.
    QCOMPARE(table->header_texts(), (QStringList{"", "Metric", "FY2023", "Period 10", "Period 2"}));
    QCOMPARE(table->tree->topLevelItemCount(), 2);
    // A period that a saved row does not list stays blank here, unlike the N/A of a loaded
    // history.
    QCOMPARE(row_texts(table, table->tree->topLevelItem(0)), (QStringList{"", "1,234.50", "5.00"}));
    QTreeWidgetItem *mine = table->tree->topLevelItem(1);
    QCOMPARE(mine->data(0, Qt::UserRole).toString(), QString("custom"));
    QVERIFY(!(mine->flags() & Qt::ItemIsEditable));
    // The rebuilt table is flat, so the row has no "+" button beside it.
    QVERIFY(!table->tree->itemWidget(mine, 0));

    // Saved again, the rows keep their form.
    const Json rows = table->get_all_rows();
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[1]["is_custom"], Json(true));
    // Comparing the dumped text also fixes the order of the keys and the number form: the -7 that
    // was loaded is saved as -7.0.
    QCOMPARE(rows[1]["data"][0].dump(),
             std::string(R"({"period_label":"FY2023","value":-7.0,"is_historical":true,"is_predicted":false})"));
    // Every row is saved with every column. "Mine" has no Period 10, and its blank cell is written
    // as 0.0, so a gap does not survive saving.
    QCOMPARE(rows[1]["data"][1]["value"], Json(0.0));

    // Rows that cannot be read change nothing.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             table->load_data(Json::parse(R"([{"data": [{"period_label": "X", "value": "1"}]}])")));
    // The two earlier rows are still there, so load_data() must finish reading its input before it
    // clears the table.
    QCOMPARE(table->tree->topLevelItemCount(), 2);
  }

  void saved_rows_of_a_loaded_history() {
    use(scripted->base_url());
    script_history(ScriptedReply(200, kHistory));
    FinancialPredictionWidget page;
    open_symbol(page, "FX", "Quarterly", 3);
    page.add_periods();
    const Json rows = page.balance_sheet_tab->get_all_rows();
    // Leaves only, in display order: 5 + 1 + 6 + 1 + 1 + 1 under Assets first.
    QCOMPARE(rows[0]["metric_name"], Json("Cash and Cash Equivalents"));
    QCOMPARE(rows[5]["metric_name"], Json("Total Current Assets"));
    QCOMPARE(rows[14]["metric_name"], Json("Total Assets"));
    // Groups carry no values of their own, so saving leaves them out and the tree's nesting is not
    // part of the saved rows.
    for (const Json &row : rows)
      QVERIFY(row["metric_name"] != Json("Assets") && row["metric_name"] != Json("Current Assets"));
    QCOMPARE(rows.size(), size_t(36));
    // Three history columns and the added one, in the order of the table.
    QCOMPARE(rows[0]["data"].size(), size_t(4));
    QCOMPARE(rows[0]["data"][3]["period_label"], Json("Period 1"));
    // The cell shows N/A, which is saved as zero.
    QCOMPARE(rows[0]["data"][0]["value"], Json(0.0));
    QCOMPARE(rows[0]["is_custom"], Json(false));
    // The server sent 1234567.891. The saved value has the two decimals that the cell shows, not
    // the precision of the reply.
    QCOMPARE(page.income_statement_tab->get_all_rows()[0]["data"][2]["value"], Json(1234567.89));
    // A table that never loaded anything must give an empty list and not a JSON null.
    FinancialTableWidget empty(statements::kIncomeStatement, nullptr);
    QCOMPARE(empty.get_all_rows(), Json::array());
  }

  // Pictures of the three tabs with history and two added periods, for a person to look
  // at: written when KELM_SCREENSHOT_DIR names a folder.
  void screenshots() {
    const QString dir = qEnvironmentVariable("KELM_SCREENSHOT_DIR");
    if (dir.isEmpty()) QSKIP("KELM_SCREENSHOT_DIR not set");
    FinancialPredictionWidget page;
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.grab().save(dir + "/prediction-start.png");
    // The steps of opening a symbol are done one by one here, so that a picture can be taken while
    // the dialog is open with a checked symbol.
    page.get_started_button->click();
    page.input_dialog->symbol_input->setText("AURX");
    page.input_dialog->validate_symbol();
    page.grab().save(dir + "/prediction-dialog.png");
    page.input_dialog->periods_spinbox->setValue(6);
    page.input_dialog->ok_button->click();
    // Clears away the dialog and the dimming layer, which would otherwise still be there for the
    // pictures of the tabs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    page.add_periods();
    page.add_periods();
    for (int i = 0; i < 3; ++i) {
      page.tabs->setCurrentIndex(i);
      QCoreApplication::processEvents();
      page.grab().save(dir + QString("/prediction-tab-%1.png").arg(i));
    }
  }
};

// Supplies main() with a QApplication, which the widgets need. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFinancialPrediction)
#include "tst_financial_prediction.moc"
