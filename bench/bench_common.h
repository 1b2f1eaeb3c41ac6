#pragma once
// What the in-process benchmarks share: one measured case per process, the figure
// printed as "ms <milliseconds>" for bench/speed.sh to collect.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

namespace bench {

// Runs what the last step left to do: deferred deletes, delayed layouts and resizes (zero
// timers), and the paint of what changed (the window's update request), so a step is
// timed until the user sees it, for the program and the reference alike. Twice, for
// what the first round posts again (a layout that asks for another, then its paint).
inline void settle(QWidget &) {
  for (int i = 0; i < 2; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }
}

inline double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

inline int report(double milliseconds) {
  std::printf("ms %.3f\n", milliseconds);
  std::fflush(stdout);
  return 0;
}

inline int usage(const char *text) {
  std::fprintf(stderr, "usage: %s\n", text);
  return 2;
}

// Settings stores in a folder of their own, set before the application exists.
struct PrivateHome {
  QTemporaryDir dir;
  PrivateHome() {
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/.config")).toUtf8());
  }
};

}  // namespace bench
