#pragma once

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>

namespace kelm {

// The sign-in window, the first window of every run. It posts the account and the
// password to the service, remembers them when asked, and after a successful sign-in
// opens the main window and closes itself. It stays alive (closed) for the rest of the
// run and keeps the main window.
class LoginWidget : public QWidget {
  Q_OBJECT

 public:
  LoginWidget();
  ~LoginWidget() override;

  void init_ui();
  std::pair<QWidget *, QLineEdit *> create_lineedit_with_icon(const QString &icon_path,
                                                              const QString &placeholder_text);
  void load_credentials();
  void show_error_dialog(const QString &message);

  QFont custom_font;
  QWidget *username_widget = nullptr;
  QLineEdit *username_input = nullptr;
  QWidget *password_widget = nullptr;
  QLineEdit *password_input = nullptr;
  QLabel *error_label = nullptr;
  // "Checking for updates…" while the main window is built with automatic updates on,
  // and below it what the check waits for.
  QLabel *update_status = nullptr;
  QCheckBox *remember_me = nullptr;
  QCheckBox *remember_pw = nullptr;
  // The main window once signed in (a MainWindow, built by the session).
  std::unique_ptr<QWidget> main_window;

 public slots:
  void login();
  void hide_error_message();

 private:
  // Signs in; returns the message to show, or an empty text on success.
  QString try_login();

  // A sign-in is under way (login() has not returned).
  bool login_running_ = false;
  // The main window is being built (and may wait on the update server).
  bool signing_in_ = false;
  bool exit_requested_ = false;
};

}  // namespace kelm
