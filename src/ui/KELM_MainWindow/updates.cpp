#include <QCoreApplication>
#include <QDir>
#include <QProgressDialog>
#include <cstdio>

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

// The installed program's own way: stage the new folder, hand it to the helper, which
// swaps it in once this process has ended, and end.
bool install_and_restart(update::AppUpdate &app_update, const QString &program_dir) {
  const update::InstallResult prepared = app_update.prepare_install(program_dir);
  if (!prepared.ok) {
    ui::print_line(QStringLiteral("The update cannot be installed: %1").arg(prepared.error));
    return false;
  }
  const QString data_dir = update::default_data_dir();
  QString error;
  // Held until the process ends: the helper waits for it.
  static std::unique_ptr<update::InstallLock> lock;
  lock = update::take_install_lock(QDir(data_dir).filePath(QStringLiteral("install.lock")), &error);
  if (!lock || !update::start_install_helper(QDir(QCoreApplication::applicationDirPath())
                                                 .filePath(QStringLiteral("kelm-update-helper")),
                                             lock->path(), prepared.staged, &error)) {
    lock.reset();
    update::discard_staged(prepared.staged);
    ui::print_line(QStringLiteral("The update cannot be installed: %1").arg(error));
    return false;
  }
  QCoreApplication::quit();
  return true;
}

}  // namespace

void MainWindow::check_for_updates() {
  const QString config_dir = update_hooks.config_dir.isEmpty() ? QCoreApplication::applicationDirPath()
                                                               : update_hooks.config_dir;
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
    update::UpdateClient client(options);
    const update::CheckResult result = client.check(app_name, current_version);
    switch (result.status) {
      case update::CheckStatus::Latest:
        ui::print_line(QStringLiteral("No updates available."));
        ui::MessageBoxes::information(this, QStringLiteral("No Updates"),
                                      QStringLiteral("You are running the latest version."));
        return;
      case update::CheckStatus::Update:
        perform_upgrade(result.update);
        return;
      case update::CheckStatus::Failed:
        failure = result.reason;
        break;
    }
  } catch (const std::exception &e) {
    failure = QString::fromUtf8(e.what());
  }
  ui::print_line(QStringLiteral("Update check failed: %1").arg(failure));
  ui::MessageBoxes::warning(this, QStringLiteral("Update Failed"),
                            QStringLiteral("Could not check for updates: %1").arg(failure));
}

void MainWindow::perform_upgrade(std::shared_ptr<update::AppUpdate> app_update) {
  progress_dialog = new QProgressDialog(QStringLiteral("Downloading update..."), QStringLiteral("Cancel"), 0, 100, this);
  progress_dialog->setWindowTitle(QStringLiteral("Updating"));
  progress_dialog->setWindowModality(Qt::ApplicationModal);
  progress_dialog->setWindowFlags(Qt::Window | Qt::Dialog);
  progress_dialog->setMinimumDuration(0);
  progress_dialog->setValue(0);
  progress_dialog->show();
  connect(progress_dialog, &QProgressDialog::canceled, this, &MainWindow::cancel_update_download);

  update_thread = new UpdateThread(app_update);
  connect(update_thread, &UpdateThread::progress_signal, progress_dialog, &QProgressDialog::setValue);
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
  if (cancelled) {
    // Cancel means no update now: nothing is installed and nothing is asked.
    ui::print_line(QStringLiteral("Update cancelled."));
    return;
  }
  if (app_update->is_downloaded()) {
    const auto install = update_hooks.install_and_restart ? update_hooks.install_and_restart : install_and_restart;
    install(*app_update, program_folder());
    return;
  }
  if (update_thread && !update_thread->result.error.isEmpty())
    ui::print_line(QStringLiteral("Update download failed: %1").arg(update_thread->result.error));
  ui::MessageBoxes::warning(this, QStringLiteral("Update Failed"), QStringLiteral("The update could not be downloaded."));
}

void MainWindow::stop_update_download() {
  if (!update_thread) return;
  update_thread->stop_requested = true;
  update_thread->wait();
  delete update_thread;
  update_thread = nullptr;
}

}  // namespace kelm
