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

QtMessageHandler previous_handler = nullptr;

// While the application object is being created, a fatal message (no display, no
// usable platform plugin) would abort the process. Start-up failures end with code 1
// and say why instead; every other message goes where it always goes.
void start_up_messages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "KELM could not start: %s\n", qUtf8Printable(message));
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (previous_handler) previous_handler(type, context, message);
}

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

    previous_handler = qInstallMessageHandler(start_up_messages);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous_handler);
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
