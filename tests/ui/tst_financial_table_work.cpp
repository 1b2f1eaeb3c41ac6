// test-locales: C de_DE.UTF-8
// The statement tables' work counted rather than timed: how many cells are measured when
// a value is typed, a detail row is added or a period column comes, how often a header
// or a sum is written; and that the period columns still fit their contents exactly.
#include <QtTest>

#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyledItemDelegate>

#include "prediction_helpers.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

namespace {

// Counts the cells an item view measures: every measure of a cell asks the style for
// the size of an item from its contents.
class MeasureCounter : public QProxyStyle {
 public:
  MeasureCounter() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                         const QWidget *widget) const override {
    if (type == CT_ItemViewItem) ++measured;
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }
  // Counts the cells an item view paints.
  void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget) const override {
    if (element == CE_ItemViewItem) ++painted;
    QProxyStyle::drawControl(element, option, painter, widget);
  }
  mutable int measured = 0;
  mutable int painted = 0;
};

// The width a header fitting its sections to their contents gives the column.
int fitted_width(QTreeWidget *tree, int column) {
  const QAbstractItemView *view = tree;
  return std::max(tree->header()->sectionSizeHint(column), view->sizeHintForColumn(column));
}

// Counts the cells of one column whose size the view asks for, leaving the sizes to the
// table's own delegate.
class SizeCounter : public QStyledItemDelegate {
 public:
  explicit SizeCounter(QAbstractItemDelegate *table_delegate, QObject *parent)
      : QStyledItemDelegate(parent), table_delegate_(table_delegate) {}
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    ++asked;
    return table_delegate_->sizeHint(option, index);
  }
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    table_delegate_->paint(painter, option, index);
  }
  mutable int asked = 0;

 private:
  QAbstractItemDelegate *table_delegate_;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget *watched) : QObject(watched) { watched->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Brings `row` into sight with the table scrolled to its right end, the rows' buttons out
// of sight. Eight periods fit the window: one wide column makes it scroll as forty do.
void scroll_right_to(QTreeWidget *tree, QTreeWidgetItem *row) {
  tree->scrollToItem(row);
  tree->header()->resizeSection(2, 3 * tree->viewport()->width());
  settle();
  tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
  settle();
}

}  // namespace

class TestFinancialTableWork : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;
  std::unique_ptr<FinancialPredictionWidget> page;
  FinancialTableWidget *sheet = nullptr;
  QTreeWidgetItem *current = nullptr;
  MeasureCounter *counter = nullptr;

  // The balance sheet in sight with one added period and `details` detail rows under
  // "Current Assets"; measures counted from here on.
  void open_sheet(int details) {
    page = std::make_unique<FinancialPredictionWidget>();
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    open_symbol(*page, "AURX", "Quarterly", 8);
    sheet = page->balance_sheet_tab;
    page->tabs->setCurrentWidget(sheet);
    page->add_periods();
    current = row_at(sheet, {"Assets", "Current Assets"});
    QVERIFY(current);
    counter = new MeasureCounter;
    counter->setParent(sheet);
    sheet->tree->setStyle(counter);
    for (int i = 0; i < details; ++i) sheet->add_detailed_item(current);
    settle();
    counter->measured = 0;
  }

  int rows_in_sight() const {
    int rows = 0;
    for (QTreeWidgetItem *item : sheet->all_items()) {
      bool shown = true;
      for (QTreeWidgetItem *p = item->parent(); p; p = p->parent()) shown = shown && p->isExpanded();
      rows += shown ? 1 : 0;
    }
    return rows;
  }

  void check_widths(FinancialTableWidget *table) {
    QTreeWidget *tree = table->tree;
    // The last column stretches over what is left.
    for (int c = 2; c < tree->columnCount() - 1; ++c)
      QVERIFY2(tree->header()->sectionSize(c) == fitted_width(tree, c),
               qPrintable(QString("column %1: %2 px, fitted %3")
                              .arg(c)
                              .arg(tree->header()->sectionSize(c))
                              .arg(fitted_width(tree, c))));
  }

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    qputenv("KELM_API_BASE_URL", standin->base_url().toUtf8());
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }
  void cleanup() { page.reset(); }

  // Typing a value writes the cell and its sums: those few cells are measured, not every
  // cell of the table.
  void typing_measures_the_cells_it_writes() {
    open_sheet(200);
    const int rows = rows_in_sight();
    QVERIFY(rows > 240);
    // The table remembers the sizes it has measured: count what is asked of it too.
    auto *asked = new SizeCounter(sheet->tree->itemDelegate(), sheet->tree);
    for (int c = 0; c < sheet->tree->columnCount(); ++c) sheet->tree->setItemDelegateForColumn(c, asked);
    settle();
    counter->measured = 0;
    asked->asked = 0;
    QTreeWidgetItem *detail = current->child(current->childCount() - 1);
    const int p1 = sheet->tree->columnCount() - 1;
    detail->setText(p1, "1000");
    settle();
    QCOMPARE(current->text(p1), QString("1,000.00"));
    QVERIFY2(counter->measured < 20,
             qPrintable(QString("%1 cells measured, %2 rows").arg(counter->measured).arg(rows)));
    QVERIFY2(asked->asked < 20, qPrintable(QString("%1 cell sizes asked").arg(asked->asked)));
    // A cell of a history column, far wider than any there: only its column grows.
    counter->measured = 0;
    detail->setText(3, "123,456,789,012,345.00");
    settle();
    QVERIFY2(counter->measured < 20, qPrintable(QString::number(counter->measured)));
    check_widths(sheet);
  }

  // Typing into a row out of sight repaints only the sums in sight that changed: nothing
  // changed size, so no other cell is painted again and the header is not measured again.
  void typing_out_of_sight_repaints_only_the_changed_sums() {
    open_sheet(200);
    QTreeWidget *tree = sheet->tree;
    QTreeWidgetItem *detail = current->child(current->childCount() - 1);
    const int p1 = tree->columnCount() - 1;
    tree->scrollToTop();
    tree->horizontalScrollBar()->setValue(0);
    settle();
    QVERIFY(!tree->viewport()->rect().intersects(tree->visualItemRect(detail)));
    const QList<int> widths = [&] {
      QList<int> w;
      for (int c = 0; c < tree->columnCount(); ++c) w << tree->header()->sectionSize(c);
      return w;
    }();
    int sums_in_sight = 0;
    for (QTreeWidgetItem *p = current; p; p = p->parent())
      if (tree->viewport()->rect().intersects(tree->visualItemRect(p))) ++sums_in_sight;
    int ancestors = 0;
    for (QTreeWidgetItem *p = current; p; p = p->parent()) ++ancestors;
    QSignalSpy header_measured(tree->header(), &QHeaderView::sectionResized);
    // Every change of a cell has the view measure its row again.
    QSignalSpy cells_changed(tree->model(), &QAbstractItemModel::dataChanged);
    counter->painted = 0;
    counter->measured = 0;
    detail->setText(p1, "1000");
    settle();
    QCOMPARE(current->text(p1), QString("1,000.00"));
    for (int c = 0; c < tree->columnCount() - 1; ++c) QCOMPARE(tree->header()->sectionSize(c), widths[c]);
    QCOMPARE(header_measured.count(), 0);
    QCOMPARE(cells_changed.count(), 1 + ancestors);
    // Each sum cell in sight at most once per paint, in a few paints.
    QVERIFY2(counter->painted <= 2 * sums_in_sight,
             qPrintable(QString("%1 cells painted for %2 sums in sight").arg(counter->painted).arg(sums_in_sight)));
    QVERIFY2(counter->measured < 20, qPrintable(QString::number(counter->measured)));
  }

  // Typing into a cell in sight repaints that cell and the sums in sight it changes. The
  // table is scrolled right to the cell, so the rows' buttons are out of sight: a row
  // laid out with its button keeps that height, as its neighbours do, rather than
  // shrinking to its text and moving every row below it.
  void typing_in_sight_repaints_only_its_cells_data() {
    QTest::addColumn<bool>("laid_out_scrolled_right");
    QTest::addColumn<int>("child");
    QTest::newRow("laid out with the buttons, last row") << false << -1;
    QTest::newRow("laid out with the buttons, first row") << false << 0;
    QTest::newRow("laid out scrolled right") << true << -1;
  }
  void typing_in_sight_repaints_only_its_cells() {
    QFETCH(bool, laid_out_scrolled_right);
    QFETCH(int, child);
    open_sheet(200);
    QTreeWidget *tree = sheet->tree;
    QTreeWidgetItem *detail = current->child(child < 0 ? current->childCount() - 1 : child);
    const int p1 = tree->columnCount() - 1;
    scroll_right_to(tree, detail);
    if (laid_out_scrolled_right) {
      tree->doItemsLayout();
      settle();
    }
    QVERIFY(tree->header()->visualIndexAt(0) > 1);
    const QRect typed = tree->visualItemRect(detail).intersected(tree->viewport()->rect());
    QVERIFY(!typed.isEmpty());
    const int height = typed.height();
    int cells_in_sight = 0;
    for (QTreeWidgetItem *p = detail; p; p = p->parent())
      if (tree->viewport()->rect().intersects(tree->visualItemRect(p))) ++cells_in_sight;
    counter->painted = 0;
    detail->setText(p1, "1000");
    settle();
    QCOMPARE(current->text(p1), QString("1,000.00"));
    QCOMPARE(tree->visualItemRect(detail).height(), height);
    // Each changed cell in sight at most once per paint, in a few paints.
    QVERIFY2(counter->painted <= 2 * cells_in_sight,
             qPrintable(QString("%1 cells painted for %2 changed in sight").arg(counter->painted).arg(cells_in_sight)));
  }

  // A detail row and its "-" button cost about one row and one column of measures, not
  // a layout of the whole table, twice.
  void a_detail_row_measures_about_one_row() {
    open_sheet(199);
    const int rows = rows_in_sight();
    const int columns = sheet->tree->columnCount();
    const int children = current->childCount();
    qobject_cast<QPushButton *>(sheet->tree->itemWidget(current, 0))->click();
    settle();
    QCOMPARE(current->childCount(), children + 1);
    QVERIFY2(
        counter->measured <= rows + 2 * columns,
        qPrintable(QString("%1 cells measured, %2 rows, %3 columns").arg(counter->measured).arg(rows).arg(columns)));
    check_widths(sheet);
  }

  // Add Period writes one header per table, and the tables out of sight measure nothing
  // until they are shown; then they fit as a table always in sight.
  void add_period_writes_one_header_per_table() {
    open_sheet(0);
    QList<std::shared_ptr<QSignalSpy>> headers;
    QList<MeasureCounter *> counters;
    for (FinancialTableWidget *table : page->tables()) {
      headers << std::make_shared<QSignalSpy>(table->tree->model(), &QAbstractItemModel::headerDataChanged);
      if (table == sheet) {
        counters << counter;
      } else {
        counters << new MeasureCounter;
        counters.last()->setParent(table);
        table->tree->setStyle(counters.last());
      }
    }
    settle();
    for (MeasureCounter *c : counters) c->measured = 0;
    page->add_periods();
    settle();
    for (int i = 0; i < 3; ++i) {
      int written = 0;
      for (const QList<QVariant> &signal : *headers[i]) written += signal[2].toInt() - signal[1].toInt() + 1;
      QCOMPARE(written, 1);
    }
    QCOMPARE(counters[0]->measured, 0);
    QCOMPARE(counters[2]->measured, 0);
    for (int i : {0, 2}) {
      page->tabs->setCurrentIndex(i);
      settle();
      check_widths(page->tables()[i]);
    }
    check_widths(sheet);
  }

  // Widths follow what the cells hold: a wider value widens its column, and the column
  // narrows again when that value goes, whether typed over, its row deleted, or its
  // group collapsed.
  void period_columns_fit_their_contents() {
    open_sheet(2);
    const int p1 = sheet->tree->columnCount() - 1;
    page->add_periods();
    settle();
    const int narrow = sheet->tree->header()->sectionSize(p1);
    QTreeWidgetItem *detail = current->child(current->childCount() - 1);
    detail->setText(p1, "98,765,432,109,876.00");
    settle();
    QVERIFY(sheet->tree->header()->sectionSize(p1) > narrow);
    check_widths(sheet);
    detail->setText(p1, "1");
    settle();
    check_widths(sheet);
    detail->setText(p1, "98,765,432,109,876.00");
    settle();
    sheet->delete_detailed_item(detail);
    settle();
    check_widths(sheet);
    current->child(0)->setText(3, "98,765,432,109,876.00");
    settle();
    const int wide = sheet->tree->header()->sectionSize(3);
    sheet->on_item_clicked(current, 1);
    settle();
    QVERIFY(sheet->tree->header()->sectionSize(3) < wide);
    check_widths(sheet);
    sheet->on_item_clicked(current, 1);
    settle();
    QCOMPARE(sheet->tree->header()->sectionSize(3), wide);
    check_widths(sheet);
  }

  // A value typed, and the sums it changes, leave their rows as high as they were: each of
  // those rows keeps its height from a cell that did not change, so none is measured
  // again across its forty-odd columns.
  void typing_does_not_measure_its_rows_again() {
    open_sheet(200);
    QTreeWidget *tree = sheet->tree;
    auto *history = new SizeCounter(tree->itemDelegate(), tree);
    tree->setItemDelegateForColumn(2, history);
    QTreeWidgetItem *detail = current->child(current->childCount() - 1);
    tree->scrollToItem(detail);
    tree->horizontalScrollBar()->setValue(0);
    settle();
    const int p1 = tree->columnCount() - 1;
    for (const char *typed : {"1000", "25", "-3.5"}) {
      history->asked = 0;
      detail->setText(p1, typed);
      settle();
      QCOMPARE(history->asked, 0);
    }
    QCOMPARE(current->text(p1), QString("-3.50"));
  }

  // Where a cell's text does make its row higher or lower again, the row follows: its
  // height is the one a full layout of the table finds.
  void row_heights_follow_their_cells_data() {
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("scrolled_right");
    const QStringList inventory{"Assets", "Current Assets", "Inventory"};
    const QStringList detail{"Assets", "Current Assets", "New Item"};
    QTest::newRow("text row, history") << inventory << 3 << false;
    QTest::newRow("text row, added period") << inventory << -1 << false;
    QTest::newRow("detail row, added period") << detail << -1 << false;
    QTest::newRow("group with a button") << QStringList{"Assets", "Current Assets"} << 4 << false;
    QTest::newRow("first row") << QStringList{"Assets"} << -1 << false;
    // The buttons' column out of sight: the row is measured from a period column.
    QTest::newRow("detail row, scrolled right") << detail << -1 << true;
    QTest::newRow("text row, scrolled right") << inventory << -1 << true;
  }

  // Rows laid out while the table is scrolled right are measured without their buttons;
  // back at the left, the first value written into such a row gives it its full height
  // again, as a fresh layout does.
  void row_laid_out_out_of_sight_regains_its_height() {
    open_sheet(1);
    QTreeWidget *tree = sheet->tree;
    QTreeWidgetItem *detail = current->child(current->childCount() - 1);
    scroll_right_to(tree, detail);
    tree->doItemsLayout();
    settle();
    const int narrow = tree->visualItemRect(detail).height();
    tree->horizontalScrollBar()->setValue(0);
    settle();
    detail->setText(tree->columnCount() - 1, "5");
    settle();
    const int written = tree->visualItemRect(detail).height();
    tree->doItemsLayout();
    settle();
    QCOMPARE(written, tree->visualItemRect(detail).height());
    QVERIFY(written > narrow);
  }
  void row_heights_follow_their_cells() {
    QFETCH(QStringList, path);
    QFETCH(int, column);
    QFETCH(bool, scrolled_right);
    open_sheet(1);
    QTreeWidget *tree = sheet->tree;
    QTreeWidgetItem *row = row_at(sheet, path);
    QVERIFY(row);
    if (column < 0) column = tree->columnCount() - 1;
    tree->scrollToItem(row);
    if (scrolled_right) {
      tree->header()->resizeSection(2, 3 * tree->viewport()->width());
      settle();
      tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
    }
    settle();
    QCOMPARE(tree->header()->visualIndexAt(0) > 1, scrolled_right);
    const int one_line = tree->visualItemRect(row).height();
    auto laid_out_afresh = [&] {
      const int kept = tree->visualItemRect(row).height();
      tree->doItemsLayout();
      settle();
      return kept == tree->visualItemRect(row).height();
    };
    row->setText(column, "1\n2\n3");
    settle();
    QVERIFY(tree->visualItemRect(row).height() > one_line);
    QVERIFY(laid_out_afresh());
    row->setText(column, "4");
    settle();
    // Scrolled right, the tree measures a row without its button, lower than before.
    if (!scrolled_right) QCOMPARE(tree->visualItemRect(row).height(), one_line);
    QVERIFY(laid_out_afresh());
  }

  // A row laid out while scrolled right is as high as its cells in sight; one of them,
  // higher than the texts but lower than the row's "-" button out of sight, sets the
  // row's height only until it changes back.
  void row_laid_out_scrolled_right_follows_its_cells() {
    open_sheet(1);
    QTreeWidget *tree = sheet->tree;
    QTreeWidgetItem *detail = current->child(current->childCount() - 1);
    const int p1 = tree->columnCount() - 1;
    scroll_right_to(tree, detail);
    tree->doItemsLayout();
    settle();
    const int one_line = tree->visualItemRect(detail).height();
    const int button = tree->itemWidget(detail, 0)->sizeHint().height();
    int higher = one_line;
    for (int pixels = 8; pixels < 40 && higher <= one_line; ++pixels) {
      QFont font = tree->font();
      font.setPixelSize(pixels);
      detail->setFont(p1, font);
      detail->setText(p1, "4");
      settle();
      higher = tree->visualItemRect(detail).height();
    }
    QVERIFY2(one_line < higher && higher < button,
             qPrintable(QString("rows %1 and %2 px, button %3 px").arg(one_line).arg(higher).arg(button)));
    detail->setData(p1, Qt::FontRole, QVariant());
    settle();
    QCOMPARE(tree->visualItemRect(detail).height(), one_line);
    tree->doItemsLayout();
    settle();
    QCOMPARE(tree->visualItemRect(detail).height(), one_line);
  }

  // The first value typed into a future period turns "Predict All" off and "Save All" on.
  // Those two buttons repaint; the page's white panel behind them does not: drawing its
  // rounded outline again for two small buttons cost more than the cells typed into.
  void typing_repaints_the_buttons_not_the_panel() {
    open_sheet(0);
    QVERIFY(page->predict_all_button->isEnabled());
    QVERIFY(!page->save_all_button->isEnabled());
    settle();
    auto *panel = new PaintCounter(page->frame);
    auto *save = new PaintCounter(page->save_all_button);
    QTreeWidgetItem *cash = row_at(sheet, {"Assets", "Current Assets", "Cash and Cash Equivalents"});
    QVERIFY(cash);
    cash->setText(sheet->tree->columnCount() - 1, "1000");
    settle();
    QVERIFY(!page->predict_all_button->isEnabled());
    QVERIFY(page->save_all_button->isEnabled());
    QVERIFY(save->paints > 0);
    QCOMPARE(panel->paints, 0);
  }

  // A reply writing into an added period under several groups re-sums each group above
  // them once.
  void a_reply_writes_each_sum_once() {
    open_sheet(0);
    const int p1 = sheet->tree->columnCount() - 1;
    QHash<QPair<QTreeWidgetItem *, int>, int> writes;
    connect(sheet->tree, &QTreeWidget::itemChanged, this, [&](QTreeWidgetItem *item, int column) {
      ++writes[{item, column}];
    });
    Json reply = Json::array();
    for (const char *name : {"Cash and Cash Equivalents", "Inventory", "Goodwill", "Accounts Payable"}) {
      Json record = Json::object();
      record["metric_name"] = name;
      record["data"] = Json::array({Json{{"period_label", "Period 1"}, {"value", 10.0}}});
      reply.push_back(record);
    }
    sheet->update_with_predictions(reply);
    QCOMPARE(row_at(sheet, {"Assets"})->text(p1), QString("30.00"));
    int groups = 0;
    for (auto it = writes.cbegin(); it != writes.cend(); ++it) {
      if (it.key().first->childCount() == 0) continue;
      ++groups;
      QVERIFY2(it.value() == 1, qPrintable(it.key().first->text(1)));
    }
    QVERIFY(groups >= 3);
  }
};

QTEST_MAIN(TestFinancialTableWork)
#include "tst_financial_table_work.moc"
