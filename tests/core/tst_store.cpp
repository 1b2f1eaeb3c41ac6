// test-locales: C de_DE.UTF-8
// The settings stores through a real INI file: what one run writes, the next reads back
// as text, and the typed readers must still see bools and numbers.
#include <QtTest>

#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "core/store.h"
#include "full_disk.h"
#include "store_helpers.h"

using kelm::Store;
namespace keys = kelm::keys;

namespace {

// A stored sheet of `count` items, as the balance-sheet page writes it.
QString sheet_text(const QString &name, int count) {
  QStringList items;
  for (int i = 0; i < count; ++i)
    items << QStringLiteral("{\"name\": \"%1 %2\", \"type\": \"Annuity\", \"present_value\": %2.5, "
                            "\"parameters\": {\"cash_flow\": \"100\", \"periods\": \"12\"}}")
                 .arg(name)
                 .arg(i);
  return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QByteArray file_bytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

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
      Store text = Store::credentials();
      text.set(key, Store::credentials().value(key).toString());
      QVERIFY(text.write());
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
    Store settings = Store::settings();
    settings.set(keys::silent_mode, QStringLiteral("on"));
    QVERIFY(settings.write());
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
    QVERIFY2(store.failure_text().startsWith(QStringLiteral("the settings file could not be written")),
             qPrintable(store.failure_text()));

    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(store.write());
    QVERIFY(store.failure_text().isEmpty());
    QSettings reread(QString::fromLatin1(kelm::kOrganisation), QString::fromLatin1(kelm::kUserCredential));
    QCOMPARE(reread.value(QStringLiteral("username")).toString(), QStringLiteral("bob"));
  }

  // A write that the disk takes only in part: on a real full file system (where the
  // machine lets the test mount one) and with the file size limited, which works
  // anywhere. The write says it failed and why; the file holds what it held, byte for
  // byte, with nothing left beside it; the next store finds every key as before; once
  // there is room the same store writes it.
  void failed_write_keeps_the_previous_file_data() {
    QTest::addColumn<bool>("small_disk");
    QTest::addColumn<int>("error");
    QTest::newRow("full disk") << true << ENOSPC;
    QTest::newRow("file size limit") << false << EFBIG;
  }
  void failed_write_keeps_the_previous_file() {
    QFETCH(bool, small_disk);
    QFETCH(int, error);
    SmallDisk disk;
    if (small_disk) {
      QString why;
      if (!disk.mount(&why)) QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + why));
    }
    const QString assets = sheet_text(QStringLiteral("Car"), 20);
    const QString liabilities = sheet_text(QStringLiteral("Loan"), 20);
    {
      Store s = Store::credentials();
      s.set(keys::user_id, 7);
      s.set(keys::username, QStringLiteral("ann"));
      s.set(keys::assets, assets);
      s.set(keys::liabilities, liabilities);
      s.set(keys::net_worth, 1.5);
      QVERIFY(s.write());
    }
    const QString path = Store::credentials().raw().fileName();
    if (small_disk) QVERIFY(path.startsWith(disk.path()));
    const QByteArray before = file_bytes(path);
    QVERIFY(before.size() > 3000);
    const QStringList files_before = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);

    const QString larger = sheet_text(QStringLiteral("House"), 120);
    Store s = Store::credentials();
    s.set(keys::assets, larger);
    s.set(keys::complete, true);
    {
      std::optional<FileSizeLimit> limit;
      if (small_disk)
        disk.fill(8 * 1024);
      else
        limit.emplace(static_cast<rlim_t>(before.size() + 1024));
      QVERIFY(!s.write());
    }
    QVERIFY2(s.failure_text().startsWith(QStringLiteral("the settings file could not be written")),
             qPrintable(s.failure_text()));
    // The system's reason, in Qt's words or the C library's (which follow the locale).
    QVERIFY2(s.failure_text().contains(qt_error_string(error)) ||
                 s.failure_text().contains(QString::fromLocal8Bit(std::strerror(error))),
             qPrintable(s.failure_text()));

    QCOMPARE(file_bytes(path), before);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), files_before);
    {
      const Store next = Store::credentials();
      QCOMPARE(next.whole(keys::user_id), std::optional<qint64>(7));
      QCOMPARE(next.text(keys::username), QStringLiteral("ann"));
      QCOMPARE(next.text(keys::assets), assets);
      QCOMPARE(next.text(keys::liabilities), liabilities);
      QCOMPARE(next.number(keys::net_worth), std::optional<double>(1.5));
      QVERIFY(!next.contains(keys::complete));
    }

    disk.empty();
    QVERIFY(s.write());
    QVERIFY(s.failure_text().isEmpty());
    const Store next = Store::credentials();
    QCOMPARE(next.text(keys::assets), larger);
    QCOMPARE(next.text(keys::username), QStringLiteral("ann"));
  }

  // Values keep the type they were set with for the whole run, through any number of
  // writes by any store object (a user id of 7 goes to the service as the number 7);
  // only a file another process changed reads back as text, as QSettings has it.
  void values_keep_their_type_across_writes() {
    {
      Store s = Store::credentials();
      s.set(keys::user_id, 7);
      s.set(keys::remember_me, true);
      s.set(keys::net_worth, 1.5);
      s.set(keys::username, QStringLiteral("ann"));
      QVERIFY(s.write());
    }
    for (int i = 0; i < 4; ++i) {
      Store s = Store::credentials();
      s.set(keys::risk_level, QStringLiteral("Medium %1").arg(i));
      QVERIFY(s.write());
      // The store that wrote, and one opened afterwards.
      const Store fresh = Store::credentials();
      for (const Store *reader : {static_cast<const Store *>(&s), &fresh}) {
        const Store &r = *reader;
        QCOMPARE(r.value(keys::user_id).typeId(), QMetaType::Int);
        QCOMPARE(r.value(keys::user_id).toInt(), 7);
        QCOMPARE(r.value(keys::remember_me).typeId(), QMetaType::Bool);
        QCOMPARE(r.value(keys::net_worth).typeId(), QMetaType::Double);
        QCOMPARE(r.value(keys::username).typeId(), QMetaType::QString);
        QCOMPARE(r.text(keys::risk_level), QStringLiteral("Medium %1").arg(i));
      }
    }
  }

  // A store file made read-only by its owner, or unreadable, is not replaced: the write
  // says which file and how to mend it, the file stays byte for byte with its permissions,
  // and the next store finds every key. (Root may read any file: for root, a file that
  // nobody may write stands for both.)
  void store_made_read_only_or_unreadable_is_kept_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("read-only 0400") << 0400;
    QTest::newRow("unreadable 0000") << 0000;
  }
  void store_made_read_only_or_unreadable_is_kept() {
    QFETCH(int, mode);
    {
      Store s = Store::credentials();
      s.set(keys::user_id, 7);
      s.set(keys::username, QStringLiteral("ann"));
      s.set(keys::assets, sheet_text(QStringLiteral("Car"), 3));
      s.set(keys::risk_level, QStringLiteral("Medium"));
      QVERIFY(s.write());
    }
    const QString path = Store::credentials().file_name();
    const QByteArray before = file_bytes(path);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    const auto restore = qScopeGuard([&path] { ::chmod(QFile::encodeName(path).constData(), 0600); });

    Store s = Store::credentials();
    s.set(keys::username, QStringLiteral("bob"));
    QVERIFY(!s.write());
    QVERIFY2(s.failure_text().startsWith(QStringLiteral("the settings file could not be written (")),
             qPrintable(s.failure_text()));
    QVERIFY2(s.failure_text().contains(path), qPrintable(s.failure_text()));
    QVERIFY2(s.failure_text().contains(QStringLiteral("chmod u+")), qPrintable(s.failure_text()));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(mode));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
    QCOMPARE(file_bytes(path), before);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList({QStringLiteral("*.new")}, QDir::Files | QDir::Hidden),
             QStringList());
    const Store next = Store::credentials();
    QCOMPARE(next.text(keys::username), QStringLiteral("ann"));
    QCOMPARE(next.text(keys::risk_level), QStringLiteral("Medium"));
  }

  // A write that changes nothing writes nothing: a store its owner made read-only that
  // already holds what is set (as this run wrote it, or as an earlier run left it, read
  // back as text) takes it without a word and stays byte for byte. A change is still
  // refused with the mend: another value, a key removed, or, in the run that wrote it, a
  // value of another type (the run reads it back as the type it was set with).
  void unchanged_write_passes_over_a_read_only_file_data() {
    QTest::addColumn<bool>("earlier_run");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("passes");
    for (const bool earlier : {false, true}) {
      const char *run = earlier ? "an earlier run's file" : "this run's file";
      QTest::addRow("%s, the same values", run) << earlier << "" << true;
      QTest::addRow("%s, a key that is not there removed", run) << earlier << "remove absent" << true;
      QTest::addRow("%s, a value changed", run) << earlier << "value" << false;
      QTest::addRow("%s, a key removed", run) << earlier << "remove" << false;
      QTest::addRow("%s, a new key", run) << earlier << "new key" << false;
    }
    QTest::newRow("this run's file, a number set as text") << false << "type" << false;
  }
  void unchanged_write_passes_over_a_read_only_file() {
    QFETCH(bool, earlier_run);
    QFETCH(QString, change);
    QFETCH(bool, passes);
    const QString path = Store::credentials().file_name();
    QMap<QString, QVariant> values{{QString::fromLatin1(keys::user_id), 7},
                                   {QString::fromLatin1(keys::username), QStringLiteral("Zoë, \"ann\"")},
                                   {QString::fromLatin1(keys::remember_me), true},
                                   {QString::fromLatin1(keys::net_worth), -1234.5},
                                   {QString::fromLatin1(keys::assets), sheet_text(QStringLiteral("Car"), 3)}};
    if (earlier_run) {
      // As a run that has ended left it: this one has written nothing there.
      const QByteArray text = kelm::store_ini_text(values);
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      QCOMPARE(file.write(text), text.size());
    } else {
      Store s = Store::credentials();
      for (auto it = values.cbegin(); it != values.cend(); ++it) s.set(it.key().toLatin1().constData(), it.value());
      QVERIFY(s.write());
    }
    const QByteArray before = file_bytes(path);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0400) == 0);
    const auto restore = qScopeGuard([&path] { ::chmod(QFile::encodeName(path).constData(), 0600); });

    Store s = Store::credentials();
    for (auto it = values.cbegin(); it != values.cend(); ++it) s.set(it.key().toLatin1().constData(), it.value());
    if (change == QLatin1String("remove absent")) s.remove(keys::legacy_password);
    if (change == QLatin1String("value")) s.set(keys::user_id, 8);
    if (change == QLatin1String("remove")) s.remove(keys::net_worth);
    if (change == QLatin1String("new key")) s.set(keys::complete, true);
    if (change == QLatin1String("type")) s.set(keys::user_id, QStringLiteral("7"));
    const bool written = s.write();
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0400));
    QCOMPARE(file_bytes(path), before);
    if (passes) {
      QVERIFY2(written, qPrintable(s.failure_text()));
      QVERIFY(s.failure_text().isEmpty());
      QCOMPARE(s.whole(keys::user_id), std::optional<qint64>(7));
      QCOMPARE(s.text(keys::username), QStringLiteral("Zoë, \"ann\""));
      QVERIFY(s.flag(keys::remember_me));
      QCOMPARE(s.number(keys::net_worth), std::optional<double>(-1234.5));
      return;
    }
    QVERIFY(!written);
    QVERIFY2(s.failure_text().contains(QStringLiteral("chmod u+w")), qPrintable(s.failure_text()));
  }

  // Every character of a stored text comes back whole in the next run (a new process
  // reads the file), also where the file's reader would take it for the mark of an
  // encoding (U+FEFF first in a value, or first after an escape), and right before what
  // would extend an escape.
  void texts_come_back_whole_in_the_next_run_data() {
    QTest::addColumn<QString>("text");
    const QString bom(QChar(0xfeff));
    QTest::newRow("U+FEFF first") << bom + QStringLiteral("abc");
    QTest::newRow("U+FEFF alone") << bom;
    QTest::newRow("U+FEFF twice") << bom + bom;
    QTest::newRow("U+FEFF after an escape") << QStringLiteral("a\n") + bom + QStringLiteral("b");
    QTest::newRow("U+FEFF after a control character") << QString(QChar(1)) + bom + QStringLiteral("x");
    QTest::newRow("U+FEFF before hex digits") << bom + QStringLiteral("12ab");
    QTest::newRow("U+FEFF after a quote") << QStringLiteral("\"") + bom;
    QTest::newRow("U+FEFF after a backslash") << QStringLiteral("\\") + bom;
    QTest::newRow("U+FEFF in quotes") << QStringLiteral("a,") + bom + QStringLiteral("b");
    QTest::newRow("U+FEFF after blanks") << QStringLiteral("  ") + bom;
    QTest::newRow("U+FEFF after an at sign") << QStringLiteral("@") + bom;
    QTest::newRow("U+FEFF inside and last") << QStringLiteral("ab") + bom + QStringLiteral("cd") + bom;
    QString every;
    for (char32_t c = 1; c <= 0xffff; ++c)
      if (!QChar::isSurrogate(c)) every += QChar(char16_t(c));
    QTest::newRow("every character of the first plane") << every;
    QTest::newRow("beyond the first plane") << QStringLiteral("😀𝄞") + bom + QStringLiteral("😀");
  }
  void texts_come_back_whole_in_the_next_run() {
    QFETCH(QString, text);
    {
      Store s = Store::credentials();
      s.set(keys::username, text);
      s.set(keys::assets, QStringList{text, text});
      QVERIFY(s.write());
    }
    QProcess next;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELM_STORE_CHILD_READ"), QStringLiteral("1"));
    next.setProcessEnvironment(env);
    next.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(next.waitForFinished(-1));
    QCOMPARE(next.exitCode(), 0);
    const QList<QByteArray> lines = next.readAllStandardOutput().split('\n');
    QVERIFY(lines.size() >= 3);
    // Compared as UTF-16, so that a lone half of a pair could not hide.
    const auto utf16 = [](const QString &s) {
      return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2).toHex();
    };
    QCOMPARE(lines[0], utf16(text));
    QCOMPARE(lines[1], utf16(text));
    QCOMPARE(lines[2], utf16(text));
  }

  // Values are written by write() alone, which says whether they got there: a store that
  // ends with values set and never written leaves the file as it was.
  void an_ending_store_writes_nothing() {
    {
      Store s = Store::credentials();
      s.set(keys::username, QStringLiteral("ann"));
      QVERIFY(s.write());
    }
    const QString path = Store::credentials().file_name();
    const QByteArray before = file_bytes(path);
    {
      Store s = Store::credentials();
      s.set(keys::username, QStringLiteral("bob"));
      s.set(keys::risk_level, QStringLiteral("High"));
    }
    QCOMPARE(file_bytes(path), before);
    QCOMPARE(Store::credentials().text(keys::username), QStringLiteral("ann"));
    QVERIFY(!Store::credentials().contains(keys::risk_level));
  }

  // The same as a user who is not root (nobody), where this machine lets the test run a
  // process as another user: a store left owned by root (one start under sudo), one of
  // the user's own made read-only, or unreadable. The user's write is refused, naming
  // the file and the mend; the file stays byte for byte, with its owner and permissions.
  void store_of_a_user_who_may_not_replace_it_data() {
    QTest::addColumn<bool>("owned_by_root");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("mend");
    QTest::newRow("root's, unreadable to the user") << true << 0600 << "give it back to you";
    QTest::newRow("root's, readable to the user") << true << 0644 << "give it back to you";
    QTest::newRow("own, read-only") << false << 0400 << "make it writable";
    QTest::newRow("own, unreadable") << false << 0000 << "chmod u+rw";
  }
  void store_of_a_user_who_may_not_replace_it() {
    QFETCH(bool, owned_by_root);
    QFETCH(int, mode);
    QFETCH(QString, mend);
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0) QSKIP("not root: no process can be run as another user here");
    if (QProcess::execute(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                      QStringLiteral("--clear-groups"), QStringLiteral("true")}) != 0)
      QSKIP("setpriv cannot run a process as nobody here");
    // A home that nobody may enter, with a settings folder of nobody's own.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kelm-nobody-XXXXXX"));
    QVERIFY(home.isValid());
    QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0755) == 0);
    const QString config = home.filePath(QStringLiteral("config"));
    const QString folder = config + QStringLiteral("/KELM");
    QVERIFY(QDir().mkpath(folder));
    for (const QString &f : {config, folder}) QVERIFY(::chown(QFile::encodeName(f).constData(), kNobody, kNobody) == 0);
    const QString path = folder + QStringLiteral("/UserCredential.conf");
    QMap<QString, QVariant> values;
    for (const char *key : {keys::username, keys::assets, keys::liabilities, keys::risk_level, keys::net_worth})
      values.insert(QString::fromLatin1(key), QStringLiteral("kept ") + QString::fromLatin1(key));
    const QByteArray before = kelm::store_ini_text(values);
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QCOMPARE(file.write(before), before.size());
    }
    const uid_t owner = owned_by_root ? 0 : kNobody;
    QVERIFY(::chown(QFile::encodeName(path).constData(), owner, owner) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("KELM_STORE_CHILD_WRITE"), QStringLiteral("1"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(home.path());
    child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(-1));
    const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    QVERIFY2(child.exitCode() != 0 && !said.isEmpty(),
             qPrintable(QStringLiteral("exit %1: %2 %3").arg(child.exitCode()).arg(said,
                        QString::fromUtf8(child.readAllStandardError()))));
    QVERIFY2(said.startsWith(QStringLiteral("the settings file could not be written (")), qPrintable(said));
    QVERIFY2(said.contains(path), qPrintable(said));
    QVERIFY2(said.contains(mend), qPrintable(said));
    QCOMPARE(file_bytes(path), before);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_uid, owner);
    QCOMPARE(st.st_mode & 07777, mode_t(mode));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("UserCredential.conf")});
  }

  // A store file that is a symbolic link (a dot-file manager's): the file it names is
  // written and read, and the link stays.
  // Opening a store changes nothing on disk: no folder, no file, no permissions. A write
  // narrows to its owner only a plain file of the user's own that it replaces: a store
  // that is a link to a device (a copy of the null device, here as root) leaves the
  // device as it is, and another user's file keeps its permissions (root writing it).
  // mode_written is -1 where the write is refused.
  void opening_a_store_changes_nothing_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("mode_written");
    QTest::newRow("no folder yet") << "missing" << 0600;
    QTest::newRow("own file readable to others") << "own" << 0600;
    QTest::newRow("link to a character device") << "device" << -1;
    QTest::newRow("link to another user's file") << "theirs" << 0644;
  }
  void opening_a_store_changes_nothing() {
    QFETCH(QString, shape);
    QFETCH(int, mode_written);
    const QString path = Store::settings().file_name();
    const QString folder = QFileInfo(path).absolutePath();
    QVERIFY(QDir(folder).removeRecursively());
    // The next tests find the folder as the stores left it before.
    const auto restore = qScopeGuard([&folder] {
      QDir(folder).removeRecursively();
      QDir().mkpath(folder);
    });
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QString file = path;  // what the store's name leads to
    const auto mode_of = [&file] {
      struct stat st {};
      return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 07777) : -2;
    };
    if (shape != u"missing") QVERIFY(QDir().mkpath(folder));
    if (shape == u"own") {
      QVERIFY(store_setting(keys::silent_mode, QStringLiteral("off")));
      QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    } else if (shape == u"device") {
      if (::geteuid() != 0) QSKIP("not root: no device can be made here");
      file = elsewhere.filePath(QStringLiteral("null"));
      QVERIFY(::mknod(QFile::encodeName(file).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0);
      QVERIFY(::chmod(QFile::encodeName(file).constData(), 0666) == 0);
      QVERIFY(QFile::link(file, path));
    } else if (shape == u"theirs") {
      if (::geteuid() != 0) QSKIP("not root: no file of another user can be made here");
      file = elsewhere.filePath(QStringLiteral("UserSettings.conf"));
      QFile theirs(file);
      QVERIFY(theirs.open(QIODevice::WriteOnly));
      theirs.write("[General]\nsilent_mode=off\n");
      theirs.close();
      QVERIFY(::chown(QFile::encodeName(file).constData(), 65534, 65534) == 0);
      QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
      QVERIFY(QFile::link(file, path));
    }
    const int before = mode_of();
    const QStringList names_before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    for (int i = 0; i < 2; ++i) {
      const Store opened = Store::settings();
      (void)opened.text(keys::silent_mode);
      (void)Store::credentials().contains(keys::username);
    }
    QCOMPARE(mode_of(), before);
    QCOMPARE(QFileInfo::exists(folder), shape != u"missing");
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), names_before);

    Store s = Store::settings();
    s.set(keys::silent_mode, QStringLiteral("on"));
    const bool written = s.write();
    QCOMPARE(written, mode_written >= 0);
    QCOMPARE(mode_of(), written ? mode_written : before);
    if (shape == u"device") QVERIFY(QFileInfo(path).isSymLink());
  }

  // A file that is there but cannot be read (here a loop of links) is not taken for an
  // empty one: removing a key from it is no write done, and says why.
  void unreadable_file_is_no_empty_file() {
    const QString path = Store::credentials().file_name();
    const QString other = path + QStringLiteral(".other");
    QFile::remove(path);
    QVERIFY(QFile::link(other, path));
    QVERIFY(QFile::link(path, other));
    const auto unlink = qScopeGuard([&] {
      QFile::remove(path);
      QFile::remove(other);
    });
    Store s = Store::credentials();
    s.remove(keys::username);
    QVERIFY(!s.write());
    QVERIFY2(s.failure_text().startsWith(QStringLiteral("the settings file could not be written (")),
             qPrintable(s.failure_text()));
  }

  void store_behind_a_symbolic_link() {
    QVERIFY(store_in(Store::credentials(), keys::user_id, 7));
    const QString path = Store::credentials().file_name();
    QTemporaryDir dotfiles;
    const QString target = dotfiles.filePath(QStringLiteral("UserCredential.conf"));
    QVERIFY(QFile::rename(path, target));
    QVERIFY(QFile::link(target, path));
    const auto unlink = qScopeGuard([&path] { QFile::remove(path); });
    {
      Store s = Store::credentials();
      s.set(keys::username, QStringLiteral("ann"));
      QVERIFY2(s.write(), qPrintable(s.failure_text()));
      s.set(keys::risk_level, QStringLiteral("High"));
      QVERIFY2(s.write(), qPrintable(s.failure_text()));
    }
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(QFileInfo(path).symLinkTarget(), target);
    QSettings reread(target, QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("username")).toString(), QStringLiteral("ann"));
    QCOMPARE(reread.value(QString::fromLatin1(keys::risk_level)).toString(), QStringLiteral("High"));
    QCOMPARE(Store::credentials().text(keys::risk_level), QStringLiteral("High"));
  }

  // A file of random bytes reads as damaged, but it can be written: the write keeps what
  // could be read of it, adds the new value and says it succeeded, every time.
  void damaged_file_is_rewritten() {
    const QString path = Store::settings().raw().fileName();
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      QRandomGenerator random(28);
      QByteArray bytes(4096, Qt::Uninitialized);
      for (char &b : bytes) b = static_cast<char>(random.bounded(256));
      file.write(bytes);
    }
    Store s = Store::settings();
    s.set(keys::silent_mode, QStringLiteral("on"));
    QVERIFY2(s.write(), qPrintable(s.failure_text()));
    QVERIFY(s.failure_text().isEmpty());
    QCOMPARE(Store::settings().text(keys::silent_mode), QStringLiteral("on"));
    s.set(keys::auto_update, QStringLiteral("on"));
    QVERIFY2(s.write(), qPrintable(s.failure_text()));
    const Store next = Store::settings();
    QCOMPARE(next.text(keys::silent_mode), QStringLiteral("on"));
    QCOMPARE(next.text(keys::auto_update), QStringLiteral("on"));
  }

  // A settings file larger than any the program writes is not read (the store reads as
  // empty) and not written over: each write says why, and the file stays byte for byte.
  void oversized_file_is_kept_and_not_read() {
    const QString path = Store::credentials().raw().fileName();
    const auto remove_it = qScopeGuard([&path] { QFile::remove(path); });
    const QByteArray content =
        "[General]\nusername=ann\nfiller=" + QByteArray(kelm::kMaxStoreFileBytes, 'x') + "\n";
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      QCOMPARE(file.write(content), content.size());
    }
    Store s = Store::credentials();
    QVERIFY(!s.contains(keys::username));
    s.set(keys::username, QStringLiteral("bob"));
    QVERIFY(!s.write());
    QVERIFY2(s.failure_text().contains(QStringLiteral("larger than 8 MiB")), qPrintable(s.failure_text()));
    // Which file, and what to do about it.
    QVERIFY2(s.failure_text().contains(path), qPrintable(s.failure_text()));
    QVERIFY2(s.failure_text().contains(QStringLiteral("move it aside")), qPrintable(s.failure_text()));
    QVERIFY2(s.read_failure().contains(path), qPrintable(s.read_failure()));
    QVERIFY2(s.read_failure().contains(QStringLiteral("larger than 8 MiB")), qPrintable(s.read_failure()));
    QVERIFY2(s.read_failure().contains(QStringLiteral("move it aside")), qPrintable(s.read_failure()));
    QCOMPARE(file_bytes(path), content);
    QVERIFY(Store::settings().read_failure().isEmpty());
  }

  // A write that would make the file larger than the next start reads is refused, and
  // the file keeps what it held.
  void write_beyond_the_size_bound_is_refused() {
    {
      Store s = Store::credentials();
      s.set(keys::username, QStringLiteral("ann"));
      QVERIFY(s.write());
    }
    const QString path = Store::credentials().raw().fileName();
    const QByteArray before = file_bytes(path);
    Store s = Store::credentials();
    s.set(keys::assets, QString(kelm::kMaxStoreFileBytes, u'x'));
    QVERIFY(!s.write());
    QVERIFY2(s.failure_text().contains(QStringLiteral("larger than 8 MiB")), qPrintable(s.failure_text()));
    QCOMPARE(file_bytes(path), before);
    QCOMPARE(Store::credentials().text(keys::username), QStringLiteral("ann"));
  }

  // The file is written in the form QSettings reads: every kind of value and key comes
  // back as QSettings gives it back, read by a QSettings that has not seen the file.
  void values_read_back_as_written_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("read_back");
    const auto text = [](const QString &s) { return QVariant(s); };
    QTest::newRow("plain") << QByteArray("odd") << text("alice") << text("alice");
    QTest::newRow("empty") << QByteArray("odd") << text("") << text("");
    QTest::newRow("comma") << QByteArray("odd") << text("a, b") << text("a, b");
    QTest::newRow("semicolon and equals") << QByteArray("odd") << text("a;b=c") << text("a;b=c");
    QTest::newRow("blanks around") << QByteArray("odd") << text("  a  ") << text("  a  ");
    QTest::newRow("quotes and backslashes")
        << QByteArray("odd") << text("\"x\" \\ \\\\ '") << text("\"x\" \\ \\\\ '");
    QTest::newRow("looks like a variant") << QByteArray("odd") << text("@Variant(x)") << text("@Variant(x)");
    QTest::newRow("looks like bytes") << QByteArray("odd") << text("@ByteArray(y)") << text("@ByteArray(y)");
    QTest::newRow("at signs") << QByteArray("odd") << text("@@a") << text("@@a");
    QTest::newRow("control characters")
        << QByteArray("odd") << text(QStringLiteral("a\x01\x1f\t\n\r\a\b\f\vz"))
        << text(QStringLiteral("a\x01\x1f\t\n\r\a\b\f\vz"));
    const QString nul_then_digits = QString(QChar(0)) + QStringLiteral("12ab") + QChar(1) + QStringLiteral("fF");
    QTest::newRow("escape then hex digits") << QByteArray("odd") << text(nul_then_digits) << text(nul_then_digits);
    QTest::newRow("delete") << QByteArray("odd") << text(QStringLiteral("a\x7f")) << text(QStringLiteral("a\x7f"));
    QTest::newRow("letters beyond ASCII")
        << QByteArray("odd") << text(QStringLiteral("Zoë Ünal ß 東京 😀")) << text(QStringLiteral("Zoë Ünal ß 東京 😀"));
    QTest::newRow("hash and brackets") << QByteArray("odd") << text("#x [y] {z}") << text("#x [y] {z}");
    const QString sheet = sheet_text(QStringLiteral("Ünï \\ \"q\""), 3);
    QTest::newRow("sheet") << QByteArray("assets") << text(sheet) << text(sheet);
    QTest::newRow("true") << QByteArray("complete") << QVariant(true) << text("true");
    QTest::newRow("whole") << QByteArray("user_id") << QVariant(qint64(-9007199254740993)) << text("-9007199254740993");
    QTest::newRow("number") << QByteArray("Net_Worth") << QVariant(-1234.5) << text("-1234.5");
    QTest::newRow("tiny number") << QByteArray("Net_Worth") << QVariant(5e-324) << text("5e-324");
    QTest::newRow("list") << QByteArray("odd") << QVariant(QStringList{"a", "b,c", "@d"})
                          << QVariant(QStringList{"a", "b,c", "@d"});
    QTest::newRow("empty list") << QByteArray("odd") << QVariant(QStringList{}) << QVariant();
    QTest::newRow("bytes") << QByteArray("odd") << QVariant(QByteArray("a\0\xff,b\x01" "3", 8))
                           << QVariant(QByteArray("a\0\xff,b\x01" "3", 8));
    QTest::newRow("rectangle") << QByteArray("odd") << QVariant(QRect(1, 2, 30, 40)) << QVariant(QRect(1, 2, 30, 40));
    QTest::newRow("key with blanks and signs") << QByteArray("a b%c=d;e") << text("v") << text("v");
    QTest::newRow("key in a group") << QByteArray("group/sub/key") << text("v") << text("v");
    QTest::newRow("key in a group named General") << QByteArray("General/key") << text("v") << text("v");
    QTest::newRow("key beyond ASCII") << QByteArray("k\xfc") << text("v") << text("v");
  }
  void values_read_back_as_written() {
    QFETCH(QByteArray, key);
    QFETCH(QVariant, value);
    QFETCH(QVariant, read_back);
    {
      Store s = Store::credentials();
      s.set(keys::username, QStringLiteral("ann"));
      s.set(key.constData(), value);
      QVERIFY(s.write());
    }
    // A copy under a new name, which no QSettings of this process has read yet.
    static int copies = 0;
    const QString copy =
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("copy-%1.conf").arg(++copies));
    QVERIFY(QFile::copy(Store::credentials().raw().fileName(), copy));
    QSettings reread(copy, QSettings::IniFormat);
    QCOMPARE(reread.status(), QSettings::NoError);
    const QString name = QString::fromLatin1(key);
    QStringList expected{name, QStringLiteral("username")};
    expected.sort();
    QStringList found = reread.allKeys();
    found.sort();
    QCOMPARE(found, expected);
    QCOMPARE(reread.value(name), read_back);
    QCOMPARE(reread.value(QStringLiteral("username")).toString(), QStringLiteral("ann"));
  }

  // Each write is seen by the next store opened, also when it leaves the file as large as
  // before within the same millisecond.
  void every_write_is_seen_at_the_next_read() {
    for (int i = 0; i < 300; ++i) {
      const QString name = i % 2 ? QStringLiteral("bbbb") : QStringLiteral("aaaa");
      {
        Store s = Store::credentials();
        s.set(keys::username, name);
        QVERIFY(s.write());
      }
      QCOMPARE(Store::credentials().text(keys::username), name);
    }
  }
};

// Run as another user by store_of_a_user_who_may_not_replace_it: one write of the
// credentials store, its failure printed; the exit code says whether it was written.
int child_write() {
  Store s = Store::credentials();
  s.set(keys::user_id, 5);
  s.set(keys::username, QStringLiteral("nobody"));
  const bool written = s.write();
  std::fputs(written ? "written\n" : qPrintable(s.failure_text() + QLatin1Char('\n')), stdout);
  return written ? 0 : 1;
}

// Run by texts_come_back_whole_in_the_next_run: the stored texts as the next run reads
// them, a line each, as the hex digits of their UTF-16.
int child_read() {
  const Store s = Store::credentials();
  const auto utf16 = [](const QString &text) {
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2).toHex();
  };
  std::printf("%s\n", utf16(s.text(keys::username)).constData());
  for (const QString &item : s.value(keys::assets).toStringList()) std::printf("%s\n", utf16(item).constData());
  return 0;
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("KELM_STORE_CHILD_WRITE")) return child_write();
  if (qEnvironmentVariableIsSet("KELM_STORE_CHILD_READ")) return child_read();
  TestStore test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "tst_store.moc"
