// test-locales: C de_DE.UTF-8
// The progress page over a real store: which state it shows for each saved sheet, the
// warnings it gives for data it cannot use, the button swap, "Go!", the two charts'
// bars, colours and legend, and the hover notes (through real pointer moves too).
// test-locales: C de_DE.UTF-8
#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>

#include "KELM_ProgressTracking/financial_visualization.h"
#include "KELM_ProgressTracking/hover_note.h"
#include "core/store.h"
#include "store_helpers.h"
#include "core/stored_sheet.h"
#include "object_census.h"
#include "ui/common/message_boxes.h"

using kelm::FinancialVisualization;
using kelm::Store;
using kelm::ui::MessageBoxes;
using PageDisplay = FinancialVisualization::Display;
namespace keys = kelm::keys;
namespace progress = kelm::progress;

// Lets the page's display state be a column type in the data tables below, for both addColumn and
// QFETCH. The macro has to stand at global scope, hence the qualified name and not the PageDisplay
// alias.
Q_DECLARE_METATYPE(FinancialVisualization::Display)

namespace {

// Expected when a whole list is refused. A single item that fails to convert is reported with its
// own line instead, so the two kinds of warning can be told apart by their text.
const char kDataErrorText[] = "Failed to load financial data. Please ensure your data is saved correctly.";

// Three payments of 100 at 5 percent: 95.24 + 90.70 + 86.38 = 272.32. With start_period 0 they
// fall in periods 1 to 3. Amounts in parameters are JSON strings, while present_value is a number.
const char kAnnuity[] =
    R"({"name": "Rent", "type": "Annuity", "present_value": 272.32,
        "parameters": {"cash_flow": "100", "discount_rate": "5", "periods": "3", "start_period": "0"}})";
// Pays only in its third period, so the timeline must keep the zero periods before it as bars of
// their own.
const char kLateAsset[] =
    R"({"name": "Bonus", "type": "Custom Cash Inflow", "present_value": 80.0,
        "parameters": {"cash_flows": ["0", "0", "100"], "rates": ["5", "5", "5"], "future_value": "0"}})";
// The whole balance falls due in the period after start_period: start 0 puts -40 in period 1.
const char kCreditLine[] =
    R"({"name": "Card", "type": "Credit Line-Outstanding Loan", "present_value": 40.0,
        "parameters": {"credit_limit": "500", "current_balance": "40", "interest_rate": "20", "start_period": "0"}})";
// Growth 0 keeps all three outflows at 50, which makes the cumulative sums easy to follow: 150,
// 100, 50, 0.
const char kSpending[] =
    R"({"name": "School", "type": "Future Spending", "present_value": 140.0,
        "parameters": {"initial_cash_flow": "50", "growth_rate": "0", "discount_rate": "5", "periods": "3", "start_period": "0"}})";
// The fraction in periods is what stops the conversion. The missing discount_rate is not the
// cause: the "Old" row further down lacks it too and expects no warning.
const char kBrokenAnnuity[] =
    R"({"name": "Broken", "type": "Annuity", "present_value": 1.0,
        "parameters": {"cash_flow": "100", "periods": "3.5", "start_period": "0"}})";

// Joins the items into JSON array text without checking them, so a test can slip in something that
// is not a record: list({"3"}) gives [3].
QString list(std::initializer_list<const char *> items) {
  QStringList parts;
  for (const char *item : items) parts << QString::fromUtf8(item);
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Stores the texts as they are, which is how damaged JSON reaches the page. A page that already
// exists takes no notice until its next redraw, so tests save first and then build the page or
// call update_plot.
void save_sheet(const QString &assets, const QString &liabilities) {
  Store store = Store::credentials();
  store.set(keys::assets, assets);
  store.set(keys::liabilities, liabilities);
  store.sync();
}

// Widgets held by the frame's layout, in order (the button row is a layout, not a widget).
QList<QWidget *> layout_widgets(FinancialVisualization &page) {
  QList<QWidget *> out;
  // widget() is null for an item that is a nested layout, so the button row at index 0 is skipped
  // and the canvas comes out first.
  for (int i = 0; i < page.background_layout->count(); ++i)
    if (QWidget *w = page.background_layout->itemAt(i)->widget()) out << w;
  return out;
}

// Counts the boxes recorded since the last clear_shown(). Boxes pile up over several redraws, so
// tests compare exact numbers to catch a repeated warning as well as a missing one.
int data_errors() {
  int n = 0;
  for (const auto &box : MessageBoxes::shown())
    if (box.title == QLatin1String("Data Error")) ++n;
  return n;
}

// Looks only at direct children of the chart and picks the notes by type, as a chart also has
// other graphics items as children. Tests use the count to show that a note is moved and not
// duplicated.
QList<progress::HoverNote *> notes(QChart *chart) {
  QList<progress::HoverNote *> out;
  for (QGraphicsItem *item : chart->childItems())
    if (auto *note = dynamic_cast<progress::HoverNote *>(item)) out << note;
  return out;
}

// Where bar `index` of the chart on show is, in the canvas viewport.
QPoint bar_centre(FinancialVisualization &page, int index, double height) {
  // Half the height aims at the middle of the bar, away from its edges: a bar of 50 is hit at
  // value 25. The point goes from axis values to chart, scene and viewport coordinates, so the
  // chart must be laid out first. The index equals the period, also on the timeline, whose first
  // bar is period 1.
  const QPointF in_chart = page.figure->mapToPosition(QPointF(index, height / 2), page.drawn.bars);
  return page.canvas->mapFromScene(page.figure->mapToScene(in_chart));
}

}  // namespace

// Each test fills the settings store, builds a page, whose constructor reads the store and draws
// the timeline, and then checks the page's public members and the recorded message boxes. Later
// changes to the store show up only after another redraw. The store and the box record are shared
// by all tests in the process, so init() resets both before each test function and each data row.
class TestProgressPage : public QObject {
  Q_OBJECT

  void show_and_settle(FinancialVisualization &page) {
    // Plot area, bar positions and visible legend markers can be relied on only once the window is
    // exposed and pending layout events have run. Tests that check geometry or send pointer moves
    // call this before they look.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
  }

 private slots:
  void init() {
    // Removes the keys themselves and does not store empty lists, which is the starting point that
    // the "no keys" row and the empty-state tests rely on.
    Store::credentials().raw().clear();
    // Answers each box at once. A real modal warning would wait for a click and hang the run.
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    MessageBoxes::clear_shown();
  }

  // A settings file larger than KELM reads: the page shows its empty state and says that
  // it could not read the file, which file, and what to do.
  void oversized_settings_file_is_told() {
    const QByteArray content = make_oversized_credentials();
    // An empty result means that the large file could not be made, so the test stops before it
    // judges the page.
    QVERIFY(!content.isEmpty());
    const QString path = Store::credentials().file_name();
    // Runs on every way out, including the early return of a failed check, so the oversized file
    // cannot spoil later tests. It holds path by reference, so path must be declared before it.
    const auto remove_it = qScopeGuard([&path] { QFile::remove(path); });
    FinancialVisualization page;
    QCOMPARE(page.display, FinancialVisualization::Display::EmptyState);
    QCOMPARE(data_errors(), 1);
    const QString said = MessageBoxes::shown()[0].text;
    QVERIFY2(said.contains(QStringLiteral("could not be read")), qPrintable(said));
    QVERIFY2(said.contains(path), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("move it aside")), qPrintable(said));
    // Told once: switching charts does not bring the box back.
    page.show_second_graph();
    page.show_first_graph();
    QCOMPARE(data_errors(), 1);
  }

  // The page is never shown here, so the sizes must already hold after construction. The store is
  // empty, which means the button states and counters checked below hold for the empty state too.
  void built_as_described() {
    FinancialVisualization page;
    QCOMPARE(page.background_frame->size(), QSize(1240, 800));
    QCOMPARE(page.canvas->size(), QSize(1200, 700));
    QCOMPARE(page.button1->text(), QStringLiteral("Cash Flow Timelines"));
    QCOMPARE(page.button2->text(), QStringLiteral("Cumulative Cash Outflow Burden"));
    QCOMPARE(page.button1->size(), QSize(250, 50));
    QCOMPARE(page.button2->size(), QSize(250, 50));
    // The button of the chart on show is the disabled one; the page starts with the timeline, so
    // that is button1.
    QVERIFY(!page.button1->isEnabled());
    QVERIFY(page.button2->isEnabled());
    QCOMPARE(page.custom_font.pointSize(), 10);
    QCOMPARE(page.last_plotted_index, 0);
    // The constructor's own update_plot(0) counts as the first plot, even though an empty store
    // gives no chart to draw.
    QCOMPARE(page.plot_count, 1);
    // The page fits the main window's 1240x800 stack.
    QCOMPARE(page.layout->sizeHint(), QSize(1240, 800));
  }

  void state_follows_the_store_data() {
    // When false, the row leaves the store as init() left it, without the two keys. The
    // warning_text column is only looked at in rows that expect a warning, and only as a part of
    // the box text.
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("assets");
    QTest::addColumn<QString>("liabilities");
    QTest::addColumn<PageDisplay>("display");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<QString>("warning_text");
    QTest::newRow("no keys") << false << ""
                             << "" << PageDisplay::EmptyState << 0 << "";
    QTest::newRow("both empty") << true << "[]"
                                << "[]" << PageDisplay::EmptyState << 0 << "";
    // One list with an item is enough for a chart; the empty state needs both lists to be empty or
    // one of them to be unreadable.
    QTest::newRow("assets empty, one liability")
        << true << "[]" << list({kCreditLine}) << PageDisplay::Timeline << 0 << "";
    QTest::newRow("one asset, liabilities empty")
        << true << list({kAnnuity}) << "[]" << PageDisplay::Timeline << 0 << "";
    // The liability is valid, yet the page must not draw half a sheet: one unreadable list
    // discards both.
    QTest::newRow("assets not JSON") << true << "not json" << list({kCreditLine}) << PageDisplay::EmptyState << 1
                                     << kDataErrorText;
    QTest::newRow("liabilities not JSON")
        << true << list({kAnnuity}) << "[{" << PageDisplay::EmptyState << 1 << kDataErrorText;
    // An object parses as JSON, so this row reaches the check on the kind of value and not the
    // parser's error.
    QTest::newRow("JSON but not a list") << true << "{}"
                                         << "[]" << PageDisplay::EmptyState << 1 << kDataErrorText;
    QTest::newRow("empty text") << true << ""
                                << "[]" << PageDisplay::EmptyState << 1 << kDataErrorText;
    // The broken item comes first and the good one is still drawn. Items are numbered from 1 in
    // the warning, so index 0 is told as "Asset 1".
    QTest::newRow("one item does not convert")
        << true << list({kBrokenAnnuity, kAnnuity}) << "[]" << PageDisplay::Timeline << 1 << "Asset 1 \"Broken\"";
    // Sheets of earlier installations hold NaN and Infinity for values they had none for.
    QTest::newRow("non-finite words of an earlier installation")
        << true
        << R"([{"name": "Old", "type": "Annuity", "present_value": NaN, "parameters": {"cash_flow": "100", "periods": "3", "start_period": "0"}}])"
        << R"([{"name": "Debt", "type": "Credit Line-Outstanding Loan", "present_value": -Infinity, "parameters": {"current_balance": "40"}}])"
        << PageDisplay::Timeline << 0 << "";
    // Each list has an item that fails, but only one box is expected. The lists do parse and are
    // not empty, so the page stays on the timeline and does not fall back to the empty state.
    QTest::newRow("no item converts") << true << list({kBrokenAnnuity}) << list({"3"}) << PageDisplay::Timeline << 1
                                      << "Liability 1: the item is not a record";
  }
  void state_follows_the_store() {
    QFETCH(bool, write);
    QFETCH(QString, assets);
    QFETCH(QString, liabilities);
    QFETCH(PageDisplay, display);
    QFETCH(int, warnings);
    QFETCH(QString, warning_text);
    if (write) save_sheet(assets, liabilities);

    FinancialVisualization page;  // update_plot(0) runs in the constructor and never throws
    QCOMPARE(page.display, display);
    QCOMPARE(data_errors(), warnings);
    // A failed count above has already ended the test, so first() has a box to return here.
    if (warnings) {
      const auto box = MessageBoxes::shown().first();
      QCOMPARE(box.kind, kelm::ui::BoxKind::Warning);
      QVERIFY2(box.text.contains(warning_text), qPrintable(box.text));
    }
    const bool empty = display == PageDisplay::EmptyState;
    // isHidden() tells whether the child itself was hidden. isVisible() would be false for all of
    // them, because the page is never shown in this test.
    QCOMPARE(page.canvas->isHidden(), empty);
    QCOMPARE(page.button1->isHidden(), empty);
    QCOMPARE(page.button2->isHidden(), empty);
    QCOMPARE(bool(page.placeholder_widget), empty);
    if (empty) {
      // Nothing of a list that did parse is used when the other did not.
      QVERIFY(page.assets.empty());
      QVERIFY(page.liabilities.empty());
    }
  }

  // Every chart the page makes goes with the page: none is left behind unowned.
  void no_chart_outlives_the_page() {
    save_sheet(list({kAnnuity}), "[]");
    // Declared outside the inner block so that it can still be asked after the page is destroyed.
    ObjectCensus census;
    {
      FinancialVisualization page;
      QCOMPARE(census.alive<QChart>(), 1);
      // The test does not return to the event loop between these redraws and the count, so a count
      // of 1 means that each replaced chart went during the redraw itself.
      page.show_second_graph();
      page.update_plot(0);
      QCOMPARE(census.alive<QChart>(), 1);
    }
    // Carries out pending deleteLater() calls for all objects, so a chart that is merely waiting
    // for deletion does not count as left behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(census.alive<QChart>(), 0);
  }

  void empty_state_placeholder() {
    FinancialVisualization page;
    QVERIFY(page.plan_button);
    QCOMPARE(page.plan_button->text(), QStringLiteral("Go!"));
    QVERIFY(page.bg_label);
    QVERIFY(!page.bg_label->pixmap().isNull());
    const QSize picture = page.bg_label->pixmap().size();
    // The picture is scaled to fit into 1200x700: one side reaches its limit and the other stays
    // within it. A picture twice as wide as high would come out as 1200x600.
    QVERIFY(picture.width() == 1200 || picture.height() == 700);
    QVERIFY(picture.width() <= 1200 && picture.height() <= 700);

    QSignalSpy spy(&page, &FinancialVisualization::switch_widget_signal);
    QTest::mouseClick(page.plan_button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    // The first first() is the emission, the second its first argument: the name of the widget to
    // switch to.
    QCOMPARE(spy.first().first().toString(), QStringLiteral("Financial_Planning_Widget"));
  }

  // The constructor and the two calls enter the empty state three times. The layout must hold a
  // single placeholder straight away, while the old ones may live until the event loop runs. The
  // three buttons left at the end are the two chart buttons and one "Go!".
  void repeated_empty_calls_leave_one_placeholder() {
    FinancialVisualization page;
    page.update_plot(0);
    page.update_plot(0);
    const QList<QWidget *> widgets = layout_widgets(page);
    QCOMPARE(widgets.size(), 2);
    // The canvas keeps its place in the layout while hidden, so a later chart needs no rebuilding
    // of the page.
    QCOMPARE(widgets[0], page.canvas);
    QCOMPARE(widgets[1], page.placeholder_widget.data());
    QCOMPARE(page.background_layout->itemAt(0)->layout(), page.button_layout);
    // Earlier placeholders go once control returns to the event loop.
    QTRY_COMPARE(page.findChildren<QPushButton *>().size(), 3);
  }

  // Walks one page through timeline, cumulative chart, refresh, empty sheet and back. The steps
  // build on each other: the click on button2 sets the enabled states that the later checks expect
  // to survive.
  void buttons_swap_and_survive_an_empty_sheet() {
    save_sheet(list({kAnnuity}), "[]");
    FinancialVisualization page;
    QCOMPARE(page.display, PageDisplay::Timeline);

    QTest::mouseClick(page.button2, Qt::LeftButton);
    QCOMPARE(page.display, PageDisplay::Cumulative);
    QCOMPARE(page.last_plotted_index, 1);
    QVERIFY(page.button1->isEnabled());
    QVERIFY(!page.button2->isEnabled());

    // The main window's refresh draws the timeline and leaves the buttons alone.
    page.update_plot(0);
    QCOMPARE(page.display, PageDisplay::Timeline);
    QVERIFY(!page.button2->isEnabled());

    // Saving alone changes nothing on the page; the update_plot(0) that follows reads the new
    // sheet.
    save_sheet("[]", "[]");
    page.update_plot(0);
    QCOMPARE(page.display, PageDisplay::EmptyState);
    QVERIFY(page.placeholder_widget);

    save_sheet("[]", list({kCreditLine}));
    page.update_plot(0);
    QCOMPARE(page.display, PageDisplay::Timeline);
    // The placeholder must be out of the layout as soon as a chart returns, without waiting for
    // the event loop.
    QCOMPARE(layout_widgets(page), (QList<QWidget *>{page.canvas}));
    QVERIFY(!page.button1->isHidden() && !page.button2->isHidden() && !page.canvas->isHidden());
    // Hiding and showing the buttons must not reset them: button2 has been the disabled one since
    // the click, although the timeline is on show.
    QVERIFY(page.button1->isEnabled());
    QVERIFY(!page.button2->isEnabled());

    QTest::mouseClick(page.button1, Qt::LeftButton);
    QCOMPARE(page.display, PageDisplay::Timeline);
    QVERIFY(!page.button1->isEnabled());
    QVERIFY(page.button2->isEnabled());
  }

  // Three warnings: one from the constructor and one from each refresh. The damaged list is
  // reported each time it is read, yet the layout still ends with just the canvas and one
  // placeholder.
  void every_refresh_warns_again() {
    save_sheet("{broken", "[]");
    FinancialVisualization page;
    page.update_plot(0);
    page.update_plot(0);
    QCOMPARE(data_errors(), 3);
    QCOMPARE(page.display, PageDisplay::EmptyState);
    QCOMPARE(layout_widgets(page).size(), 2);
  }

  // Index 2 belongs to no chart. With usable data this is not the empty state: the canvas stays,
  // with two axes, no series and no warning. The same display value stands for a refused chart,
  // but that one comes with a warning.
  void other_index_gives_an_empty_plot_area() {
    save_sheet(list({kAnnuity}), "[]");
    FinancialVisualization page;
    page.update_plot(2);
    QCOMPARE(page.display, PageDisplay::BlankPlot);
    QVERIFY(page.figure->series().isEmpty());
    QCOMPARE(page.figure->axes().size(), 2);
    QVERIFY(!page.canvas->isHidden());
    QCOMPARE(data_errors(), 0);
  }

  void timeline_chart() {
    save_sheet(list({kLateAsset}), list({kCreditLine}));
    FinancialVisualization page;
    show_and_settle(page);  // legend markers count as visible only on a shown chart
    QCOMPARE(page.display, PageDisplay::Timeline);
    QCOMPARE(page.figure->title(), QStringLiteral("Net Cash Flow Timelines"));
    // Period 1 holds the credit line's -40, period 2 nothing, period 3 the asset's 100. The
    // parentheses around the list keep its commas from being read as further macro arguments.
    QCOMPARE(progress::bar_heights(page.drawn), (QList<QPointF>{{1, -40}, {2, 0}, {3, 100}}));
    // A sum of zero takes the positive colour, as the middle bar shows.
    QCOMPARE(progress::bar_colours(page.drawn),
             (QList<QColor>{progress::negative_colour(), progress::positive_colour(), progress::positive_colour()}));
    QCOMPARE(page.drawn.bars->barWidth(), 0.6);

    const auto horizontal = page.figure->axes(Qt::Horizontal);
    const auto vertical = page.figure->axes(Qt::Vertical);
    QCOMPARE(horizontal.size(), 1);
    QCOMPARE(vertical.size(), 1);
    QCOMPARE(horizontal.first()->titleText(), QStringLiteral("Time Periods"));
    QCOMPARE(vertical.first()->titleText(), QStringLiteral("Net Cash Flow"));
    QVERIFY(!horizontal.first()->isGridLineVisible());
    QVERIFY(!vertical.first()->isGridLineVisible());
    // Every bar lies inside the x range.
    auto *x = qobject_cast<QValueAxis *>(horizontal.first());
    // Bars are 0.6 wide, so each reaches 0.3 to both sides of its period: the axis must start
    // below 0.7 and end above 3.3. A start above 0 leaves no slot for a period 0.
    QVERIFY(x->min() < 1 - 0.3 && x->max() > 3 + 0.3 && x->min() > 0);

    QVERIFY(page.drawn.zero_line);
    QCOMPARE(page.drawn.zero_line->pen().color(), QColor(QStringLiteral("lightgray")));
    QCOMPARE(page.drawn.zero_line->pen().style(), Qt::DashLine);
    QCOMPARE(page.drawn.zero_line->pen().widthF(), 1.0);
    QCOMPARE(page.drawn.zero_line->at(0).y(), 0.0);

    QStringList labels;
    QList<QColor> colours;

    // Only visible markers count. Exactly two labels must remain, so the zero line may not add a
    // visible entry of its own.
    for (QLegendMarker *marker : page.figure->legend()->markers())
      if (marker->isVisible()) {
        labels << marker->label();
        colours << marker->brush().color();
      }
    QCOMPARE(labels, (QStringList{"Positive Net Cash Flow", "Negative Net Cash Flow"}));
    // Literal colours, unlike the bar check above, so a change in the colour helpers is noticed
    // here.
    QCOMPARE(colours, (QList<QColor>{QColor(0, 191, 255), QColor(255, 82, 82)}));
    QVERIFY(page.figure->legend()->isVisible());
  }

  void cumulative_chart() {
    save_sheet("[]", list({kSpending}));
    FinancialVisualization page;
    page.show_second_graph();
    QCOMPARE(page.display, PageDisplay::Cumulative);
    QCOMPARE(page.figure->title(), QStringLiteral("Cumulative Cash Outflow Burden Over Time"));
    // Each bar is the sum of the outflows still to come after its period. Three payments of 50
    // give 150 at period 0 and 0 at period 3, hence four bars for three periods.
    QCOMPARE(progress::bar_heights(page.drawn), (QList<QPointF>{{0, 150}, {1, 100}, {2, 50}, {3, 0}}));
    QCOMPARE(progress::bar_colours(page.drawn), QList<QColor>(4, progress::negative_colour()));
    QCOMPARE(page.figure->axes(Qt::Vertical).first()->titleText(), QStringLiteral("Cumulative Cash Outflow Burden"));
    QCOMPARE(page.figure->axes(Qt::Horizontal).first()->titleText(), QStringLiteral("Time Periods"));
    QVERIFY(!page.figure->legend()->isVisible());
    QVERIFY(!page.drawn.zero_line);
  }

  // A loan at zero interest adds no periods here, despite its "periods" of 9. The timeline then
  // falls back to 30 zero bars, periods 1 to 30, and the cumulative chart has 31 because it starts
  // at 0.
  void items_without_periods_give_thirty() {
    const char *loan_without_interest =
        R"({"name": "Family", "type": "Amortizing Loan", "present_value": 0.0,
            "parameters": {"loan_amount": "900", "interest_rate": "0", "periods": "9", "start_period": "0"}})";
    save_sheet("[]", list({loan_without_interest}));
    FinancialVisualization page;
    QCOMPARE(progress::bar_heights(page.drawn).size(), 30);
    QCOMPARE(progress::bar_heights(page.drawn).last(), QPointF(30, 0));
    page.show_second_graph();
    QCOMPARE(progress::bar_heights(page.drawn).size(), 31);
  }

  // Amounts near the largest double are accepted by the item dialogs; their bars must
  // get a finite value axis that holds them, or the chart is refused with a warning.
  void huge_amounts_data() {
    QTest::addColumn<QString>("assets");
    QTest::addColumn<QString>("liabilities");
    // The charts are judged apart because they draw different sums: the timeline nets inflows
    // against outflows, the cumulative chart adds up outflows only.
    QTest::addColumn<bool>("timeline_refused");
    QTest::addColumn<bool>("cumulative_refused");
    auto income = [](const char *amount) {
      // The amount goes in as text, so it passes through the page's own number conversion just
      // like a stored sheet.
      return QStringLiteral(R"({"name": "Big", "type": "Annuity", "present_value": 0.0,
            "parameters": {"cash_flow": "%1", "discount_rate": "5", "periods": "2", "start_period": "0"}})")
          .arg(QLatin1String(amount));
    };
    auto debt = [](const char *amount) {
      return QStringLiteral(R"({"name": "Debt", "type": "Credit Line-Outstanding Loan", "present_value": 0.0,
            "parameters": {"credit_limit": "1", "current_balance": "%1", "interest_rate": "1", "start_period": "2"}})")
          .arg(QLatin1String(amount));
    };
    auto one = [](const QString &item) { return QLatin1Char('[') + item + QLatin1Char(']'); };
    QTest::newRow("large inflow") << one(income("4e307")) << "[]" << false << false;
    QTest::newRow("large outflow") << "[]" << one(debt("4e307")) << false << false;
    // The income fills periods 1 and 2, the debt falls in period 3. Each passes alone, but the
    // axis would have to span from -4e307 to 4e307, which is refused. The cumulative chart sees
    // only the debt and is drawn.
    QTest::newRow("inflow and outflow too far apart") << one(income("4e307")) << one(debt("4e307")) << true << false;
    // The cumulative chart ignores inflows, so only the timeline is refused; the same amount as an
    // outflow in the next row stops both.
    QTest::newRow("inflow near the largest double") << one(income("1.7e308")) << "[]" << true << false;
    QTest::newRow("outflow near the largest double") << "[]" << one(debt("1.7e308")) << true << true;
    // Below the smallest normal double, yet not zero: the axis must still get a minimum below its
    // maximum.
    QTest::newRow("tiny inflow") << one(income("1e-320")) << "[]" << false << false;
    QTest::newRow("small inflow") << one(income("3e-9")) << "[]" << false << false;
  }
  void huge_amounts() {
    QFETCH(QString, assets);
    QFETCH(QString, liabilities);
    QFETCH(bool, timeline_refused);
    QFETCH(bool, cumulative_refused);
    // Turns a chart library message about a bad axis range into a test failure. It must be set
    // before the page is built, since the constructor already draws.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("invalid range|NaN")));
    save_sheet(assets, liabilities);
    FinancialVisualization page;
    for (int index : {0, 1}) {
      // Drops the constructor's warning in the first round and the timeline's in the second, so
      // the count below belongs to this one redraw.
      MessageBoxes::clear_shown();
      page.update_plot(index);
      const bool refused = index == 0 ? timeline_refused : cumulative_refused;
      QCOMPARE(page.display == PageDisplay::BlankPlot, refused);
      QCOMPARE(data_errors(), refused ? 1 : 0);
      // A refused chart has no bars to hold against an axis.
      if (refused) continue;
      auto *y = qobject_cast<QValueAxis *>(page.figure->axes(Qt::Vertical).first());
      QVERIFY(y);
      QVERIFY2(std::isfinite(y->min()) && std::isfinite(y->max()) && y->min() < y->max(),
               qPrintable(QString::asprintf("%g .. %g", y->min(), y->max())));
      for (const QPointF &bar : progress::bar_heights(page.drawn))
        QVERIFY2(bar.y() >= y->min() && bar.y() <= y->max(), qPrintable(QString::asprintf("%g", bar.y())));
      // Labels stay short: no hundreds of digits.
      QVERIFY2(y->labelFormat().size() < 8, qPrintable(y->labelFormat()));
    }
  }

  // The progress page reads a stored list up to the item bound; one item more is refused
  // as the page refuses a damaged sheet, and the store keeps it. A name of megabytes in a
  // failure note is cut. The time the page takes is printed for the record.
  void stored_sheet_bounds_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("read");
    // The bound is inclusive. The casts give the values the column's declared int type, which the
    // table insists on.
    QTest::newRow("at the item bound") << int(kelm::kMaxStoredItems) << true;
    QTest::newRow("one more") << int(kelm::kMaxStoredItems) + 1 << false;
  }
  void stored_sheet_bounds() {
    QFETCH(int, count);
    QFETCH(bool, read);
    QStringList items;
    // The first item fails through its fractional periods and has a name of 3,145,728 characters,
    // so the failure note would be megabytes long if the name were not cut.
    items << QStringLiteral("{\"name\": \"%1\", \"type\": \"Annuity\", \"present_value\": 1.0, "
                            "\"parameters\": {\"cash_flow\": \"100\", \"periods\": \"3.5\"}}")
                 .arg(QString(3 * 1024 * 1024, u'n'));
    // Starts at 1 because the failing item already takes one place: count items in all, of which
    // count - 1 convert.
    for (int i = 1; i < count; ++i)
      items << QStringLiteral("{\"name\": \"Rent\", \"type\": \"Annuity\", \"present_value\": 1.0, "
                              "\"parameters\": {\"cash_flow\": \"100\", \"discount_rate\": \"5\", "
                              "\"periods\": \"1000\", \"start_period\": \"0\"}}");
    const QString assets = QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    save_sheet(assets, QStringLiteral("[]"));
    QElapsedTimer timer;
    timer.start();
    FinancialVisualization page;
    // Only the construction is timed, and no limit is set, so a slow machine does not fail the
    // test.
    qInfo("%d stored items of up to 1000 periods: progress page built in %lld ms", count,
          static_cast<long long>(timer.elapsed()));
    // Checked before the two cases part: reading, or refusing to read, must leave the stored text
    // exactly as it was.
    QCOMPARE(Store::credentials().text(keys::assets), assets);
    if (!read) {
      QCOMPARE(data_errors(), 1);
      QCOMPARE(MessageBoxes::shown()[0].text, QString::fromLatin1(kDataErrorText));
      QVERIFY(page.schedules.assets.isEmpty());
      return;
    }
    QCOMPARE(page.schedules.assets.size(), count - 1);
    // All the valid items cover the same periods 1 to 1000, so their sums share 1000 entries
    // however many items there are.
    QCOMPARE(page.timeline_series.net_cash_flows.size(), 1000);
    QCOMPARE(page.schedules.failures.size(), 1);
    QCOMPARE(page.schedules.failures[0].name.size(), kelm::kMaxStoredNameShown);
    QCOMPARE(data_errors(), 1);
    QVERIFY(MessageBoxes::shown()[0].text.size() < 1000);
  }

  void hover_notes() {
    const char *income =
        R"({"name": "Job", "type": "Annuity", "present_value": 0.0,
            "parameters": {"cash_flow": "100", "discount_rate": "5", "periods": "30", "start_period": "0"}})";
    const char *spending =
        R"({"name": "Home", "type": "Future Spending", "present_value": 0.0,
            "parameters": {"initial_cash_flow": "50", "growth_rate": "0", "discount_rate": "5", "periods": "30", "start_period": "0"}})";
    save_sheet(list({income}), list({spending}));  // net 50 in periods 1..30; burden 1500 at 0 down to 0
    FinancialVisualization page;
    show_and_settle(page);

    // The first set holds the positive bars and the last the negative ones. The signals are
    // emitted by hand, with the period as index, so the note's text and place can be checked
    // without pointer timing.
    QBarSet *positive = page.drawn.sets.first();
    emit positive->hovered(true, 2);
    QVERIFY(page.hover_note);
    QCOMPARE(page.hover_note->text(), QStringLiteral("Period: 2\nNet Cash Flow: 50.00"));
    QCOMPARE(page.hover_note->face_colour(), QColor(Qt::white));
    // Leaving the bar keeps the note; another bar moves the one note.
    emit positive->hovered(false, 2);
    QCOMPARE(page.hover_note->text(), QStringLiteral("Period: 2\nNet Cash Flow: 50.00"));
    emit positive->hovered(true, 30);
    QCOMPARE(page.hover_note->text(), QStringLiteral("Period: 30\nNet Cash Flow: 50.00"));
    QCOMPARE(notes(page.figure).size(), 1);
    // The last bar is at the right edge: the note turns left to stay inside the plot.
    QVERIFY(page.figure->plotArea().contains(page.hover_note->box()));
    QVERIFY(page.hover_note->box().right() < page.hover_note->anchor().x());

    page.show_second_graph();
    QCoreApplication::processEvents();  // lets the new chart lay out its plot area
    // The note belongs to the chart it was made for; the new chart starts without one until a bar
    // is hovered.
    QCOMPARE(notes(page.figure).size(), 0);
    emit page.drawn.sets.first()->hovered(true, 0);
    // All 30 payments of 50 are still to come at period 0: 1500. After period 15 there are 15
    // left, which gives the 750 further down.
    QCOMPARE(page.hover_note->text(), QStringLiteral("Period: 0\nCumulative Outflow Burden: 1500.00"));
    QVERIFY(page.figure->plotArea().contains(page.hover_note->box()));
    // The first bar is at the left edge, so the note opens to the right, the mirror of the last
    // timeline bar above.
    QVERIFY(page.hover_note->box().left() > page.hover_note->anchor().x());
    // A low bar in the middle: the note sits above its end, to the right.
    emit page.drawn.sets.first()->hovered(true, 15);
    QCOMPARE(page.hover_note->text(), QStringLiteral("Period: 15\nCumulative Outflow Burden: 750.00"));
    QVERIFY(page.hover_note->box().bottom() < page.hover_note->anchor().y());
    QVERIFY(page.hover_note->box().left() > page.hover_note->anchor().x());
  }

  // The fourth outflow is by far the largest, so its bar is both the rightmost and the deepest,
  // and the note must still fit inside the plot. The sum keeps its minus sign and is shown with
  // two decimals and no grouping.
  void hover_note_for_negative_sums() {
    const char *owed =
        R"({"name": "Tax", "type": "Custom Cash Outflows", "present_value": 0.0,
            "parameters": {"cash_flows": ["1", "2", "3", "1234.5"], "rates": ["1", "1", "1", "1"], "future_value": "0"}})";
    save_sheet("[]", list({owed}));
    FinancialVisualization page;
    show_and_settle(page);
    emit page.drawn.sets.last()->hovered(true, 4);
    QCOMPARE(page.hover_note->text(), QStringLiteral("Period: 4\nNet Cash Flow: -1234.50"));
    QVERIFY(page.figure->plotArea().contains(page.hover_note->box()));
  }

  void pointer_over_a_bar_shows_its_note() {
    save_sheet(list({kAnnuity}), list({kSpending}));
    FinancialVisualization page;
    show_and_settle(page);
    // A graphics view takes its mouse events on the viewport, so moves go there and not to the
    // canvas itself.
    QWidget *viewport = page.canvas->viewport();
    // Income 100 less spending 50 leaves bars of 50 in periods 1 to 3, the height passed here.
    QTest::mouseMove(viewport, bar_centre(page, 1, 50));
    // Hover events arrive through the event loop, so the check repeats until the note exists or
    // the time runs out.
    QTRY_VERIFY(page.hover_note);
    QCOMPARE(page.hover_note->text(), QStringLiteral("Period: 1\nNet Cash Flow: 50.00"));
    QTest::mouseMove(viewport, bar_centre(page, 2, 50));
    QTRY_COMPARE(page.hover_note->text(), QStringLiteral("Period: 2\nNet Cash Flow: 50.00"));
    QCOMPARE(notes(page.figure).size(), 1);
  }

  // Not a check: saves pictures of both charts with a note when KELM_SHOT_DIR is set.
  void screenshots() {
    const QString dir = qEnvironmentVariable("KELM_SHOT_DIR");
    if (dir.isEmpty()) QSKIP("KELM_SHOT_DIR not set");
    const char *loan =
        R"({"name": "Car", "type": "Amortizing Loan", "present_value": 0.0,
            "parameters": {"loan_amount": "12000", "interest_rate": "6", "periods": "8", "start_period": "2"}})";
    const char *salary =
        R"({"name": "Job", "type": "Growing Cash Inflows", "present_value": 0.0,
            "parameters": {"initial_cash_flow": "1500", "growth_rate": "3", "discount_rate": "5", "periods": "12", "start_period": "0"}})";
    const char *card =
        R"({"name": "Card", "type": "Credit Line-Outstanding Loan", "present_value": 0.0,
            "parameters": {"credit_limit": "9000", "current_balance": "4200", "interest_rate": "20", "start_period": "1"}})";
    save_sheet(list({salary}), list({loan, card}));
    FinancialVisualization page;
    show_and_settle(page);
    // The card's 4200 falls in period 2 and outweighs the salary there, so this is a negative bar
    // and its note comes from the last set.
    emit page.drawn.sets.last()->hovered(true, 2);
    QCoreApplication::processEvents();
    page.grab().save(dir + QStringLiteral("/timeline.png"));
    // Period 12 is the salary's last and the loan is over by then, so this pictures a positive bar
    // at the right edge.
    emit page.drawn.sets.first()->hovered(true, 12);
    page.grab().save(dir + QStringLiteral("/timeline_edge.png"));
    page.show_second_graph();
    QCoreApplication::processEvents();
    emit page.drawn.sets.first()->hovered(true, 0);
    page.grab().save(dir + QStringLiteral("/cumulative.png"));
    emit page.drawn.sets.first()->hovered(true, 5);
    page.grab().save(dir + QStringLiteral("/cumulative_mid.png"));
    const char *fortune =
        R"({"name": "Fund", "type": "Annuity", "present_value": 0.0,
            "parameters": {"cash_flow": "2.5e12", "discount_rate": "5", "periods": "4", "start_period": "1"}})";
    save_sheet(list({fortune}), list({card}));
    page.update_plot(0);
    QCoreApplication::processEvents();
    page.grab().save(dir + QStringLiteral("/timeline_large.png"));
    // Comes last because the empty state takes the chart off the page.
    save_sheet("[]", "[]");
    page.update_plot(0);
    QCoreApplication::processEvents();
    page.grab().save(dir + QStringLiteral("/empty.png"));
  }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestProgressPage)
#include "tst_progress_page.moc"
