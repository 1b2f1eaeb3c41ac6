// test-locales: C de_DE.UTF-8
// The balance-sheet PDF report: where things go and when pages break (from the layout
// alone), then real documents written through the page's Print button and read back
// with poppler's tools (pdftotext, pdfinfo, pdffonts).
#include <QtTest>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <optional>

#include "KELM_FinancialPlanning/custom_dialog.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "core/balance_sheet_report_layout.h"
#include "core/numbers.h"
#include "core/store.h"
#include "full_disk.h"
#include "modal_helpers.h"
#include "ui/common/file_dialogs.h"
#include "ui/common/message_boxes.h"

using kelm::FinancialPlanning;
using kelm::Json;
using kelm::Store;
using kelm::report::Page;
using kelm::report::ReportItem;
using kelm::report::Step;
using kelm::ui::FileDialogs;
using kelm::ui::MessageBoxes;

namespace {

// Names count from 1, so items(18, "A") runs from A1 to A18, and the number in a name tells a test
// which line of the column it is looking at.
QList<ReportItem> items(int n, const QString &prefix, double value = 100.0) {
  QList<ReportItem> out;
  for (int i = 1; i <= n; ++i) out.append({prefix + QString::number(i), QStringLiteral("Annuity"), value});
  return out;
}

// The texts of one page at the given size, with their positions.
QList<Step> texts(const Page &page, double size = 0.0) {
  QList<Step> out;
  // A size of 0.0 lets every text through, drawn from the left or from the right edge. Any other
  // size must match exactly, which works because the layout's sizes are plain values such as 12.0
  // and 15.0.
  for (const Step &s : page.steps)
    if ((s.kind == Step::Kind::Text || s.kind == Step::Kind::RightText) && (size == 0.0 || s.font_size == size))
      out.append(s);
  return out;
}

// Looks for the exact text and returns the first match, or null when the page lacks it. The result
// points into the page's own steps, so the list of pages must outlive it.
const Step *find_text(const Page &page, const QString &text) {
  for (const Step &s : page.steps)
    if ((s.kind == Step::Kind::Text || s.kind == Step::Kind::RightText) && s.text == text) return &s;
  return nullptr;
}

// Unlike find_text this skips right-aligned texts. Callers end an item's prefix with a space,
// because "A1" alone would also match A10 to A19.
const Step *find_prefix(const Page &page, const QString &prefix) {
  for (const Step &s : page.steps)
    if (s.kind == Step::Kind::Text && s.text.startsWith(prefix)) return &s;
  return nullptr;
}

// Counts the item lines of one column by their left edge, 72 for assets and 468 for liabilities.
// Headings drop out by their size of 15 points. The site line in the header also has 12 points but
// stands at 572.4, so the limit of 550 keeps it out of the count.
int item_lines(const Page &page, double x) {
  int n = 0;
  for (const Step &s : texts(page, 12.0))
    if (s.x == x && s.y < 550) ++n;
  return n;
}

// Runs a tool to its end and returns what it printed. On a failed start, a timeout of 30 seconds
// or a nonzero exit code it returns a marker with the tool's error output instead, so a check that
// looks for report text fails and its message can show the cause.
QString run(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000) || p.exitCode() != 0)
    return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Page 0 stands for the whole document, any higher number for that page alone. The option -layout
// keeps words of one drawn line on one text line, which the tests need to find an item with its
// amount, and the final "-" sends the text to standard output.
QString pdf_text(const QString &path, int page = 0) {
  QStringList args{QStringLiteral("-layout")};
  if (page > 0) args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
  args << path << QStringLiteral("-");
  return run(QStringLiteral("pdftotext"), args);
}

// Word boxes of one page from "pdftotext -bbox": text -> (xMin, yMin, xMax, yMax), top-left origin.
QMultiHash<QString, QRectF> word_boxes(const QString &path, int page) {
  const QString html =
      run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                        QStringLiteral("-l"), QString::number(page), path, QStringLiteral("-")});
  QMultiHash<QString, QRectF> out;
  // Compiled once and kept for later calls. A word is taken as it stands in the HTML, so a
  // character such as "&" would be found under its escaped form.
  static const QRegularExpression word(
      QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    // A word that occurs twice on the page keeps both boxes. value() then gives just one of them,
    // so callers use it for words that occur once and go through values() for an amount that may
    // also be the net worth.
    out.insert(m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                     QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
  }
  return out;
}

// Width in points of a text set in the report's font at 12 points, from the font file's
// own advances (no hinting, no kerning): the measure the document is drawn with, taken
// apart from the report's code.
double font_width(const QString &text) {
  // Loaded at the first call, by a path relative to the working directory, and then reused. That
  // first call must therefore happen while the working directory holds the fonts folder, not while
  // failures() has moved it elsewhere.
  static const QRawFont font(QStringLiteral("fonts/Roboto-Regular.ttf"), 12.0, QFont::PreferNoHinting);
  const QList<quint32> glyphs = font.glyphIndexesForString(text);
  double width = 0.0;
  for (const QPointF &advance : font.advancesForGlyphIndexes(glyphs)) width += advance.x();
  return width;
}

// Gives -1 when pdfinfo fails or prints no page count, so a missing file or one that is no PDF
// can't match an expected count.
int page_count(const QString &path) {
  const QString info = run(QStringLiteral("pdfinfo"), {path});
  const auto m = QRegularExpression(QStringLiteral(R"(Pages:\s+(\d+))")).match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, on one object, so the folder and
// the chooser's answer carry over from test to test. A slot whose name ends in _data supplies the
// rows for the slot of the same name. A failed QVERIFY or QCOMPARE returns from its slot at once,
// so a test that changes the environment, the working directory or the dialog answers puts them
// back before its first check.
class TestBalanceSheetReport : public QObject {
  Q_OBJECT

  QTemporaryDir tmp;
  // The path the prepared chooser hands back; an empty one means the user cancelled. init() does
  // not reset it, so each test that prints sets it first.
  QString chosen;
  // One entry per call of the chooser, as caption, folder and filter joined by "|".
  QStringList chooser_calls;

  // The chooser reads the member when it is called, not when it is set, so a test can change the
  // path between two prints without installing a new chooser.
  void answer_in_advance() {
    FileDialogs::set_chooser([this](const QString &caption, const QString &dir, const QString &filter) {
      chooser_calls << caption + QLatin1Char('|') + dir + QLatin1Char('|') + filter;
      return chosen;
    });
  }

 private slots:
  void initTestCase() {
    QVERIFY(tmp.isValid());
    // The host of this address is what the report's header shows, without the path "/start". The
    // second address points at this machine, so a request would not go to a real server.
    qputenv("KELM_WEBSITE_BASE_URL", "https://www.kelm-assistant.example/start");
    qputenv("KELM_API_BASE_URL", "http://127.0.0.1:9");
    // Message boxes and custom dialogs are answered at once. A modal one left open would stop the
    // run, since nobody is there to close it.
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    kelm::planning::CustomDialog::set_answerer([](kelm::planning::CustomDialog &) { return int(QDialog::Accepted); });
    answer_in_advance();
  }


  // Runs before every test and before every data row. The recorded boxes and chooser calls are
  // cleared here, so a test's counts cover its own prints alone.
  void init() {
    Store::credentials().raw().clear();
    MessageBoxes::clear_shown();
    chooser_calls.clear();
  }

  // --- Layout ---------------------------------------------------------------

  void empty_sheet_is_one_page() {
    const auto pages = kelm::report::layout_report({}, {}, QStringLiteral("www.example"));
    QCOMPARE(pages.size(), 1);
    const Page &p = pages[0];
    QCOMPARE(p.number, 1);
    const Step *assets = find_text(p, QStringLiteral("Assets"));
    const Step *liabilities = find_text(p, QStringLiteral("Liabilities"));
    const Step *worth = find_text(p, QStringLiteral("Net Worth: $0.00"));
    QVERIFY(assets && liabilities && worth);
    // Positions are in points, 72 to the inch, measured from the bottom-left corner. The headings
    // stand 7 inches up, at 1 inch and at 6.5 inches from the left.
    QCOMPARE(QPointF(assets->x, assets->y), QPointF(72, 504));
    QCOMPARE(QPointF(liabilities->x, liabilities->y), QPointF(468, 504));
    // The net worth stands 36 points below the place of the next item line. With no items that
    // place is 468, hence 432; with 14 liabilities it is 165.6, hence the 129.6 checked further
    // down.
    QCOMPARE(QPointF(worth->x, worth->y), QPointF(468, 432));
    QCOMPARE(assets->font_size, 15.0);
    QCOMPARE(worth->font_size, 15.0);
    for (const Step &s : p.steps)
      if (s.kind == Step::Kind::Line) QCOMPARE(s.colour, kelm::report::Colour::Gray);  // only the footer rule
  }

  void header_and_footer() {
    const auto pages = kelm::report::layout_report({}, {}, QStringLiteral("www.example"));
    const Page &p = pages[0];
    const Step *site = find_text(p, QStringLiteral("www.example | KELM Investment Assistant"));
    QVERIFY(site);
    QCOMPARE(site->font_size, 12.0);
    QCOMPARE(site->x, 194.4);
    QCOMPARE(site->y, 572.4);
    const Step *number = find_text(p, QStringLiteral("Page 1"));
    QVERIFY(number);
    QCOMPARE(QPointF(number->x, number->y), QPointF(72, 54));
    QCOMPARE(number->font_size, 10.0);
    QCOMPARE(number->colour, kelm::report::Colour::Gray);
    const Step *d1 = find_text(p, QStringLiteral("*Disclaimer: Information provided is for general purposes only."));
    const Step *d2 = find_text(p, QStringLiteral("Consult a professional for your specific item or needs."));
    QVERIFY(d1 && d2);
    QCOMPARE(d1->kind, Step::Kind::RightText);
    // For a right-aligned text x is the right edge, here 10 inches, which is also where the footer
    // rule ends. The second line follows 12 points lower.
    QCOMPARE(QPointF(d1->x, d1->y), QPointF(720, 55.44));
    QCOMPARE(QPointF(d2->x, d2->y), QPointF(720, 43.44));
    // The comparisons in the loop run only for steps that exist. Without these flags a page with
    // no logo or no rule would pass.
    bool logo = false, rule = false;
    for (const Step &s : p.steps) {
      if (s.kind == Step::Kind::Picture) {
        logo = true;
        QCOMPARE(s.text, QStringLiteral("images/logo.png"));
        QCOMPARE(QRectF(s.x, s.y, s.width, s.height), QRectF(72, 558, 100.8, 43.2));
      }
      if (s.kind == Step::Kind::Line && s.colour == kelm::report::Colour::Gray) {
        rule = true;
        // The rule spans the text width, from 1 inch to 10 inches, one inch above the bottom edge.
        QCOMPARE(QLineF(s.x, s.y, s.x2, s.y2), QLineF(72, 72, 720, 72));
        QCOMPARE(s.line_width, 0.5);
      }
    }
    QVERIFY(logo && rule);
  }

  // Long lines give way in the type (then the name), so every amount stays whole inside
  // its column and on the page; lines that fit are written whole.
  void long_lines_keep_their_amount_on_the_page() {
    // A fixed-pitch stand-in for the font: half the font size per character.
    const kelm::report::TextWidth width = [](const QString &t, double size) { return double(t.size()) * size / 2; };
    const QList<ReportItem> assets{{QString(60, u'A'), QStringLiteral("Annuity"), 1234.5},
                                   {QStringLiteral("Car"), QStringLiteral("Annuity"), 1.0}};
    // The three liabilities take different ways to fit. The first loses its type and part of its
    // name; "Card" keeps its name and loses only part of its type. The last name has 16 characters
    // of two UTF-16 units each: even with the shortest type it needs 43 units against 42, so it is
    // cut too, and the cut must not split a pair.
    const QList<ReportItem> liabilities{
        {QString(60, u'L'), QStringLiteral("Amortizing Loan"), -2500000.0},
        {QStringLiteral("Card"), QString(80, u'T'), 5.0},
        {QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
                        "\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"),
         QStringLiteral("Amortizing Loan"), 1.0}};
    const auto pages = kelm::report::layout_report(assets, liabilities, QStringLiteral("h"), width);
    QStringList lines;
    for (const Step &s : pages[0].steps) {
      // Leaves the item lines alone: the size drops headings, net worth and page number, the kind
      // drops the disclaimer, and the height drops the site line above the columns.
      if (s.kind != Step::Kind::Text || s.font_size != 12 || s.y > 468) continue;
      // The asset column may run to 450, a quarter inch before the liabilities start at 468. The
      // liability column runs to the right margin at 720.
      const double end = s.x < 468 ? 450.0 : 720.0;
      QVERIFY2(s.x + width(s.text, 12) <= end, qPrintable(s.text));
      QVERIFY(!s.text.isEmpty() && !s.text.back().isHighSurrogate());
      lines << s.text;
    }
    // The lines come in drawing order, the two assets first and then the three liabilities. The
    // count is checked before the list is indexed.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith(QStringLiteral("AAAA")) &&
            lines[0].endsWith(QStringLiteral("\u2026 (\u2026): $1,234.50")));
    QCOMPARE(lines[1], QStringLiteral("Car (Annuity): $1.00"));
    QVERIFY(lines[2].startsWith(QStringLiteral("LLLL")) &&
            lines[2].endsWith(QStringLiteral("\u2026 (\u2026): $-2,500,000.00")));
    // The name "Card" leaves room for 27 letters of its type: 6 characters before them and 9 from
    // the ellipsis on make 42 in all. So the name stays whole here.
    QVERIFY(lines[3].startsWith(QStringLiteral("Card (TTT")) && lines[3].endsWith(QStringLiteral("\u2026): $5.00")));
    QVERIFY(lines[4].startsWith(QStringLiteral("\U0001F600")) && lines[4].endsWith(QStringLiteral("\u2026 (\u2026): $1.00")));
    // Without a measure every line is written whole.
    const auto whole = kelm::report::layout_report(assets, {}, QStringLiteral("h"));
    QVERIFY(find_text(whole[0], kelm::report::item_line(assets[0])));
  }

  void item_lines_and_rules() {
    const auto pages = kelm::report::layout_report(
        {{QStringLiteral("Car"), QStringLiteral("Annuity"), 1234.5},
         {QStringLiteral("Fund"), QStringLiteral("Perpetuity"), -2.0}},
        {{QStringLiteral("Loan"), QStringLiteral("Amortizing Loan"), 1500.0}}, QStringLiteral("h"));
    const Page &p = pages[0];
    const Step *car = find_text(p, QStringLiteral("Car (Annuity): $1,234.50"));
    const Step *fund = find_text(p, QStringLiteral("Fund (Perpetuity): $-2.00"));
    const Step *loan = find_text(p, QStringLiteral("Loan (Amortizing Loan): $1,500.00"));
    QVERIFY(car && fund && loan);
    // The first item of either column has its baseline at 468, half an inch below the heading.
    // Each further one is 0.3 inch lower, which puts the second asset at 446.4.
    QCOMPARE(QPointF(car->x, car->y), QPointF(72, 468));
    QCOMPARE(fund->y, 468 - 0.3 * 72);
    QCOMPARE(QPointF(loan->x, loan->y), QPointF(468, 468));
    // 1,234.50 less 2.00 for the negative asset and less 1,500.00 for the loan gives -267.50. The
    // minus sign comes after the dollar sign.
    QVERIFY(find_text(p, QStringLiteral("Net Worth: $-267.50")));
    // Two rules per item, 0.2 inch above and 0.1 inch below the baseline.
    QList<QLineF> black;
    for (const Step &s : p.steps)
      if (s.kind == Step::Kind::Line && s.colour == kelm::report::Colour::Black) black << QLineF(s.x, s.y, s.x2, s.y2);
    // Three items give six rules, although two of them coincide. The rule below the car lies at
    // 468 - 7.2 = 460.8, and the rule above the fund at 446.4 + 14.4 = 460.8. Both are steps of
    // their own, so a layout that drew shared rules once would change this count.
    QCOMPARE(black.size(), 6);
    // A rule is 252 points long in both columns. For assets it ends at 324, although their text
    // may run on to 450.
    QVERIFY(black.contains(QLineF(72, 468 + 14.4, 324, 468 + 14.4)));
    QVERIFY(black.contains(QLineF(72, 468 - 7.2, 324, 468 - 7.2)));
    QVERIFY(black.contains(QLineF(468, 468 - 7.2, 720, 468 - 7.2)));
  }

  void asset_column_breaks_after_17() {
    auto pages = kelm::report::layout_report(items(17, QStringLiteral("A")), {}, QStringLiteral("h"));
    QCOMPARE(pages.size(), 1);
    // The 17th line stands at 122.4, sixteen steps of 21.6 below the first. An 18th would come to
    // 100.8 and goes to the next page instead.
    QCOMPARE(find_prefix(pages[0], QStringLiteral("A17 "))->y, 468 - 16 * 0.3 * 72);

    // One asset more moves the whole liability column as well: it starts after the assets, on the
    // page where they end. So the first page has neither the heading nor the lines of the
    // liabilities.
    pages =
        kelm::report::layout_report(items(18, QStringLiteral("A")), items(1, QStringLiteral("L")), QStringLiteral("h"));
    QCOMPARE(pages.size(), 2);
    QCOMPARE(item_lines(pages[0], 72), 17);
    const Step *a18 = find_prefix(pages[1], QStringLiteral("A18 "));
    QVERIFY(a18);
    // A continued column starts at the height the headings have on the first page, since it has no
    // heading of its own to leave room for.
    QCOMPARE(QPointF(a18->x, a18->y), QPointF(72, 504));
    QVERIFY(!find_text(pages[1], QStringLiteral("Assets")));  // no heading on a continued page
    const Step *heading = find_text(pages[1], QStringLiteral("Liabilities"));
    QVERIFY(heading);
    QCOMPARE(QPointF(heading->x, heading->y), QPointF(468, 504));
    QVERIFY(!find_text(pages[0], QStringLiteral("Liabilities")));
    QCOMPARE(item_lines(pages[0], 468), 0);
    QVERIFY(find_text(pages[1], QStringLiteral("Page 2")));
    QVERIFY(find_text(pages[0], QStringLiteral("Page 1")));
  }

  // The first page takes 17 assets because of its heading, the continued ones 19. With 17 + 19 +
  // 19 + 1 = 56 items, the last page gets a single line, which shows that two full pages follow
  // each other correctly.
  void continued_pages_hold_19_lines() {
    const auto pages =
        kelm::report::layout_report(items(17 + 19 + 19 + 1, QStringLiteral("A")), {}, QStringLiteral("h"));
    QCOMPARE(pages.size(), 4);
    QCOMPARE(item_lines(pages[1], 72), 19);
    QCOMPARE(item_lines(pages[2], 72), 19);
    QCOMPARE(item_lines(pages[3], 72), 1);
    QCOMPARE(find_prefix(pages[1], QStringLiteral("A18 "))->y, 504.0);
    // A36 is the 19th line of the second page, at 504 - 18 * 21.6 = 115.2. The small tolerance
    // allows for rounding in the sums that lead there.
    QVERIFY(qAbs(find_prefix(pages[1], QStringLiteral("A36 "))->y - 115.2) < 1e-9);
    for (int i = 0; i < pages.size(); ++i) {
      QCOMPARE(pages[i].number, i + 1);
      QVERIFY(find_text(pages[i], QStringLiteral("Page %1").arg(i + 1)));
      QVERIFY(find_text(pages[i], QStringLiteral("h | KELM Investment Assistant")));
    }
  }

  void net_worth_line_breaks_below_144() {
    auto pages = kelm::report::layout_report({}, items(14, QStringLiteral("L")), QStringLiteral("h"));
    QCOMPARE(pages.size(), 1);
    const Step *worth = find_prefix(pages[0], QStringLiteral("Net Worth: "));
    // Fourteen lines bring the running position to 468 - 14 * 21.6 = 165.6, which is still above
    // 144, so the net worth fits on this page at 36 points below.
    QVERIFY(qAbs(worth->y - 129.6) < 1e-9);

    // After 15 lines the running position lies just under 144.
    pages = kelm::report::layout_report({}, items(15, QStringLiteral("L")), QStringLiteral("h"));
    QCOMPARE(pages.size(), 2);
    QVERIFY(!find_prefix(pages[0], QStringLiteral("Net Worth: ")));
    // Looked up again, because the earlier pointer led into the list of pages that has just been
    // replaced.
    worth = find_prefix(pages[1], QStringLiteral("Net Worth: "));
    QVERIFY(worth);
    QCOMPARE(QPointF(worth->x, worth->y), QPointF(468, 504));
    // Fifteen liabilities of 100.00 and no assets. The amount covers the whole sheet although the
    // line stands on a page with no items.
    QCOMPARE(worth->text, QStringLiteral("Net Worth: $-1,500.00"));
    QVERIFY(find_text(pages[1], QStringLiteral("Page 2")));
  }

  // --- Documents -------------------------------------------------------------

  void printed_document_holds_the_sheet() {
    FinancialPlanning page;
    // The amounts are chosen for what they print. The second asset has a third decimal and is
    // rounded to $1,234,567.89, and a liability below zero raises the net worth: 1,242,289.621
    // less 1,499,979.50 is -257,689.879, printed as $-257,689.88.
    page.add_asset_item(QStringLiteral("Pension"), QStringLiteral("Annuity"), 7721.73, Json::object());
    page.add_asset_item(QStringLiteral("Fund"), QStringLiteral("Financial Capitals"), 1234567.891, Json::object());
    page.add_liability_item(QStringLiteral("Mortgage"), QStringLiteral("Amortizing Loan"), 1500000.0, Json::object());
    page.add_liability_item(QStringLiteral("Refund"), QStringLiteral("Future Spending"), -20.5, Json::object());
    page.update_totals();
    chosen = tmp.filePath(QStringLiteral("sheet.pdf"));
    // A real click, so the button's connection is tested along with the printing. Most other tests
    // call the page's method directly.
    QTest::mouseClick(page.print_button, Qt::LeftButton);

    // The empty part between the two bars is the folder: the page proposes none. One entry also
    // shows that a click asks once.
    QCOMPARE(chooser_calls, QStringList{QStringLiteral("Save PDF||PDF Files (*.pdf)")});
    QVERIFY(MessageBoxes::shown().isEmpty());
    QCOMPARE(page_count(chosen), 1);
    const QString info = run(QStringLiteral("pdfinfo"), {chosen});
    // Letter paper in landscape, 11 by 8.5 inches. The positions below rely on the height of 612
    // points.
    QVERIFY2(info.contains(QStringLiteral("792 x 612 pts (letter)")), qPrintable(info));
    const QString fonts = run(QStringLiteral("pdffonts"), {chosen});
    QVERIFY2(fonts.contains(QStringLiteral("Roboto")) && fonts.contains(QStringLiteral(" yes ")), qPrintable(fonts));

    const QString text = pdf_text(chosen);
    for (const char *expected :
         {"www.kelm-assistant.example | KELM Investment Assistant", "Assets", "Liabilities",
          "Pension (Annuity): $7,721.73", "Fund (Financial Capitals): $1,234,567.89",
          "Mortgage (Amortizing Loan): $1,500,000.00", "Refund (Future Spending): $-20.50", "Net Worth: $-257,689.88",
          "Page 1", "*Disclaimer: Information provided is for general purposes only.",
          "Consult a professional for your specific item or needs."})
      QVERIFY2(text.contains(QString::fromUtf8(expected)),
               qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(QString::fromUtf8(expected), text)));

    // Positions as drawn (poppler measures from the top-left corner).
    const auto boxes = word_boxes(chosen, 1);
    const QRectF assets = boxes.value(QStringLiteral("Assets"));
    QVERIFY2(qAbs(assets.left() - 72) < 2.5, qPrintable(QString::number(assets.left())));
    // The baseline lies at 504 from the bottom, which is 108 from the top. A word box reaches a
    // little below the baseline for letters with descenders, so its lower edge may lie between 107
    // and 113.
    QVERIFY2(assets.bottom() > 612 - 504 - 1 && assets.bottom() < 612 - 504 + 5,
             qPrintable(QString::number(assets.bottom())));
    QVERIFY(qAbs(boxes.value(QStringLiteral("Liabilities")).left() - 468) < 2.5);
    // The disclaimer is right-aligned at 10 inches.
    QVERIFY2(qAbs(boxes.value(QStringLiteral("only.")).right() - 720) < 1.5,
             qPrintable(QString::number(boxes.value(QStringLiteral("only.")).right())));
    QVERIFY(qAbs(boxes.value(QStringLiteral("needs.")).right() - 720) < 1.5);
    // No leftovers of the atomic write beside the document.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("sheet.pdf")});

    // With this variable set to a folder, a copy of the document stays there after the temporary
    // folder is gone.
    const QString shots = qEnvironmentVariable("KELM_SHOTS_DIR");
    if (!shots.isEmpty()) QFile::copy(chosen, shots + QStringLiteral("/one_page.pdf"));
  }

  // In the written document too: the amount of a line with a 60-character name stands
  // whole inside the right margin.
  void long_line_in_the_document() {
    FinancialPlanning page;
    page.add_asset_item(QString(60, u'W'), QStringLiteral("Growing Cash Inflows"), 1234567.89, Json::object());
    page.add_liability_item(QString(60, u'M'), QStringLiteral("Credit Line-Outstanding Loan"), 2500000.0,
                            Json::object());
    chosen = tmp.filePath(QStringLiteral("long.pdf"));
    page.print_balance_sheet();
    QVERIFY(MessageBoxes::shown().isEmpty());
    const auto boxes = word_boxes(chosen, 1);
    // A space stands before the amount, so poppler reports the amount as a word of its own. If it
    // were cut or broken, no word would equal it, and the message lists the words that were found.
    QVERIFY2(boxes.contains(QStringLiteral("$1,234,567.89")), qPrintable(QStringList(boxes.keys()).join(u' ')));
    QVERIFY(boxes.value(QStringLiteral("$1,234,567.89")).right() <= 450.5);
    QVERIFY(boxes.contains(QStringLiteral("$2,500,000.00")));
    QVERIFY(boxes.value(QStringLiteral("$2,500,000.00")).right() <= 720.5);
  }

  // A name is cut only where its line would run past its column: the whole line when it
  // fits, else the longest start of the name that fits with "\u2026" and the rest of the line.
  void names_are_cut_only_where_the_column_is_full_data() {
    // The rows hold only input. The test works out from measured widths which form the line should
    // have, so a new row needs no expected text.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("liability");
    QTest::addColumn<QString>("type");
    QTest::addColumn<double>("amount");
    const QString credit = QStringLiteral("Credit Line-Outstanding Loan");
    const QString annuity = QStringLiteral("Annuity");
    QTest::newRow("Dispo, credit line") << "Dispo" << true << credit << -10709.0;
    QTest::newRow("Dispo, credit line, small") << "Dispo" << true << credit << -10.71;
    QTest::newRow("Dispo, credit line, thousands") << "Dispo" << true << credit << 1739.13;
    QTest::newRow("Miete, amortizing loan") << "Miete" << true << "Amortizing Loan" << 10709.0;
    QTest::newRow("Miete, asset") << "Miete" << false << annuity << -10709.0;
    QTest::newRow("Dispo, asset") << "Dispo" << false << "Growing Cash Inflows" << 10709.0;
    QTest::newRow("200 characters, asset") << QString(200, u'n') << false << annuity << 10709.0;
    QTest::newRow("200 characters, liability") << QString(200, u'n') << true << credit << -10709.0;
    // Names that just fit their column, and the same with one letter more.
    for (const bool liability : {false, true}) {
      const QString type = liability ? credit : annuity;
      const QString tail = QStringLiteral(" (") + type + QStringLiteral("): $-10,709.00");
      // The widths of the columns: 720 - 468 = 252 for liabilities and 450 - 72 = 378 for assets.
      const double room = liability ? 252.0 : 378.0;
      QString name = QStringLiteral("Girokonto");
      while (font_width(name + u'x' + tail) <= room) name += u'x';
      QTest::addRow("just fits, %s", liability ? "liability" : "asset") << name << liability << type << -10709.0;
      QTest::addRow("one too many, %s", liability ? "liability" : "asset")
          << name + u'x' << liability << type << -10709.0;
    }
  }
  void names_are_cut_only_where_the_column_is_full() {
    QFETCH(QString, name);
    QFETCH(bool, liability);
    QFETCH(QString, type);
    QFETCH(double, amount);
    FinancialPlanning page;
    if (liability)
      page.add_liability_item(name, type, amount, Json::object());
    else
      page.add_asset_item(name, type, amount, Json::object());
    // Every row writes to the same path, so each print after the first also replaces an existing
    // report.
    chosen = tmp.filePath(QStringLiteral("names.pdf"));
    page.print_balance_sheet();
    QVERIFY(MessageBoxes::shown().isEmpty());

    // The user's name tells the items apart; the type, one of the program's labels, gives
    // way first, down to "…"; only then is the name cut.
    const QString ellipsis(QChar(0x2026));
    // The item line is found by this ending, for example "): $-10,709.00". The closing bracket
    // keeps the net worth line out, which can show the same amount.
    const QString amount_tail = QStringLiteral("): ") + kelm::format_amount(amount);
    const double room = liability ? 252.0 : 378.0;
    QString printed;
    for (const QString &line : pdf_text(chosen).split(u'\n'))
      if (line.endsWith(amount_tail)) printed = line.trimmed();
    QVERIFY2(!printed.isEmpty(), qPrintable(pdf_text(chosen)));
    QVERIFY2(font_width(printed) <= room, qPrintable(printed));
    const QString whole = name + QStringLiteral(" (") + type + amount_tail;
    const QString head = name + QStringLiteral(" (");
    // Three outcomes, tried in the order in which text is given up: the whole line, a cut type
    // behind a whole name, and a cut name with the type reduced to the ellipsis. Each is chosen by
    // whether the next longer form fits the column.
    if (font_width(whole) <= room) {
      QCOMPARE(printed, whole);
    } else if (font_width(head + ellipsis + amount_tail) <= room) {
      QVERIFY2(printed.startsWith(head), qPrintable(printed));
      // What stands between the opening bracket and the amount, with the ellipsis at its end. For
      // "Credit…" that is 7 characters, so type.left(7) below is "Credit " and exactly one
      // character more than was kept.
      const QString shown_type = printed.mid(head.size()).chopped(amount_tail.size());
      QVERIFY2(shown_type.endsWith(ellipsis), qPrintable(printed));
      QVERIFY2(type.startsWith(shown_type.chopped(1)), qPrintable(printed));
      // One letter more of the type would not have fitted.
      QVERIFY2(font_width(head + type.left(shown_type.size()) + ellipsis + amount_tail) > room, qPrintable(printed));
    } else {
      const QString tail = QStringLiteral(" (") + ellipsis + amount_tail;
      QVERIFY2(printed.endsWith(ellipsis + tail), qPrintable(printed));
      // Takes off the tail and one character more, the ellipsis that marks the cut in the name.
      // What remains must be the start of the name.
      const QString kept = printed.chopped(tail.size() + 1);
      QVERIFY(name.startsWith(kept));
      // One letter more of the name would not have fitted.
      QVERIFY2(font_width(name.left(kept.size() + 1) + ellipsis + tail) > room, qPrintable(printed));
    }
    // Where it is drawn: inside its column, by the document's own word boxes.
    // (The item line is the only one above the net worth: baseline 468, 144 from the top.)
    QList<QRectF> amounts;
    // The net worth of a single asset is the same amount, so the word may occur twice. With one
    // item its baseline is 201.6 from the top, so the limit of 150 leaves just the item's own.
    for (const QRectF &box : word_boxes(chosen, 1).values(kelm::format_amount(amount)))
      if (box.bottom() < 150) amounts << box;
    QCOMPARE(amounts.size(), 1);
    QVERIFY2(amounts[0].right() <= (liability ? 720.5 : 450.5), qPrintable(QString::number(amounts[0].right())));
  }

  // Every text of the report stays on the page inside its column, cut with "\u2026" by the
  // same measure where it cannot: a net worth or an amount too long for its column, a long
  // site host.
  void every_text_stays_inside_the_margins() {
    // Makes a host of 129 characters, far more than fits in the 525.6 points between the start of
    // the site line at 194.4 and the right margin.
    qputenv("KELM_WEBSITE_BASE_URL", "https://" + QByteArray(60, 'w') + "." + QByteArray(60, 'k') + ".example/");
    FinancialPlanning page;
    // An asset of 1e300 and a liability of -1e300 give a net worth of 2e300. Each prints with
    // about 300 digits, so even the amounts have to be cut.
    page.add_asset_item(QStringLiteral("Dispo"), QStringLiteral("Annuity"), 1e300, Json::object());
    page.add_liability_item(QStringLiteral("Dispo"), QStringLiteral("Credit Line-Outstanding Loan"), -1e300,
                            Json::object());
    chosen = tmp.filePath(QStringLiteral("margins.pdf"));
    page.print_balance_sheet();
    // Put back before the first check, because a failed check leaves the function and the tests
    // after it would print the long host.
    qputenv("KELM_WEBSITE_BASE_URL", "https://www.kelm-assistant.example/start");
    QVERIFY(MessageBoxes::shown().isEmpty());
    const QString shots = qEnvironmentVariable("KELM_SHOTS_DIR");
    if (!shots.isEmpty()) {
      // QFile::copy does not overwrite, so a copy from an earlier run has to go first.
      QFile::remove(shots + QStringLiteral("/margins.pdf"));
      QFile::copy(chosen, shots + QStringLiteral("/margins.pdf"));
    }
    const auto boxes = word_boxes(chosen, 1);
    QVERIFY(!boxes.isEmpty());
    // Gathers every word that lies outside, so that one failure message names them all.
    QStringList outside;
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it) {
      const QRectF &box = it.value();
      // Between header and footer, the asset column ends a quarter inch before the liabilities.
      const bool asset_column = box.left() < 468 && box.top() > 100 && box.bottom() < 540;
      if (box.left() < 71.5 || box.right() > (asset_column ? 450.5 : 720.5))
        outside << it.key().left(20) + QStringLiteral(" ends at ") + QString::number(box.right());
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
    const QString text = pdf_text(chosen);
    // The start of the amount must survive the cut, along with its label. In the site line it is
    // the host that gives way, as the next two checks show: the words after the bar stay whole and
    // at least 40 letters of the host remain.
    QVERIFY2(text.contains(QStringLiteral("Net Worth: $2,000,000,")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("| KELM Investment Assistant")));
    QVERIFY(text.contains(QString(40, u'w')));
  }

  void long_sheet_breaks_pages() {
    FinancialPlanning page;
    // Eighteen assets are one more than the first page holds, so the last one takes the
    // liabilities and the net worth with it to page 2.
    for (int i = 1; i <= 18; ++i)
      page.add_asset_item(QStringLiteral("Asset %1").arg(i), QStringLiteral("Annuity"), 1000.0 * i, Json::object());
    for (int i = 1; i <= 3; ++i)
      page.add_liability_item(QStringLiteral("Debt %1").arg(i), QStringLiteral("Amortizing Loan"), 500.0,
                              Json::object());
    page.update_totals();
    chosen = tmp.filePath(QStringLiteral("long.pdf"));
    page.print_balance_sheet();
    QVERIFY(MessageBoxes::shown().isEmpty());
    QCOMPARE(page_count(chosen), 2);
    const QString first = pdf_text(chosen, 1);
    const QString second = pdf_text(chosen, 2);
    QVERIFY(first.contains(QStringLiteral("Asset 17 (Annuity): $17,000.00")));
    QVERIFY(!first.contains(QStringLiteral("Asset 18")));
    QVERIFY(!first.contains(QStringLiteral("Liabilities")));
    QVERIFY(first.contains(QStringLiteral("Page 1")));
    QVERIFY(second.contains(QStringLiteral("Asset 18 (Annuity): $18,000.00")));
    QVERIFY(second.contains(QStringLiteral("Liabilities")));
    QVERIFY(second.contains(QStringLiteral("Debt 3 (Amortizing Loan): $500.00")));
    // The assets add up to 1,000 * (1 + 2 + ... + 18) = 171,000, less three debts of 500. The
    // total includes the assets listed on the first page.
    QVERIFY(second.contains(QStringLiteral("Net Worth: $169,500.00")));
    QVERIFY(second.contains(QStringLiteral("Page 2")));
    QVERIFY(second.contains(QStringLiteral("KELM Investment Assistant")));
    const auto boxes = word_boxes(chosen, 2);
    QVERIFY(qAbs(boxes.value(QStringLiteral("Liabilities")).left() - 468) < 2.5);

    const QString shots = qEnvironmentVariable("KELM_SHOTS_DIR");
    if (!shots.isEmpty()) {
      QFile::remove(shots + QStringLiteral("/two_pages.pdf"));
      QFile::copy(chosen, shots + QStringLiteral("/two_pages.pdf"));
    }
  }

  // The dialog offers PDF files only: a name is written with ".pdf" unless it ends with it
  // already, in any case; a point inside the name (a date, a quarter) is part of the name.
  void file_name_gets_the_pdf_suffix_data() {
    // The first column is the name as the user gives it, the second the file that must exist
    // afterwards, both relative to the temporary folder.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << "report-without-extension" << "report-without-extension.pdf";
    QTest::newRow("pdf suffix") << "sheet-2.pdf" << "sheet-2.pdf";
    QTest::newRow("capital suffix") << "Sheet.PDF" << "Sheet.PDF";
    QTest::newRow("lower and capital suffix") << "sheet.Pdf" << "sheet.Pdf";
    QTest::newRow("a point inside") << "sheet.v2" << "sheet.v2.pdf";
    QTest::newRow("a date") << "Bilanz 18.12.2026" << "Bilanz 18.12.2026.pdf";
    QTest::newRow("a quarter") << "Q3.2026 report" << "Q3.2026 report.pdf";
    QTest::newRow("pdf inside") << "a.pdf.old" << "a.pdf.old.pdf";
    QTest::newRow("in a folder with a point") << "folder.d/report" << "folder.d/report.pdf";
  }
  void file_name_gets_the_pdf_suffix() {
    QFETCH(QString, typed);
    QFETCH(QString, written);
    // The folder must be there beforehand, since printing does not create one; the "bad-path" row
    // of failures() relies on that.
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("folder.d")));
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("Car"), QStringLiteral("Annuity"), 10.0, Json::object());
    chosen = tmp.filePath(typed);
    QTest::mouseClick(page.print_button, Qt::LeftButton);
    QVERIFY(MessageBoxes::shown().isEmpty());
    QCOMPARE(page_count(tmp.filePath(written)), 1);
    // When a suffix was added, no file may be left under the name as typed.
    if (written != typed) QVERIFY(!QFile::exists(chosen));
  }

  // The save dialog itself, answered by typing a name with a date in it while a file of
  // the name with ".pdf" is there already: the name written gets ".pdf" as above, and the
  // user is asked about replacing that file, not about the name as typed. (One dialog per
  // test: a second file dialog in the same process may never come up offscreen.)
  void the_save_dialog_completes_the_suffix() {
    const QString typed = QStringLiteral("Bilanz 18.12.2026");
    const QString written = QStringLiteral("Bilanz 18.12.2026.pdf");
    const QString existing = written;
    // A folder of its own: the names above are written by other tests too.
    const QDir folder(tmp.filePath(QStringLiteral("dialog")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    if (!existing.isEmpty()) {
      QFile old(folder.filePath(existing));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old");
    }
    // Takes away the prepared answer, so that the page opens a real file dialog.
    FileDialogs::set_chooser({});
    // Says yes to replacing the file. The answer Ok used elsewhere is none of the choices of a
    // yes-or-no question.
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &box) {
      return box.kind == kelm::ui::BoxKind::Question ? QMessageBox::Yes : QMessageBox::Ok;
    });
    FinancialPlanning page;
    QString filter;
    int dialogs = 0;
    // Set up before printing, because the print call does not return until the dialog is closed.
    // The dialog is therefore answered from within that call.
    when_dialog_opens([&](QDialog *dialog) {
      auto *files = qobject_cast<QFileDialog *>(dialog);
      if (!files) {
        // A dialog that is no file dialog is closed at once, so that it can't hold up the run, and
        // it is not counted.
        dialog->reject();
        return;
      }
      ++dialogs;
      filter = files->selectedNameFilter();
      // The folder comes first, because the plain file name selected next is taken relative to it.
      files->setDirectory(folder.path());
      files->selectFile(typed);
      // QFileDialog declares accept() as protected while it is public in QDialog. The call through
      // the base class still reaches the file dialog's own version, which does the checks on the
      // name.
      static_cast<QDialog *>(files)->accept();
    });
    page.print_balance_sheet();
    // The prepared chooser and answers return before the checks, so that a failure here does not
    // leave later tests waiting in a real dialog.
    answer_in_advance();
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    QCOMPARE(filter, QStringLiteral("PDF Files (*.pdf)"));
    QStringList asked;
    for (const auto &box : MessageBoxes::shown()) asked << box.title + QLatin1Char('|') + box.text;
    const QString question =
        QStringLiteral("Save PDF|") + written + QStringLiteral(" already exists.\nDo you want to replace it?");
    const QStringList expected_questions = existing == written ? QStringList{question} : QStringList();
    QCOMPARE(asked, expected_questions);
    QCOMPARE(dialogs, 1);
    // The old file held only the word "old", which is no PDF. One page under that name proves that
    // it was replaced.
    QCOMPARE(page_count(folder.filePath(written)), 1);
    if (existing != typed) QVERIFY(!QFile::exists(folder.filePath(typed)));
    if (!existing.isEmpty() && existing != written) {
      QFile old(folder.filePath(existing));
      QVERIFY(old.open(QIODevice::ReadOnly));
      QCOMPARE(old.readAll(), QByteArray("old"));
    }
  }

  void cancelled_dialog_writes_nothing() {
    FinancialPlanning page;
    chosen.clear();
    // Compared with the listing after the call, so the test does not depend on what earlier tests
    // left in the folder.
    const auto before = QDir(tmp.path()).entryList(QDir::Files);
    page.print_balance_sheet();
    QCOMPARE(chooser_calls.size(), 1);
    QVERIFY(MessageBoxes::shown().isEmpty());
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), before);
  }

  // Failures are reported, and a good file already at the path survives them.
  void failures_data() {
    QTest::addColumn<QString>("setup");
    QTest::newRow("missing font") << "no-font";
    QTest::newRow("missing logo") << "no-logo";
    QTest::newRow("folder does not exist") << "bad-path";
  }
  void failures() {
    QFETCH(QString, setup);
    FinancialPlanning page;
    page.add_asset_item(QStringLiteral("Car"), QStringLiteral("Annuity"), 10.0, Json::object());
    const QString home = QDir::currentPath();
    // An empty folder to serve as the working directory. The report finds its font and logo by
    // relative paths, so copying just one of them there makes the other the one that is missing.
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString target = tmp.filePath(QStringLiteral("existing-%1.pdf").arg(setup));
    {
      // The inner block closes the file, so its content is on disk before the report tries to
      // replace it.
      QFile f(target);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("%PDF-1.4 good old report");
    }
    chosen = target;
    if (setup == QLatin1String("no-font")) {
      QDir(cwd.path()).mkpath(QStringLiteral("images"));
      QVERIFY(QFile::copy(home + QStringLiteral("/images/logo.png"), cwd.filePath(QStringLiteral("images/logo.png"))));
      QVERIFY(QDir::setCurrent(cwd.path()));
    } else if (setup == QLatin1String("no-logo")) {
      QDir(cwd.path()).mkpath(QStringLiteral("fonts"));
      QVERIFY(QFile::copy(home + QStringLiteral("/fonts/Roboto-Regular.ttf"),
                          cwd.filePath(QStringLiteral("fonts/Roboto-Regular.ttf"))));
      QVERIFY(QDir::setCurrent(cwd.path()));
    } else {
      chosen = tmp.filePath(QStringLiteral("no/such/folder/report.pdf"));
    }
    page.print_balance_sheet();
    // Back before the checks: the second print below and the tests that follow need the real fonts
    // and images folders.
    QDir::setCurrent(home);

    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Error"));
    // The text after the colon depends on the cause, so the three rows share just this beginning.
    QVERIFY(MessageBoxes::shown()[0].text.startsWith(QStringLiteral("The PDF report could not be written: ")));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("%PDF-1.4 good old report"));
    QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("no/such/folder/report.pdf"))));
    // The page keeps working.
    chosen = tmp.filePath(QStringLiteral("after-%1.pdf").arg(setup));
    MessageBoxes::clear_shown();
    page.print_balance_sheet();
    QVERIFY(MessageBoxes::shown().isEmpty());
    QCOMPARE(page_count(chosen), 1);
  }

  // A report the disk cannot take whole (a real small tmpfs, or a file size limit that
  // stops the write a little short of the end): Print says it failed and why, and the
  // report already at the path stays byte for byte, with nothing beside it.
  void full_disk_data() {
    QTest::addColumn<bool>("small_disk");
    QTest::newRow("full disk") << true;
    QTest::newRow("file size limit") << false;
  }
  void full_disk() {
    QFETCH(bool, small_disk);
    FinancialPlanning page;
    for (int i = 1; i <= 30; ++i)
      page.add_asset_item(QStringLiteral("Asset %1").arg(i), QStringLiteral("Annuity"), 100.0 * i, Json::object());
    page.update_totals();
    // The size of this report, written where there is room.
    chosen = tmp.filePath(QStringLiteral("measure-%1.pdf").arg(small_disk));
    page.print_balance_sheet();
    QVERIFY(MessageBoxes::shown().isEmpty());
    const qint64 size = QFileInfo(chosen).size();
    QVERIFY(size > 1000);

    SmallDisk disk;
    QString folder = tmp.path();
    if (small_disk) {
      QString why;
      // Without the right to mount a file system this row is skipped with the reason, while the
      // row with the size limit can still run.
      if (!disk.mount(&why)) QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + why));
      folder = disk.path();
    }
    chosen = QDir(folder).filePath(QStringLiteral("report-%1.pdf").arg(small_disk));
    const QByteArray old("%PDF-1.4 good old report");
    {
      QFile f(chosen);
      QVERIFY(f.open(QIODevice::WriteOnly));
      QCOMPARE(f.write(old), old.size());
    }
    // Hidden files are listed too, so a temporary file with a leading dot would show up as a
    // difference afterwards.
    const QStringList files_before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // init() clears the message boxes but not the custom dialogs, and the check below expects none
    // from this print.
    kelm::planning::CustomDialog::clear_shown();
    {
      // Held in an optional because just one of the rows needs it. It ends with this block, so the
      // limit object covers the click and nothing after it.
      std::optional<FileSizeLimit> limit;
      if (small_disk)
        disk.fill(size - 100);
      else
        limit.emplace(static_cast<rlim_t>(size - 100));
      QTest::mouseClick(page.print_button, Qt::LeftButton);
    }
    disk.empty();

    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Error"));
    // The system's own words for the error, a full disk in one row and a file too large in the
    // other. They are fetched rather than written out because they follow the locale, and the test
    // runs in more than one.
    const QString reason = QString::fromLocal8Bit(std::strerror(small_disk ? ENOSPC : EFBIG));
    QCOMPARE(MessageBoxes::shown()[0].text, QStringLiteral("The PDF report could not be written: ") + reason);
    QVERIFY(kelm::planning::CustomDialog::shown().isEmpty());
    QFile f(chosen);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), files_before);
  }

  // A new report is the user's own document: readable as the user's umask allows, not
  // kept to its owner. A report written over another file keeps that file's mode.
  void report_permissions() {
    FinancialPlanning page;
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    chosen = tmp.filePath(QStringLiteral("new-report.pdf"));
    page.print_balance_sheet();
    QVERIFY(MessageBoxes::shown().isEmpty());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(chosen).constData(), &st), 0);
    // The lower twelve bits are the permissions, without the file type. With a umask of 022, for
    // example, the expected mode is 0644.
    QCOMPARE(st.st_mode & 07777, 0666 & ~mask);

    chosen = tmp.filePath(QStringLiteral("shared-report.pdf"));
    {
      QFile f(chosen);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("%PDF-1.4 old");
    }
    // Set with chmod, which the umask does not affect, so the file has exactly this mode before it
    // is replaced.
    QCOMPARE(::chmod(QFile::encodeName(chosen).constData(), 0640), 0);
    page.print_balance_sheet();
    QVERIFY(MessageBoxes::shown().isEmpty());
    // Makes sure the old content was really replaced; otherwise the unchanged mode below would
    // prove nothing.
    QCOMPARE(page_count(chosen), 1);
    QCOMPARE(::stat(QFile::encodeName(chosen).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t{0640});
  }
};

// Creates the application object that the widgets need and runs the tests. The class with Q_OBJECT
// is declared in a source file, so its generated moc code has to be included after it.
QTEST_MAIN(TestBalanceSheetReport)
#include "tst_balance_sheet_report.moc"
