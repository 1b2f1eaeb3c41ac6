#pragma once
// Risk questionnaires: the form of a questionnaire file, its reader, and the pure rules
// of the risk page (the level of a set of answers, the lower of two levels, the share of
// answered questions, the card numbers).
//
// A questionnaire file is one JSON object:
//   {"questions": [{"text": "...", "options": [{"text": "..."}, ...]}, ...]}
// Only these keys are read; any other key, at any level, is ignored. An option scores
// its 1-based place among its question's options.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/json.h"

namespace kelm {

namespace survey_keys {
inline constexpr const char questions[] = "questions";
inline constexpr const char text[] = "text";
inline constexpr const char options[] = "options";
}  // namespace survey_keys

// The three risk levels, lowest first.
inline constexpr const char kRiskLow[] = "Low";
inline constexpr const char kRiskMedium[] = "Medium";
inline constexpr const char kRiskHigh[] = "High";
// A stored risk level is shown as a line of the pages: a longer text (a store changed
// from outside) is cut to this many characters before anything measures it.
inline constexpr qsizetype kMaxRiskLevelLength = 40;

// What one questionnaire may hold. The page builds a card per question and a button per
// option, so a file beyond these is refused before anything is built from it. Real
// questionnaires have ten or so questions of four or five options and a sentence each;
// a 0-to-10 scale has eleven options.
namespace survey_bounds {
inline constexpr qsizetype kMaxFileBytes = 8 * 1024 * 1024;
inline constexpr qsizetype kMaxQuestions = 200;
inline constexpr qsizetype kMaxOptions = 12;
inline constexpr qsizetype kMaxQuestionText = 2000;  // characters
inline constexpr qsizetype kMaxOptionText = 500;     // characters
}  // namespace survey_bounds

// Why a questionnaire file was refused: damaged (not the form above) or beyond a bound.
enum class SurveyProblem { None, Damaged, TooLarge };

struct RiskSurveyQuestion {
  QString text;
  QStringList options;  // captions, in file order
};

struct RiskSurvey {
  QList<RiskSurveyQuestion> questions;
};

// Reads a questionnaire file. The whole file is checked before anything is built from
// it, so a damaged file never yields half a questionnaire. On failure gives nullopt and,
// when error is given, a short reason ("question 2 has no \"options\" list"), and when
// problem is given, whether the file is damaged or beyond a bound. A question without any
// option is refused: nobody could answer it, so the questionnaire could never be
// submitted. Counts are checked before the items they count are read, and the file's size
// before it is parsed.
std::optional<RiskSurvey> read_risk_survey(const Json &document, QString *error = nullptr,
                                           SurveyProblem *problem = nullptr);
std::optional<RiskSurvey> read_risk_survey(const QByteArray &bytes, QString *error = nullptr,
                                           SurveyProblem *problem = nullptr);

Json write_risk_survey(const RiskSurvey &survey);

// One answered question: the chosen option's 1-based place and how many options the
// question has.
struct AnswerScore {
  int score = 1;
  int option_count = 4;
};

// The level of a questionnaire from its answers.
//
// The rule is made for four options per question: each answer scores 1 to 4, and with
// n questions the total is "Low" up to a third of 4n, "Medium" up to two thirds, "High"
// above (both bounds inclusive, exact). A question with another number of options is
// measured against the options it really has: its first option counts as 1, its last as
// 4 and the ones between at even steps, so two-option questions reach both "Low" and
// "High" and five-option ones are not over-counted. A question with one option gives no
// choice and does not count. No answers at all gives "Low".
QString risk_level_of(const QList<AnswerScore> &answers);

// The same rule on totals of four-option questions: "Low" when 3 x total <= max_score,
// "Medium" when 3 x total <= 2 x max_score, otherwise "High".
QString risk_level_for_score(qint64 total_score, qint64 max_score);

// "Low" 1, "Medium" 2, "High" 3; nullopt for any other text (exact, case-sensitive).
std::optional<int> risk_level_rank(const QString &level);

// The lower of two levels; equal ranks give capacity_level. nullopt when either has no
// rank.
std::optional<QString> minimum_risk_level(const QString &appetite_level, const QString &capacity_level);

// Answered share in whole percent, truncated: 1 of 3 gives 33, 2 of 3 gives 66. Exact
// integer arithmetic, so 29 of 50 gives 58. 0 when there is nothing to answer.
int progress_percent(qint64 answered, qint64 total);

// A question card's number: at least two digits, "01", "10", "100".
QString question_number_label(int number);

}  // namespace kelm
