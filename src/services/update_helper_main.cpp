// kelm-update-helper LOCK STAGED PROGRAM_DIR EXECUTABLE VERSION
// Started by the program once an update is downloaded and staged: waits for the program
// to end, swaps the new program folder in and starts the new version.
#include <QCoreApplication>

#include "core/checked_file.h"
#include "services/update_restart.h"

int main(int argc, char **argv) {
  kelm::ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  return kelm::update::run_install_helper(app.arguments().mid(1));
}
