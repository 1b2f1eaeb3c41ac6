#include "ui/common/busy_work.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QThread>
#include <exception>
#include <memory>

#include "core/input_dropper.h"

namespace kelm::ui {

void run_while_busy(const std::function<void()> &work) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) {
    work();
    return;
  }
  std::exception_ptr thrown;
  std::unique_ptr<QThread> worker(QThread::create([&work, &thrown] {
    try {
      work();
    } catch (...) {
      thrown = std::current_exception();
    }
  }));
  const InputDropper dropper;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  const auto pointer_back = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
  QEventLoop loop;
  QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  loop.exec();
  // The loop also ends when the program is asked to quit; the work is still awaited, so
  // nothing is told before it is over.
  worker->wait();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace kelm::ui
