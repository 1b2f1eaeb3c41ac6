// The prediction page's statement tables beside a plain Qt table doing the same work
// (a benchmark, not a test). One case per process; prints "ms <milliseconds>":
//   kelm-bench-table plus200 kelm|plain      200 detail rows added with the "+" of one
//                                            group, each laid out and painted
//   kelm-bench-table plus_at_200 kelm|plain  one "+" where 199 detail rows are already
//   kelm-bench-table type kelm|plain         one future cell, scrolled into sight, set in
//                                            a detail row with 200 detail rows under its
//                                            group, until every parent sum shows
//   kelm-bench-table type_1000 kelm|plain    the same with 1 000 detail rows
//   kelm-bench-table add_period kelm|plain   one "Add Period" click (the reference inserts
//                                            one column into a table of 86 rows, the rows
//                                            of the three statements together)
// The statements have 40 periods of history, as many as the page shows; the cases with
// detail rows run on the balance sheet's "Current Assets" with one added period: 43
// columns in all. The page is driven through its public widgets only, so the figures
// stay honest whatever its insides become. Run from the runtime folder (build/bin) so the font and pictures load.
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "bench_common.h"
#include "core/statement_exchange.h"
#include "core/statement_metrics.h"

namespace {

constexpr int kHistory = kelm::statements::kMaxHistoryPeriods;
constexpr int kDetailRows = 200;
constexpr int kManyDetailRows = 1000;

// Detail rows already under the group before the measured step.
int rows_before(const QString &name) {
  if (name == QLatin1String("plus_at_200")) return kDetailRows - 1;
  if (name == QLatin1String("type_1000")) return kManyDetailRows;
  return kDetailRows;
}
const QString kGroup = QStringLiteral("Current Assets");

double value_of(int field, int period) { return 1000000.0 + field * 1375.25 + period * 17.5; }

// The service's history: newest period first, every field of the three statements.
kelm::Json history() {
  QStringList fields;
  for (const QString &statement : kelm::statements::statement_names()) fields << kelm::statements::db_fields(statement);
  kelm::Json records = kelm::Json::array();
  for (int p = 0; p < kHistory; ++p) {
    kelm::Json record = kelm::Json::object();
    const int year = 2024 - p / 4;
    const int month = 12 - 3 * (p % 4);
    record["report_date"] = QStringLiteral("%1-%2-28").arg(year).arg(month, 2, 10, QLatin1Char('0')).toStdString();
    for (int f = 0; f < fields.size(); ++f) record[fields[f].toStdString()] = value_of(f, kHistory - 1 - p);
    records.push_back(std::move(record));
  }
  kelm::Json data = kelm::Json::object();
  for (const QString &statement : kelm::statements::statement_names()) data[statement.toStdString()] = records;
  return data;
}

// Scrolls `tree` so that the last column of `row`, where the typing goes, is in sight, as
// it is for the user typing it.
void show_cell(QTreeWidget *tree, QTreeWidgetItem *row) {
  tree->scrollToItem(row);
  tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
}

// ---- the program's page ----

struct Page {
  kelm::FinancialPredictionWidget page;
  kelm::FinancialTableWidget *table = nullptr;
  QTreeWidgetItem *group = nullptr;

  explicit Page(bool with_period) {
    page.populate_tables(history());
    page.stack->setCurrentWidget(page.main_widget);
    // What a successful fetch of the history leaves enabled.
    page.add_period_button->setEnabled(true);
    page.predict_all_button->setEnabled(true);
    table = page.balance_sheet_tab;
    page.tabs->setCurrentWidget(table);
    page.show();
    bench::settle(page);
    if (with_period) {
      page.add_period_button->click();
      bench::settle(page);
    }
    for (QTreeWidgetItem *item : table->all_items())
      if (item->text(1) == kGroup) group = item;
  }

  void plus() { qobject_cast<QPushButton *>(table->tree->itemWidget(group, 0))->click(); }
};

double kelm_case(const QString &name) {
  QElapsedTimer t;
  if (name == QLatin1String("add_period")) {
    Page p(false);
    t.start();
    p.page.add_period_button->click();
    bench::settle(p.page);
    return bench::ms(t);
  }
  Page p(true);
  if (name == QLatin1String("plus200")) {
    t.start();
    for (int i = 0; i < kDetailRows; ++i) {
      p.plus();
      bench::settle(p.page);
    }
    return bench::ms(t);
  }
  const int before = rows_before(name);
  for (int i = 0; i < before; ++i) p.table->add_detailed_item(p.group);
  bench::settle(p.page);
  if (name == QLatin1String("plus_at_200")) {
    t.start();
    p.plus();
    bench::settle(p.page);
    return bench::ms(t);
  }
  QTreeWidgetItem *row = p.group->child(p.group->childCount() - 1);
  const int column = p.table->tree->columnCount() - 1;
  show_cell(p.table->tree, row);
  bench::settle(p.page);
  t.start();
  row->setText(column, QStringLiteral("1000"));
  bench::settle(p.page);
  const double elapsed = bench::ms(t);
  if (p.group->text(column).isEmpty() || p.group->parent()->text(column).isEmpty())
    std::fprintf(stderr, "the parent sums were not written\n");
  return elapsed;
}

// ---- plain Qt ----

QStringList period_labels(bool with_period) {
  QStringList labels;
  for (int p = kHistory - 1; p >= 0; --p)
    labels << QStringLiteral("%1-%2-28").arg(2024 - p / 4).arg(12 - 3 * (p % 4), 2, 10, QLatin1Char('0'));
  if (with_period) labels << QStringLiteral("Period 1");
  return labels;
}

// A tree of the balance sheet's rows as plain Qt shows a table: rows of one height, each
// column measured once when it is filled; a group that takes detail rows has a "+"
// button; typed values re-sum the ancestors.
struct PlainTree {
  QWidget window;
  QTreeWidget *tree = new QTreeWidget;
  QTreeWidgetItem *group = nullptr;
  QPushButton *plus_button = nullptr;
  int field = 0;
  bool writing = false;

  PlainTree() {
    window.setFixedSize(1240, 800);
    (new QVBoxLayout(&window))->addWidget(tree);
    tree->setUniformRowHeights(true);
    const QStringList periods = period_labels(true);
    tree->setColumnCount(2 + int(periods.size()));
    tree->setHeaderLabels(QStringList{QString(), QStringLiteral("Metric")} + periods);
    for (const auto &metric : kelm::statements::metrics_for_statement(kelm::statements::kBalanceSheet))
      add(metric, nullptr);
    tree->expandAll();
    tree->header()->resizeSections(QHeaderView::ResizeToContents);
    QObject::connect(tree, &QTreeWidget::itemChanged, tree, [this](QTreeWidgetItem *item, int column) {
      if (writing || column < 2) return;
      writing = true;
      for (QTreeWidgetItem *p = item->parent(); p; p = p->parent()) {
        double sum = 0;
        for (int i = 0; i < p->childCount(); ++i) sum += p->child(i)->text(column).toDouble();
        p->setText(column, QString::number(sum, 'f', 2));
      }
      writing = false;
    });
    window.show();
    bench::settle(window);
  }

  void add(const kelm::statements::MetricDefinition &metric, QTreeWidgetItem *parent) {
    QStringList texts{QString(), metric.display_name};
    if (!metric.is_group()) {
      for (int p = 0; p < kHistory; ++p) texts << QString::number(value_of(field, p), 'f', 2);
      ++field;
    }
    auto *row = new QTreeWidgetItem(texts);
    if (parent)
      parent->addChild(row);
    else
      tree->addTopLevelItem(row);
    if (!metric.is_group()) return;
    QFont bold = row->font(1);
    bold.setBold(true);
    row->setFont(1, bold);
    if (metric.allow_custom_items) {
      auto *button = new QPushButton(QStringLiteral("+"));
      QObject::connect(button, &QPushButton::clicked, tree, [this, row] { add_detail(row); });
      tree->setItemWidget(row, 0, button);
      if (metric.display_name == kGroup) {
        group = row;
        plus_button = button;
      }
    }
    for (const auto &child : metric.children) add(child, row);
  }

  void add_detail(QTreeWidgetItem *parent) {
    QStringList texts{QString(), QStringLiteral("New Item")};
    for (int c = 2; c < tree->columnCount(); ++c) texts << QString();
    auto *row = new QTreeWidgetItem(texts);
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    parent->addChild(row);
    parent->setExpanded(true);
    tree->setItemWidget(row, 0, new QPushButton(QStringLiteral("-")));
  }
};

double plain_case(const QString &name) {
  QElapsedTimer t;
  if (name == QLatin1String("add_period")) {
    QWidget window;
    window.setFixedSize(1240, 800);
    auto *table = new QTableWidget(86, 2 + kHistory);
    (new QVBoxLayout(&window))->addWidget(table);
    table->setHorizontalHeaderLabels(QStringList{QString(), QStringLiteral("Metric")} + period_labels(false));
    for (int r = 0; r < 86; ++r) {
      table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("Metric %1").arg(r)));
      for (int p = 0; p < kHistory; ++p)
        table->setItem(r, 2 + p, new QTableWidgetItem(QString::number(value_of(r, p), 'f', 2)));
    }
    table->resizeColumnsToContents();
    window.show();
    bench::settle(window);
    t.start();
    const int column = table->columnCount();
    table->insertColumn(column);
    table->setHorizontalHeaderItem(column, new QTableWidgetItem(QStringLiteral("Period 1")));
    bench::settle(window);
    return bench::ms(t);
  }
  PlainTree p;
  if (name == QLatin1String("plus200")) {
    t.start();
    for (int i = 0; i < kDetailRows; ++i) {
      p.plus_button->click();
      bench::settle(p.window);
    }
    return bench::ms(t);
  }
  const int before = rows_before(name);
  for (int i = 0; i < before; ++i) p.add_detail(p.group);
  bench::settle(p.window);
  if (name == QLatin1String("plus_at_200")) {
    t.start();
    p.plus_button->click();
    bench::settle(p.window);
    return bench::ms(t);
  }
  QTreeWidgetItem *row = p.group->child(p.group->childCount() - 1);
  show_cell(p.tree, row);
  bench::settle(p.window);
  t.start();
  row->setText(p.tree->columnCount() - 1, QStringLiteral("1000"));
  bench::settle(p.window);
  return bench::ms(t);
}

}  // namespace

int main(int argc, char **argv) {
  bench::PrivateHome home;
  QApplication app(argc, argv);
  const QStringList cases{QStringLiteral("plus200"), QStringLiteral("plus_at_200"), QStringLiteral("type"),
                          QStringLiteral("type_1000"), QStringLiteral("add_period")};
  if (argc != 3 || !cases.contains(QString::fromLatin1(argv[1])))
    return bench::usage("kelm-bench-table plus200|plus_at_200|type|type_1000|add_period kelm|plain");
  const QString name = QString::fromLatin1(argv[1]);
  const QByteArray side(argv[2]);
  if (side == "kelm") return bench::report(kelm_case(name));
  if (side == "plain") return bench::report(plain_case(name));
  return bench::usage("kelm-bench-table plus200|plus_at_200|type|type_1000|add_period kelm|plain");
}
