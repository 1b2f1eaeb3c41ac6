// The sign-in window against a scripted service: every kind of reply, what is written to
// the store and the real keychain, and what the next start restores.
#include <QtTest>

#include <QDesktopServices>
#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

#include "KELM/linked_session.h"
#include "KELM/login_widget.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_MainWindow/update_flow.h"
#include "core/store.h"
#include "store_helpers.h"
#include "login_helpers.h"
#include "no_keychain_child.h"
#include "scripted_server.h"
#include "services/client_config.h"
#include "services/credential_vault.h"
#include "services/update_client.h"
#include "test_keyring.h"
#include "ui/common/message_boxes.h"
#include "ui/common/pictures.h"

using kelm::CredentialVault;
using kelm::LoginWidget;
using kelm::MainWindow;
using kelm::Store;
namespace keys = kelm::keys;

// What the main windows the sign-in window builds are handed for their update check.
kelm::UpdateFlow::Hooks &update_hooks() {
  return static_cast<kelm::LinkedSession &>(kelm::sign_in_session()).update_hooks;
}

// Takes the addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE void open(const QUrl &url) { opened << url; }
  QList<QUrl> opened;
};

// Where a label does not show its whole text (empty when it does): laid out as the label
// lays it out, the text must fit the label's contents, and the label must lie inside its
// window, clipped by no widget around it.
QStringList where_text_is_cut(const QLabel &label) {
  QStringList cut;
  const QRect contents = label.contentsRect();
  const int flags = int(label.alignment()) | (label.wordWrap() ? int(Qt::TextWordWrap) : 0);
  const QRect needed = label.fontMetrics().boundingRect(contents, flags, label.text());
  if (needed.width() > contents.width() || needed.height() > contents.height())
    cut << QStringLiteral("the text needs %1x%2, the label shows %3x%4")
               .arg(needed.width()).arg(needed.height()).arg(contents.width()).arg(contents.height());
  const QRect in_window(label.mapTo(label.window(), QPoint(0, 0)), label.size());
  if (!label.window()->rect().contains(in_window))
    cut << QStringLiteral("the label reaches out of the window to x %1").arg(in_window.right());
  if (!(QRegion(needed.intersected(label.rect())) - label.visibleRegion()).isEmpty())
    cut << QStringLiteral("the widgets around the label clip its text");
  return cut;
}

class TestLogin : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedServer> server;

  void use_reply(int status, const QByteArray &body, const QByteArray &type = "application/json") {
    server->script("/authenticate", {status, body, type});
  }

  // Automatic updates on, with an update server that takes every request and never
  // answers (its channel in `folder`); the configuration is written into config_dir.
  void use_silent_update_server(const QString &config_dir, const QByteArray &folder = "/u/") {
    ScriptedReply silent;
    silent.hang = true;
    for (const char *file : {"keys.gz", "versions-linux.gz", "versions.gz"}) server->script(folder + file, silent);
    use_update_addresses(config_dir, {server->base_url() + QString::fromLatin1(folder)});
  }

  // Automatic updates on, with a configuration in config_dir that names `addresses`.
  static void use_update_addresses(const QString &config_dir, const QStringList &addresses) {
    kelm::update::ClientConfig config;
    config.APP_NAME = QStringLiteral("KELM");
    // Any valid Ed25519 public key (RFC 8032, test 1): nothing is ever verified with it.
    config.PUBLIC_KEY = QStringLiteral("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo");
    config.UPDATE_URLS = addresses;
    config.MAX_DOWNLOAD_RETRIES = 3;
    QFile file(QDir(config_dir).filePath(QStringLiteral("client_config.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kelm::update::client_config_json(config));
    file.close();
    use_update_configuration_in(config_dir);
  }

  static void use_update_configuration_in(const QString &config_dir) {
    update_hooks() = {};
    update_hooks().config_dir = config_dir;
    store_setting(keys::auto_update, QStringLiteral("on"));
  }

  // Answers every box with OK after `look` has seen it, until the returned guard goes; the
  // update hooks are forgotten then too.
  static auto answering_boxes(std::function<void(const kelm::ui::ShownBox &)> look) {
    kelm::ui::MessageBoxes::clear_shown();
    kelm::ui::MessageBoxes::set_answerer([look](const kelm::ui::ShownBox &box) {
      look(box);
      return QMessageBox::Ok;
    });
    return qScopeGuard([] {
      update_hooks() = {};
      kelm::ui::MessageBoxes::set_answerer(nullptr);
    });
  }

  qsizetype asked(const QByteArray &target) const {
    return std::count_if(server->requests().begin(), server->requests().end(),
                         [&](const RecordedRequest &r) { return r.target == target; });
  }

 private slots:
  void init() {
    server = std::make_unique<ScriptedServer>();
    qputenv("KELM_API_BASE_URL", server->base_url().toUtf8());
    qputenv("KELM_REQUEST_TIMEOUT_MS", "1500");
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
    CredentialVault().remove();
    MainWindow::before_pages_hook = nullptr;
  }

  void window_is_built_as_described() {
    LoginWidget w;
    QCOMPARE(w.size(), QSize(800, 450));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(w.testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(w.username_input->placeholderText(), QStringLiteral("Enter your account"));
    QCOMPARE(w.password_input->placeholderText(), QStringLiteral("Enter your password"));
    QCOMPARE(w.password_input->echoMode(), QLineEdit::Password);
    QCOMPARE(w.remember_me->text(), QStringLiteral("Remember account"));
    QCOMPARE(w.remember_pw->text(), QStringLiteral("Remember password"));
    QVERIFY(w.error_label->isHidden());
    QCOMPARE(w.custom_font.pointSize(), 12);
    QCOMPARE(w.custom_font.family(), QStringLiteral("Roboto"));
    bool link_found = false;
    for (QLabel *label : w.findChildren<QLabel *>())
      if (label->text().contains(QStringLiteral("Forgot Password?")))
        link_found = label->text().contains(QStringLiteral("/reset-password\"")) && label->openExternalLinks();
    QVERIFY(link_found);
    QVERIFY(!w.main_window);
  }

  void reply_table_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("401 json") << 401 << QByteArray(R"({"error": "Invalid username or password"})")
                              << QByteArray("application/json") << "Username and password do not match";
    QTest::newRow("201 json") << 201 << QByteArray(R"({"user_id": 5})") << QByteArray("application/json")
                              << "Username and password do not match";
    QTest::newRow("500 html") << 500 << QByteArray("<html><body>Internal error</body></html>")
                              << QByteArray("text/html") << "Failed to connect to API";
    QTest::newRow("200 without user_id") << 200 << QByteArray(R"({"message": "ok"})") << QByteArray("application/json")
                                         << "Failed to connect to API";
    QTest::newRow("200 not an object") << 200 << QByteArray("[1, 2]") << QByteArray("application/json")
                                       << "Failed to connect to API";
    QTest::newRow("200 malformed") << 200 << QByteArray(R"({"user_id": 4)") << QByteArray("application/json")
                                   << "Failed to connect to API";
    QTest::newRow("200 user_id nested 70 000 deep")
        << 200 << QByteArray("{\"user_id\": ") + QByteArray(70000, '[') + QByteArray(70000, ']') + ", \"x\": 1}"
        << QByteArray("application/json") << "Failed to connect to API";
  }
  void reply_table() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, type);
    QFETCH(QString, message);
    store_value(keys::user_id, 99);
    store_value(keys::username, QStringLiteral("earlier"));
    use_reply(status, body, type);
    LoginWidget w;
    sign_in(w, QStringLiteral("alice"), QStringLiteral("pw"), true, true);
    QCOMPARE(w.error_label->text(), message);
    QVERIFY(w.error_label->isVisibleTo(&w));
    QVERIFY(!w.main_window);
    // Nothing is written on a failed attempt; fields and boxes stay as they were.
    Store s = Store::credentials();
    QCOMPARE(s.text(keys::user_id), QStringLiteral("99"));
    QCOMPARE(s.text(keys::username), QStringLiteral("earlier"));
    QVERIFY(!s.contains(keys::remember_me));
    QCOMPARE(CredentialVault().read().status, CredentialVault::Status::NotFound);
    QCOMPARE(w.username_input->text(), QStringLiteral("alice"));
    QVERIFY(w.remember_pw->isChecked());
  }

  void request_body_is_sent_as_typed_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("blanks kept") << " alice "
                                 << "" << QByteArray(R"({"username":" alice ","password":""})");
    QTest::newRow("both empty") << ""
                                << "" << QByteArray(R"({"username":"","password":""})");
  }
  void request_body_is_sent_as_typed() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, body);
    use_reply(401, "{}");
    LoginWidget w;
    sign_in(w, user, password, false, false);
    QCOMPARE(server->requests().size(), 1);
    QCOMPARE(server->requests()[0].body, body);
    QCOMPARE(server->requests()[0].headers.value("content-type"), QByteArray("application/json"));
  }

  void no_service_and_silent_service_fail_to_connect() {
    ScriptedReply hang;
    hang.hang = true;
    server->script("/authenticate", hang);
    {
      LoginWidget w;
      sign_in(w, QStringLiteral("a"), QStringLiteral("b"), false, false);
      QCOMPARE(w.error_label->text(), QStringLiteral("Failed to connect to API"));
    }
    quint16 port;
    {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost, 0);
      port = probe.serverPort();
    }
    qputenv("KELM_API_BASE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    LoginWidget w;
    sign_in(w, QStringLiteral("a"), QStringLiteral("b"), false, false);
    QCOMPARE(w.error_label->text(), QStringLiteral("Failed to connect to API"));
  }

  // Clicks and keys that arrive while the sign-in request waits are dropped: they neither
  // start a request of their own meanwhile nor run once the first one is over.
  void input_during_a_request_is_dropped() {
    ScriptedReply hang;
    hang.hang = true;
    server->script("/authenticate", hang);
    LoginWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QPushButton *login = button(w, "loginButton");
    int extra_presses = 0;
    QTimer::singleShot(200, &w, [&] {
      for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(login, Qt::LeftButton);
        ++extra_presses;
      }
      login->setFocus();
      QTest::keyClick(login, Qt::Key_Space);
      QCoreApplication::postEvent(
          login, new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), login->mapToGlobal(QPointF(5, 5)),
                                 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      QCoreApplication::postEvent(
          login, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(5, 5), login->mapToGlobal(QPointF(5, 5)),
                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    });
    QTest::mouseClick(login, Qt::LeftButton);
    QCOMPARE(extra_presses, 3);
    QCOMPARE(w.error_label->text(), QStringLiteral("Failed to connect to API"));
    // Whatever was pressed meanwhile and is still queued runs now; a press that ran would
    // have sent its own request before returning, the request being synchronous.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(server->requests().size(), 1);
    // Input after the request reaches the window again.
    w.username_input->setFocus();
    QTest::keyClicks(w.username_input, QStringLiteral("ok"));
    QCOMPARE(w.username_input->text(), QStringLiteral("ok"));
  }

  // The logo ships at the size the window shows it and looks as the large logo scaled
  // down there did (a unit of rounding at its soft edges at most).
  void logo_is_shown_at_its_size() {
    LoginWidget w;
    const QLabel *logo = nullptr;
    for (QLabel *label : w.findChildren<QLabel *>())
      if (!label->pixmap().isNull() && label->pixmap().width() > 24) logo = label;
    QVERIFY(logo);
    const QImage shown = logo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), QSize(98, 52));
    const QImage scaled = kelm::ui::load_picture(QStringLiteral("images/logo.png"), QSize(98, 52))
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(scaled.size(), shown.size());
    int worst = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QRgb a = shown.pixel(x, y), b = scaled.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
      }
    QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
  }

  void success_writes_keys_and_opens_main_window() {
    use_reply(200, R"({"user_id": 42, "token": "ignored"})");
    LoginWidget w;
    w.show();
    sign_in(w, QStringLiteral("alice"), QStringLiteral("pa ss"), true, true);
    QVERIFY(w.main_window);
    QVERIFY(w.main_window->isVisible());
    QVERIFY(!w.isVisible());
    QVERIFY(w.error_label->text().isEmpty());
    Store s = Store::credentials();
    QCOMPARE(s.whole(keys::user_id).value(), qint64(42));
    QCOMPARE(s.text(keys::username), QStringLiteral("alice"));
    QCOMPARE(s.flag(keys::remember_me), true);
    QCOMPARE(s.flag(keys::remember_pw), true);
    QVERIFY(!s.contains(keys::legacy_password));
    QCOMPARE(CredentialVault().read().secret, QStringLiteral("pa ss"));
    // The password never reaches the store file.
    s.sync();
    QFile file(s.raw().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("pa ss"));
  }

  // A sign-in writes the settings file once, however large the stored sheet: counted as
  // the times the file is replaced or written in place, whoever does it (QSettings too;
  // merely opening it for writing, as QSettings does to read it, is not counted), while the sign-in runs
  // (the keyring's wait included) and the main window is built. (A sheet saved empty has
  // planning marked as not started; building the planning page marks it again, which is
  // a write of its own.)
  void sign_in_writes_the_store_once_data() {
    QTest::addColumn<bool>("remember_password");
    QTest::newRow("password remembered") << true;
    QTest::newRow("password not remembered") << false;
  }
  void sign_in_writes_the_store_once() {
    QFETCH(bool, remember_password);
    QStringList items;
    for (int i = 0; i < 1000; ++i)
      items << QStringLiteral(
                   "{\"name\": \"Item %1\", \"type\": \"Annuity\", \"present_value\": 1.5, "
                   "\"parameters\": {}}")
                   .arg(i);
    {
      Store s = Store::credentials();
      s.set(keys::assets, QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']'));
      s.set(keys::liabilities, QStringLiteral("[]"));
      s.set(keys::complete, true);
      QVERIFY(s.write());
    }
    use_reply(200, R"({"user_id": 42})");
    LoginWidget w;
    w.show();
    const QFileInfo file(Store::credentials().raw().fileName());
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const auto close_watch = qScopeGuard([watch] { ::close(watch); });
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(file.absolutePath()).constData(), IN_MOVED_TO | IN_MODIFY) >= 0);

    sign_in(w, QStringLiteral("alice"), QStringLiteral("pw"), true, remember_password);
    QVERIFY(w.main_window);
    // Whatever was left to run at the next turn of the event loop has run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    int writes = 0;
    int written_in_place = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (char *p = buffer; p < buffer + n;) {
        const auto *event = reinterpret_cast<const inotify_event *>(p);
        if (event->len > 0 && QFile::decodeName(event->name) == file.fileName()) {
          // A file replaced (as QSettings and the store write it), or written in place.
          if (event->mask & IN_MOVED_TO) ++writes;
          if (event->mask & IN_MODIFY) ++written_in_place;
        }
        p += sizeof(inotify_event) + event->len;
      }
    }
    QCOMPARE(writes, 1);
    QCOMPARE(written_in_place, 0);
    const Store s = Store::credentials();
    QCOMPARE(s.whole(keys::user_id), std::optional<qint64>(42));
    QVERIFY(s.flag(keys::complete, false));
  }

  // A settings file too large to read cannot be written over: the sign-in says so, with
  // the reason, the file and what to do, opens nothing, and leaves the file as it was.
  void oversized_store_is_told_at_sign_in() {
    const QString path = Store::credentials().raw().fileName();
    const auto remove_it = qScopeGuard([&path] { QFile::remove(path); });
    const QByteArray content = "[General]\nfiller=" + QByteArray(kelm::kMaxStoreFileBytes, 'x') + "\n";
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      QCOMPARE(file.write(content), content.size());
    }
    use_reply(200, R"({"user_id": 42})");
    kelm::ui::MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    kelm::ui::MessageBoxes::clear_shown();
    LoginWidget w;
    w.show();
    sign_in(w, QStringLiteral("alice"), QStringLiteral("pw"), true, false);
    QVERIFY(!w.main_window);
    QCOMPARE(kelm::ui::MessageBoxes::shown().size(), 1);
    QCOMPARE(kelm::ui::MessageBoxes::shown()[0].title, QStringLiteral("Error"));
    QVERIFY2(kelm::ui::MessageBoxes::shown()[0].text.startsWith(QStringLiteral(
                 "KELM cannot sign in: the settings file could not be written (it is larger than 8 MiB")),
             qPrintable(kelm::ui::MessageBoxes::shown()[0].text));
    // Which file, and what to do about it.
    QVERIFY2(kelm::ui::MessageBoxes::shown()[0].text.contains(path), qPrintable(kelm::ui::MessageBoxes::shown()[0].text));
    QVERIFY2(kelm::ui::MessageBoxes::shown()[0].text.contains(QStringLiteral("move it aside")),
             qPrintable(kelm::ui::MessageBoxes::shown()[0].text));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.size(), content.size());
    QVERIFY(file.readAll() == content);
  }

  // A settings file its owner made read-only, holding what the sign-in writes (as an
  // earlier run left it): the same choices sign in without a word, since nothing would
  // change; a changed choice stops, naming the file and the mend, as any refused write.
  void unchanged_sign_in_passes_over_a_read_only_store_data() {
    QTest::addColumn<bool>("same_choices");
    QTest::newRow("the same choices") << true;
    QTest::newRow("a changed choice") << false;
  }
  void unchanged_sign_in_passes_over_a_read_only_store() {
    QFETCH(bool, same_choices);
    use_reply(200, R"({"user_id": 42})");
    {
      LoginWidget w;
      sign_in(w, QStringLiteral("alice"), QStringLiteral("pw"), true, false);
      QVERIFY(w.main_window);
    }
    // The file as the next start finds it: written by a run that has ended.
    const QString path = Store::credentials().file_name();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(before), before.size());
    file.close();
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    const auto restore =
        qScopeGuard([&path] { QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
    kelm::ui::MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    const auto no_answerer = qScopeGuard([] { kelm::ui::MessageBoxes::set_answerer(nullptr); });
    kelm::ui::MessageBoxes::clear_shown();

    LoginWidget w;
    QCOMPARE(w.username_input->text(), QStringLiteral("alice"));
    sign_in(w, QStringLiteral("alice"), QStringLiteral("pw"), same_choices, false);
    QCOMPARE(bool(w.main_window), same_choices);
    QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), before);
    QStringList told;
    for (const kelm::ui::ShownBox &box : kelm::ui::MessageBoxes::shown())
      told << box.title + QStringLiteral(": ") + box.text;
    if (same_choices) {
      QVERIFY2(told.isEmpty(), qPrintable(told.join(QLatin1Char('\n'))));
      return;
    }
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].startsWith(QStringLiteral("Error: KELM cannot sign in: the settings file could not be written (")),
             qPrintable(told[0]));
    QVERIFY2(told[0].contains(path) && told[0].contains(QStringLiteral("chmod u+w")), qPrintable(told[0]));
  }

  void text_user_id_is_kept_as_text() {
    use_reply(200, R"({"user_id": "u-17"})");
    LoginWidget w;
    sign_in(w, QStringLiteral("bob"), QStringLiteral("x"), false, false);
    QVERIFY(w.main_window);
    QCOMPARE(Store::credentials().text(keys::user_id), QStringLiteral("u-17"));
  }

  void remembered_values_next_start_data() {
    QTest::addColumn<bool>("account");
    QTest::addColumn<bool>("pw");
    QTest::newRow("both") << true << true;
    QTest::newRow("account only") << true << false;
    QTest::newRow("password only") << false << true;
    QTest::newRow("neither") << false << false;
  }
  void remembered_values_next_start() {
    QFETCH(bool, account);
    QFETCH(bool, pw);
    use_reply(200, R"({"user_id": 3})");
    {
      LoginWidget w;
      sign_in(w, QStringLiteral("carol"), QStringLiteral("secret"), account, pw);
      QVERIFY(w.main_window);
    }
    // Username is written whatever the box says.
    QCOMPARE(Store::credentials().text(keys::username), QStringLiteral("carol"));
    LoginWidget next;
    QCOMPARE(next.remember_me->isChecked(), account);
    QCOMPARE(next.remember_pw->isChecked(), pw);
    QCOMPARE(next.username_input->text(), account ? QStringLiteral("carol") : QString());
    QCOMPARE(next.password_input->text(), pw ? QStringLiteral("secret") : QString());
  }

  void opting_out_removes_the_remembered_password() {
    use_reply(200, R"({"user_id": 3})");
    {
      LoginWidget w;
      sign_in(w, QStringLiteral("dave"), QStringLiteral("first"), true, true);
    }
    QCOMPARE(CredentialVault().read().secret, QStringLiteral("first"));
    {
      LoginWidget w;
      QCOMPARE(w.password_input->text(), QStringLiteral("first"));
      w.remember_pw->setChecked(false);
      QTest::mouseClick(button(w, "loginButton"), Qt::LeftButton);
      QVERIFY(w.main_window);
    }
    QCOMPARE(CredentialVault().read().status, CredentialVault::Status::NotFound);
    QCOMPARE(Store::credentials().flag(keys::remember_pw, true), false);
    LoginWidget next;
    QVERIFY(next.password_input->text().isEmpty());
  }

  void legacy_password_is_read_once_then_moved() {
    store_value(keys::remember_pw, true);
    store_value(keys::legacy_password, QStringLiteral("old-secret"));
    use_reply(200, R"({"user_id": 8})");
    {
      LoginWidget w;
      QVERIFY(w.remember_pw->isChecked());
      QCOMPARE(w.password_input->text(), QStringLiteral("old-secret"));
      QTest::mouseClick(button(w, "loginButton"), Qt::LeftButton);
      QVERIFY(w.main_window);
    }
    QVERIFY(!Store::credentials().contains(keys::legacy_password));
    QCOMPARE(CredentialVault().read().secret, QStringLiteral("old-secret"));
  }

  void legacy_password_is_removed_on_opt_out() {
    store_value(keys::remember_pw, true);
    store_value(keys::legacy_password, QStringLiteral("old-secret"));
    use_reply(200, R"({"user_id": 8})");
    LoginWidget w;
    w.remember_pw->setChecked(false);
    QTest::mouseClick(button(w, "loginButton"), Qt::LeftButton);
    QVERIFY(w.main_window);
    QVERIFY(!Store::credentials().contains(keys::legacy_password));
    QCOMPARE(CredentialVault().read().status, CredentialVault::Status::NotFound);
  }

  // Without a keychain the password cannot be remembered and the attempt fails; the
  // password an earlier installation left in the store must survive that.
  void failed_vault_write_keeps_the_legacy_password() {
    if (in_no_keychain_child()) QSKIP("child");
    bool finished = false;
    const QByteArray out = run_without_keychain(QStringLiteral("child_signs_in_without_keychain"), &finished);
    QVERIFY2(finished, out.constData());
    QVERIFY2(out.contains("PASS   : TestLogin::child_signs_in_without_keychain()"), out.constData());
  }

  void child_signs_in_without_keychain() {
    if (!in_no_keychain_child()) QSKIP("only run inside the child process");
    store_value(keys::remember_pw, true);
    store_value(keys::legacy_password, QStringLiteral("old-secret"));
    use_reply(200, R"({"user_id": 8})");
    LoginWidget w;
    QCOMPARE(w.password_input->text(), QStringLiteral("old-secret"));
    QTest::mouseClick(button(w, "loginButton"), Qt::LeftButton);
    QCOMPARE(w.error_label->text(), QStringLiteral("Failed to connect to API"));
    QVERIFY(!w.main_window);
    QCOMPARE(Store::credentials().text(keys::legacy_password), QStringLiteral("old-secret"));
  }

  void vault_entry_wins_over_legacy_password() {
    CredentialVault().write(QStringLiteral("vault"));
    store_value(keys::remember_pw, true);
    store_value(keys::legacy_password, QStringLiteral("legacy"));
    LoginWidget w;
    QCOMPARE(w.password_input->text(), QStringLiteral("vault"));
  }

  void remembered_but_empty_values_leave_fields_empty() {
    store_value(keys::remember_me, true);
    store_value(keys::remember_pw, true);
    store_value(keys::username, QString());
    CredentialVault().write(QString());
    LoginWidget w;
    QVERIFY(w.remember_me->isChecked());
    QVERIFY(w.remember_pw->isChecked());
    QVERIFY(w.username_input->text().isEmpty());
    QVERIFY(w.password_input->text().isEmpty());
  }

  void failed_main_window_is_discarded_and_sign_in_stays_usable() {
    use_reply(200, R"({"user_id": 11})");
    MainWindow::before_pages_hook = [] { throw std::runtime_error("page could not be built"); };
    LoginWidget w;
    w.show();
    sign_in(w, QStringLiteral("erin"), QStringLiteral("pw"), true, true);
    QCOMPARE(w.error_label->text(), QStringLiteral("Failed to connect to API"));
    QVERIFY(!w.main_window);
    QVERIFY(w.isVisible());
    QVERIFY(QApplication::topLevelWidgets().size() >= 1);
    for (QWidget *top : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<MainWindow *>(top));
    // What was written before the failure stays.
    QCOMPARE(Store::credentials().whole(keys::user_id).value(), qint64(11));
    QCOMPARE(Store::credentials().text(keys::username), QStringLiteral("erin"));
    QCOMPARE(Store::credentials().flag(keys::remember_me), true);
    QCOMPARE(Store::credentials().flag(keys::remember_pw), true);
    QCOMPARE(CredentialVault().read().secret, QStringLiteral("pw"));
    // A second attempt builds the window.
    MainWindow::before_pages_hook = nullptr;
    QTest::mouseClick(button(w, "loginButton"), Qt::LeftButton);
    QVERIFY(w.main_window);
  }

  void error_label_hides_on_the_first_timer() {
    LoginWidget w;
    w.show();
    w.show_error_dialog(QStringLiteral("first"));
    QTest::qWait(2000);
    w.show_error_dialog(QStringLiteral("second"));
    QVERIFY(w.error_label->isVisible());
    QCOMPARE(w.error_label->text(), QStringLiteral("second"));
    // The first timer fires 1000 ms after the second message appeared.
    QTRY_VERIFY_WITH_TIMEOUT(!w.error_label->isVisible(), 1500);
    QVERIFY(w.error_label->text().isEmpty());
  }

  // Return or Enter on a focused button press it, as Space does; in the account or the
  // password field they do nothing, since no key is bound to Login.
  void return_signs_in_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("signs_in");
    QTest::newRow("account field, Return") << "account" << int(Qt::Key_Return) << false;
    QTest::newRow("password field, Return") << "password" << int(Qt::Key_Return) << false;
    QTest::newRow("password field, Enter") << "password" << int(Qt::Key_Enter) << false;
    QTest::newRow("Login, Return") << "loginButton" << int(Qt::Key_Return) << true;
    QTest::newRow("Login, Enter") << "loginButton" << int(Qt::Key_Enter) << true;
    QTest::newRow("Exit, Return") << "exitButton" << int(Qt::Key_Return) << false;
  }
  void return_signs_in() {
    QFETCH(QString, where);
    QFETCH(int, key);
    QFETCH(bool, signs_in);
    use_reply(200, R"({"user_id": 5})");
    LoginWidget w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.username_input->setText(QStringLiteral("demo"));
    w.password_input->setText(QStringLiteral("pw"));
    QWidget *target = button(w, qPrintable(where));
    if (where == QLatin1String("account")) target = w.username_input;
    if (where == QLatin1String("password")) target = w.password_input;
    target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(asked("/authenticate"), qsizetype{signs_in ? 1 : 0});
    QCOMPARE(bool(w.main_window), signs_in);
    // Signed in, or left by Exit, the window has closed; a Return in a field leaves it open.
    const bool in_field = where == QLatin1String("account") || where == QLatin1String("password");
    QCOMPARE(w.isVisible(), in_field);
  }

  // A second Return while a sign-in is under way (here while the main window is built)
  // starts no second sign-in: one request, one main window.
  void second_return_during_a_sign_in_does_nothing() {
    use_reply(200, R"({"user_id": 6})");
    LoginWidget w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    int built = 0;
    QWidget *login = button(w, "loginButton");
    MainWindow::before_pages_hook = [login, &built] {
      if (++built == 1) QTest::keyClick(login, Qt::Key_Return);
    };
    w.username_input->setText(QStringLiteral("demo"));
    w.password_input->setText(QStringLiteral("pw"));
    login->setFocus(Qt::TabFocusReason);
    QTest::keyClick(login, Qt::Key_Return);
    QVERIFY(w.main_window);
    QCOMPARE(built, 1);
    QCOMPARE(asked("/authenticate"), qsizetype{1});
    int windows = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) windows += qobject_cast<MainWindow *>(top) ? 1 : 0;
    QCOMPARE(windows, 1);
  }

  void exit_closes_the_window() {
    LoginWidget w;
    w.show();
    QTest::mouseClick(button(w, "exitButton"), Qt::LeftButton);
    QVERIFY(!w.isVisible());
  }

  // Exit before any sign-in closes the last window: the event loop, and with it the
  // program, ends with 0.
  void exit_ends_the_event_loop_with_zero() {
    LoginWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTimer::singleShot(0, &w, [&w] { button(w, "exitButton")->click(); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(7); });
    watchdog.start(10000);
    QCOMPARE(QApplication::exec(), 0);
  }

  // "Forgot Password?" is reached by Tab like every other control, between the check boxes
  // and Login, as the window reads from top to bottom.
  void forgot_password_link_is_a_tab_stop() {
    LoginWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLabel *link = nullptr;
    for (QLabel *label : w.findChildren<QLabel *>())
      if (label->text().contains(QStringLiteral("Forgot Password?"))) link = label;
    QVERIFY(link);
    QWidget *next = w.remember_pw->nextInFocusChain();
    while (next != w.remember_pw && !(next->focusPolicy() & Qt::TabFocus && next->isVisible()))
      next = next->nextInFocusChain();
    QCOMPARE(next, static_cast<QWidget *>(link));
    QVERIFY(link->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
    // One Tab stop, on which the link is the one Enter opens: the next Tab goes on to
    // Login, Shift+Tab comes back to it and then to the check box.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.remember_pw->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.remember_pw, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(link));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    const auto unset = qScopeGuard([] {
      QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
      QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    });
    QTest::keyClick(link, Qt::Key_Return);
    QCOMPARE(catcher.opened.size(), 1);
    QVERIFY(catcher.opened.first().toString().endsWith(QStringLiteral("/reset-password")));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(link));
    QTest::keyClick(link, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(button(w, "loginButton")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(link));
    QTest::keyClick(link, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.remember_pw));
  }

  // An update server that takes the request and never answers holds the sign-in: the
  // window says what it waits for and for how long at most, and Exit ends the program all
  // the same, long before the check would give up.
  void exit_works_during_a_silent_update_check() {
    use_reply(200, R"({"user_id": 12})");
    QTemporaryDir config_dir;
    use_silent_update_server(config_dir.path());
    const auto restore = qScopeGuard([] { update_hooks() = {}; });

    LoginWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString told;
    bool clicked = false;
    QTimer exit_when_waiting;
    connect(&exit_when_waiting, &QTimer::timeout, &w, [&] {
      if (asked("/u/keys.gz") == 0 || clicked) return;
      if (w.update_status->isVisible()) told = w.update_status->text();
      clicked = true;
      QTest::mouseClick(button(w, "exitButton"), Qt::LeftButton);
    });
    exit_when_waiting.start(20);
    QTimer::singleShot(0, &w, [&w] { sign_in(w, QStringLiteral("demo"), QStringLiteral("pw"), false, false); });
    // Far short of the check's own end.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QApplication::exit(7); });
    watchdog.start(12000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(clicked);
    const QStringList lines = told.split(u'\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Checking for updates\u2026"));
    const QRegularExpression waiting(
        QStringLiteral("^Waiting for (.+) \\(at most (\\d+) s more\\)\\. Exit ends the wait\\.$"));
    const QRegularExpressionMatch match = waiting.match(lines[1]);
    QVERIFY2(match.hasMatch(), qPrintable(lines[1]));
    QCOMPARE(match.captured(1), server->base_url() + QStringLiteral("/u/keys.gz"));
    QVERIFY(match.captured(2).toInt() <= kelm::update::kCheckTimeLimitMs / 1000);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.main_window);
  }

  // Left alone, the same silent server holds the sign-in only for the check's time limit:
  // then the check gives up, says why, and the main window opens. The one request it
  // waited on was never repeated, and no manifest was asked for.
  void silent_update_server_is_given_up_at_the_limit() {
    use_reply(200, R"({"user_id": 12})");
    QTemporaryDir config_dir;
    use_silent_update_server(config_dir.path());
    kelm::ui::MessageBoxes::clear_shown();
    kelm::ui::MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    const auto restore = qScopeGuard([] {
      update_hooks() = {};
      kelm::ui::MessageBoxes::set_answerer(nullptr);
    });
    LoginWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Should the limit not hold, the wait is ended as a quit would end it, and the test fails.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); });
    watchdog.start(kelm::update::kCheckTimeLimitMs + 30000);
    QElapsedTimer clock;
    clock.start();
    sign_in(w, QStringLiteral("demo"), QStringLiteral("pw"), false, false);
    qInfo("the sign-in waited %lld ms on a silent update server", static_cast<long long>(clock.elapsed()));
    QVERIFY(w.main_window);
    QVERIFY(!w.update_status->isVisible());
    QStringList told;
    for (const kelm::ui::ShownBox &box : kelm::ui::MessageBoxes::shown())
      if (box.title == QStringLiteral("Update Failed")) told << box.text;
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains(QStringLiteral("did not answer in time")), qPrintable(told[0]));
    QCOMPARE(asked("/u/keys.gz"), qsizetype{1});
    QCOMPARE(asked("/u/versions-linux.gz") + asked("/u/versions.gz"), qsizetype{0});
  }

  // While the check waits on the update server, the window says so in lines that fit
  // inside it, even for an address long enough to be cut; once the check has its answer
  // (here the server's 404), the line is gone before the result is shown under it.
  void wait_line_fits_the_window_and_goes_when_the_check_ends() {
    use_reply(200, R"({"user_id": 12})");
    QTemporaryDir config_dir;
    use_silent_update_server(config_dir.path(), "/updates/kelm-investment-management-assistant/stable/linux-x86_64/");
    bool shown_at_result = true;
    QString text_at_result;
    LoginWidget w;
    const auto restore = answering_boxes([&](const kelm::ui::ShownBox &) {
      shown_at_result = w.update_status->isVisible() && !w.update_status->text().isEmpty();
      text_at_result = w.update_status->text();
    });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), QSize(800, 450));

    QString waiting_text;
    QStringList unfit;
    QTimer look_while_waiting;
    connect(&look_while_waiting, &QTimer::timeout, &w, [&] {
      if (!waiting_text.isEmpty() || !w.update_status->text().contains(QStringLiteral("Waiting for"))) return;
      waiting_text = w.update_status->text();
      unfit = where_text_is_cut(*w.update_status);
      // The wait ends: the server answers the request it held.
      server->answer_held(ScriptedReply(404, "no channel here", "text/plain"));
    });
    look_while_waiting.start(20);
    sign_in(w, QStringLiteral("demo"), QStringLiteral("pw"), false, false);
    look_while_waiting.stop();

    QVERIFY(w.main_window);
    QVERIFY2(waiting_text.contains(QStringLiteral("at most")), qPrintable(waiting_text));
    QVERIFY2(waiting_text.contains(QStringLiteral("Exit ends the wait.")), qPrintable(waiting_text));
    QVERIFY2(unfit.isEmpty(), qPrintable(unfit.join(QStringLiteral("; "))));
    QStringList failed;
    for (const kelm::ui::ShownBox &box : kelm::ui::MessageBoxes::shown())
      if (box.title == QStringLiteral("Update Failed")) failed << box.text;
    QCOMPARE(failed.size(), 1);
    QVERIFY2(!shown_at_result, qPrintable(text_at_result));
  }

  // The wait line is gone before the update check's result is shown under it, also when
  // the check asks no server at all: a configuration that is missing, unreadable, or whose
  // only address is refused. Told by order: at the box, the line is hidden already.
  void wait_line_goes_before_a_refused_checks_box_data() {
    QTest::addColumn<QString>("configuration");
    QTest::addColumn<QString>("title");
    QTest::newRow("missing") << "missing" << "Configuration Error";
    QTest::newRow("unreadable") << "unreadable" << "Update Failed";
    QTest::newRow("address refused") << "refused" << "Update Failed";
  }
  void wait_line_goes_before_a_refused_checks_box() {
    QFETCH(QString, configuration);
    QFETCH(QString, title);
    use_reply(200, R"({"user_id": 12})");
    QTemporaryDir config_dir;
    if (configuration == QLatin1String("refused")) {
      use_update_addresses(config_dir.path(), {QStringLiteral("http://updates.example.com/kelm/")});
    } else {
      if (configuration == QLatin1String("unreadable")) {
        QFile file(QDir(config_dir.path()).filePath(QStringLiteral("client_config.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
      }
      use_update_configuration_in(config_dir.path());
    }
    LoginWidget w;
    QStringList seen;
    const auto restore = answering_boxes([&](const kelm::ui::ShownBox &box) {
      seen << box.title + (w.update_status->isVisible() ? QStringLiteral(" over: ") + w.update_status->text()
                                                         : QStringLiteral(", the wait line gone"));
    });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    sign_in(w, QStringLiteral("demo"), QStringLiteral("pw"), false, false);
    QVERIFY(w.main_window);
    QCOMPARE(seen, QStringList{title + QStringLiteral(", the wait line gone")});
    QVERIFY(server->requests().size() == 1);  // the sign-in's own, no update request
  }

  // Runs last: the keyring stays locked for the rest of this process. A locked keyring
  // is not "no entry": the clear-text password of an earlier installation is not shown
  // in place of the entry, and opting out while the entry cannot be removed tells the
  // user, signs in all the same, and tries again at the next sign-in.
  void locked_keyring_is_not_an_absent_entry() {
    if (in_no_keychain_child()) QSKIP("child");
    use_reply(200, R"({"user_id": 12})");
    {
      LoginWidget w;
      sign_in(w, QStringLiteral("erin"), QStringLiteral("current"), true, true);
      QVERIFY(w.main_window);
    }
    store_value(keys::legacy_password, QStringLiteral("stale"));
    QVERIFY(lock_test_keyring());
    kelm::ui::MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    kelm::ui::MessageBoxes::clear_shown();
    for (int attempt = 0; attempt < 2; ++attempt) {
      LoginWidget w;
      QVERIFY(w.remember_pw->isChecked() == (attempt == 0));
      QVERIFY(w.password_input->text().isEmpty());
      w.password_input->setText(QStringLiteral("current"));
      w.remember_pw->setChecked(false);
      QTest::mouseClick(button(w, "loginButton"), Qt::LeftButton);
      QVERIFY(w.main_window);
      QCOMPARE(kelm::ui::MessageBoxes::shown().size(), attempt + 1);
      const kelm::ui::ShownBox box = kelm::ui::MessageBoxes::shown().last();
      QCOMPARE(box.kind, kelm::ui::BoxKind::Warning);
      QVERIFY2(box.text.startsWith(QStringLiteral("The remembered password could not be removed")),
               qPrintable(box.text));
      QCOMPARE(Store::credentials().flag(keys::remember_pw, true), false);
    }
    kelm::ui::MessageBoxes::set_answerer(nullptr);
  }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
