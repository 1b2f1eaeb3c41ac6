#pragma once
// The worker that downloads an update while the progress dialog shows how far it got.

#include <QThread>
#include <atomic>
#include <memory>

#include "services/update_client.h"

namespace kelm {

class UpdateThread : public QThread {
  Q_OBJECT

 public:
  explicit UpdateThread(std::shared_ptr<update::AppUpdate> app_update);

  // Downloads app_update; emits finished_signal when the download call has returned.
  void run() override;
  // Emits the report's percentage without its fraction, unless the user cancelled; a
  // report without a percentage emits nothing.
  void progress_hook(const update::ProgressReport &report);

  std::shared_ptr<update::AppUpdate> app_update;
  // Set by the GUI thread when the user cancels: no more progress, and the download
  // stops.
  std::atomic<bool> stop_requested{false};
  // How the download ended; read on the GUI thread after finished_signal.
  update::DownloadResult result;

 signals:
  void progress_signal(int percent);
  void finished_signal();
};

}  // namespace kelm
