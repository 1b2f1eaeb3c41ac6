/*
 * Turns stored values and the service's reply into the texts of the home dashboard. The functions
 * keep no state and depend only on their arguments, the hour included. For suggestions,
 * suggestion_prompt tells what is still missing, match_assets_request builds the request body, and
 * suggestion_lines turns the decoded reply into either lines to show or an error text. Texts that
 * come from outside are cut to fixed bounds on the way.
 */
#include "core/home_dashboard.h"

#include "core/numbers.h"
#include "core/risk_survey.h"
#include "core/text_bounds.h"

#include <algorithm>
#include <cmath>

namespace kelm::home {

QString greeting_word(int hour) {
  if (hour >= 5 && hour < 12) return QStringLiteral("Good morning");
  if (hour >= 12 && hour < 18) return QStringLiteral("Good afternoon");
  return QStringLiteral("Good evening");
}

QString greeting_message(int hour, const QString &username) {
  return greeting_word(hour) + QStringLiteral(", ") + cut_text(username, kMaxUserNameLength) + QLatin1Char('!');
}

QString title_case(const QString &text) {
  QString out;
  out.reserve(text.size());
  bool in_word = false;
  // in_word tells whether the previous character was a letter: "low-RISK" becomes "Low-Risk", as
  // the hyphen clears it and the "R" starts a new word.
  for (const QChar c : text) {
    if (c.isLetter()) {
      out += in_word ? c.toLower() : c.toUpper();
      in_word = true;
    } else {
      out += c;
      in_word = false;
    }
  }
  return out;
}

QString frame_message(const QString &key, bool complete, std::optional<double> net_worth, const QString &risk_level) {
  if (key == QLatin1String(kPlanningFrame)) {
    // A stored "nan" or "inf" is no amount anyone saved: the sheet is asked for again.
    if (complete && net_worth && std::isfinite(*net_worth))
      return QStringLiteral("Net Worth: ") + format_amount(*net_worth);
    return QStringLiteral("Please Complete Financial Planning.");
  }
  if (key == QLatin1String(kRiskFrame)) {
    // The risk level's text alone decides here; `complete` and `net_worth` play no part in this
    // frame.
    if (!risk_level.isEmpty())
      return QStringLiteral("Risk Level: ") + title_case(cut_text(risk_level, kMaxRiskLevelLength));
    return QStringLiteral("Please Complete Risk Assessment.");
  }
  if (key == QLatin1String(kProgressFrame)) {
    if (complete) return QStringLiteral("Track Your Financial Progress Here!");
    return QStringLiteral("Complete Financial Planning to Enable Progress Tracking.");
  }
  return QStringLiteral("No Data Available Yet");
}

std::optional<QString> suggestion_prompt(bool has_return_range, bool has_risk_level) {
  if (!has_return_range && !has_risk_level)
    return QStringLiteral("Please complete Financial Planning and Risk Assessment to get personalized suggestions.");
  if (!has_return_range) return QStringLiteral("Please complete Financial Planning to set your expected return.");
  if (!has_risk_level) return QStringLiteral("Please complete Risk Assessment to set your risk profile.");
  return std::nullopt;
}

double expected_return_value(const QString &return_range) {
  // The comparison is exact, so "high" or an empty range gives 2.0, not 10.0.
  if (return_range == QLatin1String("High")) return 10.0;
  if (return_range == QLatin1String("Medium")) return 5.0;
  return 2.0;
}

Json match_assets_request(const QString &return_range, const QString &risk_level) {
  Json body = Json::object();
  body["expected_return_range"] = expected_return_value(return_range);
  body["user_risk_level"] = to_std(risk_level.toLower());
  return body;
}

QString decimal(long long value) { return format_whole(value); }

std::variant<SuggestionLines, QString> suggestion_lines(const Json &reply) {
  SuggestionLines out;
  if (reply.is_null() || (reply.is_array() && reply.empty())) {
    // The general line comes without a header or a tooltip, so `tooltips` is empty here while
    // `lines` holds one entry; code that pairs the two by index must allow for that.
    out.lines << QString::fromUtf8(kGeneralSuggestion);
    return out;
  }
  if (!reply.is_array()) return QStringLiteral("the reply is not a list of assets");
  long long position = 0;
  for (const Json &asset : reply) {
    // Counted from 1 and raised before the checks, so an error names the first element as asset 1.
    ++position;
    if (!asset.is_object()) return QStringLiteral("asset %1 of the reply is not an object").arg(decimal(position));
    // Only a missing name is an error. One that is not text is shown as its JSON text, the number
    // 42 as "42".
    const auto name = asset.find("asset_name");
    if (name == asset.end()) return QStringLiteral("asset %1 of the reply has no asset_name").arg(decimal(position));
    // This test stands after the checks, so a malformed asset past the tenth still turns the whole
    // reply into an error. With 12 sound assets, ten become lines and `more` ends at 2.
    if (out.lines.size() >= kMaxSuggestionNames) {
      ++out.more;
      continue;
    }
    // Only the start of a long name is ever turned into text.
    const QString whole =
        name->is_string()
            ? cut_utf8(name->get_ref<const std::string &>(), kMaxSuggestionTooltipLength)
            : cut_utf8(name->dump(-1, ' ', false, Json::error_handler_t::replace), kMaxSuggestionTooltipLength);
    // The line is cut from the already shortened tooltip text, so it begins with the same
    // characters. Both lists grow together, which keeps each tooltip at its line's index.
    out.lines << QStringLiteral("• ") + cut_utf8(to_std(whole), kMaxSuggestionNameLength);
    out.tooltips << QStringLiteral("• ") + whole;
  }
  out.header = QString::fromUtf8(kSuggestionHeader);
  return out;
}

QString more_suggestions_line(qsizetype more) {
  return QStringLiteral("… and %1 more").arg(decimal(static_cast<long long>(more)));
}

}  // namespace kelm::home
