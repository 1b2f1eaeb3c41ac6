// The balance-sheet page at scale (a benchmark, not a test):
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
// The settings stores go to a temporary folder of their own.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

  std::vector<double> build, shown, add, del, scroll_step, add_end, del_end;
  for (int r = 0; r < rounds; ++r) {
    QElapsedTimer t;
    t.start();
    auto *page = new kelm::FinancialPlanning;
    build.push_back(ms(t));
    page->show();
    settle(*page);
    shown.push_back(ms(t));

    auto add_and_delete = [&](std::vector<double> &add_times, std::vector<double> &delete_times) {
      for (int k = 0; k < 3; ++k) {
        t.restart();
        page->add_asset_item(QStringLiteral("New"), QStringLiteral("Annuity"), 1.0, kelm::Json::object());
        page->update_totals();
        settle(*page);
        add_times.push_back(ms(t));

        t.restart();
        page->delete_asset_item(qobject_cast<QFrame *>(page->assets_list_layout->itemAt(0)->widget()));
        settle(*page);
        delete_times.push_back(ms(t));
      }
    };
    add_and_delete(add, del);

    // The wheel's way down: three rows a step, each step laid out and painted.
    QScrollBar *bar = page->assets_scroll_area->verticalScrollBar();
    while (bar->value() < bar->maximum()) {
      t.restart();
      bar->setValue(bar->value() + 3 * 70);
      settle(*page);
      scroll_step.push_back(ms(t));
    }
    if (page->assets_list_layout->count() != items)
      std::fprintf(stderr, "only %d of %d rows built\n", int(page->assets_list_layout->count()), items);
    add_and_delete(add_end, del_end);
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::printf("items %d, rounds %d (medians, ms)\n", items, rounds);
  std::printf("build   %8.1f\nshown   %8.1f\nadd     %8.1f\ndelete  %8.1f\n", median(build), median(shown),
              median(add), median(del));
  if (scroll_step.empty())
    std::printf("scroll         -\n");
  else
    std::printf("scroll  %8.1f\n", median(scroll_step));
  std::printf("add at end    %8.1f\ndelete at end %8.1f\n", median(add_end), median(del_end));
  return 0;
}
