#pragma once
// Starts the local stand-in service (the executable named by KELM_STANDIN) for a test:
// a free port, a fresh data folder, fast password hashing. Construction blocks until
// the service prints its "listening on" line or 10 s have passed; check is_running()
// and report error() when it did not come up. The destructor stops the service.
//
//   StandinProcess standin;
//   QVERIFY2(standin.is_running(), qPrintable(standin.error()));
//   QUrl url(standin.base_url() + "/authenticate");

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

#include "file_size_limit.h"

struct StandinOptions {
  QStringList args;            // extra command-line arguments, e.g. {"--user", "alice=secret"}
  QMap<QString, QString> env;  // extra environment, e.g. {{"KELM_DEMO_USER", "ann"}}
  QString data_dir;            // an existing folder to use (kept); empty: a fresh temporary one
  int start_timeout_ms = 10000;
  rlim_t file_size_limit = RLIM_INFINITY;  // RLIMIT_FSIZE of the service's process
};

class StandinProcess {
 public:
  explicit StandinProcess(StandinOptions options = {}) : options_(std::move(options)) {
    if (options_.data_dir.isEmpty()) {
      temp_dir_ = std::make_unique<QTemporaryDir>();
      if (!temp_dir_->isValid()) {
        error_ = QStringLiteral("cannot create a temporary data folder: ") + temp_dir_->errorString();
        return;
      }
      data_dir_ = temp_dir_->path();
    } else {
      data_dir_ = options_.data_dir;
    }
    start();
  }

  ~StandinProcess() { stop(); }

  StandinProcess(const StandinProcess &) = delete;
  StandinProcess &operator=(const StandinProcess &) = delete;

  bool is_running() const { return process_ && process_->state() == QProcess::Running && !base_url_.isEmpty(); }
  // Why the service is not running; empty while it runs.
  QString error() const { return error_; }
  // "http://127.0.0.1:PORT", without a trailing slash.
  QString base_url() const { return base_url_; }
  QString data_dir() const { return data_dir_; }

  // Ends the service with SIGTERM (SIGKILL if it lingers). True when it ended by itself
  // with exit code 0.
  bool stop() {
    if (!process_) return false;
    bool clean = false;
    if (process_->state() != QProcess::NotRunning) {
      process_->terminate();
      if (process_->waitForFinished(5000)) {
        clean = process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
      } else {
        process_->kill();
        process_->waitForFinished(2000);
      }
    }
    process_.reset();
    base_url_.clear();
    return clean;
  }

  // Stops the service and starts it again on the same data folder (a new port), under
  // `file_size_limit` from now on.
  bool restart(rlim_t file_size_limit = RLIM_INFINITY) {
    stop();
    options_.file_size_limit = file_size_limit;
    return start();
  }

 private:
  bool start() {
    error_.clear();
    base_url_.clear();
    const QString program = qEnvironmentVariable("KELM_STANDIN");
    if (program.isEmpty()) {
      error_ = QStringLiteral("KELM_STANDIN does not name the kelm-standin executable");
      return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELM_STANDIN_FAST_HASH"), QStringLiteral("1"));
    for (auto it = options_.env.cbegin(); it != options_.env.cend(); ++it) env.insert(it.key(), it.value());

    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(env);
    process_->setStandardInputFile(QProcess::nullDevice());
    // The service's complaints go straight into the test's log.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    // A test that crashes must not leave the service running.
    process_->setChildProcessModifier([limit = options_.file_size_limit] {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (limit != RLIM_INFINITY) limit_file_size_in_child(limit);
    });
#endif
    process_->start(program,
                    QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data_dir_} +
                        options_.args);

    QDeadlineTimer deadline(options_.start_timeout_ms);
    if (!process_->waitForStarted(static_cast<int>(deadline.remainingTime()))) {
      error_ = QStringLiteral("cannot start %1: %2").arg(program, process_->errorString());
      process_.reset();
      return false;
    }
    QByteArray output;
    while (!output.contains('\n')) {
      if (process_->state() == QProcess::NotRunning || deadline.hasExpired()) break;
      process_->waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
      output += process_->readAllStandardOutput();
    }
    const QByteArray line = output.left(output.indexOf('\n')).trimmed();
    const QByteArray prefix = "listening on ";
    if (!line.startsWith(prefix)) {
      if (process_->state() == QProcess::NotRunning)
        error_ = QStringLiteral("kelm-standin ended with code %1 before listening").arg(process_->exitCode());
      else
        error_ = QStringLiteral("kelm-standin did not report listening within %1 ms (it printed \"%2\")")
                     .arg(options_.start_timeout_ms)
                     .arg(QString::fromUtf8(output));
      stop();
      return false;
    }
    base_url_ = QString::fromUtf8(line.mid(prefix.size()));
    return true;
  }

  StandinOptions options_;
  std::unique_ptr<QTemporaryDir> temp_dir_;
  QString data_dir_;
  std::unique_ptr<QProcess> process_;
  QString base_url_;
  QString error_;
};
