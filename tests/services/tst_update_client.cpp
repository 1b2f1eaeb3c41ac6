// The update client end to end: channels made by the publisher, served by the stand-in
// service (or a scripted server for odd replies), checked, downloaded and installed by
// kelm-update-probe into a program folder of the test's own.
#include <QtTest>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "immutable_folder.h"
#include "archive_writer.h"
#include "full_disk.h"
#include "folder_lock_holder.h"
#include "core/update_version.h"
#include "publisher.h"
#include "scripted_server.h"
#include "services/gzip_reader.h"
#include "services/update_client.h"
#include "services/update_crypto.h"
#include "services/update_restart.h"
#include "standin_process.h"

using namespace kelm;
using update::ArchiveKind;

namespace {

// The program folder of version n: the program, a data file that every version
// changes a little, and a file only that version has.
QList<ArchiveEntry> program_entries(int n, const QByteArray &prefix = "KELM/") {
  QByteArray data = random_bytes(64 * 1024, 7);
  data.replace(1000 * n, 4, "v" + QByteArray::number(n) + "!!");
  return {{prefix + "KELM", AE_IFREG, 0755, "#!/bin/sh\necho version " + QByteArray::number(n) + "\n", {}, {}},
          {prefix + "data.bin", AE_IFREG, 0644, data, {}, {}},
          {prefix + "only-" + QByteArray::number(n) + ".txt", AE_IFREG, 0644, "only", {}, {}}};
}

QString extension(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::Zip: return QStringLiteral(".zip");
    case ArchiveKind::TarGz: return QStringLiteral(".tar.gz");
    default: return QStringLiteral(".tar.bz2");
  }
}

struct ProbeRun {
  QStringList lines;
  int exit_code = -1;
};

}  // namespace

Q_DECLARE_METATYPE(ArchiveKind)

class TestUpdateClient : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  publish::SigningKey root_, app_;
  QString channel_, program_, data_, work_;
  std::unique_ptr<StandinProcess> standin_;

  QString url() const { return standin_->base_url() + QStringLiteral("/updates/"); }

  // Publishes version text with an archive of program version n.
  void publish(const QString &version, int n, ArchiveKind kind = ArchiveKind::TarGz, bool patch = false,
               const QString &platform = QStringLiteral("linux"), const QString &manifest = {}) {
    const QString archive = QDir(work_).filePath(QStringLiteral("KELM-%1%2").arg(version, extension(kind)));
    write_archive(archive, kind, program_entries(n));
    publish_file(version, archive, patch, platform, manifest);
  }
  void publish_file(const QString &version, const QString &archive, bool patch = false,
                    const QString &platform = QStringLiteral("linux"), const QString &manifest = {},
                    bool hostile = false) {
    publish::AddOptions add;
    add.check_layout = !hostile;
    // The programs here are scripts, not KELM's runtime folder of that version.
    add.check_release = false;
    add.allow_single_program = true;
    add.channel_dir = channel_;
    add.manifest_name = manifest.isEmpty() ? update::manifest_name(platform) : manifest;
    add.platform = platform;
    add.version = version;
    add.archive = archive;
    add.with_patch = patch;
    QString error;
    QVERIFY2(publish::add_version(add, root_, app_, &error), qPrintable(error));
  }

  Json manifest(const QString &name = QStringLiteral("versions-linux.gz")) {
    QString error;
    return publish::read_manifest(channel_, name, &error);
  }
  void write_manifest(const Json &doc, const QString &name = QStringLiteral("versions-linux.gz")) {
    write_all(QDir(channel_).filePath(name), publish::sign_manifest(doc, app_));
  }

  ProbeRun probe(QStringList extra = {}, bool install = true) {
    QStringList args{QStringLiteral("--app-name"),    QStringLiteral("KELM"),
                     QStringLiteral("--public-key"),  publish::public_text(root_),
                     QStringLiteral("--retries"),     QStringLiteral("0"),
                     QStringLiteral("--program-dir"), program_,
                     QStringLiteral("--data-dir"),    data_};
    if (!extra.contains(QStringLiteral("--url"))) args << QStringLiteral("--url") << url();
    if (install) args << QStringLiteral("--install");
    args += extra;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The event loop keeps running: a scripted server of this process must answer.
    QEventLoop loop;
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    process.start(QStringLiteral(KELM_UPDATE_PROBE), args);
    if (process.waitForStarted(10000) && process.state() != QProcess::NotRunning) loop.exec();
    process.waitForFinished(1000);
    ProbeRun run;
    run.exit_code = process.exitCode();
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return run;
  }

  // The installed program folder of version 1, with a file of its own.
  void install_version_one() {
    QDir(program_).removeRecursively();
    QDir().mkpath(program_);
    for (const ArchiveEntry &e : program_entries(1, ""))
      write_all(QDir(program_).filePath(QString::fromUtf8(e.path)), e.data);
    write_all(QDir(program_).filePath("user-notes.txt"), "mine");
  }

  QStringList program_tree() { return tree_of(program_); }
  QByteArray program_file(const QString &name) { return read_all(QDir(program_).filePath(name)); }

  // Keeps the archive of version 1 in the client's folder, as the update to it would have.
  void keep_archive(const QString &version_file) {
    QDir().mkpath(QDir(data_).filePath("archives"));
    QFile::copy(QDir(channel_).filePath(version_file), QDir(data_).filePath("archives/" + version_file));
  }

 private slots:
  void init() {
    root_ = publish::generate_key();
    app_ = publish::generate_key();
    const QString base =
        dir_.path() + "/" + QTest::currentTestFunction() + "-" +
        (QTest::currentDataTag() ? QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'_') : QString());
    channel_ = base + "/channel";
    program_ = base + "/KELM";
    data_ = base + "/data";
    work_ = base + "/work";
    for (const QString &d : {channel_, data_, work_}) QDir().mkpath(d);
    install_version_one();
    StandinOptions options;
    options.args = {QStringLiteral("--updates"), channel_};
    standin_ = std::make_unique<StandinProcess>(options);
    QVERIFY2(standin_->is_running(), qPrintable(standin_->error()));
  }
  void cleanup() { standin_.reset(); }

  void installs_each_archive_kind_data() {
    QTest::addColumn<ArchiveKind>("kind");
    QTest::newRow("zip") << ArchiveKind::Zip;
    QTest::newRow("tar.gz") << ArchiveKind::TarGz;
    QTest::newRow("tar.bz2") << ArchiveKind::TarBz2;
  }
  void installs_each_archive_kind() {
    QFETCH(ArchiveKind, kind);
    publish("1.0.0.2.0", 1, kind);
    publish("1.0.1.2.0", 2, kind);
    const QString archive = "KELM-1.0.1.2.0" + extension(kind);
    const ProbeRun run = probe();
    QCOMPARE(run.exit_code, 0);
    QCOMPARE(run.lines, QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.1.2.0",
                                     "fetch: " + archive, "download: ok", "install: ok"}));
    // The new version's files, the old version's leftovers and the user's file.
    QCOMPARE(program_tree(), QStringList({"KELM", "data.bin", "only-1.txt", "only-2.txt", "user-notes.txt"}));
    QVERIFY(program_file("KELM").contains("version 2"));
    QVERIFY(QFileInfo(QDir(program_).filePath("KELM")).isExecutable());
    QCOMPARE(program_file("user-notes.txt"), QByteArray("mine"));
    // No staging folder is left beside the program, and the archive stays for the next patch.
    QCOMPARE(QDir(program_ + "/..").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter("KELM."),
             QStringList());
    QVERIFY(QFile::exists(QDir(data_).filePath("archives/" + archive)));
  }

  void installs_from_a_patch_chain() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2, ArchiveKind::TarGz, true);
    publish("1.0.1.1.5", 9, ArchiveKind::TarGz, false);  // a beta between: not part of the chain
    publish("1.0.2.2.0", 3, ArchiveKind::TarGz, true);
    keep_archive("KELM-1.0.0.2.0.tar.gz");
    const ProbeRun run = probe();
    QCOMPARE(run.lines, QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.2.2.0",
                                     "fetch: KELM-1.0.1.2.0-linux.patch", "fetch: KELM-1.0.2.2.0-linux.patch",
                                     "download: ok", "install: ok"}));
    QVERIFY(program_file("KELM").contains("version 3"));
    QCOMPARE(update::sha256_file_hex(QDir(data_).filePath("archives/KELM-1.0.2.2.0.tar.gz")),
             update::sha256_file_hex(QDir(channel_).filePath("KELM-1.0.2.2.0.tar.gz")));
  }

  void patch_chain_needs_the_old_archive_and_small_patches_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("no old archive") << "no old archive";
    QTest::newRow("old archive altered") << "old archive altered";
    QTest::newRow("patches as large as the archive") << "patches too large";
    QTest::newRow("a step without a patch") << "step without patch";
  }
  void patch_chain_needs_the_old_archive_and_small_patches() {
    QFETCH(QString, change);
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2, ArchiveKind::TarGz, true);
    publish("1.0.2.2.0", 3, ArchiveKind::TarGz, true);
    if (change != u"no old archive") keep_archive("KELM-1.0.0.2.0.tar.gz");
    if (change == u"old archive altered") write_all(QDir(data_).filePath("archives/KELM-1.0.0.2.0.tar.gz"), "changed");
    Json doc = manifest();
    if (change == u"patches too large") {
      doc["updates"]["KELM"]["1.0.2.2.0"]["linux"]["patch_size"] =
          doc["updates"]["KELM"]["1.0.2.2.0"]["linux"]["file_size"];
      write_manifest(doc);
    }
    if (change == u"step without patch") {
      doc["updates"]["KELM"]["1.0.1.2.0"]["linux"].erase("patch_name");
      write_manifest(doc);
    }
    const ProbeRun run = probe();
    QCOMPARE(run.lines.mid(2),
             QStringList({"check: update 1.0.2.2.0", "fetch: KELM-1.0.2.2.0.tar.gz", "download: ok", "install: ok"}));
  }

  void corrupt_patch_falls_back_to_the_archive_data() {
    QTest::addColumn<QString>("corruption");
    QTest::newRow("patch fails its hash") << "hash";
    QTest::newRow("signed patch that does not apply") << "apply";
    QTest::newRow("signed patch with a wrong result") << "result";
    QTest::newRow("patch missing") << "missing";
  }
  void corrupt_patch_falls_back_to_the_archive() {
    QFETCH(QString, corruption);
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2, ArchiveKind::TarGz, true);
    keep_archive("KELM-1.0.0.2.0.tar.gz");
    const QString patch = QDir(channel_).filePath("KELM-1.0.1.2.0-linux.patch");
    Json doc = manifest();
    Json &record = doc["updates"]["KELM"]["1.0.1.2.0"]["linux"];
    QByteArray bytes = read_all(patch);
    if (corruption == u"hash") {
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
      write_all(patch, bytes);
    } else if (corruption == u"apply") {
      bytes = "BSDIFF40" + QByteArray(24, '\xff') + "junk";
      write_all(patch, bytes);
      record["patch_hash"] = to_std(update::sha256_hex(bytes));
      record["patch_size"] = bytes.size();
      write_manifest(doc);
    } else if (corruption == u"result") {
      // A real patch, but to another archive of the same size.
      const QString other = QDir(work_).filePath("other.tar.gz");
      QFile::copy(QDir(channel_).filePath("KELM-1.0.1.2.0.tar.gz"), other);
      QByteArray changed = read_all(other);
      changed[changed.size() - 30] = static_cast<char>(changed[changed.size() - 30] ^ 0x40);
      write_all(other, changed);
      QString error;
      QVERIFY(publish::run_bsdiff(QDir(channel_).filePath("KELM-1.0.0.2.0.tar.gz"), other, patch, &error));
      bytes = read_all(patch);
      record["patch_hash"] = to_std(update::sha256_hex(bytes));
      record["patch_size"] = bytes.size();
      write_manifest(doc);
    } else {
      QFile::remove(patch);
    }
    const ProbeRun run = probe();
    QStringList expected{"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.1.2.0"};
    if (corruption != u"missing") expected << "fetch: KELM-1.0.1.2.0-linux.patch";
    expected << "fetch: KELM-1.0.1.2.0.tar.gz"
             << "download: ok"
             << "install: ok";
    QCOMPARE(run.lines, expected);
    QVERIFY(program_file("KELM").contains("version 2"));
  }

  // The patched archive, and then the complete one fetched in its place, cannot be
  // written whole (a real small tmpfs that another writer fills while the patch is on
  // its way, after the room was weighed, or a file size limit on the client's process):
  // the download fails saying why, and the file already under the archive's name (a
  // damaged copy) stays byte for byte, with nothing left beside it.
  void archive_not_written_whole_data() {
    QTest::addColumn<bool>("small_disk");
    QTest::newRow("full disk") << true;
    QTest::newRow("file size limit") << false;
  }
  void archive_not_written_whole() {
    QFETCH(bool, small_disk);
    SmallDisk disk(1024 * 1024);
    if (small_disk) {
      QString why;
      if (!disk.mount(&why)) QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + why));
      data_ = disk.path();
    }
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2, ArchiveKind::TarGz, true);
    keep_archive("KELM-1.0.0.2.0.tar.gz");
    const QString target = QDir(data_).filePath("archives/KELM-1.0.1.2.0.tar.gz");
    const QByteArray damaged = "the start of an earlier download";
    write_all(target, damaged);
    const QString archives = QDir(data_).filePath("archives");
    const QStringList before = tree_of(archives);
    const qint64 archive_size = QFileInfo(QDir(channel_).filePath("KELM-1.0.1.2.0.tar.gz")).size();

    ProbeRun run;
    if (small_disk) {
      // The patch is held until the disk is full: the client has weighed the room by then.
      ScriptedServer server;
      for (const char *name : {"keys.gz", "versions-linux.gz", "KELM-1.0.1.2.0.tar.gz"})
        server.script(QByteArray("/u/") + name,
                      ScriptedReply(200, read_all(QDir(channel_).filePath(name)), "application/octet-stream"));
      ScriptedReply held;
      held.hang = true;
      server.script("/u/KELM-1.0.1.2.0-linux.patch", held);
      QTimer filler;
      connect(&filler, &QTimer::timeout, this, [&] {
        for (const RecordedRequest &request : server.requests()) {
          if (!request.target.endsWith(".patch")) continue;
          filler.stop();
          disk.fill(archive_size / 4);
          server.answer_held(ScriptedReply(
              200, read_all(QDir(channel_).filePath("KELM-1.0.1.2.0-linux.patch")), "application/octet-stream"));
          return;
        }
      });
      filler.start(20);
      run = probe({"--url", server.base_url() + "/u/"}, false);
    } else {
      // The client is a process of its own: the limit it starts with holds for it alone.
      const FileSizeLimit limit(static_cast<rlim_t>(archive_size / 4));
      run = probe({}, false);
    }
    disk.empty();

    QVERIFY2(run.lines.contains("fetch: KELM-1.0.1.2.0-linux.patch"), qPrintable(run.lines.join(u'\n')));
    QVERIFY(!run.lines.isEmpty());
    const QString reason = qt_error_string(small_disk ? ENOSPC : EFBIG);
    QVERIFY2(run.lines.last().startsWith("download: failed ") && run.lines.last().contains("KELM-1.0.1.2.0.tar.gz") &&
                 run.lines.last().contains(reason),
             qPrintable(run.lines.join(u'\n')));
    QCOMPARE(read_all(target), damaged);
    QCOMPARE(tree_of(archives), before);

    // With room again the patch goes in.
    run = probe({}, false);
    QCOMPARE(run.lines.last(), QStringLiteral("download: ok"));
    QCOMPARE(update::sha256_file_hex(target),
             update::sha256_file_hex(QDir(channel_).filePath("KELM-1.0.1.2.0.tar.gz")));
  }

  void signature_failures_data() {
    QTest::addColumn<QString>("forgery");
    QTest::addColumn<QString>("reason");
    QTest::newRow("key file signed by another root") << "other root"
                                                     << "keys.gz is not signed by the trusted root key";
    QTest::newRow("key file signature of another text") << "key text"
                                                        << "keys.gz is not signed by the trusted root key";
    QTest::newRow("key file not JSON") << "keys junk"
                                       << "keys.gz is not a key file";
    QTest::newRow("key file not gzip") << "keys plain"
                                       << "keys.gz: not a gzip file";
    QTest::newRow("manifest changed deep inside") << "deep"
                                                  << "The version manifest's signature does not verify";
    QTest::newRow("manifest latest changed") << "latest"
                                             << "The version manifest's signature does not verify";
    QTest::newRow("manifest signed by another key") << "other app"
                                                    << "The version manifest's signature does not verify";
    QTest::newRow("manifest without signature") << "unsigned"
                                                << "The version manifest is not signed";
    QTest::newRow("manifest not an object") << "array"
                                            << "The version manifest is not a JSON object";
    QTest::newRow("no manifest") << "none"
                                 << "No version manifest could be read";
    QTest::newRow("no key file") << "no keys"
                                 << "The update server could not be reached (keys.gz";
    QTest::newRow("bad root key") << "bad root"
                                  << "PUBLIC_KEY in client_config.json is not an Ed25519 public key";
  }
  void signature_failures() {
    QFETCH(QString, forgery);
    QFETCH(QString, reason);
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    const QString keys = QDir(channel_).filePath("keys.gz");
    const QString versions = QDir(channel_).filePath("versions-linux.gz");
    QByteArray text = *update::gunzip(read_all(versions), 1 << 20).data;
    QStringList extra;
    if (forgery == u"other root") write_all(keys, publish::make_keys_file(publish::generate_key(), app_));
    if (forgery == u"key text")
      write_all(keys, publish::make_keys_file(publish::public_text(app_), publish::sign(root_, "something else")));
    if (forgery == u"keys junk") write_all(keys, update::gzip("[1, 2]"));
    if (forgery == u"keys plain") write_all(keys, "{\"app_public\": \"x\"}");
    if (forgery == u"deep") text.replace("\"file_size\": ", "\"file_size\": 1");
    if (forgery == u"latest") text.replace("\"linux\": \"1.0.1.2.0\"", "\"linux\": \"1.0.2.2.0\"");
    if (forgery == u"other app") write_all(versions, publish::sign_manifest(manifest(), publish::generate_key()));
    if (forgery == u"unsigned") text = QByteArray::fromStdString(manifest().dump());
    if (forgery == u"array") text = "[]";
    if (forgery == u"none") QFile::remove(versions);
    if (forgery == u"no keys") QFile::remove(keys);
    if (forgery == u"bad root")
      extra << "--public-key"
            << "AAAA";
    if (forgery == u"deep" || forgery == u"latest" || forgery == u"unsigned" || forgery == u"array")
      write_all(versions, update::gzip(text));
    if (forgery == u"bad root") {
      // The last --public-key given wins.
    }
    const ProbeRun run = probe(extra);
    QCOMPARE(run.exit_code, 0);
    const QStringList checks = run.lines.filter(QRegularExpression("^check: "));
    QCOMPARE(checks.size(), 1);
    QVERIFY2(checks.first().startsWith("check: failed " + reason), qPrintable(checks.first()));
    QVERIFY(run.lines.filter("download:").isEmpty());
    QVERIFY(program_file("KELM").contains("version 1"));
  }

  // Only the canonical form is signed: order and spacing of the file do not matter.
  void manifest_reordered_still_verifies() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    const Json doc = *parse_json(*update::gunzip(read_all(QDir(channel_).filePath("versions-linux.gz")), 1 << 20).data);
    // Every member the publisher signed, in the reverse order.
    Json reordered = Json::object();
    std::vector<std::string> members;
    for (const auto &[name, value] : doc.items()) members.push_back(name);
    for (auto name = members.crbegin(); name != members.crend(); ++name) reordered[*name] = doc[*name];
    write_all(QDir(channel_).filePath("versions-linux.gz"), update::gzip(QByteArray::fromStdString(reordered.dump(7))));
    QVERIFY(probe({}, false).lines.contains("check: update 1.0.1.2.0"));
  }

  void version_table_data() {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("same release") << "1.0.0.2.0"
                                  << "1.0.0"
                                  << "check: latest";
    QTest::newRow("patch up") << "1.0.1.2.0"
                              << "1.0.0"
                              << "check: update 1.0.1.2.0";
    QTest::newRow("only a later number") << "1.0.0.2.7"
                                         << "1.0.0"
                                         << "check: latest";
    QTest::newRow("older") << "0.9.0.2.0"
                           << "1.0.0"
                           << "check: latest";
    QTest::newRow("ten after nine") << "1.10.0.2.0"
                                    << "1.9.0"
                                    << "check: update 1.10.0.2.0";
    QTest::newRow("current as five parts") << "1.0.1.2.0"
                                           << "1.0.1.2.0"
                                           << "check: latest";
    QTest::newRow("not a version") << "1.0.x.2.0"
                                   << "1.0.0"
                                   << "check: failed";
  }
  void version_table() {
    QFETCH(QString, latest);
    QFETCH(QString, current);
    QFETCH(QString, outcome);
    Json doc = Json::object();
    doc["latest"]["KELM"]["stable"]["linux"] = to_std(latest);
    doc["updates"] = Json::object();
    write_all(QDir(channel_).filePath("keys.gz"), publish::make_keys_file(root_, app_));
    write_manifest(doc);
    const ProbeRun run = probe({"--version", current}, false);
    QVERIFY2(run.lines.value(2).startsWith(outcome), qPrintable(run.lines.join(" | ")));
  }

  void latest_only_on_other_channels_or_platforms() {
    Json doc = Json::object();
    doc["latest"]["KELM"]["beta"]["linux"] = "2.0.0.1.0";
    doc["latest"]["KELM"]["stable"]["win"] = "2.0.0.2.0";
    doc["latest"]["Other"]["stable"]["linux"] = "9.0.0.2.0";
    doc["updates"] = Json::object();
    write_all(QDir(channel_).filePath("keys.gz"), publish::make_keys_file(root_, app_));
    write_manifest(doc);
    QCOMPARE(probe({}, false).lines.value(2), QStringLiteral("check: latest"));
    // A broken version text on another channel of the application is an error.
    doc["latest"]["KELM"]["alpha"]["linux"] = "soon";
    write_manifest(doc);
    QVERIFY(probe({}, false).lines.value(2).startsWith("check: failed"));
  }

  void hash_and_size_failures_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("archive altered after signing") << "altered";
    QTest::newRow("archive longer than signed") << "longer";
    QTest::newRow("archive shorter than signed") << "shorter";
    QTest::newRow("upper-case hash") << "upper";
    QTest::newRow("archive missing") << "missing";
  }
  void hash_and_size_failures() {
    QFETCH(QString, fault);
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    const QString archive = QDir(channel_).filePath("KELM-1.0.1.2.0.tar.gz");
    QByteArray bytes = read_all(archive);
    if (fault == u"altered") bytes[100] = static_cast<char>(bytes[100] ^ 1);
    if (fault == u"longer") bytes += QByteArray(5000, 'x');
    if (fault == u"shorter") bytes.chop(1);
    if (fault != u"missing")
      write_all(archive, bytes);
    else
      QFile::remove(archive);
    if (fault == u"upper") {
      Json doc = manifest();
      Json &hash = doc["updates"]["KELM"]["1.0.1.2.0"]["linux"]["file_hash"];
      hash = to_std(to_q(hash.get<std::string>()).toUpper());
      write_manifest(doc);
    }
    const ProbeRun run = probe();
    QCOMPARE(run.lines.value(2), QStringLiteral("check: update 1.0.1.2.0"));
    QVERIFY2(run.lines.last().startsWith("download: failed"), qPrintable(run.lines.join(" | ")));
    QVERIFY(run.lines.filter("install:").isEmpty());
    QVERIFY(program_file("KELM").contains("version 1"));
    // Nothing unverified is left in the client's folder.
    QCOMPARE(QDir(data_ + "/archives").entryList(QDir::Files | QDir::Hidden), QStringList());
  }

  void malicious_archive_leaves_program_unchanged_data() {
    QTest::addColumn<int>("which");
    QTest::newRow("dot-dot path") << 0;
    QTest::newRow("absolute path") << 1;
    QTest::newRow("symbolic link") << 2;
    QTest::newRow("setuid program") << 3;
    QTest::newRow("fifo") << 4;
    QTest::newRow("neither folder nor program") << 5;
  }
  void malicious_archive_leaves_program_unchanged() {
    QFETCH(int, which);
    publish("1.0.0.2.0", 1);
    const QList<ArchiveEntry> bad{
        {"KELM/../../escaped", AE_IFREG, 0644, "x", {}, {}}, {"/tmp/kelm-update-escaped", AE_IFREG, 0644, "x", {}, {}},
        {"KELM/lib", AE_IFLNK, 0777, {}, "/etc", {}},        {"KELM/tool", AE_IFREG, 04755, "x", {}, {}},
        {"KELM/pipe", AE_IFIFO, 0644, {}, {}, {}},           {"Other/KELM", AE_IFREG, 0755, "x", {}, {}},
    };
    QList<ArchiveEntry> entries = which == 5 ? QList<ArchiveEntry>{} : program_entries(2);
    entries.append(bad[which]);
    const QString archive = write_archive(QDir(work_).filePath("KELM-1.0.1.2.0.tar.gz"), ArchiveKind::TarGz, entries);
    publish_file("1.0.1.2.0", archive, false, "linux", {}, true);
    const QStringList before = program_tree();
    const ProbeRun run = probe();
    QCOMPARE(run.lines.value(run.lines.size() - 2), QStringLiteral("download: ok"));  // signed and intact
    QVERIFY2(run.lines.last().startsWith("install: failed"), qPrintable(run.lines.last()));
    QCOMPARE(program_tree(), before);
    QVERIFY(program_file("KELM").contains("version 1"));
    QVERIFY(!QFile::exists(dir_.path() + "/escaped") && !QFile::exists("/tmp/kelm-update-escaped"));
    QCOMPARE(QDir(program_ + "/..").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter("KELM."),
             QStringList());
  }

  void unknown_archive_kind_is_not_installed() {
    publish("1.0.0.2.0", 1);
    const QString archive = QDir(work_).filePath("KELM-1.0.1.2.0.tar.xz");
    write_archive(QDir(work_).filePath("x.tar.gz"), ArchiveKind::TarGz, program_entries(2));
    QFile::rename(QDir(work_).filePath("x.tar.gz"), archive);
    publish_file("1.0.1.2.0", archive, false, "linux", {}, true);
    const ProbeRun run = probe();
    QVERIFY(run.lines.last().startsWith("install: failed"));
    QVERIFY(program_file("KELM").contains("version 1"));
  }

  void single_program_archive_replaces_the_program() {
    publish("1.0.0.2.0", 1);
    const QString archive = write_archive(QDir(work_).filePath("KELM-1.0.1.2.0.ZIP"), ArchiveKind::Zip,
                                          {{"KELM", AE_IFREG, 0755, "#!/bin/sh\necho version 5\n", {}, {}}});
    publish_file("1.0.1.2.0", archive);
    const QStringList before = program_tree();
    QCOMPARE(probe().lines.last(), QStringLiteral("install: ok"));
    QCOMPARE(program_tree(), before);
    QVERIFY(program_file("KELM").contains("version 5"));
  }

  void windows_platform_reads_its_own_files() {
    // Version 1 is only listed, never installed: its layout does not matter.
    publish_file("1.0.0.2.0",
                 write_archive(QDir(work_).filePath("KELM-1.0.0.2.0.zip"), ArchiveKind::Zip, program_entries(1)), false,
                 "win", {}, true);
    const QString archive = write_archive(QDir(work_).filePath("KELM-1.0.1.2.0.zip"), ArchiveKind::Zip,
                                          {{"KELM/KELM.exe", AE_IFREG, 0755, "windows program", {}, {}}});
    publish_file("1.0.1.2.0", archive, false, "win");
    QVERIFY(QFile::exists(QDir(channel_).filePath("versions-win.gz")));
    const ProbeRun run = probe({"--platform", "win"});
    QCOMPARE(run.lines, QStringList({"fetch: keys.gz", "fetch: versions-win.gz", "check: update 1.0.1.2.0",
                                     "fetch: KELM-1.0.1.2.0.zip", "download: ok", "install: ok"}));
    QCOMPARE(program_file("KELM.exe"), QByteArray("windows program"));
  }

  void general_manifest_when_the_platform_has_none() {
    publish("1.0.0.2.0", 1, ArchiveKind::TarGz, false, "linux", "versions.gz");
    publish("1.0.1.2.0", 2, ArchiveKind::TarGz, false, "linux", "versions.gz");
    write_all(QDir(channel_).filePath("versions-linux.gz"), "not gzip");  // fetched, but unreadable
    const ProbeRun run = probe({}, false);
    QCOMPARE(run.lines.mid(0, 4), QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "fetch: versions.gz",
                                               "check: update 1.0.1.2.0"}));
  }

  void addresses_data() {
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("without trailing slash") << QStringList{"STANDIN/updates"} << "check: update 1.0.1.2.0";
    QTest::newRow("first address unreachable")
        << QStringList{"http://127.0.0.1:1/updates/", "STANDIN/updates/"} << "check: update 1.0.1.2.0";
    QTest::newRow("first address lacks the files")
        << QStringList{"STANDIN/nothing/", "STANDIN/updates/"} << "check: update 1.0.1.2.0";
    QTest::newRow("plain http off this machine")
        << QStringList{"http://192.0.2.1/updates/"}
        << "check: failed The update server could not be reached (keys.gz: no update address is allowed";
    QTest::newRow("nothing reachable") << QStringList{"http://127.0.0.1:1/updates/"}
                                       << "check: failed The update server could not be reached";
  }
  void addresses() {
    QFETCH(QStringList, urls);
    QFETCH(QString, outcome);
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    QStringList args;
    for (QString u : urls) args << "--url" << u.replace("STANDIN", standin_->base_url());
    const ProbeRun run = probe(args, false);
    const QStringList checks = run.lines.filter(QRegularExpression("^check: "));
    QCOMPARE(checks.size(), 1);
    QVERIFY2(checks.first().startsWith(outcome), qPrintable(checks.first()));
  }

  // --config reads the file the program reads, in place of the five options.
  void reads_the_configuration_file() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    update::ClientConfig config;
    config.APP_NAME = "KELM";
    config.PUBLIC_KEY = publish::public_text(root_);
    config.UPDATE_URLS = {url()};
    config.MAX_DOWNLOAD_RETRIES = 1;
    const QString file = QDir(work_).filePath("client_config.json");
    write_all(file, update::client_config_json(config));
    QCOMPARE(update::parse_client_config(read_all(file)).UPDATE_URLS, QStringList{url()});
    const QStringList unused{"--url", "http://127.0.0.1:1/", "--public-key", "AAAA"};
    QCOMPARE(probe(unused + QStringList{"--config", file}).lines.last(), QStringLiteral("install: ok"));
    write_all(file, "{\"APP_NAME\": \"KELM\"}");
    QCOMPARE(probe(unused + QStringList{"--config", file}).lines,
             QStringList{"check: failed client_config.json lacks PUBLIC_KEY"});
  }

  void redirects_are_checked_hop_by_hop() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    ScriptedServer server;
    ScriptedReply away(302, {});
    away.headers = {"Location: http://192.0.2.1/updates/keys.gz"};
    server.script("/u/keys.gz", away);
    ProbeRun run = probe({"--url", server.base_url() + "/u/"}, false);
    QVERIFY2(
        run.lines.value(0).startsWith("check: failed") && run.lines.value(0).contains("redirect to http://192.0.2.1"),
        qPrintable(run.lines.join(" | ")));
    // A redirect to an allowed address is followed.
    ScriptedReply near(302, {});
    near.headers = {"Location: " + standin_->base_url().toUtf8() + "/updates/keys.gz"};
    server.script("/v/keys.gz", near);
    ScriptedReply near_manifest(302, {});
    near_manifest.headers = {"Location: " + standin_->base_url().toUtf8() + "/updates/versions-linux.gz"};
    server.script("/v/versions-linux.gz", near_manifest);
    run = probe({"--url", server.base_url() + "/v/"}, false);
    QCOMPARE(run.lines.value(2), QStringLiteral("check: update 1.0.1.2.0"));
  }

  // A silent update server: the whole check ends at its time limit and says so, however
  // many repetitions and manifest names are left.
  void silent_server_ends_at_the_check_limit_data() {
    QTest::addColumn<bool>("keys_served");
    QTest::newRow("keys.gz silent") << false;
    QTest::newRow("manifest silent") << true;
  }
  void silent_server_ends_at_the_check_limit() {
    QFETCH(bool, keys_served);
    publish("1.0.0.2.0", 1);
    ScriptedServer server;
    ScriptedReply silent;
    silent.hang = true;
    server.script("/u/keys.gz", silent);
    if (keys_served) server.script("/u/keys.gz", ScriptedReply(200, read_all(QDir(channel_).filePath("keys.gz"))));
    server.script("/u/versions-linux.gz", silent);
    server.script("/u/versions.gz", silent);
    update::ClientOptions options;
    options.config.APP_NAME = "KELM";
    options.config.PUBLIC_KEY = publish::public_text(root_);
    options.config.UPDATE_URLS = {server.base_url() + "/u/"};
    options.config.MAX_DOWNLOAD_RETRIES = 3;
    options.data_dir = data_;
    options.check_time_limit_ms = 1500;
    const update::UpdateClient client(options);
    const update::CheckResult result = client.check("KELM", "1.0.0");
    QCOMPARE(result.status, update::CheckStatus::Failed);
    QVERIFY2(result.reason.startsWith("The update server did not answer in time: the check gives up after 2 s"),
             qPrintable(result.reason));
    const auto asked = [&](const QByteArray &path) {
      return std::count_if(server.requests().begin(), server.requests().end(),
                           [&](const RecordedRequest &r) { return r.target == path; });
    };
    QCOMPARE(asked("/u/keys.gz"), 1);
    QCOMPARE(asked("/u/versions-linux.gz"), keys_served ? 1 : 0);
    QCOMPARE(asked("/u/versions.gz"), 0);
  }

  void oversized_replies_are_cut_off() {
    ScriptedServer server;
    server.script("/u/keys.gz", ScriptedReply(200, QByteArray(update::kMaxKeysBytes + 1, 'k'), "application/gzip"));
    const ProbeRun run = probe({"--url", server.base_url() + "/u/"}, false);
    QVERIFY2(run.lines.value(0).startsWith("check: failed") && run.lines.value(0).contains("bytes"),
             qPrintable(run.lines.join(" | ")));
  }

  // kelm-update-helper waits for the program's lock, swaps the staged folder in and
  // starts the new program from the program folder.
  void helper_installs_after_the_program_ends() {
    publish("1.0.0.2.0", 1);
    const QString marker = QDir(work_).filePath("started");
    QList<ArchiveEntry> entries = program_entries(2);
    entries[0].data = "#!/bin/sh\npwd > '" + marker.toUtf8() + "'\n";
    publish_file("1.0.1.2.0",
                 write_archive(QDir(work_).filePath("KELM-1.0.1.2.0.tar.gz"), ArchiveKind::TarGz, entries));
    QCOMPARE(probe({}, false).lines.last(), QStringLiteral("download: ok"));

    update::ClientOptions options;
    options.config.APP_NAME = "KELM";
    options.config.PUBLIC_KEY = publish::public_text(root_);
    options.config.UPDATE_URLS = {url()};
    options.data_dir = data_;
    update::UpdateClient client(options);
    const auto found = client.check("KELM", "1.0.0");
    QVERIFY(found.update && found.update->is_downloaded());
    const update::InstallResult staged = found.update->prepare_install(program_);
    QVERIFY2(staged.ok, qPrintable(staged.error));

    QString error;
    auto lock = update::take_install_lock(QDir(data_).filePath("install.lock"), &error);
    QVERIFY2(lock, qPrintable(error));
    QVERIFY(!update::take_install_lock(QDir(data_).filePath("install.lock"), &error));  // one install at a time
    QVERIFY2(update::start_install_helper(QStringLiteral(KELM_UPDATE_HELPER), lock->path(), staged.staged, "1.0.1.2.0",
                                          &error),
             qPrintable(error));
    // While the lock is held the helper waits and the program stays as it was.
    QTest::qWait(300);
    QVERIFY(program_file("KELM").contains("version 1"));
    lock->release();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(read_all(marker).trimmed(), QFileInfo(program_).canonicalFilePath().toUtf8(), 5000);
    QVERIFY(program_file("only-2.txt") == "only");
    QTRY_VERIFY(!QFile::exists(staged.staged.staged_dir));
  }

  // The publisher refuses what the client would not install as a whole program, and
  // says what it expects.
  void publisher_refuses_layouts_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("found");
    QTest::newRow("flat") << "flat"
                          << "holds no folder \"KELM/\"";
    QTest::newRow("packed as tar -C dir .") << "dot"
                                            << "./";
    QTest::newRow("another top folder") << "other"
                                        << "holds no folder \"KELM/\"";
    QTest::newRow("files beside the folder") << "beside"
                                             << "README beside \"KELM/\"";
    QTest::newRow("no program in the folder") << "no program"
                                              << "\"KELM/KELM\" is missing";
  }
  void publisher_refuses_layouts() {
    QFETCH(QString, layout);
    QFETCH(QString, found);
    QList<ArchiveEntry> entries = program_entries(2);
    if (layout == u"flat") entries = program_entries(2, "");
    if (layout == u"dot") {
      entries = program_entries(2, "./KELM/");
      entries.prepend({"./", AE_IFDIR, 0755, {}, {}, {}});
    }
    if (layout == u"other") entries = program_entries(2, "Program/");
    if (layout == u"beside") entries.append({"README", AE_IFREG, 0644, "read me", {}, {}});
    if (layout == u"no program") entries.removeFirst();
    const QString archive = write_archive(QDir(work_).filePath("KELM-1.0.1.2.0.tar.gz"), ArchiveKind::TarGz, entries);
    publish::AddOptions add;
    add.channel_dir = channel_;
    add.manifest_name = update::manifest_name("linux");
    add.version = "1.0.1.2.0";
    add.archive = archive;
    QString error;
    QVERIFY(!publish::add_version(add, root_, app_, &error));
    QVERIFY2(error.contains(found), qPrintable(error));
    QVERIFY2(error.contains("Expected: ") && error.contains("\"KELM/KELM\""), qPrintable(error));
    QVERIFY(!QFile::exists(QDir(channel_).filePath("KELM-1.0.1.2.0.tar.gz")));
    // The release script's archive of a runtime folder passes.
    const QString runtime = QDir(work_).filePath("bin");
    for (const char *folder : {"fonts", "images", "sounds"}) QDir().mkpath(QDir(runtime).filePath(folder));
    for (const ArchiveEntry &e : program_entries(2, "")) {
      write_all(QDir(runtime).filePath(QString::fromUtf8(e.path)), e.data);
      QFile::setPermissions(QDir(runtime).filePath(QString::fromUtf8(e.path)), QFile::Permissions(0x7755));
    }
    for (const char *name : {"libkelm_core.so", "libkelm_ui_common.so", "kelm-update-helper", "fonts/f", "images/i",
                             "sounds/s"})
      write_all(QDir(runtime).filePath(name), "x");
    update::ClientConfig config;
    config.APP_NAME = "KELM";
    config.PUBLIC_KEY = publish::public_text(root_);
    config.UPDATE_URLS = {url()};
    write_all(QDir(runtime).filePath("client_config.json"), update::client_config_json(config));
    write_all(QDir(runtime).filePath("libkelm_session.so"), QByteArray(KELM_PROGRAM_VERSION_STAMP "1.0.1") + '\0');
    const QString made = QDir(work_).filePath("release/KELM-1.0.1.2.0.tar.gz");
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KELM_UPDATE_PUBLISH", QStringLiteral(KELM_UPDATE_PUBLISH));
    script.setProcessEnvironment(environment);
    // Its update address is the stand-in on this computer: packed and published for a local try.
    script.start("bash", {QStringLiteral(KELM_SOURCE_DIR "/scripts/make-release-archive.sh"), "--local-try", runtime,
                          made});
    QVERIFY(script.waitForFinished(60000));
    QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
    add.archive = made;
    add.local_try = true;
    QVERIFY2(publish::add_version(add, root_, app_, &error), qPrintable(error));
  }

  // --patch diffs against the latest earlier version of the same channel: a beta in
  // between does not spoil the stable patch.
  void patch_is_made_within_the_channel() {
    publish("1.0.1.2.0", 1);
    publish("1.0.2.1.0", 8);  // beta
    publish("1.0.2.2.0", 3, ArchiveKind::TarGz, true);
    keep_archive("KELM-1.0.1.2.0.tar.gz");
    const ProbeRun run = probe({"--version", "1.0.1.2.0"});
    QCOMPARE(run.lines, QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.2.2.0",
                                     "fetch: KELM-1.0.2.2.0-linux.patch", "download: ok", "install: ok"}));
  }

  // Patches are used only when together they are smaller than the archive.
  void patch_sizes_against_the_archive_data() {
    QTest::addColumn<int>("short_of_archive");
    QTest::addColumn<bool>("patch_fetched");
    QTest::newRow("sizes add up exactly to the archive's") << 0 << false;
    QTest::newRow("one byte smaller") << 1 << true;
  }
  void patch_sizes_against_the_archive() {
    QFETCH(int, short_of_archive);
    QFETCH(bool, patch_fetched);
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2, ArchiveKind::TarGz, true);
    publish("1.0.2.2.0", 3, ArchiveKind::TarGz, true);
    keep_archive("KELM-1.0.0.2.0.tar.gz");
    // The second patch padded until both patches together are as large as the archive
    // (or one byte short of it); the padding after the patch's last block is never read.
    Json doc = manifest();
    Json &first = doc["updates"]["KELM"]["1.0.1.2.0"]["linux"];
    Json &second = doc["updates"]["KELM"]["1.0.2.2.0"]["linux"];
    const qint64 archive_size = second["file_size"].get<qint64>();
    const qint64 padded = archive_size - first["patch_size"].get<qint64>() - short_of_archive;
    const QString patch = QDir(channel_).filePath("KELM-1.0.2.2.0-linux.patch");
    QByteArray bytes = read_all(patch);
    QVERIFY(padded >= bytes.size());
    bytes.append(QByteArray(padded - bytes.size(), '\0'));
    write_all(patch, bytes);
    second["patch_size"] = padded;
    second["patch_hash"] = to_std(update::sha256_hex(bytes));
    write_manifest(doc);
    const ProbeRun run = probe();
    QCOMPARE(run.lines.contains("fetch: KELM-1.0.2.2.0-linux.patch"), patch_fetched);
    QCOMPARE(run.lines.contains("fetch: KELM-1.0.2.2.0.tar.gz"), !patch_fetched);
    QCOMPARE(run.lines.mid(run.lines.size() - 2), QStringList({"download: ok", "install: ok"}));
  }

  // An archive already in the client's folder, intact, is not fetched again.
  void present_archive_is_not_fetched_again() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    QCOMPARE(probe({}, false).lines.filter("fetch: KELM-1.0.1.2.0.tar.gz").size(), 1);
    const ProbeRun again = probe({}, false);
    QCOMPARE(again.lines,
             QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.1.2.0", "download: ok"}));
  }

  // Two downloads of one user at once: one fetches, the other waits and finds the
  // archive in place; one valid archive is left, no partial file, nothing failed.
  void two_probes_at_once_leave_one_archive() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    ScriptedServer server;
    for (const char *name : {"keys.gz", "versions-linux.gz", "KELM-1.0.1.2.0.tar.gz"}) {
      ScriptedReply reply(200, read_all(QDir(channel_).filePath(name)), "application/octet-stream");
      reply.delay_ms = 400;  // both are in flight together
      server.script(QByteArray("/u/") + name, reply);
    }
    QStringList args{"--app-name", "KELM", "--public-key", publish::public_text(root_), "--retries", "0",
                     "--data-dir", data_,  "--url",        server.base_url() + "/u/"};
    QProcess one, two;
    QEventLoop loop;
    int done = 0;
    for (QProcess *p : {&one, &two}) {
      connect(p, &QProcess::finished, &loop, [&] {
        if (++done == 2) loop.quit();
      });
      p->start(QStringLiteral(KELM_UPDATE_PROBE), args);
    }
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    const QStringList a = QString::fromUtf8(one.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList b = QString::fromUtf8(two.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(a.value(a.size() - 1), QStringLiteral("download: ok"));
    QCOMPARE(b.value(b.size() - 1), QStringLiteral("download: ok"));
    // The archive was fetched by one of them only.
    QCOMPARE(a.filter("fetch: KELM-1.0.1.2.0.tar.gz").size() + b.filter("fetch: KELM-1.0.1.2.0.tar.gz").size(), 1);
    QCOMPARE(QDir(data_ + "/archives").entryList(QDir::Files | QDir::Hidden), QStringList{"KELM-1.0.1.2.0.tar.gz"});
    QCOMPARE(update::sha256_file_hex(data_ + "/archives/KELM-1.0.1.2.0.tar.gz"),
             update::sha256_file_hex(QDir(channel_).filePath("KELM-1.0.1.2.0.tar.gz")));
  }

  // The helper whose swap fails starts the old version again and leaves a record of the
  // version for the next start.
  void helper_records_a_failed_swap() {
    publish("1.0.0.2.0", 1);
    const QString marker = QDir(work_).filePath("started");
    write_all(QDir(program_).filePath("KELM"), "#!/bin/sh\npwd > '" + marker.toUtf8() + "'\n");
    QFile::setPermissions(QDir(program_).filePath("KELM"), QFile::Permissions(0x7755));
    publish("1.0.1.2.0", 2);
    QCOMPARE(probe({}, false).lines.last(), QStringLiteral("download: ok"));
    update::ClientOptions options;
    options.config.APP_NAME = "KELM";
    options.config.PUBLIC_KEY = publish::public_text(root_);
    options.config.UPDATE_URLS = {url()};
    options.data_dir = data_;
    update::UpdateClient client(options);
    const auto found = client.check("KELM", "1.0.0");
    const update::InstallResult staged = found.update->prepare_install(program_);
    QVERIFY2(staged.ok, qPrintable(staged.error));
    // The folder goes away under the helper's feet: the swap cannot be done.
    const QString moved = program_ + "-elsewhere";
    QString error;
    auto lock = update::take_install_lock(QDir(data_).filePath("install.lock"), &error);
    QVERIFY(lock);
    QVERIFY(update::start_install_helper(QStringLiteral(KELM_UPDATE_HELPER), lock->path(), staged.staged, "1.0.1.2.0",
                                         &error));
    QVERIFY(QFile::rename(program_, moved));
    QVERIFY(QFile::link(moved, program_));  // a link: the exchange of folders refuses it
    lock->release();
    QTRY_VERIFY_WITH_TIMEOUT(update::read_install_failure(data_, program_).has_value(), 20000);
    const auto failure = update::read_install_failure(data_, program_);
    QCOMPARE(failure->version, QStringLiteral("1.0.1.2.0"));
    // About the archive the helper was handed.
    QCOMPARE(failure->archive, staged.staged.archive);
    QVERIFY(!failure->told);
    // The old version starts again.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
    QVERIFY(!QFile::exists(staged.staged.staged_dir));
  }

  // An install that fails where its record cannot be written either (a folder stands in
  // the record's place): the helper says so, instead of ending as if the next start
  // would know not to try the version again.
  void helper_says_when_the_failure_is_not_recorded() {
    QVERIFY(QDir().mkpath(update::install_failure_path(data_, program_)));
    const QString lock = QDir(data_).filePath("install.lock");
    write_all(lock, {});
    QProcess helper;
    helper.start(QStringLiteral(KELM_UPDATE_HELPER), {lock, QDir(work_).filePath("no-staged-folder"), program_,
                                                      QDir(work_).filePath("no-program"), QStringLiteral("1.0.1.2.0")});
    QVERIFY(helper.waitForFinished(60000));
    QCOMPARE(helper.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(helper.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("the failed install of 1.0.1.2.0 could not be recorded")), qPrintable(said));
    QVERIFY(program_file("KELM").contains("version 1"));
  }

  // The helper leaves the version it installed for the next start to confirm.
  void helper_leaves_the_installed_version() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    QCOMPARE(probe({}, false).lines.last(), QStringLiteral("download: ok"));
    const auto found = client().check("KELM", "1.0.0");
    QVERIFY(found.update);
    const update::InstallResult staged = found.update->prepare_install(program_);
    QVERIFY2(staged.ok, qPrintable(staged.error));
    QString error;
    auto lock = update::take_install_lock(QDir(data_).filePath("install.lock"), &error);
    QVERIFY(lock);
    QVERIFY(update::start_install_helper(QStringLiteral(KELM_UPDATE_HELPER), lock->path(), staged.staged, "1.0.1.2.0",
                                         &error));
    lock->release();
    QTRY_VERIFY_WITH_TIMEOUT(program_file("only-2.txt") == "only", 20000);
    QTRY_COMPARE_WITH_TIMEOUT(update::read_installed_version(data_, program_).value_or(update::InstalledNote{}).version,
                              QStringLiteral("1.0.1.2.0"), 5000);
    // Noted with the archive it came from and the folder as the swap left it.
    const auto note = update::read_installed_version(data_, program_);
    QCOMPARE(note->archive, staged.staged.archive);
    QCOMPARE(note->fingerprint, update::folder_fingerprint(program_));
  }

  // Another instance running from the program folder holds its shared lock, as every
  // instance does from its start: the instance about to end for the install sees it,
  // whether it holds its own lock (the program) or not.
  void another_instance_is_seen_data() {
    QTest::addColumn<bool>("own_lock");
    QTest::newRow("with its own lock") << true;
    QTest::newRow("without a lock") << false;
  }
  void another_instance_is_seen() {
    QFETCH(bool, own_lock);
    const QByteArray folder = QFile::encodeName(program_);
    int own = -1;
    const auto close_own = qScopeGuard([&] {
      if (own >= 0) ::close(own);
    });
    FolderLockHolder other;
    QVERIFY(other.start(program_));
    if (own_lock) {
      own = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      QVERIFY(own >= 0 && ::flock(own, LOCK_SH) == 0);
    }
    // Seen (as this user's) by a look and by a claim alike; neither takes the folder.
    QCOMPARE(update::claim_program_folder(program_, false).other, update::OtherInstance::ThisUser);
    const update::FolderClaim refused = update::claim_program_folder(program_, true);
    QVERIFY(!refused.claimed());
    QCOMPARE(refused.other, update::OtherInstance::ThisUser);
    QVERIFY2(refused.error.contains("another instance"), qPrintable(refused.error));
    other.stop();
    // A look leaves this process's own shared lock as it was.
    const update::FolderClaim look = update::claim_program_folder(program_, false);
    QCOMPARE(look.other, update::OtherInstance::None);
    QVERIFY2(look.error.isEmpty(), qPrintable(look.error));
    if (own_lock) {
      const int probe = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      QVERIFY(::flock(probe, LOCK_EX | LOCK_NB) != 0);
      QVERIFY(::flock(probe, LOCK_SH | LOCK_NB) == 0);
      ::close(probe);
    }
    const update::FolderClaim claimed = update::claim_program_folder(program_, true);
    QVERIFY2(claimed.claimed(), qPrintable(claimed.error));
    if (own_lock) {
      // Claimed: this process alone holds the folder now.
      const int probe = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      QVERIFY(::flock(probe, LOCK_SH | LOCK_NB) != 0);
      ::close(probe);
    }
  }

  // A program folder whose parent takes no new folder (immutable; the same as a
  // system-wide folder the user cannot write) is found before anything is unpacked,
  // and the failure is lasting.
  void parent_that_takes_no_swap_is_found_first() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    QCOMPARE(probe({}, false).lines.last(), QStringLiteral("download: ok"));
    const QString parent = QFileInfo(program_).absolutePath();
    if (!kelm_test::set_immutable(parent, true)) QSKIP("this file system or user cannot make a folder immutable");
    const auto restore = qScopeGuard([&] { kelm_test::set_immutable(parent, false); });
    const auto found = client().check("KELM", "1.0.0");
    QVERIFY(found.update && found.update->is_downloaded());
    const update::InstallResult staged = found.update->prepare_install(program_);
    QVERIFY(!staged.ok);
    QVERIFY2(staged.lasting, qPrintable(staged.error));
    QVERIFY2(staged.error.contains(parent + " is immutable"), qPrintable(staged.error));
    // Nothing was unpacked into the client's folder.
    QCOMPARE(QDir(data_).entryList({"unpack-*"}, QDir::AllEntries | QDir::Hidden), QStringList());
  }

  // A manifest older than the one this program folder last accepted (a mirror that
  // stopped, a replayed file) is refused as a stale channel: nothing is offered, nothing
  // installed, and the archive kept for the newer version stays. The newer channel
  // served again is offered as before.
  void older_manifest_is_refused_as_stale() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    const QString versions = QDir(channel_).filePath("versions-linux.gz");
    const QByteArray older = read_all(versions);
    publish("1.0.2.2.0", 3);
    const QByteArray newer = read_all(versions);
    ProbeRun run = probe({}, false);
    QCOMPARE(run.lines.value(2), QStringLiteral("check: update 1.0.2.2.0"));
    QCOMPARE(run.lines.last(), QStringLiteral("download: ok"));
    const QString kept = QDir(data_).filePath("archives/KELM-1.0.2.2.0.tar.gz");
    QVERIFY(QFile::exists(kept));
    const QByteArray kept_bytes = read_all(kept);

    write_all(versions, older);
    run = probe();
    const QStringList checks = run.lines.filter(QRegularExpression("^check: "));
    QCOMPARE(checks.size(), 1);
    QVERIFY2(checks.first().startsWith("check: stale ") && checks.first().contains("serial 2") &&
                 checks.first().contains("serial 3"),
             qPrintable(run.lines.join(" | ")));
    QVERIFY(run.lines.filter(QRegularExpression("^(download|install): ")).isEmpty());
    QCOMPARE(read_all(kept), kept_bytes);
    QVERIFY(program_file("KELM").contains("version 1"));

    write_all(versions, newer);
    run = probe({}, false);
    QCOMPARE(run.lines, QStringList({"fetch: keys.gz", "fetch: versions-linux.gz", "check: update 1.0.2.2.0",
                                     "download: ok"}));
  }

  // The root key hands down a new application key (keys rotated) under a higher generation:
  // the channel signed with it starts afresh, whatever serial the old key's channel had
  // reached; from then on its own serial counts. A channel from before generations (its
  // keys.gz names none) rotates as it did, and the publisher's next add, which gives its
  // keys.gz a generation, reaches the installation as a new channel.
  void rotated_keys_start_afresh_data() {
    QTest::addColumn<bool>("before_generations");
    QTest::newRow("keys.gz with generations") << false;
    QTest::newRow("a channel from before generations") << true;
  }
  void rotated_keys_start_afresh() {
    QFETCH(bool, before_generations);
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    publish("1.0.2.2.0", 3);
    const QString keys = QDir(channel_).filePath("keys.gz");
    const qint64 generation = update::parse_keys_file(read_all(keys))->generation;
    QVERIFY(generation > 0);
    if (before_generations) write_all(keys, publish::make_keys_file(root_, app_));
    QVERIFY(probe({}, false).lines.contains("check: update 1.0.2.2.0"));
    Json doc = manifest();
    app_ = publish::generate_key();
    write_all(keys, before_generations ? publish::make_keys_file(root_, app_)
                                       : publish::make_keys_file(root_, app_, generation + 1));
    doc["serial"] = 1;
    write_manifest(doc);
    QVERIFY2(probe({}, false).lines.contains("check: update 1.0.2.2.0"), "the rotated channel is refused");
    doc["serial"] = 0;
    write_manifest(doc);
    const QStringList checks = probe({}, false).lines.filter(QRegularExpression("^check: "));
    QVERIFY2(checks.size() == 1 && checks.first().startsWith("check: stale "), qPrintable(checks.join(" | ")));
    if (!before_generations) return;
    // The next proper release: add verifies the channel (the manifest of serial 0 is the
    // current key's) and publishes.
    publish("1.0.3.2.0", 4);
    QVERIFY(update::parse_keys_file(read_all(keys))->generation > 0);
    QVERIFY2(probe({}, false).lines.contains("check: update 1.0.3.2.0"), "the next release does not reach it");
  }

  // An installation that took a rotation refuses the key file from before it served again:
  // with a manifest the rotated-out key signed (listing a newer version), or with the whole
  // channel from before the rotation. Told as an older channel; nothing is offered, and the
  // kept archive of the newer version stays.
  void replayed_key_file_is_refused_data() {
    QTest::addColumn<bool>("whole_channel");
    QTest::newRow("the old key file and a manifest the rotated-out key signed") << false;
    QTest::newRow("the whole channel from before the rotation") << true;
  }
  void replayed_key_file_is_refused() {
    QFETCH(bool, whole_channel);
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    const QString keys = QDir(channel_).filePath("keys.gz");
    const QString versions = QDir(channel_).filePath("versions-linux.gz");
    const QByteArray old_keys = read_all(keys), old_manifest = read_all(versions);
    const publish::SigningKey rotated_out = app_;
    QVERIFY(probe({}, false).lines.contains("check: update 1.0.1.2.0"));
    app_ = publish::generate_key();
    publish("1.0.2.2.0", 3);
    ProbeRun run = probe({}, false);
    QVERIFY2(run.lines.contains("check: update 1.0.2.2.0") && run.lines.last() == "download: ok",
             qPrintable(run.lines.join(" | ")));
    const QString kept = QDir(data_).filePath("archives/KELM-1.0.2.2.0.tar.gz");
    const QByteArray kept_bytes = read_all(kept);
    QVERIFY(!kept_bytes.isEmpty());

    write_all(keys, old_keys);
    if (whole_channel) {
      write_all(versions, old_manifest);
    } else {
      Json doc = manifest();
      doc["updates"]["KELM"]["1.0.3.2.0"] = doc["updates"]["KELM"]["1.0.2.2.0"];
      doc["latest"]["KELM"]["stable"]["linux"] = "1.0.3.2.0";
      doc["serial"] = 1000;
      write_all(versions, publish::sign_manifest(doc, rotated_out));
    }
    run = probe();
    const QStringList checks = run.lines.filter(QRegularExpression("^check: "));
    QVERIFY2(checks.size() == 1 && checks.first().startsWith("check: stale ") && checks.first().contains("older"),
             qPrintable(run.lines.join(" | ")));
    QVERIFY(run.lines.filter(QRegularExpression("^(download|install): ")).isEmpty());
    QCOMPARE(read_all(kept), kept_bytes);
    QVERIFY(program_file("KELM").contains("version 1"));
  }

  // A key file whose generation was changed after the root key signed it is not the root
  // key's: refused as any forged key file is.
  void key_file_generation_is_signed_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("generation raised") << "raised";
    QTest::newRow("generation signature of another generation") << "other";
    QTest::newRow("generation given as text") << "text";
  }
  void key_file_generation_is_signed() {
    QFETCH(QString, change);
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    const QString keys = QDir(channel_).filePath("keys.gz");
    Json doc = *parse_json(*update::gunzip(read_all(keys), 1 << 16).data);
    QVERIFY(doc.contains("generation") && doc["generation"].is_number_integer());
    const qint64 generation = doc["generation"].get<qint64>();
    if (change == u"raised") doc["generation"] = generation + 1;
    if (change == u"other") {
      const Json signed_other = *parse_json(
          *update::gunzip(publish::make_keys_file(root_, app_, generation + 1), 1 << 16).data);
      doc["generation_signature"] = signed_other["generation_signature"];
    }
    if (change == u"text") doc["generation"] = std::to_string(generation);
    write_all(keys, update::gzip(QByteArray::fromStdString(doc.dump())));
    const QStringList checks = probe({}, false).lines.filter(QRegularExpression("^check: "));
    QVERIFY2(checks.size() == 1 && checks.first().startsWith("check: failed keys.gz"), qPrintable(checks.join(" | ")));
  }

  // A rotation stopped between its renames (keys.gz handing down the new key and its
  // generation, the manifest still the old key's): every installation still verifies the
  // channel, the one that checked before and one that never did, and nothing new is
  // taken from the old key. The next add completes the rotation.
  void rotation_stopped_between_its_renames() {
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    QVERIFY(probe({}, false).lines.contains("check: update 1.0.1.2.0"));
    const QString keys = QDir(channel_).filePath("keys.gz");
    const QByteArray old_keys = read_all(keys);
    const publish::SigningKey rotated_out = app_;
    app_ = publish::generate_key();
    publish::AddOptions add;
    add.check_release = false;
    add.allow_single_program = true;
    add.channel_dir = channel_;
    add.manifest_name = update::manifest_name("linux");
    add.version = "1.0.2.2.0";
    add.archive = QDir(work_).filePath("KELM-1.0.2.2.0.tar.gz");
    write_archive(add.archive, ArchiveKind::TarGz, program_entries(3));
    add.before_rename = [](const QString &name) { return name != u"versions-linux.gz"; };
    QString error;
    QVERIFY(!publish::add_version(add, root_, app_, &error));
    QVERIFY2(read_all(keys) != old_keys, "keys.gz was not renamed before the manifest");
    QCOMPARE(update::parse_keys_file(read_all(keys))->app_public, publish::public_text(app_));
    QCOMPARE(probe({}, false).lines, QStringList({"fetch: keys.gz", "fetch: versions-linux.gz",
                                                  "check: update 1.0.1.2.0", "download: ok"}));
    const QString other_data = data_ + "-never-checked";
    QCOMPARE(probe({"--data-dir", other_data}, false).lines.filter(QRegularExpression("^check: ")),
             QStringList{"check: update 1.0.1.2.0"});
    // The old key signs nothing new in that state.
    const QString versions = QDir(channel_).filePath("versions-linux.gz");
    const QByteArray served = read_all(versions);
    Json doc = manifest();
    doc["serial"] = doc["serial"].get<qint64>() + 1;
    write_all(versions, publish::sign_manifest(doc, rotated_out));
    QVERIFY(probe({}, false).lines.filter(QRegularExpression("^check: failed ")).size() == 1);
    write_all(versions, served);
    add.before_rename = nullptr;
    QVERIFY2(publish::add_version(add, root_, app_, &error), qPrintable(error));
    QVERIFY(probe({}, false).lines.contains("check: update 1.0.2.2.0"));
  }

  // Before anything is fetched, the listed size and the room unpacking it takes are
  // weighed against the free space of the disk the archive goes to (a real small tmpfs).
  // Too little is told with both figures, and nothing is fetched or written.
  void download_needs_room_on_its_disk_data() {
    QTest::addColumn<qint64>("listed_size");  // 0: the archive's own
    QTest::addColumn<bool>("larger_than_the_disk");  // the archive served is
    QTest::addColumn<bool>("room");
    QTest::newRow("2 GiB listed") << (qint64{2} << 30) << false << false;
    QTest::newRow("the archive fits, unpacking it does not") << qint64{600 * 1024} << false << false;
    QTest::newRow("an archive larger than the disk") << qint64{0} << true << false;
    QTest::newRow("room enough") << qint64{0} << false << true;
  }
  void download_needs_room_on_its_disk() {
    QFETCH(qint64, listed_size);
    QFETCH(bool, larger_than_the_disk);
    QFETCH(bool, room);
    SmallDisk disk(1024 * 1024);
    QString why;
    if (!disk.mount(&why)) QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + why));
    data_ = disk.path();
    publish("1.0.0.2.0", 1);
    if (larger_than_the_disk) {
      QList<ArchiveEntry> entries = program_entries(2);
      entries.append({"KELM/large.bin", AE_IFREG, 0644, random_bytes(1536 * 1024, 5), {}, {}});
      publish_file("1.0.1.2.0",
                   write_archive(QDir(work_).filePath("KELM-1.0.1.2.0.tar.gz"), ArchiveKind::TarGz, entries));
    } else {
      publish("1.0.1.2.0", 2);
    }
    if (listed_size > 0) {
      Json doc = manifest();
      doc["updates"]["KELM"]["1.0.1.2.0"]["linux"]["file_size"] = listed_size;
      write_manifest(doc);
    }
    const ProbeRun run = probe({}, false);
    QCOMPARE(run.lines.value(2), QStringLiteral("check: update 1.0.1.2.0"));
    if (room) {
      QCOMPARE(run.lines.last(), QStringLiteral("download: ok"));
      return;
    }
    const QString said = run.lines.last();
    QVERIFY2(said.startsWith("download: failed Not enough free space"), qPrintable(said));
    // Both figures: what it needs, and what is free.
    const QString listed_text = listed_size >= (qint64{1} << 30) ? QStringLiteral("2.0 GiB")
                                : listed_size > 0                 ? QStringLiteral("600 KiB")
                                                                  : QStringLiteral("1.5 MiB");
    QVERIFY2(said.contains(listed_text), qPrintable(said));
    QVERIFY2(said.contains(QRegularExpression("[0-9.]+ (KiB|MiB) (are )?free")), qPrintable(said));
    QVERIFY(run.lines.filter("fetch: KELM-1.0.1.2.0").isEmpty());
    QCOMPARE(QDir(data_).entryList({"archives"}, QDir::Dirs).isEmpty()
                 ? QStringList()
                 : QDir(data_ + "/archives").entryList(QDir::Files | QDir::Hidden),
             QStringList());
  }

  // Everything an install writes is weighed on the disk it goes to, before anything is
  // written there: the download and its unpacking in the client's folder, the copy of the
  // installed program folder and the new version's files beside the program. Folders on
  // one disk add their needs up. Too little is told with the figures and the folder. The
  // unpacked size is an estimate until the archive is unpacked: it is weighed again then,
  // before the copy; and what fills the disk all the same is told with the system's reason.
  void install_needs_room_for_all_it_writes_data() {
    QTest::addColumn<QString>("small");       // what is on the small disk: "both", "program" or "data"
    QTest::addColumn<qint64>("free_kib");     // left free there
    QTest::addColumn<qint64>("zeros_kib");    // the new version also holds a file of zeros this large
    QTest::addColumn<qint64>("shared_kib");   // both versions hold a file this large, packed to about a third
    QTest::addColumn<bool>("downloaded");     // at an earlier sign-in, while there was room
    QTest::addColumn<QString>("refused");     // "download", "install" or empty (installed)
    QTest::addColumn<QString>("said");        // what the refusal says, beyond the figures
    QTest::newRow("one disk, room for the download, not for the copy")
        << "both" << qint64{480} << qint64{0} << qint64{0} << false << "download"
        << "Not enough free space for the update in ";
    QTest::newRow("the program folder's own disk") << "program" << qint64{300} << qint64{0} << qint64{0} << false
                                                   << "download" << "Not enough free space for the update in ";
    QTest::newRow("the client's folder on a small disk with room")
        << "data" << qint64{300} << qint64{0} << qint64{0} << false << "" << "";
    QTest::newRow("one disk with room for all") << "both" << qint64{1000} << qint64{0} << qint64{0} << false << ""
                                                << "";
    // The new version replaces the installed one's files: what it lays over the copy takes
    // their room, not room of its own (about 1.25 MiB written, 1.45 MiB free).
    QTest::newRow("one disk, a new version as large as the installed one")
        << "both" << qint64{1450} << qint64{0} << qint64{300} << false << "" << "";
    QTest::newRow("downloaded before, the disk filled since")
        << "both" << qint64{350} << qint64{0} << qint64{0} << true << "install"
        << "Not enough free space for the update in ";
    QTest::newRow("unpacked far larger than the archive")
        << "both" << qint64{1100} << qint64{700} << qint64{0} << false << "install"
        << "Not enough free space for the update in ";
    QTest::newRow("unpacking fills the disk")
        << "both" << qint64{900} << qint64{1200} << qint64{0} << false << "install" << qt_error_string(ENOSPC);
  }
  void install_needs_room_for_all_it_writes() {
    QFETCH(QString, small);
    QFETCH(qint64, free_kib);
    QFETCH(qint64, zeros_kib);
    QFETCH(qint64, shared_kib);
    QFETCH(bool, downloaded);
    QFETCH(QString, refused);
    QFETCH(QString, said);
    SmallDisk disk(4 * 1024 * 1024);
    QString why;
    if (!disk.mount(&why)) QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + why));
    if (small != u"data") program_ = QDir(disk.path()).filePath("KELM");
    if (small != u"program") data_ = QDir(disk.path()).filePath("data");
    QVERIFY(QDir().mkpath(data_));
    // An installed program of about 390 KiB, most of it incompressible.
    install_version_one();
    write_all(QDir(program_).filePath("user-data.bin"), random_bytes(320 * 1024, 3));
    publish("1.0.0.2.0", 1);
    QList<ArchiveEntry> entries = program_entries(2);
    if (zeros_kib > 0) entries.append({"KELM/zeros.bin", AE_IFREG, 0644, QByteArray(zeros_kib * 1024, '\0'), {}, {}});
    if (shared_kib > 0) {
      const QByteArray shared = random_bytes(shared_kib * 1024 / 3, 9) + QByteArray(shared_kib * 1024 * 2 / 3, '\0');
      write_all(QDir(program_).filePath("shared.bin"), shared);
      entries.append({"KELM/shared.bin", AE_IFREG, 0644, shared + "2", {}, {}});
    }
    publish_file("1.0.1.2.0",
                 write_archive(QDir(work_).filePath("KELM-1.0.1.2.0.tar.gz"), ArchiveKind::TarGz, entries));
    if (downloaded) QCOMPARE(probe({}, false).lines.last(), QStringLiteral("download: ok"));
    const QStringList before = program_tree();
    const QByteArray user_data = program_file("user-data.bin");
    disk.fill(free_kib * 1024);
    const ProbeRun run = probe();
    disk.empty();
    QVERIFY2(run.lines.contains("check: update 1.0.1.2.0"), qPrintable(run.lines.join(u'\n')));
    const QString last = run.lines.value(run.lines.size() - 1);
    const auto beside_program = [&] {
      return QDir(QFileInfo(program_).absolutePath())
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
          .filter(".update-");
    };
    QCOMPARE(beside_program(), QStringList());
    QCOMPARE(QDir(data_).entryList({"unpack-*"}, QDir::Dirs | QDir::Hidden), QStringList());
    if (refused.isEmpty()) {
      QCOMPARE(last, QStringLiteral("install: ok"));
      QVERIFY(program_file("KELM").contains("version 2"));
      QCOMPARE(program_file("user-data.bin"), user_data);
      return;
    }
    QVERIFY2(last.startsWith(refused + ": failed "), qPrintable(run.lines.join(u'\n')));
    QVERIFY2(last.contains(said), qPrintable(last));
    if (said.startsWith("Not enough free space")) {
      // The folders on the disk that lacks the room, what the update needs there and what
      // is free.
      // (Once the archive is unpacked, only the program's disk is still to be written.)
      if (small != u"data") QVERIFY2(last.contains(program_), qPrintable(last));
      if (small != u"program" && refused == u"download") QVERIFY2(last.contains(data_), qPrintable(last));
      QVERIFY2(last.contains(QRegularExpression("needs [0-9.]+ (KiB|MiB)")), qPrintable(last));
      QVERIFY2(last.contains(QRegularExpression("[0-9.]+ (KiB|MiB) (are )?free")), qPrintable(last));
    }
    // Nothing was fetched that there was no room for.
    if (refused == u"download") QVERIFY(run.lines.filter("fetch: KELM-1.0.1.2.0").isEmpty());
    QCOMPARE(program_tree(), before);
    QVERIFY(program_file("KELM").contains("version 1"));
  }

  // A copy of the program folder that fails all the same (here a file-size limit below a
  // file of the installed program) names the file and the system's reason.
  void failed_copy_names_the_reason() {
    write_all(QDir(program_).filePath("user-data.bin"), random_bytes(320 * 1024, 3));
    publish("1.0.0.2.0", 1);
    publish("1.0.1.2.0", 2);
    const QStringList before = program_tree();
    ProbeRun run;
    {
      // The probe is a process of its own: the limit it starts with holds for it alone.
      const FileSizeLimit limit(200 * 1024);
      run = probe();
    }
    const QString last = run.lines.value(run.lines.size() - 1);
    QVERIFY2(last.startsWith("install: failed ") && last.contains(QDir(program_).filePath("user-data.bin")) &&
                 last.contains(qt_error_string(EFBIG)),
             qPrintable(run.lines.join(u'\n')));
    QCOMPARE(program_tree(), before);
  }

  // A refused archive (its hash is not the one the signed manifest lists) is told as
  // such, apart from one that could not be fetched.
  void refused_archive_is_marked() {
    publish("1.0.1.2.0", 2);
    const QString archive = QDir(channel_).filePath("KELM-1.0.1.2.0.tar.gz");
    QByteArray bytes = read_all(archive);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    write_all(archive, bytes);
    const auto found = client().check("KELM", "1.0.0");
    QVERIFY(found.update);
    QCOMPARE(found.manifest_digest.size(), 64);
    const update::DownloadResult got = found.update->download({});
    QVERIFY(!got.ok);
    QVERIFY(got.refused);
    QFile::remove(archive);
    const update::DownloadResult missing = found.update->download({});
    QVERIFY(!missing.ok);
    QVERIFY(!missing.refused);
  }

 private:
  update::UpdateClient client() {
    update::ClientOptions options;
    options.config.APP_NAME = "KELM";
    options.config.PUBLIC_KEY = publish::public_text(root_);
    options.config.UPDATE_URLS = {url()};
    options.data_dir = data_;
    return update::UpdateClient(options);
  }
};

QTEST_GUILESS_MAIN(TestUpdateClient)
#include "tst_update_client.moc"
