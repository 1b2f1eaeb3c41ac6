// test-locales: C
// (processes, archives and key files: no number is shown or read)
//
// kelm-update-publish as a publisher runs it: keys made once, releases added to a
// channel folder. Whatever it refuses leaves the channel as it was, and the refusal
// names the file, key or version at fault.
#include <QtTest>

#include "archive_writer.h"
#include "core/update_version.h"
#include "publisher.h"
#include "services/gzip_reader.h"
#include "services/update_crypto.h"

using namespace kelm;

namespace {

struct Run {
  int exit_code = -1;
  QString out, err;
};

Run publisher(const QStringList &args) {
  QProcess process;
  process.start(QStringLiteral(KELM_UPDATE_PUBLISH), args);
  Run run;
  if (!process.waitForFinished(60000)) return run;
  run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

// A session library as the build makes it: code around the version stamp.
QByteArray session_library(const QByteArray &program_version, unsigned seed) {
  return random_bytes(32 * 1024, seed) + QByteArray(KELM_PROGRAM_VERSION_STAMP) + program_version + '\0' +
         random_bytes(16 * 1024, seed + 1);
}

// The runtime folder of a release of program_version, as the build lays it out.
QList<ArchiveEntry> release_entries(const QByteArray &program_version) {
  const unsigned seed = static_cast<unsigned>(qHash(program_version));
  return {
      {"KELM/KELM", AE_IFREG, 0755, "#!/bin/sh\necho " + program_version + "\n", {}, {}},
      {"KELM/libkelm_session.so", AE_IFREG, 0755, session_library(program_version, seed), {}, {}},
      {"KELM/libkelm_core.so", AE_IFREG, 0755, random_bytes(8 * 1024, seed + 2), {}, {}},
      {"KELM/libkelm_ui_common.so", AE_IFREG, 0755, random_bytes(8 * 1024, seed + 3), {}, {}},
      {"KELM/kelm-update-helper", AE_IFREG, 0755, random_bytes(4 * 1024, seed + 4), {}, {}},
      {"KELM/client_config.json", AE_IFREG, 0644, "{}\n", {}, {}},
      {"KELM/fonts/Roboto-Regular.ttf", AE_IFREG, 0644, "font", {}, {}},
      {"KELM/images/KELM_Logo2.png", AE_IFREG, 0644, "png", {}, {}},
      {"KELM/sounds/switch.wav", AE_IFREG, 0644, "wav", {}, {}},
  };
}

// Every file of a folder with its bytes: what a refusal must leave untouched.
QMap<QString, QByteArray> contents_of(const QString &folder) {
  QMap<QString, QByteArray> out;
  for (const QString &path : tree_of(folder)) out[path] = read_all(QDir(folder).filePath(path));
  return out;
}

}  // namespace

class TestUpdatePublisher : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString work_, channel_;

  QString path(const QString &name) const { return QDir(work_).filePath(name); }

  QString archive(const QString &name, const QList<ArchiveEntry> &entries) {
    return write_archive(path(name), update::ArchiveKind::TarGz, entries);
  }

  Run add(const QString &version, const QString &archive_path, const QStringList &extra = {},
          const QString &root = QStringLiteral("root.key"), const QString &app = QStringLiteral("app.key")) {
    return publisher(QStringList{"add", "--channel", channel_, "--root-key", path(root), "--app-key", path(app),
                                 "--version", version, "--archive", archive_path} +
                     extra);
  }

 private slots:
  void init() {
    work_ = dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) + "-" +
                          QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_').replace(u'/', u'_'));
    channel_ = QDir(work_).filePath("channel");
    QVERIFY(QDir().mkpath(work_));
    for (const char *key : {"root.key", "app.key", "other.key"}) {
      const Run run = publisher({"keygen", "--out", path(QString::fromLatin1(key))});
      QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    }
  }

  // A first release and the next one make a channel the client trusts.
  void publishes_releases() {
    const Run first = add("1.0.0.2.0", archive("KELM-1.0.0.tar.gz", release_entries("1.0.0")));
    QVERIFY2(first.exit_code == 0, qPrintable(first.err));
    // A new channel says which root key its keys.gz is signed with.
    const Run root_public = publisher({"pubkey", "--key", path("root.key")});
    QVERIFY2(first.out.contains(root_public.out.trimmed()), qPrintable(first.out));
    const Run next = add("1.0.1.2.0", archive("KELM-1.0.1.tar.gz", release_entries("1.0.1")), {"--patch"});
    QVERIFY2(next.exit_code == 0, qPrintable(next.err));
    QVERIFY2(!next.out.contains(u"new channel"), qPrintable(next.out));
    QString error;
    const Json manifest = publish::read_manifest(channel_, "versions-linux.gz", &error);
    QCOMPARE(manifest["latest"]["KELM"]["stable"]["linux"].get<std::string>(), std::string("1.0.1.2.0"));
    QVERIFY(manifest["updates"]["KELM"]["1.0.1.2.0"]["linux"].contains("patch_name"));
  }

  void refusals_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("second keygen") << "keygen root.key" << QStringList{"root.key", "exists"};
    QTest::newRow("wrong root key") << "root other.key" << QStringList{"other.key", "keys.gz"};
    QTest::newRow("root and app swapped") << "swapped" << QStringList{"app.key", "keys.gz"};
    QTest::newRow("version already published") << "version 1.0.0.2.0" << QStringList{"1.0.0.2.0", "--replace"};
    QTest::newRow("same version written otherwise") << "version 1.0.00.2.0" << QStringList{"1.0.0.2.0"};
    QTest::newRow("file name already published")
        << "file KELM-1.0.0.tar.gz" << QStringList{"KELM-1.0.0.tar.gz", "1.0.0.2.0", "--replace"};
    QTest::newRow("another version's file, even with --replace")
        << "replace-file KELM-1.0.0.tar.gz" << QStringList{"KELM-1.0.0.tar.gz", "1.0.0.2.0"};
    QTest::newRow("the key file's name") << "file keys.gz" << QStringList{"keys.gz"};
    for (const char *file : {"KELM", "libkelm_session.so", "libkelm_core.so", "libkelm_ui_common.so",
                             "kelm-update-helper", "client_config.json", "fonts", "images", "sounds"})
      QTest::addRow("lacks %s", file) << QString("lacks KELM/%1").arg(file)
                                      << QStringList{QString("KELM/%1").arg(file)};
    QTest::newRow("the previous build as the next version")
        << "program 1.0.0" << QStringList{"KELM/libkelm_session.so", "1.0.0", "1.0.1.2.0"};
    QTest::newRow("a session library of no version")
        << "program none" << QStringList{"KELM/libkelm_session.so", "no version"};
    QTest::newRow("two versions in one session library")
        << "program two" << QStringList{"KELM/libkelm_session.so", "1.0.1", "1.0.2"};
  }
  void refusals() {
    QFETCH(QString, action);
    QFETCH(QStringList, named);
    const QString first = archive("KELM-1.0.0.tar.gz", release_entries("1.0.0"));
    const Run published = add("1.0.0.2.0", first);
    QVERIFY2(published.exit_code == 0, qPrintable(published.err));

    const QString what = action.section(u' ', 0, 0), arg = action.section(u' ', 1);
    QList<ArchiveEntry> entries = release_entries("1.0.1");
    QString next_name = QStringLiteral("KELM-1.0.1.tar.gz"), version = QStringLiteral("1.0.1.2.0");
    QStringList extra;
    QString root = QStringLiteral("root.key"), app = QStringLiteral("app.key");
    if (what == u"root") root = arg;
    if (what == u"swapped") std::swap(root, app);
    if (what == u"version") version = arg;
    if (what == u"file" || what == u"replace-file") next_name = arg;
    if (what == u"replace-file") extra << "--replace";
    if (what == u"lacks") {
      entries.erase(std::remove_if(entries.begin(), entries.end(),
                                   [&](const ArchiveEntry &e) {
                                     return e.path == arg.toUtf8() || e.path.startsWith(arg.toUtf8() + '/');
                                   }),
                    entries.end());
    }
    if (what == u"program") {
      entries[1].data = arg == u"none"  ? random_bytes(40 * 1024, 3)
                        : arg == u"two" ? session_library("1.0.1", 5) + session_library("1.0.2", 6)
                                        : session_library(arg.toUtf8(), 7);
    }
    QDir().mkpath(path("upload"));
    const QString next = archive("upload/" + next_name, entries);
    const QMap<QString, QByteArray> staged = contents_of(work_);

    const Run run =
        what == u"keygen" ? publisher({"keygen", "--out", path(arg)}) : add(version, next, extra, root, app);
    QCOMPARE(run.exit_code, 1);
    for (const QString &name : named) QVERIFY2(run.err.contains(name), qPrintable(run.err));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    // Nothing of the channel or the keys changed.
    QCOMPARE(contents_of(work_), staged);
  }

  // --replace replaces a version or a file and says what it replaced.
  void replace_says_what_it_replaces() {
    QVERIFY(add("1.0.0.2.0", archive("KELM-1.0.0.tar.gz", release_entries("1.0.0"))).exit_code == 0);
    QVERIFY(add("1.0.1.2.0", archive("KELM-1.0.1.tar.gz", release_entries("1.0.1")), {"--patch"}).exit_code == 0);
    QList<ArchiveEntry> rebuilt = release_entries("1.0.1");
    rebuilt[0].data += "# rebuilt\n";
    QDir().mkpath(path("upload"));
    const QString again = archive("upload/KELM-1.0.1.tar.gz", rebuilt);
    const Run run = add("1.0.1.2.0", again, {"--replace", "--patch"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("replaces version 1.0.1.2.0") && run.out.contains("KELM-1.0.1.tar.gz") &&
                 run.out.contains("KELM-1.0.1.2.0-linux.patch"),
             qPrintable(run.out));
    QCOMPARE(read_all(QDir(channel_).filePath("KELM-1.0.1.tar.gz")), read_all(again));
    QString error;
    const Json manifest = publish::read_manifest(channel_, "versions-linux.gz", &error);
    QCOMPARE(manifest["updates"]["KELM"]["1.0.1.2.0"]["linux"]["file_hash"].get<std::string>(),
             to_std(*update::sha256_file_hex(again)));
  }

  // A broken release is published only under an option the help does not show, for the
  // end-to-end test of what installations do with one; and it is said.
  void unchecked_release_is_hidden_and_said() {
    QVERIFY(add("1.0.0.2.0", archive("KELM-1.0.0.tar.gz", release_entries("1.0.0"))).exit_code == 0);
    QList<ArchiveEntry> broken = release_entries("1.0.1");
    broken.removeAt(1);  // no session library: it would start as 1.0.0
    const QString next = archive("KELM-1.0.1.tar.gz", broken);
    QCOMPARE(add("1.0.1.2.0", next).exit_code, 1);
    const Run run = add("1.0.1.2.0", next, {"--unchecked-release"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains("not checked"), qPrintable(run.err));
    QVERIFY(!publisher({"--help"}).out.contains("unchecked"));
  }

  // The list of runtime files holds what the build lays out, and the build stamps the
  // session library with the version the program shows.
  void the_build_is_what_the_publisher_expects() {
    const QString runtime = QStringLiteral(KELM_RUNTIME_DIR);
    for (const QString &name : publish::release_runtime_files(QStringLiteral("KELM"), QStringLiteral("linux")))
      QVERIFY2(QFileInfo::exists(QDir(runtime).filePath(name)), qPrintable(name));
    QString error;
    const auto stamped = publish::read_version_stamp(QDir(runtime).filePath("libkelm_session.so"), &error);
    QVERIFY2(stamped, qPrintable(error));
    QCOMPARE(*stamped, QStringLiteral(KELM_PROJECT_VERSION));
  }
};

QTEST_GUILESS_MAIN(TestUpdatePublisher)
#include "tst_update_publisher.moc"
