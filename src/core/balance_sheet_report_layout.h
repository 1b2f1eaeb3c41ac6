#pragma once
// Where everything of the balance-sheet PDF report goes, worked out without a PDF
// writer: pages of drawing steps in PDF points (72 to the inch), origin at the bottom
// left, y growing upwards, on landscape Letter pages (792 x 612). A text position is
// the left end of its baseline, or the right end for a right-aligned text. The
// renderer only replays the steps, so page breaks and positions can be checked here.

#include <QList>
#include <QString>
#include <functional>

namespace kelm::report {

inline constexpr double kPageWidth = 792.0;
inline constexpr double kPageHeight = 612.0;
inline constexpr double kInch = 72.0;

inline constexpr double kAssetsX = 72.0;        // 1 inch
inline constexpr double kLiabilitiesX = 468.0;  // width / 2 + 1 inch
inline constexpr double kSectionWidth = 252.0;  // width / 2 - 2 inches
inline constexpr double kColumnTop = 504.0;     // height - 1.5 inches
inline constexpr double kItemThreshold = 108.0;
inline constexpr double kNetWorthThreshold = 144.0;

inline constexpr char kLogoPath[] = "images/logo.png";
inline constexpr char kSiteSuffix[] = " | KELM Investment Assistant";

struct ReportItem {
  QString name;
  QString type;
  double present_value = 0.0;
};

enum class Colour { Black, Gray };

struct Step {
  enum class Kind {
    Text,       // left end of the baseline at (x, y)
    RightText,  // right end of the baseline at (x, y)
    Line,       // from (x, y) to (x2, y2), width line_width
    Picture,    // picture at path, lower-left corner (x, y), scaled to width x height
  };
  Kind kind = Kind::Text;
  double x = 0.0;
  double y = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  double font_size = 0.0;   // texts
  double line_width = 0.0;  // lines
  double width = 0.0;       // pictures
  double height = 0.0;
  Colour colour = Colour::Black;
  QString text;  // the text, or the picture's path
};

struct Page {
  int number = 1;
  QList<Step> steps;
};

// "Rent (Annuity): $1,234.50"
QString item_line(const ReportItem &item);

// Width in points of `text` set in the report's font at `size` points.
using TextWidth = std::function<double(const QString &text, double size)>;

// Where an item line must end: the asset column a quarter inch before the liability
// column, the liability column at the right margin.
inline constexpr double kAssetsLineEnd = kLiabilitiesX - 18.0;
inline constexpr double kLiabilitiesLineEnd = kPageWidth - kInch;

// The item line shortened to `room` points: the type gives way first ("Dispo (Credit
// Line-Outst…): $1,739.13"), then the name, so that the amount stays whole on the page. Only
// an amount wider than the column itself is cut, at the line's end.
QString fitted_item_line(const ReportItem &item, double room, double size, const TextWidth &width);

// The whole report: every page with its content, then its header and footer.
// site_host is the host name of the product web site. With a `width`, every text is
// measured by it and fitted to its room: item lines to their column (fitted_item_line),
// headings and the net worth to their column, the site line (its host gives way) and the
// footer to the margins. Without one every text is written whole.
QList<Page> layout_report(const QList<ReportItem> &assets, const QList<ReportItem> &liabilities,
                          const QString &site_host, const TextWidth &width = {});

}  // namespace kelm::report
