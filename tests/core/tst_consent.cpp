// The consent's wire forms: which stored ids are a signed-in user and how they travel,
// which read replies give the consent, and which write replies confirm it.
#include <QtTest>

#include "core/consent.h"

using namespace kelm;

// Checks the consent helpers purely by value, passing stored ids, statuses and bodies in directly,
// so no test needs a network or a settings store. Qt Test runs each private slot as a test, and a
// slot ending in _data fills the table for the slot of the same name without that ending, which
// then runs once per row. Rows stream their values in the order of the addColumn calls and QFETCH
// reads them back by column name and type, so a changed column has to be changed in all three
// places. The slots share no state and can run in any order.
class TestConsent : public QObject {
  Q_OBJECT

 private slots:
  // The rows fit one rule: a text is sent as a number only if printing that number gives the same
  // text back. "7" and "-3" pass, while "007" would come back as "7" and so keeps its quotes.
  void user_id_as_sent_data() {
    QTest::addColumn<QVariant>("stored");
    // Holds the dumped JSON, where quotes tell a text from a number.
    QTest::addColumn<QString>("json");  // empty: nobody signed in
    QTest::addColumn<QString>("query");
    QTest::newRow("absent") << QVariant() << QString() << QString();
    // A QVariant holding a null string is itself valid, so this case differs from the absent one
    // above and needs its own row.
    QTest::newRow("empty text") << QVariant(QString()) << QString() << QString();
    QTest::newRow("number") << QVariant::fromValue<qint64>(7) << "7"
                            << "7";
    QTest::newRow("int") << QVariant(12) << "12"
                         << "12";
    // INI settings keep values as text, so a user id saved as the number 7 is read back as a
    // string.
    QTest::newRow("number read back from INI") << QVariant(QStringLiteral("7")) << "7"
                                               << "7";
    // This is 2^53 + 1, which a double cannot hold: a detour through one would give
    // 9007199254740992, another user's id.
    QTest::newRow("large number as text") << QVariant(QStringLiteral("9007199254740993")) << "9007199254740993"
                                          << "9007199254740993";
    QTest::newRow("negative as text") << QVariant(QStringLiteral("-3")) << "-3"
                                      << "-3";
    QTest::newRow("leading zero stays text") << QVariant(QStringLiteral("007")) << "\"007\""
                                             << "007";
    QTest::newRow("plus sign stays text") << QVariant(QStringLiteral("+7")) << "\"+7\""
                                          << "+7";
    QTest::newRow("blank stays text") << QVariant(QStringLiteral(" 7")) << "\" 7\""
                                      << " 7";
    // The query text keeps its blanks and ampersand, so percent-encoding is not part of
    // consent_user_id_text.
    QTest::newRow("name") << QVariant(QStringLiteral("alice & bob")) << "\"alice & bob\""
                          << "alice & bob";
    // Twenty digits exceed even the unsigned 64-bit maximum, 18446744073709551615, so a numeric
    // form would lose the id.
    QTest::newRow("beyond 64 bits stays text")
        << QVariant(QStringLiteral("99999999999999999999")) << "\"99999999999999999999\""
        << "99999999999999999999";
  }
  void user_id_as_sent() {
    QFETCH(QVariant, stored);
    QFETCH(QString, json);
    QFETCH(QString, query);
    const std::optional<Json> id = consent_user_id(stored);
    if (json.isEmpty()) {
      QVERIFY(!id);
      return;
    }
    // QVERIFY returns from the slot on failure, so the dereferences below never see an empty
    // optional.
    QVERIFY(id);
    QCOMPARE(to_q(id->dump()), json);
    QCOMPARE(consent_user_id_text(*id), query);
  }

  // The bytes are compared whole: an object that sorted its keys would put privacy_upload_flag
  // before user_id and fail here.
  void update_body_keeps_member_order() {
    QCOMPARE(dump_json(consent_update_body(Json(7), true)), QByteArray(R"({"user_id":7,"privacy_upload_flag":true})"));
    QCOMPARE(dump_json(consent_update_body(Json("u-1"), false)),
             QByteArray(R"({"user_id":"u-1","privacy_upload_flag":false})"));
  }

  void consent_from_read_reply_data() {
    QTest::addColumn<bool>("replied");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("on");
    QTest::newRow("true") << true << 200 << QByteArray(R"({"privacy_upload_flag": true})") << true;
    QTest::newRow("false") << true << 200 << QByteArray(R"({"privacy_upload_flag": false})") << false;
    QTest::newRow("one") << true << 200 << QByteArray(R"({"privacy_upload_flag": 1})") << true;
    // Any nonzero number counts as on; truncating to an integer first would turn -0.5 into 0 and
    // read it as off.
    QTest::newRow("minus half") << true << 200 << QByteArray(R"({"privacy_upload_flag": -0.5})") << true;
    QTest::newRow("zero") << true << 200 << QByteArray(R"({"privacy_upload_flag": 0})") << false;
    QTest::newRow("zero point zero") << true << 200 << QByteArray(R"({"privacy_upload_flag": 0.0})") << false;
    QTest::newRow("null") << true << 200 << QByteArray(R"({"privacy_upload_flag": null})") << false;
    // Only a JSON boolean or number can switch the consent on; other types read as off, whatever
    // they contain.
    QTest::newRow("text true") << true << 200 << QByteArray(R"({"privacy_upload_flag": "true"})") << false;
    QTest::newRow("list") << true << 200 << QByteArray(R"({"privacy_upload_flag": [true]})") << false;
    QTest::newRow("missing") << true << 200 << QByteArray(R"({"user_id": 1})") << false;
    QTest::newRow("not an object") << true << 200 << QByteArray(R"([{"privacy_upload_flag": true}])") << false;
    QTest::newRow("not JSON") << true << 200 << QByteArray("<html>true</html>") << false;
    QTest::newRow("empty body") << true << 200 << QByteArray() << false;
    // The flag of a reply that reports a failure is not the user's consent.
    QTest::newRow("error status with flag") << true << 500 << QByteArray(R"({"privacy_upload_flag": true})") << false;
    QTest::newRow("404 with flag") << true << 404 << QByteArray(R"({"privacy_upload_flag": true})") << false;
    // Success means exactly 200, not the whole 2xx range.
    QTest::newRow("201 with flag") << true << 201 << QByteArray(R"({"privacy_upload_flag": true})") << false;
    // The body carries a true flag, so the expected false must come from the missing reply and not
    // from the body.
    QTest::newRow("no reply") << false << 0 << QByteArray(R"({"privacy_upload_flag": true})") << false;
  }
  void consent_from_read_reply() {
    QFETCH(bool, replied);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, on);
    QCOMPARE(consent_from_reply(replied, status, body), on);
  }

  void write_confirmation_data() {
    QTest::addColumn<bool>("replied");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("transport_error");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("failure");
    QTest::newRow("200") << true << 200 << QByteArray(R"({"message": "ok"})") << QString() << true << QString();
    // The status alone confirms a write; the body is only of use for explaining a failure.
    QTest::newRow("200 any body") << true << 200 << QByteArray("not json") << QString() << true << QString();
    QTest::newRow("error text") << true << 404 << QByteArray(R"({"error": "User not found"})") << QString() << false
                                << "User not found";
    // An error member that is not text cannot be shown as the reason, so the message falls back to
    // the status.
    QTest::newRow("error not text") << true << 400 << QByteArray(R"({"error": 5})") << QString() << false
                                    << "the service answered with status 400";
    QTest::newRow("html 500") << true << 500 << QByteArray("<h1>oops</h1>") << QString() << false
                              << "the service answered with status 500";
    // Without a reply the transport's own text becomes the reason, and the next row covers an
    // empty one.
    QTest::newRow("no reply") << false << 0 << QByteArray() << "Connection refused" << false << "Connection refused";
    QTest::newRow("no reply, no text") << false << 0 << QByteArray() << QString() << false
                                       << "the service did not answer";
  }
  void write_confirmation() {
    QFETCH(bool, replied);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, transport_error);
    QFETCH(bool, confirmed);
    QFETCH(QString, failure);
    // A marker that no failure row expects, so that any write to the reason shows up.
    QString why = QStringLiteral("untouched");
    QCOMPARE(consent_write_confirmed(replied, status, body, transport_error, &why), confirmed);
    // A confirmed write must leave the caller's string alone, which is why the failure column
    // stays empty and unused in those rows.
    QCOMPARE(why, confirmed ? QStringLiteral("untouched") : failure);
  }
};

// This main creates no application object, so tests added here cannot rely on an event loop.
QTEST_APPLESS_MAIN(TestConsent)
#include "tst_consent.moc"
