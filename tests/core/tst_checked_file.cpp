// test-locales: C
// (files, links and permissions only: nothing here shows or reads a number)
// The one checked file write, through real files: what the user set on a file (its
// permissions, a symbolic link, a file made read-only or unreadable) is kept, and new
// files left by a writer that ended mid-write are cleared away.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "core/checked_file.h"

namespace {

QByteArray file_bytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool put(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

mode_t mode_of(const QString &path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// The id of a process that has ended (and been reaped): no process of that number is
// alive for a while.
qint64 ended_process_id() {
  QProcess child;
  child.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
  child.waitForFinished();
  return child.readAllStandardOutput().trimmed().toLongLong();
}

QStringList names_in(const QString &folder) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}

}  // namespace

class TestCheckedFile : public QObject {
  Q_OBJECT

  QTemporaryDir folder;

  QString at(const QString &name) const { return folder.filePath(name); }

 private slots:
  void init() {
    QVERIFY(folder.isValid());
    QDir dir(folder.path());
    // Clear what the last case left; files made unreadable are made writable again first.
    for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot)) {
      ::chmod(QFile::encodeName(info.filePath()).constData(), 0700);
      if (info.isDir() && !info.isSymLink())
        QDir(info.filePath()).removeRecursively();
      else
        QFile::remove(info.filePath());
    }
  }

  // A file nobody may write (made so by its owner) or that this process may not read is
  // left byte for byte, with its permissions; the reason names the file and how to mend
  // it. Root may read and write any file, so for root the permissions alone decide: a
  // file without any write permission was made read-only on purpose.
  void file_made_read_only_or_unreadable_is_kept_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("mend");
    QTest::newRow("read-only 0400") << 0400 << "make it writable";
    QTest::newRow("read-only for all 0444") << 0444 << "make it writable";
    QTest::newRow("no permissions 0000") << 0000 << "chmod u+rw";
  }
  void file_made_read_only_or_unreadable_is_kept() {
    QFETCH(int, mode);
    QFETCH(QString, mend);
    const QString path = at(QStringLiteral("pinned.conf"));
    QVERIFY(put(path, "kept as the user pinned it\n"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

    QString why;
    QVERIFY(!kelm::write_file_checked(path, "new\n", &why));
    QVERIFY2(why.contains(path), qPrintable(why));
    QVERIFY2(why.contains(mend), qPrintable(why));
    QCOMPARE(mode_of(path), mode_t(mode));
    QCOMPARE(kelm::checked_file_refusal(path), why);
    ::chmod(QFile::encodeName(path).constData(), 0600);
    QCOMPARE(file_bytes(path), QByteArray("kept as the user pinned it\n"));
    QCOMPARE(names_in(folder.path()), QStringList{QStringLiteral("pinned.conf")});
  }

  // A file that may be written keeps the permissions its owner gave it; a new file gets
  // the ones asked for.
  void existing_file_keeps_its_permissions_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("0600") << 0600;
    QTest::newRow("0640") << 0640;
    QTest::newRow("0664") << 0664;
    QTest::newRow("0200") << 0200;
  }
  void existing_file_keeps_its_permissions() {
    QFETCH(int, mode);
    const QString path = at(QStringLiteral("shared.json"));
    QVERIFY(put(path, "old"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    QString why;
    const bool written = kelm::write_file_checked(path, "new content", &why);
    if (mode == 0200 && ::geteuid() != 0) {
      // Write-only to its owner: not readable, so not replaced.
      QVERIFY(!written);
      return;
    }
    QVERIFY2(written, qPrintable(why));
    QCOMPARE(mode_of(path), mode_t(mode));
    ::chmod(QFile::encodeName(path).constData(), 0600);
    QCOMPARE(file_bytes(path), QByteArray("new content"));

    const QString fresh = at(QStringLiteral("fresh/new.json"));
    QVERIFY2(kelm::write_file_checked(fresh, "x", &why), qPrintable(why));
    QCOMPARE(mode_of(fresh), mode_t(0600));
  }

  // Root writing a user's file (a start under sudo) leaves it the user's: the user can
  // still read and write it afterwards.
  void file_of_another_user_stays_theirs() {
    if (::geteuid() != 0) QSKIP("not root: only root may write a file that stays another user's");
    constexpr uid_t kNobody = 65534;
    const QString path = at(QStringLiteral("theirs.conf"));
    QVERIFY(put(path, "old"));
    QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QString why;
    QVERIFY2(kelm::write_file_checked(path, "new", &why), qPrintable(why));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_uid, kNobody);
    QCOMPARE(st.st_gid, gid_t(kNobody));
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(file_bytes(path), QByteArray("new"));
  }

  // A symbolic link (a dot-file manager's, a synced folder's) is followed: the file it
  // names is written, through any number of links, relative or not, and the links stay
  // links. Nothing is left beside either.
  void symbolic_link_is_followed_data() {
    QTest::addColumn<bool>("relative");
    QTest::addColumn<int>("hops");
    QTest::newRow("absolute link") << false << 1;
    QTest::newRow("relative link") << true << 1;
    QTest::newRow("link to a link") << true << 2;
  }
  void symbolic_link_is_followed() {
    QFETCH(bool, relative);
    QFETCH(int, hops);
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("dotfiles")));
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("config")));
    const QString target = at(QStringLiteral("dotfiles/UserCredential.conf"));
    QVERIFY(put(target, "old\n"));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    QString next = target;
    QString link;
    for (int i = 0; i < hops; ++i) {
      link = at(QStringLiteral("config/link%1.conf").arg(i));
      const QString pointing = relative ? QDir(QFileInfo(link).path()).relativeFilePath(next) : next;
      QVERIFY(QFile::link(pointing, link));
      next = link;
    }

    QCOMPARE(kelm::followed_file_path(link), target);
    QString why;
    QVERIFY2(kelm::write_file_checked(link, "new\n", &why), qPrintable(why));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(file_bytes(target), QByteArray("new\n"));
    QCOMPARE(mode_of(target), mode_t(0640));
    QCOMPARE(names_in(at(QStringLiteral("dotfiles"))), QStringList{QStringLiteral("UserCredential.conf")});
    QStringList links;
    for (int i = 0; i < hops; ++i) links << QStringLiteral("link%1.conf").arg(i);
    QCOMPARE(names_in(at(QStringLiteral("config"))), links);
  }

  // A link to a file not yet there: the file is made where the link points.
  void dangling_link_makes_its_file() {
    const QString target = at(QStringLiteral("elsewhere/made.conf"));
    const QString link = at(QStringLiteral("made.conf"));
    QVERIFY(QFile::link(target, link));
    QString why;
    QVERIFY2(kelm::write_file_checked(link, "first\n", &why), qPrintable(why));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(file_bytes(target), QByteArray("first\n"));
  }

  // New files of writers that ended mid-write are removed at the next write of the same
  // file; those of a running process, of other files, or of another form are left.
  void leftovers_of_ended_writers_are_removed() {
    const QString path = at(QStringLiteral("UserCredential.conf"));
    QVERIFY(put(path, "old\n"));
    const qint64 ended = ended_process_id();
    QVERIFY(ended > 0);
    QVERIFY(::kill(pid_t(ended), 0) != 0);
    const qint64 running = ::getppid();
    const QStringList ended_leftovers{
        QStringLiteral("UserCredential.conf.%1-0.new").arg(ended),
        QStringLiteral("UserCredential.conf.%1-17.new").arg(ended),
    };
    const QStringList kept{
        QStringLiteral("UserCredential.conf.%1-3.new").arg(running),
        QStringLiteral("UserSettings.conf.%1-0.new").arg(ended),
        QStringLiteral("UserCredential.conf.draft.new"),
        QStringLiteral("UserCredential.conf.%1-x.new").arg(ended),
    };
    for (const QString &name : ended_leftovers + kept) QVERIFY(put(at(name), QByteArray(1000, 'x')));

    QString why;
    QVERIFY2(kelm::write_file_checked(path, "new\n", &why), qPrintable(why));
    QStringList expected = kept;
    expected << QStringLiteral("UserCredential.conf");
    expected.sort();
    QCOMPARE(names_in(folder.path()), expected);
  }

  // A folder where the file should be is no file to replace: refused, named, left.
  void folder_in_the_place_of_the_file_is_left() {
    const QString path = at(QStringLiteral("a.conf"));
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    QString why;
    QVERIFY(!kelm::write_file_checked(path, "x", &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    QCOMPARE(names_in(folder.path()), QStringList{});
  }
};

QTEST_GUILESS_MAIN(TestCheckedFile)
#include "tst_checked_file.moc"
