#pragma once
// The update check and everything after it, started by the main window while it is
// built: the check, its messages, the progress dialog and the worker that downloads and
// lays the new version out, and the hand-over to the installer that ends the program.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QProgressDialog;
class QWidget;

namespace kelm {

namespace update {
class AppUpdate;
class InstallLock;
struct InstallResult;
struct InstallFailure;
enum class OtherInstance;
}  // namespace update
class UpdateThread;

class UpdateFlow : public QObject {
  Q_OBJECT

 public:
  // Where the check looks, and how an update is installed; tests point these at their
  // own folders. Empty: client_config.json and the program folder are the running
  // program's own, and the install hands over to kelm-update-helper and ends the
  // program.
  struct Hooks {
    QString config_dir;
    QString program_dir;
    // Hands a prepared install over in place of kelm-update-helper.
    std::function<bool(update::AppUpdate &, const update::InstallResult &prepared)> install_and_restart;
    // In place of the client's long wait for another process's update of this user.
    std::optional<int> lock_wait_ms;
    // In place of the clock, for the wait before a refused download is tried again.
    std::function<QDateTime()> now;
    // The install helper the program hands its install to, in place of the one beside the
    // program; checked before the download even where install_and_restart stands in for
    // the hand-over.
    QString helper;
  };

  // window: the parent of every box and of the progress dialog.
  UpdateFlow(QWidget *window, QString app_name, QString current_version, Hooks hooks = {});
  ~UpdateFlow() override;

  // Looks for a newer version and offers it; returns once its own boxes are closed or a
  // download has started.
  void check_for_updates();
  // Shows the progress dialog and starts the download of app_update on a worker.
  void perform_upgrade(std::shared_ptr<update::AppUpdate> app_update);
  // Ends a running download; called before the window goes.
  void stop();

  QProgressDialog *progress_dialog = nullptr;
  UpdateThread *update_thread = nullptr;

 public slots:
  void cancel_update_download();
  void update_finished(std::shared_ptr<update::AppUpdate> app_update);

 private:
  // The check has its answer: a window showing what it waited for stops showing it.
  void check_answered();
  // Hands the prepared install over and ends the program, or says why it cannot now.
  void install_and_restart(update::AppUpdate &app_update, const update::InstallResult &prepared);
  // Says, on the progress dialog, that the program ends for the install.
  void tell_restart(const QString &version);
  // Says once why a version stays uninstalled and the program goes on as it is.
  // `recorded`: the failure is written down, so the version is not tried again while it
  // holds.
  void tell_install_failure(const update::InstallFailure &failure, bool recorded);
  // Records a lasting failure of this version in this program folder and tells it; where
  // the record cannot be written, tells it without the promise that the version is not
  // tried again.
  void record_and_tell(update::InstallFailure failure);
  // The "No Updates" box of a check whose newest version was told as failed before.
  void tell_held_back(const update::InstallFailure &held);
  // A manifest older than the one this folder accepted before: told once, then as no update.
  void tell_stale(const QString &reason, bool seen_before);
  // A passing obstacle (a busy lock, a full disk, a helper that did not start): the
  // update is tried again at the next sign-in.
  void tell_not_now(const QString &version, const QString &why);
  // Another instance runs from the program folder; `owner` says whose.
  void tell_other_instance(const QString &version, const QString &folder, update::OtherInstance owner);
  QString program_folder() const;
  // The install helper the install is handed to, or empty where a hook stands in for it.
  QString helper_path() const;
  QDateTime now() const;

  QWidget *window_;
  QString app_name_;
  QString current_version_;
  Hooks hooks_;
  // The update folder of this user (the records, the archives, the locks).
  QString data_dir_;
  // Taken when an install is handed over to the helper, which waits for it: held until
  // this process has ended.
  std::unique_ptr<update::InstallLock> install_lock_;
};

}  // namespace kelm
