#pragma once
// Writes the balance-sheet PDF report: replays the laid-out pages of
// core/balance_sheet_report_layout.h with QPdfWriter on landscape Letter pages, in the
// program's Roboto font, and saves the file through the checked write so that a failed
// write never leaves half a document in place of a good one.

#include <QList>
#include <QString>
#include <optional>

#include "core/balance_sheet_report_layout.h"

namespace kelm::planning {

// Writes the report to path (used exactly as given). Returns nullopt on success, or
// the reason the report could not be written; nothing is left at path then.
std::optional<QString> write_balance_sheet_report(const QString &path, const QList<report::ReportItem> &assets,
                                                  const QList<report::ReportItem> &liabilities);

// The host name of the product web site shown in the report's header.
QString report_site_host();

}  // namespace kelm::planning
