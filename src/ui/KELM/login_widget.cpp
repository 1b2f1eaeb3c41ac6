#include "KELM/login_widget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>

#include "KELM/sign_in_session.h"
#include "core/config.h"
#include "core/json.h"
#include "core/store.h"
#include "core/text_bounds.h"
#include "core/wait_watch.h"
#include "services/update_fetcher.h"
#include "ui/common/focus_ring_style.h"
#include "ui/common/link_label.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/pictures.h"
#include "ui/common/button_style.h"

namespace kelm {
namespace {

const QString kFailedToConnect = QStringLiteral("Failed to connect to API");
const QString kNoMatch = QStringLiteral("Username and password do not match");

// The user id is kept as the service sent it: a number stays a number, a text a text.
std::optional<QVariant> user_id_value(const Json &id) {
  if (id.is_number_integer()) return QVariant::fromValue<qint64>(id.get<qint64>());
  if (id.is_number_unsigned()) return QVariant::fromValue<quint64>(id.get<quint64>());
  if (id.is_number_float()) return QVariant(id.get<double>());
  if (id.is_string()) return QVariant(to_q(id.get<std::string>()));
  return std::nullopt;
}

const QString kCheckingForUpdates = QStringLiteral("Checking for updates\u2026");

// What the update check is waiting for, under "Checking for updates…": the address it
// asks, the most it may still take, and the way out.
QString update_wait_text(const WaitNotice &notice) {
  QString text = kCheckingForUpdates + QStringLiteral("\nWaiting for ") + cut_text(notice.address, 60);
  if (!notice.ends.isForever())
    text += QStringLiteral(" (at most %1 s more)").arg((std::max<qint64>(0, notice.ends.remainingTime()) + 999) / 1000);
  return text + QStringLiteral(". Exit ends the wait.");
}

struct SignInFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

LoginWidget::LoginWidget() : QWidget(nullptr) {
  ui::use_focus_ring_style();
  setWindowFlag(Qt::FramelessWindowHint, true);
  setFixedSize(800, 450);
  setAttribute(Qt::WA_TranslucentBackground, true);
  custom_font = ui::custom_font(12);
  init_ui();
}

LoginWidget::~LoginWidget() = default;

void LoginWidget::init_ui() {
  auto *window_layout = new QVBoxLayout(this);
  window_layout->setContentsMargins(0, 0, 40, 0);
  window_layout->setSpacing(0);

  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("loginWidget"));
  panel->setFixedSize(800, 450);
  panel->setStyleSheet(
      ui::with_present_pictures(QStringLiteral("QWidget#loginWidget {\n"
                                               "    background-color: white;\n"
                                               "    border-radius: 15px;\n"
                                               "    background-image: url('images/bg_opt2.jpg');\n"
                                               "    background-position: center;\n"
                                               "    background-repeat: no-repeat;\n"
                                               "}\n")));
  window_layout->addWidget(panel, 0, Qt::AlignCenter);

  auto *panel_layout = new QHBoxLayout(panel);
  panel_layout->setContentsMargins(280, 0, 40, 0);
  panel_layout->setSpacing(0);
  auto *column = new QWidget(panel);
  column->setFixedSize(520, 400);
  column->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0);"));
  panel_layout->addWidget(column, 0, Qt::AlignCenter);

  auto *column_layout = new QVBoxLayout(column);
  column_layout->setContentsMargins(40, 10, 40, 20);
  column_layout->setSpacing(5);

  auto *title_row = new QHBoxLayout;
  title_row->setContentsMargins(10, 0, 0, 0);
  title_row->setSpacing(5);
  auto *welcome = new QLabel(QStringLiteral("Welcome to"));
  welcome->setStyleSheet(QStringLiteral("font-size: 26px;background-color: transparent;"));
  welcome->setFixedSize(142, 42);
  welcome->setFont(custom_font);
  title_row->addWidget(welcome);
  auto *logo = new QLabel;
  // The logo at the size it is shown (tools/assets scales it from images/logo.png).
  logo->setPixmap(ui::load_picture(QStringLiteral("images/logo_signin.png")));
  logo->setStyleSheet(QStringLiteral("background-color: transparent;"));
  title_row->addWidget(logo);
  column_layout->addLayout(title_row);

  std::tie(username_widget, username_input) =
      create_lineedit_with_icon(QStringLiteral("images/account1.png"), QStringLiteral("Enter your account"));
  column_layout->addWidget(username_widget);
  std::tie(password_widget, password_input) =
      create_lineedit_with_icon(QStringLiteral("images/password1.png"), QStringLiteral("Enter your password"));
  password_input->setEchoMode(QLineEdit::Password);
  column_layout->addWidget(password_widget);

  column_layout->addItem(new QSpacerItem(0, 20));

  error_label = new QLabel(QString());
  error_label->setStyleSheet(QStringLiteral("color: red; font-size: 12px;"));
  error_label->setFont(custom_font);
  error_label->setMinimumHeight(12);
  error_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  error_label->hide();
  column_layout->addWidget(error_label);
  // Shown while the main window is being built and checks for updates: the check may
  // wait on a silent server, and the user should see why the window stays.
  update_status = new QLabel(kCheckingForUpdates);
  update_status->setTextFormat(Qt::PlainText);
  update_status->setObjectName(QStringLiteral("updateStatus"));
  update_status->setStyleSheet(QStringLiteral("color: #4a4a4a; font-size: 12px;"));
  update_status->setFont(custom_font);
  update_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The waited-for address and the way out make a line wider than the column: it wraps
  // rather than run under the window's edge.
  update_status->setWordWrap(true);
  update_status->hide();
  column_layout->addWidget(update_status);

  auto *remember_row = new QHBoxLayout;
  remember_row->setContentsMargins(10, 0, 0, 0);
  remember_me = new QCheckBox(QStringLiteral("Remember account"));
  remember_me->setFont(custom_font);
  remember_pw = new QCheckBox(QStringLiteral("Remember password"));
  remember_pw->setFont(custom_font);
  // The column's transparent background reaches the boxes through the style sheet and
  // would make their indicators invisible: draw them explicitly.
  const QString box_sheet = QStringLiteral(
      "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #5e5e5e; border-radius: 3px;"
      " background-color: white; }"
      "QCheckBox::indicator:checked { background-color: rgba(74, 74, 74, 0.9); }") +
      QString::fromLatin1(ui::kCheckFocusRules);
  remember_me->setStyleSheet(box_sheet);
  remember_pw->setStyleSheet(box_sheet);
  remember_row->addWidget(remember_me);
  remember_row->addSpacing(45);
  remember_row->addWidget(remember_pw);
  remember_row->addStretch();
  column_layout->addLayout(remember_row);

  auto *link_row = new QHBoxLayout;
  link_row->setContentsMargins(10, 0, 0, 0);
  auto *forgot = new ui::LinkLabel;
  forgot->setFont(custom_font);
  const QString reset_url = config::website_base_url() + QStringLiteral("/reset-password");
  forgot->setText(QStringLiteral("<a href=\"%1\">Forgot Password?</a>").arg(reset_url.toHtmlEscaped()));
  forgot->setOpenExternalLinks(true);
  // Reached by Tab like every other control and opened with Enter; its ring hugs the link.
  link_row->addWidget(forgot);
  link_row->addStretch();
  column_layout->addLayout(link_row);

  load_credentials();

  auto *button_row = new QHBoxLayout;
  const QString button_sheet =
      QStringLiteral("QPushButton { background-color: rgba(74, 74, 74, 0.9); color: white; border-radius: 10px; }") +
      QString::fromLatin1(ui::kDisabledButtonRule);
  auto *login_button = new QPushButton(QStringLiteral("Login"));
  auto *exit_button = new QPushButton(QStringLiteral("Exit"));
  for (QPushButton *button : {login_button, exit_button}) {
    button->setStyleSheet(button_sheet);
    button->setFont(custom_font);
    button->setFixedHeight(40);
    // Return presses the focused button (focus_ring.h); no button is a default button, so
    // Return in a field does nothing.
    button->setAutoDefault(false);
    button_row->addWidget(button);
  }
  login_button->setObjectName(QStringLiteral("loginButton"));
  exit_button->setObjectName(QStringLiteral("exitButton"));
  column_layout->addLayout(button_row);
  connect(login_button, &QPushButton::clicked, this, &LoginWidget::login);
  // No key is bound to Login: Return in a field does nothing. Return on the focused Login
  // button presses it, as on every button.
  // Exit stays usable while a sign-in waits on the update server; the rest of the
  // window takes no input meanwhile.
  exit_button->setProperty(kelm::kInputDuringWait, true);
  connect(exit_button, &QPushButton::clicked, this, [this] {
    if (signing_in_) {
      exit_requested_ = true;
      close();
      // The sign-in is inside a wait: ending the event loops ends that wait too.
      QCoreApplication::quit();
      return;
    }
    close();
  });
}

std::pair<QWidget *, QLineEdit *> LoginWidget::create_lineedit_with_icon(const QString &icon_path,
                                                                         const QString &placeholder_text) {
  auto *container = new QWidget;
  auto *layout = new QHBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  auto *icon = new QLabel;
  icon->setPixmap(ui::load_picture(icon_path, QSize(24, 24)));
  icon->setStyleSheet(QStringLiteral("padding-left: 5px;"));
  layout->addWidget(icon);
  auto *edit = new QLineEdit;
  edit->setPlaceholderText(placeholder_text);
  edit->setFont(custom_font);
  edit->setFixedHeight(40);
  edit->setStyleSheet(
      QStringLiteral("QLineEdit {\n"
                     "    border-radius: 10px;\n"
                     "    padding-left: 5px;\n"
                     "    background-color: #f0f0f0;\n"
                     "    border: 1px solid #cccccc;\n"
                     "}\n"
                     "QLineEdit:focus {\n"
                     "    border: 1px solid #5e5e5e;\n"
                     "}\n"));
  layout->addWidget(edit);
  return {container, edit};
}

void LoginWidget::load_credentials() {
  Store store = Store::credentials();
  const bool account = store.flag(keys::remember_me, false);
  const bool password = store.flag(keys::remember_pw, false);
  if (account) {
    remember_me->setChecked(true);
    const QString name = store.text(keys::username);
    if (!name.isEmpty()) username_input->setText(name);
  }
  if (password) {
    remember_pw->setChecked(true);
    QString secret;
    CredentialVault::ReadResult entry;
    try {
      entry = sign_in_session().read_password();
    } catch (const SessionUnavailable &) {
      // Left as a keyring that cannot be reached: Login says what is missing.
    }
    if (entry.status == CredentialVault::Status::Ok)
      secret = entry.secret;
    else if (entry.status == CredentialVault::Status::NotFound || entry.status == CredentialVault::Status::NoKeychain)
      secret = store.text(keys::legacy_password);  // left by an earlier installation
    // A locked or refusing keyring may hold a newer password than that clear-text
    // leftover: the field then stays empty rather than show a stale one.
    if (!secret.isEmpty()) password_input->setText(secret);
  }
}

void LoginWidget::login() {
  // A sign-in waits on the service, the keyring and the main window's building, and input
  // may come in meanwhile (the keyring's wait takes it): a second Return or Login then
  // starts no second sign-in inside the first.
  if (login_running_) return;
  login_running_ = true;
  const auto done = qScopeGuard([this] { login_running_ = false; });
  QString message;
  try {
    message = try_login();
  } catch (const SessionUnavailable &e) {
    ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                               QStringLiteral("KELM cannot sign in: its installation is incomplete (%1). "
                                              "Please reinstall the program.")
                                   .arg(QString::fromStdString(e.what())));
    return;
  } catch (const std::exception &) {
    message = kFailedToConnect;
  } catch (...) {
    message = kFailedToConnect;
  }
  if (!message.isEmpty()) show_error_dialog(message);
}

QString LoginWidget::try_login() {
  const QString username = username_input->text();
  const QString password = password_input->text();

  Json body = Json::object();
  body["username"] = to_std(username);
  body["password"] = to_std(password);
  SignInSession &session = sign_in_session();
  const ServiceResult reply = session.post_json(QStringLiteral("/authenticate"), body);
  if (!reply.replied) return kFailedToConnect;
  const std::optional<Json> decoded = reply.json();
  if (!decoded) return kFailedToConnect;
  if (reply.status != 200) return kNoMatch;
  if (!decoded->is_object() || !decoded->contains("user_id")) return kFailedToConnect;
  const std::optional<QVariant> user_id = user_id_value((*decoded)["user_id"]);
  if (!user_id) return kFailedToConnect;

  Store store = Store::credentials();
  store.set(keys::user_id, *user_id);
  store.set(keys::username, username);

  QString not_removed;
  if (remember_pw->isChecked()) {
    QString error;
    if (session.write_password(password, &error) != CredentialVault::Status::Ok)
      throw SignInFailure("the password could not be remembered");
  } else {
    // The user opted out: a remembered password must not outlive that choice.
    QString error;
    // Each sign-in that opts out tries again, so an entry left behind by a locked
    // keyring goes at the next sign-in that can reach it.
    const CredentialVault::Status removed = session.remove_password(&error);
    if (removed != CredentialVault::Status::Ok && removed != CredentialVault::Status::NoKeychain)
      not_removed = error.isEmpty() ? QStringLiteral("The keyring did not allow it.") : error;
  }
  // The clear-text password of an earlier installation goes in every case: it is in the
  // vault now when the user still wants it remembered, and wanted nowhere otherwise. Only
  // after the vault took it, so a failed write cannot lose it.
  if (store.contains(keys::legacy_password)) store.remove(keys::legacy_password);
  store.set(keys::remember_me, remember_me->isChecked());
  store.set(keys::remember_pw, remember_pw->isChecked());
  // The file on disk is the one written here; a failed write (a full disk, a file too
  // large to read) is told with its reason rather than as a failed connection.
  if (!store.write()) {
    ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                               QStringLiteral("KELM cannot sign in: ") + store.failure_text());
    return {};
  }

  // The user asked for the password to be forgotten and it could not be: say so, then
  // go on signing in.
  if (!not_removed.isEmpty())
    ui::MessageBoxes::warning(this, QStringLiteral("Warning"),
                              QStringLiteral("The remembered password could not be removed from the keyring: %1\n"
                                             "It will be tried again at the next sign-in.")
                                  .arg(not_removed));

  // A window whose construction fails is discarded; the sign-in window stays usable.
  const bool checks_updates = Store::settings().text(keys::auto_update, QStringLiteral("off")) == QLatin1String("on");
  update_status->setText(kCheckingForUpdates);
  update_status->setVisible(checks_updates);
  signing_in_ = true;
  exit_requested_ = false;
  struct Done {
    LoginWidget *w;
    ~Done() {
      w->signing_in_ = false;
      w->update_status->hide();
      w->update_status->setText(kCheckingForUpdates);
    }
  } done{this};
  // The update check tells each address it asks and when it gives up at the latest; the
  // line counts the seconds down meanwhile. Once the check has its answer the line goes:
  // what comes next (its result, the main window) is no wait on the server.
  WaitNotice waiting;
  QTimer countdown;
  connect(&countdown, &QTimer::timeout, this, [this, &waiting] { update_status->setText(update_wait_text(waiting)); });
  const WaitWatch watch(
      [this, &waiting, &countdown](const WaitNotice &notice) {
        waiting = notice;
        update_status->setText(update_wait_text(waiting));
        update_status->show();
        if (!countdown.isActive()) countdown.start(1000);
      },
      [this, &countdown] {
        countdown.stop();
        update_status->hide();
        update_status->setText(kCheckingForUpdates);
      });
  std::unique_ptr<QWidget> window = session.create_main_window();
  // The user left while the window was built: it is not shown, and the program ends.
  if (exit_requested_) return {};
  window->show();
  main_window = std::move(window);
  close();
  return {};
}

void LoginWidget::show_error_dialog(const QString &message) {
  error_label->setText(message);
  error_label->show();
  QTimer::singleShot(3000, this, &LoginWidget::hide_error_message);
}

void LoginWidget::hide_error_message() {
  error_label->hide();
  error_label->setText(QString());
}

}  // namespace kelm
