#include "core/risk_survey.h"

#include <algorithm>
#include <numeric>

#include "core/numbers.h"

namespace kelm {
namespace {

bool fail(QString *error, const QString &reason) {
  if (error) *error = reason;
  return false;
}

QString quoted(const char *key) { return QStringLiteral("\"%1\"").arg(QLatin1String(key)); }

std::optional<QString> text_of(const Json &object) {
  auto it = object.find(survey_keys::text);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return to_q(it->get<std::string>());
}

bool read_question(const Json &question, qsizetype number, RiskSurveyQuestion *out, QString *error) {
  const QString which = QStringLiteral("question ") + format_whole(number);
  if (!question.is_object()) return fail(error, which + QStringLiteral(" is not an object"));
  const auto text = text_of(question);
  if (!text) return fail(error, which + QStringLiteral(" has no ") + quoted(survey_keys::text) + QStringLiteral(" text"));
  auto options = question.find(survey_keys::options);
  if (options == question.end() || !options->is_array())
    return fail(error, which + QStringLiteral(" has no ") + quoted(survey_keys::options) + QStringLiteral(" list"));
  if (options->empty()) return fail(error, which + QStringLiteral(" has no options to choose from"));
  out->text = *text;
  qsizetype position = 0;
  for (const Json &option : *options) {
    ++position;
    const auto caption = option.is_object() ? text_of(option) : std::nullopt;
    if (!caption)
      return fail(error, QStringLiteral("option ") + format_whole(position) + QStringLiteral(" of ") + which +
                             QStringLiteral(" has no ") + quoted(survey_keys::text) + QStringLiteral(" text"));
    out->options.append(*caption);
  }
  return true;
}

}  // namespace

std::optional<RiskSurvey> read_risk_survey(const Json &document, QString *error) {
  if (!document.is_object()) {
    fail(error, QStringLiteral("the questionnaire is not a JSON object"));
    return std::nullopt;
  }
  auto questions = document.find(survey_keys::questions);
  if (questions == document.end() || !questions->is_array()) {
    fail(error, QStringLiteral("the questionnaire has no ") + quoted(survey_keys::questions) + QStringLiteral(" list"));
    return std::nullopt;
  }
  RiskSurvey survey;
  qsizetype number = 0;
  for (const Json &question : *questions) {
    RiskSurveyQuestion read;
    if (!read_question(question, ++number, &read, error)) return std::nullopt;
    survey.questions.append(std::move(read));
  }
  return survey;
}

std::optional<RiskSurvey> read_risk_survey(const QByteArray &bytes, QString *error) {
  const auto document = parse_json(bytes);
  if (!document) {
    fail(error, QStringLiteral("the questionnaire is not valid JSON"));
    return std::nullopt;
  }
  return read_risk_survey(*document, error);
}

Json write_risk_survey(const RiskSurvey &survey) {
  Json questions = Json::array();
  for (const RiskSurveyQuestion &q : survey.questions) {
    Json options = Json::array();
    for (const QString &caption : q.options) options.push_back(Json{{survey_keys::text, to_std(caption)}});
    questions.push_back(Json{{survey_keys::text, to_std(q.text)}, {survey_keys::options, std::move(options)}});
  }
  return Json{{survey_keys::questions, std::move(questions)}};
}

QString risk_level_for_score(qint64 total_score, qint64 max_score) {
  const auto total3 = static_cast<__int128>(total_score) * 3;
  if (total3 <= max_score) return QString::fromLatin1(kRiskLow);
  if (total3 <= static_cast<__int128>(max_score) * 2) return QString::fromLatin1(kRiskMedium);
  return QString::fromLatin1(kRiskHigh);
}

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
    if (a.option_count < 2) continue;
    ++counted;
    const auto steps = static_cast<unsigned long long>(a.option_count - 1);
    const unsigned long long next = common / std::gcd(common, steps);
    if (next > kLimit / steps) exact = false;
    else common = next * steps;
  }

  bool low = false;
  bool medium = false;
  if (exact) {
    __int128 places = 0;  // P x common
    for (const AnswerScore &a : answers) {
      if (a.option_count < 2) continue;
      const int place = std::clamp(a.score, 1, a.option_count) - 1;
      places += static_cast<__int128>(place) * static_cast<__int128>(common / (a.option_count - 1));
    }
    const __int128 scale = static_cast<__int128>(counted) * common;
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
  if (total <= 0) return 0;
  answered = std::clamp<qint64>(answered, 0, total);
  return static_cast<int>(static_cast<__int128>(answered) * 100 / total);
}

QString question_number_label(int number) {
  QString digits = format_whole(number);
  if (number >= 0 && digits.size() < 2) digits.prepend(u'0');
  return digits;
}

}  // namespace kelm
