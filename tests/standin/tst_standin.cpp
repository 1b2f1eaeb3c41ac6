// The stand-in service over loopback: accounts, present values, routing, its command
// line and its data folder.

#include "core/json.h"
#include "standin_http.h"
#include "standin_process.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>

using kelm::Json;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// alike. Callers must therefore check for bytes first, or compare with content that is not empty.
QByteArray read_file(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the text under "error", or an empty string when the reply is no object, has no such
// member, or holds something other than text there. The kind checks run left to right, so the
// member is read only once it is known to be text. Tests that accept any message still fail on an
// empty result.
QString error_of(const StandinReply &reply) {
  if (!reply.json.is_object() || !reply.json.contains("error") || !reply.json["error"].is_string()) return {};
  return kelm::to_q(reply.json["error"].get<std::string>());
}

// Builds the sign-in object that the account tests send. Both texts go through kelm::to_std, so
// names such as "zoë" take the same path as plain ones.
Json credentials(const QString &username, const QString &password) {
  return Json{{"username", kelm::to_std(username)}, {"password", kelm::to_std(password)}};
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration and calls a test once per row
// of the slot with the same name plus "_data". initTestCase() starts one shared service, which
// authenticate, present_value, present_value_errors and routing reach through url(). Tests that
// need other options, a data folder of their own or a process they may stop create a local
// StandinProcess instead, so they leave the shared accounts alone. A test sends a request through
// nam_ and checks the StandinReply that comes back.
class TestStandin : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();

  void authenticate_data();
  void authenticate();
  void demo_account_comes_from_environment();
  void accounts_persist_across_restarts();
  void refuses_a_damaged_account_file();
  void command_line_refusals_data();
  void command_line_refusals();
  void ends_cleanly_on_sigterm();

  void present_value_data();
  void present_value();
  void present_value_errors_data();
  void present_value_errors();

  void routing_data();
  void routing();

 private:
  // Needs standin_ to be set, so it can be used only between initTestCase() and cleanupTestCase().
  QString url(const QString &path) const { return standin_->base_url() + path; }

  // Holds the shared service; tests must not stop it or restart it, because later rows still send
  // to it.
  std::unique_ptr<StandinProcess> standin_;
  QNetworkAccessManager nam_;
};

// Runs once before the tests. When a check here fails, Qt Test runs none of the test functions, so
// they can take a running service for granted.
void TestStandin::initTestCase() {
  StandinOptions options;
  // The order matters: authenticate_data() expects the demo account to be number 1 and these three
  // to be 2, 3 and 4. The blank in one password and the non-ASCII letters in another show that the
  // command line carries them through unchanged.
  options.args = {"--user", "alice=wonder land", "--user", "bob=builder", "--user", QStringLiteral("zoë=pässwörd")};
  standin_ = std::make_unique<StandinProcess>(options);
  QVERIFY2(standin_->is_running(), qPrintable(standin_->error()));
  // The service must be reached on the loopback address; the port after the colon is left open.
  QVERIFY(standin_->base_url().startsWith("http://127.0.0.1:"));
}

// Ends the shared process object while the test run is still going on, not when the test object
// itself is destroyed. standin_ is null afterwards.
void TestStandin::cleanupTestCase() { standin_.reset(); }

// --- accounts --------------------------------------------------------------------------

void TestStandin::authenticate_data() {
  // The body is raw bytes, not a Json value, so that rows can also send texts that are no JSON at
  // all. The types and names of the columns must match the QFETCH lines in authenticate().
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<int>("status");
  QTest::addColumn<int>("user_id");  // checked on 200
  QTest::addColumn<QString>("username");
  QTest::addColumn<QString>("error");  // checked otherwise; empty: any non-empty text

  const auto body = [](const QString &u, const QString &p) { return kelm::dump_json(credentials(u, p)); };
  // One message serves for a wrong password and for an unknown name, so the reply does not tell
  // which accounts exist. The 401 rows below compare with it word for word.
  const QString wrong = "Invalid username or password";

  // This account is not among the --user options of initTestCase(); it exists without them and
  // holds number 1.
  QTest::newRow("demo account") << body("demo", "kelm-demo") << 200 << 1 << "demo"
                                << "";
  QTest::newRow("first extra account") << body("alice", "wonder land") << 200 << 2 << "alice"
                                       << "";
  QTest::newRow("second extra account") << body("bob", "builder") << 200 << 3 << "bob"
                                        << "";
  QTest::newRow("non-ASCII name and password")
      << body(QStringLiteral("zoë"), QStringLiteral("pässwörd")) << 200 << 4 << QStringLiteral("zoë") << "";
  // Differs from the right password in its last character only, a zero in place of the letter "o".
  QTest::newRow("wrong password") << body("demo", "kelm-dem0") << 401 << 0 << "" << wrong;
  // The password is valid, but for bob: it has to match the account that is named, not just some
  // account.
  QTest::newRow("another account's password") << body("alice", "builder") << 401 << 0 << "" << wrong;
  // Passwords are compared as sent; trimming blanks would turn this row into a 200.
  QTest::newRow("password with a trailing blank") << body("demo", "kelm-demo ") << 401 << 0 << "" << wrong;
  QTest::newRow("name in another case") << body("Demo", "kelm-demo") << 401 << 0 << "" << wrong;
  QTest::newRow("unknown account") << body("mallory", "kelm-demo") << 401 << 0 << "" << wrong;
  // Empty texts are still texts, so the request is well formed and gets 401. The 400 rows further
  // down are bodies that are no JSON object or lack a text for one of the two members.
  QTest::newRow("empty texts") << body("", "") << 401 << 0 << "" << wrong;
  QTest::newRow("empty password") << body("demo", "") << 401 << 0 << "" << wrong;
  QTest::newRow("not JSON") << QByteArray("username=demo&password=kelm-demo") << 400 << 0 << ""
                            << "";
  QTest::newRow("empty body") << QByteArray() << 400 << 0 << ""
                              << "";
  QTest::newRow("JSON array") << QByteArray(R"(["demo", "kelm-demo"])") << 400 << 0 << ""
                              << "";
  QTest::newRow("password missing") << QByteArray(R"({"username": "demo"})") << 400 << 0 << ""
                                    << "";
  QTest::newRow("username missing") << QByteArray(R"({"password": "kelm-demo"})") << 400 << 0 << ""
                                    << "";
  // A number is not turned into text: 1234 is refused as a malformed request, not tried as the
  // password "1234".
  QTest::newRow("password not text") << QByteArray(R"({"username": "demo", "password": 1234})") << 400 << 0 << ""
                                     << "";
  QTest::newRow("username null") << QByteArray(R"({"username": null, "password": "kelm-demo"})") << 400 << 0 << ""
                                 << "";
}

// Posts the row's body to the shared service. The content type and the object form are checked for
// all rows, since refusals have to be JSON just like successes; only then does the status decide
// which members are looked at.
void TestStandin::authenticate() {
  QFETCH(QByteArray, body);
  QFETCH(int, status);
  QFETCH(int, user_id);
  QFETCH(QString, username);
  QFETCH(QString, error);

  const StandinReply reply = send(nam_, "POST", url("/authenticate"), body);
  QCOMPARE(reply.status, status);
  QCOMPARE(reply.content_type, QByteArray("application/json"));
  QVERIFY2(reply.json.is_object(), reply.body.constData());
  if (status == 200) {
    // The kind is checked before get<int>() reads the value, so a number sent as text or as a
    // fraction fails here with a plain message.
    QVERIFY(reply.json["user_id"].is_number_integer());
    QCOMPARE(reply.json["user_id"].get<int>(), user_id);
    QCOMPARE(kelm::to_q(reply.json["username"].get<std::string>()), username);
    QVERIFY(!reply.json.contains("error"));
  } else if (error.isEmpty()) {
    // For malformed requests the wording is free, but there must be some text to show.
    QVERIFY2(!error_of(reply).isEmpty(), reply.body.constData());
  } else {
    QCOMPARE(error_of(reply), error);
  }
}

// Uses a service of its own because the environment is read for a whole process. The named account
// takes the place of the default one: "ann" gets number 1, and the default name and password no
// longer sign in.
void TestStandin::demo_account_comes_from_environment() {
  StandinOptions options;
  options.env = {{"KELM_DEMO_USER", "ann"}, {"KELM_DEMO_PASSWORD", "s3cret"}};
  StandinProcess standin(options);
  QVERIFY2(standin.is_running(), qPrintable(standin.error()));

  const StandinReply ok = post_json(nam_, standin.base_url() + "/authenticate", credentials("ann", "s3cret"));
  QCOMPARE(ok.status, 200);
  QCOMPARE(ok.json["user_id"].get<int>(), 1);
  QCOMPARE(post_json(nam_, standin.base_url() + "/authenticate", credentials("demo", "kelm-demo")).status, 401);
}

// Runs two services one after the other on the same folder and compares what the second knows with
// what the first was given. The folder belongs to the test, so it outlives both processes.
void TestStandin::accounts_persist_across_restarts() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  // Asks the service for its base_url() on each call, so it goes on working when a second process
  // or a restart listens on another port.
  const auto sign_in = [this](const StandinProcess &s, const QString &u, const QString &p) {
    return post_json(nam_, s.base_url() + "/authenticate", credentials(u, p));
  };
  const QString users_file = QDir(dir.path()).filePath("users.json");

  {
    // The inner block ends the first service before its file is read and before the second one
    // opens the same folder.
    StandinOptions options;
    options.data_dir = dir.path();
    options.args = {"--user", "alice=wonder", "--user", "bob=builder"};
    StandinProcess standin(options);
    QVERIFY2(standin.is_running(), qPrintable(standin.error()));
    // Number 3 follows from the order: demo is 1, alice 2 and bob 3.
    QCOMPARE(sign_in(standin, "bob", "builder").json["user_id"].get<int>(), 3);
  }

  const QByteArray stored = read_file(users_file);
  // Has to come before the next check: read_file() returns nothing for a missing file, and an
  // empty array would pass the search for plain passwords.
  QVERIFY(!stored.isEmpty());
  // Looks for the passwords only. The account names may appear in the file, which is why the
  // passwords here differ from the names.
  QVERIFY2(!stored.contains("wonder") && !stored.contains("builder") && !stored.contains("kelm-demo"),
           "a password is stored in plain text");
  // Encoded Argon2 hashes begin with this prefix, so its presence shows that hashes are stored in
  // place of the passwords.
  QVERIFY(stored.contains("$argon2"));
  // Only the final file is left behind: writes go through a temporary file.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"users.json"});

  {
    // Without the --user options the accounts are still there, with the same numbers;
    // a new account gets the next free number; a changed demo password replaces the old.
    StandinOptions options;
    options.data_dir = dir.path();
    // Numbers 1 to 3 are taken by the stored accounts, so carol must become 4. Counting only the
    // accounts of this command line would give her 2, which is alice's number.
    options.args = {"--user", "carol=singer"};
    // Only the password is set; the account name stays "demo", so the stored account is changed
    // rather than a second one added.
    options.env = {{"KELM_DEMO_PASSWORD", "changed"}};
    StandinProcess standin(options);
    QVERIFY2(standin.is_running(), qPrintable(standin.error()));

    // alice is not on this command line, so both her password and her number can only come from
    // the stored file.
    const StandinReply alice = sign_in(standin, "alice", "wonder");
    QCOMPARE(alice.status, 200);
    QCOMPARE(alice.json["user_id"].get<int>(), 2);
    QCOMPARE(sign_in(standin, "bob", "builder").json["user_id"].get<int>(), 3);
    QCOMPARE(sign_in(standin, "carol", "singer").json["user_id"].get<int>(), 4);
    QCOMPARE(sign_in(standin, "demo", "kelm-demo").status, 401);
    // The new password works and the number is still 1: changing the password does not make a new
    // account.
    const StandinReply demo = sign_in(standin, "demo", "changed");
    QCOMPARE(demo.status, 200);
    QCOMPARE(demo.json["user_id"].get<int>(), 1);

    // restart() keeps the data folder.
    QVERIFY2(standin.restart(), qPrintable(standin.error()));
    QCOMPARE(sign_in(standin, "carol", "singer").json["user_id"].get<int>(), 4);
  }
}

// A service that cannot read its accounts must not start with an empty list, because its next
// write would destroy the old one. The test therefore checks both the refusal and the bytes of the
// file.
void TestStandin::refuses_a_damaged_account_file() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString users_file = QDir(dir.path()).filePath("users.json");
  // JSON cut off in the middle of a member name, as a write that stopped halfway would leave it.
  const QByteArray damaged = R"({"users": [{"user_id": 1, "username": "demo", "passw)";
  {
    // The block closes the file, and so flushes it, before the service is started on the folder.
    QFile file(users_file);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
  }
  StandinOptions options;
  options.data_dir = dir.path();
  // The constructor returns even when the service did not come up; is_running() and error() tell
  // how it went.
  StandinProcess standin(options);
  QVERIFY(!standin.is_running());
  // The text tells a refusal during startup from a service that listened first and failed later.
  QVERIFY2(standin.error().contains("before listening"), qPrintable(standin.error()));
  QCOMPARE(read_file(users_file), damaged);  // the accounts are not overwritten
}

// Each row is a complete set of arguments that must keep the service from starting. The first
// three name a host other than loopback, the next two a bad port, and the last three a bad
// account.
void TestStandin::command_line_refusals_data() {
  QTest::addColumn<QStringList>("args");
  QTest::newRow("any address") << QStringList{"--host", "0.0.0.0"};
  QTest::newRow("LAN address") << QStringList{"--host", "192.168.1.10"};
  QTest::newRow("host name") << QStringList{"--host", "example.com"};
  // Ports end at 65535, so 70000 does not fit even though it is a proper number.
  QTest::newRow("port out of range") << QStringList{"--port", "70000"};
  // The whole text has to be a number; a parser that stops at the first letter would take this as
  // port 80.
  QTest::newRow("port not a number") << QStringList{"--port", "80a"};
  QTest::newRow("user without password") << QStringList{"--user", "alice"};
  // There is a "=" with a password after it, but nothing before it to serve as the name.
  QTest::newRow("user with empty name") << QStringList{"--user", "=secret"};
  // The name is taken by the demo account, and the option must not replace that account's
  // password.
  QTest::newRow("user named like the demo account") << QStringList{"--user", "demo=other"};
}

void TestStandin::command_line_refusals() {
  QFETCH(QStringList, args);
  StandinOptions options;
  options.args = args;  // given after "--port 0": the later value wins
  // Data folder and environment keep their defaults, so the arguments of the row are the only
  // reason for the service not to start.
  StandinProcess standin(options);
  QVERIFY(!standin.is_running());
  QVERIFY2(standin.error().contains("before listening"), qPrintable(standin.error()));
}

// Stops a service of its own, since the shared one is needed by the tests that follow. The sign-in
// comes first to show that the service was really answering requests, not just present as a
// process, when stop() is called.
void TestStandin::ends_cleanly_on_sigterm() {
  StandinProcess standin;
  QVERIFY2(standin.is_running(), qPrintable(standin.error()));
  QCOMPARE(post_json(nam_, standin.base_url() + "/authenticate", credentials("demo", "kelm-demo")).status, 200);
  QVERIFY(standin.stop());
}

// --- present values --------------------------------------------------------------------

void TestStandin::present_value_data() {
  // The parameters are kept as JSON text, so a row shows exactly whether a value is sent as text
  // or as a number.
  QTest::addColumn<QString>("item_type");
  QTest::addColumn<QByteArray>("parameters");
  QTest::addColumn<double>("expected");

  // Annuity: sum of CF / (1 + r)^k over the periods after the start period.
  QTest::newRow("annuity")
      << "Annuity" << QByteArray(R"({"cash_flow": "1000", "discount_rate": "10", "periods": "3", "start_period": "0"})")
      << 2486.851990984222;
  // The same sum as the row above: blanks around a number, an underscore between digits, a leading
  // plus sign and a needless decimal place in a rate do not change it.
  QTest::newRow("annuity, blanks and underscores")
      << "Annuity"
      << QByteArray(R"({"cash_flow": " 1_000 ", "discount_rate": "10.0", "periods": " 3 ", "start_period": "+0"})")
      << 2486.851990984222;
  QTest::newRow("annuity, JSON numbers")
      << "Annuity" << QByteArray(R"({"cash_flow": 1000, "discount_rate": 10, "periods": 3, "start_period": 0})")
      << 2486.851990984222;
  // Starting after period 2 shifts the three payments to periods 3, 4 and 5: the plain annuity of
  // 272.32 is divided by 1.05^2 = 1.1025, which gives 247.01.
  QTest::newRow("annuity, deferred")
      << "Annuity" << QByteArray(R"({"cash_flow": "100", "discount_rate": "5", "periods": "3", "start_period": "2"})")
      << 247.00662397918165;
  QTest::newRow("annuity, negative start counts as 0")
      << "Annuity"
      << QByteArray(R"({"cash_flow": "1000", "discount_rate": "10", "periods": "3", "start_period": "-2"})")
      << 2486.851990984222;
  // At 0 % all the factors are 1, so 4 payments of 100 make 400 and the start period has no
  // effect. A closed formula that divides by the rate would fail here.
  QTest::newRow("annuity, 0 %")
      << "Annuity" << QByteArray(R"({"cash_flow": "100", "discount_rate": "0", "periods": "4", "start_period": "1"})")
      << 400.0;
  // A negative number of periods counts as none: the answer is 0 with status 200, not an error.
  QTest::newRow("annuity, no periods")
      << "Annuity" << QByteArray(R"({"cash_flow": "100", "discount_rate": "5", "periods": "-3", "start_period": "0"})")
      << 0.0;
  QTest::newRow("annuity, negative amount")
      << "Annuity"
      << QByteArray(R"({"cash_flow": "-1000", "discount_rate": "10", "periods": "3", "start_period": "0"})")
      << -2486.851990984222;

  // Perpetuity: CF / r, deferred by the start period.
  QTest::newRow("perpetuity") << "Perpetuity"
                              << QByteArray(R"({"cash_flow": "50", "discount_rate": "5", "start_period": "0"})")
                              << 1000.0;
  // The undeferred value 50 / 0.05 = 1000 is divided by 1.05^2, which gives 907.03.
  QTest::newRow("perpetuity, deferred") << "Perpetuity"
                                        << QByteArray(
                                               R"({"cash_flow": "50", "discount_rate": "5", "start_period": "2"})")
                                        << 907.0294784580499;

  // Growing annuity: CF (1 + g)^i / (1 + r)^(i + 1).
  QTest::newRow("growing inflows")
      << "Growing Cash Inflows"
      << QByteArray(
             R"({"initial_cash_flow": "100", "growth_rate": "5", "discount_rate": "10", "periods": "3", "start_period": "0"})")
      << 260.51840721262204;
  // Four payments growing by 5 % are worth 339.59 without the delay; divided by 1.1^2 = 1.21 that
  // makes 280.65.
  QTest::newRow("growing inflows, deferred")
      << "Growing Cash Inflows"
      << QByteArray(
             R"({"initial_cash_flow": "100", "growth_rate": "5", "discount_rate": "10", "periods": "4", "start_period": "2"})")
      << 280.6493820986124;
  // The usual closed formula divides by the rate minus the growth, which is 0 here. Each of the
  // three terms is 100 / 1.1 = 90.909, so the sum is 272.727.
  QTest::newRow("growing inflows, growth equal to rate")
      << "Growing Cash Inflows"
      << QByteArray(
             R"({"initial_cash_flow": "100", "growth_rate": "10", "discount_rate": "10", "periods": "3", "start_period": "0"})")
      << 272.7272727272727;

  // Financial capital: the value grown over the holding periods, discounted back.
  QTest::newRow("capital, compound at the discount rate")
      << "Financial Capitals"
      << QByteArray(
             R"({"portfolio_value": "1000", "return_type": "Compound Interest", "interest_rate": "5", "discount_rate": "5", "periods": "2", "start_period": "0"})")
      << 1000.0;
  // Simple interest adds 50 in each period: 1100 / 1.05^2 = 997.73, a little less than the 1000 of
  // the compound row above.
  QTest::newRow("capital, simple")
      << "Financial Capitals"
      << QByteArray(
             R"({"portfolio_value": "1000", "return_type": "Simple Interest", "interest_rate": "5", "discount_rate": "5", "periods": "2", "start_period": "0"})")
      << 997.7324263038548;
  // The value grows for 2 periods to 1210 but is discounted over 3, the holding periods plus the
  // start period: 1210 / 1.05^3 = 1045.24.
  QTest::newRow("capital, compound, deferred")
      << "Financial Capitals"
      << QByteArray(
             R"({"portfolio_value": "1000", "return_type": "Compound Interest", "interest_rate": "10", "discount_rate": "5", "periods": "2", "start_period": "1"})")
      << 1045.2434942230861;

  // Custom: CF_i / (1 + r_i)^i, plus the future value at the last rate.
  QTest::newRow("custom inflow") << "Custom Cash Inflow"
                                 << QByteArray(
                                        R"({"cash_flows": ["100", "200"], "rates": ["10", "10"], "future_value": "0"})")
                                 << 256.19834710743805;
  // The future value falls due with the last flow: 1000 / 1.1^2 = 826.45 is added to the 256.20 of
  // the row above.
  QTest::newRow("custom inflow with future value")
      << "Custom Cash Inflow"
      << QByteArray(R"({"cash_flows": ["100", "200"], "rates": ["10", "10"], "future_value": "1000"})")
      << 1082.6446280991736;
  // Each rate applies to all the periods up to its own flow: 100 / 1.05 + 100 / 1.10^2 = 95.24 +
  // 82.64. Chaining the rates as 1.05 * 1.10 would give another result.
  QTest::newRow("custom inflow, rate per period")
      << "Custom Cash Inflow"
      << QByteArray(R"({"cash_flows": ["100", "100"], "rates": ["5", "10"], "future_value": "0"})")
      << 177.8827233372688;
  // With rates of 0 the result is the plain sum 10 - 5, so the signs of the single flows count and
  // the total is not turned around.
  QTest::newRow("custom outflows") << "Custom Cash Outflows"
                                   << QByteArray(
                                          R"({"cash_flows": ["10", "-5"], "rates": ["0", "0"], "future_value": "0"})")
                                   << 5.0;

  // Liabilities come back positive.
  QTest::newRow("loan") << "Amortizing Loan"
                        << QByteArray(
                               R"({"loan_amount": "1000", "interest_rate": "10", "periods": "2", "start_period": "0"})")
                        << 1000.0;
  // Discounted at its own rate, a loan is worth the amount lent, 1000; a delay of one period
  // divides that by 1.1.
  QTest::newRow("loan, deferred")
      << "Amortizing Loan"
      << QByteArray(R"({"loan_amount": "1000", "interest_rate": "10", "periods": "2", "start_period": "1"})")
      << 909.090909090909;
  // The instalment must be found without dividing by the rate: 1200 / 12 = 100, twelve times.
  QTest::newRow("loan, 0 %")
      << "Amortizing Loan"
      << QByteArray(R"({"loan_amount": "1200", "interest_rate": "0", "periods": "12", "start_period": "0"})") << 1200.0;
  // The result is the balance owed; the credit limit of 5000 does not enter into it.
  QTest::newRow("credit line")
      << "Credit Line-Outstanding Loan"
      << QByteArray(
             R"({"credit_limit": "5000", "current_balance": "2000", "interest_rate": "18", "start_period": "0"})")
      << 2000.0;
  QTest::newRow("future spending")
      << "Future Spending"
      << QByteArray(
             R"({"initial_cash_flow": "100", "growth_rate": "0", "discount_rate": "10", "periods": "2", "start_period": "0"})")
      << 173.55371900826447;
  // Without the delay the ten growing payments are worth about 2079.70; one period at 6 % brings
  // that down to 1961.98.
  QTest::newRow("future spending, growing and deferred")
      << "Future Spending"
      << QByteArray(
             R"({"initial_cash_flow": "250", "growth_rate": "3", "discount_rate": "6", "periods": "10", "start_period": "1"})")
      << 1961.9820217261451;
}

void TestStandin::present_value() {
  QFETCH(QString, item_type);
  QFETCH(QByteArray, parameters);
  QFETCH(double, expected);

  auto params = kelm::parse_json(parameters);
  // Stops at a typing error in the row itself, before *params is read and before it could pass for
  // a fault of the service.
  QVERIFY(params);
  const StandinReply reply = post_json(nam_, url("/calculate/calculate_present_value"),
                                       Json{{"item_type", kelm::to_std(item_type)}, {"parameters", *params}});
  QCOMPARE(reply.status, 200);
  QVERIFY2(reply.json.is_object() && reply.json["present_value"].is_number(), reply.body.constData());
  const double value = reply.json["present_value"].get<double>();
  // The tolerance is relative for large values and 1e-9 flat for values up to 1: about 2.5e-6 for
  // 2486.85, and 1e-9 for an expected 0, where a purely relative one would allow nothing. The
  // message prints 17 digits, enough to tell any two doubles apart.
  QVERIFY2(std::abs(value - expected) <= 1e-9 * std::max(1.0, std::abs(expected)),
           qPrintable(QStringLiteral("got %1, expected %2").arg(value, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

void TestStandin::present_value_errors_data() {
  // Whole bodies are given as text, so rows can break the outer object as well as single
  // parameters.
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("error");  // empty: any non-empty text

  QTest::newRow("unknown type") << QByteArray(R"({"item_type": "Loan", "parameters": {}})")
                                << "Unknown item type: Loan";
  // The parameters are all valid, so the spelling of the type is the only thing to refuse: types
  // are matched with their case.
  QTest::newRow("type in another case")
      << QByteArray(
             R"({"item_type": "annuity", "parameters": {"cash_flow": "1", "discount_rate": "1", "periods": "1", "start_period": "0"}})")
      << "Unknown item type: annuity";
  // A parameter that is absent gets the same message as one that is malformed.
  QTest::newRow("missing parameter")
      << QByteArray(
             R"({"item_type": "Annuity", "parameters": {"cash_flow": "100", "discount_rate": "5", "start_period": "0"}})")
      << "Invalid parameter: periods";
  QTest::newRow("count with a point")
      << QByteArray(
             R"({"item_type": "Annuity", "parameters": {"cash_flow": "100", "discount_rate": "5", "periods": "3.5", "start_period": "0"}})")
      << "Invalid parameter: periods";
  QTest::newRow("amount not a number")
      << QByteArray(
             R"({"item_type": "Annuity", "parameters": {"cash_flow": "abc", "discount_rate": "5", "periods": "3", "start_period": "0"}})")
      << "Invalid parameter: cash_flow";
  // Underscores between digits are accepted, as a row of present_value_data() shows, but a comma
  // is not.
  QTest::newRow("amount with thousands separator")
      << QByteArray(
             R"({"item_type": "Annuity", "parameters": {"cash_flow": "1,000", "discount_rate": "5", "periods": "3", "start_period": "0"}})")
      << "Invalid parameter: cash_flow";
  // Many number parsers read "inf" and "nan" as valid values; this row and the next require both
  // to be refused.
  QTest::newRow("amount infinite")
      << QByteArray(
             R"({"item_type": "Perpetuity", "parameters": {"cash_flow": "inf", "discount_rate": "5", "start_period": "0"}})")
      << "Invalid parameter: cash_flow";
  QTest::newRow("amount not a number word")
      << QByteArray(
             R"({"item_type": "Credit Line-Outstanding Loan", "parameters": {"credit_limit": "1", "current_balance": "nan", "interest_rate": "5", "start_period": "0"}})")
      << "Invalid parameter: current_balance";
  // An empty text does not stand for 0, although "0" is what the other rows send for no delay.
  QTest::newRow("empty start period")
      << QByteArray(
             R"({"item_type": "Future Spending", "parameters": {"initial_cash_flow": "100", "growth_rate": "0", "discount_rate": "5", "periods": "2", "start_period": ""}})")
      << "Invalid parameter: start_period";
  // At -100 % the factor 1 + r is 0, so discounting would divide by zero.
  QTest::newRow("discount rate of -100 %")
      << QByteArray(
             R"({"item_type": "Annuity", "parameters": {"cash_flow": "100", "discount_rate": "-100", "periods": "3", "start_period": "0"}})")
      << "Invalid parameter: discount_rate";
  // At -150 % the factor is -0.5, and its powers would change sign from one period to the next.
  QTest::newRow("loan rate below -100 %")
      << QByteArray(
             R"({"item_type": "Amortizing Loan", "parameters": {"loan_amount": "100", "interest_rate": "-150", "periods": "3", "start_period": "0"}})")
      << "Invalid parameter: interest_rate";
  // An annuity may have a rate of 0, but an endless series has no finite sum unless the rate is
  // above 0. The message states that rule, here and for the negative rate below, instead of naming
  // the parameter.
  QTest::newRow("perpetuity at 0 %")
      << QByteArray(
             R"({"item_type": "Perpetuity", "parameters": {"cash_flow": "50", "discount_rate": "0", "start_period": "0"}})")
      << "Discount rate must be above 0% for a perpetuity";
  QTest::newRow("perpetuity at a negative rate")
      << QByteArray(
             R"({"item_type": "Perpetuity", "parameters": {"cash_flow": "50", "discount_rate": "-5", "start_period": "0"}})")
      << "Discount rate must be above 0% for a perpetuity";
  QTest::newRow("unknown return type")
      << QByteArray(
             R"({"item_type": "Financial Capitals", "parameters": {"portfolio_value": "1000", "return_type": "Daily", "interest_rate": "5", "discount_rate": "5", "periods": "2", "start_period": "0"}})")
      << "Invalid parameter: return_type";
  // With two flows and one rate the message names the rates, not the flows.
  QTest::newRow("custom lists of different lengths")
      << QByteArray(
             R"({"item_type": "Custom Cash Inflow", "parameters": {"cash_flows": ["1", "2"], "rates": ["5"], "future_value": "0"}})")
      << "Invalid parameter: rates";
  // The message names the list as a whole; the position of the bad entry is not given.
  QTest::newRow("custom entry not a number")
      << QByteArray(
             R"({"item_type": "Custom Cash Outflows", "parameters": {"cash_flows": ["1", "x"], "rates": ["5", "5"], "future_value": "0"}})")
      << "Invalid parameter: cash_flows";
  QTest::newRow("custom list not a list")
      << QByteArray(
             R"({"item_type": "Custom Cash Inflow", "parameters": {"cash_flows": "100", "rates": ["5"], "future_value": "0"}})")
      << "Invalid parameter: cash_flows";
  QTest::newRow("custom future value missing")
      << QByteArray(R"({"item_type": "Custom Cash Inflow", "parameters": {"cash_flows": ["100"], "rates": ["5"]}})")
      << "Invalid parameter: future_value";
  // Each input is a valid number, but the factor is 1 - 0.9999 = 0.0001, and its thousandth power
  // as a divisor goes far beyond what a double can hold.
  QTest::newRow("result out of range")
      << QByteArray(
             R"({"item_type": "Annuity", "parameters": {"cash_flow": "1e300", "discount_rate": "-99.99", "periods": "1000", "start_period": "0"}})")
      << "Present value is out of range";
  // This row and those below fail before any parameter is looked at; their wording is left open by
  // an empty expected text.
  QTest::newRow("body not JSON") << QByteArray("item_type=Annuity") << "";
  QTest::newRow("item_type missing") << QByteArray(R"({"parameters": {}})") << "";
  QTest::newRow("item_type not text") << QByteArray(R"({"item_type": 3, "parameters": {}})") << "";
  QTest::newRow("parameters not an object") << QByteArray(R"({"item_type": "Annuity", "parameters": "x"})") << "";
  QTest::newRow("parameters missing") << QByteArray(R"({"item_type": "Annuity"})") << "";
}

void TestStandin::present_value_errors() {
  QFETCH(QByteArray, body);
  QFETCH(QString, error);

  const StandinReply reply = send(nam_, "POST", url("/calculate/calculate_present_value"), body);
  QCOMPARE(reply.status, 400);
  // A refusal must not carry a result beside its error, or a client could take the number for
  // valid.
  QVERIFY2(reply.json.is_object() && !reply.json.contains("present_value"), reply.body.constData());
  if (error.isEmpty())
    QVERIFY2(!error_of(reply).isEmpty(), reply.body.constData());
  else
    QCOMPARE(error_of(reply), error);
}

// --- routing ---------------------------------------------------------------------------

void TestStandin::routing_data() {
  // The last column is the expected Allow header; the 404 rows leave it empty, and routing() then
  // does not look at the header.
  QTest::addColumn<QByteArray>("verb");
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("error");
  QTest::addColumn<QByteArray>("allow");

  QTest::newRow("unknown path") << QByteArray("POST") << "/nope" << 404 << "Not found" << QByteArray();
  QTest::newRow("root") << QByteArray("GET") << "/" << 404 << "Not found" << QByteArray();
  // Paths are matched exactly, so a slash at the end makes an unknown path.
  QTest::newRow("trailing slash") << QByteArray("POST") << "/authenticate/" << 404 << "Not found" << QByteArray();
  // The path exists but the verb is wrong, so the answer is 405 and names the verb that would
  // work, unlike the 404 rows.
  QTest::newRow("sign-in by GET") << QByteArray("GET") << "/authenticate" << 405 << "Method not allowed"
                                  << QByteArray("POST");
  QTest::newRow("present value by PUT") << QByteArray("PUT") << "/calculate/calculate_present_value" << 405
                                        << "Method not allowed" << QByteArray("POST");
}

void TestStandin::routing() {
  QFETCH(QByteArray, verb);
  QFETCH(QString, path);
  QFETCH(int, status);
  QFETCH(QString, error);
  QFETCH(QByteArray, allow);

  // GET goes out without a body, while other verbs carry an empty object. Since "{}" holds no
  // credentials and no item type, a handler that ran by mistake would show up as a 400.
  const StandinReply reply = send(nam_, verb, url(path), verb == "GET" ? QByteArray() : QByteArray("{}"));
  QCOMPARE(reply.status, status);
  QCOMPARE(reply.content_type, QByteArray("application/json"));
  QCOMPARE(error_of(reply), error);
  if (!allow.isEmpty()) QCOMPARE(reply.allow, allow);
}

// Supplies main() with an application object but no GUI, which is all the network classes need.
// The include of the moc output below belongs to a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStandin)
#include "tst_standin.moc"
