// The main window's update check: the setting, the configuration file, the messages,
// the progress dialog and its worker, Cancel, and the hand-over to the install.
#include <QtTest>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "folder_lock_holder.h"
#include "full_disk.h"
#include "immutable_folder.h"
#include "printed.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_MainWindow/update_flow.h"
#include "KELM_MainWindow/update_thread.h"
#include "archive_writer.h"
#include "core/store.h"
#include "store_helpers.h"
#include "publisher.h"
#include "scripted_server.h"
#include "services/client_config.h"
#include "services/update_client.h"
#include "services/update_crypto.h"
#include "services/update_restart.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"

#include <QProgressDialog>

using namespace kelm;

namespace {

using kelm::test::printed;

// The names made in a folder while it lives (inotify queues them all, however short-lived
// what they name).
class CreatedNames {
 public:
  explicit CreatedNames(const QString &folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO);
  }
  ~CreatedNames() {
    if (fd_ >= 0) ::close(fd_);
  }
  CreatedNames(const CreatedNames &) = delete;
  CreatedNames &operator=(const CreatedNames &) = delete;
  QStringList names() const {
    QStringList found;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
        if (event->len > 0) found << QFile::decodeName(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return found;
  }

 private:
  int fd_;
};

QList<ArchiveEntry> program_entries(int n) {
  return {{"KELM/KELM", AE_IFREG, 0755, "program " + QByteArray::number(n), {}, {}},
          {"KELM/data.bin", AE_IFREG, 0644, random_bytes(256 * 1024, 11), {}, {}}};
}

// Lets the window's update flow end what it started: its worker, if it has one, has
// returned and what it queued for the window has run. A box or request counted after this
// is every one the flow makes, with no pause that a slow machine could outlast.
bool flow_settled(kelm::MainWindow &w) {
  kelm::UpdateThread *thread = w.update_flow->update_thread;
  if (thread && !QTest::qWaitFor([thread] { return thread->isFinished(); }, 60000)) return false;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  return true;
}

}  // namespace

class TestUpdateCheck : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  publish::SigningKey root_, app_;
  QString channel_, config_dir_, program_;
  std::unique_ptr<StandinProcess> standin_;
  int installs_ = 0;
  UpdateFlow::Hooks hooks_;

  void write_config(const QStringList &urls) {
    update::ClientConfig config;
    config.APP_NAME = "KELM";
    config.PUBLIC_KEY = publish::public_text(root_);
    config.UPDATE_URLS = urls;
    config.MAX_DOWNLOAD_RETRIES = 0;
    write_all(QDir(config_dir_).filePath("client_config.json"), update::client_config_json(config));
  }

  void publish_version(const QString &version, int n, bool patch = false) {
    const QString archive = write_archive(QDir(dir_.path()).filePath("KELM-" + version + ".tar.gz"),
                                          update::ArchiveKind::TarGz, program_entries(n));
    add_to_channel(version, archive, patch);
  }

  // Publishes `archive` as `version` with --replace: the tests share one channel, and each
  // publishes its own 1.0.1.2.0 over the one before.
  void add_to_channel(const QString &version, const QString &archive, bool patch) {
    publish::AddOptions add;
    // The program here is a stand-in, not KELM's runtime folder of that version.
    add.check_release = false;
    add.replace = true;
    add.channel_dir = channel_;
    add.manifest_name = update::manifest_name("linux");
    add.version = version;
    add.archive = archive;
    add.with_patch = patch;
    QString error;
    QVERIFY2(publish::add_version(add, root_, app_, &error), qPrintable(error));
    // New bytes for a listed name go in under a name of their own; published once more, they
    // take the plain name again, which the tests name.
    const Json listed = publish::read_manifest(channel_, add.manifest_name, &error)["updates"]["KELM"];
    if (to_q(listed[to_std(version)]["linux"]["filename"].get<std::string>()) != QFileInfo(archive).fileName())
      QVERIFY2(publish::add_version(add, root_, app_, &error), qPrintable(error));
  }

  QList<ui::ShownBox> boxes() const { return ui::MessageBoxes::shown(); }

 private slots:
  void initTestCase() {
    root_ = publish::generate_key();
    app_ = publish::generate_key();
    channel_ = dir_.filePath("channel");
    QDir().mkpath(channel_);
    publish_version("1.0.0.2.0", 1);
    StandinOptions options;
    options.args = {"--updates", channel_};
    standin_ = std::make_unique<StandinProcess>(options);
    QVERIFY2(standin_->is_running(), qPrintable(standin_->error()));
  }

  void init() {
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
    store_setting(keys::auto_update, QStringLiteral("on"));
    ui::MessageBoxes::clear_shown();
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
    config_dir_ = dir_.filePath(QString("config-") + QTest::currentTestFunction());
    program_ = dir_.filePath(QString("program-") + QTest::currentTestFunction());
    QDir().mkpath(config_dir_);
    QDir().mkpath(program_);
    write_all(QDir(program_).filePath("KELM"), "program 1");
    QDir(update::default_data_dir()).removeRecursively();
    installs_ = 0;
    hooks_ = {};
    hooks_.config_dir = config_dir_;
    hooks_.program_dir = program_;
    hooks_.install_and_restart = [this](update::AppUpdate &, const update::InstallResult &staged) {
      ++installs_;
      return staged.ok && update::commit_install(staged.staged).ok;
    };
    MainWindow::before_pages_hook = nullptr;
  }

  void cleanupTestCase() {
    MainWindow::before_pages_hook = nullptr;
  }

  void off_means_no_check() {
    ScriptedServer server;
    write_config({server.base_url() + "/u/"});
    store_setting(keys::auto_update, QStringLiteral("off"));
    { MainWindow w(hooks_); }
    store_setting(keys::auto_update, QVariant());
    { MainWindow w(hooks_); }
    QCOMPARE(boxes().size(), 0);
    QCOMPARE(server.requests().size(), 0);
  }

  void missing_configuration() {
    MainWindow w(hooks_);
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].kind, ui::BoxKind::Critical);
    QCOMPARE(boxes()[0].title, QStringLiteral("Configuration Error"));
    QCOMPARE(boxes()[0].text, QStringLiteral("Required configuration file is missing. Update check cannot proceed."));
    QCOMPARE(w.stacked_widget->count(), 6);
  }

  void latest_version() {
    write_config({standin_->base_url() + "/updates"});
    QByteArray out = printed([&] {
      MainWindow w(hooks_);
      QCOMPARE(w.stacked_widget->count(), 6);
    });
    QVERIFY(out.contains("No updates available.\n"));
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].kind, ui::BoxKind::Information);
    QCOMPARE(boxes()[0].title, QStringLiteral("No Updates"));
    QCOMPARE(boxes()[0].text, QStringLiteral("You are running the latest version."));
  }

  // A check that could not reach or verify the server says why; the window opens.
  void failed_check_is_told_data() {
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unreachable") << "unreachable"
                                 << "The update server could not be reached";
    QTest::newRow("other root key") << "other root"
                                    << "keys.gz is not signed by the trusted root key";
    QTest::newRow("configuration lacks a value") << "lacks"
                                                 << "client_config.json lacks PUBLIC_KEY";
    QTest::newRow("configuration not JSON") << "junk"
                                            << "client_config.json is not a JSON object";
    QTest::newRow("plain http off this machine") << "remote http"
                                                 << "The update server could not be reached";
  }
  void failed_check_is_told() {
    QFETCH(QString, config);
    QFETCH(QString, reason);
    const QString file = QDir(config_dir_).filePath("client_config.json");
    if (config == u"unreachable") write_config({"http://127.0.0.1:1/updates/"});
    if (config == u"remote http") write_config({"http://192.0.2.1/updates/"});
    if (config == u"other root") {
      write_config({standin_->base_url() + "/updates/"});
      auto doc = *parse_json(read_all(file));
      doc["PUBLIC_KEY"] = to_std(publish::public_text(publish::generate_key()));
      write_all(file, dump_json(doc));
    }
    if (config == u"lacks") {
      write_config({standin_->base_url() + "/updates/"});
      auto doc = *parse_json(read_all(file));
      doc.erase("PUBLIC_KEY");
      write_all(file, dump_json(doc));
    }
    if (config == u"junk") write_all(file, "APP_NAME = KELM");
    const QByteArray out = printed([&] {
      MainWindow w(hooks_);
      QCOMPARE(w.stacked_widget->count(), 6);
    });
    QVERIFY(!out.contains("No updates available."));
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].kind, ui::BoxKind::Warning);
    QCOMPARE(boxes()[0].title, QStringLiteral("Update Failed"));
    QVERIFY2(boxes()[0].text.startsWith("Could not check for updates: " + reason), qPrintable(boxes()[0].text));
  }

  void update_downloaded_and_installed() {
    publish_version("1.0.1.2.0", 2);
    write_config({standin_->base_url() + "/updates/"});
    {
      MainWindow w(hooks_);
      QVERIFY(w.update_flow->progress_dialog);
      QCOMPARE(w.update_flow->progress_dialog->windowTitle(), QStringLiteral("Updating"));
      QCOMPARE(w.update_flow->progress_dialog->labelText(), QStringLiteral("Downloading update..."));
      QCOMPARE(w.update_flow->progress_dialog->windowModality(), Qt::ApplicationModal);
      QCOMPARE(w.update_flow->progress_dialog->minimum(), 0);
      QCOMPARE(w.update_flow->progress_dialog->maximum(), 100);
      QVERIFY(w.update_flow->update_thread);
      QCOMPARE(w.stacked_widget->count(), 6);  // the window is built while the download runs
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
      // The program says that it ends for the install before it vanishes.
      QCOMPARE(w.update_flow->progress_dialog->labelText(),
               QStringLiteral("KELM closes now to install version 1.0.1 and starts again."));
    }
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 2"));
    QCOMPARE(boxes().size(), 0);
    QCOMPARE(installs_, 1);
  }

  // An archive the server serves wrongly (its hash is not the signed one) is refused,
  // told as such once, and not fetched again at every sign-in. The server mended with the
  // right bytes (the manifest as it was) is fetched again once a day has passed.
  void refused_archive_is_fetched_again_after_a_day() {
    publish_version("1.0.1.2.0", 2);
    ScriptedServer server;
    const QByteArray good = serve_damaged_archive(server, "1.0.1.2.0");
    const auto archive_requests = [&server] { return asked_for_archive(server, "1.0.1.2.0"); };
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QDateTime clock = start;
    hooks_.now = [&clock] { return clock; };
    for (int run = 0; run < 3; ++run) {
      ui::MessageBoxes::clear_shown();
      // The third start: the server has been mended, the manifest is the same, and it is
      // still the same day.
      if (run == 2) {
        server.script("/u/KELM-1.0.1.2.0.tar.gz", ScriptedReply(200, good, "application/gzip"));
        clock = start.addSecs(23 * 3600);
      }
      {
        MainWindow w(hooks_);
        QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 60000);
        QVERIFY(flow_settled(w));
      }
      QCOMPARE(boxes().size(), 1);
      QCOMPARE(archive_requests(), 1);
      if (run == 0) {
        QCOMPARE(boxes()[0].kind, ui::BoxKind::Warning);
        QCOMPARE(boxes()[0].title, QStringLiteral("Update Failed"));
        QVERIFY2(boxes()[0].text.contains("was refused") && boxes()[0].text.contains("SHA-256") &&
                     boxes()[0].text.contains("in a day") && !boxes()[0].text.contains("could not be downloaded"),
                 qPrintable(boxes()[0].text));
      } else {
        QCOMPARE(boxes()[0].title, QStringLiteral("No Updates"));
        QVERIFY2(!boxes()[0].text.contains("latest version"), qPrintable(boxes()[0].text));
      }
    }
    QCOMPARE(installs_, 0);
    // A day after the refusal the archive is fetched again, and now it is the right one.
    clock = start.addSecs(25 * 3600);
    ui::MessageBoxes::clear_shown();
    {
      MainWindow w(hooks_);
      QVERIFY(w.update_flow->progress_dialog);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
    }
    QCOMPARE(archive_requests(), 2);
    QCOMPARE(boxes().size(), 0);
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 2"));
  }

  // Another archive of the refused version (the publisher's replacement, a new manifest)
  // is fetched at the next sign-in, without waiting for the day.
  void replaced_archive_of_a_refused_version_is_fetched() {
    publish_version("1.0.1.2.0", 2);
    ScriptedServer server;
    serve_version(server, "1.0.1.2.0");
    QByteArray bad = read_all(QDir(channel_).filePath("KELM-1.0.1.2.0.tar.gz"));
    bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 1);
    server.script("/u/KELM-1.0.1.2.0.tar.gz", ScriptedReply(200, bad, "application/gzip"));
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 60000);
    }
    QVERIFY2(boxes()[0].text.contains("was refused"), qPrintable(boxes()[0].text));
    publish_version("1.0.1.2.0", 6);
    serve_version(server, "1.0.1.2.0");
    ui::MessageBoxes::clear_shown();
    {
      MainWindow w(hooks_);
      QVERIFY(w.update_flow->progress_dialog);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
    }
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 6"));
  }

  // A download that fails says so in the words every failed download gets, and why.
  void failed_download_is_told_once() {
    publish_version("1.0.1.2.0", 2);
    ScriptedServer server;
    serve_version(server, "1.0.1.2.0");
    server.script("/u/KELM-1.0.1.2.0.tar.gz", ScriptedReply(404, "gone", "text/plain"));
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 60000);
      QVERIFY(flow_settled(w));
    }
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].kind, ui::BoxKind::Warning);
    QCOMPARE(boxes()[0].title, QStringLiteral("Update Failed"));
    QVERIFY2(boxes()[0].text.startsWith(QStringLiteral("The update could not be downloaded.\n\n")) &&
                 boxes()[0].text.contains("404"),
             qPrintable(boxes()[0].text));
    QCOMPARE(installs_, 0);
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 1"));
  }

  // A program folder on a disk without room for its copy and the new version's files:
  // nothing is downloaded or written, and the box says how much the update needs there and
  // how much is free, naming the folder; the next sign-in tries again.
  void program_folder_without_room() {
    SmallDisk disk(1024 * 1024);
    QString why;
    if (!disk.mount(&why)) QSKIP(qPrintable(why));
    // Only the program folder is on the small disk; the stores stay where the test keeps them.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qEnvironmentVariable("XDG_CONFIG_HOME"));
    publish_version("1.0.1.2.0", 2);
    write_config({standin_->base_url() + "/updates/"});
    program_ = QDir(disk.path()).filePath("KELM");
    QVERIFY(QDir().mkpath(program_));
    write_all(QDir(program_).filePath("KELM"), "program 1");
    write_all(QDir(program_).filePath("user-data.bin"), random_bytes(320 * 1024, 3));
    hooks_.program_dir = program_;
    disk.fill(300 * 1024);
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 60000);
      QVERIFY(flow_settled(w));
    }
    disk.empty();
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].title, QStringLiteral("Update Failed"));
    const QString text = boxes()[0].text;
    QVERIFY2(text.startsWith("The update could not be downloaded.\n\nNot enough free space for the update in " +
                             program_) &&
                 text.contains(QRegularExpression("needs [0-9.]+ (KiB|MiB)")) &&
                 text.contains(QRegularExpression("[0-9.]+ KiB are free")) && text.contains("tried again"),
             qPrintable(text));
    QCOMPARE(installs_, 0);
    QCOMPARE(tree_of(disk.path()), QStringList({"KELM", "KELM/KELM", "KELM/user-data.bin"}));
    QVERIFY(!QFile::exists(update::install_failure_path(update::default_data_dir(), program_)));
    QCOMPARE(QDir(QDir(update::default_data_dir()).filePath("archives")).entryList(QDir::Files | QDir::Hidden),
             QStringList());
  }

  // Cancel stops the download; nothing is installed and nothing is asked.
  void cancel_stops_the_download() {
    publish_version("1.0.1.2.0", 2);
    ScriptedServer server;
    server.script("/u/keys.gz", ScriptedReply(200, read_all(QDir(channel_).filePath("keys.gz")), "application/gzip"));
    server.script("/u/versions-linux.gz",
                  ScriptedReply(200, read_all(QDir(channel_).filePath("versions-linux.gz")), "application/gzip"));
    ScriptedReply hang;
    hang.hang = true;
    server.script("/u/KELM-1.0.1.2.0.tar.gz", hang);
    write_config({server.base_url() + "/u/"});
    MainWindow w(hooks_);
    QVERIFY(w.update_flow->progress_dialog && w.update_flow->progress_dialog->isVisible());
    QTRY_VERIFY(server.requests().size() == 3);
    auto *cancel = w.update_flow->progress_dialog->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    cancel->click();
    QVERIFY(w.update_flow->update_thread->stop_requested);
    QTRY_VERIFY_WITH_TIMEOUT(w.update_flow->update_thread->isFinished(), 10000);
    QVERIFY(flow_settled(w));
    QVERIFY(w.update_flow->update_thread->result.cancelled);
    QCOMPARE(installs_, 0);
    QCOMPARE(boxes().size(), 0);
    QVERIFY(!w.update_flow->progress_dialog->isVisible());
    QCOMPARE(QDir(update::default_data_dir() + "/archives").entryList(QDir::Files | QDir::Hidden), QStringList());
  }

  // The new folder handed over to the installer stays when the window goes: the helper
  // swaps it in only after the program has ended.
  void handed_over_folder_outlives_the_window() {
    publish_version("1.0.1.2.0", 2);
    write_config({standin_->base_url() + "/updates/"});
    QString staged_dir;
    hooks_.install_and_restart = [&](update::AppUpdate &, const update::InstallResult &prepared) {
      ++installs_;
      staged_dir = prepared.staged.staged_dir;
      return prepared.ok;
    };
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
    }
    QVERIFY(!staged_dir.isEmpty());
    const auto remove = qScopeGuard([&] { update::discard_staged({staged_dir, {}, {}, {}}); });
    QVERIFY(QFileInfo(staged_dir).isDir());
    QCOMPARE(read_all(QDir(staged_dir).filePath("KELM")), QByteArray("program 2"));
  }

  // Another process of this user holds the update lock when the install is to be
  // prepared: Cancel ends the wait at once instead of leaving the worker (and the GUI
  // thread that waits for it) blocked until the lock's long limit.
  void cancel_ends_the_wait_for_the_update_lock() {
    publish_version("1.0.1.2.0", 2);
    // Served from this thread: nothing reaches the worker before the test runs its loop,
    // so the hook below is connected in time.
    ScriptedServer server;
    serve_version(server, "1.0.1.2.0");
    int held = -1;
    MainWindow w(hooks_);
    QVERIFY(w.update_flow->update_thread);
    // Let go before the window goes: its end waits for the worker.
    const auto release = qScopeGuard([&] {
      if (held >= 0) ::close(held);
    });
    std::atomic<bool> locked{false};
    hold_update_lock_when_installing(w, held, locked);
    QTRY_VERIFY_WITH_TIMEOUT(locked.load(), 60000);
    QTRY_COMPARE(w.update_flow->progress_dialog->labelText(), QStringLiteral("Installing update..."));
    auto *cancel = w.update_flow->progress_dialog->findChild<QPushButton *>();
    QVERIFY(cancel);
    cancel->click();
    // The lock is polled every few tens of milliseconds; the limit is far beyond that.
    QTRY_VERIFY_WITH_TIMEOUT(w.update_flow->update_thread->isFinished(), 10000);
    QVERIFY(flow_settled(w));
    QVERIFY(!w.update_flow->update_thread->prepared.ok);
    QCOMPARE(installs_, 0);
    QCOMPARE(boxes().size(), 0);
    QCOMPARE(QDir(QFileInfo(program_).absolutePath())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                 .filter(".update-"),
             QStringList());
  }

  // An install that could not be prepared for a passing reason (another process of this
  // user held the update lock past the wait) is not recorded as failed: nothing is shown,
  // and the next start installs the archive already downloaded.
  void temporary_install_failure_is_tried_again() {
    publish_version("1.0.1.2.0", 2);
    // Served from this thread: nothing reaches the worker before the test runs its loop,
    // so the hook below is connected in time.
    ScriptedServer server;
    serve_version(server, "1.0.1.2.0");
    hooks_.lock_wait_ms = 200;
    int held = -1;
    const auto release = qScopeGuard([&] {
      if (held >= 0) ::close(held);
    });
    const QByteArray out = printed([&] {
      MainWindow w(hooks_);
      QVERIFY(w.update_flow->update_thread);
      std::atomic<bool> locked{false};
      hold_update_lock_when_installing(w, held, locked);
      QTRY_VERIFY_WITH_TIMEOUT(w.update_flow->update_thread->isFinished(), 60000);
      QTRY_VERIFY(!w.update_flow->progress_dialog->isVisible());
      QVERIFY(flow_settled(w));
      QVERIFY(locked.load());
      QVERIFY(!w.update_flow->update_thread->prepared.ok);
    });
    if (QTest::currentTestFailed()) return;
    QVERIFY2(out.contains("The update cannot be installed now: another update of this user did not finish\n"),
             out.constData());
    // Told, not only printed: and as something that passes.
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].title, QStringLiteral("Update Failed"));
    QVERIFY2(boxes()[0].text.contains("cannot be installed now: another update of this user did not finish") &&
                 boxes()[0].text.contains("tried again"),
             qPrintable(boxes()[0].text));
    ui::MessageBoxes::clear_shown();
    QCOMPARE(installs_, 0);
    QVERIFY(!QFile::exists(update::install_failure_path(update::default_data_dir(), program_)));
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 1"));
    ::close(held);
    held = -1;
    {
      MainWindow w(hooks_);
      QVERIFY(w.update_flow->progress_dialog);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
    }
    QCOMPARE(boxes().size(), 0);
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 2"));
    // The archive was kept: the second start fetched only the key file and the manifest.
    int archive_requests = 0;
    for (const auto &request : server.requests())
      if (request.target.endsWith("KELM-1.0.1.2.0.tar.gz")) ++archive_requests;
    QCOMPARE(archive_requests, 1);
  }

  // The worker's signals, in order: progress rising to 100, then finished once.
  void progress_signals() {
    publish_version("1.0.1.2.0", 2);
    update::ClientOptions options;
    options.config.APP_NAME = "KELM";
    options.config.PUBLIC_KEY = publish::public_text(root_);
    options.config.UPDATE_URLS = {standin_->base_url() + "/updates/"};
    update::UpdateClient client(options);
    const auto check = client.check("KELM", "1.0.0");
    QVERIFY(check.update);
    UpdateThread thread(check.update);
    QList<QString> events;
    connect(&thread, &UpdateThread::progress_signal, this, [&](int p) { events << QString::number(p); });
    connect(&thread, &UpdateThread::finished_signal, this, [&] { events << "finished"; });
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(events.contains("finished"), 60000);
    QVERIFY(thread.wait(10000));
    QCOMPARE(events.count("finished"), 1);
    QCOMPARE(events.last(), QStringLiteral("finished"));
    QCOMPARE(events.value(events.size() - 2), QStringLiteral("100"));
    int previous = -1;
    for (qsizetype i = 0; i + 1 < events.size(); ++i) {
      QVERIFY(events[i].toInt() >= previous);
      previous = events[i].toInt();
    }
    QVERIFY(check.update->is_downloaded());
  }

  void progress_hook_data() {
    QTest::addColumn<double>("percent");
    QTest::addColumn<bool>("has_percent");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("emitted");  // -1: nothing
    QTest::newRow("fraction dropped") << 42.9 << true << false << 42;
    QTest::newRow("99.9") << 99.9 << true << false << 99;
    QTest::newRow("100") << 100.0 << true << false << 100;
    QTest::newRow("no percentage") << 0.0 << false << false << -1;
    QTest::newRow("after cancel") << 50.0 << true << true << -1;
  }
  void progress_hook() {
    QFETCH(double, percent);
    QFETCH(bool, has_percent);
    QFETCH(bool, stopped);
    QFETCH(int, emitted);
    UpdateThread thread(nullptr);
    thread.stop_requested = stopped;
    QSignalSpy spy(&thread, &UpdateThread::progress_signal);
    update::ProgressReport report;
    if (has_percent) report.percent = percent;
    thread.progress_hook(report);
    if (emitted < 0) {
      QCOMPARE(spy.size(), 0);
    } else {
      QCOMPARE(spy.size(), 1);
      QCOMPARE(spy[0][0].toInt(), emitted);
    }
  }

  // Patches that do not apply send the worker back to fetching the whole archive after it
  // said it was installing: the dialog must show a download again, and "installing" once
  // more when the archive is in.
  void download_after_installing_is_told() {
    UpdateThread thread(nullptr);
    QStringList events;
    connect(&thread, &UpdateThread::installing_signal, this, [&] { events << "installing"; });
    connect(&thread, &UpdateThread::downloading_signal, this, [&] { events << "downloading"; });
    connect(&thread, &UpdateThread::progress_signal, this, [&](int p) { events << QString::number(p); });
    update::ProgressReport installing;
    installing.installing = true;
    update::ProgressReport percent;
    percent.percent = 10.0;
    thread.progress_hook(installing);
    thread.progress_hook(percent);
    percent.percent = 100.0;
    thread.progress_hook(percent);
    thread.progress_hook(installing);
    QCOMPARE(events, QStringList({"installing", "downloading", "10", "100", "installing"}));
    // A download of unknown size reports no percentage: it is told all the same.
    events.clear();
    thread.progress_hook(update::ProgressReport{});
    QCOMPARE(events, QStringList({"downloading"}));
  }

  // The check is over (its files fetched) before the first page is built.
  void check_runs_before_the_pages() {
    write_config({"http://127.0.0.1:1/updates/"});
    QString seen;
    MainWindow::before_pages_hook = [&] { seen = boxes().isEmpty() ? QString() : boxes().last().title; };
    MainWindow w(hooks_);
    QCOMPARE(seen, QStringLiteral("Update Failed"));
  }

  // The dialog stays up, modal, through the last byte and the patch's application, shows
  // that it is installing, and goes only when the install is handed over.
  void dialog_stays_up_through_patch_application() {
    publish_version("1.0.1.2.0", 2, true);
    write_config({standin_->base_url() + "/updates/"});
    // The running version's archive, kept from the update that installed it.
    QDir().mkpath(update::default_data_dir() + "/archives");
    QVERIFY(QFile::copy(QDir(channel_).filePath("KELM-1.0.0.2.0.tar.gz"),
                        update::default_data_dir() + "/archives/KELM-1.0.0.2.0.tar.gz"));
    QList<int> values;
    QList<bool> visible;
    QString label_at_install;
    bool patched = false;
    MainWindow *window = nullptr;
    hooks_.install_and_restart = [&](update::AppUpdate &, const update::InstallResult &staged) {
      ++installs_;
      // What the dialog showed until update_finished closed it for the hand-over.
      label_at_install = window ? window->update_flow->progress_dialog->labelText() : QString();
      patched = QFile::exists(update::default_data_dir() + "/archives/KELM-1.0.1.2.0.tar.gz");
      return staged.ok && update::commit_install(staged.staged).ok;
    };
    MainWindow w(hooks_);
    window = &w;
    QVERIFY(w.update_flow->progress_dialog->isVisible());
    QVERIFY(!w.update_flow->progress_dialog->autoClose());
    QVERIFY(!w.update_flow->progress_dialog->autoReset());
    connect(w.update_flow->update_thread, &UpdateThread::progress_signal, this, [&](int p) {
      values << p;
      visible << w.update_flow->progress_dialog->isVisible();
    });
    QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
    QVERIFY(patched);
    QVERIFY(!visible.contains(false));
    QCOMPARE(label_at_install, QStringLiteral("Installing update..."));
    QVERIFY(values.isEmpty() || values.last() == 100);
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 2"));
    QCOMPARE(boxes().size(), 0);
  }

  // A version whose install failed (a record the helper left) is not tried again: the
  // user is told once, later starts see no update, and a newer version is offered.
  void failed_install_is_not_retried() {
    publish_version("1.0.1.2.0", 2);
    write_config({standin_->base_url() + "/updates/"});
    update::InstallFailure left;
    left.version = "1.0.1.2.0";
    left.reason = "Cannot swap in the new program folder: Operation not permitted";
    left.archive = archive_hash("1.0.1.2.0");
    QVERIFY(update::write_install_failure(update::default_data_dir(), program_, left));
    {
      MainWindow w(hooks_);
      QVERIFY(!w.update_flow->progress_dialog);
    }
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].kind, ui::BoxKind::Warning);
    QCOMPARE(boxes()[0].title, QStringLiteral("Update Failed"));
    // One form of version in one box.
    QVERIFY2(boxes()[0].text.contains("continues with version 1.0.0") && boxes()[0].text.contains("Version 1.0.1 ") &&
                 !boxes()[0].text.contains("1.0.1.2.0") && boxes()[0].text.contains("Operation not permitted"),
             qPrintable(boxes()[0].text));
    ui::MessageBoxes::clear_shown();
    {
      MainWindow w(hooks_);
      QVERIFY(!w.update_flow->progress_dialog);
    }
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].title, QStringLiteral("No Updates"));
    // Not the latest version: it says which one could not go in.
    QVERIFY2(!boxes()[0].text.contains("latest version") && boxes()[0].text.contains("version 1.0.1 could not"),
             qPrintable(boxes()[0].text));
    QCOMPARE(installs_, 0);
    // A newer version is offered again.
    ui::MessageBoxes::clear_shown();
    publish_version("1.0.2.2.0", 3);
    {
      MainWindow w(hooks_);
      QVERIFY(w.update_flow->progress_dialog);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
    }
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 3"));
  }

  // A program folder that cannot be swapped (immutable: not even root may rename it):
  // nothing quits, the user hears why once, and the next start does not try again.
  void folder_that_cannot_be_swapped() {
    publish_version("1.0.1.2.0", 2);
    write_config({standin_->base_url() + "/updates/"});
    if (!kelm_test::set_immutable(program_, true)) QSKIP("this file system or user cannot make a folder immutable");
    const auto restore = qScopeGuard([&] { kelm_test::set_immutable(program_, false); });
    const QStringList told = told_over_two_starts();
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].contains("immutable"), qPrintable(told[0]));
    QCOMPARE(installs_, 0);
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 1"));
    QDir parent(QFileInfo(program_).absolutePath());
    QCOMPARE(parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".update-"),
             QStringList());
  }

  // No install helper where the program hands its install over: a folder problem, like a
  // folder that takes no swap. Told once, with the reason; later starts see no update
  // while it lasts, and the start after the folder was repaired installs the version.
  void missing_install_helper_is_a_folder_problem() {
    publish_version("1.0.1.2.0", 2);
    write_config({standin_->base_url() + "/updates/"});
    const QString helper = dir_.filePath("helper-folder/kelm-update-helper");
    QDir().mkpath(QFileInfo(helper).absolutePath());
    hooks_.helper = helper;
    hooks_.install_and_restart = nullptr;
    const QStringList told = told_over_two_starts();
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].contains(helper) && told[0].contains("cannot be run"), qPrintable(told[0]));
    QVERIFY2(told[1].contains(helper), qPrintable(told[1]));
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 1"));
    // Repaired: the helper is back, and the next start installs.
    write_all(helper, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(helper, QFile::Permissions(0x7755));
    hooks_.install_and_restart = [this](update::AppUpdate &, const update::InstallResult &staged) {
      ++installs_;
      return staged.ok && update::commit_install(staged.staged).ok;
    };
    sign_in_and_install(1);
    if (QTest::currentTestFailed()) return;
    // The channel's newest version is in (the channel is shared: it may be above 1.0.1).
    QVERIFY(read_all(QDir(program_).filePath("KELM")) != QByteArray("program 1"));
  }

  // The program that starts after an install is not the version it was installed as
  // (the published archive held the old program): the install failed. Told once, that
  // version is not downloaded again, and nothing ends the program.
  void installed_version_that_is_not_the_program() {
    // Versions above those of the tests before: the channel is shared.
    publish_version("1.1.0.2.0", 4);
    write_config({standin_->base_url() + "/updates/"});
    // Left by the helper after the swap; this build is still 1.0.0.
    QVERIFY(update::write_installed_version(update::default_data_dir(), program_, "1.1.0.2.0",
                                            archive_hash("1.1.0.2.0")));
    for (int run = 0; run < 2; ++run) {
      ui::MessageBoxes::clear_shown();
      {
        MainWindow w(hooks_);
        QVERIFY(!w.update_flow->progress_dialog);
      }
      QCOMPARE(boxes().size(), 1);
      if (run == 0) {
        QCOMPARE(boxes()[0].title, QStringLiteral("Update Failed"));
        QVERIFY2(boxes()[0].text.contains("Version 1.1.0 could not be installed") &&
                     boxes()[0].text.contains("is version 1.0.0") && boxes()[0].text.contains("will not be tried again"),
                 qPrintable(boxes()[0].text));
      } else {
        QCOMPARE(boxes()[0].title, QStringLiteral("No Updates"));
      }
    }
    QCOMPARE(installs_, 0);
  }

  // The start that finds an install failed cannot write that down (a full disk), and an
  // older record of another version lies in the folder: the failure just found is held
  // to all the same. The failed version is not downloaded again, and the box does not
  // promise what was not written.
  void failure_just_found_comes_before_an_older_record() {
    publish_version("1.1.0.2.0", 4);
    ScriptedServer server;
    serve_version(server, "1.1.0.2.0");
    update::InstallFailure older;
    older.version = "1.0.1.2.0";
    older.reason = "an older failure";
    older.told = true;
    older.archive = archive_hash("1.1.0.2.0");
    QVERIFY(update::write_install_failure(update::default_data_dir(), program_, older));
    QVERIFY(update::write_installed_version(update::default_data_dir(), program_, "1.1.0.2.0",
                                            archive_hash("1.1.0.2.0")));
    {
      const FileSizeLimit full(256);
      MainWindow w(hooks_);
      QVERIFY(!w.update_flow->progress_dialog);
    }
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].title, QStringLiteral("Update Failed"));
    QVERIFY2(boxes()[0].text.contains("Version 1.1.0 could not be installed") &&
                 boxes()[0].text.contains("does not hold that version's program") &&
                 !boxes()[0].text.contains("will not be tried again"),
             qPrintable(boxes()[0].text));
    for (const auto &request : server.requests()) QVERIFY2(!request.target.endsWith(".tar.gz"), request.target.constData());
    // Nothing was written over: the next start finds the failed install again.
    QCOMPARE(update::read_installed_version(update::default_data_dir(), program_).value_or(update::InstalledNote{}).version,
             QStringLiteral("1.1.0.2.0"));
    QCOMPARE(update::read_install_failure(update::default_data_dir(), program_)->version, QStringLiteral("1.0.1.2.0"));
  }

  // The old version put back by hand in the folder before the new one first started: the
  // program that starts is not the one the install put there, so it says nothing about
  // the archive. Nothing is recorded as failed, and the version is offered again.
  void old_version_restored_by_hand_is_no_failed_install() {
    install_once_as_the_helper_does("1.1.0.2.0", 4);
    QCOMPARE(installs_, 1);
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 4"));
    // Put back as a user would, with a copy of the old program.
    QVERIFY(QFile::remove(QDir(program_).filePath("KELM")));
    write_all(QDir(program_).filePath("KELM"), "program 1");
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 2, 60000);
    }
    QCOMPARE(boxes().size(), 0);
    QVERIFY(!update::read_install_failure(update::default_data_dir(), program_));
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 4"));
  }

  // Two program folders of one user: folder 1 is updated, folder 2 still holds the old
  // version. A sign-in from folder 2 neither fails nor confirms folder 1's install: it is
  // offered the update itself, and folder 1's note waits for folder 1's own start.
  void one_folder_updated_the_other_not() {
    const QString first = program_;
    const QString second = dir_.filePath("second-program");
    QDir().mkpath(second);
    write_all(QDir(second).filePath("KELM"), "program 1");
    install_once_as_the_helper_does("1.1.0.2.0", 4);
    QCOMPARE(installs_, 1);
    hooks_.program_dir = second;
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 2, 60000);
    }
    QCOMPARE(boxes().size(), 0);
    QCOMPARE(read_all(QDir(second).filePath("KELM")), QByteArray("program 4"));
    QVERIFY(!update::read_install_failure(update::default_data_dir(), first));
    QVERIFY(!update::read_install_failure(update::default_data_dir(), second));
    // Folder 1's note, as its install left it, waits for folder 1's own start.
    const auto note = update::read_installed_version(update::default_data_dir(), first);
    QVERIFY(note);
    QCOMPARE(note->version, QStringLiteral("1.1.0.2.0"));
    QCOMPARE(note->fingerprint, update::folder_fingerprint(first));
  }

  // Two program folders of one user, one whose parent takes no swap (a system-wide one)
  // and one that does: the first is held back by its own failure, the second updates.
  void blocked_folder_holds_back_only_itself() {
    publish_version("1.1.0.2.0", 4);
    write_config({standin_->base_url() + "/updates/"});
    const QString parent = dir_.filePath("system-wide-2");
    const QString blocked = parent + "/KELM";
    QDir().mkpath(blocked);
    write_all(QDir(blocked).filePath("KELM"), "program 1");
    if (!kelm_test::set_immutable(parent, true)) QSKIP("this file system or user cannot make a folder immutable");
    const auto restore = qScopeGuard([&] { kelm_test::set_immutable(parent, false); });
    hooks_.program_dir = blocked;
    const QStringList told = told_over_two_starts();
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].contains(parent + " is immutable"), qPrintable(told[0]));
    ui::MessageBoxes::clear_shown();
    hooks_.program_dir = program_;
    {
      MainWindow w(hooks_);
      QVERIFY(w.update_flow->progress_dialog);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
    }
    QCOMPARE(boxes().size(), 0);
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 4"));
    QCOMPARE(read_all(QDir(blocked).filePath("KELM")), QByteArray("program 1"));
  }

  // Another instance runs from the program folder (it holds the folder's shared lock, as
  // every instance does): found before anything is unpacked, the update is not handed
  // over, and the user hears why, and whether it is one of their own to close.
  void another_instance_keeps_the_program_data() {
    QTest::addColumn<bool>("other_user");
    QTest::newRow("this user's") << false;
    QTest::newRow("another user's") << true;
  }
  void another_instance_keeps_the_program() {
    QFETCH(bool, other_user);
    publish_version("1.2.0.2.0", 5);
    write_config({standin_->base_url() + "/updates/"});
    QStringList as_user;
    if (other_user) {
      if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("starting a process of another user needs root and setpriv");
      // The other user reaches the folder, as on a folder two desktop users share.
      for (const QString &folder : {dir_.path(), program_})
        QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther | QFile::ReadOther);
      as_user = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups")};
    }
    FolderLockHolder other;
    QVERIFY(other.start(program_, as_user));
    QDir().mkpath(update::default_data_dir());
    const CreatedNames created(update::default_data_dir());
    {
      MainWindow w(hooks_);
      QVERIFY(w.update_flow->progress_dialog);
      QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 60000);
    }
    QCOMPARE(boxes()[0].title, QStringLiteral("Update Failed"));
    if (other_user) {
      QVERIFY2(boxes()[0].text.contains("another user is running KELM") &&
                   !boxes()[0].text.contains("Close the other instance"),
               qPrintable(boxes()[0].text));
    } else {
      QVERIFY2(boxes()[0].text.contains("another instance of KELM is running") &&
                   boxes()[0].text.contains("Close the other instance"),
               qPrintable(boxes()[0].text));
    }
    // Nothing was unpacked for an install that could not be handed over.
    QCOMPARE(created.names().filter("unpack-"), QStringList());
    QCOMPARE(installs_, 0);
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 1"));
    QDir parent(QFileInfo(program_).absolutePath());
    QCOMPARE(parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).filter(".update-"),
             QStringList());
    // Not recorded: once the other instance has gone the update goes in.
    QVERIFY(!update::read_install_failure(update::default_data_dir(), program_));
    other.stop();
    ui::MessageBoxes::clear_shown();
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
    }
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 5"));
  }

  // A parent folder that takes no new folder (as a system-wide install's, here made
  // immutable): found before the archive is downloaded, told once, not tried again.
  void parent_that_takes_no_swap() {
    publish_version("1.2.0.2.0", 5);
    ScriptedServer server;
    serve_version(server, "1.2.0.2.0");
    const QString parent = dir_.filePath("system-wide");
    program_ = parent + "/KELM";
    QDir().mkpath(program_);
    write_all(QDir(program_).filePath("KELM"), "program 1");
    hooks_.program_dir = program_;
    if (!kelm_test::set_immutable(parent, true)) QSKIP("this file system or user cannot make a folder immutable");
    const auto restore = qScopeGuard([&] { kelm_test::set_immutable(parent, false); });
    const QStringList told = told_over_two_starts();
    QCOMPARE(told.size(), 2);
    for (const QString &text : told) QVERIFY2(text.contains(parent + " is immutable"), qPrintable(text));
    QCOMPARE(installs_, 0);
    for (const auto &request : server.requests()) QVERIFY2(!request.target.endsWith(".tar.gz"), request.target.constData());
    QVERIFY(!QFileInfo::exists(update::default_data_dir() + "/archives/KELM-1.2.0.2.0.tar.gz"));
  }

  // A release whose archive does not hold its version's program fails its install here
  // and is held back; the publisher replaces that archive with a good build of the same
  // version, and the held-back folder takes it at the next sign-in.
  void replaced_archive_reaches_the_held_back_folder() {
    install_once_as_the_helper_does("1.3.0.2.0", 7);
    QCOMPARE(installs_, 1);
    // The program that starts is still 1.0.0 (this build): the install failed.
    const QStringList told = told_over_two_starts();
    QCOMPARE(told.size(), 2);
    QVERIFY2(told[0].contains("does not hold that version's program"), qPrintable(told[0]));
    QCOMPARE(installs_, 1);
    publish_version("1.3.0.2.0", 8);
    sign_in_and_install(2);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 8"));
  }

  // A channel served older than the one this folder last accepted (a mirror that
  // stopped, a replayed manifest) is stale: told once as such, then the check says there
  // is nothing it can offer, never that this is the latest version. Nothing is
  // downloaded and the archive of the newer version stays; the newer channel served
  // again is offered.
  void stale_channel_is_told_once() {
    publish_version("1.4.0.2.0", 9);
    ScriptedServer older;
    serve_version(older, "1.4.0.2.0");
    publish_version("1.4.1.2.0", 10);
    ScriptedServer newer;
    serve_version(newer, "1.4.1.2.0");
    // Offered and downloaded, but not installed (as when another instance kept it).
    hooks_.install_and_restart = [this](update::AppUpdate &, const update::InstallResult &) {
      ++installs_;
      return false;
    };
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
    }
    const QString kept = update::default_data_dir() + "/archives/KELM-1.4.1.2.0.tar.gz";
    QVERIFY(QFile::exists(kept));
    write_config({older.base_url() + "/u/"});
    const QStringList told = told_over_two_starts();
    QCOMPARE(told.size(), 2);
    for (const QString &text : told)
      QVERIFY2(text.contains("older") && text.contains("serial") && !text.contains("latest version"),
               qPrintable(text));
    for (const auto &request : older.requests())
      QVERIFY2(!request.target.endsWith(".tar.gz"), request.target.constData());
    QVERIFY(QFile::exists(kept));
    QCOMPARE(installs_, 1);
    write_config({newer.base_url() + "/u/"});
    ui::MessageBoxes::clear_shown();
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, 2, 60000);
    }
    QCOMPARE(boxes().size(), 0);
  }

  // The publisher repairs the archive's bytes on the server and publishes the same
  // archive anew (add --replace): the user whose download was refused gets it at the next
  // sign-in, the same hour, not a day later.
  void repaired_archive_published_anew_reaches_the_refused_user() {
    publish_version("1.5.0.2.0", 11);
    ScriptedServer server;
    const QByteArray good = serve_damaged_archive(server, "1.5.0.2.0");
    QDateTime clock = QDateTime::currentDateTimeUtc();
    hooks_.now = [&clock] { return clock; };
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 60000);
    }
    QVERIFY2(boxes()[0].text.contains("was refused"), qPrintable(boxes()[0].text));
    republish("1.5.0.2.0");
    QCOMPARE(read_all(QDir(channel_).filePath("KELM-1.5.0.2.0.tar.gz")), good);
    serve_version(server, "1.5.0.2.0");
    clock = clock.addSecs(3600);
    sign_in_and_install(1);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(read_all(QDir(program_).filePath("KELM")), QByteArray("program 11"));
  }

  // A refused download holds its version back only while the time since the refusal,
  // either way, is under a day: a clock set back, or a refusal written while the clock
  // ran ahead, releases it at the next sign-in. While it holds, the box says when the
  // update comes, as the refusal did.
  void refusal_and_the_clock_data() {
    QTest::addColumn<qint64>("refused_at_h");  // the clock at the refusal, from now
    QTest::addColumn<qint64>("next_at_h");     // the clock at the next sign-in
    QTest::addColumn<bool>("fetched_again");
    QTest::newRow("clock set back a year after the refusal") << qint64{0} << qint64{-8760} << true;
    QTest::newRow("refused while the clock ran a year ahead") << qint64{8760} << qint64{0} << true;
    QTest::newRow("within the wait") << qint64{0} << qint64{23} << false;
    QTest::newRow("within the wait, clock set back an hour") << qint64{0} << qint64{-1} << false;
    QTest::newRow("a day after") << qint64{0} << qint64{25} << true;
  }
  void refusal_and_the_clock() {
    QFETCH(qint64, refused_at_h);
    QFETCH(qint64, next_at_h);
    QFETCH(bool, fetched_again);
    publish_version("1.6.0.2.0", 12);
    ScriptedServer server;
    serve_damaged_archive(server, "1.6.0.2.0");
    const auto archive_requests = [&server] { return asked_for_archive(server, "1.6.0.2.0"); };
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QDateTime clock = start.addSecs(refused_at_h * 3600);
    hooks_.now = [&clock] { return clock; };
    QString refusal;
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 60000);
      refusal = boxes()[0].text;
    }
    QVERIFY2(refusal.contains("was refused") && refusal.contains("in a day"), qPrintable(refusal));
    clock = start.addSecs(next_at_h * 3600);
    ui::MessageBoxes::clear_shown();
    {
      MainWindow w(hooks_);
      QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 60000);
      QTest::qWait(50);
    }
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(archive_requests(), fetched_again ? 2 : 1);
    if (fetched_again) {
      QVERIFY2(boxes()[0].text.contains("was refused"), qPrintable(boxes()[0].text));
    } else {
      QCOMPARE(boxes()[0].title, QStringLiteral("No Updates"));
      // What it says agrees with the refusal: a day, or a new publication, not "a newer
      // version".
      QVERIFY2(boxes()[0].text.contains("was refused") && boxes()[0].text.contains("a day after") &&
                   !boxes()[0].text.contains("newer version"),
               qPrintable(boxes()[0].text));
    }
    QCOMPARE(installs_, 0);
  }

  // The folder's channel record (channel.json, the highest serial it accepted) cannot be
  // kept: a folder in its place takes no record, a damaged one is not read. Without it an
  // older channel served again would not be told from the current one: the user is told
  // once, and the update goes on as before.
  void channel_record_that_cannot_be_kept_is_told_once_data() {
    QTest::addColumn<QString>("record");
    QTest::newRow("a folder in its place") << "folder";
    QTest::newRow("damaged") << "damaged";
  }
  void channel_record_that_cannot_be_kept_is_told_once() {
    QFETCH(QString, record);
    publish_version("1.7.0.2.0", 13);
    ScriptedServer server;
    serve_version(server, "1.7.0.2.0");
    // Offered and downloaded at each start, never installed.
    hooks_.install_and_restart = [this](update::AppUpdate &, const update::InstallResult &) {
      ++installs_;
      return false;
    };
    const QString records = update::records_dir(update::default_data_dir(), program_);
    const QString path = QDir(records).filePath("channel.json");
    QVERIFY(QDir().mkpath(records));
    if (record == u"folder") QVERIFY(QDir().mkpath(QDir(path).filePath("inside")));
    if (record == u"damaged") write_all(path, "{\"app_key\": ");
    QStringList told;
    for (int start = 1; start <= 2; ++start) {
      ui::MessageBoxes::clear_shown();
      {
        MainWindow w(hooks_);
        QTRY_COMPARE_WITH_TIMEOUT(installs_, start, 60000);
        QVERIFY(flow_settled(w));
      }
      for (const ui::ShownBox &box : boxes())
        if (box.text.contains("channel.json")) told << box.text;
      QCOMPARE(told.size(), 1);
    }
    QVERIFY2(told[0].contains(path) && told[0].contains("older"), qPrintable(told[0]));
  }

 private:
  QString archive_hash(const QString &version) const {
    return update::sha256_file_hex(QDir(channel_).filePath("KELM-" + version + ".tar.gz")).value_or(QString());
  }

  // A sign-in that offers the update, downloads it and hands it over without a word: the
  // install count reaches `installs`.
  void sign_in_and_install(int installs) {
    ui::MessageBoxes::clear_shown();
    {
      MainWindow w(hooks_);
      QVERIFY(w.update_flow->progress_dialog);
      QTRY_COMPARE_WITH_TIMEOUT(installs_, installs, 60000);
    }
    QCOMPARE(boxes().size(), 0);
  }

  // Publishes the archive of `version` made before once more, with --replace: what a
  // publisher does after repairing the bytes the server served.
  void republish(const QString &version) {
    add_to_channel(version, QDir(dir_.path()).filePath("KELM-" + version + ".tar.gz"), false);
  }

  // What the install helper does once the program has ended: swaps the folder in and
  // notes the version installed for the folder's next start.
  bool install_as_the_helper_does(update::AppUpdate &update, const update::InstallResult &staged) {
    ++installs_;
    if (!staged.ok || !update::commit_install(staged.staged).ok) return false;
    return update::write_installed_version(update::default_data_dir(), staged.staged.program_dir, update.version(),
                                           staged.staged.archive);
  }

  // Publishes `version` (program n) and installs it in the program folder once, the way
  // the helper does; from then on every install goes the same way.
  void install_once_as_the_helper_does(const QString &version, int n) {
    publish_version(version, n);
    write_config({standin_->base_url() + "/updates/"});
    hooks_.install_and_restart = [this](update::AppUpdate &update, const update::InstallResult &staged) {
      return install_as_the_helper_does(update, staged);
    };
    MainWindow w(hooks_);
    QTRY_COMPARE_WITH_TIMEOUT(installs_, 1, 60000);
  }

  // Two starts in a row over a lasting failure: the first tells it once ("Update Failed"),
  // the second only says there is nothing to install ("No Updates"). The texts of the two
  // boxes, or fewer when a start showed another number of boxes or other titles.
  QStringList told_over_two_starts() {
    QStringList told;
    for (int run = 0; run < 2; ++run) {
      ui::MessageBoxes::clear_shown();
      {
        MainWindow w(hooks_);
        if (run == 0) (void)QTest::qWaitFor([&] { return !boxes().isEmpty(); }, 60000);
        if (!flow_settled(w)) qWarning("start %d: the update worker did not end", run + 1);
      }
      const QList<ui::ShownBox> shown = boxes();
      const QString title = run == 0 ? QStringLiteral("Update Failed") : QStringLiteral("No Updates");
      if (shown.size() != 1 || shown[0].title != title) {
        qWarning("start %d showed %lld boxes, the first titled \"%s\"", run + 1, static_cast<long long>(shown.size()),
                 shown.isEmpty() ? "" : qPrintable(shown[0].title));
        return told;
      }
      told << shown[0].text;
    }
    return told;
  }

  // The channel's key file, manifest and archive of `version`, served by `server`, which
  // the configuration names.
  void serve_version(ScriptedServer &server, const QString &version) {
    for (const QString &name : {QStringLiteral("keys.gz"), QStringLiteral("versions-linux.gz"),
                                QStringLiteral("KELM-%1.tar.gz").arg(version)})
      server.script("/u/" + name.toUtf8(),
                    ScriptedReply(200, read_all(QDir(channel_).filePath(name)), "application/gzip"));
    write_config({server.base_url() + "/u/"});
  }

  // The channel of `version` served by `server` with one bit of the archive flipped, as a
  // server that damaged it would; returns the archive as published.
  QByteArray serve_damaged_archive(ScriptedServer &server, const QString &version) {
    const QString name = QStringLiteral("KELM-%1.tar.gz").arg(version);
    const QByteArray good = read_all(QDir(channel_).filePath(name));
    QByteArray bad = good;
    bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 1);
    serve_version(server, version);
    server.script("/u/" + name.toUtf8(), ScriptedReply(200, bad, "application/gzip"));
    return good;
  }

  // How often `server` was asked for the archive of `version`.
  static int asked_for_archive(const ScriptedServer &server, const QString &version) {
    const QString name = QStringLiteral("KELM-%1.tar.gz").arg(version);
    int n = 0;
    for (const auto &request : server.requests())
      if (request.target.endsWith(name.toUtf8())) ++n;
    return n;
  }

  // Takes this user's update lock on the window's worker, right before it prepares the
  // install; `held` is the lock's descriptor for the test to close.
  void hold_update_lock_when_installing(MainWindow &w, int &held, std::atomic<bool> &locked) {
    connect(
        w.update_flow->update_thread, &UpdateThread::installing_signal, this,
        [&held, &locked] {
          held = ::open(QFile::encodeName(update::update_lock_path(update::default_data_dir())).constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0600);
          locked = held >= 0 && ::flock(held, LOCK_EX) == 0;
        },
        Qt::DirectConnection);
  }
};

QTEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
