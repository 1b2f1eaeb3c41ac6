#include "KELM_MainWindow/update_thread.h"

#include <cmath>

namespace kelm {

UpdateThread::UpdateThread(std::shared_ptr<update::AppUpdate> update) : QThread(nullptr), app_update(std::move(update)) {}

void UpdateThread::run() {
  result = app_update->download([this](const update::ProgressReport &report) { progress_hook(report); },
                                &stop_requested);
  emit finished_signal();
}

void UpdateThread::progress_hook(const update::ProgressReport &report) {
  if (stop_requested.load()) return;
  if (!report.percent) return;
  const double percent = std::clamp(*report.percent, 0.0, 100.0);
  emit progress_signal(static_cast<int>(std::floor(percent)));
}

}  // namespace kelm
