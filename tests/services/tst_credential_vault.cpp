// test-locales: C
// (Passwords and keyring answers only: no number is shown or read.)
// The credential vault against the real Secret Service of the test session, and without
// any keychain at all.
#include <QtTest>

#include "no_keychain_child.h"
#include "test_keyring.h"
#include "services/credential_vault.h"

using kelm::CredentialVault;

namespace {

const char *name_of(CredentialVault::Status s) {
  switch (s) {
    case CredentialVault::Status::Ok: return "ok";
    case CredentialVault::Status::NotFound: return "notfound";
    case CredentialVault::Status::NoKeychain: return "nokeychain";
    case CredentialVault::Status::Failed: return "failed";
  }
  return "?";
}

}  // namespace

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
    if (in_no_keychain_child()) QSKIP("child");
    bool finished = false;
    const QByteArray out = run_without_keychain(QStringLiteral("child_reports_status"), &finished);
    QVERIFY2(finished, out.constData());
    QVERIFY2(out.contains("STATUS=nokeychain"), out.constData());
  }

  // Runs last: the keyring stays locked for the rest of this process.
  void locked_keyring_is_told_apart_from_not_found() {
    if (in_no_keychain_child()) QSKIP("child");
    CredentialVault vault(QStringLiteral("KELM-test/UserCredential"));
    QCOMPARE(vault.write(QStringLiteral("kept")), CredentialVault::Status::Ok);
    QVERIFY(lock_test_keyring());
    // Locked is neither "not found" nor "removed".
    const auto read = vault.read();
    QCOMPARE(name_of(read.status), "failed");
    QVERIFY(!read.error.isEmpty());
    QString error;
    QCOMPARE(name_of(vault.remove(&error)), "failed");
    QVERIFY(!error.isEmpty());
    QCOMPARE(name_of(vault.write(QStringLiteral("new"))), "failed");
    // An entry that truly does not exist is still "not found", and removing it is done.
    CredentialVault absent(QStringLiteral("KELM-test/Absent"));
    QCOMPARE(name_of(absent.read().status), "notfound");
    QCOMPARE(name_of(absent.remove()), "ok");
  }

  void child_reports_status() {
    if (!in_no_keychain_child()) QSKIP("only run inside the child process");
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
