// The balance-sheet page at scale beside a plain Qt page doing the same work (a
// benchmark, not a test):
//   kelm-bench-balance-sheet [items] [rounds]
// Run it from the runtime folder (build/bin) so the font loads, under any platform
// (offscreen or a display). For `items` stored assets (default 1000) it prints the
// median of `rounds` (default 7) runs of:
//   build     constructing the page over the stored sheet
//   shown     constructing, showing and painting it (the page as the user first sees it)
//   add       adding one item at the end of the full column, laying out and painting
//   delete    deleting the first row, laying out and painting
//   scroll    one wheel step (three rows) down the column, laid out and painted, all the
//             way from the top to the last row (which builds every row)
//   add/delete at end: the same two with every row of the column built
// The reference is plain Qt: two scroll areas of the page's size, every row (number,
// name, amount, "-") built at once under one style sheet, the items read from the same
// store text with QJsonDocument. The program and the reference alternate, round by
// round, in which goes first. The settings stores go to a temporary folder of their own.
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "KELM_FinancialPlanning/financial_planning.h"
#include "core/balance_sheet_item.h"
#include "core/store.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

void settle(QWidget &w) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  w.repaint();
  QCoreApplication::processEvents();
}

// What the measurements need of a page.
struct Subject {
  virtual ~Subject() = default;
  virtual QWidget &window() = 0;
  virtual void add() = 0;
  virtual void delete_first() = 0;
  virtual QScrollBar *bar() = 0;
  virtual int rows() = 0;
};

struct KelmPage : Subject {
  kelm::FinancialPlanning page;
  QWidget &window() override { return page; }
  void add() override {
    page.add_asset_item(QStringLiteral("New"), QStringLiteral("Annuity"), 1.0, kelm::Json::object());
    page.update_totals();
  }
  void delete_first() override {
    page.delete_asset_item(qobject_cast<QFrame *>(page.assets_list_layout->itemAt(0)->widget()));
  }
  QScrollBar *bar() override { return page.assets_scroll_area->verticalScrollBar(); }
  int rows() override { return page.assets_list_layout->count(); }
};

const QString kPlainRowStyle = QStringLiteral(
    "QFrame#row { background-color: rgb(62, 66, 73); border-radius: 10px; }"
    "QFrame#row QLabel { color: white; font-size: 16px; padding: 10px; }"
    "QFrame#row QPushButton { color: white; font-size: 18px; border: 2px solid white; border-radius: 15px; }");

struct PlainPage : Subject {
  QWidget page;
  QScrollArea *assets = new QScrollArea;
  QVBoxLayout *list = nullptr;
  QLabel *total = new QLabel;
  int count = 0;

  PlainPage() {
    page.setFixedSize(1240, 800);
    auto *layout = new QVBoxLayout(&page);
    auto *columns = new QHBoxLayout;
    auto *list_widget = new QWidget;
    list_widget->setStyleSheet(kPlainRowStyle);
    list = new QVBoxLayout(list_widget);
    list->addStretch();
    assets->setWidgetResizable(true);
    assets->setWidget(list_widget);
    columns->addWidget(assets);
    columns->addWidget(new QScrollArea);
    layout->addLayout(columns);
    layout->addWidget(total);
    const QJsonArray items =
        QJsonDocument::fromJson(kelm::Store::credentials().text(kelm::keys::assets).toUtf8()).array();
    double sum = 0;
    for (const QJsonValue &item : items) {
      const QJsonObject o = item.toObject();
      add_row(o.value(QLatin1String("name")).toString(), o.value(QLatin1String("present_value")).toDouble());
      sum += o.value(QLatin1String("present_value")).toDouble();
    }
    total->setText(QString::number(sum, 'f', 2));
  }
  void add_row(const QString &name, double value) {
    auto *row = new QFrame;
    row->setObjectName(QStringLiteral("row"));
    row->setFixedHeight(60);
    auto *h = new QHBoxLayout(row);
    h->addWidget(new QLabel(QString::number(++count)));
    h->addWidget(new QLabel(name));
    h->addWidget(new QLabel(QString::number(value, 'f', 2)));
    h->addStretch();
    auto *minus = new QPushButton(QStringLiteral("-"));
    minus->setFixedSize(30, 30);
    h->addWidget(minus);
    list->insertWidget(list->count() - 1, row);
  }
  QWidget &window() override { return page; }
  void add() override {
    add_row(QStringLiteral("New"), 1.0);
    total->setText(QString::number(count, 'f', 2));
  }
  void delete_first() override {
    delete list->itemAt(0)->widget();
    --count;
    // The rows below are renumbered.
    for (int i = 0; i < list->count() - 1; ++i)
      if (auto *row = list->itemAt(i)->widget()) row->findChild<QLabel *>()->setText(QString::number(i + 1));
  }
  QScrollBar *bar() override { return assets->verticalScrollBar(); }
  int rows() override { return list->count() - 1; }
};

struct Figures {
  std::vector<double> build, shown, add, del, scroll_step, add_end, del_end;
};

void run_round(const std::function<Subject *()> &make, Figures &f, int items) {
  QElapsedTimer t;
  t.start();
  std::unique_ptr<Subject> s(make());
  f.build.push_back(ms(t));
  s->window().show();
  settle(s->window());
  f.shown.push_back(ms(t));

  auto add_and_delete = [&](std::vector<double> &add_times, std::vector<double> &delete_times) {
    for (int k = 0; k < 3; ++k) {
      t.restart();
      s->add();
      settle(s->window());
      add_times.push_back(ms(t));
      t.restart();
      s->delete_first();
      settle(s->window());
      delete_times.push_back(ms(t));
    }
  };
  add_and_delete(f.add, f.del);

  // The wheel's way down: three rows a step, each step laid out and painted.
  QScrollBar *bar = s->bar();
  while (bar->value() < bar->maximum()) {
    t.restart();
    bar->setValue(bar->value() + 3 * 70);
    settle(s->window());
    f.scroll_step.push_back(ms(t));
  }
  if (s->rows() != items) std::fprintf(stderr, "only %d of %d rows built\n", s->rows(), items);
  add_and_delete(f.add_end, f.del_end);
  s.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
  QApplication app(argc, argv);
  const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  QList<kelm::BalanceSheetItem> sheet;
  for (int i = 0; i < items; ++i) {
    kelm::Json p = kelm::Json::object();
    p["cash_flow"] = "1000";
    p["discount_rate"] = "5";
    p["periods"] = "10";
    p["start_period"] = "0";
    sheet.append({QStringLiteral("Item %1").arg(i + 1), QStringLiteral("Annuity"), 7721.73 + i, p, kelm::Json()});
  }
  {
    kelm::Store store = kelm::Store::credentials();
    store.set(kelm::keys::assets, kelm::write_balance_sheet_items(sheet));
    store.set(kelm::keys::liabilities, QStringLiteral("[]"));
    store.sync();
  }

  Figures kelm_figures;
  Figures plain_figures;
  for (int r = 0; r < rounds; ++r) {
    auto kelm_round = [&] { run_round([] { return new KelmPage; }, kelm_figures, items); };
    auto plain_round = [&] { run_round([] { return new PlainPage; }, plain_figures, items); };
    if (r % 2 == 0) {
      kelm_round();
      plain_round();
    } else {
      plain_round();
      kelm_round();
    }
  }
  std::printf("items %d, rounds %d (medians, ms; the program, plain Qt, ratio)\n", items, rounds);
  auto line = [](const char *what, const std::vector<double> &k, const std::vector<double> &p) {
    if (k.empty() || p.empty()) {
      std::printf("%-14s %9s %9s %7s\n", what, "-", "-", "");
      return;
    }
    std::printf("%-14s %9.1f %9.1f %6.2fx\n", what, median(k), median(p), median(k) / median(p));
  };
  line("build", kelm_figures.build, plain_figures.build);
  line("shown", kelm_figures.shown, plain_figures.shown);
  line("add", kelm_figures.add, plain_figures.add);
  line("delete", kelm_figures.del, plain_figures.del);
  line("scroll", kelm_figures.scroll_step, plain_figures.scroll_step);
  line("add at end", kelm_figures.add_end, plain_figures.add_end);
  line("delete at end", kelm_figures.del_end, plain_figures.del_end);
  return 0;
}
