#include "KELM_MainWindow/update_flow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <utility>

#include "KELM_MainWindow/update_thread.h"
#include "core/install_record.h"
#include "core/wait_watch.h"
#include "core/text_bounds.h"
#include "core/update_version.h"
#include "services/client_config.h"
#include "services/update_client.h"
#include "services/update_restart.h"
#include "ui/common/message_boxes.h"

namespace kelm {
namespace {

// How long the last word before the restart stays on screen.
constexpr int kRestartNoticeMs = 2000;

// A reason shown in a box is a few lines at most.
QString cut(const QString &reason) { return cut_text(reason, 300); }

}  // namespace

UpdateFlow::UpdateFlow(QWidget *window, QString app_name, QString current_version, Hooks hooks)
    : QObject(window),
      window_(window),
      app_name_(std::move(app_name)),
      current_version_(std::move(current_version)),
      hooks_(std::move(hooks)),
      data_dir_(update::default_data_dir()) {}

UpdateFlow::~UpdateFlow() {
  // Handed over: the helper waits for this process to end, not for this object.
  if (install_lock_) install_lock_->keep_until_exit();
}

QString UpdateFlow::program_folder() const {
  return hooks_.program_dir.isEmpty() ? QCoreApplication::applicationDirPath() : hooks_.program_dir;
}

QString UpdateFlow::helper_path() const {
  if (!hooks_.helper.isEmpty()) return hooks_.helper;
  if (hooks_.install_and_restart) return {};
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kelm-update-helper"));
}

QDateTime UpdateFlow::now() const { return hooks_.now ? hooks_.now() : QDateTime::currentDateTimeUtc(); }

void UpdateFlow::check_for_updates() {
  const QString config_dir = hooks_.config_dir.isEmpty() ? QCoreApplication::applicationDirPath() : hooks_.config_dir;
  const auto config_path = update::find_client_config(config_dir);
  if (!config_path) {
    check_answered();
    ui::MessageBoxes::critical(window_, QStringLiteral("Configuration Error"),
                               QStringLiteral("Required configuration file is missing. Update check cannot proceed."));
    return;
  }
  // Whatever goes wrong here is told, and the window opens all the same.
  QString failure;
  try {
    update::ClientOptions options;
    options.config = update::load_client_config(*config_path);
    options.data_dir = data_dir_;
    if (hooks_.lock_wait_ms) options.lock_wait_ms = *hooks_.lock_wait_ms;
    const QString folder = program_folder();
    options.program_dir = folder;
    // The program an install has just put in this folder must be the version it was
    // installed as; when it is not, that version failed here, and the check below tells
    // it once.
    const auto found = update::confirm_installed_version(data_dir_, folder, current_version_);
    update::UpdateClient client(options);
    const update::CheckResult result = client.check(app_name_, current_version_);
    check_answered();
    // Without its channel record this folder would take an older channel served again for
    // the current one: said once (not at every sign-in while it lasts), and the check goes on.
    if (!result.records_unkept.isEmpty() && !result.records_unkept_told) {
      ui::print_line(result.records_unkept);
      ui::MessageBoxes::warning(window_, QStringLiteral("Update Check"), cut(result.records_unkept));
    }
    switch (result.status) {
      case update::CheckStatus::Latest:
        ui::print_line(QStringLiteral("No updates available."));
        ui::MessageBoxes::information(window_, QStringLiteral("No Updates"),
                                      QStringLiteral("You are running the latest version."));
        return;
      case update::CheckStatus::Update: {
        const update::Listing listed{result.version, result.update->archive_hash(), result.manifest_digest};
        // A version that could not be installed in this folder (or whose archive the
        // server served wrongly) is not tried again while the channel lists the same
        // archive: the user hears why once, and afterwards it counts as no update. The
        // failure just found comes first: its record may not have been written, and an
        // older record must not hide it.
        auto recorded = found ? found : update::read_install_failure(data_dir_, folder);
        // Whether the folder can take the swap (and the helper is there to make it) needs
        // no archive: asked before the download.
        const QString obstacle = update::install_obstacle(folder, helper_path());
        // A folder that took no install holds the version back only while it still takes
        // none.
        if (recorded && recorded->folder_obstacle && obstacle.isEmpty()) recorded.reset();
        if (recorded && update::holds_back(*recorded, listed, now())) {
          if (!recorded->told) {
            recorded->told = true;
            record_and_tell(*recorded);
            return;
          }
          tell_held_back(*recorded);
          return;
        }
        if (!obstacle.isEmpty()) {
          update::InstallFailure blocked;
          blocked.version = result.version;
          blocked.reason = obstacle;
          blocked.told = true;
          blocked.archive = listed.archive;
          blocked.folder_obstacle = true;
          record_and_tell(blocked);
          return;
        }
        perform_upgrade(result.update);
        return;
      }
      case update::CheckStatus::Abandoned:
        // The user left during the check (Exit of the sign-in window).
        return;
      case update::CheckStatus::Stale: tell_stale(result.reason, result.stale_seen_before); return;
      case update::CheckStatus::Failed: failure = result.reason; break;
    }
  } catch (const std::exception &e) {
    failure = QString::fromUtf8(e.what());
  }
  check_answered();
  ui::print_line(QStringLiteral("Update check failed: %1").arg(failure));
  ui::MessageBoxes::warning(window_, QStringLiteral("Update Failed"),
                            QStringLiteral("Could not check for updates: %1").arg(failure));
}

void UpdateFlow::check_answered() {
  // Whatever the check found, and whether or not it asked a server at all (a configuration
  // that is missing or refused asks none), the window that says what the check waits for
  // stops saying so before the answer is shown under it.
  WaitWatch::tell_ended();
}

void UpdateFlow::tell_install_failure(const update::InstallFailure &failure, bool recorded) {
  ui::print_line(QStringLiteral("The update to %1 cannot be installed: %2").arg(failure.version, failure.reason));
  // Only a recorded failure keeps the version from being tried again, and only while it
  // holds: a folder problem until it is mended, an archive until another is published.
  QString after;
  if (!recorded)
    after = QStringLiteral("The program continues with version %1; the update is tried again at the next sign-in.");
  else if (failure.folder_obstacle)
    after = QStringLiteral(
        "The program continues with version %1. The update is tried again at the first sign-in after this is "
        "mended.");
  else
    after = QStringLiteral(
        "The program continues with version %1. Version %2 will not be tried again unless the update server "
        "publishes another build of it; a newer version will be offered when it is published.");
  ui::MessageBoxes::warning(
      window_, QStringLiteral("Update Failed"),
      (QStringLiteral("Version %2 could not be installed: %3\n\n") + after)
          .arg(shown_version(current_version_), shown_version(failure.version), cut(failure.reason)));
}

void UpdateFlow::record_and_tell(update::InstallFailure failure) {
  const QString folder = program_folder();
  QString why;
  bool recorded = update::write_install_failure(data_dir_, folder, failure, &why);
  if (!recorded) {
    ui::print_line(QStringLiteral("The failed update could not be noted in %1: %2").arg(data_dir_, why));
    // Only the mark that it was told is lost when the failure itself is on disk already.
    const auto on_disk = update::read_install_failure(data_dir_, folder);
    recorded = on_disk && on_disk->version == failure.version && on_disk->archive == failure.archive;
  }
  tell_install_failure(failure, recorded);
}

namespace {

// When a refused download is fetched again: as the refusal box says, and as the record
// holds.
const QString kRefusedAgain = QStringLiteral(
    "the update is downloaded again a day after it was refused, or at the next sign-in after the update server "
    "publishes it anew.");

}  // namespace

void UpdateFlow::tell_held_back(const update::InstallFailure &held) {
  ui::print_line(QStringLiteral("No updates available: %1 cannot be installed here.").arg(held.version));
  QString text;
  if (held.refused_at_ms != 0)
    text = QStringLiteral("There is no update that can be installed now: the update to version %2 was refused (%3).\n\n"
                          "The program continues with version %1; ") +
           kRefusedAgain;
  else if (held.folder_obstacle)
    text = QStringLiteral(
        "There is no update that can be installed: version %2 could not be installed (%3).\n\n"
        "The program continues with version %1; the update is tried again at the first sign-in after this is "
        "mended.");
  else
    text = QStringLiteral(
        "There is no update that can be installed: version %2 could not be installed (%3).\n\n"
        "The program continues with version %1; version %2 is offered again when the update server publishes "
        "another build of it, and a newer version when it is published.");
  ui::MessageBoxes::information(
      window_, QStringLiteral("No Updates"),
      text.arg(shown_version(current_version_), shown_version(held.version), cut(held.reason)));
}

void UpdateFlow::tell_stale(const QString &reason, bool seen_before) {
  if (!seen_before) {
    ui::print_line(QStringLiteral("Update check refused: %1").arg(reason));
    ui::MessageBoxes::warning(window_, QStringLiteral("Update Failed"),
                              QStringLiteral("Could not check for updates: %1").arg(cut(reason)));
    return;
  }
  // Told at an earlier sign-in: now only that there is nothing to offer, and why it is not
  // "the latest version".
  ui::print_line(QStringLiteral("No updates available: the update server still serves an older list of versions."));
  ui::MessageBoxes::information(
      window_, QStringLiteral("No Updates"),
      QStringLiteral("There is no update that can be offered: %2\n\nThe program continues with version %1; updates are "
                     "offered again when the update server serves its current list of versions.")
          .arg(shown_version(current_version_), cut(reason)));
}

namespace {

void print_not_now(const QString &why) {
  ui::print_line(QStringLiteral("The update cannot be installed now: %1").arg(why));
}

}  // namespace

void UpdateFlow::tell_not_now(const QString &version, const QString &why) {
  print_not_now(why);
  ui::MessageBoxes::warning(window_, QStringLiteral("Update Failed"),
                            QStringLiteral("Version %2 cannot be installed now: %3\n\n"
                                           "The program continues with version %1; the update is tried again "
                                           "at the next sign-in.")
                                .arg(shown_version(current_version_), shown_version(version), cut(why)));
}

void UpdateFlow::tell_other_instance(const QString &version, const QString &folder, update::OtherInstance owner) {
  print_not_now(QStringLiteral("another instance of the program is running from %1").arg(folder));
  // Only an instance of this user's own can be closed by this user.
  const QString text =
      owner == update::OtherInstance::OtherUser
          ? QStringLiteral("Version %2 is ready, but another user is running KELM from %3.\n\n"
                           "The program continues with version %1; the update is installed at a sign-in while no one "
                           "else runs KELM from that folder.")
          : QStringLiteral("Version %2 is ready, but another instance of KELM is running from %3.\n\n"
                           "The program continues with version %1. Close the other instance; the update is installed "
                           "at the next sign-in.");
  ui::MessageBoxes::warning(window_, QStringLiteral("Update Failed"),
                            text.arg(shown_version(current_version_), shown_version(version), folder));
}

void UpdateFlow::perform_upgrade(std::shared_ptr<update::AppUpdate> app_update) {
  progress_dialog =
      new QProgressDialog(QStringLiteral("Downloading update..."), QStringLiteral("Cancel"), 0, 100, window_);
  progress_dialog->setWindowTitle(QStringLiteral("Updating"));
  progress_dialog->setWindowModality(Qt::ApplicationModal);
  progress_dialog->setWindowFlags(Qt::Window | Qt::Dialog);
  // The dialog stays until the update is installed or has failed: at 100 % the work is
  // not over (checking, unpacking, laying out), and the window must stay out of reach
  // while the program may still end for the install.
  progress_dialog->setAutoClose(false);
  progress_dialog->setAutoReset(false);
  progress_dialog->setMinimumDuration(0);
  progress_dialog->setValue(0);
  progress_dialog->show();
  connect(progress_dialog, &QProgressDialog::canceled, this, &UpdateFlow::cancel_update_download);

  update_thread = new UpdateThread(app_update);
  update_thread->program_dir = program_folder();
  update_thread->helper = helper_path();
  connect(update_thread, &UpdateThread::progress_signal, progress_dialog, &QProgressDialog::setValue);
  connect(update_thread, &UpdateThread::installing_signal, progress_dialog, [dialog = progress_dialog] {
    dialog->setLabelText(QStringLiteral("Installing update..."));
    dialog->setRange(0, 0);  // no measure of this part: a busy bar
  });
  connect(update_thread, &UpdateThread::downloading_signal, progress_dialog, [dialog = progress_dialog] {
    dialog->setLabelText(QStringLiteral("Downloading update..."));
    dialog->setRange(0, 100);
  });
  connect(update_thread, &UpdateThread::finished_signal, this, [this, app_update] { update_finished(app_update); });
  update_thread->start();
}

void UpdateFlow::cancel_update_download() {
  if (update_thread) update_thread->stop_requested = true;
}

void UpdateFlow::update_finished(std::shared_ptr<update::AppUpdate> app_update) {
  // Read before closing: closing a progress dialog reports a cancel of its own.
  const bool cancelled = update_thread && update_thread->stop_requested.load();
  if (progress_dialog) {
    disconnect(progress_dialog, &QProgressDialog::canceled, this, &UpdateFlow::cancel_update_download);
    progress_dialog->close();
  }
  // The worker has returned from the download; let it end before anything else.
  if (update_thread) update_thread->wait();
  // The staged folder is this function's now: it goes unless it is handed over.
  const update::InstallResult prepared =
      update_thread ? std::exchange(update_thread->prepared, {}) : update::InstallResult{};
  auto discard = qScopeGuard([&prepared] {
    if (prepared.ok) update::discard_staged(prepared.staged);
  });
  if (cancelled) {
    // Cancel means no update now: nothing is installed and nothing is asked.
    ui::print_line(QStringLiteral("Update cancelled."));
    return;
  }
  if (app_update->is_downloaded()) {
    if (prepared.other_instance != update::OtherInstance::None) {
      // It passes once the other instance has ended: nothing is recorded.
      tell_other_instance(app_update->version(), QFileInfo(program_folder()).canonicalFilePath(),
                          prepared.other_instance);
      return;
    }
    if (!prepared.ok && prepared.lasting) {
      // This version cannot go in here (its archive, or a program folder that takes no
      // swap): the program continues, and the version is not tried again.
      update::InstallFailure failure;
      failure.version = app_update->version();
      failure.reason = prepared.error;
      failure.told = true;
      failure.archive = app_update->archive_hash();
      failure.folder_obstacle = prepared.folder_obstacle;
      record_and_tell(failure);
      return;
    }
    if (prepared.ok) {
      discard.dismiss();
      install_and_restart(*app_update, prepared);
      return;
    }
    // A busy update lock, a full disk, an archive cleaned away: it passes, so nothing is
    // recorded, and the next sign-in tries again with the archive already in place.
    tell_not_now(app_update->version(), prepared.error);
    return;
  }
  const update::DownloadResult downloaded = update_thread ? update_thread->result : update::DownloadResult{};
  if (downloaded.refused) {
    // The server serves an archive other than the one its signed manifest lists: fetching
    // it again at once changes nothing, but the server may be mended without a new
    // manifest, so it is fetched again after a while.
    update::InstallFailure failure;
    failure.version = app_update->version();
    failure.reason = downloaded.error;
    failure.told = true;
    failure.archive = app_update->archive_hash();
    failure.manifest = app_update->manifest_digest();
    failure.refused_at_ms = now().toMSecsSinceEpoch();
    QString why;
    const bool recorded = update::write_install_failure(data_dir_, program_folder(), failure, &why);
    if (!recorded) ui::print_line(QStringLiteral("The refused update could not be noted in %1: %2").arg(data_dir_, why));
    ui::print_line(QStringLiteral("The update to %1 was refused: %2").arg(app_update->version(), downloaded.error));
    const QString after = recorded ? QStringLiteral(
                                         "The update is downloaded again in a day, or at the next sign-in after the "
                                         "update server publishes it anew.")
                                   : QStringLiteral("The update is tried again at the next sign-in.");
    ui::MessageBoxes::warning(window_, QStringLiteral("Update Failed"),
                              QStringLiteral("The update to version %2 was refused: %3\n\n"
                                             "The program continues with version %1. %4")
                                  .arg(shown_version(current_version_), shown_version(app_update->version()),
                                       cut(downloaded.error), after));
    return;
  }
  QString text = QStringLiteral("The update could not be downloaded.");
  if (!downloaded.error.isEmpty()) {
    ui::print_line(QStringLiteral("Update download failed: %1").arg(downloaded.error));
    // Nothing is recorded: whatever it was (a server away, too little room), the next
    // sign-in tries again.
    text += QStringLiteral("\n\n") + cut(downloaded.error) +
            QStringLiteral("\n\nThe program continues with version %1; the update is tried again at the next sign-in.")
                .arg(shown_version(current_version_));
  }
  ui::MessageBoxes::warning(window_, QStringLiteral("Update Failed"), text);
}

void UpdateFlow::install_and_restart(update::AppUpdate &app_update, const update::InstallResult &prepared) {
  // Whatever fails before the hand-over leaves the staged folder to go.
  auto discard = qScopeGuard([&prepared] { update::discard_staged(prepared.staged); });
  QString why;
  // Another instance started since the install was prepared would keep its files while
  // the folder is swapped: the update waits for a sign-in where this one runs alone.
  if (const update::FolderClaim claim = update::claim_program_folder(prepared.staged.program_dir, true);
      !claim.claimed()) {
    if (claim.other != update::OtherInstance::None)
      tell_other_instance(app_update.version(), prepared.staged.program_dir, claim.other);
    else
      tell_not_now(app_update.version(), claim.error);
    return;
  }
  if (hooks_.install_and_restart) {
    if (!hooks_.install_and_restart(app_update, prepared)) return;
    discard.dismiss();
    tell_restart(app_update.version());
    return;
  }
  // The installed program's own way: hand the staged folder to the helper, which swaps it
  // in once this process has ended, and end. Nothing here commits to ending before every
  // step that can fail has passed. The helper was found before the download; gone since,
  // it is told as passing, and the next sign-in finds it missing before the download.
  const QString helper = helper_path();
  install_lock_ = update::take_install_lock(QDir(data_dir_).filePath(QStringLiteral("install.lock")), &why);
  const bool handed_over = install_lock_ && update::start_install_helper(helper, install_lock_->path(), prepared.staged,
                                                                         app_update.version(), &why);
  if (!handed_over) {
    install_lock_.reset();
    tell_not_now(app_update.version(), why);
    return;
  }
  discard.dismiss();
  tell_restart(app_update.version());
  QTimer::singleShot(kRestartNoticeMs, qApp, [] { QCoreApplication::quit(); });
}

void UpdateFlow::tell_restart(const QString &version) {
  // The program is about to vanish: it says so first, on the dialog that kept the window
  // out of reach, and the window stays out of reach until it ends.
  const QString notice =
      QStringLiteral("KELM closes now to install version %1 and starts again.").arg(shown_version(version));
  ui::print_line(notice);
  if (!progress_dialog) return;
  progress_dialog->setCancelButton(nullptr);
  progress_dialog->setRange(0, 0);
  progress_dialog->setLabelText(notice);
  progress_dialog->show();
}

void UpdateFlow::stop() {
  if (!update_thread) return;
  update_thread->stop_requested = true;
  update_thread->wait();
  if (update_thread->prepared.ok) update::discard_staged(update_thread->prepared.staged);
  delete update_thread;
  update_thread = nullptr;
}

}  // namespace kelm
