// test-locales: C
// (runs work on threads; no number is shown or read)
// Disk work the user waits for: it runs on a worker while the GUI thread goes on, busy and
// deaf to input, and its end (or what it threw) comes back to the caller.
#include <QtTest>

#include <QLineEdit>
#include <QThread>
#include <atomic>
#include <stdexcept>

#include "ui/common/busy_work.h"

using kelm::ui::run_while_busy;

class TestBusyWork : public QObject {
  Q_OBJECT

 private slots:
  // The work waits for a timer of the GUI thread: it can end only if the GUI thread turns
  // its event loop meanwhile. Typing into a field then is dropped, and the pointer is busy.
  void gui_thread_goes_on_busy_and_deaf() {
    QLineEdit field;
    field.show();
    field.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&field));
    field.setFocus();
    std::atomic<bool> timer_ran{false};
    QThread *worked_on = nullptr;
    bool busy = false;
    QTimer::singleShot(100, &field, [&] {
      const QCursor *pointer = QGuiApplication::overrideCursor();
      busy = pointer && pointer->shape() == Qt::WaitCursor;
      QTest::keyClicks(&field, QStringLiteral("typed"));
      timer_ran = true;
    });
    run_while_busy([&] {
      worked_on = QThread::currentThread();
      QDeadlineTimer limit(10000);
      while (!timer_ran && !limit.hasExpired()) QThread::msleep(5);
    });
    QVERIFY(timer_ran);
    QVERIFY(worked_on && worked_on != QThread::currentThread());
    QVERIFY(busy);
    QCOMPARE(field.text(), QString());
    QVERIFY(!QGuiApplication::overrideCursor());
    // Once over, input reaches the field again.
    QTest::keyClicks(&field, QStringLiteral("ok"));
    QCOMPARE(field.text(), QStringLiteral("ok"));
  }

  void what_the_work_throws_reaches_the_caller() {
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, run_while_busy([] { throw std::runtime_error("disk gone"); }));
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  // On a worker already, the work runs right there.
  void off_the_gui_thread_the_work_runs_in_place() {
    QThread *caller = nullptr;
    QThread *worked_on = nullptr;
    std::unique_ptr<QThread> thread(QThread::create([&] {
      caller = QThread::currentThread();
      run_while_busy([&] { worked_on = QThread::currentThread(); });
    }));
    thread->start();
    QVERIFY(thread->wait(10000));
    QVERIFY(caller);
    QCOMPARE(worked_on, caller);
  }
};

QTEST_MAIN(TestBusyWork)
#include "tst_busy_work.moc"
