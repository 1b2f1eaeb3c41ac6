// The stand-in's questionnaire store, fetched through the service client as the risk page
// fetches it: both files arrive and read as questionnaires, and nothing outside the
// folder can be reached.
#include <QtTest>

#include <QSet>

#include "core/risk_survey.h"
#include "services/service_client.h"
#include "standin_process.h"

using kelm::ServiceClient;

class TestSurveyFiles : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
  }
  void cleanupTestCase() { standin.reset(); }

  void questionnaires_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("capacity") << "risk_assessment_survey_risk_capacity_v1.json";
    QTest::newRow("appetite") << "risk_assessment_survey_risk_appetite_v1.json";
  }
  void questionnaires() {
    QFETCH(QString, file);
    ServiceClient client(standin->base_url());
    const auto reply = client.get_url(QUrl(standin->base_url() + "/surveys/" + file));
    QVERIFY2(reply.replied, qPrintable(reply.error));
    QCOMPARE(reply.status, 200);
    QString error;
    const auto survey = kelm::read_risk_survey(reply.body, &error);
    QVERIFY2(survey, qPrintable(error));
    QVERIFY(survey->questions.size() >= 8);
    // Collects the texts to find repeats: if 10 questions held one text twice, the set would have
    // 9 members and the size comparison after the loop would fail.
    QSet<QString> texts;
    for (const auto &q : survey->questions) {
      QCOMPARE(q.options.size(), 4);
      QVERIFY(!q.text.isEmpty());
      texts.insert(q.text);
      // Short enough to stand on one line of a question card.
      QVERIFY2(q.text.size() <= 90, qPrintable(q.text));
    }
    QCOMPARE(texts.size(), survey->questions.size());
  }

  void nothing_else_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("unknown file") << "/surveys/risk_assessment_survey_risk_capacity_v2.json" << 404;
    QTest::newRow("the folder") << "/surveys/" << 404;
    // %2E is an encoded dot and %2F an encoded slash: decoded, the name reads ../server.cpp and
    // points out of the folder.
    QTest::newRow("parent, encoded") << "/surveys/%2E%2E%2Fserver.cpp" << 404;
    QTest::newRow("sub-folder, encoded") << "/surveys/a%2Fb.json" << 404;
    QTest::newRow("hidden file") << "/surveys/.hidden" << 404;
  }
  void nothing_else() {
    QFETCH(QString, path);
    QFETCH(int, status);
    ServiceClient client(standin->base_url());
    const auto reply = client.get_url(QUrl(standin->base_url() + path, QUrl::StrictMode));
    QVERIFY2(reply.replied, qPrintable(reply.error));
    QCOMPARE(reply.status, status);
    const auto body = reply.json();
    QVERIFY(body && body->is_object() && body->contains("error"));
  }

  void only_get() {
    ServiceClient client(standin->base_url());
    // The path is one that a GET answers with 200, so the 405 is about the method and not about a
    // missing file.
    const auto reply = client.post_json("/surveys/risk_assessment_survey_risk_capacity_v1.json", kelm::Json::object());
    QVERIFY2(reply.replied, qPrintable(reply.error));
    QCOMPARE(reply.status, 405);
  }
};

QTEST_GUILESS_MAIN(TestSurveyFiles)
#include "tst_survey_files.moc"
