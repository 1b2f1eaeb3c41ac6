// What the stand-in takes in and keeps is bounded: request bodies, the texts of the
// records it stores, the ids it hands out; and its replies never show where its data
// folder is.

#include "core/json.h"
#include "standin_http.h"
#include "standin_process.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QTest>

using kelm::Json;

namespace {

// The bounds the README states for the stand-in.
constexpr qint64 kMaxBody = 32 * 1024 * 1024;
// Counted in characters, not in bytes. A text of exactly this length is still taken; one character
// more is refused.
constexpr int kMaxText = 1000;

// Returns an empty string unless the reply is an object with a text under "error", so a test that
// looks for a word in the message fails on any other reply.
QString error_of(const StandinReply &reply) {
  if (!reply.json.is_object() || !reply.json.contains("error") || !reply.json["error"].is_string()) return {};
  return kelm::to_q(reply.json["error"].get<std::string>());
}

// A sign-in body of exactly `size` bytes: valid JSON padded with blanks.
QByteArray sign_in_body(qint64 size) {
  // The text itself has 45 bytes, so `size` must not be smaller: 100 adds 55 blanks. The
  // credentials are right, so a refusal can only be due to the size.
  QByteArray body = R"({"username": "demo", "password": "kelm-demo"})";
  body.append(QByteArray(size - body.size(), ' '));
  return body;
}

// A record that the service accepts as it stands. Tests spoil one member of a copy, which makes
// that member the only reason for a refusal.
Json valuation(const QString &name = QStringLiteral("base case")) {
  return Json{{"user_id", 1},
              {"ticker", "AURX"},
              {"method_name", "DCF"},
              {"user_valuation_name", kelm::to_std(name)},
              {"valuation_result", 12.5},
              {"parameters", Json{{"Discount Rate (%)", "8"}}}};
}

// The counterpart of valuation() for predictions: statements hold a list of metrics, and each
// metric a list of periods. The tests of nested texts rely on there being exactly one metric with
// one period, at index 0.
Json prediction() {
  return Json{{"user_id", 1},
              {"ticker", "AURX"},
              {"prediction_name", "1_AURX_1700000000"},
              {"prediction_date", "2024-01-01T00:00:00"},
              {"predictions",
               Json{{"Income Statement",
                     Json::array({Json{{"metric_name", "Revenue"},
                                       {"data", Json::array({Json{{"period_label", "Q1"}, {"value", 1.5}}})}}})}}}};
}

QByteArray read_file(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only when all the bytes were accepted. The file is closed on return, so the service can
// read it at once.
bool write_file(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so a case starts
// with a new service. The tests then work from two sides: they send requests through nam_ or a
// bare socket, and they look into the service's folder through data_file(), to see what was stored
// or to damage a file before the next request.
class TestStandinBounds : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin_;
  QNetworkAccessManager nam_;

  QString url(const QString &path) const { return standin_->base_url() + path; }
  QString data_file(const QString &name) const { return QDir(standin_->data_dir()).filePath(name); }

 private slots:
  // Starts the service without options. Several tests rely on this giving them a folder in which
  // no records are stored yet.
  void init() {
    standin_ = std::make_unique<StandinProcess>();
    QVERIFY2(standin_->is_running(), qPrintable(standin_->error()));
  }
  void cleanup() { standin_.reset(); }

  // --- request bodies ------------------------------------------------------------------

  void a_body_beyond_the_bound_is_refused_data() {
    // The same oversized sign-in body goes to all four paths. The unknown one must also answer
    // 413, not 404, so the size is judged before the path.
    QTest::addColumn<QString>("path");
    QTest::newRow("sign-in") << "/authenticate";
    QTest::newRow("saved valuation") << "/api/save_valuation";
    QTest::newRow("saved prediction") << "/api/save_prediction";
    QTest::newRow("unknown path") << "/nope";
  }
  void a_body_beyond_the_bound_is_refused() {
    QFETCH(QString, path);
    // One byte beyond the bound; a_body_at_the_bound_is_taken() sends one byte less and gets 200,
    // which fixes the limit from both sides.
    const StandinReply reply = send(nam_, "POST", url(path), sign_in_body(kMaxBody + 1));
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.content_type, QByteArray("application/json"));
    QVERIFY2(!error_of(reply).isEmpty(), reply.body.left(200).constData());
    // The service goes on answering.
    QCOMPARE(send(nam_, "POST", url("/authenticate"), sign_in_body(100)).status, 200);
  }

  void a_body_at_the_bound_is_taken() {
    const StandinReply reply = send(nam_, "POST", url("/authenticate"), sign_in_body(kMaxBody));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json["user_id"].get<int>(), 1);
  }

  // The bound is per request, not per connection: many requests on one kept connection
  // add up to more than one body may hold.
  void the_bound_is_per_request() {
    // Bodies of 2 MiB make 3 * 32 / 2 = 48 requests, 96 MiB in all, while each single one stays
    // far below the bound.
    const QByteArray body = sign_in_body(2 * 1024 * 1024);
    for (int i = 0; i < 3 * kMaxBody / body.size(); ++i) QCOMPARE(send(nam_, "POST", url("/authenticate"), body).status, 200);
  }

  // A body announced beyond the bound is refused once its headers are in: the service
  // answers without waiting for (and keeping) the body.
  void an_announced_body_is_refused_before_it_is_sent() {
    // A bare socket is used because the announced length must not match what is sent.
    QTcpSocket socket;
    const QUrl base(standin_->base_url());
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    QVERIFY(socket.waitForConnected(5000));
    // Announces 1 GiB but sends only the first 13 bytes of the body. A service that waited for the
    // rest would never answer, and the loop below would run out of time.
    socket.write("POST /api/save_valuation HTTP/1.1\r\nHost: " + base.host().toLatin1() +
                 "\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n{\"user_id\": 1");
    QVERIFY(socket.waitForBytesWritten(5000));
    QByteArray answer;
    // One limit for the whole answer: each wait gets only the time that remains, so an answer that
    // trickles in cannot stretch the test.
    QDeadlineTimer deadline(10000);
    // The answer may come in pieces. It counts as complete once a "{" follows the blank line after
    // the headers and the last byte is a "}".
    while (!answer.contains("\r\n\r\n{") || !answer.endsWith('}')) {
      if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
      answer += socket.readAll();
    }
    QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.constData());
    // Skips the four bytes of the blank line, so that only the JSON body is parsed.
    const auto body = kelm::parse_json(answer.mid(answer.indexOf("\r\n\r\n") + 4));
    QVERIFY2(body && body->is_object() && (*body)["error"].is_string(), answer.constData());
    QVERIFY(!QFile::exists(data_file("valuations.json")));
  }

  // Headers without end are not kept either.
  void endless_headers_are_refused() {
    QTcpSocket socket;
    const QUrl base(standin_->base_url());
    socket.connectToHost(base.host(), static_cast<quint16>(base.port()));
    QVERIFY(socket.waitForConnected(5000));
    // The header value of 256 KiB has no line end after it, so the service has to refuse while the
    // headers are still open.
    socket.write("GET /api/company_info?ticker=AURX HTTP/1.1\r\nHost: x\r\nX-Long: " + QByteArray(256 * 1024, 'a'));
    QByteArray answer;
    QDeadlineTimer deadline(10000);
    while (!answer.endsWith('}')) {
      if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
      answer += socket.readAll();
    }
    QVERIFY2(answer.startsWith("HTTP/1.1 431 "), answer.left(200).constData());
  }

  // --- stored texts --------------------------------------------------------------------

  void a_long_stored_text_is_refused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("member");  // named in the refusal; empty: the record is taken

    const QString at_bound(kMaxText, QChar(0x00e9));  // 1000 characters, 2000 bytes
    const QString beyond(kMaxText + 1, u'x');
    // Sets one member at the top level of a valid record and returns the body to send; `p` does
    // the same for predictions.
    const auto v = [](const char *key, const QString &text) {
      Json record = valuation();
      record[key] = kelm::to_std(text);
      return kelm::dump_json(record);
    };
    const auto p = [](const char *key, const QString &text) {
      Json record = prediction();
      record[key] = kelm::to_std(text);
      return kelm::dump_json(record);
    };
    QTest::newRow("valuation name at the bound") << "/api/save_valuation" << v("user_valuation_name", at_bound) << "";
    QTest::newRow("valuation name") << "/api/save_valuation" << v("user_valuation_name", beyond)
                                    << "user_valuation_name";
    QTest::newRow("valuation method") << "/api/save_valuation" << v("method_name", beyond) << "method_name";
    QTest::newRow("valuation symbol") << "/api/save_valuation" << v("ticker", beyond) << "ticker";
    // Here the name of a parameter is too long, not its value. The refusal has to name the member
    // "parameters" that holds it.
    Json parameter = valuation();
    parameter["parameters"][kelm::to_std(beyond)] = "8";
    QTest::newRow("valuation parameter name") << "/api/save_valuation" << kelm::dump_json(parameter) << "parameters";
    // The list mixes a number with a text, so the bound must reach texts inside arrays too.
    Json cash_flows = valuation();
    cash_flows["cash_flows"] = Json::array({1, kelm::to_std(beyond)});
    QTest::newRow("text among the cash flows") << "/api/save_valuation" << kelm::dump_json(cash_flows)
                                               << "cash_flows";

    QTest::newRow("prediction name at the bound") << "/api/save_prediction" << p("prediction_name", at_bound) << "";
    QTest::newRow("prediction name") << "/api/save_prediction" << p("prediction_name", beyond) << "prediction_name";
    QTest::newRow("prediction date") << "/api/save_prediction" << p("prediction_date", beyond) << "prediction_date";
    QTest::newRow("prediction symbol") << "/api/save_prediction" << p("ticker", beyond) << "ticker";
    Json metric = prediction();
    metric["predictions"]["Income Statement"][0]["metric_name"] = kelm::to_std(beyond);
    QTest::newRow("metric name") << "/api/save_prediction" << kelm::dump_json(metric) << "metric_name";
    Json label = prediction();
    label["predictions"]["Income Statement"][0]["data"][0]["period_label"] = kelm::to_std(beyond);
    QTest::newRow("period label") << "/api/save_prediction" << kelm::dump_json(label) << "period_label";
  }
  void a_long_stored_text_is_refused() {
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, member);
    // The path tells which file the record would go to.
    const QString file = data_file(path.endsWith("valuation") ? "valuations.json" : "predictions.json");
    const StandinReply reply = send(nam_, "POST", url(path), body);
    // Rows at the bound expect success, and they also show that the file is created under this
    // name; without that, the check for its absence at the end would prove little.
    if (member.isEmpty()) {
      QCOMPARE(reply.status, 200);
      QVERIFY(QFile::exists(file));
      return;
    }
    QCOMPARE(reply.status, 400);
    const QString error = error_of(reply);
    // The message must tell the client both which member is too long and what the limit is.
    QVERIFY2(error.contains(member) && error.contains(QString::number(kMaxText)), qPrintable(error));
    QVERIFY2(!QFile::exists(file), "a refused record was stored");
  }

  // --- ids -----------------------------------------------------------------------------

  void a_damaged_next_id_is_refused_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    // Gives seven rows for each file: six bad values of next_id and one file that lacks it.
    for (const char *file : {"predictions.json", "valuations.json"}) {
      // The two files are laid out differently: predictions are one list, valuations are grouped
      // by user id.
      const bool predictions = QByteArray(file) == "predictions.json";
      const QByteArray empty = predictions ? R"("saved": [])" : R"("users": {})";
      const QByteArray records =
          predictions ? R"("saved": [{"prediction_id": 1, "user_id": 1, "ticker": "AURX", "predictions": {}}])"
                      : R"("users": {"1": [{"valuation_id": 1, "ticker": "AURX", "method_name": "DCF"}]})";
      // Ids start at 1, so 0 and -3 are as wrong as a text, a fraction, null or an object.
      for (const char *next : {"\"5\"", "-3", "0", "1.5", "null", "{}"})
        QTest::addRow("%s, next_id %s", file, next) << file << "{\"next_id\": " + QByteArray(next) + ", " + empty + "}";
      // Record 1 already exists here. Starting again at 1 would hand out its id a second time, so
      // the file must be refused, whereas a file that does not exist yet simply starts at 1.
      QTest::addRow("%s, records without next_id", file) << file << "{" + records + "}";
    }
  }
  void a_damaged_next_id_is_refused() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    // The service is already running at this point, so the damage has to be noticed when the
    // request comes in, not just at startup.
    QVERIFY(write_file(data_file(file), content));
    const bool predictions = file == u"predictions.json";
    const StandinReply reply =
        post_json(nam_, url(predictions ? "/api/save_prediction" : "/api/save_valuation"),
                  predictions ? prediction() : valuation());
    // The record sent is valid and the fault lies in the stored data, hence 500 and not 400.
    QCOMPARE(reply.status, 500);
    QVERIFY2(error_of(reply).contains(file), reply.body.constData());
    // The damaged file must stay byte for byte as it was, so that its records can still be
    // recovered by hand.
    QCOMPARE(read_file(data_file(file)), content);
  }

  // A new file starts at 1 and counts on, in both files alike.
  void ids_count_from_one() {
    // Saves to both files in turn. A counter shared between them would give the first valuation id
    // 2 instead of 1.
    for (int i = 1; i <= 3; ++i) {
      QCOMPARE(post_json(nam_, url("/api/save_prediction"), prediction()).json["prediction_id"].get<int>(), i);
      QCOMPARE(post_json(nam_, url("/api/save_valuation"), valuation()).json["valuation_id"].get<int>(), i);
    }
  }

  // --- where the data are --------------------------------------------------------------

  void replies_name_no_folder_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("damage");  // "text": not JSON; "folder": a folder; "link": a link nowhere
    // Each kind of damage is tried with both save requests; the rows after the loop cover reading.
    for (const char *damage : {"text", "folder", "link"}) {
      QTest::addRow("save prediction, %s", damage)
          << "predictions.json" << QByteArray("POST") << "/api/save_prediction" << damage;
      QTest::addRow("save valuation, %s", damage)
          << "valuations.json" << QByteArray("POST") << "/api/save_valuation" << damage;
    }
    QTest::newRow("read prediction, text")
        << "predictions.json" << QByteArray("GET") << "/api/get_prediction?user_id=1&ticker=AURX" << "text";
    QTest::newRow("read prediction, folder")
        << "predictions.json" << QByteArray("GET") << "/api/get_prediction?user_id=1&ticker=AURX" << "folder";
    QTest::newRow("chart, text") << "valuations.json" << QByteArray("GET")
                                 << "/api/get_valuation_chart_data?user_id=1&ticker=AURX" << "text";
  }
  void replies_name_no_folder() {
    QFETCH(QString, file);
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(QString, damage);
    const QString target = data_file(file);
    if (damage == u"text") QVERIFY(write_file(target, "{ not json"));
    // Puts a folder where the file should be, so the name exists but can be neither read nor
    // written as a file.
    if (damage == u"folder") QVERIFY(QDir().mkpath(target));
    // A link into a folder that does not exist: there is nothing to read, and the file
    // cannot be written where the link points.
    if (damage == u"link") QVERIFY(QFile::link(data_file("gone/" + file), target));

    // Only POST rows send this record, so it has to be a valid one: the damaged file must be the
    // sole cause of the 500.
    const Json body = file == u"predictions.json" ? prediction() : valuation();
    const StandinReply reply = send(nam_, verb, url(path), verb == "POST" ? kelm::dump_json(body) : QByteArray());
    QCOMPARE(reply.status, 500);
    const QString error = error_of(reply);
    QVERIFY2(error.contains(file), qPrintable(error));
    // The bare file name is allowed, but no slash at all. That also rules out relative paths and
    // other spellings of the folder, which the comparison with the absolute path would let
    // through.
    QVERIFY2(!error.contains(QDir(standin_->data_dir()).absolutePath()) && !error.contains(u'/'), qPrintable(error));
  }
};

QTEST_GUILESS_MAIN(TestStandinBounds)
#include "tst_standin_bounds.moc"
