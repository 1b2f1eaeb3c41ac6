#pragma once
// The worker that downloads an update while the progress dialog shows how far it got,
// then checks the archive and lays the new version out beside the program, so that the
// GUI thread only has to hand over to the installer.

#include <QThread>
#include <atomic>
#include <memory>

#include "services/update_client.h"

namespace kelm {

class UpdateThread : public QThread {
  Q_OBJECT

 public:
  explicit UpdateThread(std::shared_ptr<update::AppUpdate> app_update);

  // Downloads app_update and, when that worked and program_dir is set, prepares its
  // install; emits finished_signal when both have returned.
  void run() override;
  // Emits the report's percentage without its fraction, unless the user cancelled; a
  // report without a percentage emits nothing. A report that the work has moved on to
  // installing emits installing_signal once, until a percentage shows the download going
  // on again (downloading_signal).
  void progress_hook(const update::ProgressReport &report);

  std::shared_ptr<update::AppUpdate> app_update;
  // Set by the GUI thread when the user cancels: no more progress, and the download
  // stops.
  std::atomic<bool> stop_requested{false};
  // The folder the update is prepared for, and the install helper it will be handed to
  // (empty: none is needed); set before start().
  QString program_dir;
  QString helper;
  // How the download ended and the prepared install; read on the GUI thread after
  // finished_signal.
  update::DownloadResult result;
  update::InstallResult prepared;

 signals:
  void progress_signal(int percent);
  void installing_signal();
  // A download goes on after installing_signal: patches that did not apply, and the
  // whole archive is fetched instead.
  void downloading_signal();
  void finished_signal();

 private:
  bool installing_told_ = false;
};

}  // namespace kelm
