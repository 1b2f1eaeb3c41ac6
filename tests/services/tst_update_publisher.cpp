// test-locales: C
// (processes, archives and key files: no number is shown or read)
//
// kelm-update-publish as a publisher runs it: keys made once, releases added to a
// channel folder. Whatever it refuses leaves the channel as it was, and the refusal
// names the file, key or version at fault.
#include <QtTest>

#include <csignal>

#include "archive_writer.h"
#include "core/update_version.h"
#include "full_disk.h"
#include "publisher.h"
#include "services/update_client.h"
#include "services/client_config.h"
#include "services/gzip_reader.h"
#include "services/update_crypto.h"
#include "standin_process.h"

using namespace kelm;

namespace {

struct Run {
  int exit_code = -1;
  QString out, err;
};

// Runs the publisher, under a file-size limit when `file_size_limit` is given (set in its
// process alone, as a shell's `ulimit -f` would).
Run publisher(const QStringList &args, rlim_t file_size_limit = RLIM_INFINITY) {
  QProcess process;
  if (file_size_limit != RLIM_INFINITY)
    process.setChildProcessModifier([file_size_limit] { limit_file_size_in_child(file_size_limit); });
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

// client_config.json as the build writes it.
QByteArray client_config(const QString &public_key,
                         const QStringList &urls = {QStringLiteral("https://updates.example.com/kelm/")},
                         const QString &app_name = QStringLiteral("KELM")) {
  update::ClientConfig config;
  config.APP_NAME = app_name;
  config.PUBLIC_KEY = public_key;
  config.UPDATE_URLS = urls;
  return update::client_config_json(config);
}

// The runtime folder of a release of program_version, as the build lays it out. Releases
// differ where builds of two versions do, in a few bytes, so that patches between them
// are small enough for the client to use.
QList<ArchiveEntry> release_entries(const QByteArray &program_version, const QByteArray &config) {
  const unsigned seed = 1;
  return {
      {"KELM/KELM", AE_IFREG, 0755, "#!/bin/sh\necho " + program_version + "\n", {}, {}},
      {"KELM/libkelm_session.so", AE_IFREG, 0755, session_library(program_version, seed), {}, {}},
      {"KELM/libkelm_core.so", AE_IFREG, 0755, random_bytes(8 * 1024, seed + 2), {}, {}},
      {"KELM/libkelm_ui_common.so", AE_IFREG, 0755, random_bytes(8 * 1024, seed + 3), {}, {}},
      {"KELM/kelm-update-helper", AE_IFREG, 0755, random_bytes(4 * 1024, seed + 4), {}, {}},
      {"KELM/client_config.json", AE_IFREG, 0644, config, {}, {}},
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
  QString root_public_, other_public_;
  std::unique_ptr<StandinProcess> standin_;

  QString path(const QString &name) const { return QDir(work_).filePath(name); }
  QString in_channel(const QString &name) const { return QDir(channel_).filePath(name); }

  QString archive(const QString &name, const QList<ArchiveEntry> &entries) {
    return write_archive(path(name), update::ArchiveKind::TarGz, entries);
  }
  // A whole release of program_version, its client_config.json trusting the channel's root key.
  QList<ArchiveEntry> release(const QByteArray &program_version) {
    return release_entries(program_version, client_config(root_public_));
  }
  QString release_archive(const QByteArray &program_version, const QString &name = {}) {
    return archive(name.isEmpty() ? QStringLiteral("KELM-%1.tar.gz").arg(QString::fromLatin1(program_version)) : name,
                   release(program_version));
  }

  Run add(const QString &version, const QString &archive_path, const QStringList &extra = {},
          const QString &root = QStringLiteral("root.key"), const QString &app = QStringLiteral("app.key"),
          rlim_t file_size_limit = RLIM_INFINITY) {
    return publisher(QStringList{"add", "--channel", channel_, "--root-key", path(root), "--app-key", path(app),
                                 "--version", version, "--archive", archive_path} +
                         extra,
                     file_size_limit);
  }

  // add_version in this process, as kelm-update-publish would run it.
  publish::AddOptions add_options(const QString &version, const QString &archive_path) {
    publish::AddOptions options;
    options.channel_dir = channel_;
    options.manifest_name = QStringLiteral("versions-linux.gz");
    options.version = version;
    options.archive = archive_path;
    return options;
  }
  publish::SigningKey key(const QString &name) {
    QString error;
    const auto read = publish::read_key_file(path(name), &error);
    return read ? *read : publish::SigningKey{};
  }

  // The file a version lists under a member ("filename" or "patch_name").
  QString listed(const QString &version, const char *member) {
    const Json record = manifest()["updates"]["KELM"][to_std(version)]["linux"];
    return record.contains(member) ? to_q(record[member].get<std::string>()) : QString();
  }

  // A release of program_version that shares no bytes with the others: a patch to it is as
  // large as its archive.
  QString unlike_release_archive(const QByteArray &program_version, const QString &name) {
    QList<ArchiveEntry> entries = release(program_version);
    entries[1].data = session_library(program_version, 40);
    for (int i : {2, 3, 4}) entries[i].data = random_bytes(32 * 1024, 40 + unsigned(i));
    QDir().mkpath(QFileInfo(path(name)).path());
    return archive(name, entries);
  }

  Json manifest() {
    QString error;
    return publish::read_manifest(channel_, "versions-linux.gz", &error);
  }

  // Why the channel folder is not exactly what its manifest lists (empty when it is): every
  // listed file there with its listed size and hash, and no other file beside keys.gz and
  // the manifest.
  QString channel_is_not_whole() {
    QStringList expected{"keys.gz", "versions-linux.gz"};
    const Json listed = manifest();
    for (const auto &[version, platforms] : listed["updates"]["KELM"].items()) {
      const Json &record = platforms["linux"];
      for (const auto &[name, hash, size] : {std::tuple{"filename", "file_hash", "file_size"},
                                             std::tuple{"patch_name", "patch_hash", "patch_size"}}) {
        if (!record.contains(name)) continue;
        const QString file = to_q(record[name].get<std::string>());
        expected << file;
        if (!update::file_matches(in_channel(file), record[size].get<qint64>(),
                                  to_q(record[hash].get<std::string>())))
          return QStringLiteral("%1 of %2 is not the file listed").arg(file, to_q(version));
      }
    }
    // The lock file is the publisher's own and lists nothing.
    if (QFileInfo::exists(in_channel(publish::kChannelLockName))) expected << publish::kChannelLockName;
    expected.sort();
    const QStringList present = tree_of(channel_);
    if (present != expected)
      return QStringLiteral("the channel holds %1, its manifest lists %2")
          .arg(present.join(QStringLiteral(", ")), expected.join(QStringLiteral(", ")));
    return {};
  }

  // The check of one installation of `version` from the program folder path("installed"),
  // keeping its records in path("installed-data") from one call to the next: its line.
  QString check_as_installed(const QString &version) {
    if (!standin_) {
      StandinOptions options;
      options.args = {QStringLiteral("--updates"), channel_};
      standin_ = std::make_unique<StandinProcess>(options);
    }
    if (!standin_->is_running()) return QStringLiteral("no stand-in: ") + standin_->error();
    QDir().mkpath(path("installed"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(KELM_UPDATE_PROBE),
                  {"--app-name", "KELM", "--public-key", root_public_, "--retries", "0", "--url",
                   standin_->base_url() + "/updates/", "--data-dir", path("installed-data"), "--program-dir",
                   path("installed"), "--version", version});
    if (!process.waitForFinished(120000)) return QStringLiteral("the probe did not end");
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n').filter(QRegularExpression("^check: ")).join(u'|');
  }

  // scripts/make-release-archive.sh run on a runtime folder laid out from a release's
  // entries, packing path("release/KELM-1.0.0.tar.gz").
  Run release_script(const QList<ArchiveEntry> &entries, const QStringList &args) {
    const QString runtime = path("bin");
    QDir(runtime).removeRecursively();
    QFile::remove(path("release/KELM-1.0.0.tar.gz"));
    for (const ArchiveEntry &e : entries) {
      const QString file = QDir(runtime).filePath(QString::fromUtf8(e.path.mid(int(qstrlen("KELM/")))));
      QDir().mkpath(QFileInfo(file).path());
      write_all(file, e.data);
      QFile::setPermissions(file, QFile::Permissions(0x7755));
    }
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KELM_UPDATE_PUBLISH", QStringLiteral(KELM_UPDATE_PUBLISH));
    script.setProcessEnvironment(environment);
    script.start("bash", QStringList{QStringLiteral(KELM_SOURCE_DIR "/scripts/make-release-archive.sh")} + args +
                             QStringList{runtime, path("release/KELM-1.0.0.tar.gz")});
    Run run;
    if (!script.waitForFinished(60000)) return run;
    run.exit_code = script.exitCode();
    run.out = QString::fromUtf8(script.readAllStandardOutput());
    run.err = QString::fromUtf8(script.readAllStandardError());
    return run;
  }

  // What an installation of `version` fetches from the channel, through the update client
  // (kelm-update-probe), holding the archive `kept` of its last update when one is named.
  QStringList probe(const QString &version, const QString &kept = {}) {
    if (!standin_) {
      StandinOptions options;
      options.args = {QStringLiteral("--updates"), channel_};
      standin_ = std::make_unique<StandinProcess>(options);
    }
    if (!standin_->is_running()) return {QStringLiteral("no stand-in: ") + standin_->error()};
    QTemporaryDir data;
    if (!kept.isEmpty()) {
      QDir().mkpath(QDir(data.path()).filePath("archives"));
      QFile::copy(in_channel(kept), QDir(data.path()).filePath("archives/" + kept));
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(KELM_UPDATE_PROBE),
                  {"--app-name", "KELM", "--public-key", root_public_, "--retries", "0", "--url",
                   standin_->base_url() + "/updates/", "--data-dir", data.path(), "--version", version});
    if (!process.waitForFinished(120000)) return {QStringLiteral("the probe did not end")};
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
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
    root_public_ = publisher({"pubkey", "--key", path("root.key")}).out.trimmed();
    other_public_ = publisher({"pubkey", "--key", path("other.key")}).out.trimmed();
  }
  void cleanup() { standin_.reset(); }

  // A first release and the next one make a channel the client trusts.
  void publishes_releases() {
    const Run first = add("1.0.0.2.0", release_archive("1.0.0"));
    QVERIFY2(first.exit_code == 0, qPrintable(first.err));
    // A new channel says which root key its keys.gz is signed with.
    QVERIFY2(first.out.contains(root_public_), qPrintable(first.out));
    const Run next = add("1.0.1.2.0", release_archive("1.0.1"), {"--patch"});
    QVERIFY2(next.exit_code == 0, qPrintable(next.err));
    QVERIFY2(!next.out.contains(u"new channel"), qPrintable(next.out));
    QCOMPARE(manifest()["latest"]["KELM"]["stable"]["linux"].get<std::string>(), std::string("1.0.1.2.0"));
    QVERIFY(manifest()["updates"]["KELM"]["1.0.1.2.0"]["linux"].contains("patch_name"));
    QCOMPARE(channel_is_not_whole(), QString());
    // An installation of 1.0.0 that kept its archive takes the patch.
    QCOMPARE(probe("1.0.0", "KELM-1.0.0.tar.gz"),
             QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.1.2.0",
                          "fetch: KELM-1.0.1.2.0-linux.patch", "download: ok"}));
  }

  // Each refusal names the file, key or version at fault and its own consequence, never
  // another file's ("$ROOT" and "$OTHER" stand for the public keys of root.key and other.key).
  void refusals_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QStringList>("unnamed");
    const QStringList none;
    QTest::newRow("second keygen") << "keygen root.key" << QStringList{"root.key", "exists"} << none;
    QTest::newRow("wrong root key") << "root other.key" << QStringList{"other.key", "keys.gz"} << none;
    QTest::newRow("root and app swapped") << "swapped" << QStringList{"app.key", "keys.gz"} << none;
    QTest::newRow("version already published")
        << "version 1.0.0.2.0" << QStringList{"1.0.0.2.0", "--replace"} << none;
    QTest::newRow("same version written otherwise") << "version 1.0.00.2.0" << QStringList{"1.0.0.2.0"} << none;
    QTest::newRow("file name already published")
        << "file KELM-1.0.0.tar.gz" << QStringList{"KELM-1.0.0.tar.gz", "1.0.0.2.0", "--replace"} << none;
    QTest::newRow("another version's file, even with --replace")
        << "replace-file KELM-1.0.0.tar.gz" << QStringList{"KELM-1.0.0.tar.gz", "1.0.0.2.0"} << none;
    QTest::newRow("the key file's name") << "file keys.gz" << QStringList{"keys.gz"} << none;
    // What each missing file does to an installation that keeps its own copy.
    const QList<std::pair<const char *, QStringList>> files{
        {"KELM", {"KELM/KELM"}},
        {"libkelm_session.so", {"KELM/libkelm_session.so", "session library", "old version"}},
        {"libkelm_core.so", {"KELM/libkelm_core.so", "shared library"}},
        {"libkelm_ui_common.so", {"KELM/libkelm_ui_common.so", "shared library"}},
        {"kelm-update-helper", {"KELM/kelm-update-helper", "install helper"}},
        {"client_config.json", {"KELM/client_config.json", "update configuration"}},
        {"fonts", {"KELM/fonts/", "font"}},
        {"images", {"KELM/images/", "pictures"}},
        {"sounds", {"KELM/sounds/", "sounds"}},
    };
    for (const auto &[file, named] : files)
      QTest::addRow("lacks %s", file) << QString("lacks KELM/%1").arg(file) << named
                                      << (QByteArray(file) == "libkelm_session.so" ? none
                                                                                    : QStringList{"session library"});
    QTest::newRow("the previous build as the next version")
        << "program 1.0.0" << QStringList{"KELM/libkelm_session.so", "1.0.0", "1.0.1.2.0"} << none;
    QTest::newRow("a session library of no version")
        << "program none" << QStringList{"KELM/libkelm_session.so", "no version"} << none;
    QTest::newRow("two versions in one session library")
        << "program two" << QStringList{"KELM/libkelm_session.so", "1.0.1", "1.0.2"} << none;
    // A release that would never find another update once installed.
    QTest::newRow("a build that trusts no root key")
        << "config no-key" << QStringList{"KELM/client_config.json", "no root key", "KELM_UPDATE_PUBLIC_KEY", "$ROOT"}
        << QStringList{"session library", "UPDATE_URLS"};
    QTest::newRow("a build that trusts another root key")
        << "config other-key" << QStringList{"KELM/client_config.json", "$OTHER", "root.key", "$ROOT"}
        << QStringList{"session library", "UPDATE_URLS"};
    QTest::newRow("a root key that is no key")
        << "config bad-key" << QStringList{"KELM/client_config.json", "not an Ed25519 public key"}
        << QStringList{"session library"};
    QTest::newRow("a build with no update address")
        << "config no-address" << QStringList{"KELM/client_config.json", "no update address", "KELM_UPDATE_URLS"}
        << QStringList{"session library", "PUBLIC_KEY"};
    QTest::newRow("a build whose addresses the program refuses")
        << "config plain-http" << QStringList{"KELM/client_config.json", "http://updates.example.com/", "https"}
        << QStringList{"session library"};
    QTest::newRow("a build of another application")
        << "config other-app" << QStringList{"KELM/client_config.json", "APP_NAME", "Other"}
        << QStringList{"session library"};
    QTest::newRow("a configuration the program cannot read")
        << "config not-json" << QStringList{"KELM/client_config.json", "not a JSON object"}
        << QStringList{"session library"};
    // --patch needs the archive it patches from.
    QTest::newRow("the previous archive gone from the channel folder")
        << "gone KELM-1.0.0.tar.gz" << QStringList{"KELM-1.0.0.tar.gz", "1.0.0.2.0", "--patch"} << none;
  }
  void refusals() {
    QFETCH(QString, action);
    QFETCH(QStringList, named);
    QFETCH(QStringList, unnamed);
    const QString first = release_archive("1.0.0");
    const Run published = add("1.0.0.2.0", first);
    QVERIFY2(published.exit_code == 0, qPrintable(published.err));

    const QString what = action.section(u' ', 0, 0), arg = action.section(u' ', 1);
    QList<ArchiveEntry> entries = release("1.0.1");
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
    if (what == u"config") {
      const QStringList address{QStringLiteral("https://updates.example.com/kelm/")};
      entries[5].data = arg == u"no-key"       ? client_config(QString())
                        : arg == u"other-key"  ? client_config(other_public_)
                        : arg == u"bad-key"    ? client_config(QStringLiteral("not-a-key"))
                        : arg == u"no-address" ? client_config(root_public_, {})
                        : arg == u"plain-http" ? client_config(root_public_, {"http://updates.example.com/"})
                        : arg == u"other-app"  ? client_config(root_public_, address, QStringLiteral("Other"))
                                               : QByteArray("PUBLIC_KEY=") + root_public_.toLatin1();
    }
    if (what == u"gone") {
      extra << "--patch";
      QVERIFY(QFile::remove(in_channel(arg)));
    }
    QDir().mkpath(path("upload"));
    const QString next = archive("upload/" + next_name, entries);
    const QMap<QString, QByteArray> staged = contents_of(work_);

    const Run run =
        what == u"keygen" ? publisher({"keygen", "--out", path(arg)}) : add(version, next, extra, root, app);
    QCOMPARE(run.exit_code, 1);
    for (QString name : named) {
      name.replace(QStringLiteral("$ROOT"), root_public_).replace(QStringLiteral("$OTHER"), other_public_);
      QVERIFY2(run.err.contains(name), qPrintable(name + QStringLiteral(" not in: ") + run.err));
    }
    for (const QString &name : unnamed) QVERIFY2(!run.err.contains(name), qPrintable(name + QStringLiteral(" in: ") + run.err));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    // Nothing of the channel or the keys changed.
    QCOMPARE(contents_of(work_), staged);
  }

  // README step 5 as written: the first version of a channel added with --patch; and a
  // first add that is refused leaves no channel folder behind.
  void first_version_on_a_clean_folder_data() {
    QTest::addColumn<QString>("release_kind");
    QTest::addColumn<bool>("published");
    QTest::newRow("the README's command") << "whole" << true;
    QTest::newRow("refused: a build that trusts no root key") << "no-key" << false;
    QTest::newRow("refused: no session library") << "no-library" << false;
    QTest::newRow("refused: named as the channel's key file") << "keys" << false;
  }
  void first_version_on_a_clean_folder() {
    QFETCH(QString, release_kind);
    QFETCH(bool, published);
    QList<ArchiveEntry> entries = release("1.0.0");
    QString name = QStringLiteral("KELM-1.0.0.tar.gz");
    if (release_kind == u"no-key") entries[5].data = client_config(QString());
    if (release_kind == u"no-library") entries.removeAt(1);
    if (release_kind == u"keys") name = QStringLiteral("keys.gz");
    QDir().mkpath(path("build-release/release"));
    const QString made = archive("build-release/release/" + name, entries);
    QVERIFY(!QFileInfo::exists(channel_));
    const Run run = add("1.0.0.2.0", made, {"--patch"});
    if (!published) {
      QCOMPARE(run.exit_code, 1);
      QVERIFY2(!QFileInfo::exists(channel_), qPrintable(tree_of(channel_).join(u' ')));
      return;
    }
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    // It says that there was nothing to patch from.
    QVERIFY2(run.out.contains("without a patch"), qPrintable(run.out));
    QVERIFY(!manifest()["updates"]["KELM"]["1.0.0.2.0"]["linux"].contains("patch_name"));
    QCOMPARE(channel_is_not_whole(), QString());
    // Every published file is for the web server to read.
    for (const QFileInfo &file : QDir(channel_).entryInfoList(QDir::Files | QDir::Hidden)) {
      if (file.fileName() != QLatin1StringView(publish::kChannelLockName))
        QVERIFY2(file.permissions() & QFileDevice::ReadOther, qPrintable(file.fileName()));
    }
  }

  // --replace replaces a version or a file and says what it replaced.
  void replace_says_what_it_replaces() {
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    QVERIFY(add("1.0.1.2.0", release_archive("1.0.1"), {"--patch"}).exit_code == 0);
    QList<ArchiveEntry> rebuilt = release("1.0.1");
    rebuilt[0].data += "# rebuilt\n";
    QDir().mkpath(path("upload"));
    const QString again = archive("upload/KELM-1.0.1.tar.gz", rebuilt);
    const Run run = add("1.0.1.2.0", again, {"--replace", "--patch"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("replaces version 1.0.1.2.0") && run.out.contains("KELM-1.0.1.tar.gz") &&
                 run.out.contains("KELM-1.0.1.2.0-linux.patch"),
             qPrintable(run.out));
    // It says who gets the replacement: those held back from the version too.
    for (const QString text : {"refused it or were held back", "are offered the replacement", "keep the build"})
      QVERIFY2(run.out.contains(text), qPrintable(text + QStringLiteral(" not in: ") + run.out));
    // The new bytes went in under a name the channel did not list; the old file left.
    const QString file = listed("1.0.1.2.0", "filename");
    QVERIFY2(file != u"KELM-1.0.1.tar.gz" && file.endsWith(u".tar.gz") && run.out.contains(file), qPrintable(file));
    QCOMPARE(read_all(in_channel(file)), read_all(again));
    QCOMPARE(manifest()["updates"]["KELM"]["1.0.1.2.0"]["linux"]["file_hash"].get<std::string>(),
             to_std(*update::sha256_file_hex(again)));
    QCOMPARE(channel_is_not_whole(), QString());
  }

  // Every --replace signs a manifest of its own, also with the very same archive (bytes
  // repaired on the server are then published anew), and the client verifies it; a
  // channel an earlier publisher wrote, without a serial, goes on.
  void replace_publishes_a_new_manifest_data() {
    QTest::addColumn<bool>("rebuilt");
    QTest::addColumn<bool>("earlier_channel");
    QTest::newRow("the same archive") << false << false;
    QTest::newRow("a rebuilt archive") << true << false;
    QTest::newRow("the same archive, on a channel of an earlier publisher") << false << true;
  }
  void replace_publishes_a_new_manifest() {
    QFETCH(bool, rebuilt);
    QFETCH(bool, earlier_channel);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    const QString second = release_archive("1.0.1");
    QVERIFY(add("1.0.1.2.0", second).exit_code == 0);
    if (earlier_channel) {
      Json doc = manifest();
      doc.erase("serial");
      QString error;
      const auto app = publish::read_key_file(path("app.key"), &error);
      QVERIFY2(app, qPrintable(error));
      write_all(in_channel("versions-linux.gz"), publish::sign_manifest(doc, *app));
    }
    const Json before = manifest();
    const QByteArray before_bytes = read_all(in_channel("versions-linux.gz"));
    QString again = second;
    if (rebuilt) {
      QList<ArchiveEntry> entries = release("1.0.1");
      entries[0].data += "# rebuilt\n";
      QDir().mkpath(path("upload"));
      again = archive("upload/KELM-1.0.1.tar.gz", entries);
    }
    const Run run = add("1.0.1.2.0", again, {"--replace"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY(read_all(in_channel("versions-linux.gz")) != before_bytes);
    QVERIFY(manifest() != before);
    QCOMPARE(channel_is_not_whole(), QString());
    QCOMPARE(probe("1.0.0"), QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.1.2.0",
                                          "fetch: " + listed("1.0.1.2.0", "filename"), "download: ok"}));
  }

  // Replacing a version inside a patch chain says what it does to the chain and keeps it
  // whole: the next version's patch is made again from the new archive, a patch or
  // archive no version lists any more leaves the channel folder.
  void replace_in_a_patch_chain_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("file_name");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("oldest_fetches");
    // What the oldest installation fetches, named by what the manifest lists then.
    const QStringList both_patches{"patch_name 1.0.1", "patch_name 1.0.2"};
    QTest::newRow("1.0.1 with --patch")
        << "1.0.1" << "KELM-1.0.1.tar.gz" << QStringList{"--replace", "--patch"}
        << QStringList{"KELM-1.0.2.2.0-linux.patch", "1.0.2.2.0"} << both_patches;
    QTest::newRow("1.0.1 without --patch")
        << "1.0.1" << "KELM-1.0.1.tar.gz" << QStringList{"--replace"}
        << QStringList{"KELM-1.0.1.2.0-linux.patch", "KELM-1.0.2.2.0-linux.patch", "whole archive"}
        << QStringList{"filename 1.0.2"};
    QTest::newRow("1.0.1 under another file name")
        << "1.0.1" << "KELM-1.0.1-fixed.tar.gz" << QStringList{"--replace", "--patch"}
        << QStringList{"KELM-1.0.1.tar.gz", "KELM-1.0.2.2.0-linux.patch"} << both_patches;
    QTest::newRow("the latest, 1.0.2") << "1.0.2" << "KELM-1.0.2.tar.gz" << QStringList{"--replace", "--patch"}
                                       << QStringList{"1.0.2.2.0"} << both_patches;
  }
  void replace_in_a_patch_chain() {
    QFETCH(QString, version);
    QFETCH(QString, file_name);
    QFETCH(QStringList, extra);
    QFETCH(QStringList, said);
    QFETCH(QStringList, oldest_fetches);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    QVERIFY(add("1.0.1.2.0", release_archive("1.0.1"), {"--patch"}).exit_code == 0);
    QVERIFY(add("1.0.2.2.0", release_archive("1.0.2"), {"--patch"}).exit_code == 0);
    QCOMPARE(channel_is_not_whole(), QString());

    QList<ArchiveEntry> rebuilt = release(version.toLatin1());
    rebuilt[2].data = random_bytes(8 * 1024, 99);  // a rebuilt shared library
    QDir().mkpath(path("upload"));
    const Run run = add(version + ".2.0", archive("upload/" + file_name, rebuilt), extra);
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    for (const QString &text : said) QVERIFY2(run.out.contains(text), qPrintable(text + QStringLiteral(" not in: ") + run.out));
    QCOMPARE(channel_is_not_whole(), QString());
    // The installation one version below the latest patches to it with the patch as it is now.
    const QString below = version == u"1.0.2" ? QStringLiteral("1.0.1") : version;
    const QString below_file =
        to_q(manifest()["updates"]["KELM"][to_std(below + ".2.0")]["linux"]["filename"].get<std::string>());
    QCOMPARE(probe(below, below_file), QStringList({"fetch: keys.gz", "fetch: versions-linux.gz",
                                                    "check: update 1.0.2.2.0",
                                                    "fetch: " + listed("1.0.2.2.0", "patch_name"), "download: ok"}));
    // The oldest patches through the whole chain where every version has a patch.
    QStringList fetches;
    for (const QString &file : oldest_fetches)
      fetches << "fetch: " + listed(file.section(u' ', 1) + ".2.0", file.section(u' ', 0, 0) == u"filename"
                                                                         ? "filename" : "patch_name");
    QCOMPARE(probe("1.0.0", "KELM-1.0.0.tar.gz"),
             QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.2.2.0"}) + fetches +
                 QStringList{"download: ok"});
  }

  // A broken release is published only under an option the help does not show, for the
  // end-to-end test of what installations do with one; and it is said.
  void unchecked_release_is_hidden_and_said() {
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    QList<ArchiveEntry> broken = release("1.0.1");
    broken.removeAt(1);  // no session library: it would start as 1.0.0
    const QString next = archive("KELM-1.0.1.tar.gz", broken);
    QCOMPARE(add("1.0.1.2.0", next).exit_code, 1);
    const Run run = add("1.0.1.2.0", next, {"--unchecked-release"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY2(run.err.contains("not checked"), qPrintable(run.err));
    QVERIFY(!publisher({"--help"}).out.contains("unchecked"));
  }

  // On a full disk, at whichever file the room runs out, add says so with the reason and
  // leaves the channel byte for byte; with room enough it publishes the whole channel.
  void a_full_disk_leaves_the_channel_as_it_was() {
    SmallDisk disk(1024 * 1024);
    QString why;
    if (!disk.mount(&why)) QSKIP(qPrintable(why));
    channel_ = QDir(disk.path()).filePath("channel");
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    const QString next = release_archive("1.0.1");
    const QMap<QString, QByteArray> before = contents_of(channel_);
    int failures = 0;
    for (qint64 room = 0;; room += 4096) {
      QVERIFY2(room < 1024 * 1024, "never published");
      disk.fill(room);
      const Run run = add("1.0.1.2.0", next, {"--patch"});
      disk.empty();
      if (run.exit_code == 0) break;
      ++failures;
      QCOMPARE(run.exit_code, 1);
      QVERIFY2(run.err.contains("No space left on device"), qPrintable(run.err));
      QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
      QCOMPARE(contents_of(channel_), before);
    }
    QVERIFY(failures > 0);
    QCOMPARE(channel_is_not_whole(), QString());
    QCOMPARE(manifest()["latest"]["KELM"]["stable"]["linux"].get<std::string>(), std::string("1.0.1.2.0"));
  }

  // The same where the process may not write files beyond a size (the kernel's limit
  // stops the write as a full disk does).
  void a_file_size_limit_leaves_everything_as_it_was_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("the archive") << "archive";
    QTest::newRow("the archive of a new channel, in a new folder") << "new channel";
    QTest::newRow("the manifest, the archive placed by hand") << "manifest";
    QTest::newRow("a key file") << "keygen";
  }
  void a_file_size_limit_leaves_everything_as_it_was() {
    QFETCH(QString, what);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    QList<ArchiveEntry> entries = release("1.0.1");
    if (what == u"manifest") {
      // A release of small files: add unpacks it under the same limit.
      entries[1].data = QByteArray(KELM_PROGRAM_VERSION_STAMP "1.0.1") + '\0';
      for (int i : {2, 3, 4}) entries[i].data = "x";
    }
    QString next = archive("KELM-1.0.1.tar.gz", entries);
    qint64 largest = 0;
    for (const ArchiveEntry &e : entries) largest = std::max<qint64>(largest, e.data.size());
    // Beyond every file add unpacks, short of the file it is to write.
    qint64 limit = 0;
    if (what == u"archive" || what == u"new channel") limit = (largest + QFileInfo(next).size()) / 2;
    if (what == u"new channel") channel_ = path("new/channel");
    if (what == u"manifest") {
      QVERIFY(QFile::copy(next, in_channel("KELM-1.0.1.tar.gz")));
      next = in_channel("KELM-1.0.1.tar.gz");
      limit = QFileInfo(in_channel("versions-linux.gz")).size();
    }
    if (what != u"keygen") QVERIFY2(largest < limit, qPrintable(QStringLiteral("%1 %2").arg(largest).arg(limit)));
    const QMap<QString, QByteArray> before = contents_of(work_);
    const auto limited = static_cast<rlim_t>(limit);
    const Run run = what == u"keygen" ? publisher({"keygen", "--out", path("new.key")}, limited)
                                      : add("1.0.1.2.0", next, {}, QStringLiteral("root.key"),
                                            QStringLiteral("app.key"), limited);
    // Its own error, not the kernel's signal at the limit.
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains("File too large"), qPrintable(run.err));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    QCOMPARE(contents_of(work_), before);
  }

  // add checks a release by unpacking it in the temporary folder: a temporary folder
  // without room, or a file-size limit below a file of the release, is told as such, with
  // the system's reason and where, never as an archive the program does not install. The
  // channel stays as it was.
  void a_temporary_folder_without_room_data() {
    QTest::addColumn<bool>("tmpfs");
    QTest::newRow("full temporary folder") << true;
    QTest::newRow("file size limit") << false;
  }
  void a_temporary_folder_without_room() {
    QFETCH(bool, tmpfs);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    const QString next = release_archive("1.0.1");
    const QMap<QString, QByteArray> before = contents_of(channel_);
    SmallDisk disk(64 * 1024);
    QString why;
    if (tmpfs && !disk.mount(&why)) QSKIP(qPrintable(why));
    const QString temp = tmpfs ? disk.path() : path("tmp");
    QVERIFY(QDir().mkpath(temp));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temp);
    process.setProcessEnvironment(environment);
    // Beyond the manifest and the key file, short of the session library (32 KiB and more).
    if (!tmpfs) process.setChildProcessModifier([] { limit_file_size_in_child(24 * 1024); });
    process.start(QStringLiteral(KELM_UPDATE_PUBLISH),
                  {"add", "--channel", channel_, "--root-key", path("root.key"), "--app-key", path("app.key"),
                   "--version", "1.0.1.2.0", "--archive", next});
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(!err.contains("is not an archive the program installs"), qPrintable(err));
    QVERIFY2(err.contains(qt_error_string(tmpfs ? ENOSPC : EFBIG)) && err.contains(temp) &&
                 err.contains("temporary folder"),
             qPrintable(err));
    QCOMPARE(contents_of(channel_), before);
    QCOMPARE(tree_of(temp), QStringList());
  }

  // The release script packs no build that could never update again: one that trusts no
  // root key, names no update address, or only addresses of the computer it runs on (the
  // build's default) unless it is packed for a local try.
  void the_release_script_refuses_a_build_that_cannot_update_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("named");
    const QStringList none;
    QTest::newRow("no root key") << "no-key" << none << QStringList{"KELM_UPDATE_PUBLIC_KEY"};
    QTest::newRow("no update address") << "no-address" << none << QStringList{"KELM_UPDATE_URLS"};
    QTest::newRow("the build's default address")
        << "loopback" << none << QStringList{"-DKELM_UPDATE_URLS=", "http://127.0.0.1:8765/updates/", "--local-try"};
    QTest::newRow("localhost beside an IPv6 loopback")
        << "localhost" << none << QStringList{"-DKELM_UPDATE_URLS=", "http://localhost:8765/updates/"};
    QTest::newRow("the build's default address, for a local try") << "loopback" << QStringList{"--local-try"} << none;
    QTest::newRow("configured for the channel") << "whole" << none << none;
  }
  void the_release_script_refuses_a_build_that_cannot_update() {
    QFETCH(QString, config);
    QFETCH(QStringList, args);
    QFETCH(QStringList, named);
    QList<ArchiveEntry> entries = release("1.0.0");
    const QString fallback = QStringLiteral("http://127.0.0.1:8765/updates/");
    if (config == u"no-key") entries[5].data = client_config(QString());
    if (config == u"no-address") entries[5].data = client_config(root_public_, {});
    if (config == u"loopback") entries[5].data = client_config(root_public_, {fallback});
    if (config == u"localhost")
      entries[5].data = client_config(root_public_, {"http://localhost:8765/updates/", "https://[::1]:8443/kelm/"});
    const Run run = release_script(entries, args);
    const QString made = path("release/KELM-1.0.0.tar.gz");
    if (named.isEmpty()) {
      QVERIFY2(run.exit_code == 0, qPrintable(run.err));
      QVERIFY(QFileInfo::exists(made));
      return;
    }
    QVERIFY2(run.exit_code != 0, qPrintable(run.err));
    for (const QString &text : named) QVERIFY2(run.err.contains(text), qPrintable(text + QStringLiteral(" not in: ") + run.err));
    QVERIFY(!QFileInfo::exists(made));
  }

  // A release whose update addresses include one that reaches only the computer it runs on
  // (the build's default address, kept when the build was configured without
  // KELM_UPDATE_URLS), in any spelling the system takes for it, would have each
  // installation look for updates on its own computer at every check: refused, naming the
  // address and the line to configure; published for a local try when asked. An address
  // the program never fetches from (plain http to a server) is refused too. Host names
  // other than the computer's own are not judged. The release script judges every list
  // the same way: one rule.
  void a_release_for_this_computer_only_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("refused_address");
    const QString fallback = QStringLiteral("http://127.0.0.1:8765/updates/");
    const QString server = QStringLiteral("https://updates.example.com/kelm/");
    const QStringList none;
    QTest::newRow("the build's default address") << QStringList{fallback} << none << fallback;
    QTest::newRow("localhost") << QStringList{"http://localhost:8765/updates/"} << none
                               << "http://localhost:8765/updates/";
    QTest::newRow("IPv6 loopback over https") << QStringList{"https://[::1]/kelm/"} << none << "https://[::1]/kelm/";
    QTest::newRow("link-local") << QStringList{"https://169.254.10.1/kelm/"} << none << "https://169.254.10.1/kelm/";
    QTest::newRow("IPv6 link-local") << QStringList{"https://[fe80::1]/kelm/"} << none << "https://[fe80::1]/kelm/";
    QTest::newRow("loopback before a server") << QStringList{fallback, server} << none << fallback;
    QTest::newRow("a server before loopback") << QStringList{server, "https://127.0.0.2/kelm/"} << none
                                              << "https://127.0.0.2/kelm/";
    // Every spelling the system resolves to this computer.
    for (const char *address :
         {"https://localhost./", "https://LocalHost/kelm/", "https://localhost.localdomain/kelm/",
          "https://localhost.localdomain./kelm/", "https://ip6-localhost/kelm/", "https://ip6-loopback/kelm/",
          "https://localhost6/kelm/", "https://updates.localhost/kelm/", "https://2130706433/kelm/",
          "https://0x7f.1/kelm/", "https://127.1/kelm/", "https://0177.0.0.1/kelm/", "https://127.0.0.1./kelm/",
          "https://[::ffff:127.0.0.1]/kelm/", "https://[::ffff:169.254.1.1]/kelm/", "https://0.0.0.0/kelm/",
          "https://0/kelm/", "https://[::]/kelm/", "https://LOCALHOST/kelm/", "https://127.000.000.001/kelm/",
          "https://[0:0:0:0:0:0:0:1]/kelm/", "https://[fe80::1%25eth0]/kelm/", "https://169.254.169.254/kelm/",
          "https://user@127.0.0.1/kelm/", "https://[::ffff:7f00:1]/kelm/",
          "https://[0:0:0:0:0:ffff:127.0.0.1]/kelm/", "https://0x7F000001/kelm/", "https://127.0.0.1.:8443/kelm/"})
      QTest::addRow("%s beside a server", address) << QStringList{server, address} << none << address;
    QTest::newRow("plain http to a server beside a server")
        << QStringList{server, "http://mirror.example.com/kelm/"} << none << "http://mirror.example.com/kelm/";
    QTest::newRow("a host name is not judged") << QStringList{"https://updates.internal/kelm/"} << none << QString();
    QTest::newRow("an address of the local network") << QStringList{"https://192.168.1.20/kelm/"} << none
                                                     << QString();
    QTest::newRow("a name that only begins as localhost")
        << QStringList{"https://localhost.example.com/kelm/"} << none << QString();
    QTest::newRow("the default address, for a local try") << QStringList{fallback} << QStringList{"--local-try"}
                                                           << QString();
    QTest::newRow("loopback beside a server, for a local try")
        << QStringList{fallback, server} << QStringList{"--local-try"} << QString();
  }
  void a_release_for_this_computer_only() {
    QFETCH(QStringList, urls);
    QFETCH(QStringList, extra);
    QFETCH(QString, refused_address);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    const QList<ArchiveEntry> entries = release_entries("1.0.1", client_config(root_public_, urls));
    const QString next = archive("KELM-1.0.1.tar.gz", entries);
    const QMap<QString, QByteArray> before = contents_of(channel_);
    const Run run = add("1.0.1.2.0", next, extra);
    // The release script packs exactly what add publishes.
    const Run script = release_script(entries, extra);
    if (refused_address.isEmpty()) {
      QVERIFY2(run.exit_code == 0, qPrintable(run.err));
      QCOMPARE(channel_is_not_whole(), QString());
      QVERIFY2(script.exit_code == 0, qPrintable(script.err));
      return;
    }
    QCOMPARE(run.exit_code, 1);
    for (const QString &named : {refused_address, QStringLiteral("-DKELM_UPDATE_URLS=")})
      QVERIFY2(run.err.contains(named), qPrintable(named + QStringLiteral(" not in: ") + run.err));
    if (!refused_address.startsWith(u"http://mirror"))
      QVERIFY2(run.err.contains(u"--local-try"), qPrintable(run.err));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    QCOMPARE(contents_of(channel_), before);
    QVERIFY2(script.exit_code != 0 && script.err.contains(refused_address), qPrintable(script.err));
    QVERIFY(!QFileInfo::exists(path("release/KELM-1.0.0.tar.gz")));
  }

  // Two adds on one channel at once, as two publishers start them: each one either
  // publishes and its version is listed, or is refused and says why; never both
  // "published" with one version lost, and the channel stays whole.
  void two_adds_at_once_data() {
    QTest::addColumn<QStringList>("first");  // version, release, options
    QTest::addColumn<QStringList>("second");
    QTest::newRow("two versions") << QStringList{"1.0.2.2.0", "1.0.2", "--patch"}
                                  << QStringList{"1.0.3.2.0", "1.0.3", "--patch"};
    QTest::newRow("a beta beside a --replace of the latest stable")
        << QStringList{"1.0.2.1.0", "1.0.2", "--patch"} << QStringList{"1.0.1.2.0", "1.0.1 rebuilt", "--replace"};
  }
  void two_adds_at_once() {
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    QVERIFY(add("1.0.1.2.0", release_archive("1.0.1"), {"--patch"}).exit_code == 0);
    QList<std::pair<QStringList, QString>> adds;
    for (const QStringList &asked : {first, second}) {
      QList<ArchiveEntry> entries = release(asked[1].section(u' ', 0, 0).toLatin1());
      if (asked[1].endsWith(u"rebuilt")) entries[0].data += "# rebuilt\n";
      const QString folder = QStringLiteral("upload-%1").arg(adds.size());
      QDir().mkpath(path(folder));
      adds.append({asked, archive(folder + "/KELM-" + asked[1].section(u' ', 0, 0) + ".tar.gz", entries)});
    }
    std::vector<std::unique_ptr<QProcess>> running;
    for (const auto &[asked, made] : adds) {
      running.push_back(std::make_unique<QProcess>());
      running.back()->start(QStringLiteral(KELM_UPDATE_PUBLISH),
                            QStringList{"add", "--channel", channel_, "--root-key", path("root.key"), "--app-key",
                                        path("app.key"), "--version", asked[0], "--archive", made} +
                                asked.mid(2));
    }
    int published = 0;
    UpdateVersion latest = *parse_update_version(u"1.0.1.2.0");
    for (qsizetype i = 0; i < adds.size(); ++i) {
      QProcess &process = *running[std::size_t(i)];
      QVERIFY(process.waitForFinished(120000));
      const QString out = QString::fromUtf8(process.readAllStandardOutput());
      const QString err = QString::fromUtf8(process.readAllStandardError());
      const QString version = adds[i].first[0];
      if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        ++published;
        if (const auto added = parse_update_version(version); added->stable() && latest < *added) latest = *added;
        QVERIFY2(out.contains("published " + version), qPrintable(out));
        QCOMPARE(manifest()["updates"]["KELM"][to_std(version)]["linux"]["file_hash"].get<std::string>(),
                 to_std(*update::sha256_file_hex(adds[i].second)));
      } else {
        QVERIFY2(!out.contains(u"published"), qPrintable(out));
        QVERIFY2(!err.isEmpty(), "refused without a reason");
      }
    }
    QVERIFY(published > 0);
    QCOMPARE(channel_is_not_whole(), QString());
    QCOMPARE(*parse_update_version(to_q(manifest()["latest"]["KELM"]["stable"]["linux"].get<std::string>())), latest);
  }

  // An add whose last step, the manifest's rename, fails (as a kill there stops it) leaves
  // the channel as installations see it byte for byte, and the client takes it as before:
  // no file the manifest lists was overwritten before it.
  void a_failed_manifest_rename_leaves_the_channel_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("replace");
    QTest::newRow("a new version with its patch") << "1.0.2" << false;
    QTest::newRow("--replace of the latest, new bytes under the same name") << "1.0.1" << true;
    QTest::newRow("--replace below the latest, its next patch made again") << "1.0.0" << true;
  }
  void a_failed_manifest_rename_leaves_the_channel() {
    QFETCH(QString, version);
    QFETCH(bool, replace);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    QVERIFY(add("1.0.1.2.0", release_archive("1.0.1"), {"--patch"}).exit_code == 0);
    const QMap<QString, QByteArray> before = contents_of(channel_);
    QList<ArchiveEntry> entries = release(version.toLatin1());
    entries[2].data = random_bytes(8 * 1024, 99);  // a rebuilt shared library
    QDir().mkpath(path("upload"));
    publish::AddOptions options =
        add_options(version + ".2.0", archive("upload/KELM-" + version + ".tar.gz", entries));
    options.with_patch = true;
    options.replace = replace;
    options.before_rename = [](const QString &name) { return name != u"versions-linux.gz"; };
    QString error;
    QVERIFY(!publish::add_version(options, key("root.key"), key("app.key"), &error));
    QVERIFY2(error.contains(in_channel("versions-linux.gz")), qPrintable(error));
    QCOMPARE(contents_of(channel_), before);
    QCOMPARE(probe("1.0.0", "KELM-1.0.0.tar.gz"),
             QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.1.2.0",
                          "fetch: KELM-1.0.1.2.0-linux.patch", "download: ok"}));
    QCOMPARE(probe("1.0.0"), QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.1.2.0",
                                          "fetch: KELM-1.0.1.tar.gz", "download: ok"}));
  }

  // An archive larger than installations take is refused before it is read, and the
  // channel is left as it was.
  void an_archive_no_installation_takes() {
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    const QMap<QString, QByteArray> before = contents_of(channel_);
    QFile huge(path("KELM-1.0.1.tar.gz"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(update::kMaxArchiveBytes + 1));  // sparse: no disk is filled
    huge.close();
    const Run run = add("1.0.1.2.0", huge.fileName());
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains("larger than the 8 GiB"), qPrintable(run.err));
    QCOMPARE(contents_of(channel_), before);
  }

  // A manifest damaged by hand (a member of the wrong kind, a serial that cannot go one
  // up), or whose members the client reads otherwise than add would count on them (a value
  // of the wrong form, a "latest" naming a version the channel does not list), is refused
  // even when it is signed, naming the member, and the channel stays byte for byte.
  void a_damaged_manifest_is_refused_data() {
    QTest::addColumn<QString>("member");  // JSON pointer
    QTest::addColumn<QString>("value");   // JSON text put there
    QTest::addColumn<QString>("named");
    QTest::newRow("updates a text") << "/updates" << "\"none\"" << "\"updates\"";
    QTest::newRow("latest a list") << "/latest" << "[]" << "\"latest\"";
    QTest::newRow("the application's versions a number") << "/updates/KELM" << "7" << "\"KELM\"";
    QTest::newRow("a version a text") << "/updates/KELM/1.0.0.2.0" << "\"x\"" << "1.0.0.2.0";
    QTest::newRow("a record a list") << "/updates/KELM/1.0.0.2.0/linux" << "[1]" << "1.0.0.2.0";
    QTest::newRow("the application's channels a text") << "/latest/KELM" << "\"stable\"" << "\"KELM\"";
    QTest::newRow("the stable channel a text") << "/latest/KELM/stable" << "\"1.0.0.2.0\"" << "\"stable\"";
    QTest::newRow("the serial at its bound") << "/serial" << "9223372036854775807" << "serial";
    QTest::newRow("a serial below zero") << "/serial" << "-1" << "serial";
    QTest::newRow("a serial that is text") << "/serial" << "\"3\"" << "serial";
    const QString record = QStringLiteral("/updates/KELM/1.0.0.2.0/linux");
    QTest::newRow("a file_hash in capitals") << record + "/file_hash" << "\"" + QString(64, u'A') + "\""
                                             << "file_hash";
    QTest::newRow("a file_size that is text") << record + "/file_size" << "\"12\"" << "file_size";
    QTest::newRow("a file name with a folder") << record + "/filename" << "\"../KELM.tar.gz\"" << "filename";
    QTest::newRow("a patch without its hash") << record + "/patch_name" << "\"KELM.patch\"" << "patch_hash";
    QTest::newRow("a version that is no version") << "/updates/KELM/soon" << "{}" << "soon";
    QTest::newRow("latest names an unlisted version") << "/latest/KELM/stable/linux" << "\"1.0.9.2.0\""
                                                      << "1.0.9.2.0";
    QTest::newRow("latest names no version") << "/latest/KELM/stable/linux" << "\"soon\"" << "soon";
  }
  void a_damaged_manifest_is_refused() {
    QFETCH(QString, member);
    QFETCH(QString, value);
    QFETCH(QString, named);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    Json doc = manifest();
    doc[Json::json_pointer(to_std(member))] = Json::parse(to_std(value));
    write_all(in_channel("versions-linux.gz"), publish::sign_manifest(doc, key("app.key")));
    const QString next = release_archive("1.0.1");
    const QMap<QString, QByteArray> before = contents_of(channel_);
    const Run run = add("1.0.1.2.0", next, {"--patch"});
    QCOMPARE(run.exit_code, 1);
    for (const QString &text : {named, QStringLiteral("versions-linux.gz")})
      QVERIFY2(run.err.contains(text), qPrintable(text + QStringLiteral(" not in: ") + run.err));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    QCOMPARE(contents_of(channel_), before);
  }

  // A manifest changed since it was signed (by hand, or a mirror's copy put back), one
  // signed by a key the channel's keys.gz does not hand down, and one whose keys.gz is
  // gone, are not built on: add would sign whatever was changed. Refused, saying what to
  // do, with the channel left byte for byte.
  void an_edited_manifest_is_refused_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QStringList>("named");
    QTest::newRow("an unsigned edited file_hash")
        << "file_hash" << QStringList{"versions-linux.gz", "does not verify", "Put back"};
    QTest::newRow("an unsigned edited latest")
        << "latest" << QStringList{"versions-linux.gz", "does not verify", "Put back"};
    QTest::newRow("signed by another key") << "other key" << QStringList{"versions-linux.gz", "does not verify"};
    QTest::newRow("without a signature") << "unsigned" << QStringList{"versions-linux.gz", "signature"};
    QTest::newRow("keys.gz gone beside it") << "no keys" << QStringList{"keys.gz", "versions-linux.gz"};
  }
  void an_edited_manifest_is_refused() {
    QFETCH(QString, edit);
    QFETCH(QStringList, named);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    QVERIFY(add("1.0.1.2.0", release_archive("1.0.1"), {"--patch"}).exit_code == 0);
    const QString versions = in_channel("versions-linux.gz");
    QByteArray text = *update::gunzip(read_all(versions), 1 << 20).data;
    if (edit == u"file_hash") {
      const QByteArray hash = QByteArray::fromStdString(manifest()["updates"]["KELM"]["1.0.1.2.0"]["linux"]["file_hash"]);
      QVERIFY(text.contains(hash));
      text.replace(hash, update::sha256_hex("other bytes").toLatin1());
    }
    if (edit == u"latest") text.replace("\"linux\": \"1.0.1.2.0\"", "\"linux\": \"1.0.0.2.0\"");
    if (edit == u"unsigned") text = QByteArray::fromStdString(manifest().dump());
    if (edit == u"other key") text = publish::signed_manifest_text(manifest(), key("other.key"));
    if (edit == u"no keys") QVERIFY(QFile::remove(in_channel("keys.gz")));
    else write_all(versions, update::gzip(text));
    const QMap<QString, QByteArray> before = contents_of(channel_);
    const Run run = add("1.0.2.2.0", release_archive("1.0.2"), {"--patch"});
    QCOMPARE(run.exit_code, 1);
    for (const QString &text : named)
      QVERIFY2(run.err.contains(text), qPrintable(text + QStringLiteral(" not in: ") + run.err));
    QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
    QCOMPARE(contents_of(channel_), before);
  }

  // The channel's manifest lost while its archives stay (deleted, a bad copy): add will not
  // begin a list of one version that hides the others, and says what to do; the channel
  // stays byte for byte. When the publisher starts the channel afresh, installations that
  // had taken the lost list take the new one at their next check (they are not told of an
  // older list), and the lost manifest served again is refused as older. What a first add
  // killed before its manifest's rename leaves (keys.gz and its own archive) is no lost list.
  void a_lost_manifest_data() {
    QTest::addColumn<QString>("lost");
    QTest::newRow("the manifest deleted") << "manifest";
    QTest::newRow("the manifest and keys.gz deleted") << "both";
    QTest::newRow("a first add killed before its manifest") << "first";
  }
  void a_lost_manifest() {
    QFETCH(QString, lost);
    const QString first = release_archive("1.0.0");
    QVERIFY(add("1.0.0.2.0", first).exit_code == 0);
    if (lost == u"first") {
      QVERIFY(QFile::remove(in_channel("versions-linux.gz")));
      const Run again = add("1.0.0.2.0", first);
      QVERIFY2(again.exit_code == 0, qPrintable(again.err));
      QCOMPARE(channel_is_not_whole(), QString());
      return;
    }
    QVERIFY(add("1.0.1.2.0", release_archive("1.0.1"), {"--patch"}).exit_code == 0);
    QVERIFY(add("1.0.2.2.0", release_archive("1.0.2"), {"--patch"}).exit_code == 0);
    QCOMPARE(check_as_installed("1.0.0"), QStringLiteral("check: update 1.0.2.2.0"));
    const QByteArray lost_manifest = read_all(in_channel("versions-linux.gz"));
    const QByteArray lost_keys = read_all(in_channel("keys.gz"));
    QVERIFY(QFile::remove(in_channel("versions-linux.gz")));
    if (lost == u"both") QVERIFY(QFile::remove(in_channel("keys.gz")));
    const QString next = release_archive("1.0.3");
    const QMap<QString, QByteArray> before = contents_of(channel_);
    const Run refused = add("1.0.3.2.0", next, {"--patch"});
    QCOMPARE(refused.exit_code, 1);
    for (const QString text : {"versions-linux.gz", "KELM-1.0.2.tar.gz", "--start-afresh"})
      QVERIFY2(refused.err.contains(text), qPrintable(text + QStringLiteral(" not in: ") + refused.err));
    QCOMPARE(contents_of(channel_), before);

    const Run afresh = add("1.0.3.2.0", next, {"--patch", "--start-afresh"});
    QVERIFY2(afresh.exit_code == 0, qPrintable(afresh.err));
    QVERIFY2(afresh.out.contains("afresh"), qPrintable(afresh.out));
    QCOMPARE(check_as_installed("1.0.0"), QStringLiteral("check: update 1.0.3.2.0"));
    // The lost list served again (a mirror that kept it) is older.
    write_all(in_channel("versions-linux.gz"), lost_manifest);
    if (lost == u"both") write_all(in_channel("keys.gz"), lost_keys);
    QVERIFY2(check_as_installed("1.0.0").startsWith("check: stale"), qPrintable(check_as_installed("1.0.0")));
  }

  // --start-afresh is for a channel that lost its manifest: where one is there, it is
  // refused and the channel stays.
  void start_afresh_beside_a_manifest_is_refused() {
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    const QString next = release_archive("1.0.1");
    const QMap<QString, QByteArray> before = contents_of(channel_);
    const Run run = add("1.0.1.2.0", next, {"--start-afresh"});
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains("--start-afresh") && run.err.contains("versions-linux.gz"), qPrintable(run.err));
    QCOMPARE(contents_of(channel_), before);
  }

  // A channel folder serves each platform its own manifest: the first release of another
  // platform finds the archives the first platform's manifest lists, and those are no lost
  // list. Published, and both platforms' lists stay whole.
  void the_first_release_of_another_platform() {
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    const QByteArray linux_manifest = read_all(in_channel("versions-linux.gz"));
    const Run run = add("1.0.0.2.0", release_archive("1.0.0", "KELM-1.0.0-mac.tar.gz"),
                        {"--platform", "mac", "--manifest", "versions-mac.gz"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY(QFileInfo::exists(in_channel("versions-mac.gz")));
    QCOMPARE(read_all(in_channel("versions-linux.gz")), linux_manifest);
    QVERIFY(QFileInfo::exists(in_channel("KELM-1.0.0-mac.tar.gz")));
  }

  // A patch no smaller than the archive it makes is of no use to any installation (they
  // fetch the archive then): it is not published, and add says so; the version is.
  void a_patch_no_smaller_than_its_archive_data() {
    QTest::addColumn<bool>("chain_repair");
    QTest::newRow("the new version's own patch") << false;
    QTest::newRow("the next version's patch, made again") << true;
  }
  void a_patch_no_smaller_than_its_archive() {
    QFETCH(bool, chain_repair);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    Run run;
    if (chain_repair) {
      QVERIFY(add("1.0.1.2.0", release_archive("1.0.1"), {"--patch"}).exit_code == 0);
      run = add("1.0.0.2.0", unlike_release_archive("1.0.0", "upload/KELM-1.0.0.tar.gz"), {"--replace"});
    } else {
      run = add("1.0.1.2.0", unlike_release_archive("1.0.1", "KELM-1.0.1.tar.gz"), {"--patch"});
    }
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    for (const QString &text : {QStringLiteral("KELM-1.0.1.2.0-linux.patch"), QStringLiteral("no smaller")})
      QVERIFY2(run.out.contains(text), qPrintable(text + QStringLiteral(" not in: ") + run.out));
    QCOMPARE(listed("1.0.1.2.0", "patch_name"), QString());
    QCOMPARE(channel_is_not_whole(), QString());
  }

  // An add killed on its way leaves hidden files only; the next add removes them and
  // publishes the same version as asked. Killed while bsdiff runs, bsdiff ends with it.
  void leftovers_of_a_killed_add_data() {
    QTest::addColumn<bool>("in_bsdiff");
    QTest::newRow("killed while bsdiff runs") << true;
    QTest::newRow("killed between its files' renames and the manifest's") << false;
  }
  void leftovers_of_a_killed_add() {
    QFETCH(bool, in_bsdiff);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    const QString next = release_archive("1.0.1");
    const QString temp = path("tmp");
    QVERIFY(QDir().mkpath(temp));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temp);
    if (in_bsdiff) {
      // A bsdiff that says it started and then runs on.
      const QString bin = path("slow-bin"), started = path("bsdiff.pid");
      QVERIFY(QDir().mkpath(bin));
      write_all(QDir(bin).filePath("bsdiff"), QStringLiteral("#!/bin/sh\necho $$ > '%1.part' && mv '%1.part' '%1'\n"
                                                             "exec sleep 600\n")
                                                  .arg(started)
                                                  .toUtf8());
      QFile::setPermissions(QDir(bin).filePath("bsdiff"), QFile::Permissions(0x7755));
      QProcessEnvironment slow = environment;
      slow.insert("PATH", bin + u':' + environment.value("PATH"));
      QProcess killed;
      killed.setProcessEnvironment(slow);
      killed.start(QStringLiteral(KELM_UPDATE_PUBLISH),
                   {"add", "--channel", channel_, "--root-key", path("root.key"), "--app-key", path("app.key"),
                    "--version", "1.0.1.2.0", "--archive", next, "--patch"});
      QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), 60000);
      const qint64 bsdiff = read_all(started).trimmed().toLongLong();
      killed.kill();
      QVERIFY(killed.waitForFinished(60000));
      // Gone, or a zombie its new parent has yet to reap.
      const auto running = [bsdiff] {
        const QByteArray stat = read_all(QStringLiteral("/proc/%1/stat").arg(bsdiff));
        return !stat.isEmpty() && !stat.contains(") Z ");
      };
      QTRY_VERIFY_WITH_TIMEOUT(!running(), 10000);
    } else {
      // The channel as an add leaves it that was killed just before the manifest's rename:
      // the archive and the patch in place, the manifest still the one before.
      QString scratch = path("scratch");
      QVERIFY(QDir().mkpath(scratch));
      for (const QString &name : QDir(channel_).entryList(QDir::Files))
        QVERIFY(QFile::copy(in_channel(name), QDir(scratch).filePath(name)));
      std::swap(channel_, scratch);
      QVERIFY(add("1.0.1.2.0", next, {"--patch"}).exit_code == 0);
      std::swap(channel_, scratch);
      for (const QString name : {"KELM-1.0.1.tar.gz", "KELM-1.0.1.2.0-linux.patch"})
        QVERIFY(QFile::copy(QDir(scratch).filePath(name), in_channel(name)));
    }
    QProcess again;
    again.setProcessEnvironment(environment);
    again.start(QStringLiteral(KELM_UPDATE_PUBLISH),
                {"add", "--channel", channel_, "--root-key", path("root.key"), "--app-key", path("app.key"),
                 "--version", "1.0.1.2.0", "--archive", next, "--patch"});
    QVERIFY(again.waitForFinished(120000));
    QVERIFY2(again.exitCode() == 0, again.readAllStandardError().constData());
    QCOMPARE(channel_is_not_whole(), QString());
    QCOMPARE(tree_of(temp), QStringList());
    QCOMPARE(probe("1.0.0", "KELM-1.0.0.tar.gz"),
             QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.1.2.0",
                          "fetch: KELM-1.0.1.2.0-linux.patch", "download: ok"}));
  }

  // An add killed while it writes a file into the channel leaves the file it reserved and
  // the checked write's own partial file beside it (".<name>.XXXXXX.<pid>-<n>.new"): the
  // next add says so and removes both; a hidden file that is no add's stays.
  void partial_files_of_a_killed_add_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("an archive") << "KELM-1.0.1.tar.gz";
    QTest::newRow("a patch") << "KELM-1.0.1.2.0-linux.patch";
    QTest::newRow("the manifest") << "versions-linux.gz";
  }
  void partial_files_of_a_killed_add() {
    QFETCH(QString, name);
    QVERIFY(add("1.0.0.2.0", release_archive("1.0.0")).exit_code == 0);
    // The process id of an add that has ended.
    QProcess ended;
    ended.start("true");
    QVERIFY(ended.waitForFinished(10000));
    const qint64 pid = ended.processId() > 0 ? ended.processId() : 999999;
    const QString reserved = "." + name + ".Ab12Cd";
    const QString partial = QStringLiteral("%1.%2-0.new").arg(reserved).arg(pid);
    write_all(in_channel(reserved), {});
    write_all(in_channel(partial), random_bytes(20 * 1024, 9));
    const QStringList others{".KELM-1.0.1.tar.gz.Ab12Cd.new", ".notes.Ab12Cd.1-0.new", ".KELM-1.0.1.tar.gz.Ab12Cd.x-0.new"};
    for (const QString &other : others) write_all(in_channel(other), "mine");
    const Run run = add("1.0.1.2.0", release_archive("1.0.1"), {"--patch"});
    QVERIFY2(run.exit_code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("removed " + reserved) && run.out.contains("removed " + partial), qPrintable(run.out));
    for (const QString &other : others) {
      QVERIFY2(!run.out.contains(other), qPrintable(run.out));
      QVERIFY(QFile::remove(in_channel(other)));
    }
    QCOMPARE(channel_is_not_whole(), QString());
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
