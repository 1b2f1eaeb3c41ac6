// The stand-in's consent endpoints: per account, kept in its data folder, and the
// failure replies the client must handle.

#include "core/json.h"
#include "standin_http.h"
#include "standin_process.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTest>

using kelm::Json;

class TestStandinPrivacy : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;
  QNetworkAccessManager nam_;

  // The query is appended as it stands, so it brings its own "?"; an empty one asks without a
  // user_id.
  StandinReply read(const QString &query) {
    return send(nam_, "GET", standin->base_url() + "/get_privacy_setting" + query);
  }
  // Takes raw bytes rather than Json, so that a body such as user_id=1 can be sent unparsed.
  StandinReply write(const QByteArray &body) {
    return send(nam_, "POST", standin->base_url() + "/update_privacy_setting", body);
  }

 private slots:
  void init() {
    // The rows below count on ids 1 and 2 being known and 99 being unknown, so accounts added here
    // must not reach 99.
    standin = std::make_unique<StandinProcess>(
        StandinOptions{{QStringLiteral("--user"), QStringLiteral("alice=secret")}, {}, {}, 10000});
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
  }
  // Ends the old process before the next init(); assigning over the pointer there would start the
  // new one while the old still ran.
  void cleanup() { standin.reset(); }

  void consent_per_account_and_kept() {
    // An account that has stored nothing reads as false, and comparing the whole object also fails
    // on an extra key.
    QVERIFY(read("?user_id=1").json == Json::parse(R"({"user_id": 1, "privacy_upload_flag": false})"));
    const StandinReply agreed = write(R"({"user_id": 1, "privacy_upload_flag": true})");
    QCOMPARE(agreed.status, 200);
    QVERIFY(agreed.json["privacy_upload_flag"] == Json(true));
    QVERIFY(read("?user_id=1").json["privacy_upload_flag"] == Json(true));
    QVERIFY(read("?user_id=2").json["privacy_upload_flag"] == Json(false));
    // The id as text, as a store may hand it back.
    QCOMPARE(write(R"({"user_id": "2", "privacy_upload_flag": true})").status, 200);
    QVERIFY(read("?user_id=2").json["privacy_upload_flag"] == Json(true));
    // Leaves account 1 false and account 2 true before the restart: a lost file would show 2 as
    // false, and a stale one would show 1 as true.
    QCOMPARE(write(R"({"user_id": 1, "privacy_upload_flag": false})").status, 200);

    QVERIFY(standin->restart());
    QVERIFY(read("?user_id=1").json["privacy_upload_flag"] == Json(false));
    QVERIFY(read("?user_id=2").json["privacy_upload_flag"] == Json(true));
  }

  void refusals_data() {
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("read without user_id") << QByteArray("GET") << "" << QByteArray() << 400;
    QTest::newRow("read unknown user") << QByteArray("GET") << "?user_id=99" << QByteArray() << 404;
    // In a query, an id that is no number counts as an unknown account, hence 404, while a null id
    // in a body gets 400.
    QTest::newRow("read id not a number") << QByteArray("GET") << "?user_id=abc" << QByteArray() << 404;
    QTest::newRow("write unknown user") << QByteArray("POST") << ""
                                        << QByteArray(R"({"user_id": 99, "privacy_upload_flag": true})") << 404;
    QTest::newRow("write null user") << QByteArray("POST") << ""
                                     << QByteArray(R"({"user_id": null, "privacy_upload_flag": true})") << 400;
    QTest::newRow("write flag as text") << QByteArray("POST") << ""
                                        << QByteArray(R"({"user_id": 1, "privacy_upload_flag": "true"})") << 400;
    QTest::newRow("write without flag") << QByteArray("POST") << "" << QByteArray(R"({"user_id": 1})") << 400;
    QTest::newRow("write not JSON") << QByteArray("POST") << "" << QByteArray("user_id=1") << 400;
  }
  void refusals() {
    QFETCH(QByteArray, verb);
    QFETCH(QString, query);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const StandinReply reply = verb == "GET" ? read(query) : write(body);
    QCOMPARE(reply.status, status);
    QVERIFY(reply.json.is_object() && reply.json.contains("error") && reply.json["error"].is_string());
    // Holds for the POST rows too: a refused write must not even create the file.
    QVERIFY(!QFile::exists(standin->data_dir() + "/privacy.json"));
  }

  void damaged_file_is_left_alone_data() {
    QTest::addColumn<QByteArray>("damaged");
    QTest::newRow("not JSON") << QByteArray("{not json");
    QTest::newRow("not an object") << QByteArray("[1, 2]");
  }
  void damaged_file_is_left_alone() {
    QFETCH(QByteArray, damaged);
    const QString path = standin->data_dir() + "/privacy.json";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    // Closing flushes the bytes so the other process can read them, and lets the same QFile be
    // opened again below.
    file.close();
    // The reply names the file, by its name in the data folder alone.
    for (const StandinReply &reply : {read("?user_id=1"), write(R"({"user_id": 1, "privacy_upload_flag": true})")}) {
      QCOMPARE(reply.status, 500);
      // Falls back to an empty string when there is no error text, so the next check fails and
      // prints the body.
      const QString error = reply.json.is_object() && reply.json.contains("error") && reply.json["error"].is_string()
                                ? QString::fromStdString(reply.json["error"].get<std::string>())
                                : QString();
      QVERIFY2(error.contains(QStringLiteral("privacy.json")), reply.body.constData());
      QVERIFY2(!error.contains(standin->data_dir()), reply.body.constData());
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared after both requests, so neither the read nor the refused write may repair or
    // replace the damaged content.
    QCOMPARE(file.readAll(), damaged);
  }
};

QTEST_GUILESS_MAIN(TestStandinPrivacy)
#include "tst_standin_privacy.moc"
