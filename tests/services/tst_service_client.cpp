// The service client against a scripted server on loopback: what goes out on the wire,
// how each kind of reply and failure comes back, and the addresses it refuses.
#include <QNetworkInterface>
#include <QtTest>
#include <limits>

#include "scripted_server.h"
#include "services/gzip_reader.h"
#include "services/request.h"
#include "services/service_client.h"

using kelm::Json;
using kelm::ServiceClient;

namespace {

// An address of this machine that is not loopback, or a null address when it has none.
QHostAddress non_loopback_address() {
  for (const QHostAddress &a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a;
  return {};
}

// Text that compresses little, so its gzip stream spans many network reads.
QByteArray uneven_json(int size) {
  // The object is opened here with its string value unfinished; the loop fills that value and the
  // return closes it. For a size beyond this prefix the result is size + 2 bytes, so
  // uneven_json(256 * 1024) gives 262146.
  QByteArray text = R"({"user_id": 12, "note": ")";
  quint32 state = 12345;
  while (text.size() < size) {
    // A linear congruential step in unsigned arithmetic, so overflow simply wraps modulo 2^32. The
    // fixed seed makes the text, and with it the size of its gzip stream, the same in every run.
    state = state * 1103515245u + 12345u;
    // The upper 16 bits choose the letter because the low bits of such a generator repeat after
    // short cycles. The first step gives the state 3554416254; shifted, that is 54236, which 26
    // divides evenly, so the first letter is 'a'. Plain letters also need no JSON escaping.
    text += char('a' + (state >> 16) % 26);
  }
  return text + "\"}";
}

// Peak resident memory of this process since the last reset_peak_memory(), in bytes.
qint64 peak_memory() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  // The kernel writes this line as a name, padding, a number and "kB". Dropping the six characters
  // of "VmHWM:" and the padding leaves the number first; "2048 kB" comes back as 2097152.
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}
bool reset_peak_memory() {
  // Writing 5 here makes Linux lower the recorded peak to what the process holds now. False means
  // the peak could not be reset, and the caller then skips its memory check.
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

}  // namespace

// The tests share no members: where a server is needed, each test scripts its own and drops it at
// the end, so recorded requests never carry over from one test to the next.
class TestServiceClient : public QObject {
  Q_OBJECT

 private slots:
  void query_values_are_percent_encoded() {
    ScriptedServer server;
    server.script("/api/x", {200, "{}"});
    ServiceClient client(server.base_url());
    const auto r = client.get(QStringLiteral("/api/x"), {{QStringLiteral("ticker"), QStringLiteral("BRK+B")},
                                                         {QStringLiteral("user_id"), QStringLiteral("a b&c=d/é")}});
    QVERIFY(r.replied);
    QCOMPARE(server.requests().size(), 1);
    // A bare "+" would be read as a space by servers that decode queries as form data, and a bare
    // "&" or "=" would split the value. "é" becomes two escapes because it is two bytes in UTF-8.
    // The pairs keep the order they were given in.
    QCOMPARE(server.requests()[0].target, QByteArray("/api/x?ticker=BRK%2BB&user_id=a%20b%26c%3Dd%2F%C3%A9"));
  }

  void post_sends_json_body_in_member_order() {
    ScriptedServer server;
    server.script("/authenticate", {200, R"({"user_id": 7})"});
    // Username is put in before password, the reverse of alphabetical order, so a Json type that
    // sorted its members would fail the body comparison below. The empty password must still be
    // sent as a member.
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
    // Even the JSON row is sent as text/html, so json() has to judge the body itself. A body that
    // does not parse leaves replied true and only json() without a value.
    server.script("/p", {status, body, "text/html"});
    const auto r = ServiceClient(server.base_url()).get(QStringLiteral("/p"));
    QVERIFY(r.replied);
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, body);
    QCOMPARE(r.json().has_value(), is_json);
  }

  void refused_connection_is_an_error_not_a_reply() {
    // Port 0 lets the system pick a free port. The probe closes at the end of its block, which
    // leaves a port number with no listener behind it, so the connection is refused at once.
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
    // The bound is far above the 300 ms limit so that a slow machine does not fail the test, yet a
    // client that ignored its limit would still be caught.
    QVERIFY(t.elapsed() < 5000);
  }

  // The whole exchange may take twice the time limit; the largest limit the setting takes
  // must not wrap round, doubled, to a deadline that has already passed.
  void largest_time_limit_still_waits_for_the_reply_data() {
    QTest::addColumn<bool>("from_environment");
    QTest::newRow("KELM_REQUEST_TIMEOUT_MS") << true;
    QTest::newRow("set_timeout_ms") << false;
  }
  void largest_time_limit_still_waits_for_the_reply() {
    QFETCH(bool, from_environment);
    ScriptedServer server;
    ScriptedReply late(200, R"({"ok": true})");
    // The delay is what gives the test its force: a deadline already in the past would end the
    // request before these 200 ms are over, while an immediate reply might still slip through.
    late.delay_ms = 200;
    server.script("/late", late);
    // Doubled, 2147483647 is 4294967294, which read back as a 32-bit int is -2.
    const int largest = std::numeric_limits<int>::max();
    const QByteArray saved = qgetenv("KELM_REQUEST_TIMEOUT_MS");
    if (from_environment) qputenv("KELM_REQUEST_TIMEOUT_MS", QByteArray::number(largest));
    ServiceClient client(server.base_url());
    // The variable is put back before the request is made, so the environment row passes only if
    // the client took the limit while it was being constructed. It also keeps the huge limit away
    // from later tests.
    if (saved.isEmpty())
      qunsetenv("KELM_REQUEST_TIMEOUT_MS");
    else
      qputenv("KELM_REQUEST_TIMEOUT_MS", saved);
    if (!from_environment) client.set_timeout_ms(largest);
    const auto r = client.get(QStringLiteral("/late"));
    QVERIFY2(r.replied, qPrintable(r.error));
    QCOMPARE(r.status, 200);
  }

  void oversized_reply_is_cut_off() {
    ScriptedServer server;
    server.script("/big", {200, QByteArray(64 * 1024, 'x')});
    ServiceClient client(server.base_url());
    client.set_max_reply_bytes(1024);
    // The reply is 64 times the limit. It must come back as a failure that names the size, not as
    // a reply with a shortened body.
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
    // A private network address is still another machine, so plain HTTP to it is refused like any
    // remote host.
    QTest::newRow("http private") << "http://192.168.1.2/x" << false;
    // Loopback excuses only the missing encryption; the scheme must still be HTTP or HTTPS.
    QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
  }
  void address_rules() {
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(kelm::request_address_allowed(QUrl(url)), allowed);
  }

  // Every redirect hop is held to the rule of the first address: the password in a
  // POST body must never follow a redirect off this machine in the clear.
  void redirect_to_plain_http_on_another_host_sends_nothing() {
    const QHostAddress other = non_loopback_address();
    std::unique_ptr<ScriptedServer> target;
    // This address lies in a block reserved for documentation. It stands in when the machine has
    // no outside address to listen on, and then only the error and the single request at the
    // origin are checked.
    QString target_url = QStringLiteral("http://203.0.113.9:8080/steal");
    if (!other.isNull()) {
      target = std::make_unique<ScriptedServer>(other);
      target->script("/steal", {200, "{\"user_id\": 1}"});
      target_url = QStringLiteral("http://%1:%2/steal").arg(other.toString()).arg(target->port());
    }
    ScriptedServer origin;
    // Status 307 tells a client to repeat the same method and body, so following it would send the
    // password again. A 302 would not show this, as clients commonly turn the POST into a GET.
    ScriptedReply redirect(307, {});
    redirect.headers << "Location: " + target_url.toUtf8();
    origin.script("/authenticate", redirect);
    Json body = Json::object();
    body["username"] = "ann";
    body["password"] = "secret";
    const auto r = ServiceClient(origin.base_url()).post_json(QStringLiteral("/authenticate"), body);
    QVERIFY(!r.replied);
    QVERIFY2(r.error.contains(QStringLiteral("Refused to follow a redirect")), qPrintable(r.error));
    QCOMPARE(origin.requests().size(), 1);
    if (target) QCOMPARE(target->requests().size(), 0);
  }

  void refused_redirects_data() {
    QTest::addColumn<QByteArray>("location");
    QTest::newRow("file url") << QByteArray("file:///etc/passwd");
    QTest::newRow("ftp on this machine") << QByteArray("ftp://127.0.0.1/x");
    QTest::newRow("plain http, remote name") << QByteArray("http://api.example.com/x");
  }
  void refused_redirects() {
    QFETCH(QByteArray, location);
    ScriptedServer origin;
    ScriptedReply redirect(302, {});
    redirect.headers << "Location: " + location;
    origin.script("/p", redirect);
    const auto r = ServiceClient(origin.base_url()).get(QStringLiteral("/p"));
    QVERIFY(!r.replied);
    // Nothing is set up to answer at these locations, so a failed request alone proves little. The
    // wording shows that the hop was refused, not that a connection was tried and failed.
    QVERIFY2(r.error.contains(QStringLiteral("Refused to follow a redirect")), qPrintable(r.error));
  }

  void redirect_hop_rule_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https to https") << "https://a.example/x"
                                    << "https://b.example/y" << true;
    QTest::newRow("https to http remote") << "https://a.example/x"
                                          << "http://b.example/y" << false;
    // Stricter than the rule for a first address, which lets plain HTTP to loopback through: a
    // chain that began encrypted may not drop to plain HTTP even on this machine. The verdict
    // therefore depends on both ends of the hop.
    QTest::newRow("https to http loopback") << "https://a.example/x"
                                            << "http://127.0.0.1/y" << false;
    QTest::newRow("loopback to loopback") << "http://127.0.0.1:1/x"
                                          << "http://localhost:2/y" << true;
    QTest::newRow("loopback to https") << "http://127.0.0.1/x"
                                       << "https://a.example/y" << true;
    QTest::newRow("loopback to http remote") << "http://127.0.0.1/x"
                                             << "http://a.example/y" << false;
    QTest::newRow("to file") << "https://a.example/x"
                             << "file:///etc/passwd" << false;
    QTest::newRow("to data") << "https://a.example/x"
                             << "data:text/plain,x" << false;
  }
  void redirect_hop_rule() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    QCOMPARE(kelm::request_redirect_allowed(QUrl(from), QUrl(to)), allowed);
  }

  void allowed_redirect_is_followed_with_its_body() {
    ScriptedServer origin;
    ScriptedReply redirect(307, {});
    // The location is only a path, so the client has to resolve it against the address it has just
    // asked.
    redirect.headers << "Location: /moved";
    origin.script("/authenticate", redirect);
    origin.script("/moved", {200, "{\"user_id\": 3}"});
    Json body = Json::object();
    body["username"] = "ann";
    const auto r = ServiceClient(origin.base_url()).post_json(QStringLiteral("/authenticate"), body);
    QVERIFY2(r.replied, qPrintable(r.error));
    QCOMPARE(r.status, 200);
    QCOMPARE(origin.requests().size(), 2);
    QCOMPARE(origin.requests()[1].body, QByteArray("{\"username\":\"ann\"}"));
  }

  // A redirect chain that does not end is the client's own failure, said as such.
  void redirect_loop_ends_with_an_error_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<bool>("post");
    QTest::newRow("302 to its own path") << 302 << false << false;
    QTest::newRow("301 to its own address") << 301 << true << false;
    QTest::newRow("307 post to its own address") << 307 << true << true;
    QTest::newRow("308 post to its own path") << 308 << false << true;
  }
  void redirect_loop_ends_with_an_error() {
    QFETCH(int, status);
    QFETCH(bool, absolute);
    QFETCH(bool, post);
    ScriptedServer origin;
    ScriptedReply redirect(status, {});
    // The rows cover both forms of Location: with absolute the base address goes in front,
    // otherwise only "/loop" is sent. Either way the hop leads back to the same script, which
    // answers with the same redirect again.
    redirect.headers << "Location: " + (absolute ? origin.base_url().toUtf8() : QByteArray()) + "/loop";
    origin.script("/loop", redirect);
    const ServiceClient client(origin.base_url());
    const auto r = post ? client.post_json(QStringLiteral("/loop"), Json::object()) : client.get(QStringLiteral("/loop"));
    QVERIFY(!r.replied);
    QVERIFY2(r.error.contains(QStringLiteral("kept redirecting")), qPrintable(r.error));
    // The network layer may resend a hop whose connection closed, but the chain ends.
    QVERIFY2(origin.requests().size() <= 30, qPrintable(QString::number(origin.requests().size())));
  }

  // A chunked reply has no length to check up front: the client must stop taking it as
  // soon as it passes the limit, and the network layer must not buffer it meanwhile.
  void endless_chunked_reply_is_cut_off_near_the_limit() {
    constexpr qint64 limit = 4 * 1024 * 1024;
    ScriptedServer server;
    ScriptedReply endless(200, {});
    // One GiB is on offer against a limit of 4 MiB. The bound on streamed bytes below is 4 + 32 =
    // 36 MiB, so a client that read on to the end would miss it by far.
    endless.chunked_bytes = qint64(1) << 30;
    server.script("/big", endless);
    ServiceClient client(server.base_url());
    client.set_max_reply_bytes(limit);
    // The reset must come before the first reading. A peak left by an earlier test would otherwise
    // be the starting value, and growth during this request could stay hidden beneath it.
    const bool can_measure = reset_peak_memory();
    const qint64 before = peak_memory();
    const auto r = client.get(QStringLiteral("/big"));
    QVERIFY(!r.replied);
    QVERIFY2(r.error.contains(QStringLiteral("larger")), qPrintable(r.error));
    // What the server got rid of before the client hung up: the limit, the client's
    // read buffer and what the sockets of both ends hold.
    QVERIFY2(server.bytes_streamed() < limit + 32 * 1024 * 1024, qPrintable(QString::number(server.bytes_streamed())));
    if (can_measure)
      QVERIFY2(peak_memory() - before < 64 * 1024 * 1024, qPrintable(QString::number(peak_memory() - before)));
  }

  void reply_exactly_at_the_limit_is_taken() {
    ScriptedServer server;
    ScriptedReply chunked(200, {});
    chunked.chunked_bytes = 200 * 1024;
    server.script("/chunked", chunked);
    server.script("/plain", {200, QByteArray(200 * 1024, 'x')});
    ServiceClient client(server.base_url());
    client.set_max_reply_bytes(200 * 1024);
    // Both paths deliver the same 204800 bytes, one in chunks without a length up front and one as
    // an ordinary body, so the limit is tested in both forms.
    for (const char *path : {"/chunked", "/plain"}) {
      const auto r = client.get(QString::fromLatin1(path));
      QVERIFY2(r.replied, qPrintable(r.error));
      QCOMPARE(r.body, QByteArray(200 * 1024, 'x'));
    }
    // One byte less, 204799, must turn both replies into failures. Together with the loop above
    // this pins the limit as inclusive. The same client is used again, so a new limit has to apply
    // to requests made after it is set.
    client.set_max_reply_bytes(200 * 1024 - 1);
    for (const char *path : {"/chunked", "/plain"}) QVERIFY(!client.get(QString::fromLatin1(path)).replied);
  }

  // A reply that the transfer ended before it was whole is no answer, whatever its
  // status line said. Bodies are asked for as they are: a compressed body, which the
  // network layer would inflate without noticing where it stops, is refused.
  void replies_ended_early_are_failures_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("cut_at");
    QTest::addColumn<bool>("gzipped");
    QTest::addColumn<QString>("reason");
    const QByteArray json = uneven_json(256 * 1024);
    QByteArray gz = kelm::update::gzip(json);
    QByteArray damaged = gz;
    // Overwriting 64 bytes in the middle spoils the compressed data but leaves the gzip header,
    // the trailer and the total length as they were. The transfer itself is complete, so its
    // length gives no hint of the damage.
    for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] = char(0xff);
    const QString cut = QStringLiteral("The reply was cut short: ");
    const QString encoded = QStringLiteral("The reply came encoded as \"gzip\"");
    QTest::newRow("plain, cut") << json << qint64(json.size() / 2) << false << cut;
    QTest::newRow("plain, one byte short") << json << qint64(json.size() - 1) << false << cut;
    QTest::newRow("gzip, whole") << gz << qint64(-1) << true << encoded;
    // The reason expected is the encoding, not the cut: a compressed reply is refused as such even
    // when it also ends early.
    QTest::newRow("gzip, cut") << gz << qint64(gz.size() / 2) << true << encoded;
    // A gzip trailer is eight bytes, a checksum and the uncompressed size. Without it the
    // compressed data is still whole and would inflate to the full text.
    QTest::newRow("gzip, trailer cut") << gz << qint64(gz.size() - 8) << true << encoded;
    QTest::newRow("gzip, stops inflating") << damaged << qint64(-1) << true << encoded;
  }
  void replies_ended_early_are_failures() {
    QFETCH(QByteArray, body);
    QFETCH(qint64, cut_at);
    QFETCH(bool, gzipped);
    QFETCH(QString, reason);
    ScriptedServer server;
    ScriptedReply reply(200, body);
    reply.cut_at = cut_at;
    // The body is already compressed by the data function; this header only declares it. The
    // client gets an encoding it did not ask for, as from a server that ignores Accept-Encoding.
    if (gzipped) reply.headers << "Content-Encoding: gzip";
    server.script("/authenticate", reply);
    const auto r = ServiceClient(server.base_url()).post_json(QStringLiteral("/authenticate"), Json::object());
    QVERIFY2(!r.replied, qPrintable(QStringLiteral("%1 bytes taken").arg(r.body.size())));
    QVERIFY2(r.error.startsWith(reason), qPrintable(r.error));
  }

  // The body is asked for as it is, and taken whole.
  void bodies_are_asked_for_uncompressed() {
    const QByteArray json = uneven_json(256 * 1024);
    ScriptedServer server;
    server.script("/p", ScriptedReply(200, json));
    const auto r = ServiceClient(server.base_url()).get(QStringLiteral("/p"));
    QVERIFY2(r.replied, qPrintable(r.error));
    QCOMPARE(r.body, json);
    // Left to itself, Qt's network layer asks for compressed replies and inflates them unseen.
    // Naming "identity" in the request switches that off, so the bytes counted and compared are
    // those that were sent.
    QCOMPARE(server.requests().value(0).headers.value("accept-encoding"), QByteArray("identity"));
  }

  void plain_http_to_remote_host_sends_nothing() {
    // Here the very first address breaks the rule, with no redirect involved. The word "Refused"
    // in the error tells the client's own check apart from a timeout or an unreachable host.
    const auto r =
        ServiceClient(QStringLiteral("http://203.0.113.9")).post_json(QStringLiteral("/authenticate"), Json::object());
    QVERIFY(!r.replied);
    QVERIFY(r.error.contains(QStringLiteral("Refused")));
  }
};

// The guiless main creates a QCoreApplication, which provides the event loop that Qt networking
// needs, without requiring a display.
QTEST_GUILESS_MAIN(TestServiceClient)
#include "tst_service_client.moc"
