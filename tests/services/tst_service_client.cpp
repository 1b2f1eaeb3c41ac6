// The service client against a scripted server on loopback: what goes out on the wire,
// how each kind of reply and failure comes back, and the addresses it refuses.
#include <QtTest>

#include "scripted_server.h"
#include "services/service_client.h"

using kelm::Json;
using kelm::ServiceClient;

class TestServiceClient : public QObject {
  Q_OBJECT

 private slots:
  void query_values_are_percent_encoded() {
    ScriptedServer server;
    server.script("/api/x", {200, "{}"});
    ServiceClient client(server.base_url());
    const auto r = client.get(QStringLiteral("/api/x"),
                              {{QStringLiteral("ticker"), QStringLiteral("BRK+B")},
                               {QStringLiteral("user_id"), QStringLiteral("a b&c=d/é")}});
    QVERIFY(r.replied);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].target, QByteArray("/api/x?ticker=BRK%2BB&user_id=a%20b%26c%3Dd%2F%C3%A9"));
  }

  void post_sends_json_body_in_member_order() {
    ScriptedServer server;
    server.script("/authenticate", {200, R"({"user_id": 7})"});
    Json body = Json::object();
    body["username"] = "zed";
    body["password"] = "";
    const auto r = ServiceClient(server.base_url()).post_json(QStringLiteral("/authenticate"), body);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json()->at("user_id").get<int>(), 7);
    const RecordedRequest &req = server.requests().value(0);
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.body, QByteArray(R"({"username":"zed","password":""})"));
    QCOMPARE(req.headers.value("content-type"), QByteArray("application/json"));
  }

  void statuses_and_bodies_come_back_as_sent_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("is_json");
    QTest::newRow("401 json") << 401 << QByteArray(R"({"error": "no"})") << true;
    QTest::newRow("500 html") << 500 << QByteArray("<html>boom</html>") << false;
    QTest::newRow("200 malformed") << 200 << QByteArray(R"({"user_id": )") << false;
    QTest::newRow("404 empty") << 404 << QByteArray() << false;
  }
  void statuses_and_bodies_come_back_as_sent() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, is_json);
    ScriptedServer server;
    server.script("/p", {status, body, "text/html"});
    const auto r = ServiceClient(server.base_url()).get(QStringLiteral("/p"));
    QVERIFY(r.replied);
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, body);
    QCOMPARE(r.json().has_value(), is_json);
  }

  void refused_connection_is_an_error_not_a_reply() {
    quint16 port;
    {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost, 0);
      port = probe.serverPort();
    }
    const auto r = ServiceClient(QStringLiteral("http://127.0.0.1:%1").arg(port)).get(QStringLiteral("/x"));
    QVERIFY(!r.replied);
    QVERIFY(!r.error.isEmpty());
  }

  void silent_server_times_out() {
    ScriptedServer server;
    ScriptedReply hang;
    hang.hang = true;
    server.script("/slow", hang);
    ServiceClient client(server.base_url());
    client.set_timeout_ms(300);
    QElapsedTimer t;
    t.start();
    const auto r = client.get(QStringLiteral("/slow"));
    QVERIFY(!r.replied);
    QVERIFY(t.elapsed() < 5000);
  }

  void oversized_reply_is_cut_off() {
    ScriptedServer server;
    server.script("/big", {200, QByteArray(64 * 1024, 'x')});
    ServiceClient client(server.base_url());
    client.set_max_reply_bytes(1024);
    const auto r = client.get(QStringLiteral("/big"));
    QVERIFY(!r.replied);
    QVERIFY(r.error.contains(QStringLiteral("larger")));
  }

  void address_rules_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://api.example.com/x" << true;
    QTest::newRow("http loopback") << "http://127.0.0.1:8080/x" << true;
    QTest::newRow("http localhost") << "http://localhost/x" << true;
    QTest::newRow("http ipv6 loopback") << "http://[::1]:80/x" << true;
    QTest::newRow("http remote") << "http://api.example.com/x" << false;
    QTest::newRow("http private") << "http://192.168.1.2/x" << false;
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
  }
  void address_rules() {
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(ServiceClient::address_allowed(QUrl(url)), allowed);
  }

  void plain_http_to_remote_host_sends_nothing() {
    const auto r = ServiceClient(QStringLiteral("http://203.0.113.9")).post_json(QStringLiteral("/authenticate"),
                                                                                Json::object());
    QVERIFY(!r.replied);
    QVERIFY(r.error.contains(QStringLiteral("Refused")));
  }
};

QTEST_GUILESS_MAIN(TestServiceClient)
#include "tst_service_client.moc"
