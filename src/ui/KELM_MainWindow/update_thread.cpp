#include "KELM_MainWindow/update_thread.h"

#include <cmath>

namespace kelm {

UpdateThread::UpdateThread(std::shared_ptr<update::AppUpdate> update)
    : QThread(nullptr), app_update(std::move(update)) {}

void UpdateThread::run() {
  const auto hook = [this](const update::ProgressReport &report) { progress_hook(report); };
  result = app_update->download(hook, &stop_requested);
  // Checking the archive again, unpacking and copying take seconds for a large program:
  // they run here, and the GUI thread is left only the hand-over.
  if (result.ok && !stop_requested.load() && !program_dir.isEmpty() && app_update->is_downloaded()) {
    update::ProgressReport installing;
    installing.installing = true;
    progress_hook(installing);
    prepared = app_update->prepare_install(program_dir, &stop_requested, helper);
  }
  emit finished_signal();
}

void UpdateThread::progress_hook(const update::ProgressReport &report) {
  if (stop_requested.load()) return;
  if (report.installing) {
    if (!installing_told_) emit installing_signal();
    installing_told_ = true;
    return;
  }
  // A download after "installing" (patches that did not apply) is told even when its
  // server announces no size and no percentage follows.
  if (installing_told_) {
    installing_told_ = false;
    emit downloading_signal();
  }
  if (!report.percent) return;
  const double percent = std::clamp(*report.percent, 0.0, 100.0);
  emit progress_signal(static_cast<int>(std::floor(percent)));
}

}  // namespace kelm
