#pragma once
// Runs one test function of the current test executable again in a child process whose
// session bus does not exist, so the desktop keychain cannot be reached there. The child
// sees KELM_NO_KEYCHAIN_CHILD set; the parent gets everything it printed.

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

inline bool in_no_keychain_child() { return qEnvironmentVariableIsSet("KELM_NO_KEYCHAIN_CHILD"); }

inline QByteArray run_without_keychain(const QString &test_function, bool *finished) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
  env.insert(QStringLiteral("KELM_NO_KEYCHAIN_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {test_function});
  *finished = child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
  return child.readAll();
}
