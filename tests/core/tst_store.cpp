// test-locales: C de_DE.UTF-8
// The settings stores through a real INI file: what one run writes, the next reads back
// as text, and the typed readers must still see bools and numbers.
#include <QtTest>

#include "core/store.h"

using kelm::Store;
namespace keys = kelm::keys;

class TestStore : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
  }

  void file_lives_in_config_folder() {
    Store s = Store::credentials();
    s.set(keys::username, QStringLiteral("alice"));
    s.sync();
    const QString expected = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("KELM/UserCredential.conf");
    QCOMPARE(s.raw().fileName(), expected);
    QVERIFY(QFile::exists(expected));
  }

  // Both stores are readable by their owner only: when created, after every write, and
  // an existing wider file (left by an earlier version) is narrowed.
  void files_are_private_to_their_owner_data() {
    QTest::addColumn<QString>("application");
    QTest::newRow("UserCredential") << "UserCredential";
    QTest::newRow("UserSettings") << "UserSettings";
  }
  void files_are_private_to_their_owner() {
    QFETCH(QString, application);
    const QByteArray app = application.toLatin1();
    const QString path = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("KELM/" + application + ".conf");
    const auto owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto mode = [&] {
      return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };
    QFile::remove(path);
    {
      Store s(app.constData());
      s.set(keys::username, QStringLiteral("alice"));
      s.sync();
      QCOMPARE(s.status(), QSettings::NoError);
    }
    QVERIFY(QFile::exists(path));
    QCOMPARE(mode(), owner_only);

    QVERIFY(QFile::setPermissions(path, owner_only | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    {
      Store s(app.constData());
      s.set(keys::username, QStringLiteral("bob"));
      s.sync();
    }
    QCOMPARE(mode(), owner_only);
    QCOMPARE(Store(app.constData()).text(keys::username), QStringLiteral("bob"));
  }

  void round_trip_through_text_file() {
    {
      Store s = Store::credentials();
      s.set(keys::remember_me, true);
      s.set(keys::remember_pw, false);
      s.set(keys::user_id, QVariant::fromValue<qint64>(42));
      s.set(keys::net_worth, -1234.5);
      s.set(keys::username, QStringLiteral("Zoë Ünal"));
      s.sync();
    }
    // The file holds text only; the next run reads these texts back.
    QFile file(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("KELM/UserCredential.conf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ini = file.readAll();
    QVERIFY(ini.contains("remember_me=true"));
    QVERIFY(ini.contains("user_id=42"));
    for (const char *key : {keys::remember_me, keys::user_id, keys::net_worth}) {
      Store::credentials().set(key, Store::credentials().value(key).toString());
    }
    Store s = Store::credentials();
    QCOMPARE(s.flag(keys::remember_me), true);
    QCOMPARE(s.flag(keys::remember_pw, true), false);
    QCOMPARE(s.whole(keys::user_id).value(), qint64(42));
    QCOMPARE(s.number(keys::net_worth).value(), -1234.5);
    QCOMPARE(s.text(keys::username), QStringLiteral("Zoë Ünal"));
  }

  void flag_forms_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<bool>("expected");
    QTest::newRow("true") << "true" << false << true;
    QTest::newRow("True") << "True" << false << true;
    QTest::newRow("false") << "false" << true << false;
    QTest::newRow("1") << "1" << false << true;
    QTest::newRow("0") << "0" << true << false;
    QTest::newRow("garbage keeps fallback") << "maybe" << true << true;
    QTest::newRow("empty keeps fallback") << "" << false << false;
  }
  void flag_forms() {
    QFETCH(QString, stored);
    QFETCH(bool, fallback);
    QFETCH(bool, expected);
    Store s = Store::credentials();
    s.set(keys::complete, stored);
    QCOMPARE(s.flag(keys::complete, fallback), expected);
  }

  void absent_keys_give_fallbacks() {
    Store s = Store::credentials();
    QCOMPARE(s.flag(keys::remember_me), false);
    QCOMPARE(s.text(keys::username, QStringLiteral("User")), QStringLiteral("User"));
    QVERIFY(!s.whole(keys::user_id).has_value());
    QVERIFY(!s.number(keys::net_worth).has_value());
  }

  void settings_store_is_separate() {
    Store::settings().set(keys::silent_mode, QStringLiteral("on"));
    QVERIFY(!Store::credentials().contains(keys::silent_mode));
    QCOMPARE(Store::settings().text(keys::silent_mode), QStringLiteral("on"));
  }

  // A checked write through a real file: a folder where the file should be blocks it (even
  // for root); once the folder is gone the same store object writes again, although
  // QSettings itself would keep reporting the first failure.
  void checked_write_through_a_real_file() {
    kelm::Store store = kelm::Store::credentials();
    store.set(kelm::keys::username, QStringLiteral("ann"));
    QVERIFY(store.write());
    QVERIFY(store.failure_text().isEmpty());

    const QString path = store.raw().fileName();
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir().mkpath(path));
    const auto unblock = qScopeGuard([&path] { QDir(path).removeRecursively(); });
    store.set(kelm::keys::username, QStringLiteral("bob"));
    QVERIFY(!store.write());
    QCOMPARE(store.failure_text(), kelm::store_failure_text(QSettings::AccessError));
    QVERIFY(store.failure_text().startsWith(QStringLiteral("the settings file could not be written.")));

    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(store.write());
    QVERIFY(store.failure_text().isEmpty());
    QSettings reread(QString::fromLatin1(kelm::kOrganisation), QString::fromLatin1(kelm::kUserCredential));
    QCOMPARE(reread.value(QStringLiteral("username")).toString(), QStringLiteral("bob"));
  }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
