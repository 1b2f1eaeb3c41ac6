// The floor: a bare Qt window of the sign-in window's size that opens, paints once and
// quits. Like the program, it prints the milliseconds from the launch (KELM_BENCH_T0,
// CLOCK_MONOTONIC nanoseconds taken by the benchmark just before it started the
// process) to its first paint.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "first_paint.h"

class FirstPaint : public QObject {
 protected:
  bool eventFilter(QObject *o, QEvent *e) override {
    if (e->type() == QEvent::Paint) {
      o->removeEventFilter(this);
      print_ms_since_launch("start_to_paint_ms");
      QTimer::singleShot(0, qApp, &QApplication::quit);
    }
    return QObject::eventFilter(o, e);
  }
};

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(800, 450);
  FirstPaint filter;
  w.installEventFilter(&filter);
  w.show();
  return app.exec();
}
