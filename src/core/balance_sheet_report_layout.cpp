#include "core/balance_sheet_report_layout.h"

#include "core/balance_sheet_totals.h"
#include "core/numbers.h"

namespace kelm::report {

namespace {

constexpr double kHeadingSize = 15.0;
constexpr double kItemSize = 12.0;
constexpr double kFooterSize = 10.0;
constexpr double kHeadingGap = 0.5 * kInch;
constexpr double kLineStep = 0.3 * kInch;

Step text(double x, double y, double size, const QString &s, Colour colour = Colour::Black) {
  Step st;
  st.kind = Step::Kind::Text;
  st.x = x;
  st.y = y;
  st.font_size = size;
  st.colour = colour;
  st.text = s;
  return st;
}

Step right_text(double x, double y, double size, const QString &s, Colour colour) {
  Step st = text(x, y, size, s, colour);
  st.kind = Step::Kind::RightText;
  return st;
}

Step line(double x1, double y1, double x2, double y2, double width, Colour colour) {
  Step st;
  st.kind = Step::Kind::Line;
  st.x = x1;
  st.y = y1;
  st.x2 = x2;
  st.y2 = y2;
  st.line_width = width;
  st.colour = colour;
  return st;
}

// The longest start of `text` (whole characters) that, followed by "…" and `tail`, fits.
QString shortened(const QString &text, const QString &tail, double room, double size, const TextWidth &width) {
  const QString ellipsis(QChar(0x2026));
  qsizetype low = 0;  // fits (or nothing does)
  qsizetype high = text.size();
  while (low < high) {
    const qsizetype mid = (low + high + 1) / 2;
    if (width(text.left(mid) + ellipsis + tail, size) <= room)
      low = mid;
    else
      high = mid - 1;
  }
  // Never split a surrogate pair.
  if (low > 0 && text[low - 1].isHighSurrogate()) --low;
  return text.left(low) + ellipsis;
}

// `text` whole where it fits `room`, else cut at its end with "…"; written whole without a measure.
QString fitted(const QString &text, double room, double size, const TextWidth &width) {
  if (!width || width(text, size) <= room) return text;
  return shortened(text, QString(), room, size, width);
}

// Header (logo and site line) and footer (rule, page number, disclaimer); added to a
// page after everything else on it, so each footer carries its own page's number.
void draw_header_footer(Page &page, const QString &site_host, const TextWidth &width) {
  const double header_y = kPageHeight - 0.75 * kInch + 0.25 * kInch;  // 576
  Step logo;
  logo.kind = Step::Kind::Picture;
  logo.x = kInch;
  logo.y = header_y - 0.25 * kInch;  // 558
  logo.width = 1.4 * kInch;
  logo.height = 0.6 * kInch;
  logo.text = QString::fromLatin1(kLogoPath);
  page.steps.append(logo);
  // A long host gives way before the product's name does.
  const double site_x = 2.7 * kInch;
  const double site_room = kPageWidth - kInch - site_x;
  const QString suffix = QString::fromLatin1(kSiteSuffix);
  QString site = site_host + suffix;
  if (width && width(site, kItemSize) > site_room) {
    site = width(QString(QChar(0x2026)) + suffix, kItemSize) <= site_room
               ? shortened(site_host, suffix, site_room, kItemSize, width) + suffix
               : fitted(site, site_room, kItemSize, width);
  }
  page.steps.append(text(site_x, header_y - 0.05 * kInch, kItemSize, site));

  const Colour gray = Colour::Gray;
  page.steps.append(line(kInch, kInch, kPageWidth - kInch, kInch, 0.5, gray));
  const double right = kPageWidth - kInch;
  const double footer_room = right - kInch;
  page.steps.append(text(kInch, 0.75 * kInch, kFooterSize,
                         fitted(QStringLiteral("Page %1").arg(page.number), footer_room, kFooterSize, width), gray));
  const double first = 0.77 * kInch;
  page.steps.append(right_text(
      right, first, kFooterSize,
      fitted(QStringLiteral("*Disclaimer: Information provided is for general purposes only."), footer_room,
             kFooterSize, width),
      gray));
  page.steps.append(right_text(
      right, first - 12.0, kFooterSize,
      fitted(QStringLiteral("Consult a professional for your specific item or needs."), footer_room, kFooterSize,
             width),
      gray));
}

// The two rules around an item line: 0.2 inch above and 0.1 inch below its baseline.
void draw_section_lines(Page &page, double x, double y) {
  page.steps.append(line(x, y + 0.2 * kInch, x + kSectionWidth, y + 0.2 * kInch, 0.5, Colour::Black));
  page.steps.append(line(x, y - 0.1 * kInch, x + kSectionWidth, y - 0.1 * kInch, 0.5, Colour::Black));
}

class Builder {
 public:
  Builder(QString site_host, TextWidth width) : site_host_(std::move(site_host)), width_(std::move(width)) {
    pages_.append(Page{1, {}});
  }

  Page &current() { return pages_.last(); }

  void break_page() {
    draw_header_footer(current(), site_host_, width_);
    pages_.append(Page{current().number + 1, {}});
    y = kColumnTop;
  }

  void column(double x, const QString &heading, const QList<ReportItem> &items) {
    y = kColumnTop;
    const double line_end = x < kLiabilitiesX ? kAssetsLineEnd : kLiabilitiesLineEnd;
    current().steps.append(text(x, y, kHeadingSize, fitted(heading, line_end - x, kHeadingSize, width_)));
    y -= kHeadingGap;
    for (const ReportItem &item : items) {
      if (y < kItemThreshold) break_page();
      draw_section_lines(current(), x, y);
      const QString line = width_ ? fitted_item_line(item, line_end - x, kItemSize, width_) : item_line(item);
      current().steps.append(text(x, y, kItemSize, line));
      y -= kLineStep;
    }
  }

  QList<Page> finish(double worth) {
    if (y < kNetWorthThreshold)
      break_page();
    else
      y -= kHeadingGap;
    current().steps.append(text(kLiabilitiesX, y, kHeadingSize,
                                fitted(net_worth_text(worth), kLiabilitiesLineEnd - kLiabilitiesX, kHeadingSize, width_)));
    draw_header_footer(current(), site_host_, width_);
    return pages_;
  }

  double y = kColumnTop;

 private:
  QString site_host_;
  TextWidth width_;
  QList<Page> pages_;
};

QList<double> values_of(const QList<ReportItem> &items) {
  QList<double> values;
  values.reserve(items.size());
  for (const ReportItem &item : items) values.append(item.present_value);
  return values;
}

}  // namespace

QString item_line(const ReportItem &item) {
  return item.name + QStringLiteral(" (") + item.type + QStringLiteral("): ") + format_amount(item.present_value);
}

QString fitted_item_line(const ReportItem &item, double room, double size, const TextWidth &width) {
  const QString whole = item_line(item);
  if (width(whole, size) <= room) return whole;
  const QString ellipsis(QChar(0x2026));
  const QString tail = QStringLiteral("): ") + format_amount(item.present_value);
  // The user's name is what tells the items apart; the type is one of the program's own
  // labels, so it gives way first ("Dispo (Credit Line-Outst…): $1,739.13").
  const QString head = item.name + QStringLiteral(" (");
  if (width(head + ellipsis + tail, size) <= room)
    return head + shortened(item.type, tail, room - width(head, size), size, width) + tail;
  // Not even the whole name fits beside a type cut to "…": the name gives way as well.
  const QString short_tail = QStringLiteral(" (") + ellipsis + tail;
  if (width(ellipsis + short_tail, size) <= room) return shortened(item.name, short_tail, room, size, width) + short_tail;
  // An amount wider than its column: the line is cut at its end like every other text.
  return fitted(whole, room, size, width);
}

QList<Page> layout_report(const QList<ReportItem> &assets, const QList<ReportItem> &liabilities,
                          const QString &site_host, const TextWidth &width) {
  Builder b(site_host, width);
  // The liability column starts at the top of the page on which the asset column
  // ended; no page break separates the two.
  b.column(kAssetsX, QStringLiteral("Assets"), assets);
  b.column(kLiabilitiesX, QStringLiteral("Liabilities"), liabilities);
  return b.finish(net_worth(values_of(assets), values_of(liabilities)));
}

}  // namespace kelm::report
