// kelm-bench-update-stall [MB]: the longest time the GUI thread goes without running its
// event loop while an update of a program of MB megabytes (30 by default) is downloaded,
// checked and laid out, on the full-archive path and on the patch path. A 1 ms timer
// runs on the GUI thread from the moment the main window is built until the install is
// handed over; the longest gap between two of its ticks is the stall. Run it under Xvfb
// or offscreen; it starts kelm-standin (KELM_STANDIN) as the update server.
#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "KELM_MainWindow/main_window.h"
#include "KELM_MainWindow/update_flow.h"
#include "KELM_MainWindow/update_thread.h"
#include "archive_writer.h"
#include "core/store.h"
#include "publisher.h"
#include "services/client_config.h"
#include "services/update_client.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

namespace {

// A program folder whose archive is about `bytes`: pictures and fonts that do not
// compress and stay alike from one version to the next (most of it), then the program,
// which changes. As in a real release only a few files differ, so the patch is small
// and bsdiff makes it in reasonable time.
QList<ArchiveEntry> program_of(int n, qint64 bytes) {
  constexpr qint64 program_bytes = qint64{2} << 20, picture_bytes = qint64{1} << 20;
  QList<ArchiveEntry> entries;
  int i = 0;
  for (qint64 left = bytes - program_bytes; left > 0; left -= picture_bytes, ++i)
    entries.append({"KELM/images/picture-" + QByteArray::number(i) + ".png",
                    AE_IFREG,
                    0644,
                    random_bytes(static_cast<int>(std::min(left, picture_bytes)), 100 + i),
                    {},
                    {}});
  QByteArray program = random_bytes(static_cast<int>(program_bytes), 5);
  program.replace(4096 * n, 8, "version" + QByteArray::number(n));
  entries.append({"KELM/KELM", AE_IFREG, 0755, program, {}, {}});
  return entries;
}

}  // namespace

int main(int argc, char **argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  QApplication app(argc, argv);
  const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 30;
  const qint64 bytes = std::max<qint64>(1, megabytes) << 20;

  const auto root = publish::generate_key(), app_key = publish::generate_key();
  const QString channel = home.path() + "/channel", work = home.path() + "/work";
  QDir().mkpath(channel);
  QDir().mkpath(work);
  for (int n : {1, 2}) {
    const QString version = n == 1 ? "1.0.0.2.0" : "1.0.1.2.0";
    publish::AddOptions add;
    // The program here is a stand-in of a release's size, not KELM's runtime folder.
    add.check_release = false;
    add.channel_dir = channel;
    add.manifest_name = update::manifest_name("linux");
    add.version = version;
    add.archive =
        write_archive(work + "/KELM-" + version + ".tar.gz", update::ArchiveKind::TarGz, program_of(n, bytes));
    add.with_patch = n == 2;
    QString error;
    if (!publish::add_version(add, root, app_key, &error)) {
      std::fprintf(stderr, "publish: %s\n", qPrintable(error));
      return 1;
    }
  }
  StandinOptions standin_options;
  standin_options.args = {"--updates", channel};
  StandinProcess standin(standin_options);
  if (!standin.is_running()) {
    std::fprintf(stderr, "kelm-standin: %s\n", qPrintable(standin.error()));
    return 1;
  }
  qputenv("KELM_API_BASE_URL", standin.base_url().toUtf8());
  update::ClientConfig config;
  config.APP_NAME = "KELM";
  config.PUBLIC_KEY = publish::public_text(root);
  config.UPDATE_URLS = {standin.base_url() + "/updates/"};
  config.MAX_DOWNLOAD_RETRIES = 0;
  write_all(work + "/client_config.json", update::client_config_json(config));
  Store::settings().set(keys::auto_update, QStringLiteral("on"));
  ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });

  for (const bool patch : {false, true}) {
    const QString program = work + (patch ? "/program-patch" : "/program-full");
    QDir().mkpath(program);
    QDir().mkpath(program + "/images");
    for (const ArchiveEntry &entry : program_of(1, bytes))
      write_all(program + "/" + QString::fromUtf8(entry.path.mid(5)), entry.data);
    QDir(update::default_data_dir()).removeRecursively();
    if (patch) {
      QDir().mkpath(update::default_data_dir() + "/archives");
      QFile::copy(channel + "/KELM-1.0.0.2.0.tar.gz", update::default_data_dir() + "/archives/KELM-1.0.0.2.0.tar.gz");
    }
    bool handed_over = false;
    update::StagedInstall staged;
    UpdateFlow::Hooks hooks;
    hooks.config_dir = work;
    hooks.program_dir = program;
    // The real hand-over only starts the helper; the staged folder is removed after the
    // measurement, not inside it.
    hooks.install_and_restart = [&](update::AppUpdate &, const update::InstallResult &prepared) {
      handed_over = prepared.ok;
      staged = prepared.staged;
      return true;
    };
    MainWindow window(hooks);
    if (!window.update_flow->update_thread) {
      std::fprintf(stderr, "no update was found\n");
      return 1;
    }
    window.show();
    QElapsedTimer clock, since_tick;
    clock.start();
    since_tick.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    qint64 longest_at = 0, first_paint = -1;
    // The window and the progress dialog lay out and paint for the first time within the
    // first moments; what comes after that is the update's own doing.
    constexpr qint64 kSettledMs = 200;
    qint64 longest_settled = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 gap = since_tick.restart();
      // The first gap is the main window's own first layout and paint, not the update's.
      if (first_paint < 0) {
        first_paint = gap;
        return;
      }
      if (gap > longest) {
        longest = gap;
        longest_at = clock.elapsed();
      }
      if (clock.elapsed() - gap >= kSettledMs) longest_settled = std::max(longest_settled, gap);
    });
    tick.start(1);
    bool finished = false;
    QObject::connect(window.update_flow->update_thread, &UpdateThread::finished_signal,
                     [&] { QTimer::singleShot(0, [&] { finished = true; }); });
    // The worker may be done before the connection above was made.
    while (!finished && !window.update_flow->update_thread->isFinished() && clock.elapsed() < 600000)
      app.processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 20 && !handed_over; ++i) app.processEvents(QEventLoop::AllEvents, 5);
    tick.stop();
    update::discard_staged(staged);
    std::printf(
        "%s path, %lld MB: update took %lld ms, longest GUI stall %lld ms (ending %lld ms in; the window's "
        "first paint before it %lld ms); from %lld ms in on, longest stall %lld ms; %s\n",
        patch ? "patch" : "full", static_cast<long long>(megabytes), static_cast<long long>(clock.elapsed()),
        static_cast<long long>(longest), static_cast<long long>(longest_at), static_cast<long long>(first_paint),
        static_cast<long long>(kSettledMs), static_cast<long long>(longest_settled),
        handed_over ? "install handed over" : "NOT handed over");
    if (!handed_over)
      std::printf("  download: %s; install: %s\n", qPrintable(window.update_flow->update_thread->result.error),
                  qPrintable(window.update_flow->update_thread->prepared.error));
    std::fflush(stdout);
  }
  return 0;
}
