// test-locales: C de_DE.UTF-8
// Every message the asset and liability dialogs can give on Confirm, shown in the real
// notice on a 1280 x 720 laptop screen: the notice keeps its width, each line of the
// message wraps within it (no sideways scrolling), every line can be read, every bad
// field and every bad row of the period table has its own line naming it.
//
// Runs on an offscreen screen of 1280 x 720 of its own; under a real display (Xvfb) it
// takes that display's screen. KELM_SHOT_DIR=<folder> keeps a picture of each notice.
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextLayout>
#include <memory>

#include "item_dialogs.h"
#include "laptop_screen.h"
#include "KELM_FinancialPlanning/custom_dialog.h"
#include "ui/common/fonts.h"

using kelm::ItemInputDialog;
using kelm::planning::CustomDialog;

namespace {

using kelm_test::Kind;
using kelm_test::make_dialog;
using kelm_test::set_type;

// The line edits of the form, top to bottom.
QList<QLineEdit *> line_inputs(ItemInputDialog &dlg) {
  QList<QLineEdit *> inputs;
  QFormLayout *form = dlg.parameters_layout;
  for (int r = 0; r < form->rowCount(); ++r)
    if (QLayoutItem *field = form->itemAt(r, QFormLayout::FieldRole))
      if (auto *edit = qobject_cast<QLineEdit *>(field->widget())) inputs.append(edit);
  return inputs;
}

struct Look {
  QStringList lines;
  QStringList failures;
};

// Darker than the notice's white: a pixel of text.
bool has_ink(const QImage &image, const QRect &rect) {
  const QRect r = rect.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 160) return true;
  return false;
}

// What the user sees of a notice that is on the screen.
Look look_at(CustomDialog &notice) {
  Look look;
  auto fail = [&look](const QString &why) { look.failures << why; };
  const QRect screen = notice.screen()->availableGeometry();
  if (notice.width() != 300) fail(QStringLiteral("width %1").arg(notice.width()));
  if (notice.height() < 300) fail(QStringLiteral("height %1").arg(notice.height()));
  if (notice.height() > screen.height()) fail(QStringLiteral("taller than the screen: %1").arg(notice.height()));
  if (!screen.contains(notice.frameGeometry())) fail(QStringLiteral("not on the screen"));
  auto *button = notice.findChild<QPushButton *>();
  if (!button || !notice.rect().contains(button->geometry()) || !button->isVisible())
    fail(QStringLiteral("button out of the notice"));
  auto *area = notice.findChild<QScrollArea *>();
  if (!area) {
    fail(QStringLiteral("no message"));
    return look;
  }
  if (!notice.rect().contains(area->geometry())) fail(QStringLiteral("message area out of the notice"));
  if (area->horizontalScrollBar()->isVisible() || area->horizontalScrollBar()->maximum() > 0)
    fail(QStringLiteral("horizontal scroll bar"));
  QWidget *viewport = area->viewport();
  QWidget *lines = area->widget();
  if (lines->width() > viewport->width())
    fail(QStringLiteral("lines %1 px wide in %2 px").arg(lines->width()).arg(viewport->width()));
  QScrollBar *vertical = area->verticalScrollBar();
  const bool scrolls = vertical->isVisible();
  // Scrolling down is only for a list taller than the screen lets the notice grow.
  if (scrolls && notice.height() < screen.height()) fail(QStringLiteral("scrolls though the notice could grow"));
  if (viewport->height() + vertical->maximum() < lines->sizeHint().height() &&
      viewport->height() + vertical->maximum() < lines->heightForWidth(lines->width()))
    fail(QStringLiteral("the last lines cannot be reached"));
  const QImage picture = notice.grab().toImage();
  const QRect seen = QRect(viewport->mapTo(&notice, QPoint(0, 0)), viewport->size());
  // The message's lines: the labels inside the area (or the area's one label).
  QList<QLabel *> labels = lines->findChildren<QLabel *>();
  if (auto *single = qobject_cast<QLabel *>(lines)) labels.prepend(single);
  for (QLabel *label : labels) {
    look.lines << QString(label->text()).remove(QChar(0x200B));
    const QString name = QStringLiteral("line \"%1\": ").arg(label->text().left(40));
    if (!label->wordWrap()) fail(name + QStringLiteral("not wrapped"));
    // Whole: as tall as the wrapped text needs, and no wrapped line wider than the label.
    if (label->height() < label->heightForWidth(label->width())) fail(name + QStringLiteral("cut at the bottom"));
    const int room = label->contentsRect().width();
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(room);
      if (line.naturalTextWidth() > room)
        fail(name + QStringLiteral("a wrapped line %1 px wide in %2 px").arg(line.naturalTextWidth()).arg(room));
    }
    layout.endLayout();
    if (label->width() > viewport->width()) fail(name + QStringLiteral("wider than the notice shows"));
    // On show and drawn, or (in a list taller than the screen) below, to be scrolled to.
    const QRect where(label->mapTo(&notice, QPoint(0, 0)), label->size());
    if (seen.contains(where)) {
      if (!has_ink(picture, where)) fail(name + QStringLiteral("not drawn"));
    } else if (!scrolls || where.top() < seen.top()) {
      fail(name + QStringLiteral("out of sight"));
    }
  }
  return look;
}

}  // namespace

class TestNoticeMessages : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { CustomDialog::set_answerer(nullptr); }

  // One row for every kind of line an item dialog gives, on both dialogs and every type.
  void every_message_is_shown_whole_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("texts");  // the line edits, top to bottom
    QTest::addColumn<QStringList>("flows");  // the period table (custom types)
    QTest::addColumn<QStringList>("rates");
    QTest::addColumn<QStringList>("named");  // what each line of the notice names, in order
    const QString decimal = QStringLiteral("e.g. 8.5.");
    const QString whole = QStringLiteral("e.g. 10.");
    const QString both = QStringLiteral("e.g. 8.5. Write periods");
    QTest::newRow("name only") << Kind::Asset << 1 << "" << QStringList{"1", "5", "0"} << QStringList{} << QStringList{}
                               << QStringList{"Item Name is required."};
    QTest::newRow("annuity all empty") << Kind::Asset << 0 << "" << QStringList{"", "", "", ""} << QStringList{}
                                       << QStringList{}
                                       << QStringList{"Item Name is required.",     "Cash Flow Amount is empty",
                                                      "Discount Rate (%) is empty", "Number of Periods is empty",
                                                      "Start Period is empty",      both};
    QTest::newRow("annuity 8,5 abc 1e999")
        << Kind::Asset << 0 << "Car" << QStringList{"8,5", "abc", "1e999", "0"} << QStringList{} << QStringList{}
        << QStringList{"Cash Flow Amount: \"8,5\"", "Discount Rate (%): \"abc\"", "Number of Periods: \"1e999\"", both};
    QTest::newRow("perpetuity 1e999") << Kind::Asset << 1 << "Rent" << QStringList{"1e999", "5", "0"} << QStringList{}
                                      << QStringList{} << QStringList{"Cash Flow Amount: \"1e999\"", decimal};
    QTest::newRow("growing, periods too large")
        << Kind::Asset << 2 << "Shop" << QStringList{"1", "1", "8,5", "5000", ""} << QStringList{} << QStringList{}
        << QStringList{"Discount Rate (%): \"8,5\"", "Number of Periods: \"5000\" is too large",
                       "Start Period is empty", both};
    QTest::newRow("capitals, long texts")
        << Kind::Asset << 3 << "Fund"
        << QStringList{"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", QString(30, QChar(0xFF37)), "1,5", "10.5", ""} << QStringList{}
        << QStringList{}
        << QStringList{"Portfolio Value: \"WWWW", "Interest Rate (%): \"", "Discount Rate (%): \"1,5\"",
                       "Holding Periods: \"10.5\"", "e.g. 1.5. Write periods"};
    QTest::newRow("loan all empty") << Kind::Liability << 0 << "" << QStringList{"", "", "", ""} << QStringList{}
                                    << QStringList{}
                                    << QStringList{"Item Name is required.", "Loan Amount is empty",
                                                   "Interest Rate (%) is empty", "Loan Term (years) is empty", both};
    QTest::newRow("credit line") << Kind::Liability << 1 << "Card" << QStringList{"1,200", "abc", "15%", "2000"}
                                 << QStringList{} << QStringList{}
                                 << QStringList{"Credit Limit: \"1,200\"", "Credit Outstanding: \"abc\"",
                                                "Interest Rate (%): \"15%\"", "Start Period: \"2000\" is too large",
                                                "Write \"1,200\" as 1200 or 1.2, whichever you meant."};
    QTest::newRow("future spending") << Kind::Liability << 2 << "School" << QStringList{"1e999", "", "5", "2,5", "0"}
                                     << QStringList{} << QStringList{}
                                     << QStringList{"Initial Spending Amount: \"1e999\"", "Growth Rate (%) is empty",
                                                    "Number of Periods: \"2,5\"", both};
    QTest::newRow("custom 1,200") << Kind::Asset << 4 << "Rent" << QStringList{""} << QStringList{"1,200"}
                                  << QStringList{"5"}
                                  << QStringList{"row 1. Cash Flow: \"1,200\" may be 1200 or 1.2.",
                                                 "Write \"1,200\" as 1200 or 1.2, whichever you meant."};
    QTest::newRow("custom rows and future")
        << Kind::Liability << 3 << "" << QStringList{"abc"} << QStringList{"1", "", "1,200", "4"}
        << QStringList{"1", "8,5", "x", "4"}
        << QStringList{"Item Name is required.", "row 2. Cash Flow is empty. Rate (%): \"8,5\"",
                       "row 3. Cash Flow: \"1,200\" may be 1200 or 1.2. Rate (%): \"x\"", "Future Value: \"abc\"",
                       "e.g. 8.5. Write \"1,200\" as 1200 or 1.2, whichever you meant."};
    // The longest message a dialog gives: no name, all 30 rows and the future value bad.
    QStringList flows;
    QStringList rates;
    QStringList named{"Item Name is required."};
    for (int row = 1; row <= 30; ++row) {
      flows << QStringLiteral("1,%1").arg(row);
      rates << QStringLiteral("x");
      named << QStringLiteral("row %1. Cash Flow: \"1,%1\" is not a number. Rate (%): \"x\"").arg(row);
    }
    named << QStringLiteral("Future Value: \"1e999\"") << QStringLiteral("e.g. 1.1.");
    QTest::newRow("custom 30 bad rows") << Kind::Asset << 4 << "" << QStringList{"1e999"} << flows << rates << named;
  }
  void every_message_is_shown_whole() {
    QFETCH(Kind, kind);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, flows);
    QFETCH(QStringList, rates);
    QFETCH(QStringList, named);
    auto dlg = make_dialog(kind);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    set_type(*dlg, index);
    dlg->item_name_input->setText(name);
    const QList<QLineEdit *> inputs = line_inputs(*dlg);
    QCOMPARE(inputs.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) inputs[i]->setText(texts[i]);
    if (!flows.isEmpty()) {
      QTableWidget *table = dlg->cash_flow_table;
      while (table->rowCount() < flows.size()) dlg->add_cash_flow_row();
      for (int r = 0; r < flows.size(); ++r) {
        table->item(r, 0)->setText(flows[r]);
        table->item(r, 1)->setText(rates[r]);
      }
    }

    Look look;
    int notices = 0;
    CustomDialog::set_answerer([&](CustomDialog &notice) {
      ++notices;
      notice.show();
      if (!QTest::qWaitForWindowExposed(&notice)) look.failures << QStringLiteral("never shown");
      QCoreApplication::processEvents();
      look = look_at(notice);
      if (const QString dir = qEnvironmentVariable("KELM_SHOT_DIR"); !dir.isEmpty()) {
        const QString file =
            QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]+"), "_");
        notice.grab().save(QStringLiteral("%1/notice_%2.png").arg(dir, file));
      }
      notice.close();
      return int(QDialog::Accepted);
    });
    dlg->validate_inputs();
    QCOMPARE(notices, 1);
    QVERIFY2(look.failures.isEmpty(), qPrintable(look.failures.join(u'\n')));
    // Every bad field and every bad row on a line of its own, in the form's order.
    QCOMPARE(look.lines.size(), named.size());
    for (qsizetype i = 0; i < named.size(); ++i)
      QVERIFY2(look.lines[i].contains(named[i]), qPrintable(look.lines[i] + QStringLiteral(" / ") + named[i]));
  }

  // A message that fits keeps the notice at 300 x 300; more lines make it taller only.
  void the_notice_grows_downwards_only() {
    const QFont font = kelm::ui::custom_font(24);
    CustomDialog one(QString::fromLatin1(kelm::planning::kNoticeImage), QStringLiteral("Input Error"), font, nullptr,
                     QStringLiteral("Item Name is required.\n"));
    QCOMPARE(one.size(), QSize(300, 300));
    QString many;
    for (int i = 1; i <= 8; ++i) many += QStringLiteral("Invalid numeric value in row %1.\n").arg(i);
    CustomDialog taller(QString::fromLatin1(kelm::planning::kNoticeImage), QStringLiteral("Input Error"), font, nullptr,
                        many);
    QCOMPARE(taller.width(), 300);
    QVERIFY2(taller.height() > 300, qPrintable(QString::number(taller.height())));
    QCOMPARE(taller.minimumSize(), taller.maximumSize());
  }
  // A line that takes one line more beside a scroll bar than without one: the notice is
  // made tall enough for the narrower lines, so no scroll bar shows on a screen with room.
  void a_line_that_wraps_beside_a_scroll_bar_is_shown_whole() {
    const QFont font = kelm::ui::custom_font(24);
    const QString text = QStringLiteral(
        "Credit Limit: \"1,200\" is not a number. Please enter valid numeric values.\n"
        "Credit Outstanding: \"abc\" is not a number. Please enter valid numeric values.\n"
        "Interest Rate (%): \"15%\" is not a number. Please enter valid numeric values.\n"
        "Start Period: \"2000\" is too large. Periods cannot be more than 1000.\n"
        "Write numbers with a point for decimals and no thousands separators, e.g. 8.5. Write numbers without "
        "thousands separators, e.g. 1200.\n");
    CustomDialog notice(QString::fromLatin1(kelm::planning::kNoticeImage), QStringLiteral("Input Error"), font,
                        nullptr, text);
    notice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&notice));
    QCoreApplication::processEvents();
    const Look look = look_at(notice);
    QVERIFY2(look.failures.isEmpty(), qPrintable(look.failures.join(u'\n')));
    QCOMPARE(look.lines.size(), 5);
  }
};

// A laptop's screen of its own.
int main(int argc, char **argv) {
  if (!kelm_test::use_laptop_screen()) return 2;
  QApplication app(argc, argv);
  TestNoticeMessages test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_notice_messages.moc"
