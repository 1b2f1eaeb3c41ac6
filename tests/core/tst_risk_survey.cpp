// The risk questionnaire rules: levels at every band boundary, the lower of two levels,
// the progress percentages, card numbers, and reading questionnaire files.
// test-locales: C de_DE.UTF-8
#include <QtTest>

#include "core/risk_survey.h"

using kelm::AnswerScore;
using kelm::Json;

namespace {

// n answers to questions of `options` options each whose scores add up to total.
QList<AnswerScore> answers_with_total(int n, int options, int total) {
  // Each answer starts at the lowest score, 1, and the rest of the total is handed out from the
  // front, up to options - 1 each. With n = 3, options = 4 and total = 8, rest is 5 and the scores
  // become 4, 3 and 1. total must lie between n and n x options.
  QList<AnswerScore> answers(n, AnswerScore{1, options});
  int rest = total - n;
  for (AnswerScore &a : answers) {
    const int extra = std::min(rest, options - 1);
    a.score += extra;
    rest -= extra;
  }
  Q_ASSERT(rest == 0);
  return answers;
}

// A questionnaire of `questions` questions of `options` options, with texts of the given
// lengths (in characters, one "é" each so that bytes and characters differ).
QByteArray survey_file(qsizetype questions, qsizetype options, qsizetype question_length, qsizetype option_length) {
  const QByteArray question_text = QString(question_length, QChar(0xE9)).toUtf8();
  const QByteArray option_text = QString(option_length, QChar(0xE9)).toUtf8();
  QByteArray option_list = "[";
  for (qsizetype o = 0; o < options; ++o) option_list += (o ? ",{\"text\":\"" : "{\"text\":\"") + option_text + "\"}";
  option_list += "]";
  QByteArray file = "{\"questions\":[";
  for (qsizetype q = 0; q < questions; ++q)
    file += (q ? ",{\"text\":\"" : "{\"text\":\"") + question_text + "\",\"options\":" + option_list + "}";
  // bounds_data() cuts this ending off to append more elements: the last two bytes close the
  // questions list and the file, the two before them the last option list and its question.
  return file + "]}";
}

}  // namespace

// Questionnaires are built in memory as bytes, so no test needs a file on disk. Expected levels
// follow from how far each answer lies between its question's first and last option, not from raw
// scores.
class TestRiskSurvey : public QObject {
  Q_OBJECT

 private slots:
  void bands_of_four_option_questions_data() {
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("level");
    // Each band's first and last total, for several question counts.
    struct Row {
      int n, low_to, medium_to;
    };
    // The two bounds are 4n/3 and 8n/3 rounded down: for n = 5, 6.67 gives 6 and 13.33 gives 13.
    // For n = 3 and n = 12 they are whole numbers, which pins down that a total exactly on a bound
    // belongs to the lower band.
    for (const Row r : {Row{1, 1, 2}, Row{3, 4, 8}, Row{5, 6, 13}, Row{8, 10, 21}, Row{10, 13, 26}, Row{12, 16, 32}}) {
      const int n = r.n;
      QTest::addRow("%d questions, %d", n, n) << n << n << "Low";
      QTest::addRow("%d questions, %d", n, r.low_to) << n << r.low_to << "Low";
      QTest::addRow("%d questions, %d", n, r.low_to + 1) << n << r.low_to + 1 << "Medium";
      QTest::addRow("%d questions, %d", n, r.medium_to) << n << r.medium_to << "Medium";
      QTest::addRow("%d questions, %d", n, r.medium_to + 1) << n << r.medium_to + 1 << "High";
      QTest::addRow("%d questions, %d", n, 4 * n) << n << 4 * n << "High";
    }
  }
  // Two routes to one level must agree: risk_level_of() sees the single answers,
  // risk_level_for_score() only the total and the highest possible total, 4 per question.
  void bands_of_four_option_questions() {
    QFETCH(int, questions);
    QFETCH(int, total);
    QFETCH(QString, level);
    QCOMPARE(kelm::risk_level_of(answers_with_total(questions, 4, total)), level);
    QCOMPARE(kelm::risk_level_for_score(total, 4 * questions), level);
  }

  // Questions with other than four options are measured on their own options: the first
  // option is always the lowest answer and the last the highest.
  void other_option_counts_data() {
    // An AnswerScore is {score, options} with scores from 1. Its place is (score - 1) / (options -
    // 1), from 0 to 1. With P the sum of the places and n the number of questions with two or more
    // options, the rows fit Low for 9P <= n, Medium for 9P <= 5n and High above that.
    QTest::addColumn<QList<AnswerScore>>("answers");
    QTest::addColumn<QString>("level");
    QTest::newRow("two options, all first") << QList<AnswerScore>(6, {1, 2}) << "Low";
    QTest::newRow("two options, all second") << QList<AnswerScore>(6, {2, 2}) << "High";
    // Places 1/9 of the way at most stay Low: 9 questions, one second answer.
    QList<AnswerScore> nine(9, {1, 2});
    nine[0].score = 2;
    QTest::newRow("two options, 1 of 9 second") << nine << "Low";
    // Now P = 2 and 9P = 18, above n = 9 but within 5n = 45. The row already added keeps its own
    // copy of the list, so this change does not reach it.
    nine[1].score = 2;
    QTest::newRow("two options, 2 of 9 second") << nine << "Medium";
    QTest::newRow("three options, all middle") << QList<AnswerScore>(4, {2, 3}) << "Medium";
    QTest::newRow("five options, all fifth") << QList<AnswerScore>(5, {5, 5}) << "High";
    QTest::newRow("five options, all first") << QList<AnswerScore>(5, {1, 5}) << "Low";
    // 5 questions of 5 options: place sum 5/9 x 5 = 2.78 is the Medium bound; places in
    // quarters: 11/4 = 2.75 is Medium, 12/4 = 3 is High.
    QTest::newRow("five options, places 11/4")
        << QList<AnswerScore>{{4, 5}, {4, 5}, {4, 5}, {2, 5}, {2, 5}} << "Medium";
    QTest::newRow("five options, places 12/4") << QList<AnswerScore>{{4, 5}, {4, 5}, {4, 5}, {3, 5}, {2, 5}} << "High";
    // Mixed: 4-option (place 1/3) and 2-option (place 0) questions; 9P = 3 <= n = 3.
    QTest::newRow("mixed on the Low bound") << QList<AnswerScore>{{2, 4}, {1, 2}, {1, 2}} << "Low";
    QTest::newRow("mixed just above") << QList<AnswerScore>{{3, 4}, {1, 2}, {1, 2}} << "Medium";
    // A one-option question has no place, as options - 1 is 0, and must be left out of n as well:
    // P = 1 and n = 1 give 9 > 5, High, whereas n = 3 would give 9 <= 15, Medium.
    QTest::newRow("one-option questions do not count") << QList<AnswerScore>{{1, 1}, {1, 1}, {4, 4}} << "High";
    QTest::newRow("no answers") << QList<AnswerScore>{} << "Low";
    QTest::newRow("only one-option questions") << QList<AnswerScore>{{1, 1}} << "Low";
  }
  void other_option_counts() {
    QFETCH(QList<AnswerScore>, answers);
    QFETCH(QString, level);
    QCOMPARE(kelm::risk_level_of(answers), level);
  }

  // Option counts whose common multiple overflows still give the sound level.
  void many_different_option_counts() {
    // Bringing all places to one denominator would need the common multiple of 1 to 198, far
    // beyond 64 bits.
    QList<AnswerScore> lowest, highest, middle;
    for (int k = 2; k < 200; ++k) {
      lowest.append({1, k});
      highest.append({k, k});
      // Integer division picks the middle option or the one just below: 2 of 3 is exactly half
      // way, 2 of 4 a third, 1 of 2 none. The average stays a little under 1/2, between the bounds
      // 1/9 and 5/9.
      middle.append({(k + 1) / 2, k});
    }
    QCOMPARE(kelm::risk_level_of(lowest), QStringLiteral("Low"));
    QCOMPARE(kelm::risk_level_of(highest), QStringLiteral("High"));
    QCOMPARE(kelm::risk_level_of(middle), QStringLiteral("Medium"));
  }

  void lower_of_two_levels_data() {
    QTest::addColumn<QString>("appetite");
    QTest::addColumn<QString>("capacity");
    QTest::addColumn<QString>("overall");
    // Ordered from lowest to highest, so the smaller of the two indexes gives the expected overall
    // level.
    const QStringList levels{"Low", "Medium", "High"};
    for (int a = 0; a < 3; ++a)
      for (int c = 0; c < 3; ++c)
        QTest::addRow("%s/%s", qPrintable(levels[a]), qPrintable(levels[c]))
            << levels[a] << levels[c] << levels[std::min(a, c)];
    // Level names match exactly: lower-case high is not a level, and one unknown side leaves no
    // result even if the other is known.
    QTest::newRow("unknown appetite") << "high"
                                      << "Low" << QString();
    QTest::newRow("unknown capacity") << "Low"
                                      << "" << QString();
  }
  void lower_of_two_levels() {
    QFETCH(QString, appetite);
    QFETCH(QString, capacity);
    QFETCH(QString, overall);
    const auto got = kelm::minimum_risk_level(appetite, capacity);
    if (overall.isEmpty())
      QVERIFY(!got);
    else
      QCOMPARE(got.value_or(QStringLiteral("none")), overall);
  }

  // Percentages are cut, not rounded: 2 of 3 is 66.67 and shows 66, 7 of 8 is 87.5 and shows 87.
  // So 100 appears only when everything is answered.
  void progress_percentages_data() {
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("0 of 3") << 0 << 3 << 0;
    QTest::newRow("1 of 3") << 1 << 3 << 33;
    QTest::newRow("2 of 3") << 2 << 3 << 66;
    QTest::newRow("3 of 3") << 3 << 3 << 100;
    QTest::newRow("1 of 8") << 1 << 8 << 12;
    QTest::newRow("7 of 8") << 7 << 8 << 87;
    QTest::newRow("1 of 7") << 1 << 7 << 14;
    QTest::newRow("29 of 50") << 29 << 50 << 58;  // 0.58 x 100 in doubles is 57.99...
    // Another value where doubles fall short: 0.57 x 100 is 56.99..., which would be cut to 56.
    QTest::newRow("57 of 100") << 57 << 100 << 57;
    QTest::newRow("nothing to answer") << 0 << 0 << 0;
  }
  void progress_percentages() {
    QFETCH(int, answered);
    QFETCH(int, total);
    QFETCH(int, percent);
    QCOMPARE(kelm::progress_percent(answered, total), percent);
  }

  // Two digits is a minimum width: 9 gains a zero, while 100 and 1234 stay whole.
  void question_numbers_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("label");
    QTest::newRow("1") << 1 << "01";
    QTest::newRow("9") << 9 << "09";
    QTest::newRow("10") << 10 << "10";
    QTest::newRow("100") << 100 << "100";
    QTest::newRow("1234") << 1234 << "1234";
  }
  void question_numbers() {
    QFETCH(int, number);
    QFETCH(QString, label);
    QCOMPARE(kelm::question_number_label(number), label);
  }

  // Keys the form does not use, here title, id and score, are skipped, and questions in one file
  // may have different option counts.
  void reads_a_questionnaire() {
    const QByteArray file = R"({"title": "ignored", "questions": [
        {"text": "Q1", "id": 7, "options": [{"text": "a"}, {"text": "b", "score": 9}]},
        {"text": "Q2", "options": [{"text": "x"}, {"text": "y"}, {"text": "z"}, {"text": "w"}, {"text": "v"}]}]})";
    QString error;
    const auto survey = kelm::read_risk_survey(file, &error);
    QVERIFY2(survey, qPrintable(error));
    QCOMPARE(survey->questions.size(), 2);
    QCOMPARE(survey->questions[0].text, QStringLiteral("Q1"));
    QCOMPARE(survey->questions[0].options, (QStringList{"a", "b"}));
    QCOMPARE(survey->questions[1].options.size(), 5);
    // Written back, the form reads the same.
    const auto again = kelm::read_risk_survey(kelm::write_risk_survey(*survey));
    QVERIFY(again);
    QCOMPARE(again->questions[1].options, survey->questions[1].options);
    // An empty questions list is a readable form with nothing to ask, unlike an empty options
    // list, which refuses_damaged_files_data() expects to be refused.
    QCOMPARE(kelm::read_risk_survey(QByteArray(R"({"questions": []})"))->questions.size(), 0);
  }

  // Each message must name the exact place that could not be read, counting questions and options
  // from 1.
  void refuses_damaged_files_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not JSON") << QByteArray("<html>") << "the questionnaire is not valid JSON";
    QTest::newRow("empty") << QByteArray() << "the questionnaire is not valid JSON";
    QTest::newRow("a list") << QByteArray("[]") << "the questionnaire is not a JSON object";
    QTest::newRow("no questions") << QByteArray("{}") << "the questionnaire has no \"questions\" list";
    QTest::newRow("questions not a list")
        << QByteArray(R"({"questions": {}})") << "the questionnaire has no \"questions\" list";
    QTest::newRow("question not an object") << QByteArray(R"({"questions": ["Q"]})") << "question 1 is not an object";
    QTest::newRow("second question without options")
        << QByteArray(R"({"questions": [{"text": "Q", "options": [{"text": "a"}]}, {"text": "R"}]})")
        << "question 2 has no \"options\" list";
    QTest::newRow("text a number") << QByteArray(R"({"questions": [{"text": 5, "options": [{"text": "a"}]}]})")
                                   << "question 1 has no \"text\" text";
    QTest::newRow("no options to choose")
        << QByteArray(R"({"questions": [{"text": "Q", "options": []}]})") << "question 1 has no options to choose from";
    QTest::newRow("option without text")
        << QByteArray(R"({"questions": [{"text": "Q", "options": [{"text": "a"}, {"label": "b"}]}]})")
        << "option 2 of question 1 has no \"text\" text";
    QTest::newRow("option a bare text") << QByteArray(R"({"questions": [{"text": "Q", "options": ["a"]}]})")
                                        << "option 1 of question 1 has no \"text\" text";
  }
  void refuses_damaged_files() {
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    QString error;
    // Starts at the value a good read gives, so the check for Damaged passes only if the reader
    // sets it.
    kelm::SurveyProblem problem = kelm::SurveyProblem::None;
    QVERIFY(!kelm::read_risk_survey(file, &error, &problem));
    QCOMPARE(error, reason);
    QCOMPARE(problem, kelm::SurveyProblem::Damaged);
  }

  // Every bound, just on it (read) and just past it (refused as too large, not as damaged),
  // and files far beyond them, refused without reading past the bound.
  void bounds_data() {
    using namespace kelm::survey_bounds;
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason");  // empty: read
    // The rows take their sizes from the constants, but the messages spell out 200, 12, 2000 and
    // 500, so a changed bound needs its message changed here too.
    const QString large = QStringLiteral("the questionnaire is too large to show: ");
    QTest::newRow("questions at the bound") << survey_file(kMaxQuestions, 4, 40, 10) << QString();
    QTest::newRow("one question too many")
        << survey_file(kMaxQuestions + 1, 4, 40, 10) << large + "it has 201 questions, at most 200 can be shown";
    QTest::newRow("options at the bound") << survey_file(10, kMaxOptions, 40, 10) << QString();
    QTest::newRow("one option too many") << survey_file(10, kMaxOptions + 1, 40, 10)
                                         << large + "question 1 has 13 options, at most 12 can be shown";
    // 2000 characters are 4000 bytes here, so a bound counted in bytes would refuse this row.
    QTest::newRow("question text at the bound") << survey_file(3, 4, kMaxQuestionText, 10) << QString();
    QTest::newRow("question text too long") << survey_file(3, 4, kMaxQuestionText + 1, 10)
                                            << large + "the text of question 1 is longer than 2000 characters";
    QTest::newRow("option text at the bound") << survey_file(3, 4, 40, kMaxOptionText) << QString();
    QTest::newRow("option text too long") << survey_file(3, 4, 40, kMaxOptionText + 1)
                                          << large + "the text of option 1 of question 1 is longer than 500 characters";
    // The question texts alone take 20000 x 800 = 16,000,000 bytes, past 8 MiB = 8,388,608, so the
    // size is reported although the question count is over its bound as well.
    QTest::newRow("20 000 questions, 17 MB")
        << survey_file(20000, 4, 400, 10) << large + "the file is larger than 8 MiB";
    QTest::newRow("1000 questions in a small file")
        << survey_file(1000, 1, 1, 1) << large + "it has 1000 questions, at most 200 can be shown";
    QTest::newRow("a question of 6 MB") << survey_file(1, 4, 3'000'000, 10)
                                        << large + "the text of question 1 is longer than 2000 characters";
    QTest::newRow("1000 options") << survey_file(1, 1000, 1, 1)
                                  << large + "question 1 has 1000 options, at most 12 can be shown";
    // What lies beyond a bound is never read: each of these is damaged past the bound,
    // and is still told as too large, so the bound was judged before the rest was read.
    QByteArray damaged_questions = survey_file(1, 4, 40, 10);
    // Drops the closing ]} so that 999 bare numbers can follow the one good question; the row puts
    // ]} back. Reading them before counting would report question 2 as not an object.
    damaged_questions.chop(2);
    for (int q = 1; q < 1000; ++q) damaged_questions += ",7";
    QTest::newRow("1000 questions, all but the first damaged")
        << damaged_questions + "]}" << large + "it has 1000 questions, at most 200 can be shown";
    QByteArray damaged_options = survey_file(1, 1, 1, 1);
    // Four bytes here, ]}]}, because the option list lies deeper than the questions list.
    damaged_options.chop(4);
    for (int o = 1; o < 1000; ++o) damaged_options += ",7";
    QTest::newRow("1000 options, all but the first damaged")
        << damaged_options + "]}]}" << large + "question 1 has 1000 options, at most 12 can be shown";
    // The form itself is complete; the 17,825,792 bytes of # after it would make a parser report
    // invalid JSON, so the size must be judged before parsing.
    QTest::newRow("17 MB that is not JSON past its first bytes")
        << survey_file(1, 4, 40, 10) + QByteArray(17 << 20, '#') << large + "the file is larger than 8 MiB";
  }
  void bounds() {
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    QString error;
    // Starts at a value no row expects, so both None and TooLarge must be set by the reader.
    kelm::SurveyProblem problem = kelm::SurveyProblem::Damaged;
    const auto survey = kelm::read_risk_survey(file, &error, &problem);
    if (reason.isEmpty()) {
      QVERIFY2(survey, qPrintable(error));
      QCOMPARE(problem, kelm::SurveyProblem::None);
      // What is built stays within what the page shows.
      using namespace kelm::survey_bounds;
      QVERIFY(survey->questions.size() <= kMaxQuestions);
      for (const kelm::RiskSurveyQuestion &question : survey->questions) {
        QVERIFY(question.text.size() <= kMaxQuestionText);
        QVERIFY(question.options.size() <= kMaxOptions);
        for (const QString &option : question.options) QVERIFY(option.size() <= kMaxOptionText);
      }
      return;
    }
    QVERIFY(!survey);
    QCOMPARE(error, reason);
    QCOMPARE(problem, kelm::SurveyProblem::TooLarge);
  }
};

QTEST_GUILESS_MAIN(TestRiskSurvey)
#include "tst_risk_survey.moc"
