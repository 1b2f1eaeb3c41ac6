#pragma once
// The test's own keyring (every test runs with a private one, see cmake/run-test.sh).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>

// Locks the login collection of the test's keyring. The Secret Service allows that
// without a prompt; unlocking again would need one, which has no display to appear on,
// so a test that locks runs last in its executable.
inline bool lock_test_keyring() {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
  call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 10000);
  return reply.type() == QDBusMessage::ReplyMessage;
}
