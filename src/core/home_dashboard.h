#pragma once
// What the home dashboard shows, worked out from the store's values: the greeting, the
// texts of the three status frames, the suggestion prompt, the body of the suggestion
// request and the reading of its reply. The page only puts these on screen.

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <variant>

namespace kelm::home {

// The status frames' keys in band order; each is also the page name a frame's link
// asks the main window for.
inline constexpr const char kPlanningFrame[] = "Financial_Planning_Widget";
inline constexpr const char kRiskFrame[] = "Risk_Assessment_Widget";
inline constexpr const char kProgressFrame[] = "Progress_Tracking_Widget";
inline constexpr std::array<const char *, 3> kFrameKeys = {kPlanningFrame, kRiskFrame, kProgressFrame};

// "Good morning" from 5 to 11, "Good afternoon" from 12 to 17, "Good evening" at every
// other hour (0 to 4, 18 to 23).
QString greeting_word(int hour);

// A user name from the store is cut to a line before anything measures it: the greeting
// label shows what fits of it and its tooltip the cut name.
inline constexpr qsizetype kMaxUserNameLength = 200;

// "Good morning, Ann!", the name cut to kMaxUserNameLength characters.
QString greeting_message(int hour, const QString &username);

// First letter of every word upper case, the rest lower case ("medium" -> "Medium",
// "HIGH" -> "High"); a word starts after any character that is not a letter.
QString title_case(const QString &text);

// What a status frame says. `net_worth` is the stored net worth when it is a finite
// number; `risk_level` the stored text (empty when absent), cut to kMaxRiskLevelLength.
QString frame_message(const QString &key, bool complete, std::optional<double> net_worth, const QString &risk_level);

// The prompt of the suggestion panel naming what is still missing, or nullopt when both
// the expected-return range and the risk level are there.
std::optional<QString> suggestion_prompt(bool has_return_range, bool has_risk_level);

// 10.0 for exactly "High", 5.0 for exactly "Medium", 2.0 for anything else.
double expected_return_value(const QString &return_range);

// {"expected_return_range": 10.0, "user_risk_level": "high"}, in this order.
Json match_assets_request(const QString &return_range, const QString &risk_level);

// The suggestion panel shows a handful of names: at most kMaxSuggestionNames, each cut
// to kMaxSuggestionNameLength characters (about three lines of the panel) with the
// whole name, up to kMaxSuggestionTooltipLength characters, as its tooltip.
inline constexpr qsizetype kMaxSuggestionNames = 10;
inline constexpr qsizetype kMaxSuggestionNameLength = 60;
inline constexpr qsizetype kMaxSuggestionTooltipLength = 1000;

// The lines the suggestion list shows for a decoded reply of /api/match-assets: the
// header and one bulleted line per asset, or the single general line when the reply
// holds no asset (an empty list or null). The error text when the reply is not a list,
// or an element is not an object or has no `asset_name`. Every element is checked, but
// only the first kMaxSuggestionNames become lines; `more` counts the rest.
struct SuggestionLines {
  QString header;        // empty when the general line is shown instead
  QStringList lines;     // "• <asset_name>" each (cut), or the general line alone
  QStringList tooltips;  // the whole text of each line (cut only past the tooltip bound)
  qsizetype more = 0;    // assets of the reply beyond the lines
};

// "… and 12 more"
QString more_suggestions_line(qsizetype more);
std::variant<SuggestionLines, QString> suggestion_lines(const Json &reply);

inline constexpr const char kSuggestionHeader[] = "Assets that may fit your profile";
inline constexpr const char kGeneralSuggestion[] =
    "General assets might not fit your portfolio well. Consider consulting an advisor for more personalized "
    "suggestions.";

// A whole number in decimal digits, whatever the locale.
QString decimal(long long value);

}  // namespace kelm::home
