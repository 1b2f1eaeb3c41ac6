#include <QCoreApplication>
#include <QDir>
#include <QProgressDialog>
#include <QScopeGuard>
#include <cstdio>
#include <utility>

#include "KELM_MainWindow/main_window.h"
#include "KELM_MainWindow/update_thread.h"
#include "services/client_config.h"
#include "services/update_client.h"
#include "services/update_restart.h"
#include "ui/common/message_boxes.h"

namespace kelm {
namespace {

QString program_folder() {
  return MainWindow::update_hooks.program_dir.isEmpty() ? QCoreApplication::applicationDirPath()
                                                        : MainWindow::update_hooks.program_dir;
}

// The installed program's own way: the new folder is staged already; hand it to the
// helper, which swaps it in once this process (and every other instance running from the
// program folder) has ended, and end. Nothing here commits to ending before every step
// that can fail has passed.
bool install_and_restart(update::AppUpdate &app_update, const update::InstallResult &prepared, QString *why) {
  const QString data_dir = update::default_data_dir();
  QString error;
  // Held until the process ends: the helper waits for it.
  static std::unique_ptr<update::InstallLock> lock;
  lock = update::take_install_lock(QDir(data_dir).filePath(QStringLiteral("install.lock")), &error);
  const bool handed_over =
      lock && update::claim_program_folder(prepared.staged.program_dir, &error) &&
      update::start_install_helper(
          QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kelm-update-helper")), lock->path(),
          prepared.staged, app_update.version(), &error);
  if (!handed_over) {
    lock.reset();
    *why = error;
    return false;
  }
  QCoreApplication::quit();
  return true;
}

}  // namespace

void MainWindow::check_for_updates() {
  const QString config_dir =
      update_hooks.config_dir.isEmpty() ? QCoreApplication::applicationDirPath() : update_hooks.config_dir;
  const auto config_path = update::find_client_config(config_dir);
  if (!config_path) {
    ui::MessageBoxes::critical(this, QStringLiteral("Configuration Error"),
                               QStringLiteral("Required configuration file is missing. Update check cannot proceed."));
    return;
  }
  // Whatever goes wrong here is told, and the window opens all the same.
  QString failure;
  try {
    update::ClientOptions options;
    options.config = update::load_client_config(*config_path);
    if (update_hooks.lock_wait_ms) options.lock_wait_ms = *update_hooks.lock_wait_ms;
    update::UpdateClient client(options);
    const update::CheckResult result = client.check(app_name, current_version);
    switch (result.status) {
      case update::CheckStatus::Latest:
        ui::print_line(QStringLiteral("No updates available."));
        ui::MessageBoxes::information(this, QStringLiteral("No Updates"),
                                      QStringLiteral("You are running the latest version."));
        return;
      case update::CheckStatus::Update: {
        // A version that could not be installed here is not tried again: the user hears
        // why once, and afterwards it counts as no update until a newer one is published.
        if (auto recorded = update::read_install_failure(options.data_dir);
            recorded && recorded->version == result.version) {
          if (!recorded->told) {
            recorded->told = true;
            update::write_install_failure(options.data_dir, *recorded);
            tell_install_failure(recorded->version, recorded->reason);
            return;
          }
          ui::print_line(QStringLiteral("No updates available."));
          ui::MessageBoxes::information(this, QStringLiteral("No Updates"),
                                        QStringLiteral("You are running the latest version."));
          return;
        }
        perform_upgrade(result.update);
        return;
      }
      case update::CheckStatus::Abandoned:
        // The user left during the check (Exit of the sign-in window).
        return;
      case update::CheckStatus::Failed: failure = result.reason; break;
    }
  } catch (const std::exception &e) {
    failure = QString::fromUtf8(e.what());
  }
  ui::print_line(QStringLiteral("Update check failed: %1").arg(failure));
  ui::MessageBoxes::warning(this, QStringLiteral("Update Failed"),
                            QStringLiteral("Could not check for updates: %1").arg(failure));
}

void MainWindow::tell_install_failure(const QString &version, const QString &reason) {
  ui::print_line(QStringLiteral("The update to %1 cannot be installed: %2").arg(version, reason));
  QString shown = reason;
  if (shown.size() > 300) shown = shown.left(299) + QChar(0x2026);
  ui::MessageBoxes::warning(
      this, QStringLiteral("Update Failed"),
      QStringLiteral("The installation cannot be done: the program continues with version %1.\n\n"
                     "Version %2 could not be installed: %3\n\n"
                     "It will not be tried again; a newer version will be offered when it is published.")
          .arg(current_version, version, shown));
}

void MainWindow::perform_upgrade(std::shared_ptr<update::AppUpdate> app_update) {
  progress_dialog =
      new QProgressDialog(QStringLiteral("Downloading update..."), QStringLiteral("Cancel"), 0, 100, this);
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
  connect(progress_dialog, &QProgressDialog::canceled, this, &MainWindow::cancel_update_download);

  update_thread = new UpdateThread(app_update);
  update_thread->program_dir = program_folder();
  connect(update_thread, &UpdateThread::progress_signal, progress_dialog, &QProgressDialog::setValue);
  connect(update_thread, &UpdateThread::installing_signal, progress_dialog, [dialog = progress_dialog] {
    dialog->setLabelText(QStringLiteral("Installing\u2026"));
    dialog->setRange(0, 0);  // no measure of this part: a busy bar
  });
  connect(update_thread, &UpdateThread::downloading_signal, progress_dialog, [dialog = progress_dialog] {
    dialog->setLabelText(QStringLiteral("Downloading update..."));
    dialog->setRange(0, 100);
  });
  connect(update_thread, &UpdateThread::finished_signal, this, [this, app_update] { update_finished(app_update); });
  update_thread->start();
}

void MainWindow::cancel_update_download() {
  if (update_thread) update_thread->stop_requested = true;
}

void MainWindow::update_finished(std::shared_ptr<update::AppUpdate> app_update) {
  // Read before closing: closing a progress dialog reports a cancel of its own.
  const bool cancelled = update_thread && update_thread->stop_requested.load();
  if (progress_dialog) {
    disconnect(progress_dialog, &QProgressDialog::canceled, this, &MainWindow::cancel_update_download);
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
    if (!prepared.ok && prepared.lasting) {
      // This version cannot go in here (its archive, or a program folder that takes no
      // swap): the program continues, and the version is not tried again.
      update::write_install_failure(update::default_data_dir(), {app_update->version(), prepared.error, true});
      tell_install_failure(app_update->version(), prepared.error);
      return;
    }
    // Otherwise a busy update lock, a full disk, an archive cleaned away, another
    // instance or install in the way: it passes, so nothing is recorded, the program
    // continues, and the next start tries again with the archive already in place.
    QString why = prepared.error;
    bool handed_over = false;
    if (prepared.ok)
      handed_over = update_hooks.install_and_restart ? update_hooks.install_and_restart(*app_update, prepared)
                                                     : install_and_restart(*app_update, prepared, &why);
    if (handed_over) {
      discard.dismiss();
      return;
    }
    if (!why.isEmpty()) ui::print_line(QStringLiteral("The update cannot be installed now: %1").arg(why));
    return;
  }
  if (update_thread && !update_thread->result.error.isEmpty())
    ui::print_line(QStringLiteral("Update download failed: %1").arg(update_thread->result.error));
  ui::MessageBoxes::warning(this, QStringLiteral("Update Failed"),
                            QStringLiteral("The update could not be downloaded."));
}

void MainWindow::stop_update_download() {
  if (!update_thread) return;
  update_thread->stop_requested = true;
  update_thread->wait();
  if (update_thread->prepared.ok) update::discard_staged(update_thread->prepared.staged);
  delete update_thread;
  update_thread = nullptr;
}

}  // namespace kelm
