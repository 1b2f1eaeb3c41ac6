// The credential vault against the real Secret Service of the test session, and without
// any keychain at all.
#include <QtTest>

#include "services/credential_vault.h"

using kelm::CredentialVault;

class TestCredentialVault : public QObject {
  Q_OBJECT

 private slots:
  void init() { CredentialVault(QStringLiteral("KELM-test/UserCredential")).remove(); }

  void write_read_replace_remove() {
    CredentialVault vault(QStringLiteral("KELM-test/UserCredential"));
    QCOMPARE(vault.target_name(), QStringLiteral("KELM-test/UserCredential/password"));
    QCOMPARE(vault.read().status, CredentialVault::Status::NotFound);

    QCOMPARE(vault.write(QStringLiteral("s3cr3t ünï")), CredentialVault::Status::Ok);
    auto r = vault.read();
    QCOMPARE(r.status, CredentialVault::Status::Ok);
    QCOMPARE(r.secret, QStringLiteral("s3cr3t ünï"));

    QCOMPARE(vault.write(QString()), CredentialVault::Status::Ok);
    r = vault.read();
    QCOMPARE(r.status, CredentialVault::Status::Ok);
    QCOMPARE(r.secret, QString());

    QCOMPARE(vault.remove(), CredentialVault::Status::Ok);
    QCOMPARE(vault.read().status, CredentialVault::Status::NotFound);
    // Removing what is not there is not an error.
    QCOMPARE(vault.remove(), CredentialVault::Status::Ok);
  }

  void entries_are_kept_apart_by_name() {
    CredentialVault a(QStringLiteral("KELM-test/UserCredential"));
    CredentialVault b(QStringLiteral("KELM-test/Other"));
    QCOMPARE(a.write(QStringLiteral("one")), CredentialVault::Status::Ok);
    QCOMPARE(b.read().status, CredentialVault::Status::NotFound);
    a.remove();
  }

  void no_keychain_is_told_apart_from_not_found() {
    // Run the same read in a child process whose session bus does not exist.
    if (qEnvironmentVariableIsSet("KELM_VAULT_CHILD")) QSKIP("child");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    env.insert(QStringLiteral("KELM_VAULT_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("child_reports_status")});
    QVERIFY(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    QVERIFY2(out.contains("STATUS=nokeychain"), out.constData());
  }

  void child_reports_status() {
    if (!qEnvironmentVariableIsSet("KELM_VAULT_CHILD")) QSKIP("only run inside the child process");
    const auto r = CredentialVault(QStringLiteral("KELM-test/UserCredential")).read();
    const char *name = r.status == CredentialVault::Status::NoKeychain ? "nokeychain"
                       : r.status == CredentialVault::Status::NotFound ? "notfound"
                       : r.status == CredentialVault::Status::Ok       ? "ok"
                                                                       : "failed";
    std::printf("STATUS=%s %s\n", name, qUtf8Printable(r.error));
    std::fflush(stdout);
  }
};

QTEST_GUILESS_MAIN(TestCredentialVault)
#include "tst_credential_vault.moc"
