// The program itself started without a usable display: it ends with exit code 1 and
// says why, instead of aborting. Tests run from the runtime folder, where KELM lies.
#include <QProcess>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
