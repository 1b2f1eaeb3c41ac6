// The message box facade cuts every text to a size a box can show whole, on screen.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

#include "laptop_screen.h"
#include "../support/modal_helpers.h"
#include "ui/common/message_boxes.h"

using namespace kelm::ui;

namespace {

// Joining puts breaks between lines only, so count lines hold count - 1 newlines and no trailing
// one: lines_of(3, "a") is "a\na\na".
QString lines_of(int count, const QString &line) {
  QStringList lines;
  for (int i = 0; i < count; ++i) lines << line;
  return lines.join(u'\n');
}

}  // namespace

class TestMessageBoxes : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs this after each test function and each data row. The answerer and the list of
  // shown boxes are static, so without the reset an answerer from one test would still be set when
  // the real-box test needs a dialog on screen.
  void cleanup() {
    MessageBoxes::set_answerer({});
    MessageBoxes::clear_shown();
  }

  void cut_texts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString full(kBoxTextCharacters, u'x');
    const QString ellipsis(QChar(0x2026));
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("short") << QString("Failed to load survey: 404") << QString("Failed to load survey: 404");
    QTest::newRow("at the character bound") << full << full;
    // The bound counts the kept text alone. The ellipsis is one code unit on top, so a cut text
    // can be kBoxTextCharacters + 1 long.
    QTest::newRow("one past the character bound") << full + u'y' << full + ellipsis;
    QTest::newRow("40 KB") << QString(40 * 1024, u'e') << QString(kBoxTextCharacters, u'e') + ellipsis;
    QTest::newRow("at the line bound") << lines_of(kBoxTextLines, "at line") << lines_of(kBoxTextLines, "at line");
    QTest::newRow("one line past the bound")
        << lines_of(kBoxTextLines + 1, "trace") << lines_of(kBoxTextLines, "trace") + ellipsis;
    // The text is all line breaks, and the expected result is the ellipsis alone: breaks left at
    // the end of a cut are dropped, not shown as blank lines above it.
    QTest::newRow("thousands of empty lines") << QString(5000, u'\n') << ellipsis;
    // U+2028 starts a new line in a label just as a newline does. The kept separators must stay as
    // they are, not turn into newlines.
    QTest::newRow("line separators count as lines")
        << lines_of(kBoxTextLines + 3, "a").replace(u'\n', QChar(QChar::LineSeparator))
        << lines_of(kBoxTextLines, "a").replace(u'\n', QChar(QChar::LineSeparator)) + ellipsis;
    // A character outside the basic plane is two code units; the cut keeps it whole or drops it.
    const QString wide = QString::fromUcs4(U"\U0001F600");
    // The pair takes units kBoxTextCharacters and kBoxTextCharacters + 1, so a plain cut at the
    // bound would keep only its first half. The expected text is therefore one unit shorter than
    // the bound allows.
    QTest::newRow("pair across the bound")
        << QString(kBoxTextCharacters - 1, u'x') + wide + "tail" << QString(kBoxTextCharacters - 1, u'x') + ellipsis;
  }
  void cut_texts() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(box_text(text), shown);
  }

  // Tests answer boxes in advance; what they read is what a user would have seen.
  void the_answerer_records_the_cut_text() {
    MessageBoxes::set_answerer([](const ShownBox &) { return QMessageBox::Ok; });
    const QString text = QStringLiteral("Prediction failed: ") + QString(40 * 1024, u'e');
    MessageBoxes::warning(nullptr, "Error", text);
    QCOMPARE(MessageBoxes::shown().size(), 1);
    QCOMPARE(MessageBoxes::shown()[0].text, box_text(text));
    // The extra 1 is the ellipsis.
    QVERIFY(MessageBoxes::shown()[0].text.size() <= kBoxTextCharacters + 1);
  }

  void a_real_box_fits_the_screen_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("40 KB without a break") << QString(40 * 1024, u'e');
    QTest::newRow("40 KB of words") << QString("error ").repeated(7000);
    QTest::newRow("2000 lines") << lines_of(2000, "at kelm::service::reply(const Json &) line 42");
    // Each line is 300 characters, so this text has both too many lines and lines that must wrap.
    QTest::newRow("long lines") << lines_of(400, QString("word ").repeated(60));
  }
  void a_real_box_fits_the_screen() {
    QFETCH(QString, text);
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(1280, 720));
    QRect frame;
    QRect ok;
    QString label_text;
    // critical() returns only once the box is closed, so the hook is set up first. It copies the
    // geometry and text out while the box exists, then clicks OK to end the call; the checks on
    // them follow.
    when_dialog_opens([&](QDialog *dialog) {
      auto *box = qobject_cast<QMessageBox *>(dialog);
      QVERIFY(box);
      frame = box->frameGeometry();
      QAbstractButton *button = box->button(QMessageBox::Ok);
      QVERIFY(button && button->isVisible());
      // The button's own position is relative to its parent, so it is mapped to global coordinates
      // to compare with the screen.
      ok = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
      // A message box has other labels too, such as the one for its icon; the longest text is
      // taken as the message.
      for (QLabel *label : box->findChildren<QLabel *>())
        if (label->text().size() > label_text.size()) label_text = label->text();
      button->click();
    });
    MessageBoxes::critical(nullptr, "Error", text);
    QVERIFY2(screen.contains(frame), qPrintable(QString("box %1x%2 at %3,%4 on a screen of %5x%6")
                                                    .arg(frame.width())
                                                    .arg(frame.height())
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(screen.width())
                                                    .arg(screen.height())));
    QVERIFY(screen.contains(ok));
    QCOMPARE(label_text, box_text(text));
  }
};

// The boxes are shown on a screen of the smallest size the program is made for. Qt lets
// a box on a screen narrower than 1025 pixels take the whole width for its text alone.
int main(int argc, char **argv) {
  // This has to come before QApplication, which sets up the platform and its screens when
  // constructed.
  if (!kelm_test::use_laptop_screen()) return 2;
  QApplication app(argc, argv);
  TestMessageBoxes test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "tst_message_boxes.moc"
