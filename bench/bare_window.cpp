// The floor: a bare Qt window of the sign-in window's size that opens, paints once and
// quits. Like the program, it prints the milliseconds from the launch (KELM_BENCH_T0,
// CLOCK_MONOTONIC nanoseconds taken by the benchmark just before it started the
// process) to the end of its first painting.
#include <QApplication>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QWidget w;
  w.resize(800, 450);
  PaintDone painted(print_start_to_paint_and_quit);
  painted.watch(&w);
  w.show();
  return app.exec();
}
