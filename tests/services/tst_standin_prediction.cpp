// The stand-in's prediction endpoints over loopback, through the program's own client:
// company look-up, the sample statements (complete, consistent, deterministic),
// predictions, and saved predictions kept per user and symbol across a restart.
#include <QtTest>

#include "core/statement_metrics.h"
#include "services/service_client.h"
#include "standin_process.h"

using namespace kelm;

namespace {

qint64 n(const Json &record, const char *field) { return record.at(field).get<qint64>(); }

}  // namespace

class TestStandinPrediction : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;
  // Built anew at each call, so a request after restart() goes to the address the process reports
  // then.
  ServiceClient client() const { return ServiceClient(standin->base_url()); }

  // Returns the records newest first. A failed request ends the whole test program through qFatal,
  // because QVERIFY leaves by a plain return, which a function returning a Json cannot use. Tests
  // that expect a refusal call the client themselves.
  Json history(const QString &ticker, const QString &type, int count) {
    const ServiceResult r =
        client().get("/api/historical_financials",
                     {{"ticker", ticker}, {"period_type", type}, {"num_periods", QString::number(count)}});
    if (r.status != 200) qFatal("history %s: %d %s", qPrintable(ticker), r.status, r.body.constData());
    return *r.json();
  }

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
  }

  void company_info_data() {
    QTest::addColumn<QString>("ticker");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::newRow("AURX") << "AURX" << 200 << "Aurora Robotics Inc.";
    QTest::newRow("BRKL") << "BRKL" << 200 << "Brookline Foods Corp.";
    QTest::newRow("CDVN") << "CDVN" << 200 << "Cedar Valley Energy Ltd.";
    QTest::newRow("DLTM lower case") << "dltm" << 200 << "Delta Maritime Holdings";
    QTest::newRow("unknown") << "ZZZ" << 404 << "";
    QTest::newRow("empty") << "" << 400 << "";
  }
  void company_info() {
    QFETCH(QString, ticker);
    QFETCH(int, status);
    QFETCH(QString, name);
    const ServiceResult r = client().get("/api/company_info", {{"ticker", ticker}});
    QCOMPARE(r.status, status);
    const Json reply = *r.json();
    if (status == 200)
      QCOMPARE(to_q(reply.at("company_name").get<std::string>()), name);
    else
      QVERIFY(reply.at("error").is_string());
  }

  void statements_are_complete_and_consistent_data() {
    QTest::addColumn<QString>("ticker");
    QTest::addColumn<QString>("type");
    for (const char *t : {"AURX", "BRKL", "CDVN", "DLTM"})
      for (const char *p : {"Quarterly", "Annually"}) QTest::newRow(qPrintable(QString("%1 %2").arg(t, p))) << t << p;
  }
  void statements_are_complete_and_consistent() {
    QFETCH(QString, ticker);
    QFETCH(QString, type);
    const Json records = history(ticker, type, 10);
    QCOMPARE(records.size(), size_t(10));
    QCOMPARE(records, history(ticker, type, 10));  // the same figures every time
    // No report date equals this, so the first record passes the check at the end of the loop.
    // Dates are text that starts with the weekday, which has no useful sort order, so neighbours
    // are only checked for being different.
    QString previous_date = "9999";
    for (const Json &r : records) {
      const QString date = to_q(r.at("report_date").get<std::string>());
      QVERIFY2(date.endsWith(" 00:00:00 GMT"), qPrintable(date));
      for (const QString &statement : statements::statement_names())
        for (const QString &field : statements::db_fields(statement))
          QVERIFY2(r.contains(to_std(field)) && r.at(to_std(field)).is_number(), qPrintable(field));
      // Costs are subtracted here, so they are held as positive amounts: revenue 100 and cost 60
      // must give a gross profit of 40.
      QCOMPARE(n(r, "gross_profit"), n(r, "total_revenue") - n(r, "cost_of_revenue"));
      QCOMPARE(n(r, "operating_expenses"),
               n(r, "research_and_development_expenses") + n(r, "selling_general_administrative_expenses"));
      // These parts are added, so an expense has to arrive as a negative number: interest income
      // 5, interest expense -8 and other 1 give -2.
      QCOMPARE(n(r, "other_non_operating_income_expense"),
               n(r, "interest_income") + n(r, "interest_expense") + n(r, "other_expenses"));
      QCOMPARE(n(r, "net_income"), n(r, "income_before_tax") - n(r, "income_tax_expense"));
      QCOMPARE(n(r, "net_income_cf"), n(r, "net_income"));
      QCOMPARE(n(r, "total_current_assets"), n(r, "cash_and_cash_equivalents") + n(r, "short_term_investments") +
                                                 n(r, "accounts_receivable") + n(r, "inventory") +
                                                 n(r, "other_current_assets"));
      QCOMPARE(n(r, "total_assets"),
               n(r, "total_current_assets") + n(r, "total_non_current_assets") + n(r, "other_assets"));
      QCOMPARE(n(r, "total_liabilities"),
               n(r, "total_current_liabilities") + n(r, "total_non_current_liabilities") + n(r, "other_liabilities"));
      QCOMPARE(n(r, "total_assets"), n(r, "total_liabilities") + n(r, "total_equity"));
      QCOMPARE(n(r, "total_equity"), n(r, "total_shareholders_equity") + n(r, "minority_interest"));
      QCOMPARE(n(r, "net_cash_provided_by_operating_activities"),
               n(r, "net_income_cf") + n(r, "depreciation_and_amortization") + n(r, "deferred_income_tax") +
                   n(r, "stock_based_compensation") + n(r, "change_in_working_capital") + n(r, "other_non_cash_items"));
      // Investing flows are added in spite of the "used for" in the name, so money spent is
      // negative: 50 from operations, -30 invested, -5 financing and 0 exchange effect give 15.
      QCOMPARE(n(r, "net_change_in_cash"),
               n(r, "net_cash_provided_by_operating_activities") + n(r, "net_cash_used_for_investing_activities") +
                   n(r, "net_cash_provided_by_financing_activities") + n(r, "effect_of_exchange_rate_changes_on_cash"));
      QCOMPARE(n(r, "cash_at_end_of_period"), n(r, "cash_at_beginning_of_period") + n(r, "net_change_in_cash"));
      QCOMPARE(n(r, "cash_and_cash_equivalents"), n(r, "cash_at_end_of_period"));
      QCOMPARE(n(r, "free_cash_flow"),
               n(r, "net_cash_provided_by_operating_activities") + n(r, "investments_in_property_plant_and_equipment"));
      QVERIFY(date != previous_date);
      previous_date = date;
    }
  }

  // Flows such as revenue add up over the quarters, balances such as total assets are those of the
  // year's last day, and opening cash is that of the first quarter. With index 0 the newest
  // record, the last quarter is quarters[0] and the first is quarters[3].
  void a_year_is_its_four_quarters() {
    const Json years = history("BRKL", "Annually", 1);
    const Json quarters = history("BRKL", "Quarterly", 4);
    // The dates are checked first: only if the newest quarter ends with the year do the four
    // latest quarters all belong to it.
    QCOMPARE(years[0].at("report_date"), Json("Tue, 31 Dec 2024 00:00:00 GMT"));
    QCOMPARE(quarters[0].at("report_date"), Json("Tue, 31 Dec 2024 00:00:00 GMT"));
    QCOMPARE(quarters[3].at("report_date"), Json("Sun, 31 Mar 2024 00:00:00 GMT"));
    qint64 revenue = 0;
    for (const Json &q : quarters) revenue += n(q, "total_revenue");
    QCOMPARE(n(years[0], "total_revenue"), revenue);
    QCOMPARE(n(years[0], "total_assets"), n(quarters[0], "total_assets"));
    QCOMPARE(n(years[0], "cash_at_beginning_of_period"), n(quarters[3], "cash_at_beginning_of_period"));
  }

  void history_refusals_data() {
    QTest::addColumn<QString>("ticker");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("status");
    QTest::newRow("unknown") << "NOPE"
                             << "Quarterly"
                             << "3" << 404;
    QTest::newRow("period type") << "AURX"
                                 << "Monthly"
                                 << "3" << 400;
    QTest::newRow("count") << "AURX"
                           << "Quarterly"
                           << "x" << 400;
    QTest::newRow("zero") << "AURX"
                          << "Quarterly"
                          << "0" << 400;
  }
  void history_refusals() {
    QFETCH(QString, ticker);
    QFETCH(QString, type);
    QFETCH(QString, count);
    QFETCH(int, status);
    const ServiceResult r =
        client().get("/api/historical_financials", {{"ticker", ticker}, {"period_type", type}, {"num_periods", count}});
    QCOMPARE(r.status, status);
    QVERIFY(r.json()->at("error").is_string());
  }

  // Periods count by their place in the list, and a null keeps its place: 10, 20 and 40 stand at
  // 0, 1 and 3, a line that rises by 10 a period and reaches 50, 60 and 70 at 4, 5 and 6. Closing
  // the gap would make the steps 10 and 20 and give other figures.
  void predictions_carry_each_line_on() {
    const Json request = Json::parse(R"({"ticker": "AURX", "num_future_periods": 3, "historical_data": {
      "Income Statement": [
        {"metric_name": "Total Revenue", "data": [{"period_label": "a", "value": 10}, {"period_label": "b", "value": 20},
                                                  {"period_label": "c", "value": null}, {"period_label": "d", "value": 40}]},
        {"metric_name": "Nothing", "data": [{"period_label": "a", "value": null}]},
        {"metric_name": "Flat", "data": [{"period_label": "a", "value": 5}]}],
      "Cash Flow Statement": []}})");
    const ServiceResult r = client().post_json("/api/predict_financials", request);
    QCOMPARE(r.status, 200);
    const Json reply = *r.json();
    QVERIFY(!reply.contains("Balance Sheet"));
    QCOMPARE(reply.at("Cash Flow Statement"), Json::array());
    const Json &rows = reply.at("Income Statement");
    // "Nothing" holds no number at all, so its row is left out and "Flat" moves up to index 1.
    QCOMPARE(rows.size(), size_t(2));
    // Compared as text because a Json integer 50 equals 50.0, whereas their dumps differ; the
    // values must be sent as floating-point numbers.
    QCOMPARE(rows[0].dump(), Json::parse(R"({"metric_name":"Total Revenue","data":[
      {"period_label":"Predicted Period 1","value":50.0},{"period_label":"Predicted Period 2","value":60.0},
      {"period_label":"Predicted Period 3","value":70.0}]})")
                                 .dump());
    // A single value has no slope and is carried on unchanged, up to the third period.
    QCOMPARE(rows[1]["data"][2]["value"], Json(5.0));

    QCOMPARE(client().post_json("/api/predict_financials", Json::parse(R"({"historical_data": {}})")).status, 400);
    QCOMPARE(client()
                 .post_json("/api/predict_financials",
                            Json::parse(R"({"num_future_periods": 3, "historical_data": {"Balance Sheet": {}}})"))
                 .status,
             400);
  }

  void saved_predictions_per_user_and_symbol() {
    // Hands back the whole reply, since one call expects a refusal. The marker goes into the
    // stored predictions and tells later which save is being read.
    auto save = [&](qint64 user, const char *ticker, int marker) {
      Json body = Json::object();
      body["user_id"] = user;
      body["ticker"] = ticker;
      body["prediction_name"] = "n";
      body["prediction_date"] = "2024-01-01T00:00:00";
      body["predictions"] = Json{{"Income Statement", Json::array({Json{{"metric_name", "M"}, {"marker", marker}}})}};
      return client().post_json("/api/save_prediction", body);
    };
    ServiceResult first = save(1, "AURX", 1);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.json()->at("status"), Json("success"));
    const qint64 first_id = first.json()->at("prediction_id").get<qint64>();
    QCOMPARE(save(1, "AURX", 2).json()->at("prediction_id").get<qint64>(), first_id + 1);
    QCOMPARE(save(1, "BRKL", 3).status, 200);
    QCOMPARE(save(99, "AURX", 4).status, 404);

    // After a restart nothing held in memory is left, so the reads below show what was written to
    // disk.
    QVERIFY(standin->restart());
    const ServiceResult got = client().get("/api/get_prediction", {{"user_id", "1"}, {"ticker", "AURX"}});
    QCOMPARE(got.status, 200);
    const Json saved = *got.json();
    // The later of user 1's two AURX saves is returned; the BRKL save made after it, with marker
    // 3, does not displace it.
    QCOMPARE(saved.at("prediction_id").get<qint64>(), first_id + 1);
    QCOMPARE(saved.at("predictions").at("Income Statement")[0].at("marker"), Json(2));
    QCOMPARE(client().get("/api/get_prediction", {{"user_id", "2"}, {"ticker", "AURX"}}).status, 404);
    QCOMPARE(client().get("/api/get_prediction", {{"user_id", "1"}, {"ticker", "CDVN"}}).status, 404);
    QCOMPARE(client().get("/api/get_prediction", {{"user_id", "x"}, {"ticker", "AURX"}}).status, 400);
    QCOMPARE(client().post_json("/api/save_prediction", Json::parse(R"({"user_id": 1, "ticker": "AURX"})")).status,
             400);
  }

  // A save the stand-in cannot take is refused with a reason, not answered 500 or
  // stored under an id that wrapped round.
  void save_refusals_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // Has no braces of its own: each row puts them round it and adds just the fields it needs.
    const QByteArray rest = R"("user_id": 1, "ticker": "AURX", "predictions": {})";
    QTest::newRow("no name") << "{" + rest + R"(, "prediction_date": "2024-01-01T00:00:00"})" << 400
                             << "prediction_name";
    QTest::newRow("no date") << "{" + rest + R"(, "prediction_name": "n"})" << 400 << "prediction_date";
    QTest::newRow("name not text") << "{" + rest + R"(, "prediction_name": 5, "prediction_date": "d"})" << 400
                                   << "prediction_name";
  }
  void save_refusals() {
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    const ServiceResult r = client().post_json("/api/save_prediction", *parse_json(body));
    QCOMPARE(r.status, status);
    QVERIFY2(to_q(r.json()->at("error").get<std::string>()).contains(error), r.body.constData());
  }

  void the_last_id_is_refused() {
    QFile file(standin->data_dir() + "/predictions.json");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"next_id": 9223372036854775807, "saved": []})");
    file.close();
    Json body = Json::parse(R"({"user_id": 1, "ticker": "AURX", "prediction_name": "n",
                                "prediction_date": "2024-01-01T00:00:00", "predictions": {}})");
    const ServiceResult r = client().post_json("/api/save_prediction", body);
    QCOMPARE(r.status, 500);
    QVERIFY(r.json()->at("error").is_string());
    QCOMPARE(client().get("/api/get_prediction", {{"user_id", "1"}, {"ticker", "AURX"}}).status, 404);
    // Removed so that the used-up counter does not stay behind in the shared process's folder.
    QVERIFY(file.remove());
  }
};

QTEST_GUILESS_MAIN(TestStandinPrediction)
#include "tst_standin_prediction.moc"
