// Start-up timings of the real windows.
//   kelm-bench-startup login   start as the program does, quit at the sign-in window's first paint
//   kelm-bench-startup main    sign in against KELM_API_BASE_URL with KELM_BENCH_USER/KELM_BENCH_PASSWORD
//                              and print the milliseconds from pressing Login to the main
//                              window's first paint
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "KELM/login_widget.h"
#include "KELM_MainWindow/main_window.h"

namespace {

class PaintWatch : public QObject {
 public:
  std::function<void(QWidget *)> on_paint;

 protected:
  bool eventFilter(QObject *o, QEvent *e) override {
    if (e->type() == QEvent::Paint && o->isWidgetType() && on_paint) on_paint(static_cast<QWidget *>(o)->window());
    return QObject::eventFilter(o, e);
  }
};

}  // namespace

int main(int argc, char *argv[]) {
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("login");
  QApplication app(argc, argv);
  PaintWatch watch;
  app.installEventFilter(&watch);
  kelm::LoginWidget login;
  QElapsedTimer clock;
  bool pressed = false;
  watch.on_paint = [&](QWidget *window) {
    if (mode == "login" && window == &login) {
      watch.on_paint = nullptr;
      QTimer::singleShot(0, &app, &QApplication::quit);
    } else if (mode == "main" && window == &login && !pressed) {
      pressed = true;
      QTimer::singleShot(0, &app, [&] {
        login.username_input->setText(qEnvironmentVariable("KELM_BENCH_USER", QStringLiteral("demo")));
        login.password_input->setText(qEnvironmentVariable("KELM_BENCH_PASSWORD", QStringLiteral("kelm-demo")));
        clock.start();
        login.findChild<QPushButton *>(QStringLiteral("loginButton"))->click();
        if (!login.main_window) {
          std::fprintf(stderr, "sign-in failed: %s\n", qUtf8Printable(login.error_label->text()));
          app.exit(1);
        }
      });
    } else if (mode == "main" && qobject_cast<kelm::MainWindow *>(window)) {
      watch.on_paint = nullptr;
      std::printf("login_to_main_ms %.1f\n", clock.nsecsElapsed() / 1e6);
      std::fflush(stdout);
      QTimer::singleShot(0, &app, &QApplication::quit);
    }
  };
  login.show();
  return app.exec();
}
