// The settings store's lock through real files and real processes: a write waits for a
// writer that holds the lock, passes by a lock file nobody holds, and several instances
// writing one store at once lose nothing that a write reported written.
#include <QtTest>

#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <condition_variable>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/store.h"
#include "full_disk.h"

using kelm::Store;
namespace keys = kelm::keys;

namespace {

QByteArray file_bytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The process number of a process that has ended.
QByteArray ended_process() {
  QProcess child;
  child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
  child.waitForFinished();
  return child.readAllStandardOutput().trimmed();
}

// Writer processes of this test program started together: each says it is ready, all are
// told to go at once, and what each printed is collected once it has ended.
class WriterGroup {
public:
  WriterGroup() = default;
  WriterGroup(const WriterGroup &) = delete;
  WriterGroup &operator=(const WriterGroup &) = delete;
  ~WriterGroup() {
    for (auto &writer : writers_) {
      writer->kill();
      writer->waitForFinished();
    }
  }

  // Starts one writer as `program` with `arguments` (this program, or a command that ends
  // by running it). False when it could not start.
  bool start(const QProcessEnvironment &env, const QString &program, const QStringList &arguments = {},
             const QString &folder = {}) {
    auto writer = std::make_unique<QProcess>();
    writer->setProcessEnvironment(env);
    if (!folder.isEmpty()) writer->setWorkingDirectory(folder);
    writer->start(program, arguments);
    if (!writer->waitForStarted()) return false;
    writers_.push_back(std::move(writer));
    return true;
  }

  // Waits until every writer is ready, then tells all to go; what went wrong, else empty.
  QString go() {
    for (auto &writer : writers_)
      while (!writer->canReadLine())
        if (!writer->waitForReadyRead(-1)) return QStringLiteral("a writer ended before it was ready");
    for (auto &writer : writers_) {
      const QByteArray line = writer->readLine();
      if (line != "ready\n") return QStringLiteral("a writer said %1").arg(QString::fromUtf8(line));
      writer->write("go\n");
      writer->closeWriteChannel();
    }
    // Handed over now, not when each writer's turn to be waited for comes.
    for (auto &writer : writers_)
      if (writer->bytesToWrite() != 0 && !writer->waitForBytesWritten(-1)) return QStringLiteral("a writer took no word");
    return {};
  }

  // Waits for every writer to end; the lines each printed on its standard output (by
  // writer) and all their standard error lines. What went wrong, else empty.
  QString finish(QList<QList<QByteArray>> *printed, QStringList *failed) {
    for (auto &writer : writers_) {
      if (!writer->waitForFinished(-1) || writer->exitStatus() != QProcess::NormalExit || writer->exitCode() != 0)
        return QStringLiteral("a writer ended with %1: %2")
            .arg(writer->exitCode())
            .arg(QString::fromUtf8(writer->readAllStandardError()));
      QList<QByteArray> lines;
      for (const QByteArray &line : writer->readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) lines << line;
      printed->push_back(lines);
      for (const QByteArray &line : writer->readAllStandardError().split('\n'))
        if (!line.isEmpty()) *failed << QString::fromUtf8(line);
    }
    return {};
  }

private:
  std::vector<std::unique_ptr<QProcess>> writers_;
};

}  // namespace

QString cycled_value(int i);

class TestStoreLock : public QObject {
  Q_OBJECT

  // A running program that is not KELM, for a lock file to name.
  QProcess other_program_;

 private slots:
  void initTestCase() {
    other_program_.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(other_program_.waitForStarted());
  }
  void cleanupTestCase() {
    other_program_.kill();
    other_program_.waitForFinished();
  }

  void init() {
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
  }

  // Another running instance writing the same file, as QSettings writers do, under the
  // file's lock: a write started meanwhile waits for it and then keeps what it wrote, so
  // neither instance's keys are lost to the other's rename. The other writer writes only
  // once the store is seen waiting on the lock; a store that took no lock is caught.
  void write_waits_for_another_writer() {
    kelm::Store store = kelm::Store::settings();
    store.set(kelm::keys::silent_mode, QStringLiteral("on"));
    QVERIFY(store.write());
    const QString path = store.raw().fileName();

    QLockFile other(path + QStringLiteral(".lock"));
    QVERIFY(other.tryLock(0));
    enum class Stage { Writing, Waiting, Returned };
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::Writing;
    bool waited = false;
    kelm::set_store_lock_wait_observer([&] {
      const std::lock_guard<std::mutex> hold(mutex);
      if (stage == Stage::Writing) stage = Stage::Waiting;
      changed.notify_all();
    });
    const auto no_observer = qScopeGuard([] { kelm::set_store_lock_wait_observer(nullptr); });
    // The other instance writes its key while it holds the lock (it read the file before
    // this store set anything), and then lets go.
    std::thread writer([&] {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return stage != Stage::Writing; });
      waited = stage == Stage::Waiting;
      hold.unlock();
      if (waited) {
        // What QSettings writes under its lock, written while the test holds that lock.
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("[General]\nsilent_mode=on\ntheirs=kept\n");
        file.commit();
      }
      other.unlock();
    });
    store.set(kelm::keys::auto_update, QStringLiteral("on"));
    const bool written = store.write();
    {
      const std::lock_guard<std::mutex> hold(mutex);
      if (stage == Stage::Writing) stage = Stage::Returned;
      changed.notify_all();
    }
    writer.join();
    QVERIFY2(waited, "the write did not wait for the lock another writer held");
    QVERIFY2(written, qPrintable(store.failure_text()));
    QSettings reread(path, QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("theirs")).toString(), QStringLiteral("kept"));
    QCOMPARE(reread.value(QStringLiteral("auto_update")).toString(), QStringLiteral("on"));
  }

  // Only a lock held by a running process stops a write (after waiting for it, and told
  // as another instance): the lock is asked, not what its file says. A lock file nobody
  // holds (left empty or damaged, naming a process of another machine or an earlier
  // boot, one that has ended, or a running one that holds nothing: another program that
  // got the number, or this test itself), or an empty folder of that name, is passed by
  // without a word. A folder with something in it is the user's: kept, and the write
  // refused, saying so.
  void lock_that_holds_no_running_writer_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("blocks");
    QTest::addColumn<QString>("refused");  // what the refusal says, where the write is refused
    // A lock names its process by number and by program name: this test's own, a process
    // that is running; a program that is running and no KELM.
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    const QByteArray program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray machine = QSysInfo::machineUniqueId();
    const QByteArray ended = ended_process();
    QTest::newRow("empty, just made") << "file" << QByteArray() << false << "";
    QTest::newRow("damaged, just made") << "file" << QByteArray("\x01\x02 no lock\n") << false << "";
    QTest::newRow("ended process, this machine") << "file" << (ended + "\n" + program + "\n" + host + "\n") << false << "";
    QTest::newRow("running process, another machine") << "file" << (pid + "\n" + program + "\nelsewhere.invalid\n") << false << "";
    QTest::newRow("running process, earlier boot")
        << "file" << (pid + "\n" + program + "\n" + host + "\n" + machine + "\nan-earlier-boot\n") << false << "";
    QTest::newRow("empty folder") << "folder" << QByteArray() << false << "";
    QTest::newRow("folder with a file") << "folder" << QByteArray("inside") << false << "is a folder, not a file";
    QTest::newRow("running process holding nothing, three lines")
        << "file" << (pid + "\n" + program + "\n" + host + "\n") << false << "";
    QTest::newRow("running process holding nothing, this machine and boot")
        << "file" << (pid + "\n" + program + "\n" + host + "\n" + machine + "\n" + QSysInfo::bootUniqueId() + "\n")
        << false << "";
    const QByteArray other = QByteArray::number(other_program_.processId()) + "\nsleep\n" + host + "\n";
    QTest::newRow("another running program, three lines") << "file" << other << false << "";
    QTest::newRow("another running program, four lines") << "file" << (other + machine + "\n") << false << "";
    QTest::newRow("held, naming this process") << "held" << (pid + "\n" + program + "\n" + host + "\n") << true << "";
    QTest::newRow("held, naming an ended process") << "held" << (ended + "\n" + program + "\n" + host + "\n") << true << "";
    QTest::newRow("held, empty") << "held" << QByteArray() << true << "";
  }
  void lock_that_holds_no_running_writer() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(bool, blocks);
    QFETCH(QString, refused);
    {
      Store s = Store::settings();
      s.set(keys::silent_mode, QStringLiteral("off"));
      QVERIFY(s.write());
    }
    const QString path = Store::settings().file_name();
    const QString lock = path + QStringLiteral(".lock");
    int held = -1;
    const auto clear = qScopeGuard([&lock, &held] {
      if (held >= 0) ::close(held);
      QDir(lock).removeRecursively();
      QFile::remove(lock);
    });
    if (kind == QLatin1String("folder")) {
      QVERIFY(QDir().mkpath(lock));
      if (!content.isEmpty()) {
        QFile inside(lock + QStringLiteral("/inside"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write(content);
      }
    } else {
      QFile file(lock);
      QVERIFY(file.open(QIODevice::WriteOnly));
      QCOMPARE(file.write(content), content.size());
    }
    // Held as a running writer holds it: locked, on a description of its own.
    if (kind == QLatin1String("held")) {
      held = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
      QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    }
    const QByteArray before = file_bytes(path);
    bool waited = false;
    kelm::set_store_lock_wait_observer([&waited] { waited = true; });
    const auto no_observer = qScopeGuard([] { kelm::set_store_lock_wait_observer(nullptr); });

    Store s = Store::settings();
    s.set(keys::silent_mode, QStringLiteral("on"));
    const bool written = s.write();
    QCOMPARE(waited, blocks);
    if (blocks) {
      QVERIFY(!written);
      QVERIFY2(s.failure_text().contains(QStringLiteral("another instance of KELM kept it locked")),
               qPrintable(s.failure_text()));
      QCOMPARE(file_bytes(path), before);
      QCOMPARE(file_bytes(lock), content);
      return;
    }
    if (!refused.isEmpty()) {
      QVERIFY(!written);
      QVERIFY2(s.failure_text().contains(refused) && s.failure_text().contains(lock), qPrintable(s.failure_text()));
      QCOMPARE(file_bytes(path), before);
      QCOMPARE(file_bytes(lock + QStringLiteral("/inside")), content);
      return;
    }
    QVERIFY2(written, qPrintable(s.failure_text()));
    QVERIFY(s.failure_text().isEmpty());
    QCOMPARE(Store::settings().text(keys::silent_mode), QStringLiteral("on"));
    QVERIFY(!QFileInfo::exists(lock));
  }

  // A lock file this user cannot open or lock: one left by a run as root killed mid-write
  // (root's, 0600), a link, a folder, one of the user's own with no permissions. Several
  // writers run as a user who is not root (nobody); the lock never switches itself off:
  // where the user may, the lock file is taken over (removed and made again in the
  // user's own folder) and every write is locked, so no key a write reported written is
  // lost; where the user may not, every write is refused, naming the file and the cause,
  // and the store is left as it was. The setup's lines: "file PATH OWNER MODE",
  // "folder PATH OWNER MODE", "link PATH TARGET", in a fresh folder; the settings folder
  // is config/KELM.
  void lock_file_that_cannot_be_opened_data() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("told");  // in every refusal
    const QString lock = QStringLiteral("config/KELM/UserSettings.conf.lock");
    QTest::newRow("root's, 0600, left by a killed run")
        << QStringList{"file " + lock + " root 0600"} << true << "";
    QTest::newRow("root's, 0000") << QStringList{"file " + lock + " root 0000"} << true << "";
    QTest::newRow("own, 0000") << QStringList{"file " + lock + " nobody 0000"} << true << "";
    QTest::newRow("link to nothing") << QStringList{"link " + lock + " nowhere"} << true << "";
    QTest::newRow("link to root's file")
        << QStringList{"file theirs root 0600", "link " + lock + " ../../theirs"} << true << "";
    QTest::newRow("empty folder of root's") << QStringList{"folder " + lock + " root 0700"} << true << "";
    QTest::newRow("folder with a file")
        << QStringList{"folder " + lock + " nobody 0755", "file " + lock + "/inside nobody 0644"} << false
        << "is a folder";
    QTest::newRow("root's, in a shared folder that is not the user's")
        << QStringList{"folder config/KELM root 1777", "file config/KELM/UserSettings.conf nobody 0600",
                       "file " + lock + " root 0600"}
        << false << "belongs to root";
  }
  void lock_file_that_cannot_be_opened() {
    QFETCH(QStringList, setup);
    QFETCH(bool, written);
    QFETCH(QString, told);
    constexpr uid_t kNobody = 65534;
    if (::geteuid() != 0) QSKIP("not root: no process can be run as another user here");
    if (QProcess::execute(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                      QStringLiteral("--clear-groups"), QStringLiteral("true")}) != 0)
      QSKIP("setpriv cannot run a process as nobody here");
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/kelm-lock-XXXXXX"));
    QVERIFY(base.isValid());
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const QString store = base.filePath(QStringLiteral("config/KELM/UserSettings.conf"));
    setup.prepend(QStringLiteral("file config/KELM/UserSettings.conf nobody 0600"));
    setup.prepend(QStringLiteral("folder config/KELM nobody 0700"));
    setup.prepend(QStringLiteral("folder config nobody 0755"));
    for (const QString &line : setup) {
      const QStringList word = line.split(u' ');
      const QString full = base.filePath(word[1]);
      const QByteArray where = QFile::encodeName(full);
      if (word[0] == u"link") {
        QVERIFY(::symlink(QFile::encodeName(word[2]).constData(), where.constData()) == 0);
        continue;
      }
      if (word[0] == u"folder") {
        QVERIFY(QDir().mkpath(full));
      } else {
        QFile file(full);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(full == store ? QByteArray("[General]\nsilent_mode=off\n") : QByteArray("kept\n"));
      }
      const uid_t owner = word[2] == u"nobody" ? kNobody : 0;
      QVERIFY(::chown(where.constData(), owner, owner) == 0);
      QVERIFY(::chmod(where.constData(), mode_t(word[3].toUInt(nullptr, 8))) == 0);
    }
    const QByteArray before = file_bytes(store);
    const QString theirs = base.filePath(QStringLiteral("theirs"));
    const QByteArray theirs_before = file_bytes(theirs);

    constexpr int kWriters = 4;
    constexpr int kWrites = 40;
    WriterGroup group;
    for (int w = 0; w < kWriters; ++w) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("HOME"), base.filePath(QStringLiteral("config")));
      env.insert(QStringLiteral("XDG_CONFIG_HOME"), base.filePath(QStringLiteral("config")));
      env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
      env.insert(QStringLiteral("KELM_STORE_CHILD_WRITER"), QString::number(w));
      env.insert(QStringLiteral("KELM_STORE_CHILD_WRITES"), QString::number(kWrites));
      QVERIFY(group.start(env, QStringLiteral("setpriv"),
                          {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                           QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()},
                          base.path()));
    }
    const QString not_gone = group.go();
    QVERIFY2(not_gone.isEmpty(), qPrintable(not_gone));
    QList<QList<QByteArray>> printed;
    QStringList failed;
    const QString not_ended = group.finish(&printed, &failed);
    QVERIFY2(not_ended.isEmpty(), qPrintable(not_ended));
    QStringList reported;
    for (const auto &lines : printed)
      for (const QByteArray &line : lines) reported << QString::fromLatin1(line);
    const QSettings reread(store, QSettings::IniFormat);
    QStringList lost;
    for (const QString &key : reported)
      if (reread.value(key).toString() != key.section(QLatin1Char('_'), 2)) lost << key;
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 keys reported written are lost: %3")
                                            .arg(lost.size())
                                            .arg(reported.size())
                                            .arg(lost.join(QStringLiteral(", ")))));
    if (written) {
      QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
      QCOMPARE(reported.size(), kWriters * kWrites);
    } else {
      QVERIFY2(reported.isEmpty(), qPrintable(reported.join(QLatin1Char(' '))));
      QCOMPARE(failed.size(), kWriters * kWrites);
      for (const QString &line : failed) {
        QVERIFY2(line.contains(told) && line.contains(store + QStringLiteral(".lock")), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("could not be written")), qPrintable(line));
      }
      QCOMPARE(file_bytes(store), before);
    }
    // What the lock was a link to is not touched.
    QCOMPARE(file_bytes(theirs), theirs_before);
  }

  // Writers of one store on a file system whose times are coarse (a tmpfs, where many
  // writes fall in one millisecond), each keeping one key of its own that moves on at
  // every write (the next one set, the last one removed), its value alternating in
  // length, so that the file takes the same size again and again. What a write trusts
  // as "still the file I wrote" must be exact: a write that took an older file for the
  // one it wrote would bring back a removed key or drop another writer's. Afterwards
  // the file holds exactly what the reported writes leave. Also without /proc (a
  // minimal container), where no name of an open descriptor can be read.
  void writers_on_coarse_times_keep_every_write_data() {
    QTest::addColumn<bool>("proc");
    QTest::newRow("with /proc") << true;
    QTest::newRow("without /proc") << false;
  }
  void writers_on_coarse_times_keep_every_write() {
    QFETCH(bool, proc);
    if (!proc && QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("sh"),
                                                               QStringLiteral("-c"),
                                                               QStringLiteral("umount -l /proc && ! test -e /proc/self")}) != 0)
      QSKIP("no process can be run without /proc here");
    SmallDisk disk(64 * 1024 * 1024);
    QString why;
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (disk.mount(&why))
      home = disk.path();
    else
      qInfo("%s; on the usual disk instead", qPrintable(why));
    constexpr int kWriters = 4;
    constexpr int kWrites = 150;
    WriterGroup group;
    for (int w = 0; w < kWriters; ++w) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
      env.insert(QStringLiteral("KELM_STORE_CHILD_CYCLER"), QString::number(w));
      env.insert(QStringLiteral("KELM_STORE_CHILD_WRITES"), QString::number(kWrites));
      // Without /proc the loader cannot find the libraries beside the program by $ORIGIN.
      Dl_info core {};
      if (!proc && ::dladdr(reinterpret_cast<void *>(&kelm::store_failure_text), &core) != 0 && core.dli_fname)
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(QString::fromLocal8Bit(core.dli_fname)).absolutePath());
      if (proc)
        QVERIFY(group.start(env, QCoreApplication::applicationFilePath()));
      else
        QVERIFY(group.start(env, QStringLiteral("unshare"),
                            {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                             QStringLiteral("umount -l /proc && exec \"$0\""),
                             QCoreApplication::applicationFilePath()}));
    }
    const QString not_gone = group.go();
    QVERIFY2(not_gone.isEmpty(), qPrintable(not_gone));
    QList<QList<QByteArray>> printed;
    QStringList failed;
    const QString not_ended = group.finish(&printed, &failed);
    QVERIFY2(not_ended.isEmpty(), qPrintable(not_ended));
    // What the reported writes leave: each writer's key of its last reported write
    // (and one it could not remove, where the write after it failed).
    QMap<QString, QString> expected;
    for (int w = 0; w < kWriters; ++w) {
      for (const QByteArray &line : printed[w]) {
        const int i = line.toInt();
        expected.remove(QStringLiteral("w_%1_%2").arg(w).arg(i - 1));
        expected.insert(QStringLiteral("w_%1_%2").arg(w).arg(i), cycled_value(i));
      }
    }
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));
    const QString copy = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("cycled-copy.conf"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(home + QStringLiteral("/KELM/UserSettings.conf"), copy));
    const QSettings reread(copy, QSettings::IniFormat);
    QMap<QString, QString> found;
    for (const QString &key : reread.allKeys())
      if (key.startsWith(QStringLiteral("w_"))) found.insert(key, reread.value(key).toString());
    QCOMPARE(expected.size(), kWriters);
    QCOMPARE(found, expected);
  }

  // Several instances writing one store at once (two windows, a sign-in while a page
  // saves), and beside them, where `plain` says how many, writers of a version before
  // this one (plain QSettings, under QLockFile's lock on the same file): each writes keys
  // of its own, one write each, all starting together. Every key a write reported
  // written is in the file afterwards, with its value.
  void several_writers_lose_nothing_reported_written_data() {
    QTest::addColumn<int>("plain");
    QTest::newRow("this version only") << 0;
    QTest::newRow("beside an earlier version's writers") << 3;
  }
  void several_writers_lose_nothing_reported_written() {
    QFETCH(int, plain);
    constexpr int kWriters = 6;
    constexpr int kWrites = 200;
    WriterGroup group;
    for (int w = 0; w < kWriters; ++w) {
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("KELM_STORE_CHILD_WRITER"), QString::number(w));
      env.insert(QStringLiteral("KELM_STORE_CHILD_WRITES"), QString::number(kWrites));
      if (w < plain) env.insert(QStringLiteral("KELM_STORE_CHILD_PLAIN"), QStringLiteral("1"));
      QVERIFY(group.start(env, QCoreApplication::applicationFilePath()));
    }
    const QString not_gone = group.go();
    QVERIFY2(not_gone.isEmpty(), qPrintable(not_gone));
    QList<QList<QByteArray>> printed;
    QStringList failed;
    const QString not_ended = group.finish(&printed, &failed);
    QVERIFY2(not_ended.isEmpty(), qPrintable(not_ended));
    QStringList reported;
    for (const auto &lines : printed)
      for (const QByteArray &line : lines) reported << QString::fromLatin1(line);
    QVERIFY2(!reported.isEmpty(), qPrintable(failed.join(QLatin1Char('\n'))));

    // Read by a QSettings that has not seen the file.
    const QString copy = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("writers-copy.conf"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(Store::settings().file_name(), copy));
    const QSettings reread(copy, QSettings::IniFormat);
    QStringList lost;
    for (const QString &key : reported) {
      const QString value = key.section(QLatin1Char('_'), 2);
      if (reread.value(key).toString() != value) lost << key;
    }
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 keys reported written are lost: %3")
                                            .arg(lost.size())
                                            .arg(reported.size())
                                            .arg(lost.join(QStringLiteral(", ")))));
  }
};

// Run by several_writers_lose_nothing_reported_written: says it is ready, waits for the
// word to go, then writes its keys one write each, printing each key a write reported
// written (and why a write failed, on standard error).
int child_writer(const QString &name, int writes) {
  // Opened before the word: the store's file is read as a page reads it.
  (void)Store::settings().contains(keys::silent_mode);
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 2;
  const bool plain = qEnvironmentVariableIsSet("KELM_STORE_CHILD_PLAIN");
  for (int i = 0; i < writes; ++i) {
    const QByteArray key = QStringLiteral("w_%1_%2").arg(name).arg(i).toLatin1();
    if (plain) {
      // As a version before this one wrote: QSettings itself, under its own lock.
      QSettings settings(QString::fromLatin1(kelm::kOrganisation), QString::fromLatin1(kelm::kUserSettings));
      settings.setValue(QString::fromLatin1(key), i);
      settings.sync();
      if (settings.status() == QSettings::NoError)
        std::printf("%s\n", key.constData());
      else
        std::fprintf(stderr, "%s: status %d\n", key.constData(), int(settings.status()));
      continue;
    }
    Store s = Store::settings();
    s.set(key.constData(), i);
    if (s.write())
      std::printf("%s\n", key.constData());
    else
      std::fprintf(stderr, "%s: %s\n", key.constData(), qPrintable(s.failure_text()));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return 0;
}

// The value a cycling writer gives its key at write `i`: one or two characters in turn.
QString cycled_value(int i) { return i % 2 ? QStringLiteral("xx") : QStringLiteral("x"); }

// Run by writers_on_coarse_times_keep_every_write: says it is ready, waits for the word
// to go, then moves its one key on at each write (w_<name>_<i> set, w_<name>_<i-1>
// removed), printing the number of each write reported written (and why a write
// failed, on standard error).
int child_cycler(const QString &name, int writes) {
  (void)Store::settings().contains(keys::silent_mode);
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 2;
  for (int i = 0; i < writes; ++i) {
    const QByteArray key = QStringLiteral("w_%1_%2").arg(name).arg(i).toLatin1();
    const QByteArray last = QStringLiteral("w_%1_%2").arg(name).arg(i - 1).toLatin1();
    Store s = Store::settings();
    s.set(key.constData(), cycled_value(i));
    if (i > 0) s.remove(last.constData());
    if (s.write())
      std::printf("%d\n", i);
    else
      std::fprintf(stderr, "%s: %s\n", key.constData(), qPrintable(s.failure_text()));
    // A moment between writes, as between a user's saves, so that the writers take turns
    // within the same millisecond rather than one writing many times in a row.
    QThread::usleep(QRandomGenerator::global()->bounded(1500));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return 0;
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("KELM_STORE_CHILD_CYCLER"))
    return child_cycler(qEnvironmentVariable("KELM_STORE_CHILD_CYCLER"),
                        qEnvironmentVariableIntValue("KELM_STORE_CHILD_WRITES"));
  if (qEnvironmentVariableIsSet("KELM_STORE_CHILD_WRITER"))
    return child_writer(qEnvironmentVariable("KELM_STORE_CHILD_WRITER"),
                        qEnvironmentVariableIntValue("KELM_STORE_CHILD_WRITES"));
  TestStoreLock test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "tst_store_lock.moc"
