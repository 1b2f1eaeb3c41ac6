// Start-up timings of the real windows.
//   kelm-bench-startup login    start as the program does; print the milliseconds from the
//                               launch to the end of the sign-in window's first painting,
//                               then quit
//   kelm-bench-startup main     sign in against KELM_API_BASE_URL with KELM_BENCH_USER /
//                               KELM_BENCH_PASSWORD and print the milliseconds from pressing
//                               Login to the end of the main window's first painting
//   kelm-bench-startup store N  write a balance sheet of N items (half assets, half
//                               liabilities) into the UserCredential store of this HOME
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "KELM/login_widget.h"
#include "KELM/session_loader.h"
#include "core/balance_sheet_item.h"
#include "core/store.h"
#include "first_paint.h"

namespace {

int store_sheet(int count) {
  QList<kelm::BalanceSheetItem> assets;
  QList<kelm::BalanceSheetItem> liabilities;
  for (int i = 0; i < count; ++i) {
    kelm::BalanceSheetItem item;
    const std::string n = std::to_string(10 + i % 20);
    if (i % 2 == 0) {
      item.name = QStringLiteral("Rental income %1").arg(i);
      item.type = QString::fromLatin1(kelm::item_types::annuity);
      item.present_value = 12000.0 + i;
      item.parameters =
          kelm::Json{{"cash_flow", "1500"}, {"discount_rate", "5"}, {"periods", n}, {"start_period", "1"}};
      assets.append(item);
    } else {
      item.name = QStringLiteral("Car loan %1").arg(i);
      item.type = QString::fromLatin1(kelm::item_types::amortizing_loan);
      item.present_value = 8000.0 + i;
      item.parameters =
          kelm::Json{{"loan_amount", "8000"}, {"interest_rate", "4"}, {"periods", n}, {"start_period", "0"}};
      liabilities.append(item);
    }
  }
  kelm::Store store = kelm::Store::credentials();
  store.set(kelm::keys::assets, kelm::write_balance_sheet_items(assets));
  store.set(kelm::keys::liabilities, kelm::write_balance_sheet_items(liabilities));
  store.sync();
  if (store.status() != QSettings::NoError) {
    std::fprintf(stderr, "cannot write the stored sheet\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("login");
  if (mode == "store") return store_sheet(argc > 2 ? std::atoi(argv[2]) : 0);

  QApplication app(argc, argv);
  kelm::set_session_library_folder(QStringLiteral(KELM_SESSION_FOLDER));
  QElapsedTimer clock;
  std::unique_ptr<kelm::LoginWidget> login;
  // The main window's painting is watched once Login has built it.
  PaintDone main_painted([&] {
    std::printf("login_to_paint_ms %.2f\n", clock.nsecsElapsed() / 1e6);
    std::fflush(stdout);
    QTimer::singleShot(0, &app, &QApplication::quit);
  });
  PaintDone login_painted([&] {
    if (mode == "login") {
      print_start_to_paint_and_quit();
      return;
    }
    QTimer::singleShot(0, &app, [&] {
      login->username_input->setText(qEnvironmentVariable("KELM_BENCH_USER", QStringLiteral("demo")));
      login->password_input->setText(qEnvironmentVariable("KELM_BENCH_PASSWORD", QStringLiteral("kelm-demo")));
      clock.start();
      login->findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
      if (!login->main_window) {
        std::fprintf(stderr, "sign-in failed: %s\n", qUtf8Printable(login->error_label->text()));
        app.exit(1);
        return;
      }
      main_painted.watch(login->main_window.get());
    });
  });
  login = std::make_unique<kelm::LoginWidget>();
  login_painted.watch(login.get());
  login->show();
  return app.exec();
}
