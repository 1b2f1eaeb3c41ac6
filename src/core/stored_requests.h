#pragma once
// Texts read from a store and sent to the service are bounded as the texts the pages show
// are: a store changed from outside (or by an earlier version) may hold megabytes where
// a symbol or a risk level belongs, and the service can do nothing with those but refuse
// the request. A text that cannot be what it stands for is left out, and the page says so.
// A symbol typed on a form is held to the same bound before it is sent or saved.

#include <QString>
#include <optional>

#include "core/risk_survey.h"

namespace kelm {

// The longest stock symbol: an exchange's ticker with its suffix ("BRK.B", "7203.T",
// "RELIANCE.NS") stays well within it.
inline constexpr qsizetype kMaxSymbolLength = 20;

// A symbol that can be sent, stored or typed: not empty and no longer than kMaxSymbolLength.
// A typed one is held to the same bound, or a page would save a symbol that the pages
// reading it back then refuse for good.
inline bool is_sendable_symbol(const QString &symbol) {
  return !symbol.isEmpty() && symbol.size() <= kMaxSymbolLength;
}

// The level a stored risk level names ("Low", "Medium" or "High", in any case), or
// nullopt for any other text. Only a text of a level's length is compared.
inline std::optional<QString> known_risk_level(const QString &stored) {
  for (const char *level : {kRiskLow, kRiskMedium, kRiskHigh}) {
    const QLatin1String name(level);
    if (stored.size() == name.size() && stored.compare(name, Qt::CaseInsensitive) == 0) return QString(name);
  }
  return std::nullopt;
}

}  // namespace kelm
