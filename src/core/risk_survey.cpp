/*
 * Reads and writes risk questionnaires and works out risk levels from their answers. Raw bytes
 * pass a size check and the JSON parser, then the document reader, which checks the questions one
 * by one and stops at the first problem. Every refusal goes through one small helper that fills
 * the caller's optional error text and problem kind. The scoring functions stand apart from the
 * reader, share no state and compare whole numbers wherever they can, so that totals exactly on a
 * bound get the right level.
 */
#include "core/risk_survey.h"

#include <algorithm>
#include <numeric>

#include "core/numbers.h"

namespace kelm {
namespace {

// Carries the caller's optional outputs, either of which may be null. Reporting always returns
// false, so a reader can note the reason and fail in a single return statement.
struct Failure {
  QString *error;
  SurveyProblem *problem;

  bool damaged(const QString &reason) const { return set(reason, SurveyProblem::Damaged); }
  bool too_large(const QString &reason) const { return set(reason, SurveyProblem::TooLarge); }
  bool set(const QString &reason, SurveyProblem kind) const {
    if (error) *error = reason;
    if (problem) *problem = kind;
    return false;
  }
};

QString quoted(const char *key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); }

const QString kTooLarge = QStringLiteral("the questionnaire is too large to show: ");

QString too_many(const QString &what, qsizetype has, const QString &unit, qsizetype most) {
  return kTooLarge + what + QStringLiteral(" has ") + format_whole(has) + u' ' + unit + QStringLiteral(", at most ") +
         format_whole(most) + QStringLiteral(" can be shown");
}

QString too_long(const QString &what, qsizetype most) {
  return kTooLarge + QStringLiteral("the text of ") + what + QStringLiteral(" is longer than ") + format_whole(most) +
         QStringLiteral(" characters");
}

enum class TextRead { Ok, Missing, TooLong };

// A text member no longer than `most` characters. A UTF-8 text of more than three bytes
// per allowed character is too long whatever it holds, so a huge one is never converted.
TextRead text_of(const Json &object, qsizetype most, QString *out) {
  auto it = object.find(survey_keys::text);
  if (it == object.end() || !it->is_string()) return TextRead::Missing;
  const std::string &bytes = it->get_ref<const std::string &>();
  // The bound counts UTF-16 units. A character of up to three bytes gives one unit and a four-byte
  // one gives two, so no valid text has more than three bytes per unit: with most = 500, anything
  // over 1500 bytes cannot fit.
  if (static_cast<qsizetype>(bytes.size()) > 3 * most) return TextRead::TooLong;
  *out = to_q(bytes);
  // A text refused here has already been stored in *out, so callers must look at the result before
  // using it.
  return out->size() > most ? TextRead::TooLong : TextRead::Ok;
}

// Appends to out->options, so *out must start empty. On failure it may be half filled and has to
// be dropped, as read_risk_survey does. The number only serves the reasons and counts from 1.
bool read_question(const Json &question, qsizetype number, RiskSurveyQuestion *out, const Failure &failure) {
  using namespace survey_bounds;
  const QString which = QStringLiteral("question ") + format_whole(number);
  if (!question.is_object()) return failure.damaged(which + QStringLiteral(" is not an object"));
  switch (text_of(question, kMaxQuestionText, &out->text)) {
    case TextRead::Missing:
      return failure.damaged(which + QStringLiteral(" has no ") + quoted(survey_keys::text) + QStringLiteral(" text"));
    case TextRead::TooLong: return failure.too_large(too_long(which, kMaxQuestionText));
    case TextRead::Ok: break;
  }
  auto options = question.find(survey_keys::options);
  if (options == question.end() || !options->is_array())
    return failure.damaged(which + QStringLiteral(" has no ") + quoted(survey_keys::options) + QStringLiteral(" list"));
  if (options->empty()) return failure.damaged(which + QStringLiteral(" has no options to choose from"));
  if (static_cast<qsizetype>(options->size()) > kMaxOptions)
    return failure.too_large(too_many(which, qsizetype(options->size()), QStringLiteral("options"), kMaxOptions));
  qsizetype position = 0;
  for (const Json &option : *options) {
    ++position;
    const QString which_option = QStringLiteral("option ") + format_whole(position) + QStringLiteral(" of ") + which;
    QString caption;
    // An option that is not an object is reported like one without a text, since text_of may only
    // be given an object.
    const TextRead read = option.is_object() ? text_of(option, kMaxOptionText, &caption) : TextRead::Missing;
    if (read == TextRead::Missing)
      return failure.damaged(which_option + QStringLiteral(" has no ") + quoted(survey_keys::text) +
                             QStringLiteral(" text"));
    if (read == TextRead::TooLong) return failure.too_large(too_long(which_option, kMaxOptionText));
    out->options.append(caption);
  }
  return true;
}

}  // namespace

std::optional<RiskSurvey> read_risk_survey(const Json &document, QString *error, SurveyProblem *problem) {
  const Failure failure{error, problem};
  // Cleared before the first check, so after a success the caller finds None here; the error text
  // is left untouched in that case.
  if (problem) *problem = SurveyProblem::None;
  if (!document.is_object()) {
    failure.damaged(QStringLiteral("the questionnaire is not a JSON object"));
    return std::nullopt;
  }
  auto questions = document.find(survey_keys::questions);
  if (questions == document.end() || !questions->is_array()) {
    failure.damaged(QStringLiteral("the questionnaire has no ") + quoted(survey_keys::questions) +
                    QStringLiteral(" list"));
    return std::nullopt;
  }
  if (static_cast<qsizetype>(questions->size()) > survey_bounds::kMaxQuestions) {
    failure.too_large(too_many(QStringLiteral("it"), qsizetype(questions->size()), QStringLiteral("questions"),
                               survey_bounds::kMaxQuestions));
    return std::nullopt;
  }
  RiskSurvey survey;
  survey.questions.reserve(static_cast<qsizetype>(questions->size()));
  qsizetype number = 0;
  for (const Json &question : *questions) {
    RiskSurveyQuestion read;
    // Returning here also drops the questions read so far.
    if (!read_question(question, ++number, &read, failure)) return std::nullopt;
    survey.questions.append(std::move(read));
  }
  return survey;
}

std::optional<RiskSurvey> read_risk_survey(const QByteArray &bytes, QString *error, SurveyProblem *problem) {
  const Failure failure{error, problem};
  if (bytes.size() > survey_bounds::kMaxFileBytes) {
    failure.too_large(kTooLarge + QStringLiteral("the file is larger than ") +
                      format_whole(survey_bounds::kMaxFileBytes / (1024 * 1024)) + QStringLiteral(" MiB"));
    return std::nullopt;
  }
  JsonRefusal refusal;
  const auto document = parse_json(bytes, &refusal);
  if (!document) {
    // A text the parser refuses for exceeding one of its own bounds counts as too large and keeps
    // the parser's reason; other parse failures get one fixed reason.
    if (refusal.beyond_bound)
      failure.too_large(kTooLarge + refusal.reason);
    else
      failure.damaged(QStringLiteral("the questionnaire is not valid JSON"));
    return std::nullopt;
  }
  return read_risk_survey(*document, error, problem);
}

// Writes just the keys that the reader looks at, so any further keys of a file that was read do
// not come back.
Json write_risk_survey(const RiskSurvey &survey) {
  Json questions = Json::array();
  for (const RiskSurveyQuestion &q : survey.questions) {
    Json options = Json::array();
    for (const QString &caption : q.options) options.push_back(Json{{survey_keys::text, to_std(caption)}});
    questions.push_back(Json{{survey_keys::text, to_std(q.text)}, {survey_keys::options, std::move(options)}});
  }
  return Json{{survey_keys::questions, std::move(questions)}};
}

// Compares products instead of dividing, in 128 bits because tripling a qint64 could overflow.
// With max_score 40, a total of 13 gives 39 <= 40, "Low"; 14 gives 42 <= 80, "Medium"; 27 gives
// 81, "High".
QString risk_level_for_score(qint64 total_score, qint64 max_score) {
  const auto total3 = static_cast<__int128>(total_score) * 3;
  if (total3 <= max_score) return QString::fromLatin1(kRiskLow);
  if (total3 <= static_cast<__int128>(max_score) * 2) return QString::fromLatin1(kRiskMedium);
  return QString::fromLatin1(kRiskHigh);
}

// Takes two passes: the first finds the common denominator and counts the questions, the second
// sums the places. For the last of two options and the first of five, common is 4, the places add
// up to 4 and the scale is 8; 36 is over 8 but within 40, so the level is "Medium".
QString risk_level_of(const QList<AnswerScore> &answers) {
  // An answer's place on its own question is p = (score - 1) / (options - 1), 0 for the
  // first option and 1 for the last; on the four-point scale it scores 1 + 3p. With n
  // counted questions and P the sum of the places, "3 x total <= 4n" becomes
  // "9P <= n" and "3 x total <= 8n" becomes "9P <= 5n". P is summed exactly over the
  // least common multiple of the (options - 1), so totals on a bound stay on it.
  constexpr unsigned long long kLimit = 1ULL << 62;
  unsigned long long common = 1;
  bool exact = true;
  long long counted = 0;
  for (const AnswerScore &a : answers) {
    // Besides leaving out questions without a choice, this keeps steps above zero, which the
    // divisions here and in the later loops rely on.
    if (a.option_count < 2) continue;
    ++counted;
    const auto steps = static_cast<unsigned long long>(a.option_count - 1);
    const unsigned long long next = common / std::gcd(common, steps);
    // Testing by division finds out whether next * steps would pass the limit without ever
    // computing a product that wraps. The loop goes on after a failure because the other branch
    // still needs the full count.
    if (next > kLimit / steps)
      exact = false;
    else
      common = next * steps;
  }

  bool low = false;
  bool medium = false;
  if (exact) {
    __int128 places = 0;  // P x common
    for (const AnswerScore &a : answers) {
      if (a.option_count < 2) continue;
      // A score outside the question's options is moved to the nearest one, so a place stays
      // between 0 and option_count - 1.
      const int place = std::clamp(a.score, 1, a.option_count) - 1;
      places += static_cast<__int128>(place) * static_cast<__int128>(common / (a.option_count - 1));
    }
    const __int128 scale = static_cast<__int128>(counted) * common;
    // With nothing counted both sides are 0, and the inclusive comparison gives "Low".
    low = places * 9 <= scale;
    medium = places * 9 <= scale * 5;
  } else {
    // Only a file with hundreds of different option counts gets here; the sum is then
    // close enough that no real answer set lands on the wrong side of a bound.
    long double places = 0;
    for (const AnswerScore &a : answers) {
      if (a.option_count < 2) continue;
      places += static_cast<long double>(std::clamp(a.score, 1, a.option_count) - 1) / (a.option_count - 1);
    }
    low = places * 9 <= counted;
    medium = places * 9 <= static_cast<long double>(counted) * 5;
  }
  if (low) return QString::fromLatin1(kRiskLow);
  if (medium) return QString::fromLatin1(kRiskMedium);
  return QString::fromLatin1(kRiskHigh);
}

std::optional<int> risk_level_rank(const QString &level) {
  if (level == QLatin1String(kRiskLow)) return 1;
  if (level == QLatin1String(kRiskMedium)) return 2;
  if (level == QLatin1String(kRiskHigh)) return 3;
  return std::nullopt;
}

std::optional<QString> minimum_risk_level(const QString &appetite_level, const QString &capacity_level) {
  const auto appetite = risk_level_rank(appetite_level);
  const auto capacity = risk_level_rank(capacity_level);
  if (!appetite || !capacity) return std::nullopt;
  return *appetite < *capacity ? appetite_level : capacity_level;
}

int progress_percent(qint64 answered, qint64 total) {
  // This has to come before the clamp, which needs its lower end not to exceed its upper end, and
  // it keeps the division from meeting a zero.
  if (total <= 0) return 0;
  // Keeps the result within 0 to 100: 7 answered of 5 gives 100, and -1 gives 0.
  answered = std::clamp<qint64>(answered, 0, total);
  return static_cast<int>(static_cast<__int128>(answered) * 100 / total);
}

QString question_number_label(int number) {
  QString digits = format_whole(number);
  if (number >= 0 && digits.size() < 2) digits.prepend(u'0');
  return digits;
}

}  // namespace kelm
