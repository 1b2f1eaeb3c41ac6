#pragma once
// Time since the benchmark launched this process: KELM_BENCH_T0 holds the launcher's
// CLOCK_MONOTONIC reading in nanoseconds, taken just before the launch.
//
// PaintDone tells when a window's first painting is done, not when it begins: a paint
// event reaches the window before its children paint, and a style sheet, a picture or a
// font met during the pass can take longer than everything before it. The clock stops
// after the pass that painted the window has ended (the backing store flushed) and every
// visible widget of the window has painted at least once.
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

inline double ms_since_launch() {
  const char *t0 = std::getenv("KELM_BENCH_T0");
  if (!t0) return -1.0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  return static_cast<double>(ns - std::atoll(t0)) / 1e6;
}

inline void print_ms_since_launch(const char *what) {
  std::printf("%s %.2f\n", what, ms_since_launch());
  std::fflush(stdout);
}

// What a start-up figure ends with: the time to the end of the first painting, then quit.
inline void print_start_to_paint_and_quit() {
  print_ms_since_launch("start_to_paint_ms");
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

class PaintDone : public QObject {
 public:
  // Watches every widget of the application; `done` runs once, when `window` (set later
  // with watch() when it does not exist yet) has painted whole.
  explicit PaintDone(std::function<void()> done) : done_(std::move(done)) { qApp->installEventFilter(this); }

  void watch(QWidget *window) { window_ = window; }

 protected:
  bool eventFilter(QObject *o, QEvent *e) override {
    if (e->type() == QEvent::Paint && window_ && o->isWidgetType() && static_cast<QWidget *>(o)->window() == window_) {
      painted_.insert(o);
      // A queued call runs once the event that is painting now (the whole pass, up to
      // the flush to the screen) has returned to the event loop.
      if (!pending_) {
        pending_ = true;
        if (painted_.size() == 1) QTimer::singleShot(3000, this, [this] { give_up(); });
        QTimer::singleShot(0, this, [this] {
          pending_ = false;
          check();
        });
      }
    }
    return QObject::eventFilter(o, e);
  }

 private:
  void check() {
    if (!done_ || !window_) return;
    for (QWidget *w : forced_ ? QList<QWidget *>() : window_->findChildren<QWidget *>())
      // A widget that is hidden, empty or covered by others gets no paint event.
      if (w->isVisible() && !w->visibleRegion().isEmpty() && !painted_.contains(w)) return;
    auto done = std::move(done_);
    done_ = nullptr;
    qApp->removeEventFilter(this);
    done();
  }

  // Never expected: a widget that is visible but gets no paint event would hold the run
  // for ever. It is named, and the figure (3 s late) stands out.
  void give_up() {
    if (!done_) return;
    for (QWidget *w : window_->findChildren<QWidget *>())
      if (w->isVisible() && !w->visibleRegion().isEmpty() && !painted_.contains(w))
        std::fprintf(stderr, "never painted: %s %s\n", w->metaObject()->className(), qPrintable(w->objectName()));
    forced_ = true;
    check();
  }

  std::function<void()> done_;
  QPointer<QWidget> window_;
  QSet<QObject *> painted_;
  bool pending_ = false;
  bool forced_ = false;
};
