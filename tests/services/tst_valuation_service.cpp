// test-locales: C de_DE.UTF-8
// The valuation calls end to end: the real service client against the stand-in
// service, each reply read the way the valuation page reads it.
#include <QtTest>

#include "core/numbers.h"
#include "core/valuation_chart.h"
#include "core/valuation_methods.h"
#include "services/service_client.h"
#include "standin_process.h"

#include <cmath>
#include <limits>

using namespace kelm;
using namespace kelm::valuation;

namespace {

// Flattens either outcome into one string, so a single "expected" column can hold both a value and
// a refusal. Results are compared as printed by format_fixed2, which keeps floating-point noise
// out of the comparison. An outcome that is neither a Valuation nor a Notice makes std::get throw.
QString described(const Outcome &outcome) {
  if (auto v = std::get_if<Valuation>(&outcome)) return QStringLiteral("result ") + format_fixed2(v->result);
  const Notice &n = std::get<Notice>(outcome);
  return n.title + QStringLiteral(" / ") + n.text;
}

ValuationForm form(Method method, const QList<Row> &rows) {
  return {QStringLiteral("AURX"), method_text(method), rows};
}

// The leading Json(1) is the user id: save_refusals overwrites it under "user_id", and the chart
// requests read these records back as user 1.
Json record(const QString &ticker, Method method, double result, const QString &name = QStringLiteral("Base")) {
  ValuationForm f{ticker, method_text(method), {}};
  return save_record(Json(1), f, name, result, {});
}

}  // namespace

// One service process and its data folder are shared by all the tests, and QtTest runs the slots
// in declaration order. The grouping test counts user 1's AURX valuations exactly, so it has to
// run before the tests that put their own valuations file in place. Those later tests write the
// file first and do not depend on what earlier ones saved.
class TestValuationService : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> service;
  // Builds a new client per call from the current base_url, so requests made after restart() use
  // whatever address the service then reports.
  ServiceClient client() const { return ServiceClient(service->base_url()); }

 private slots:
  void initTestCase() {
    service = std::make_unique<StandinProcess>();
    // A failure here makes QtTest skip the test functions, so none of them runs against a service
    // that did not start.
    QVERIFY2(service->is_running(), qPrintable(service->error()));
  }

  void dividends_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<double>("dividend");  // -1: none
    QTest::addColumn<QString>("printed");
    QTest::newRow("AURX") << "AURX" << 0.48 << "";
    QTest::newRow("BRKL") << "BRKL" << 1.2 << "";
    QTest::newRow("CDVN") << "CDVN" << 2.1 << "";
    QTest::newRow("no dividend: 404, nothing printed") << "DLTM" << -1.0 << "";
    QTest::newRow("unknown symbol") << "ZZZZ" << -1.0 << "";
    // Unlike the 404 rows, a 400 is printed: a symbol without a dividend is an ordinary answer, a
    // request without a symbol is an error.
    QTest::newRow("no symbol") << "" << -1.0 << "Error fetching dividend: the service answered with 400 Bad Request";
  }
  void dividends() {
    QFETCH(QString, symbol);
    QFETCH(double, dividend);
    QFETCH(QString, printed);
    const ServiceResult r = client().get(QStringLiteral("/api/dividends"), {{QStringLiteral("symbol"), symbol}});
    const DividendAnswer answer = read_dividend_reply(r.replied, r.status, r.body, r.error);
    QCOMPARE(answer.printed, printed);
    if (dividend < 0)
      QVERIFY(!answer.dividend);
    else
      QCOMPARE(answer.dividend.value(), dividend);
  }

  void dcf_data() {
    QTest::addColumn<QStringList>("texts");  // discount, growth, years, flows...
    QTest::addColumn<QString>("expected");
    // 100/1.1 + 110/1.21 + terminal 110 x 1.02 / 0.08 discounted over 2 years
    const double expected = 100 / 1.1 + 110 / 1.21 + (110 * 1.02 / 0.08) / 1.21;
    // In numbers: 90.91 + 90.91 + 1402.5 / 1.21 = 1340.91. The terminal value dominates, so a
    // wrong growth rate or discount period shows clearly.
    QTest::newRow("two years") << QStringList{"10", "2", "2", "100", "110"} << "result " + format_fixed2(expected);
    // Equal rates are the boundary case: the terminal value would divide by 0.05 - 0.05 = 0. The
    // form itself is accepted locally, so it is the service that refuses.
    QTest::newRow("growth not below the rate")
        << QStringList{"5", "5", "1", "100"}
        << "Error / Failed to calculate DCF valuation.\nthe service answered with 400 Bad Request";
  }
  void dcf() {
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    QList<Row> rows{{"Discount Rate (%)", texts[0]}, {"Growth Rate (%)", texts[1]}, {"Years", texts[2]}};
    // The first three texts are the fixed inputs. Cash flow labels count from 1, so texts[3] gets
    // cash_flow_label(1).
    for (int i = 3; i < texts.size(); ++i) rows.append({cash_flow_label(i - 2), texts[i]});
    const auto request = dcf_request(form(Method::Dcf, rows));
    // This reference points into request, which must stay alive until the reply is read, because
    // read_dcf_reply needs the request as well. If dcf_request had refused the form, std::get
    // would throw here.
    const DcfRequest &dcf = std::get<DcfRequest>(request);
    const ServiceResult r = client().post_json(QStringLiteral("/api/calculate_dcf"), dcf.body);
    QCOMPARE(described(read_dcf_reply(dcf, r.replied, r.status, r.body, r.error)), expected);
  }

  void residual_income_data() {
    QTest::addColumn<QStringList>("texts");  // rate, growth, bvps, eps
    QTest::addColumn<QString>("expected");
    // 20 + (2.5 - 0.1 x 20) / (0.1 - 0.03)
    QTest::newRow("value") << QStringList{"10", "3", "20", "2.5"} << "result " + format_fixed2(20 + 0.5 / 0.07);
    // Growth equal to the rate is refused here too, but the notice names the broken condition
    // instead of an HTTP status as the DCF one does.
    QTest::newRow("refused inputs come back as error")
        << QStringList{"3", "3", "20", "2.5"}
        << "Error / Residual Income calculation failed: Cost of equity must be greater than perpetual growth";
  }
  void residual_income() {
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    const auto request =
        residual_income_request(form(Method::ResidualIncome, {{"Discount Rate (%)", texts[0]},
                                                              {"Growth Rate (%)", texts[1]},
                                                              {"Book Value per Share", texts[2]},
                                                              {"Earnings per Share (EPS)", texts[3]}}));
    const ServiceResult r =
        client().post_json(QStringLiteral("/api/calculate_residual_income"), std::get<Json>(request));
    QCOMPARE(described(read_residual_income_reply(r.replied, r.status, r.body, r.error)), expected);
  }

  void saved_valuations_come_back_grouped_in_save_order() {
    const QString path = QStringLiteral("/api/save_valuation");
    // "aurx " checks that case and a trailing space do not split a ticker, and -4 that negative
    // results are kept. BRKL must not show up in the AURX chart.
    for (const Json &body : {record("aurx ", Method::ResidualIncome, 31.5), record("BRKL", Method::Pe, 50),
                             record("AURX", Method::Ddm, 12.25), record("AURX", Method::ResidualIncome, -4)}) {
      const ServiceResult r = client().post_json(path, body);
      QVERIFY2(!save_failure(r.replied, r.status, path, r.error), r.body.constData());
    }

    // Returns the fetch unchecked, since QVERIFY expands to a bare return and cannot be used in a
    // lambda that returns a value.
    auto chart = [this](const QString &user, const QString &ticker) {
      const ServiceResult r = client().get(QStringLiteral("/api/get_valuation_chart_data"),
                                           {{QStringLiteral("user_id"), user}, {QStringLiteral("ticker"), ticker}});
      return read_valuation_chart_reply(r.replied, r.status, r.body, r.error);
    };
    ValuationChartFetch fetch = chart(QStringLiteral("1"), QStringLiteral("AURX"));
    QVERIFY2(fetch.data, qPrintable(fetch.error));
    QCOMPARE(fetch.data->prices.size(), 52);
    QCOMPARE(fetch.data->dates.last(), QStringLiteral("2025-06-27"));
    QCOMPARE(fetch.data->valuations.size(), 2);
    // Groups follow the first save of each method: Residual Income came first, so its later -4
    // joins 31.5 ahead of the DDM group.
    QCOMPARE(fetch.data->valuations[0].name, QStringLiteral("Residual Income Model"));
    QCOMPARE(fetch.data->valuations[0].values, (QList<double>{31.5, -4}));
    QCOMPARE(fetch.data->valuations[1].name, QStringLiteral("Dividend Discount Model (DDM)"));
    QCOMPARE(fetch.data->valuations[1].values, (QList<double>{12.25}));
    // Copied because fetch is reassigned after the restart.
    const QList<double> prices = fetch.data->prices;

    // Kept in the data folder: a restarted service answers the same, prices included.
    QVERIFY(service->restart());
    fetch = chart(QStringLiteral("1"), QStringLiteral("aurx"));
    QVERIFY2(fetch.data, qPrintable(fetch.error));
    QCOMPARE(fetch.data->prices, prices);
    QCOMPARE(fetch.data->valuations.size(), 2);
    // A known ticker without saved valuations gives a chart with an empty list, not an error.
    QCOMPARE(chart(QStringLiteral("1"), QStringLiteral("DLTM")).data->valuations.size(), 0);

    QVERIFY(chart(QStringLiteral("1"), QStringLiteral("NOPE")).error.contains(QLatin1String("404")));
    QVERIFY(chart(QStringLiteral("99"), QStringLiteral("AURX")).error.contains(QLatin1String("404")));
    // A missing user id is a bad request (400), while an unknown user or ticker is not found
    // (404).
    QVERIFY(chart(QString(), QStringLiteral("AURX")).error.contains(QLatin1String("400")));
  }

  void save_refusals() {
    const QString path = QStringLiteral("/api/save_valuation");
    Json unknown_user = record("AURX", Method::Pe, 1);
    unknown_user["user_id"] = 99;
    Json no_result = record("AURX", Method::Pe, 1);
    no_result.erase("valuation_result");
    for (const auto &[body, status] : {std::pair{unknown_user, 404}, std::pair{no_result, 400}}) {
      const ServiceResult r = client().post_json(path, body);
      QCOMPARE(r.status, status);
      QVERIFY(save_failure(r.replied, r.status, path, r.error));
    }
  }

  // One damaged record in the data folder costs only itself: the user's other saved
  // valuations still come back.
  void a_damaged_record_is_skipped() {
    const Json good = {{"ticker", "AURX"}, {"method_name", "DCF"}, {"valuation_result", 12.5}, {"valuation_id", 1}};
    Json records = Json::array();
    records.push_back(good);
    // The next five entries are each unusable: not an object, null result, null method, numeric
    // ticker, and a result stored as text.
    records.push_back(42);
    records.push_back({{"ticker", "AURX"}, {"method_name", "DCF"}, {"valuation_result", nullptr}});
    records.push_back({{"ticker", "AURX"}, {"method_name", nullptr}, {"valuation_result", 3}});
    records.push_back({{"ticker", 5}, {"method_name", "P/E"}, {"valuation_result", 3}});
    records.push_back({{"ticker", "AURX"}, {"method_name", "P/E"}, {"valuation_result", "7"}, {"valuation_id", "x"}});
    // This one is kept: a user_valuation_name that is not text, or a missing valuation_id, does
    // not cost the record its value.
    records.push_back(
        {{"ticker", "AURX"}, {"method_name", "P/E"}, {"valuation_result", 8}, {"user_valuation_name", 3}});
    // Replaces the file under the running service, with no restart, so the test relies on the
    // service reading it on request.
    write_valuations(Json{{"next_id", 9}, {"users", {{"1", records}}}});

    const ServiceResult r = client().get(
        QStringLiteral("/api/get_valuation_chart_data"),
        {{QStringLiteral("user_id"), QStringLiteral("1")}, {QStringLiteral("ticker"), QStringLiteral("AURX")}});
    QCOMPARE(r.status, 200);
    const ValuationChartFetch fetch = read_valuation_chart_reply(r.replied, r.status, r.body, r.error);
    QVERIFY2(fetch.data, qPrintable(fetch.error));
    QCOMPARE(fetch.data->valuations.size(), 2);
    QCOMPARE(fetch.data->valuations[0].values, QList<double>{12.5});
    QCOMPARE(fetch.data->valuations[1].values, QList<double>{8});
    // The service drops the bad records before replying, so the reader of the reply finds nothing
    // to skip.
    QCOMPARE(fetch.data->skipped_count, 0);
  }

  // Ids are handed out up to the largest integer but one; then saving is refused and the
  // data folder is left as it was, instead of the next id overflowing.
  void ids_do_not_overflow() {
    const qint64 last = std::numeric_limits<qint64>::max();
    const QString path = QStringLiteral("/api/save_valuation");
    write_valuations(Json{{"next_id", last - 1}, {"users", Json::object()}});
    ServiceResult r = client().post_json(path, record("AURX", Method::Pe, 1));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.json().value().at("valuation_id").get<qint64>(), last - 1);
    // The stored next id may reach the maximum, but that value is never handed out, as the
    // following save shows.
    QCOMPARE(read_valuations().at("next_id").get<qint64>(), last);

    const Json before = read_valuations();
    r = client().post_json(path, record("AURX", Method::Pe, 2));
    QVERIFY2(r.status >= 500, qPrintable(QString::number(r.status)));
    QVERIFY(save_failure(r.replied, r.status, path, r.error));
    QCOMPARE(read_valuations(), before);

    // A next id the service cannot read is a damaged file, not a number to count on.
    for (const Json &next : {Json("5"), Json(-3), Json(1.5)}) {
      write_valuations(Json{{"next_id", next}, {"users", Json::object()}});
      QCOMPARE(client().post_json(path, record("AURX", Method::Pe, 1)).status, 500);
    }
  }

 private:
  QString valuations_file() const { return service->data_dir() + QStringLiteral("/valuations.json"); }
  // QVERIFY returns only from this helper: a failed open marks the test as failed, but the caller
  // carries on. The file is closed when the helper returns, so the whole content is written before
  // the next request.
  void write_valuations(const Json &all) {
    QFile file(valuations_file());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(dump_json(all));
  }
  // Gives null when the file is missing or does not parse, so a following at() throws instead of
  // reading a made-up value.
  Json read_valuations() const {
    QFile file(valuations_file());
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return parse_json(file.readAll()).value_or(nullptr);
  }
};

// The guiless main runs a QCoreApplication, which supplies an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestValuationService)
#include "tst_valuation_service.moc"
