// Start-up: prepare the environment, create the application, show the sign-in window
// and run the event loop.

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "KELM/login_widget.h"

namespace {

// The folder of the running executable, found before Qt exists.
std::filesystem::path application_path(const char *argv0) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path();
}

}  // namespace

int main(int argc, char *argv[]) {
  try {
    // Charts are drawn by Qt Charts inside the widgets themselves: there is no separate
    // plotting back end to switch to off-screen rendering.
    const std::filesystem::path qt_plugins_path = application_path(argv[0]) / "platforms";
    const QString native = QDir::toNativeSeparators(QString::fromStdString(qt_plugins_path.string()));
    qputenv("QT_PLUGIN_PATH", native.toLocal8Bit());

    QApplication app(argc, argv);
    auto login = std::make_unique<kelm::LoginWidget>();
    login->show();
    return app.exec();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "KELM could not start: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "KELM could not start.\n");
    return 1;
  }
}
