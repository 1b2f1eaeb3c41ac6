// The stand-in's /api/match-assets over loopback: which sample investments match an
// expected return and a risk level, and the replies to requests it cannot answer.

#include "core/json.h"
#include "services/service_client.h"
#include "standin_process.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

using kelm::Json;
using kelm::ServiceClient;

class TestStandinSuggestions : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;

  kelm::ServiceResult ask(const Json &body) const {
    return ServiceClient(standin->base_url()).post_json(QStringLiteral("/api/match-assets"), body);
  }

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
  }

  // The names are listed in the order the reply must have, since the lists are compared element by
  // element.
  void matches_data() {
    QTest::addColumn<double>("wanted");
    QTest::addColumn<QString>("risk");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("low return, low risk")
        << 2.0 << "low"
        << QStringList{"Maple Street Savings Certificate", "Harborview Treasury Notes Fund",
                       "Ironwood Corporate Bond Fund"};
    QTest::newRow("medium return, medium risk")
        << 5.0 << "medium"
        << QStringList{"Copperline Balanced Portfolio", "Lakeside Real Estate Trust", "Northwind Dividend Index Fund"};
    QTest::newRow("high return, high risk")
        << 10.0 << "high"
        << QStringList{"Silverbrook Emerging Markets Fund", "Redkite Small-Cap Growth Fund",
                       "Summit Technology Venture Fund"};
    // No match is still a 200 with an empty array, not an error.
    QTest::newRow("high return, low risk") << 10.0 << "low" << QStringList{};
    // Everything qualifies: the five closest returns.
    QTest::newRow("low return, high risk")
        << 2.0 << "high"
        << QStringList{"Maple Street Savings Certificate", "Harborview Treasury Notes Fund",
                       "Ironwood Corporate Bond Fund", "Copperline Balanced Portfolio", "Lakeside Real Estate Trust"};
  }
  void matches() {
    QFETCH(double, wanted);
    QFETCH(QString, risk);
    QFETCH(QStringList, names);
    const auto result = ask(Json{{"expected_return_range", wanted}, {"user_risk_level", risk.toStdString()}});
    QCOMPARE(result.status, 200);
    const auto reply = result.json();
    QVERIFY(reply && reply->is_array());
    QStringList got;
    // The position in the list serves as the rank: for "medium" it is 1, so low (0) and medium (1)
    // assets pass and a high one (2) fails.
    const int rank = QStringList{"low", "medium", "high"}.indexOf(risk);
    for (const Json &asset : *reply) {
      got << kelm::to_q(asset.at("asset_name").get<std::string>());
      QVERIFY(asset.at("expected_return").get<double>() >= wanted);
      QVERIFY(QStringList({"low", "medium", "high"}).indexOf(kelm::to_q(asset.at("risk_level").get<std::string>())) <=
              rank);
    }
    // Catches what the loop cannot: a missing asset, a wrong order, or more than five. In the last
    // row nine assets qualify, those of the first three rows together, and only five may come
    // back.
    QCOMPARE(got, names);
  }

  // Each row with an object body breaks one field and keeps the other valid, so the expected text
  // shows which field was refused.
  void refusals_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("not JSON") << QByteArray("{") << "Request body must be a JSON object";
    QTest::newRow("a list") << QByteArray("[]") << "Request body must be a JSON object";
    QTest::newRow("no return") << QByteArray(R"({"user_risk_level": "low"})") << "Invalid expected_return_range";
    QTest::newRow("return as text") << QByteArray(R"({"expected_return_range": "5.0", "user_risk_level": "low"})")
                                    << "Invalid expected_return_range";
    // The right type but below the allowed range, unlike the text "5.0" above, which is refused
    // although it reads as a number.
    QTest::newRow("negative return") << QByteArray(R"({"expected_return_range": -1, "user_risk_level": "low"})")
                                     << "Invalid expected_return_range";
    QTest::newRow("no risk level") << QByteArray(R"({"expected_return_range": 5.0})") << "Invalid user_risk_level";
    // Risk levels are matched by exact case, so "Low" is refused where "low" is accepted.
    QTest::newRow("capitalised risk level")
        << QByteArray(R"({"expected_return_range": 5.0, "user_risk_level": "Low"})") << "Invalid user_risk_level";
    QTest::newRow("unknown risk level") << QByteArray(R"({"expected_return_range": 5.0, "user_risk_level": "none"})")
                                        << "Invalid user_risk_level";
  }
  void refusals() {
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    // Sent as raw bytes so that malformed bodies reach the service unchanged.
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(standin->base_url() + QStringLiteral("/api/match-assets")));
    // Set by hand because Qt cannot tell from a byte array that the body is meant as JSON.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = nam.post(request, body);
    // Creating the spy after post() misses nothing: finished arrives through the event loop, which
    // first runs inside wait().
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    // Without an HTTP answer the attribute is empty and converts to 0, so a failed connection
    // fails here as well.
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    const auto json = kelm::parse_json(reply->readAll());
    QVERIFY(json && json->is_object());
    QCOMPARE(kelm::to_q(json->at("error").get<std::string>()), error);
    // When a check above returns early this line is skipped, but the reply is a child of nam and
    // is freed with it.
    reply->deleteLater();
  }
};

QTEST_GUILESS_MAIN(TestStandinSuggestions)
#include "tst_standin_suggestions.moc"
