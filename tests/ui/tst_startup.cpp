// The program itself started without a usable display: it ends with exit code 1 and
// says why, instead of aborting. Tests run from the runtime folder, where KELM lies.
#include <QProcess>
#include <QtTest>

#include <csignal>

class TestStartup : public QObject {
  Q_OBJECT

 private slots:
  void start_up_failure_ends_with_code_one_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("unknown platform plugin") << "no-such-platform";
    QTest::newRow("xcb without a display") << "xcb";
  }
  void start_up_failure_ends_with_code_one() {
    QFETCH(QString, platform);
    QVERIFY2(QFileInfo::exists(QStringLiteral("KELM")), "the KELM executable is not in the runtime folder");
    QProcess kelm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    kelm.setProcessEnvironment(env);
    kelm.start(QStringLiteral("./KELM"), {});
    QVERIFY(kelm.waitForFinished(60000));
    const QByteArray err = kelm.readAllStandardError();
    QCOMPARE(kelm.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kelm.exitCode(), 1);
    QVERIFY2(err.contains("KELM could not start: "), err.constData());
  }

  // Started as a shell starts it (SIGXFSZ at its default), the program ignores the signal
  // the kernel sends at a file-size limit from its start on: a write beyond the limit is
  // then a refused write, not the end of the window.
  void the_file_size_signal_is_ignored_from_the_start() {
    QProcess kelm;
    kelm.setChildProcessModifier([] {
      struct sigaction action {};
      action.sa_handler = SIG_DFL;
      sigemptyset(&action.sa_mask);
      sigaction(SIGXFSZ, &action, nullptr);
    });
    kelm.start(QStringLiteral("./KELM"), {});
    QVERIFY(kelm.waitForStarted());
    const auto ignored = [&kelm] {
      QFile status(QStringLiteral("/proc/%1/status").arg(kelm.processId()));
      if (!status.open(QIODevice::ReadOnly)) return false;
      for (const QByteArray &line : status.readAll().split('\n')) {
        if (!line.startsWith("SigIgn:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (1ULL << (SIGXFSZ - 1))) != 0;
      }
      return false;
    };
    // The sign-in window shows once start-up is over.
    QTRY_VERIFY_WITH_TIMEOUT(ignored(), 30000);
    kelm.kill();
    kelm.waitForFinished();
  }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
