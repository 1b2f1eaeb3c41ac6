// Start-up: prepare the environment, create the application, show the sign-in window
// and run the event loop.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "KELM/login_widget.h"
#include "core/checked_file.h"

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

// Holds a shared lock on the program folder for the whole run: an update swaps the
// folder only once no instance runs from it. Should the folder have been swapped while
// this start waited for the lock, the new version is started in this one's place, so
// an instance never mixes its executable with another version's files.
void hold_program_folder(const std::filesystem::path &folder, char *argv[]) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) return;
  }
  struct stat held {
  }, now{};
  if (::fstat(fd, &held) == 0 && ::stat(folder.c_str(), &now) == 0 &&
      (held.st_dev != now.st_dev || held.st_ino != now.st_ino)) {
    const std::filesystem::path exe = folder / std::filesystem::path(argv[0]).filename();
    ::close(fd);
    ::execv(exe.c_str(), argv);
    std::_Exit(1);
  }
  // Left open on purpose: the lock lasts as long as the process.
}

}  // namespace

int main(int argc, char *argv[]) {
  kelm::ignore_file_size_signal();
  try {
    // Charts are drawn by Qt Charts inside the widgets themselves: there is no separate
    // plotting back end to switch to off-screen rendering.
    const std::filesystem::path program_folder = application_path(argv[0]);
    hold_program_folder(program_folder, argv);
    const std::filesystem::path qt_plugins_path = program_folder / "platforms";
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
