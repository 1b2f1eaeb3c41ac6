#pragma once
// The stand-in's sample companies and their statements: four fictional companies whose
// quarterly statements are generated from a few drivers each (revenue level, growth,
// seasonality, margins, investment and payout habits). Deterministic: the same figures
// on every machine and every run. Internally consistent: every total is the sum of its
// components, the balance sheet balances (assets = liabilities + equity), cash on the
// balance sheet is the cash-flow statement's closing cash, and a year is the sum of
// its four quarters (its balance sheet that of the fourth).

#include "core/json.h"

#include <QString>
#include <optional>

namespace kelm::standin {

struct SampleCompany {
  QString ticker;
  QString name;
  double base_price;               // level around which its share prices are generated
  std::optional<double> dividend;  // none: it pays no dividend
};

// The company of a ticker (AURX, BRKL, CDVN or DLTM, exactly so), or nullptr.
const SampleCompany *find_company(const QString &ticker);

// Up to `count` periods, newest first, as historical period records: "report_date" as
// an HTTP date ("Tue, 31 Dec 2024 00:00:00 GMT") and one number per metric field of the
// three statements. `annual` picks fiscal years (ending 31 December) over quarters.
// Quarters run from 2014 to the fourth quarter of 2024.
Json sample_history(const QString &ticker, bool annual, int count);

}  // namespace kelm::standin
