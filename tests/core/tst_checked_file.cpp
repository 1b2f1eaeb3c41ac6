// test-locales: C
// (files, links and permissions only: nothing here shows or reads a number)
// The one checked file write, through real files: what the user set on a file (its
// permissions, a symbolic link, a file made read-only or unreadable) is kept, and new
// files left by a writer that ended mid-write are cleared away.
#include <QtTest>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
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

// What a plain open() of `path` reads: the file the system itself finds there.
QByteArray read_as_the_system_does(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return QByteArray("(no file)");
  QByteArray bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  ::close(fd);
  return bytes;
}

// A file's path with the links of its folder resolved (the file itself need not exist).
QString real_path_of(const QString &path) {
  const QFileInfo info(path);
  return QFileInfo(info.path()).canonicalFilePath() + QLatin1Char('/') + info.fileName();
}

// The files (not links, not folders) anywhere under `folder`, by their path in it.
QStringList files_under(const QString &folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

QStringList names_in(const QString &folder) {
  QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
  names.sort();
  return names;
}


// What a folder holds, all of it, as lines "d name", "f name mode content" and
// "l name -> target", with `root` written as %R: two folders set up alike compare equal
// when the same was done in each.
QStringList tree_of(const QString &root) {
  QStringList lines;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = QDir(root).relativeFilePath(path);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char buffer[4096];
      const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
      QString target = n >= 0 ? QFile::decodeName(QByteArray(buffer, n)) : QStringLiteral("?");
      lines << QStringLiteral("l %1 -> %2").arg(name, target.replace(root, QStringLiteral("%R")));
    } else if (S_ISDIR(st.st_mode)) {
      lines << QStringLiteral("d ") + name;
    } else {
      lines << QStringLiteral("f %1 %2 %3")
                   .arg(name)
                   .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                   .arg(QString::fromLatin1(file_bytes(path).toPercentEncoding()));
    }
  }
  lines.sort();
  return lines;
}

// Makes in `root` what the lines say: "folder NAME", "file NAME" (holding "old") and
// "link NAME -> TARGET" (%R in a target standing for `root`), in this order.
bool lay_out(const QString &root, const QStringList &setup) {
  for (const QString &line : setup) {
    const QStringList word = line.split(u' ');
    const QString where = root + QLatin1Char('/') + word[1];
    if (word[0] == u"folder") {
      if (!QDir().mkpath(where)) return false;
    } else if (word[0] == u"file") {
      if (!put(where, "old\n")) return false;
    } else {
      QString target = line.section(QStringLiteral(" -> "), 1);
      target.replace(QStringLiteral("%R"), root);
      if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(where).constData()) != 0) return false;
    }
  }
  return true;
}

// What the system itself does with `path`: its folder made as mkdir -p makes it, one
// part of the path as written after another (a part that is there, or a link, is taken
// as it is), then open() with O_CREAT; the folders made are removed again when the open
// fails. The error number of the failed open, or 0.
int open_as_the_system_does(const QString &path, const QByteArray &bytes) {
  QStringList made;
  const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
  for (qsizetype slash = 1; slash >= 0 && slash <= folder.size();) {
    slash = folder.indexOf(QLatin1Char('/'), slash);
    const QString part = slash < 0 ? folder : folder.left(slash);
    if (::mkdir(QFile::encodeName(part).constData(), 0700) == 0) made.prepend(part);
    if (slash >= 0) ++slash;
  }
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    for (const QString &part : made) ::rmdir(QFile::encodeName(part).constData());
    return error;
  }
  const bool whole = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
  ::close(fd);
  return whole ? 0 : EIO;
}

}  // namespace

class TestCheckedFile : public QObject {
  Q_OBJECT

  // In the home folder: the user's own space, where a refusal comes with its mend.
  QTemporaryDir folder{QDir::homePath() + QStringLiteral("/checked-XXXXXX")};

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

  // A link to a file not yet there: the file is made where the link points (in a folder
  // that is there: nothing is made behind a link).
  void dangling_link_makes_its_file() {
    const QString target = at(QStringLiteral("elsewhere/made.conf"));
    const QString link = at(QStringLiteral("made.conf"));
    QVERIFY(QDir().mkpath(at(QStringLiteral("elsewhere"))));
    QVERIFY(QFile::link(target, link));
    QString why;
    QVERIFY2(kelm::write_file_checked(link, "first\n", &why), qPrintable(why));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(file_bytes(target), QByteArray("first\n"));
  }

  // A dot-file manager's layout: ~/.config is a link to a folder on another disk, and the
  // store in it a relative link that climbs with "..". The system reads such a link from
  // the folder the link really is in, each ".." after the links before it: the write
  // goes to the file a plain open() of the store's path finds, made there when it is not
  // yet (as open() with O_CREAT would), and nowhere else.
  void links_are_followed_as_the_system_follows_them_data() {
    QTest::addColumn<QStringList>("links");  // "link -> target", made in this order
    QTest::addColumn<QString>("real");       // the file the system reads
    QTest::addColumn<bool>("exists");
    const QString config = QStringLiteral("home/.config -> ../disk/config");
    const QString store = QStringLiteral("disk/config/KELM/UserCredential.conf -> ");
    QTest::newRow("relative link climbing out of a linked folder")
        << QStringList{config, store + QStringLiteral("../../dotfiles/UserCredential.conf")}
        << "disk/dotfiles/UserCredential.conf" << true;
    QTest::newRow("the same, its file not there yet")
        << QStringList{config, store + QStringLiteral("../../dotfiles/UserCredential.conf")}
        << "disk/dotfiles/UserCredential.conf" << false;
    QTest::newRow("\"..\" after a folder link within the target")
        << QStringList{config, QStringLiteral("disk/shortcut -> deep/inner"),
                       store + QStringLiteral("../../shortcut/../dotfiles/UserCredential.conf")}
        << "disk/deep/dotfiles/UserCredential.conf" << true;
    QTest::newRow("relative link to a relative link, from the linked folder")
        << QStringList{config, QStringLiteral("disk/alias.conf -> dotfiles/UserCredential.conf"),
                       store + QStringLiteral("../../alias.conf")}
        << "disk/dotfiles/UserCredential.conf" << true;
    QTest::newRow("the same through the alias, its file not there yet")
        << QStringList{config, QStringLiteral("disk/alias.conf -> dotfiles/UserCredential.conf"),
                       store + QStringLiteral("../../alias.conf")}
        << "disk/dotfiles/UserCredential.conf" << false;
  }
  void links_are_followed_as_the_system_follows_them() {
    QFETCH(QStringList, links);
    QFETCH(QString, real);
    QFETCH(bool, exists);
    for (const char *folder_name : {"home", "disk/config/KELM", "disk/dotfiles", "disk/deep/inner", "disk/deep/dotfiles"})
      QVERIFY(QDir(folder.path()).mkpath(QString::fromLatin1(folder_name)));
    for (const QString &link : links) {
      const QStringList parts = link.split(QStringLiteral(" -> "));
      QVERIFY(::symlink(QFile::encodeName(parts[1]).constData(), QFile::encodeName(at(parts[0])).constData()) == 0);
    }
    const QString path = at(QStringLiteral("home/.config/KELM/UserCredential.conf"));
    if (exists) {
      QVERIFY(put(at(real), "old\n"));
      QVERIFY(::chmod(QFile::encodeName(at(real)).constData(), 0640) == 0);
    } else {
      // The row is right about where the system makes the file.
      const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600);
      QVERIFY(fd >= 0);
      ::close(fd);
      QCOMPARE(files_under(folder.path()), QStringList{real});
      QVERIFY(QFile::remove(at(real)));
    }
    QCOMPARE(real_path_of(kelm::followed_file_path(path)), real_path_of(at(real)));

    QString why;
    QVERIFY2(kelm::write_file_checked(path, "new\n", &why), qPrintable(why));
    QCOMPARE(read_as_the_system_does(path), QByteArray("new\n"));
    QCOMPARE(files_under(folder.path()), QStringList{real});
    QCOMPARE(mode_of(at(real)), mode_t(exists ? 0640 : 0600));
    for (const QString &link : links) QVERIFY(QFileInfo(at(link.split(QStringLiteral(" -> "))[0])).isSymLink());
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

  // Only the file's own leftovers go, its name read as it is: letters in another case are
  // another file's, and "[", "*" and "?" in a name are just characters. %1 stands for an
  // ended writer's process id.
  void leftovers_are_the_files_own_by_exact_name_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("own");
    QTest::addColumn<QStringList>("others");
    QTest::newRow("another letter case")
        << "UserCredential.conf" << QStringList{"UserCredential.conf.%1-0.new"}
        << QStringList{"usercredential.conf.%1-0.new", "USERCREDENTIAL.CONF.%1-1.new", "UserCredential.conf.%1-2.NEW"};
    QTest::newRow("asterisk") << "a*.conf" << QStringList{"a*.conf.%1-0.new"}
                              << QStringList{"abc.conf.%1-0.new", "a.conf.%1-1.new", "a*.conf.x.%1-2.new"};
    QTest::newRow("question mark") << "?.conf" << QStringList{"?.conf.%1-0.new", "?.conf.%1-12.new"}
                                   << QStringList{"x.conf.%1-0.new", "?.conf.x.new"};
    QTest::newRow("brackets") << "[abc].conf" << QStringList{"[abc].conf.%1-0.new"}
                              << QStringList{"a.conf.%1-0.new", "b.conf.%1-3.new", "a.conf.x.new", "c.conf..new"};
  }
  void leftovers_are_the_files_own_by_exact_name() {
    QFETCH(QString, file);
    QFETCH(QStringList, own);
    QFETCH(QStringList, others);
    const qint64 ended = ended_process_id();
    QVERIFY(ended > 0);
    const QString path = at(file);
    QVERIFY(put(path, "old\n"));
    const auto named = [ended](QString name) { return name.replace(QStringLiteral("%1"), QString::number(ended)); };
    QStringList expected{file};
    for (const QString &name : own) QVERIFY(put(at(named(name)), "left"));
    for (const QString &name : others) {
      QVERIFY(put(at(named(name)), "another's"));
      expected << named(name);
    }
    expected.sort();

    QString why;
    QVERIFY2(kelm::write_file_checked(path, "new\n", &why), qPrintable(why));
    QCOMPARE(names_in(folder.path()), expected);
    QCOMPARE(file_bytes(path), QByteArray("new\n"));
  }

  // A command to change an owner or a mode is offered only for the user's own space: the
  // home folder and the program's data folders (here the configuration folder, set
  // outside the home). Elsewhere (a system folder, the null device, a folder of the
  // user's outside that space) the refusal names the file and the cause, and nothing to
  // run. Run as nobody, whose home is made here; the setup's lines are
  // "file PATH OWNER MODE", "folder PATH OWNER MODE" and "link PATH TARGET", relative to
  // a fresh folder where that is not absolute.
  void advice_only_in_the_users_own_space_data() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("written");  // the path the user's program writes
    QTest::addColumn<QString>("named");    // what the refusal names
    QTest::addColumn<QString>("mend");     // the command offered; empty for none
    QTest::newRow("own read-only file in the home folder")
        << QStringList{"file home/store.conf nobody 0444"} << "home/store.conf"
        << "home/store.conf" << "chmod u+w";
    QTest::newRow("own read-only file in the data folder outside the home")
        << QStringList{"folder settings nobody 0755", "file settings/store.conf nobody 0444"}
        << "settings/store.conf" << "settings/store.conf" << "chmod u+w";
    QTest::newRow("own read-only file elsewhere")
        << QStringList{"folder own nobody 0755", "file own/store.conf nobody 0444"} << "own/store.conf"
        << "own/store.conf" << "";
    QTest::newRow("root's file in the home folder")
        << QStringList{"file home/store.conf root 0644"} << "home/store.conf" << "home/store.conf"
        << "sudo chown nobody";
    QTest::newRow("root's folder in the home folder")
        << QStringList{"folder home/locked root 0755"} << "home/locked/store.conf" << "home/locked" << "sudo chown";
    // Another user's file or folder (a settings folder two users share) stays theirs: the
    // refusal says whose it is and offers no command that would take it from them.
    QTest::newRow("another user's file in the home folder")
        << QStringList{"file home/store.conf daemon 0644"} << "home/store.conf" << "home/store.conf"
        << "belongs to daemon, and you may not write it; it is daemon's";
    QTest::newRow("another user's unreadable file in the home folder")
        << QStringList{"file home/store.conf daemon 0600"} << "home/store.conf" << "home/store.conf"
        << "it is daemon's";
    QTest::newRow("another user's folder in the home folder")
        << QStringList{"folder home/shared daemon 0755"} << "home/shared/store.conf" << "home/shared"
        << "belongs to daemon, and you may not write in it; it is daemon's";
    QTest::newRow("linked into a system folder")
        << QStringList{"folder system root 0755", "file system/store.conf root 0644",
                       "link home/store.conf ../system/store.conf"}
        << "home/store.conf" << "system/store.conf" << "";
    QTest::newRow("linked to a file not yet there in a system folder")
        << QStringList{"folder system root 0755", "link home/store.conf ../system/store.conf"} << "home/store.conf"
        << "system" << "";
    QTest::newRow("linked to the null device")
        << QStringList{"link home/store.conf /dev/null"} << "home/store.conf" << "/dev" << "";
  }
  void advice_only_in_the_users_own_space() {
    QFETCH(QStringList, setup);
    QFETCH(QString, written);
    QFETCH(QString, named);
    QFETCH(QString, mend);
    if (::geteuid() != 0) QSKIP("not root: no process can be run as another user here");
    if (QProcess::execute(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                      QStringLiteral("--clear-groups"), QStringLiteral("true")}) != 0)
      QSKIP("setpriv cannot run a process as nobody here");
    constexpr uid_t kNobody = 65534;
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/kelm-advice-XXXXXX"));
    QVERIFY(base.isValid());
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
    const auto full = [&base](const QString &name) { return name.startsWith(u'/') ? name : base.filePath(name); };
    setup.prepend(QStringLiteral("folder home nobody 0755"));
    for (const QString &line : setup) {
      const QStringList word = line.split(u' ');
      const QByteArray where = QFile::encodeName(full(word[1]));
      if (word[0] == u"link") {
        QVERIFY(::symlink(QFile::encodeName(word[2]).constData(), where.constData()) == 0);
        continue;
      }
      if (word[0] == u"folder")
        QVERIFY(QDir().mkpath(full(word[1])));
      else
        QVERIFY(put(full(word[1]), "kept\n"));
      const uid_t owner = word[2] == u"nobody" ? kNobody : word[2] == u"daemon" ? 1 : 0;
      QVERIFY(::chown(where.constData(), owner, owner) == 0);
      QVERIFY(::chmod(where.constData(), mode_t(word[3].toUInt(nullptr, 8))) == 0);
    }

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
      if (name.startsWith(QStringLiteral("XDG_"))) env.remove(name);
    env.insert(QStringLiteral("HOME"), full(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), full(QStringLiteral("settings")));
    env.insert(QStringLiteral("KELM_CHECKED_WRITE_CHILD"), full(written));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(base.path());
    child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(-1));
    const QString said = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 1,
             qPrintable(said + QString::fromUtf8(child.readAllStandardError())));
    QVERIFY2(said.contains(full(named)), qPrintable(said));
    if (mend.isEmpty()) {
      for (const char *command : {"for example", "sudo", "chown", "chmod"})
        QVERIFY2(!said.contains(QLatin1String(command)), qPrintable(said));
    } else {
      QVERIFY2(said.contains(mend), qPrintable(said));
    }
    if (!mend.contains(QStringLiteral("sudo"))) QVERIFY2(!said.contains(QStringLiteral("sudo")), qPrintable(said));
    struct stat null_device {};
    QVERIFY(::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode));
    for (const QString &line : setup)
      if (line.startsWith(QStringLiteral("file "))) QCOMPARE(file_bytes(full(line.split(u' ')[1])), QByteArray("kept\n"));
  }

  // The write lands exactly where open() with O_CREAT on the path as given lands, after
  // the path's own missing folders are made (as mkdir -p makes them), or is refused as
  // that open is: a trailing slash names a folder, a missing folder named by a link is
  // not made (a link into a drive not mounted), ".." is taken from where the path has
  // really got to. The system does the same setup in a folder of its own; both folders
  // must hold the same afterwards, and a refused write leaves its folder as it was.
  void lands_where_the_system_opens_data() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("path");
    QTest::newRow("new file") << QStringList{} << "x.conf";
    QTest::newRow("new file in folders not yet made") << QStringList{} << "a/b/x.conf";
    QTest::newRow("existing file") << QStringList{"file x.conf"} << "x.conf";
    QTest::newRow("link to a file") << QStringList{"folder d", "file d/x", "link a -> d/x"} << "a";
    QTest::newRow("link to a missing file") << QStringList{"folder d", "link a -> d/x"} << "a";
    QTest::newRow("absolute link to a missing file") << QStringList{"folder d", "link a -> %R/d/x"} << "a";
    QTest::newRow("link into a missing folder") << QStringList{"folder mnt", "link a -> mnt/drive/x"} << "a";
    QTest::newRow("absolute link into a missing folder")
        << QStringList{"folder mnt", "link a -> %R/mnt/drive/config/x"} << "a";
    QTest::newRow("folder link to a missing folder, file below")
        << QStringList{"folder home", "link home/.config -> ../mnt/drive/config"} << "home/.config/KELM/x.conf";
    QTest::newRow("folder link to a folder, file in a folder not yet made")
        << QStringList{"folder home", "folder disk/config", "link home/.config -> ../disk/config"}
        << "home/.config/KELM/x.conf";
    QTest::newRow("trailing slash, missing") << QStringList{} << "missing/";
    QTest::newRow("link with a trailing slash to nothing") << QStringList{"link a -> missing/"} << "a";
    QTest::newRow("link with a trailing slash to itself") << QStringList{"link a -> a/"} << "a";
    QTest::newRow("link with a trailing slash to a dangling link")
        << QStringList{"link b -> nowhere", "link a -> b/"} << "a";
    QTest::newRow("link with a trailing slash to a folder") << QStringList{"folder d", "link a -> d/"} << "a";
    QTest::newRow("link with a trailing slash to a file") << QStringList{"file f", "link a -> f/"} << "a";
    QTest::newRow("link to a folder") << QStringList{"folder d", "link a -> d"} << "a";
    QTest::newRow("link ending in dot") << QStringList{"folder d", "link a -> d/."} << "a";
    QTest::newRow("link to itself") << QStringList{"link a -> a"} << "a";
    QTest::newRow("loop of two links") << QStringList{"link a -> b", "link b -> a"} << "a";
    QTest::newRow("path through a folder not yet made and ..") << QStringList{} << "notyet/../x.conf";
    QTest::newRow("path through a missing folder below a link and ..")
        << QStringList{"folder disk", "link l -> disk/notyet"} << "l/../x.conf";
    QTest::newRow(".. after a folder link") << QStringList{"folder deep/inner", "link s -> deep/inner"}
                                             << "s/../x.conf";
    QTest::newRow("link climbing with .. after a folder link")
        << QStringList{"folder deep/inner", "folder home", "link s -> deep/inner", "link home/a -> ../s/../x"}
        << "home/a";
    QTest::newRow("link through a file as a folder") << QStringList{"file f", "link a -> f/x"} << "a";
    QTest::newRow("path through a file as a folder") << QStringList{"file f"} << "f/x";
    QTest::newRow("link to the folder above") << QStringList{"folder d", "link d/a -> .."} << "d/a";
  }
  void lands_where_the_system_opens() {
    QFETCH(QStringList, setup);
    QFETCH(QString, path);
    const QString system_root = at(QStringLiteral("system"));
    const QString ours_root = at(QStringLiteral("ours"));
    for (const QString &root : {system_root, ours_root}) {
      QVERIFY(QDir().mkpath(root));
      QVERIFY(lay_out(root, setup));
    }
    const QStringList before = tree_of(ours_root);
    const int error = open_as_the_system_does(system_root + QLatin1Char('/') + path, "new\n");
    QString why;
    const bool written = kelm::write_file_checked(ours_root + QLatin1Char('/') + path, "new\n", &why);
    QVERIFY2(written == (error == 0), qPrintable(QStringLiteral("the system: %1; the write: %2")
                                                     .arg(error ? QString::fromLocal8Bit(std::strerror(error))
                                                                : QStringLiteral("written"),
                                                          written ? QStringLiteral("written") : why)));
    QCOMPARE(tree_of(ours_root), tree_of(system_root));
    if (!written) {
      QCOMPARE(tree_of(ours_root), before);
      QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(error)), Qt::CaseInsensitive), qPrintable(why));
    }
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

// Run as another user by advice_only_in_the_users_own_space: one write of the file
// named, its refusal printed; the exit code says whether it was written.
int child_write(const QString &path) {
  QString why;
  const bool written = kelm::write_file_checked(path, "new\n", &why);
  std::fputs(qPrintable((written ? QStringLiteral("written") : why) + QLatin1Char('\n')), stdout);
  return written ? 0 : 1;
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsSet("KELM_CHECKED_WRITE_CHILD"))
    return child_write(qEnvironmentVariable("KELM_CHECKED_WRITE_CHILD"));
  TestCheckedFile test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "tst_checked_file.moc"
