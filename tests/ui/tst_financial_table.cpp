// test-locales: C de_DE.UTF-8
// One statement tab, filled from the stand-in: detail rows, typed future values summed
// into every ancestor, what counts as the user's input, the context menu, the history
// rows sent for prediction and the writing of a prediction reply.
#include <QtTest>

#include <QMenu>
#include <QSignalSpy>

#include "core/statement_values.h"
#include "prediction_helpers.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

namespace {

QStringList action_texts(FinancialTableWidget *table, QTreeWidgetItem *item) {
  QMenu menu;
  table->build_context_menu(item, menu);
  QStringList texts;
  for (QAction *a : menu.actions()) texts << a->text();
  return texts;
}

}  // namespace

class TestFinancialTable : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;
  std::unique_ptr<FinancialPredictionWidget> page;

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    qputenv("KELM_API_BASE_URL", standin->base_url().toUtf8());
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }
  void init() {
    page = std::make_unique<FinancialPredictionWidget>();
    open_symbol(*page, "AURX", "Quarterly", 3);
    QCOMPARE(page->stack->currentWidget(), page->main_widget);
  }
  void cleanup() { page.reset(); }

  void typed_values_sum_into_every_ancestor() {
    FinancialTableWidget *sheet = page->balance_sheet_tab;
    page->add_periods();
    const int p1 = sheet->tree->columnCount() - 1;
    QTreeWidgetItem *current = row_at(sheet, {"Assets", "Current Assets"});
    sheet->add_detailed_item(current);
    QTreeWidgetItem *detail = current->child(current->childCount() - 1);
    QCOMPARE(detail->text(1), QString("New Item"));
    QCOMPARE(detail->data(0, Qt::UserRole).toString(), QString("custom"));
    QVERIFY(current->isExpanded());
    QCOMPARE(qobject_cast<QPushButton *>(sheet->tree->itemWidget(detail, 0))->text(), QString("-"));

    QSignalSpy changed(sheet, &FinancialTableWidget::inputs_changed);
    detail->setText(p1, "1234");
    QCOMPARE(detail->text(p1), QString("1234"));
    QCOMPARE(current->text(p1), QString("1,234.00"));
    QCOMPARE(row_at(sheet, {"Assets"})->text(p1), QString("1,234.00"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(sheet->has_user_inputs());
    QVERIFY(sheet->has_user_inputs_in_future_periods());
    // Only the typed cell is the user's; the sums are the table's.
    QCOMPARE(sheet->user_inputs, (QSet<std::pair<QTreeWidgetItem *, int>>{{detail, p1}}));
    QVERIFY(!page->predict_all_button->isEnabled());
    QVERIFY(page->save_all_button->isEnabled());

    // A group sums its components, not the totals beside them.
    row_at(sheet, {"Assets", "Current Assets", "Cash and Cash Equivalents"})->setText(p1, "1,000.00");
    row_at(sheet, {"Assets", "Total Current Assets"})->setText(p1, "5000");
    row_at(sheet, {"Assets", "Total Assets"})->setText(p1, "9000");
    row_at(sheet, {"Assets", "Other Assets"})->setText(p1, "abc");
    QCOMPARE(current->text(p1), QString("2,234.00"));
    QCOMPARE(row_at(sheet, {"Assets"})->text(p1), QString("2,234.00"));
    row_at(sheet, {"Assets", "Non-Current Assets", "Goodwill"})->setText(p1, "0.5");
    QCOMPARE(row_at(sheet, {"Assets", "Non-Current Assets"})->text(p1), QString("0.50"));
    QCOMPARE(row_at(sheet, {"Assets"})->text(p1), QString("2,234.50"));
    QCOMPARE(row_at(sheet, {"Assets", "Other Assets"})->text(p1), QString("abc"));
    QCOMPARE(sheet->user_inputs.size(), 6);

    // Cash-flow net income is one of operating cash's components.
    FinancialTableWidget *cash = page->cash_flow_tab;
    row_at(cash, {"Operating Activities", "Net Income"})->setText(p1, "10");
    row_at(cash, {"Operating Activities", "Depreciation and Amortization"})->setText(p1, "5");
    QCOMPARE(row_at(cash, {"Operating Activities"})->text(p1), QString("15.00"));
  }

  // The red mark of a cell that does not read as a number belongs to that text: a column
  // deleted and added again starts unmarked, and a number the table writes over it
  // (a sum) is not shown as refused.
  void a_refused_text_takes_its_mark_along() {
    FinancialTableWidget *sheet = page->balance_sheet_tab;
    page->add_periods();
    const int p1 = sheet->tree->columnCount() - 1;
    QTreeWidgetItem *current = row_at(sheet, {"Assets", "Current Assets"});
    QTreeWidgetItem *cash = row_at(sheet, {"Assets", "Current Assets", "Cash and Cash Equivalents"});
    const auto marked = [&](QTreeWidgetItem *item) {
      return item->data(p1, Qt::ForegroundRole).isValid() || item->data(p1, Qt::ToolTipRole).isValid();
    };
    cash->setText(p1, "abc");
    QVERIFY(marked(cash));
    // A group typed into directly, then summed over by a component typed below it.
    current->setText(p1, "xyz");
    QVERIFY(marked(current));
    cash->setText(p1, "5");
    QCOMPARE(current->text(p1), QString("5.00"));
    QVERIFY(!marked(current));
    cash->setText(p1, "abc");
    QVERIFY(sheet->delete_last_column());
    QVERIFY(sheet->add_new_column());
    QVERIFY(cash->text(p1).isEmpty());
    QVERIFY(!marked(cash));
  }

  void top_level_and_history_cells() {
    FinancialTableWidget *income = page->income_statement_tab;
    page->add_periods();
    const int p1 = income->tree->columnCount() - 1;
    QSignalSpy changed(income, &FinancialTableWidget::inputs_changed);
    QTreeWidgetItem *revenue = row_at(income, {"Total Revenue"});
    revenue->setText(p1, "5");
    QCOMPARE(changed.count(), 1);
    QVERIFY(income->user_inputs.contains({revenue, p1}));
    // The same text again is no change at all.
    revenue->setText(p1, "5");
    QCOMPARE(changed.count(), 1);
    // A history cell changes alone: no sum, no record, no signal.
    QTreeWidgetItem *rd = row_at(income, {"Operating Expenses", "Research and Development Expenses"});
    rd->setText(2, "7");
    QCOMPARE(income->tree->topLevelItem(3)->text(2), QString());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(income->user_inputs.size(), 1);
    // Only future cells and detail names take typing.
    QVERIFY(!income->cell_is_editable(rd, 2));
    QVERIFY(!income->cell_is_editable(rd, 1));
    QVERIFY(income->cell_is_editable(rd, p1));
    QVERIFY(income->cell_is_editable(income->tree->topLevelItem(3), p1));
    QVERIFY(income->tree->itemDelegate()->createEditor(income->tree->viewport(), {},
                                                       income->tree->model()->index(0, 2)) == nullptr);
    QWidget *editor =
        income->tree->itemDelegate()->createEditor(income->tree->viewport(), {}, income->tree->model()->index(0, p1));
    QVERIFY(editor);
    delete editor;
  }

  void deleting_a_detail_row_resums_and_forgets_its_inputs() {
    FinancialTableWidget *income = page->income_statement_tab;
    QTreeWidgetItem *group = row_at(income, {"Other Income/Expenses"});
    // Added before any period: empty cells in the columns added later.
    income->add_detailed_item(group);
    QTreeWidgetItem *detail = group->child(3);
    page->add_periods();
    const int p1 = income->tree->columnCount() - 1;
    QCOMPARE(detail->text(p1), QString());
    QVERIFY(income->cell_is_editable(detail, 1));
    QVERIFY(!income->cell_is_editable(detail, 2));
    detail->setText(1, "Royalties");
    QVERIFY(income->user_inputs.isEmpty());
    detail->setText(p1, "250");
    QCOMPARE(group->text(p1), QString("250.00"));
    QVERIFY(!page->predict_all_button->isEnabled());

    const QString ii = row_at(income, {"Other Income/Expenses", "Interest Income"})->text(2);
    const QString ie = row_at(income, {"Other Income/Expenses", "Interest Expense"})->text(2);
    const QString oe = row_at(income, {"Other Income/Expenses", "Other Expenses"})->text(2);
    QSignalSpy changed(income, &FinancialTableWidget::inputs_changed);
    QCOMPARE(action_texts(income, detail), QStringList{"Delete Item"});
    QMenu menu;
    income->build_context_menu(detail, menu);
    menu.actions().first()->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(group->childCount(), 3);
    QCOMPARE(changed.count(), 1);
    QVERIFY(income->user_inputs.isEmpty());
    QCOMPARE(group->text(p1), QString("0.00"));
    // History cells of the group now show the sum of its rows.
    QCOMPARE(group->text(2), statements::sum_cell_texts({ii, ie, oe}));
    QVERIFY(page->predict_all_button->isEnabled());
    QVERIFY(!page->save_all_button->isEnabled());
  }

  void the_context_menu_offers_what_a_row_allows() {
    FinancialTableWidget *sheet = page->balance_sheet_tab;
    QTreeWidgetItem *group = row_at(sheet, {"Liabilities", "Current Liabilities"});
    QCOMPARE(action_texts(sheet, group), QStringList{"Add Detailed Item"});
    QCOMPARE(action_texts(sheet, row_at(sheet, {"Liabilities", "Total Liabilities"})), QStringList{});
    QCOMPARE(action_texts(sheet, row_at(sheet, {"Total Equity"})), QStringList{});
    QMenu menu;
    sheet->build_context_menu(group, menu);
    menu.actions().first()->trigger();
    QCOMPARE(group->childCount(), 6);
    // The "+" button does the same.
    qobject_cast<QPushButton *>(sheet->tree->itemWidget(group, 0))->click();
    QCOMPARE(group->childCount(), 7);
    QCOMPARE(action_texts(sheet, group->child(6)), QStringList{"Delete Item"});
    // The "-" button removes the row.
    qobject_cast<QPushButton *>(sheet->tree->itemWidget(group->child(6), 0))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(group->childCount(), 6);
    // A right click where there is no row opens nothing.
    sheet->open_context_menu(QPoint(5, sheet->tree->viewport()->height() - 2));
  }

  void history_rows_sent_for_prediction() {
    FinancialTableWidget *income = page->income_statement_tab;
    income->add_detailed_item(income->tree->topLevelItem(3));
    page->add_periods();
    const int p1 = income->tree->columnCount() - 1;
    row_at(income, {"Total Revenue"})->setText(p1, "77");
    row_at(income, {"Cost of Revenue"})->setText(2, "1,234.50");  // as if shown so
    row_at(income, {"Gross Profit"})->setText(3, "N/A");
    const Json sent = income->get_historical_data();
    QCOMPARE(sent.size(), size_t(15));  // leaves only: 11 top-level, 2 + 1 detail, 3, less 2 groups
    const QStringList labels = income->header_texts().mid(2, 3);
    for (const Json &series : sent) {
      QCOMPARE(series["data"].size(), size_t(3));
      for (int i = 0; i < 3; ++i) QCOMPARE(to_q(series["data"][i]["period_label"].get<std::string>()), labels[i]);
      QVERIFY(series["metric_name"] != Json("Operating Expenses") || series["data"][0]["value"].is_number());
    }
    QCOMPARE(sent[1]["data"][0]["value"], Json(1234.5));
    QCOMPARE(sent[2]["data"][1]["value"], Json(nullptr));
    QCOMPARE(sent[5]["metric_name"], Json("New Item"));
    QCOMPARE(sent[5]["data"][0]["value"], Json(nullptr));
    const QString revenue = row_at(income, {"Total Revenue"})->text(4);
    QCOMPARE(sent[0]["data"][2]["value"], Json(statements::read_cell_number(revenue).value()));
  }

  void a_reply_adds_sorted_columns_and_never_writes_history() {
    FinancialTableWidget *income = page->income_statement_tab;
    const QStringList before = income->header_texts();
    const QString old_revenue = row_at(income, {"Total Revenue"})->text(2);
    income->update_with_predictions(Json::parse(R"([
      {"metric_name": "Total Revenue", "data": [
        {"period_label": "Predicted Period 2", "value": 20}, {"period_label": "Predicted Period 1", "value": 1234},
        {"period_label": ")" + to_std(before[2]) +
                                                R"(", "value": -1}]},
      {"metric_name": "Operating Expenses", "data": [{"period_label": "Predicted Period 1", "value": -0.5}]},
      {"metric_name": "Nowhere", "data": [{"period_label": "Predicted Period 10", "value": 3}]}
    ])"));
    QCOMPARE(income->header_texts().mid(before.size()),
             (QStringList{"Predicted Period 1", "Predicted Period 10", "Predicted Period 2"}));
    QCOMPARE(income->num_added_periods, 3);
    const int first = int(before.size());
    QCOMPARE(row_at(income, {"Total Revenue"})->text(first), QString("1,234.00"));
    QCOMPARE(row_at(income, {"Total Revenue"})->text(first + 2), QString("20.00"));
    QCOMPARE(row_at(income, {"Total Revenue"})->text(2), old_revenue);
    // The later row of the name is the total row, not the group.
    QCOMPARE(income->tree->topLevelItem(4)->text(first), QString("-0.50"));
    QCOMPARE(income->tree->topLevelItem(3)->text(first), QString());
    QVERIFY(income->user_inputs.isEmpty());
    // Predicted periods are not sent back as history, and take no typing.
    QCOMPARE(income->get_historical_data()[0]["data"].size(), size_t(3));
    QVERIFY(!income->cell_is_editable(row_at(income, {"Total Revenue"}), first));
    // The same labels again add nothing; the next user column is Period 4.
    income->update_with_predictions(Json::parse(R"([{"metric_name": "Total Revenue", "data": [
        {"period_label": "Predicted Period 1", "value": 5}]}])"));
    QCOMPARE(income->num_added_periods, 3);
    QCOMPARE(row_at(income, {"Total Revenue"})->text(first), QString("5.00"));
    QVERIFY(income->add_new_column());
    QCOMPARE(income->header_texts().last(), QString("Period 4"));
    QVERIFY(income->delete_last_column());
    QVERIFY(income->delete_last_column());
    QCOMPARE(income->header_texts().last(), QString("Predicted Period 10"));
    // A reply that cannot be shown changes nothing.
    const QStringList now = income->header_texts();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, income->update_with_predictions(Json::parse(R"([
      {"metric_name": "Total Revenue", "data": [{"period_label": "New", "value": null}]}])")));
    QCOMPARE(income->header_texts(), now);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, income->update_with_predictions(Json::parse(R"({"x": 1})")));
    // An empty list changes nothing either.
    income->update_with_predictions(Json::array());
    QCOMPARE(income->header_texts(), now);
  }

  // A label the service shares with a future column writes there, and the groups above
  // follow; the written values are not the user's.
  void a_reply_into_a_future_column_keeps_sums() {
    FinancialTableWidget *income = page->income_statement_tab;
    page->add_periods();
    const int p1 = income->tree->columnCount() - 1;
    income->update_with_predictions(Json::parse(R"([{"metric_name": "Interest Income", "data": [
        {"period_label": "Period 1", "value": 12}]}])"));
    QCOMPARE(row_at(income, {"Other Income/Expenses"})->text(p1), QString("12.00"));
    QVERIFY(income->user_inputs.isEmpty());
  }
};

QTEST_MAIN(TestFinancialTable)
#include "tst_financial_table.moc"
