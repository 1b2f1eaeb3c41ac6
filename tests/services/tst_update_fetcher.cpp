// How often the update client asks an address: exactly once plus the configured
// repetitions, with a pause between them, and never again after a reply that is not 200.
#include <QNetworkInterface>
#include <QtTest>

#include "scripted_server.h"
#include "core/wait_watch.h"
#include "services/gzip_reader.h"
#include "services/update_fetcher.h"

using namespace kelm::update;

namespace {

qsizetype asked(const ScriptedServer &server, const QByteArray &path) {
  qsizetype n = 0;
  for (const RecordedRequest &r : server.requests()) n += r.target == path ? 1 : 0;
  return n;
}

// An address of this machine that is not loopback, or a null address when it has none.
QHostAddress non_loopback_address() {
  for (const QHostAddress &a : QNetworkInterface::allAddresses())
    if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) return a;
  return {};
}

FetchOptions quick(int retries) {
  FetchOptions options;
  options.retries = retries;
  options.retry_pause_ms = 20;
  options.max_retry_pause_ms = 80;
  return options;
}

}  // namespace

class TestUpdateFetcher : public QObject {
  Q_OBJECT

 private slots:
  // A server that closes every connection without a reply: Qt sends each try twice by
  // itself, and that second request counts as a repetition; then the next address.
  void dropped_connections_are_counted_data() {
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("requests");
    QTest::newRow("no repetition: Qt's own resend") << 0 << 2;
    QTest::newRow("one repetition") << 1 << 2;
    QTest::newRow("two repetitions") << 2 << 4;
    QTest::newRow("three repetitions") << 3 << 4;
  }
  void dropped_connections_are_counted() {
    QFETCH(int, retries);
    QFETCH(int, requests);
    ScriptedServer first, second;
    ScriptedReply drop;
    drop.drop = true;
    first.script("/u/keys.gz", drop);
    second.script("/u/keys.gz", drop);
    const Fetcher fetcher({first.base_url() + "/u/", second.base_url() + "/u/"}, quick(retries));
    BufferSink sink;
    const FetchResult got = fetcher.fetch("keys.gz", sink, 1024);
    QVERIFY(!got.ok);
    QCOMPARE(asked(first, "/u/keys.gz"), qsizetype{requests});
    QCOMPARE(asked(second, "/u/keys.gz"), qsizetype{requests});
  }

  // A server that answers 200 only at the third request: with two repetitions allowed
  // the file comes, with one it does not.
  void repetitions_reach_a_recovering_server_data() {
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("fetched");
    QTest::newRow("two repetitions") << 2 << true;
    QTest::newRow("one repetition") << 1 << false;
  }
  void repetitions_reach_a_recovering_server() {
    QFETCH(int, retries);
    QFETCH(bool, fetched);
    ScriptedServer server;
    ScriptedReply hang;
    hang.hang = true;
    // The first two requests time out (a timeout is never resent by Qt).
    server.script("/u/keys.gz", hang);
    FetchOptions options = quick(retries);
    options.io_timeout_ms = 300;
    int calls = 0;
    const Fetcher fetcher({server.base_url() + "/u/"}, options);
    BufferSink sink;
    QTimer recover;
    connect(&recover, &QTimer::timeout, this, [&] {
      if (server.requests().size() >= 2 && calls == 0) {
        ++calls;
        server.script("/u/keys.gz", ScriptedReply(200, "keys", "application/gzip"));
      }
    });
    recover.start(5);
    const FetchResult got = fetcher.fetch("keys.gz", sink, 1024);
    QCOMPARE(got.ok, fetched);
    QCOMPARE(asked(server, "/u/keys.gz"), qsizetype{fetched ? 3 : 2});
  }

  // A reply other than 200 is an answer: the next address is asked, this one never again.
  void other_status_moves_on_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
    QTest::newRow("503") << 503;
  }
  void other_status_moves_on() {
    QFETCH(int, status);
    ScriptedServer first, second;
    first.script("/u/keys.gz", ScriptedReply(status, "no", "text/plain"));
    second.script("/u/keys.gz", ScriptedReply(200, "the keys", "application/gzip"));
    const Fetcher fetcher({first.base_url() + "/u/", second.base_url() + "/u/"}, quick(3));
    BufferSink sink;
    const FetchResult got = fetcher.fetch("keys.gz", sink, 1024);
    QVERIFY2(got.ok, qPrintable(got.error));
    QCOMPARE(sink.data, QByteArray("the keys"));
    QCOMPARE(asked(first, "/u/keys.gz"), qsizetype{1});
    QCOMPARE(asked(second, "/u/keys.gz"), qsizetype{1});
  }

  // The repetitions wait, each pause longer than the one before: four tries that time
  // out after 100 ms, with pauses of 100, 200 and 400 ms between them.
  void repetitions_wait_longer_each_time() {
    ScriptedServer server;
    ScriptedReply hang;
    hang.hang = true;
    server.script("/u/keys.gz", hang);
    FetchOptions options = quick(3);
    options.io_timeout_ms = 100;
    options.retry_pause_ms = 100;
    options.max_retry_pause_ms = 10000;
    const Fetcher fetcher({server.base_url() + "/u/"}, options);
    BufferSink sink;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!fetcher.fetch("keys.gz", sink, 1024).ok);
    // 400 ms of tries and 700 ms of pauses; timers may fire a little early.
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(asked(server, "/u/keys.gz"), qsizetype{4});
  }

  // A redirect to plain http on another host is refused before anything is sent there,
  // and not asked again: the same rule as the service's requests.
  void redirect_to_plain_http_elsewhere_is_refused() {
    const QHostAddress other = non_loopback_address();
    if (other.isNull()) QSKIP("this machine has no address other than loopback");
    ScriptedServer target(other);
    target.script("/keys.gz", ScriptedReply(200, "not the keys", "application/gzip"));
    ScriptedServer origin;
    ScriptedReply away(302, {});
    away.headers << "Location: http://" + other.toString().toUtf8() + ":" + QByteArray::number(target.port()) +
                        "/keys.gz";
    origin.script("/u/keys.gz", away);
    const Fetcher fetcher({origin.base_url() + "/u/"}, quick(2));
    BufferSink sink;
    const FetchResult got = fetcher.fetch("keys.gz", sink, 1024);
    QVERIFY(!got.ok);
    QVERIFY2(got.error.contains(QStringLiteral("Refused to follow a redirect to http://") + other.toString()),
             qPrintable(got.error));
    QCOMPARE(target.requests().size(), 0);
    QCOMPARE(asked(origin, "/u/keys.gz"), qsizetype{1});
  }

  // A redirect chain is followed as far as the service's requests follow one, 10 hops;
  // one hop more is a failure, said as such.
  void redirect_chain_is_followed_up_to_ten_hops_data() {
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("followed");
    QTest::newRow("10 hops") << 10 << true;
    QTest::newRow("11 hops") << 11 << false;
  }
  void redirect_chain_is_followed_up_to_ten_hops() {
    QFETCH(int, hops);
    QFETCH(bool, followed);
    ScriptedServer server;
    // /u/keys.gz -> /hop/1 -> ... -> /hop/<hops>, which holds the file.
    for (int hop = 0; hop < hops; ++hop) {
      ScriptedReply on(302, {});
      on.headers << "Location: /hop/" + QByteArray::number(hop + 1);
      server.script(hop == 0 ? QByteArray("/u/keys.gz") : "/hop/" + QByteArray::number(hop), on);
    }
    server.script("/hop/" + QByteArray::number(hops), ScriptedReply(200, "keys", "application/gzip"));
    const Fetcher fetcher({server.base_url() + "/u/"}, quick(0));
    BufferSink sink;
    const FetchResult got = fetcher.fetch("keys.gz", sink, 1024);
    QVERIFY2(got.ok == followed, qPrintable(got.error));
    if (followed)
      QCOMPARE(sink.data, QByteArray("keys"));
    else
      QVERIFY2(got.error.contains(QStringLiteral("kept redirecting the request (more than 10 redirects)")),
               qPrintable(got.error));
  }

  // A body the transfer cut short is no file: the fetch tries again, and then fails. A
  // compressed body (the files are asked for as they are) is refused at once.
  void cut_body_is_no_file_data() {
    QTest::addColumn<bool>("gzipped");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("requests");
    QTest::newRow("plain") << false << "cut short" << 2;
    QTest::newRow("gzip") << true << "encoded as \"gzip\"" << 1;
  }
  void cut_body_is_no_file() {
    QFETCH(bool, gzipped);
    QFETCH(QString, reason);
    QFETCH(int, requests);
    QByteArray body(64 * 1024, 'k');
    for (qsizetype i = 0; i < body.size(); ++i) body[i] = char('a' + (i * 7919 % 26));
    ScriptedServer server;
    ScriptedReply cut(200, gzipped ? kelm::update::gzip(body) : body, "application/octet-stream");
    cut.cut_at = cut.body.size() / 2;
    if (gzipped) cut.headers << "Content-Encoding: gzip";
    server.script("/u/keys.gz", cut);
    const Fetcher fetcher({server.base_url() + "/u/"}, quick(1));
    BufferSink sink;
    const FetchResult got = fetcher.fetch("keys.gz", sink, 1024 * 1024);
    QVERIFY2(!got.ok, qPrintable(QString::number(sink.data.size())));
    QVERIFY2(got.error.contains(reason), qPrintable(got.error));
    QCOMPARE(asked(server, "/u/keys.gz"), qsizetype{requests});
  }

  // The deadline ends the whole fetch: the silent request, the repetitions after it and
  // the other addresses. The transfer timeout alone would wait 30 s per request.
  void deadline_ends_the_whole_fetch() {
    ScriptedServer first, second;
    ScriptedReply hang;
    hang.hang = true;
    first.script("/u/keys.gz", hang);
    second.script("/u/keys.gz", hang);
    Fetcher fetcher({first.base_url() + "/u/", second.base_url() + "/u/"}, quick(3));
    fetcher.set_deadline(QDeadlineTimer(300));
    BufferSink sink;
    const FetchResult got = fetcher.fetch("keys.gz", sink, 1024);
    QVERIFY(!got.ok);
    QVERIFY(got.out_of_time);
    QCOMPARE(asked(first, "/u/keys.gz"), qsizetype{1});
    QCOMPARE(asked(second, "/u/keys.gz"), qsizetype{0});
    // Once it has passed, nothing more is sent.
    QVERIFY(fetcher.fetch("versions.gz", sink, 1024).out_of_time);
    QCOMPARE(first.requests().size(), 1);
  }

  // Each address asked is told to the watch of this thread, with the deadline, and the
  // end of the wait once the fetch is over, whether it got the file or not.
  void waits_are_told_to_the_watch_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("file") << 200;
    QTest::newRow("no file") << 404;
  }
  void waits_are_told_to_the_watch() {
    QFETCH(int, status);
    ScriptedServer server;
    server.script("/u/keys.gz", ScriptedReply(status, "keys", "application/gzip"));
    QList<kelm::WaitNotice> told;
    int ended = 0;
    kelm::WaitWatch watch([&](const kelm::WaitNotice &notice) { told << notice; },
                          [&] { ended += told.size(); });
    Fetcher fetcher({server.base_url() + "/u/"}, quick(0));
    fetcher.set_deadline(QDeadlineTimer(60000));
    BufferSink sink;
    QCOMPARE(fetcher.fetch("keys.gz", sink, 1024).ok, status == 200);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].address, server.base_url() + "/u/keys.gz");
    QVERIFY(!told[0].ends.isForever());
    // Told once, after the address was.
    QCOMPARE(ended, 1);
  }
};

QTEST_GUILESS_MAIN(TestUpdateFetcher)
#include "tst_update_fetcher.moc"
