#include "KELM_MainWindow/main_window.h"

namespace kelm {

// No update channel is configured in this build yet, so there is never anything to
// offer; the main window opens as usual.
void MainWindow::check_for_updates() {}

}  // namespace kelm
