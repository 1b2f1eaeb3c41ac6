// The home dashboard over a real store: the greeting by the hour, the status frames for
// each state of the store and their links, the suggestion request's body and the
// panel's views for each reply, and the chart panel's sample and live states.
// test-locales: C de_DE.UTF-8
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QValueAxis>
#include <QXYSeries>
#include <QElapsedTimer>

#include "core/valuation_chart.h"
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "printed.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "KELM_HomePage/home_page.h"
#include "KELM_ProgressTracking/financial_visualization.h"
#include "core/home_dashboard.h"
#include "core/risk_survey.h"
#include "core/store.h"
#include "services/service_client.h"
#include "scripted_server.h"
#include "standin_process.h"
#include "store_helpers.h"
#include "ui/common/message_boxes.h"
#include "ui/common/valuation_chart_view.h"

using kelm::HomePage;
using kelm::Json;
using kelm::Store;
using kelm::ui::BoxKind;
using kelm::ui::MessageBoxes;
namespace keys = kelm::keys;

namespace {

using kelm::test::printed;

// These keys do three jobs: they pick a frame in the page's lists, they end the link's text ("Go
// to " and the key), and they are what switch_widget_signal carries. A change here must match the
// page and whoever receives the signal.
const QString kPlanning = QStringLiteral("Financial_Planning_Widget");
const QString kRisk = QStringLiteral("Risk_Assessment_Widget");
const QString kProgress = QStringLiteral("Progress_Tracking_Widget");

// The environment belongs to the whole process, so the address holds until the next call. Where
// the store already has a full profile or a saved valuation, call this before building a HomePage,
// because the page sends its requests while it is being constructed.
void use_service(const QString &base_url) { qputenv("KELM_API_BASE_URL", base_url.toUtf8()); }

// Half past the hour on a fixed date, so the hour alone decides the greeting: hour 17 gives 17:30,
// which must still be afternoon, and hour 18 gives 18:30, which must be evening.
QDateTime at_hour(int hour) { return QDateTime(QDate(2026, 3, 14), QTime(hour, 30)); }

// Looks the frame up by key in the page's list of pairs. A key the page lacks comes back as a
// marker text, so the comparison fails with a readable message instead of a null pointer being
// followed.
QString frame_text(const HomePage &page, const QString &key) {
  for (const auto &[k, label] : page.dashboard_message_labels)
    if (k == key) return label->text();
  return QStringLiteral("<no frame %1>").arg(key);
}

// What the suggestion panel holds once the deletions the page scheduled have run.
QWidget *panel_content(const HomePage &page) {
  // deleteLater() only posts an event, and these tests mostly run without returning to an event
  // loop. Delivering the deferred deletions here removes replaced widgets from the layout before
  // it is counted. Pointers to earlier panel contents may dangle afterwards, so callers fetch them
  // again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Exactly one item is the normal state. An empty panel and a panel with a leftover beside the
  // new content both give nullptr, so a test that expects an empty panel has to check the layout's
  // count as well.
  if (page.suggestion_layout->count() != 1) return nullptr;
  return page.suggestion_layout->itemAt(0)->widget();
}

// Takes the lines from top to bottom, header included, so one comparison checks both the texts and
// their order.
QStringList list_lines(QListWidget *list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// The boxes recorded since the list was last cleared, which init() does before each test. Counts
// in the tests therefore include boxes shown while a page was being constructed.
QList<kelm::ui::ShownBox> boxes() { return MessageBoxes::shown(); }

// The chart the panel shows, or nullptr; deletions the page scheduled run first.
QChart *panel_chart(const HomePage &page) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QLayout *host = page.stock_chart_label->layout();
  // No layout, an empty one and one with several items all count as "no live chart". A single
  // widget of another type falls through to the cast below and gives nullptr too.
  if (!host || host->count() != 1) return nullptr;
  auto *view = qobject_cast<kelm::ui::ValuationChartView *>(host->itemAt(0)->widget());
  return view ? view->chart() : nullptr;
}

QStringList series_names(QChart *chart) {
  QStringList names;
  for (QAbstractSeries *series : chart->series()) names << series->name();
  return names;
}

// value(0) yields a null pointer when the chart has no vertical axis, and qobject_cast passes null
// through, so a missing or different axis ends as nullptr rather than as an index out of range.
QValueAxis *y_axis(QChart *chart) { return qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0)); }

// Stores the three values that make a page ask for the live chart as it is built, so it must run
// before the HomePage is constructed. User 1 is also the user under whom
// live_chart_of_the_last_valuation() saves its records.
void mark_saved_valuation(const QString &symbol) {
  store_value(keys::valuation_completed, true);
  store_value(keys::stock_symbol, symbol);
  store_value(keys::user_id, 1);
}

// Pastes both parts in as raw JSON without checking them, so a row can pass nulls, missing members
// or empty lists just as a service might send them. Prices must be a JSON array and valuations a
// JSON object for the reply to have the usual shape.
QByteArray chart_reply(const QByteArray &prices, const QByteArray &valuations) {
  return "{\"historical_prices\": " + prices + ", \"valuations\": " + valuations + "}";
}

// {"Method 0": [{"valuation_data": 1}], ...}
QByteArray many_methods(int n) {
  // The separator goes before every entry but the first, so n = 2 gives two members with one comma
  // between them and n = 0 gives "{}". The number in each name keeps the members distinct; with
  // equal names a parser could merge them and the method count would be wrong.
  QByteArray out = "{";
  for (int i = 0; i < n; ++i)
    out += (i ? ", " : "") + QByteArray("\"Method ") + QByteArray::number(i) + "\": [{\"valuation_data\": 1}]";
  return out + "}";
}

}  // namespace

// Each slot stands alone: it fills the store and scripts a service first, then builds a HomePage,
// whose constructor already reads the store, sends requests and shows boxes. What happens later
// goes through refresh_frames() or refresh_chart(). Slots ending in _data supply the rows for the
// slot of the same name.
class TestHomePage : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function and again before every data row. The store, the
  // box list, the clock and the service address are shared by the whole process, so without this
  // reset one row's values would show up in the next.
  void init() {
    Store::credentials().raw().clear();
    Store::credentials().sync();
    // Answers each box at once with Ok. A real modal box would wait for a user and stall the test,
    // so this has to be in place before a page is built.
    MessageBoxes::set_answerer([](const kelm::ui::ShownBox &) { return QMessageBox::Ok; });
    MessageBoxes::clear_shown();
    // Drops the clock an earlier test installed, so a test that needs a certain hour has to set
    // its own.
    HomePage::set_clock({});
    // Nothing listens here: a test that forgets to point the page at a service sees it fail.
    use_service(QStringLiteral("http://127.0.0.1:9"));
  }

  // The rows sit on both sides of each change: 4 and 5 for morning, 11 and 12 for afternoon, 17
  // and 18 for evening. Hours 0 and 23 check that evening runs across midnight.
  void greeting_by_hour_data() {
    QTest::addColumn<int>("hour");
    QTest::addColumn<QString>("greeting");
    QTest::newRow("0") << 0 << "Good evening";
    QTest::newRow("4") << 4 << "Good evening";
    QTest::newRow("5") << 5 << "Good morning";
    QTest::newRow("11") << 11 << "Good morning";
    QTest::newRow("12") << 12 << "Good afternoon";
    QTest::newRow("17") << 17 << "Good afternoon";
    QTest::newRow("18") << 18 << "Good evening";
    QTest::newRow("23") << 23 << "Good evening";
  }
  void greeting_by_hour() {
    QFETCH(int, hour);
    QFETCH(QString, greeting);
    // The hour is captured by value because the clock outlives this function: it stays installed
    // until the next init() or set_clock(). A reference would then point to a local that is gone.
    HomePage::set_clock([hour] { return at_hour(hour); });
    store_value(keys::username, QStringLiteral("Ann Lee"));
    HomePage page;
    QCOMPARE(page.greeting_label->text(), greeting + QStringLiteral(", Ann Lee!"));
    // Asked directly, the method greets the name it is given, not the stored one, and reads the
    // same clock.
    QCOMPARE(page.get_greeting_message(QStringLiteral("x")), greeting + QStringLiteral(", x!"));
  }

  // With no user name stored, the page falls back to "User".
  void greeting_defaults_and_stays() {
    HomePage::set_clock([] { return at_hour(9); });
    HomePage page;
    QCOMPARE(page.greeting_label->text(), QStringLiteral("Good morning, User!"));
    QCOMPARE(page.greeting_label->font().pointSize(), 24);
    // A refresh re-texts the frames only: the greeting keeps the name and hour it was built with.
    store_value(keys::username, QStringLiteral("Bob"));
    HomePage::set_clock([] { return at_hour(20); });
    page.refresh_frames();
    QCOMPARE(page.greeting_label->text(), QStringLiteral("Good morning, User!"));
  }

  // A settings file larger than KELM reads: the page greets "User" as it would, and says
  // that it could not read the file, which file, and what to do; once while the file stays
  // as it is, and again after it has changed and still cannot be read.
  void oversized_settings_file_is_told() {
    HomePage::set_clock([] { return at_hour(9); });
    // An empty result means the oversized file could not be made. The content is kept so that the
    // test can show further down that the page left the file as it was.
    const QByteArray content = make_oversized_credentials();
    QVERIFY(!content.isEmpty());
    const QString path = Store::credentials().file_name();
    // A failing QCOMPARE or QVERIFY returns from the function at once, so the removal hangs on a
    // scope guard; otherwise the unreadable file would stay behind for the tests that follow. The
    // guard holds path by reference, which works because path is declared first and so destroyed
    // last.
    const auto remove_it = qScopeGuard([&path] { QFile::remove(path); });
    HomePage page;
    QCOMPARE(page.greeting_label->text(), QStringLiteral("Good morning, User!"));
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Data Error"));
    const QString said = MessageBoxes::shown()[0].text;
    QVERIFY2(said.contains(QStringLiteral("could not be read")), qPrintable(said));
    QVERIFY2(said.contains(path), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("move it aside")), qPrintable(said));
    MessageBoxes::clear_shown();
    page.refresh_frames();
    // Proves that the refresh did run, so the empty box list below means "not told again" and not
    // "nothing happened".
    QCOMPARE(page.refresh_frames_calls, 1);
    QVERIFY(MessageBoxes::shown().isEmpty());
    {
      // The block ends the file object's life, and so closes the file, before the next step opens
      // it for appending. The comparison shows that neither building nor refreshing the page
      // rewrote a file it could not read.
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QVERIFY(file.readAll() == content);
    }
    // The file changes and is still too large: told again, once.
    {
      // Closing the file at the end of the block also flushes the seven appended bytes. Without
      // that, the refresh could still find the old file on disk and see no change.
      QFile file(path);
      QVERIFY(file.open(QIODevice::Append));
      QCOMPARE(file.write("more=1\n"), qint64(7));
    }
    // Two refreshes but one box: the first notices the changed file, the second finds it as the
    // first left it.
    page.refresh_frames();
    page.refresh_frames();
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].title, QStringLiteral("Data Error"));
  }

  // The pages that read the store when the main window is built say it once between them:
  // the home page tells an unreadable file, and the balance-sheet and progress pages built
  // after it do not tell it again. A file made unreadable anew is told by the next page.
  void unreadable_store_is_told_once_across_the_pages() {
    HomePage::set_clock([] { return at_hour(9); });
    QVERIFY(!make_oversized_credentials().isEmpty());
    const QString path = Store::credentials().file_name();
    const auto remove_it = qScopeGuard([&path] { QFile::remove(path); });
    // Counts by title, so boxes the other pages may show for other reasons do not disturb the sum.
    // Each comparison adds 0 or 1, and the count runs from the start of the test, not from the
    // previous call.
    auto data_errors = [] {
      int n = 0;
      for (const auto &box : MessageBoxes::shown()) n += box.title == QLatin1String("Data Error");
      return n;
    };
    // The home page has to be built first: the test is about which page finds the unreadable file
    // first and tells it for the others.
    HomePage home;
    QCOMPARE(data_errors(), 1);
    {
      kelm::FinancialPlanning planning;
      kelm::FinancialVisualization progress;
      QCOMPARE(progress.plot_count, 1);
    }
    home.refresh_frames();
    QCOMPARE(data_errors(), 1);
    // The file is removed and made again, which counts as a new failure even though the path is
    // the same. The next page built reports it, bringing the count from 1 to 2; the later graph
    // change and home refresh must leave it at 2.
    QFile::remove(path);
    QVERIFY(!make_oversized_credentials().isEmpty());
    kelm::FinancialVisualization progress;
    QCOMPARE(data_errors(), 2);
    progress.show_second_graph();
    home.refresh_frames();
    QCOMPARE(data_errors(), 2);
  }

  // 120 wide letters at 24 points need far more than the label's 1000 pixels. The label must keep
  // its width and cut the text with an ellipsis, while the tooltip holds the whole greeting.
  void long_name_gives_way() {
    HomePage::set_clock([] { return at_hour(9); });
    const QString name(120, QLatin1Char('W'));
    store_value(keys::username, name);
    HomePage page;
    QCOMPARE(page.greeting_label->width(), 1000);
    QVERIFY(page.greeting_label->text().endsWith(QChar(0x2026)));
    QCOMPARE(page.greeting_label->toolTip(), QStringLiteral("<qt>Good morning, ") + name + QStringLiteral("!</qt>"));
  }

  // A user name or risk level from the store is shown as the text it is, never as markup,
  // and only a line of it reaches the page, however long the stored text.
  void stored_texts_shown_as_text_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("risk");
    QTest::addColumn<QString>("greeting");  // what the label shows, or its start when it ends in "…"
    QTest::addColumn<QString>("risk_text");
    // The risk level is capitalised word by word, and a word starts after any non-letter:
    // "<i>high</i>" becomes "<I>High</I>", tags included. That the brackets survive shows the text
    // was not taken as markup.
    QTest::newRow("markup") << "<b>Ann</b>"
                            << "<i>high</i>"
                            << "Good morning, <b>Ann</b>!"
                            << "Risk Level: <I>High</I>";
    QTest::newRow("a table") << "<table><tr><td>x</td></tr></table>"
                             << "low"
                             << "Good morning, <table><tr><td>x</td></tr></table>!"
                             << "Risk Level: Low";
    // 1 << 20 is 1,048,576 letters. The cut falls long before the closing tag, so a label that
    // guessed the format from its content would meet an opening tag with no end.
    QTest::newRow("long, cut inside a tag") << "<b>" + QString(1 << 20, u'w') + "</b>"
                                            << "<b>" + QString(1 << 20, u'h') + "</b>"
                                            << "Good morning, <b>www"
                                            << "Risk Level: <B>Hhh";
  }
  void stored_texts_shown_as_text() {
    QFETCH(QString, username);
    QFETCH(QString, risk);
    QFETCH(QString, greeting);
    QFETCH(QString, risk_text);
    HomePage::set_clock([] { return at_hour(9); });
    store_value(keys::username, username);
    store_value(keys::risk_level, risk);
    HomePage page;
    QCOMPARE(page.greeting_label->textFormat(), Qt::PlainText);
    QLabel *risk_label = nullptr;
    for (const auto &[key, label] : page.dashboard_message_labels)
      if (key == kRisk) risk_label = label;
    QVERIFY(risk_label);
    // The format is checked as well as the text, because a QLabel left on automatic format would
    // return the same text() and still draw it as markup.
    QCOMPARE(risk_label->textFormat(), Qt::PlainText);
    // Only the row with the million-letter name gets in here. Its texts are cut, so starts, ends
    // and lengths are compared instead of whole strings, and the exact comparisons below are
    // skipped.
    if (username.size() > 1000) {
      // A line of the name reaches the label, and the whole of that line its tooltip,
      // written out rather than obeyed.
      QVERIFY2(page.greeting_label->text().startsWith(greeting), qPrintable(page.greeting_label->text().left(80)));
      QVERIFY(page.greeting_label->text().endsWith(QChar(0x2026)));
      QVERIFY(page.greeting_label->text().size() < 100);
      const QString tip = page.greeting_label->toolTip();
      QVERIFY2(tip.startsWith("<qt>Good morning, &lt;b&gt;www"), qPrintable(tip.left(80)));
      // The 40 covers what is added round the name: 18 characters for "<qt>Good morning, ", 6 for
      // "!</qt>" and 6 more because "<b>" is written out as "&lt;b&gt;". That makes 30 and leaves
      // a little room.
      QVERIFY(tip.size() <= kelm::home::kMaxUserNameLength + 40);
      QVERIFY2(risk_label->text().startsWith(risk_text), qPrintable(risk_label->text().left(80)));
      // The ellipsis counts towards the limit: the text after "Risk Level: " is exactly
      // kMaxRiskLevelLength characters long, with the ellipsis as the last of them.
      QCOMPARE(risk_label->text().size(), QString("Risk Level: ").size() + kelm::kMaxRiskLevelLength);
      QVERIFY(risk_label->text().endsWith(QChar(0x2026)));
      return;
    }
    QCOMPARE(page.greeting_label->text(), greeting);
    // A greeting that fits has no tooltip; it is there only when something was cut.
    QCOMPARE(page.greeting_label->toolTip(), QString());
    QCOMPARE(risk_label->text(), risk_text);
    // The refresh writes the label's text again, so both the plain format and the text have to
    // hold a second time.
    page.refresh_frames();
    QCOMPARE(risk_label->textFormat(), Qt::PlainText);
    QCOMPARE(risk_label->text(), risk_text);
  }

  // The planning frame shows a sum only when the plan is complete and the net worth is a usable
  // number; the progress frame looks at completeness alone; the risk frame depends on neither. The
  // rows vary the three values to keep these rules apart.
  void frame_texts_data() {
    QTest::addColumn<QVariant>("complete");
    QTest::addColumn<QVariant>("net_worth");
    QTest::addColumn<QVariant>("risk");
    QTest::addColumn<QString>("planning");
    QTest::addColumn<QString>("risk_text");
    QTest::addColumn<QString>("progress");
    const QString ask_plan = QStringLiteral("Please Complete Financial Planning.");
    const QString ask_risk = QStringLiteral("Please Complete Risk Assessment.");
    const QString track = QStringLiteral("Track Your Financial Progress Here!");
    const QString ask_track = QStringLiteral("Complete Financial Planning to Enable Progress Tracking.");
    // An invalid QVariant stands for a value that was never set.
    const QVariant none;
    QTest::newRow("nothing stored") << none << none << none << ask_plan << ask_risk << ask_track;
    QTest::newRow("complete, no net worth") << QVariant(true) << none << none << ask_plan << ask_risk << track;
    // A net worth is there, but the plan is not complete, so the frame still asks for the plan
    // instead of showing $500.00.
    QTest::newRow("not complete, net worth")
        << QVariant(false) << QVariant(500.0) << none << ask_plan << ask_risk << ask_track;
    QTest::newRow("grouped, rounded") << QVariant(true) << QVariant(1234567.891) << QVariant("Medium")
                                      << "Net Worth: $1,234,567.89"
                                      << "Risk Level: Medium" << track;
    // The minus sign comes after the dollar sign, and the thousands are still grouped.
    QTest::newRow("negative") << QVariant(true) << QVariant(-1500.0) << QVariant("medium") << "Net Worth: $-1,500.00"
                              << "Risk Level: Medium" << track;
    // Zero is a real net worth and must be shown as $0.00; a check that treats 0 as "nothing
    // stored" would fail here.
    QTest::newRow("zero") << QVariant(true) << QVariant(0.0) << QVariant("HIGH") << "Net Worth: $0.00"
                          << "Risk Level: High" << track;
    // What an INI file gives back after a restart: texts.
    QTest::newRow("as text") << QVariant("true") << QVariant("98765.4") << QVariant("low") << "Net Worth: $98,765.40"
                             << "Risk Level: Low" << track;
    // The text "false" has to be read as false although it is a non-empty string, or the net worth
    // of 12 would be shown. An empty risk level counts as missing.
    QTest::newRow("empty risk level") << QVariant("false") << QVariant("12") << QVariant("") << ask_plan << ask_risk
                                      << ask_track;
    QTest::newRow("net worth not a number")
        << QVariant(true) << QVariant("n/a") << QVariant("very high") << ask_plan << "Risk Level: Very High" << track;
    // Qt converts the text "nan" to a double without an error, so a successful conversion is not
    // enough: the page must also refuse a value that is not a number.
    QTest::newRow("net worth nan") << QVariant(true) << QVariant("nan") << none << ask_plan << ask_risk << track;
  }
  void frame_texts() {
    QFETCH(QVariant, complete);
    QFETCH(QVariant, net_worth);
    QFETCH(QVariant, risk);
    QFETCH(QString, planning);
    QFETCH(QString, risk_text);
    QFETCH(QString, progress);
    // Built empty, then refreshed: the refresh must read what was stored since.
    HomePage page;
    store_value(keys::complete, complete);
    store_value(keys::net_worth, net_worth);
    store_value(keys::risk_level, risk);
    page.refresh_frames();
    QCOMPARE(frame_text(page, kPlanning), planning);
    QCOMPARE(frame_text(page, kRisk), risk_text);
    QCOMPARE(frame_text(page, kProgress), progress);
    // A page built now shows the same.
    HomePage fresh;
    QCOMPARE(frame_text(fresh, kPlanning), planning);
    QCOMPARE(frame_text(fresh, kRisk), risk_text);
    QCOMPARE(frame_text(fresh, kProgress), progress);
  }

  // The method writes to the label it is handed, which need not belong to the page. A key that has
  // no frame gets the neutral text rather than leaving the label empty.
  void unknown_frame_key() {
    HomePage page;
    QLabel label;
    page.update_dashboard_frame_message(QStringLiteral("Valuation_Widget"), &label);
    QCOMPARE(label.text(), QStringLiteral("No Data Available Yet"));
  }

  void frames_band() {
    HomePage page;
    QCOMPARE(page.dashboard_frames.size(), 3);
    const QStringList keys_in_order = {kPlanning, kRisk, kProgress};
    const QStringList shades = {"rgb(67, 71, 78)", "rgb(93, 98, 108)", "rgb(126, 132, 147)"};
    for (int i = 0; i < 3; ++i) {
      const auto &[key, frame] = page.dashboard_frames[i];
      QCOMPARE(key, keys_in_order[i]);
      // Frames and labels are two parallel lists; the same index must name the same key in both.
      QCOMPARE(page.dashboard_message_labels[i].first, key);
      // Frames are 450 wide but start 357 apart, at 0, 357 and 714, so each later frame covers the
      // last 93 pixels of the one before it. links_emit_their_key() depends on this overlap.
      QCOMPARE(frame->geometry(), QRect(i * 357, 0, 450, 200));
      QCOMPARE(frame->styleSheet(), QStringLiteral("background-color: ") + shades[i] +
                                        QStringLiteral("; border-radius: 10px; border: 2px solid lightgrey;"));
      auto *link = frame->findChild<QPushButton *>();
      QVERIFY(link);
      QCOMPARE(link->text(), QStringLiteral("Go to ") + key);
    }
    QCOMPARE(page.stock_chart_label->size(), QSize(850, 390));
    QCOMPARE(page.investment_suggestion_label->size(), QSize(300, 390));
  }

  void links_emit_their_key() {
    HomePage page;
    page.show();
    // The clicks and the hit tests below need a window that is really on screen with its layout
    // done.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy spy(&page, &HomePage::switch_widget_signal);
    for (const auto &[key, frame] : page.dashboard_frames)
      QTest::mouseClick(frame->findChild<QPushButton *>(), Qt::LeftButton);
    // One signal for each click, in the order of the frames; a link connected twice would raise
    // the count.
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy[0][0].toString(), kPlanning);
    QCOMPARE(spy[1][0].toString(), kRisk);
    QCOMPARE(spy[2][0].toString(), kProgress);

    // Where the second frame lies over the first, a click lands on the second; the
    // first frame's text and link stay clear of that strip.
    QWidget *band = page.dashboard_frames[0].second->parentWidget();
    // x = 400 lies in the strip from 357 to 449 that the first two frames share, and y = 100 is
    // halfway down the 200-pixel band.
    const QPoint overlap(400, 100);
    QVERIFY(page.dashboard_frames[1].second->isAncestorOf(band->childAt(overlap)) ||
            band->childAt(overlap) == page.dashboard_frames[1].second);
    for (QWidget *w : {static_cast<QWidget *>(page.dashboard_message_labels[0].second),
                       static_cast<QWidget *>(page.dashboard_frames[0].second->findChild<QPushButton *>())}) {
      // The right edge is mapped into the band's coordinates, since the label and the link are
      // placed relative to their own parents. The second frame starts at 357, so anything beyond
      // that would be hidden under it.
      const int right = w->mapTo(band, QPoint(w->width(), 0)).x();
      QVERIFY2(right <= 357, qPrintable(QStringLiteral("%1 ends at %2").arg(w->metaObject()->className()).arg(right)));
    }
  }

  // ---- suggestions ----

  void prompts_name_what_is_missing_data() {
    QTest::addColumn<QVariant>("range");
    QTest::addColumn<QVariant>("risk");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("both missing")
        << QVariant() << QVariant()
        << "Please complete Financial Planning and Risk Assessment to get personalized suggestions.";
    QTest::newRow("range missing") << QVariant() << QVariant("Low")
                                   << "Please complete Financial Planning to set your expected return.";
    // An empty stored text is treated like a missing one, so the prompt names the planning step in
    // both cases.
    QTest::newRow("range empty") << QVariant("") << QVariant("Low")
                                 << "Please complete Financial Planning to set your expected return.";
    QTest::newRow("risk missing") << QVariant("High") << QVariant()
                                  << "Please complete Risk Assessment to set your risk profile.";
  }
  void prompts_name_what_is_missing() {
    QFETCH(QVariant, range);
    QFETCH(QVariant, risk);
    QFETCH(QString, prompt);
    store_value(keys::expected_return_range, range);
    store_value(keys::risk_level, risk);
    HomePage page;
    auto *label = qobject_cast<QLabel *>(panel_content(page));
    QVERIFY(label);
    QCOMPARE(label->text(), prompt);
    QCOMPARE(label->size(), QSize(300, 390));
    QCOMPARE(label->font().pointSize(), 18);
    QVERIFY(label->wordWrap());
    QVERIFY(boxes().isEmpty());
    // Once both are there, the prompt method leaves the panel empty.
    store_value(keys::expected_return_range, QStringLiteral("Low"));
    store_value(keys::risk_level, QStringLiteral("Low"));
    // Calling the prompt method directly leaves the request out of the test: it clears the old
    // prompt and, with nothing missing, puts nothing in its place.
    page.add_investment_suggestion_message();
    QVERIFY(!panel_content(page));
    // Needed beside the line above, because panel_content() also gives nullptr when the layout
    // holds more than one item.
    QCOMPARE(page.suggestion_layout->count(), 0);
  }

  // The range is matched exactly: "High" sends 10.0, "Medium" 5.0, and any other text 2.0, so
  // "high" in lower case sends 2.0. The risk level is lowered first, so "MEDIUM" goes out as
  // "medium".
  void request_body_data() {
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("risk");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("High") << "High"
                          << "High" << QByteArray(R"({"expected_return_range":10.0,"user_risk_level":"high"})");
    QTest::newRow("Medium") << "Medium"
                            << "Low" << QByteArray(R"({"expected_return_range":5.0,"user_risk_level":"low"})");
    QTest::newRow("Low") << "Low"
                         << "Medium" << QByteArray(R"({"expected_return_range":2.0,"user_risk_level":"medium"})");
    QTest::newRow("lower-case high is not High")
        << "high"
        << "MEDIUM" << QByteArray(R"({"expected_return_range":2.0,"user_risk_level":"medium"})");
    QTest::newRow("anything else") << "Very High"
                                   << "low" << QByteArray(R"({"expected_return_range":2.0,"user_risk_level":"low"})");
  }
  void request_body() {
    QFETCH(QString, range);
    QFETCH(QString, risk);
    QFETCH(QByteArray, body);
    ScriptedServer server;
    server.script("/api/match-assets", ScriptedReply(200, "[]"));
    use_service(server.base_url());
    store_value(keys::expected_return_range, range);
    store_value(keys::risk_level, risk);
    HomePage page;
    // The count is checked straight after construction with no waiting, so the constructor must
    // not return before its request has been answered.
    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest &request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/match-assets"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    // Compared byte for byte, so the order of the members and the form "10.0" rather than "10" are
    // part of what is checked.
    QCOMPARE(request.body, body);
  }

  // Stored texts that go to the service are bounded as the ones shown: a risk level that
  // is not one of the three levels and a symbol longer than a symbol can be (7 MiB of it
  // least of all) are not sent, and the page says why; a known level goes in any case.
  void stored_texts_sent_are_bounded_data() {
    QTest::addColumn<QString>("risk");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("risk_sent");
    QTest::addColumn<bool>("symbol_sent");
    // 7 << 20 is 7,340,032 characters. The symbol in this row is fine, so the chart request must
    // still go out: one refused text does not hold back the other request.
    QTest::newRow("level of 7 MiB") << QString(7 << 20, u'h') << "AURX" << false << true;
    QTest::newRow("level unknown") << "Moderate" << "AURX" << false << true;
    QTest::newRow("level in capitals") << "HIGH" << "AURX" << true << true;
    QTest::newRow("symbol of 7 MiB") << "Medium" << QString(7 << 20, u'S') << true << false;
    // Together with the row below, this fixes the limit: 20 characters are still sent, 21 are not.
    QTest::newRow("symbol of 21") << "Medium" << QString(21, u'S') << true << false;
    QTest::newRow("symbol of 20") << "Medium" << QString(20, u'S') << true << true;
  }
  void stored_texts_sent_are_bounded() {
    QFETCH(QString, risk);
    QFETCH(QString, symbol);
    QFETCH(bool, risk_sent);
    QFETCH(bool, symbol_sent);
    ScriptedServer server;
    server.script("/api/match-assets", ScriptedReply(200, "[]"));
    // The chart request is answered with a failure, which may bring up a box of its own. That is
    // why the end of the test looks for one particular box instead of counting them.
    server.script("/api/get_valuation_chart_data", ScriptedReply(404, "{}"));
    use_service(server.base_url());
    store_value(keys::expected_return_range, QStringLiteral("Medium"));
    store_value(keys::risk_level, risk);
    mark_saved_valuation(symbol);
    HomePage page;
    int assets = 0;
    int charts = 0;
    for (const RecordedRequest &request : server.requests()) {
      // Nothing of the long texts went out.
      QVERIFY2(request.target.size() + request.body.size() < 1024, request.target.left(80).constData());
      if (request.target.startsWith("/api/match-assets")) ++assets;
      if (request.target.startsWith("/api/get_valuation_chart_data")) ++charts;
    }
    QCOMPARE(assets, risk_sent ? 1 : 0);
    QCOMPARE(charts, symbol_sent ? 1 : 0);
    // Relies on the order of the page's requests: the asset request, which carries the risk level,
    // must come after the chart request. If the page asked the other way round, last() would be a
    // request without this body.
    if (QByteArray(QTest::currentDataTag()) == "level in capitals")
      QVERIFY(server.requests().last().body.contains("\"user_risk_level\":\"high\""));
    if (!risk_sent) {
      QVERIFY(page.suggestion_prompt_label);
      QCOMPARE(page.suggestion_prompt_label->text(),
               QStringLiteral("The saved risk level is not one KELM knows. Please complete Risk Assessment again to "
                              "set your risk profile."));
    }
    // This local list hides the helper boxes() for the rest of the function, so the loop reads
    // MessageBoxes::shown() directly.
    QStringList boxes;
    for (const kelm::ui::ShownBox &box : MessageBoxes::shown()) boxes << box.title + ": " + box.text;
    const QString refused = QStringLiteral(
        "Input Error: The saved stock symbol is longer than a stock symbol can be. Save a valuation again to see "
        "its chart.");
    QCOMPARE(boxes.contains(refused), !symbol_sent);
  }

  // A row has either lines or a critical text. With a critical text the panel must stay empty;
  // without one no box may appear.
  void reply_views_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("lines");  // header first when shown
    QTest::addColumn<QString>("critical");   // the box's text, or empty
    const QString header = QStringLiteral("Assets that may fit your profile");
    const QString general = QString::fromUtf8(kelm::home::kGeneralSuggestion);
    QTest::newRow("three assets")
        << 200
        << QByteArray(
               R"([{"asset_name": "Alpha Fund", "risk": 1}, {"asset_name": "Beta Bonds"}, {"asset_name": "Gamma"}])")
        << QStringList{header, "• Alpha Fund", "• Beta Bonds", "• Gamma"} << QString();
    // Names that are numbers are accepted and written as text, without added decimals: 42 stays
    // "42" and 2.5 stays "2.5".
    QTest::newRow("numeric name") << 200 << QByteArray(R"([{"asset_name": 42}, {"asset_name": 2.5}])")
                                  << QStringList{header, "• 42", "• 2.5"} << QString();
    QTest::newRow("empty list") << 200 << QByteArray("[]") << QStringList{general} << QString();
    // A null reply is treated as an empty list and gives the general suggestion, not an error.
    QTest::newRow("null") << 200 << QByteArray("null") << QStringList{general} << QString();
    QTest::newRow("status 500") << 500 << QByteArray(R"({"error": "down"})") << QStringList()
                                << "Failed to fetch assets: 500";
    QTest::newRow("status 404") << 404 << QByteArray("<html/>") << QStringList() << "Failed to fetch assets: 404";
    // One bad entry refuses the whole reply: the good asset "A" is not listed either. The position
    // in the message counts from 1, so the second entry is "asset 2".
    QTest::newRow("asset without name") << 200 << QByteArray(R"([{"asset_name": "A"}, {"name": "B"}])") << QStringList()
                                        << "An error occurred: asset 2 of the reply has no asset_name";
    QTest::newRow("element not an object")
        << 200 << QByteArray(R"(["A"])") << QStringList() << "An error occurred: asset 1 of the reply is not an object";
    QTest::newRow("not a list") << 200 << QByteArray(R"({"asset_name": "A"})") << QStringList()
                                << "An error occurred: the reply is not a list of assets";
    QTest::newRow("not JSON") << 200 << QByteArray("[{") << QStringList() << "An error occurred: the reply is not JSON";
  }
  void reply_views() {
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    QFETCH(QString, critical);
    ScriptedServer server;
    server.script("/api/match-assets", ScriptedReply(status, reply));
    use_service(server.base_url());
    store_value(keys::expected_return_range, QStringLiteral("Medium"));
    store_value(keys::risk_level, QStringLiteral("Low"));
    HomePage page;
    QCOMPARE(server.requests().size(), 1);
    QWidget *content = panel_content(page);
    if (critical.isEmpty()) {
      QVERIFY(boxes().isEmpty());
      auto *list = qobject_cast<QListWidget *>(content);
      QVERIFY(list);
      QCOMPARE(list_lines(list), lines);
      QCOMPARE(list->size(), QSize(300, 390));
      QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      QVERIFY(list->wordWrap());
      // The general suggestion stands alone without a header, so only a list of real assets starts
      // with a bold line.
      const bool has_header = lines.first() == QLatin1String("Assets that may fit your profile");
      QCOMPARE(list->item(0)->font().bold(), has_header);
      for (int i = 0; i < list->count(); ++i) QCOMPARE(list->item(i)->font().pointSize(), 16);
      // Item 1 exists only below a header; in the one-line list item(1) would be null.
      if (has_header) QVERIFY(!list->item(1)->font().bold());
    } else {
      QVERIFY(!content);
      QCOMPARE(boxes().size(), 1);
      QCOMPARE(boxes()[0].kind, BoxKind::Critical);
      QCOMPARE(boxes()[0].title, QStringLiteral("Error"));
      QCOMPARE(boxes()[0].text, critical);
    }
  }

  void no_service() {
    store_value(keys::expected_return_range, QStringLiteral("Medium"));
    store_value(keys::risk_level, QStringLiteral("Low"));
    HomePage page;  // the service address of init() has nobody listening
    QVERIFY(!panel_content(page));
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].kind, BoxKind::Critical);
    // The words after the prefix come from the network layer and can differ between systems, so
    // the test only asks that there are some.
    QVERIFY2(boxes()[0].text.startsWith(QStringLiteral("An error occurred: ")) &&
                 boxes()[0].text.size() > QStringLiteral("An error occurred: ").size(),
             qPrintable(boxes()[0].text));
  }

  // With only the range stored, the constructor shows a prompt and sends nothing. The single box
  // therefore comes from the direct call, which must check the profile itself before it contacts
  // the service.
  void fetch_refuses_an_incomplete_profile() {
    ScriptedServer server;
    server.script("/api/match-assets", ScriptedReply(200, "[]"));
    use_service(server.base_url());
    store_value(keys::expected_return_range, QStringLiteral("High"));
    HomePage page;
    page.fetch_matching_assets();
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].kind, BoxKind::Warning);
    QCOMPARE(boxes()[0].title, QStringLiteral("Error"));
    QCOMPARE(boxes()[0].text, QStringLiteral("Please complete financial planning and risk assessment first."));
  }

  // Through the stand-in: the prompt first, then each refresh asks again and the panel
  // holds one list at a time.
  void refresh_replaces_the_panel() {
    StandinProcess standin;
    QVERIFY2(standin.is_running(), qPrintable(standin.error()));
    use_service(standin.base_url());
    HomePage page;
    QVERIFY(qobject_cast<QLabel *>(panel_content(page)));

    store_value(keys::expected_return_range, QStringLiteral("Medium"));
    page.refresh_frames();
    QCOMPARE(qobject_cast<QLabel *>(panel_content(page))->text(),
             QStringLiteral("Please complete Risk Assessment to set your risk profile."));

    store_value(keys::risk_level, QStringLiteral("Medium"));
    // The refresh moves the panel from prompt to list: once both values are stored it sends the
    // request instead of naming what is missing.
    page.refresh_frames();
    auto *list = qobject_cast<QListWidget *>(panel_content(page));
    QVERIFY(list);
    QCOMPARE(list_lines(list), QStringList({"Assets that may fit your profile", "• Copperline Balanced Portfolio",
                                            "• Lakeside Real Estate Trust", "• Northwind Dividend Index Fund"}));

    // A high return at low risk matches nothing in the catalogue.
    store_value(keys::expected_return_range, QStringLiteral("High"));
    store_value(keys::risk_level, QStringLiteral("Low"));
    page.refresh_frames();
    // The pointer is fetched again because the refresh replaced the list, and panel_content() has
    // by now carried out the old one's deletion.
    list = qobject_cast<QListWidget *>(panel_content(page));
    QVERIFY(list);
    QCOMPARE(list_lines(list), QStringList({QString::fromUtf8(kelm::home::kGeneralSuggestion)}));
    QVERIFY(boxes().isEmpty());
  }

  // ---- chart panel ----

  void sample_chart_until_a_valuation_is_saved() {
    // With no saved valuation the page draws the sample without asking a service; the address set
    // in init() would otherwise have led to a box.
    HomePage page;
    const QPixmap sample = page.stock_chart_label->pixmap();
    QVERIFY(!sample.isNull());
    QVERIFY(sample.width() <= 850 && sample.height() <= 390);
    QVERIFY(page.valuation_message_label);
    QCOMPARE(page.valuation_message_label->text(),
             QStringLiteral("Please complete the valuation process to see the actual stock chart."));
    QCOMPARE(page.valuation_message_label->size(), QSize(850, 390));
    QCOMPARE(page.valuation_message_label->font().pointSize(), 18);
    QVERIFY(page.stock_chart_label->layout());
    QCOMPARE(page.stock_chart_label->layout()->count(), 1);
    // The live chart widget exists only after a successful fetch, which is how the tests tell the
    // sample from a real chart.
    QVERIFY(!page.chart_widget);
    // The picture is drawn, not blank: blue prices on white.
    const QImage image = sample.toImage();
    // Looks at every second pixel in both directions, about a quarter of the picture, so more than
    // 50 hits means roughly 200 strongly blue pixels. That is enough for a line and too many for
    // stray edge colours.
    int blue = 0;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) {
        const QColor c = image.pixelColor(x, y);
        if (c.blue() > 200 && c.red() < 80 && c.green() < 80) ++blue;
      }
    QVERIFY2(blue > 50, qPrintable(QString::number(blue)));
    QVERIFY(boxes().isEmpty());
  }

  // Through the stand-in: two saved valuations of one company, drawn when the page is
  // built, and drawn again (one chart only) after the next save.
  void live_chart_of_the_last_valuation() {
    StandinProcess standin;
    QVERIFY2(standin.is_running(), qPrintable(standin.error()));
    use_service(standin.base_url());
    const kelm::ServiceClient client(standin.base_url());
    // Saves under user 1 and the ticker in lower case, while the page asks for "AURX", so the test
    // also needs the service to treat both spellings as one company. Returns the HTTP status for
    // the caller to check.
    auto save = [&](const char *method, double value) {
      const Json record = {{"user_id", 1},
                           {"ticker", "aurx"},
                           {"method_name", method},
                           {"user_valuation_name", "case"},
                           {"valuation_result", value},
                           {"parameters", Json::object()},
                           {"valuation_data", Json::array()}};
      return client.post_json(QStringLiteral("/api/save_valuation"), record).status;
    };
    QCOMPARE(save("Dividend Discount Model", 31.5), 200);
    QCOMPARE(save("Price/Earnings", 28.25), 200);
    // Comes after the two saves and before the page, because the constructor fetches the chart and
    // has to find both valuations.
    mark_saved_valuation(QStringLiteral("AURX"));

    HomePage page;
    // The condition guards boxes()[0], since the message may be evaluated even when the check
    // holds and the list is empty.
    QVERIFY2(boxes().isEmpty(), boxes().isEmpty() ? "" : qPrintable(boxes()[0].text));
    QChart *chart = panel_chart(page);
    QVERIFY(chart);
    QCOMPARE(chart->title(), QStringLiteral("Valuation for AURX"));
    QCOMPARE(series_names(chart), QStringList({"Historical Prices", "Dividend Discount Model", "Price/Earnings"}));
    auto *prices = qobject_cast<QXYSeries *>(chart->series()[0]);
    // Prices are plotted at x = 0, 1, 2 and so on, so the last of n prices is at n - 1. Valuations
    // are placed at that x, above or below the latest price.
    const double last = prices->count() - 1;
    QVERIFY(last > 0);
    QCOMPARE(qobject_cast<QXYSeries *>(chart->series()[1])->points(), QList<QPointF>({QPointF(last, 31.5)}));
    QCOMPARE(qobject_cast<QXYSeries *>(chart->series()[2])->points(), QList<QPointF>({QPointF(last, 28.25)}));
    QVERIFY(page.stock_chart_label->pixmap().isNull());  // built straight into the live chart
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(page.chart_widget->size(), QSize(850, 390));

    QCOMPARE(save("Dividend Discount Model", 33.0), 200);
    page.refresh_chart(QStringLiteral("AURX"));
    chart = panel_chart(page);
    QVERIFY(chart);
    // The method now has two saved values, 31.5 and 33.0, in a single series. The chart was
    // fetched again first because the refresh may have replaced the one held before.
    QCOMPARE(qobject_cast<QXYSeries *>(chart->series()[1])->count(), 2);
    QVERIFY(boxes().isEmpty());
  }

  void saving_a_valuation_replaces_the_sample() {
    ScriptedServer server;
    server.script("/api/get_valuation_chart_data",
                  ScriptedReply(200, chart_reply(R"([{"date": "2024-01", "close_price": 10}])", "{}")));
    use_service(server.base_url());
    // Only the user is stored and no completed valuation, so the constructor shows the sample and
    // sends nothing. The one request counted below comes from refresh_chart().
    store_value(keys::user_id, 7);
    HomePage page;
    QVERIFY(page.valuation_message_label);
    page.refresh_chart(QStringLiteral("A&B C+D"));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].method, QByteArray("GET"));
    // The symbol is percent-encoded: "&" as %26 so that it does not start another parameter, the
    // space as %20, and "+" as %2B so that it is not read as a space.
    QCOMPARE(server.requests()[0].target, QByteArray("/api/get_valuation_chart_data?user_id=7&ticker=A%26B%20C%2BD"));
    QChart *chart = panel_chart(page);
    QVERIFY(chart);
    QVERIFY(!page.valuation_message_label);  // the prompt went with the sample's state
    // Qt Charts draws its title as markup: the symbol is written out as it was typed.
    QCOMPARE(chart->title(), QStringLiteral("Valuation for A&amp;B C+D"));
    QCOMPARE(series_names(chart), QStringList({"Historical Prices"}));
    // A single price has no spread, so the axis needs a margin or its two ends would coincide.
    // Here it is 0.5 on each side of 10, which is 5% of the value.
    QCOMPARE(y_axis(chart)->min(), 9.5);
    QCOMPARE(y_axis(chart)->max(), 10.5);
    QVERIFY(boxes().isEmpty());
  }

  // Whatever goes wrong with a later request, the chart that was showing stays.
  void failures_keep_the_chart_data() {
    // Each row is sent after a good chart is already up. The column "printed" tells the failures
    // with a detail, which is also written to the output, from the plain lack of prices, which is
    // not.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");  // the box's text, up to its line break
    QTest::addColumn<bool>("printed");
    // An unreadable price refuses the whole reply, unlike an unreadable valuation, which is left
    // out and named in a note (see chart_skips_an_unreadable_saved_valuation).
    QTest::newRow("price without close_price")
        << 200 << chart_reply(R"([{"date": "d1", "close_price": 5}, {"date": "d2"}])", "{}") << "Error"
        << "Failed to fetch chart data." << true;
    // 13 methods is one more than the 12 the chart shows.
    QTest::newRow("too many methods") << 200 << chart_reply(R"([{"date": "d1", "close_price": 5}])", many_methods(13))
                                      << "Error"
                                      << "Failed to fetch chart data." << true;
    QTest::newRow("status 404") << 404 << QByteArray(R"({"error": "Unknown symbol: ZZZ"})") << "Error"
                                << "Failed to fetch chart data." << true;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "Error"
                              << "Failed to fetch chart data." << true;
    // Valuations alone are not drawn: their place on the x axis comes from the last price.
    QTest::newRow("no prices") << 200 << chart_reply("[]", R"({"DCF": [{"valuation_data": 3}]})") << "Error"
                               << "No historical price data available." << false;
    QTest::newRow("prices absent") << 200 << QByteArray("{}") << "Error"
                                   << "No historical price data available." << false;
  }
  void failures_keep_the_chart() {
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, printed);
    ScriptedServer server;
    server.script("/api/get_valuation_chart_data",
                  ScriptedReply(200, chart_reply(R"([{"date": "2024-01", "close_price": 10}])",
                                                 R"({"DCF": [{"valuation_data": 12}]})")));
    use_service(server.base_url());
    mark_saved_valuation(QStringLiteral("ACME"));
    HomePage page;
    QChart *before = panel_chart(page);
    QVERIFY(before);

    // Replaces the script for the same path, so the constructor got the good reply and the refresh
    // gets this row's.
    server.script("/api/get_valuation_chart_data", ScriptedReply(status, reply));
    // The leading :: is needed because the local bool printed hides the function of the same name.
    // Its result is whatever the call wrote to the output.
    const QByteArray out = ::printed([&] { page.refresh_chart(QStringLiteral("ACME")); });
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].kind, BoxKind::Warning);
    QCOMPARE(boxes()[0].title, title);
    QCOMPARE(boxes()[0].text.section(QLatin1Char('\n'), 0, 0), text);
    if (printed) {
      // Everything after the first line break is the detail. The same detail must appear in the
      // output, so the box and the log cannot drift apart.
      const QString detail = boxes()[0].text.section(QLatin1Char('\n'), 1);
      QVERIFY(!detail.isEmpty());
      QCOMPARE(out, (QStringLiteral("Error in plotting: ") + detail + QLatin1Char('\n')).toUtf8());
    } else {
      QVERIFY(out.isEmpty());
    }
    // Compares the pointers before the next line reads from the old one. Had the page replaced its
    // chart, panel_chart() would have deleted the old one, and the test stops here instead of
    // touching it.
    QCOMPARE(panel_chart(page), before);
    QCOMPARE(series_names(before), QStringList({"Historical Prices", "DCF"}));
  }

  void negative_valuations_stay_in_view() {
    ScriptedServer server;
    server.script(
        "/api/get_valuation_chart_data",
        ScriptedReply(
            200, chart_reply(R"([{"date": "a", "close_price": 80}, {"date": "b", "close_price": 120}])",
                             R"({"Residual Income": [{"valuation_data": -100}], "DCF": [{"valuation_data": 200}]})")));
    use_service(server.base_url());
    mark_saved_valuation(QStringLiteral("ACME"));
    HomePage page;
    QChart *chart = panel_chart(page);
    QVERIFY(chart);
    // The margin has to move the lower end away from zero. Taking 95% of the lowest value suits
    // positive prices, but for -100 it gives -95 and would cut the point off. The upper end is 200
    // plus 5%, so 210.
    QVERIFY(y_axis(chart)->min() < -100);
    QCOMPARE(y_axis(chart)->max(), 210.0);
    QCOMPARE(series_names(chart), QStringList({"Historical Prices", "Residual Income", "DCF"}));
  }

  // The chart is asked for only on behalf of a user.
  void chart_refuses_without_a_user_id() {
    ScriptedServer server;
    server.script("/api/get_valuation_chart_data",
                  ScriptedReply(200, chart_reply(R"([{"date": "2024-01", "close_price": 10}])", "{}")));
    use_service(server.base_url());
    store_value(keys::valuation_completed, true);
    store_value(keys::stock_symbol, QStringLiteral("ACME"));
    HomePage page;
    page.refresh_chart(QStringLiteral("ACME"));
    QCOMPARE(server.requests().size(), 0);
    // One box from the constructor, which finds a completed valuation, and one from the explicit
    // refresh. Each attempt is refused before anything is sent.
    QCOMPARE(boxes().size(), 2);
    for (const kelm::ui::ShownBox &box : boxes()) {
      QCOMPARE(box.title, QStringLiteral("Input Error"));
      QCOMPARE(box.text, QStringLiteral("Missing stock symbol or user ID."));
    }
    QVERIFY(!panel_chart(page));
  }

  // One null point, stored by an older version, no longer costs the whole chart at
  // every sign-in: the rest is drawn and the note names the point left out.
  void chart_skips_an_unreadable_saved_valuation() {
    ScriptedServer server;
    server.script(
        "/api/get_valuation_chart_data",
        ScriptedReply(
            200, chart_reply(
                     R"([{"date": "d1", "close_price": 5}, {"date": "d2", "close_price": 6}])",
                     R"({"DCF": [{"valuation_data": 7}, {"valuation_data": null}], "P/E": [{"valuation_data": 8}]})")));
    use_service(server.base_url());
    mark_saved_valuation(QStringLiteral("ACME"));
    HomePage page;
    QVERIFY(boxes().isEmpty());
    QChart *chart = panel_chart(page);
    QVERIFY(chart);
    QCOMPARE(series_names(chart), QStringList({"Historical Prices", "DCF", "P/E"}));
    // Two prices put the valuations at x = 1. Only the readable value 7 is drawn; the null adds no
    // point, not even a zero.
    QCOMPARE(qobject_cast<QXYSeries *>(chart->series()[1])->points(), QList<QPointF>({QPointF(1, 7)}));
    // The position in this note counts from 0: the null is the second entry of 'DCF' and is called
    // valuation 1.
    QCOMPARE(page.chart_widget->note_label()->text(),
             QStringLiteral("1 saved valuation could not be read and is not drawn: 'valuation_data' of valuation 1 of "
                            "'DCF' is null, not a number"));
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // isVisible() is true only when the window is shown too, so the page has to be on screen
    // first.
    QVERIFY(page.chart_widget->note_label()->isVisible());
  }

  // Replies of any size: the panel builds only what it can show (the reader's time is
  // checked in the core test); a reply beyond a bound says so.
  void oversized_chart_replies_data() {
    QTest::addColumn<int>("methods");
    QTest::addColumn<int>("prices");
    QTest::addColumn<QString>("detail");  // the box's second line, or empty when drawn
    QTest::newRow("2 000 method names") << 2000 << 2
                                        << "too large to draw: 2000 valuation methods, the chart shows at most 12";
    QTest::newRow("60 000 prices") << 1 << 60000 << "";
  }
  void oversized_chart_replies() {
    QFETCH(int, methods);
    QFETCH(int, prices);
    QFETCH(QString, detail);
    // Prices run from 10 to 16 in a repeating pattern, and each label is unique; the labels need
    // not be real dates, as the chart uses them as text.
    QByteArray list = "[";
    for (int i = 0; i < prices; ++i)
      list += (i ? "," : "") + QByteArray("{\"date\": \"2024-") + QByteArray::number(i) +
              "\", \"close_price\": " + QByteArray::number(10 + i % 7) + "}";
    list += "]";
    ScriptedServer server;
    server.script("/api/get_valuation_chart_data", ScriptedReply(200, chart_reply(list, many_methods(methods))));
    use_service(server.base_url());
    // With no completed valuation stored, the constructor leaves the chart alone, so every box
    // counted below belongs to refresh_chart().
    store_value(keys::user_id, 1);
    HomePage page;
    page.refresh_chart(QStringLiteral("ACME"));
    QChart *chart = panel_chart(page);
    if (!detail.isEmpty()) {
      // Too many methods refuse the reply as a whole; no chart with a part of them is drawn.
      QVERIFY(!chart);
      QCOMPARE(boxes().size(), 1);
      QCOMPARE(boxes()[0].text, QStringLiteral("Failed to fetch chart data.\n") + detail);
      return;
    }
    QVERIFY(boxes().isEmpty());
    QVERIFY(chart);
    // There are two separate limits: the note speaks of the prices kept, the latest 50000 with the
    // oldest 10000 dropped, while kMaxChartLinePoints bounds the points the line itself is built
    // from.
    QVERIFY(qobject_cast<QXYSeries *>(chart->series()[0])->count() <= kelm::kMaxChartLinePoints);
    QCOMPARE(page.chart_widget->note_label()->text(), QStringLiteral("Showing the latest 50000 of 60000 prices."));
  }

  // A suggestion reply of any size: the panel shows the names that fit, each cut with
  // its whole text as tooltip, and says how many it leaves out.
  void oversized_suggestion_replies_data() {
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("name_length");
    QTest::newRow("50 000 names") << 50000 << 12;
    QTest::newRow("one name of 20 MiB") << 1 << (20 << 20);
    QTest::newRow("ten names of 500 characters") << 10 << 500;
  }
  void oversized_suggestion_replies() {
    QFETCH(int, names);
    QFETCH(int, name_length);
    Json reply = Json::array();
    // The number in front makes each name unique and the first one start with "0nnn", which the
    // tooltip check looks for.
    for (int i = 0; i < names; ++i)
      reply.push_back({{"asset_name", std::to_string(i) + std::string(static_cast<std::size_t>(name_length), 'n')}});
    HomePage page;
    // The reply is handed to the page directly, so the size of the list is tested without sending
    // megabytes through a server.
    page.display_matching_assets(reply);
    QListWidget *list = page.suggestion_list;
    QVERIFY(list);
    // What is built, and so measured and laid out, is bounded whatever the reply holds:
    // a line per name that fits, each cut before it is shown.
    QVERIFY(list->count() <= kelm::home::kMaxSuggestionNames + 2);
    // The 2 allows for the bullet and the space before each name. Starting at 1 leaves out the
    // header.
    for (int i = 1; i < list->count(); ++i)
      QVERIFY2(list->item(i)->text().size() <= kelm::home::kMaxSuggestionNameLength + 2,
               qPrintable(QString::number(list->item(i)->text().size())));
    // Every line in sight: the list has no scroll bars.
    int height = 20;  // the list's top padding
    // Adds the heights the lines ask for to the padding. As the list cannot scroll, a sum above
    // its own height would mean lines nobody can see.
    for (int i = 0; i < list->count(); ++i) height += list->item(i)->sizeHint().height();
    QVERIFY2(height <= list->height(), qPrintable(QString::number(height)));
    QCOMPARE(list->item(0)->text(), QStringLiteral("Assets that may fit your profile"));
    const QString first = list->item(1)->text();
    QVERIFY(first.size() <= kelm::home::kMaxSuggestionNameLength + 2);
    // The 12-letter names fit whole, even with their number. The longer ones must be cut on
    // screen, while the tooltip keeps more of the text than the line does.
    if (name_length > 50) {
      QVERIFY(first.endsWith(QChar(0x2026)));
      QVERIFY(list->item(1)->toolTip().startsWith(QStringLiteral("• 0nnnnnnnnnn")));
      QVERIFY(list->item(1)->toolTip().size() > first.size());
    }
    // Two lines are not names, the header and this one, so count() - 2 names are shown. With 10
    // lines out of 50000 names, 8 are shown and the last line must read "… and 49992 more". If
    // nothing was left out, the list is the header plus all names.
    const QString last = list->item(list->count() - 1)->text();
    if (last.startsWith(QStringLiteral("… and ")))
      QCOMPARE(last, QStringLiteral("… and %1 more").arg(names - (list->count() - 2)));
    else
      QCOMPARE(list->count(), names + 1);
    // Makes sure the largest row really takes the branch with the "more" line.
    if (names == 50000) QVERIFY(last.startsWith(QStringLiteral("… and ")));
  }

  // The store claims a completed valuation but has no symbol. The page warns once and leaves the
  // chart panel empty: neither the sample picture nor a prompt, since the valuation counts as
  // done.
  void saved_valuation_without_symbol() {
    store_value(keys::valuation_completed, true);
    store_value(keys::user_id, 1);
    HomePage page;
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(boxes()[0].kind, BoxKind::Warning);
    QCOMPARE(boxes()[0].title, QStringLiteral("Input Error"));
    QCOMPARE(boxes()[0].text, QStringLiteral("Missing stock symbol or user ID."));
    QVERIFY(page.stock_chart_label->pixmap().isNull());
    QVERIFY(!page.stock_chart_label->layout() || page.stock_chart_label->layout()->count() == 0);
  }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below has to stay,
// because a Q_OBJECT class defined in a .cpp file gets its meta-object code from there.
QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
