// The symbol dialog against the stand-in service and a scripted one: every outcome of a
// look-up, confirming, cancelling, Escape, and dragging by the bare panel.
#include <QtTest>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>

#include "KELM_FinancialPrediction/symbol_input_dialog.h"
#include "scripted_server.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

class TestSymbolInputDialog : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;
  std::unique_ptr<ScriptedServer> scripted;

  void use(const QString &base) { qputenv("KELM_API_BASE_URL", base.toUtf8()); }

  // A dialog on a page of the prediction page's size, as a user meets it: shown, the page
  // active and the symbol field focused (the caller checks the focus).
  static SymbolInputDialog *open_on(QWidget &page) {
    page.resize(1240, 800);
    auto *dialog = new SymbolInputDialog(QFont("Arial", 12), &page);
    page.show();
    dialog->show();
    page.activateWindow();
    if (QTest::qWaitForWindowActive(&page)) dialog->symbol_input->setFocus();
    return dialog;
  }

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    scripted = std::make_unique<ScriptedServer>();
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }

  // Each test (and each row) starts from the plain reply, whatever the one before it
  // scripted: a test that stops partway must not hand its 1 MiB or 30 MiB reply on.
  void init() { scripted->script("/api/company_info", ScriptedReply(200, R"({"ticker": "X"})")); }

  void outcomes_data() {
    QTest::addColumn<QString>("server");  // "standin", "scripted" or "closed"
    QTest::addColumn<QByteArray>("reply_status_and_body");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("validation");
    QTest::addColumn<QString>("company");
    QTest::addColumn<bool>("ok_enabled");
    QTest::newRow("known") << "standin" << QByteArray() << "AURX"
                           << ""
                           << "Company Name: Aurora Robotics Inc." << true;
    QTest::newRow("lower case, blanks") << "standin" << QByteArray() << "  brkl "
                                        << ""
                                        << "Company Name: Brookline Foods Corp." << true;
    QTest::newRow("unknown") << "standin" << QByteArray() << "ZZZZ"
                             << "Ticker not found."
                             << "" << false;
    QTest::newRow("blank") << "scripted" << QByteArray() << "   "
                           << "Please enter a ticker symbol."
                           << "" << false;
    QTest::newRow("no name") << "scripted" << QByteArray("200 {\"ticker\": \"X\"}") << "X"
                             << ""
                             << "Company Name: N/A" << true;
    // A name that is not text is no name: null is a missing name, anything else a reply
    // the dialog cannot read.
    QTest::newRow("null name") << "scripted" << QByteArray("200 {\"company_name\": null}") << "X"
                               << ""
                               << "Company Name: N/A" << true;
    QTest::newRow("object name") << "scripted" << QByteArray("200 {\"company_name\": {\"x\": 1}}") << "X"
                                 << "Exception: "
                                 << "" << false;
    QTest::newRow("list name") << "scripted" << QByteArray("200 {\"company_name\": [\"A\"]}") << "X"
                               << "Exception: "
                               << "" << false;
    QTest::newRow("number name") << "scripted" << QByteArray("200 {\"company_name\": 5}") << "X"
                                 << "Exception: "
                                 << "" << false;
    QTest::newRow("markup name") << "scripted" << QByteArray("200 {\"company_name\": \"<b>A</b>\"}") << "X"
                                 << ""
                                 << "Company Name: <b>A</b>" << true;
    QTest::newRow("server error") << "scripted" << QByteArray("500 {\"error\": \"down\"}") << "X"
                                  << "Error validating ticker."
                                  << "" << false;
    QTest::newRow("not json") << "scripted" << QByteArray("200 <html>") << "X"
                              << "Exception: "
                              << "" << false;
    QTest::newRow("no service") << "closed" << QByteArray() << "X"
                                << "Exception: "
                                << "" << false;
  }
  void outcomes() {
    QFETCH(QString, server);
    QFETCH(QByteArray, reply_status_and_body);
    QFETCH(QString, typed);
    QFETCH(QString, validation);
    QFETCH(QString, company);
    QFETCH(bool, ok_enabled);
    if (server == "standin") use(standin->base_url());
    if (server == "scripted") use(scripted->base_url());
    if (server == "closed") {
      QTcpServer gone;
      gone.listen(QHostAddress::LocalHost, 0);
      const quint16 port = gone.serverPort();
      gone.close();
      use(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }
    if (!reply_status_and_body.isEmpty()) {
      const int space = reply_status_and_body.indexOf(' ');
      scripted->script("/api/company_info",
                       ScriptedReply(reply_status_and_body.left(space).toInt(), reply_status_and_body.mid(space + 1)));
    }
    const qsizetype requests_before = scripted->requests().size();

    SymbolInputDialog dialog(QFont("Arial", 12));
    QCOMPARE(dialog.custom_font.pointSize(), 10);
    QVERIFY(!dialog.ok_button->isEnabled());
    dialog.symbol_input->setText(typed);
    dialog.validate_symbol();
    if (validation.endsWith(QLatin1String(": ")))
      QVERIFY2(dialog.validation_label->text().startsWith(validation) &&
                   dialog.validation_label->text().size() > validation.size(),
               qPrintable(dialog.validation_label->text()));
    else
      QCOMPARE(dialog.validation_label->text(), validation);
    QCOMPARE(dialog.company_name_label->text(), company);
    QCOMPARE(dialog.ok_button->isEnabled(), ok_enabled);
    QCOMPARE(dialog.symbol_input->text(), typed);
    QCOMPARE(dialog.company_name_label->textFormat(), Qt::PlainText);
    if (!ok_enabled) QCOMPARE(dialog.company_name_label->toolTip(), QString());
    if (QTest::currentDataTag() == QByteArray("blank")) QCOMPARE(scripted->requests().size(), requests_before);
  }

  void a_later_404_takes_the_ok_away() {
    use(standin->base_url());
    SymbolInputDialog dialog(QFont("Arial", 12));
    dialog.symbol_input->setText("CDVN");
    dialog.validate_symbol();
    QVERIFY(dialog.ok_button->isEnabled());
    dialog.symbol_input->setText("NOPE");
    dialog.validate_symbol();
    QVERIFY(!dialog.ok_button->isEnabled());
    QCOMPARE(dialog.company_name_label->text(), QString());
    QCOMPARE(dialog.validation_label->text(), QString("Ticker not found."));
  }

  void the_query_is_encoded() {
    use(scripted->base_url());
    scripted->script("/api/company_info", ScriptedReply(404, R"({"error": "x"})"));
    SymbolInputDialog dialog(QFont("Arial", 12));
    dialog.symbol_input->setText("a&b+c.d");
    dialog.validate_symbol();
    QCOMPARE(scripted->requests().last().target, QByteArray("/api/company_info?ticker=A%26B%2BC.D"));
  }

  void confirming() {
    use(standin->base_url());
    SymbolInputDialog dialog(QFont("Arial", 12));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    ui::MessageBoxes::clear_shown();
    dialog.accept_dialog();
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(ui::MessageBoxes::shown().size(), 1);
    QCOMPARE(ui::MessageBoxes::shown()[0].title, QString("Error"));
    QCOMPARE(ui::MessageBoxes::shown()[0].text, QString("Please enter a valid ticker symbol."));

    dialog.symbol_input->setText(" dltm ");
    dialog.validate_symbol();
    QCOMPARE(dialog.periods_spinbox->minimum(), 3);
    QCOMPARE(dialog.periods_spinbox->maximum(), 10);
    dialog.ok_button->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.ticker, QString("DLTM"));
    QCOMPARE(dialog.period_type, QString("Quarterly"));
    QCOMPARE(dialog.num_periods, 3);
  }

  // Typed, then OK clicked at once, as a user does: the click runs the look-up that
  // neither Tab nor Enter started, and confirms a symbol the service knows.
  void type_then_click_ok_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("validation");
    QTest::newRow("known") << "cdvn" << true << "";
    QTest::newRow("unknown") << "ZZZZ" << false << "Ticker not found.";
  }
  void type_then_click_ok() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, validation);
    use(standin->base_url());
    QWidget page;
    SymbolInputDialog *dialog = open_on(page);
    QVERIFY(dialog->symbol_input->hasFocus());
    QSignalSpy spy(dialog, &QDialog::accepted);
    QTest::keyClicks(dialog->symbol_input, typed);
    QVERIFY(!dialog->ok_button->isEnabled());
    ui::MessageBoxes::clear_shown();
    QTest::mouseClick(dialog->ok_button, Qt::LeftButton);
    QCOMPARE(spy.count(), accepted ? 1 : 0);
    QCOMPARE(dialog->validation_label->text(), validation);
    QVERIFY(ui::MessageBoxes::shown().isEmpty());
    if (accepted) QCOMPARE(dialog->ticker, typed.toUpper());
  }

  // A symbol is at most 20 characters, as the prediction page holds it when it reopens the
  // last one: a longer one, typed or pasted, is refused as the field is left or OK is
  // clicked, naming the bound, stays in the field as it was put there, and is never looked
  // up or confirmed.
  void a_symbol_longer_than_a_symbol_is_not_looked_up_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<bool>("enter");  // Enter before OK, or OK at once
    QTest::newRow("20 characters, OK at once") << 20 << false << false;
    QTest::newRow("20 characters, Enter, then OK") << 20 << false << true;
    QTest::newRow("21 characters, OK at once") << 21 << false << false;
    QTest::newRow("21 characters, Enter, then OK") << 21 << false << true;
    QTest::newRow("7 MiB pasted, OK at once") << (7 << 20) << true << false;
  }
  void a_symbol_longer_than_a_symbol_is_not_looked_up() {
    QFETCH(int, length);
    QFETCH(bool, pasted);
    QFETCH(bool, enter);
    use(scripted->base_url());
    QWidget page;
    SymbolInputDialog *dialog = open_on(page);
    QVERIFY(dialog->symbol_input->hasFocus());
    QSignalSpy accepted(dialog, &QDialog::accepted);
    const qsizetype before = scripted->requests().size();
    const QString symbol(length, u'q');
    if (pasted) {
      QGuiApplication::clipboard()->setText(symbol);
      QTest::keySequence(dialog->symbol_input, QKeySequence::Paste);
      QGuiApplication::clipboard()->clear();
    } else {
      QTest::keyClicks(dialog->symbol_input, symbol);
    }
    if (enter) QTest::keyClick(dialog->symbol_input, Qt::Key_Return);
    ui::MessageBoxes::clear_shown();
    QTest::mouseClick(dialog->ok_button, Qt::LeftButton);
    QVERIFY(ui::MessageBoxes::shown().isEmpty());
    if (length <= 20) {
      QCOMPARE(accepted.count(), 1);
      QCOMPARE(dialog->ticker, symbol.toUpper());
      QCOMPARE(scripted->requests().size(), before + 1);
      QCOMPARE(scripted->requests().last().target, "/api/company_info?ticker=" + symbol.toUpper().toUtf8());
      return;
    }
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog->ticker.isEmpty());
    QVERIFY(!dialog->ok_button->isEnabled());
    QCOMPARE(dialog->validation_label->text(), QString("A ticker symbol has at most 20 characters."));
    // On one line of the label: the dialog does not grow for a second one.
    QVERIFY(dialog->validation_label->fontMetrics().horizontalAdvance(dialog->validation_label->text()) <=
            dialog->validation_label->contentsRect().width());
    QCOMPARE(scripted->requests().size(), before);
    // Refused, not cut: the field keeps all it took (a paste up to the field's own length).
    QCOMPARE(dialog->symbol_input->text().size(), pasted ? qMin(length, dialog->symbol_input->maxLength()) : length);
  }

  // A company name just inside the look-up's reply bound: the dialog keeps a line of it,
  // the label shows what fits and the tooltip the line, as plain text; the symbol is looked
  // up once, however the user leaves the field (Enter, then OK; Tab, then OK; OK at once).
  void a_long_name_looked_up_once_data() {
    QTest::addColumn<QString>("leave");  // "enter", "tab" or "click"
    QTest::newRow("enter, then OK") << "enter";
    QTest::newRow("tab, then OK") << "tab";
    QTest::newRow("OK at once") << "click";
  }
  void a_long_name_looked_up_once() {
    QFETCH(QString, leave);
    QByteArray body = "{\"company_name\": \"<b>";
    body += QByteArray(SymbolInputDialog::kMaxCompanyReplyBytes - 64, 'n');
    body += "</b>\"}";
    scripted->script("/api/company_info", ScriptedReply(200, body));
    body.clear();
    use(scripted->base_url());
    QWidget page;
    SymbolInputDialog *dialog = open_on(page);
    QVERIFY(dialog->symbol_input->hasFocus());
    QSignalSpy spy(dialog, &QDialog::accepted);
    const qsizetype before = scripted->requests().size();
    QTest::keyClicks(dialog->symbol_input, "lng");
    if (leave == "enter") QTest::keyClick(dialog->symbol_input, Qt::Key_Return);
    if (leave == "tab") QTest::keyClick(dialog->symbol_input, Qt::Key_Tab);
    if (leave != "click") {
      QVERIFY(dialog->ok_button->isEnabled());
      QCOMPARE(scripted->requests().size(), before + 1);
    }
    // OK confirms what was looked up, without asking again.
    QTest::mouseClick(dialog->ok_button, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(dialog->ticker, QString("LNG"));
    // What the look-up built: a line of the name, not the whole of it.
    QCOMPARE(dialog->company_name.size(), SymbolInputDialog::kMaxCompanyNameLength);
    QVERIFY(dialog->company_name.startsWith("<b>nnn"));
    QVERIFY(dialog->company_name.endsWith(QChar(0x2026)));
    QCOMPARE(dialog->company_name_label->textFormat(), Qt::PlainText);
    QVERIFY(dialog->company_name_label->text().startsWith("Company Name: <b>nnn"));
    QVERIFY(dialog->company_name_label->text().size() < 100);
    const QString tip = dialog->company_name_label->toolTip();
    QVERIFY(tip.size() < 2 * SymbolInputDialog::kMaxCompanyNameLength);
    // Shown as the text it is: the markup is written out, not obeyed.
    QVERIFY2(tip.contains("&lt;b&gt;nnn"), qPrintable(tip.left(60)));
    // The page deletes the dialog once it is confirmed; its field, which kept the focus,
    // ends its editing then.
    delete dialog;
    QCOMPARE(scripted->requests().size(), before + 1);
  }

  // A reply beyond what a company's name can need (30 MiB) is refused as it arrives, before
  // anything reads it: the dialog says why and OK stays off.
  void an_oversized_reply_is_refused() {
    QByteArray body = "{\"company_name\": \"";
    body += QByteArray(30 << 20, 'n');
    body += "\"}";
    scripted->script("/api/company_info", ScriptedReply(200, body));
    body.clear();
    use(scripted->base_url());
    SymbolInputDialog dialog(QFont("Arial", 12));
    dialog.show();
    dialog.symbol_input->setText("big");
    dialog.validate_symbol();
    QVERIFY(!dialog.ok_button->isEnabled());
    QVERIFY2(dialog.validation_label->text().startsWith("Exception: The reply was larger than"),
             qPrintable(dialog.validation_label->text().left(120)));
    QVERIFY(dialog.company_name.isEmpty());
  }

  // A dialog that goes while a symbol is typed (Cancel, Escape, a second New) asks for
  // nothing.
  void a_dialog_that_goes_asks_nothing() {
    use(scripted->base_url());
    QWidget page;
    SymbolInputDialog *dialog = open_on(page);
    QVERIFY(dialog->symbol_input->hasFocus());
    const qsizetype before = scripted->requests().size();
    QTest::keyClicks(dialog->symbol_input, "gone");
    dialog->reject_dialog();
    delete dialog;
    QCOMPARE(scripted->requests().size(), before);
  }

  // Another symbol is looked up again; the same one after a failed try too.
  void each_symbol_looked_up_once() {
    use(scripted->base_url());
    scripted->script("/api/company_info", ScriptedReply(200, R"({"company_name": "A"})"));
    SymbolInputDialog dialog(QFont("Arial", 12));
    const qsizetype before = scripted->requests().size();
    dialog.symbol_input->setText("aa");
    dialog.validate_symbol();
    dialog.symbol_input->setText(" AA ");
    dialog.validate_symbol();
    QCOMPARE(scripted->requests().size(), before + 1);
    dialog.symbol_input->setText("BB");
    dialog.validate_symbol();
    QCOMPARE(scripted->requests().size(), before + 2);
    scripted->script("/api/company_info", ScriptedReply(500, R"({"error": "down"})"));
    dialog.symbol_input->setText("CC");
    dialog.validate_symbol();
    QVERIFY(!dialog.ok_button->isEnabled());
    scripted->script("/api/company_info", ScriptedReply(200, R"({"company_name": "C"})"));
    dialog.validate_symbol();
    QCOMPARE(scripted->requests().size(), before + 4);
    QVERIFY(dialog.ok_button->isEnabled());
    QCOMPARE(dialog.company_name_label->text(), QString("Company Name: C"));
    // Back to the first symbol: its answer is asked for again, as the field changed.
    scripted->script("/api/company_info", ScriptedReply(200, R"({"company_name": "A"})"));
    dialog.symbol_input->setText("AA");
    dialog.validate_symbol();
    QCOMPARE(scripted->requests().size(), before + 5);
    QCOMPARE(dialog.company_name_label->text(), QString("Company Name: A"));
  }

  void cancel_and_escape_reject_once() {
    QWidget page;
    page.resize(600, 500);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (int round = 0; round < 2; ++round) {
      auto *dialog = new SymbolInputDialog(QFont("Arial", 12), &page);
      QSignalSpy rejected(dialog, &QDialog::rejected);
      QSignalSpy accepted(dialog, &QDialog::accepted);
      dialog->show();
      if (round == 0) {
        dialog->cancel_button->click();
      } else {
        dialog->symbol_input->setFocus();
        QTest::keyClick(dialog->symbol_input, Qt::Key_Escape);
      }
      QCOMPARE(rejected.count(), 1);
      QCOMPARE(accepted.count(), 0);
      QVERIFY(!dialog->isVisible());
      delete dialog;
    }
  }

  void dragging_only_by_the_bare_panel() {
    QWidget page;
    page.resize(900, 700);
    auto *dialog = new SymbolInputDialog(QFont("Arial", 12), &page);
    dialog->move(100, 100);
    page.show();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // A point of the white panel that no field covers: just inside its top-left corner.
    const QPoint on_panel = dialog->frame->geometry().topLeft() + QPoint(5, 5);
    QTest::mousePress(dialog, Qt::LeftButton, {}, on_panel);
    QVERIFY(dialog->dragging);
    QMouseEvent move(QEvent::MouseMove, QPointF(on_panel + QPoint(30, 20)),
                     QPointF(dialog->mapToGlobal(on_panel + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(dialog, &move);
    QCOMPARE(dialog->pos(), QPoint(130, 120));
    QTest::mouseRelease(dialog, Qt::LeftButton, {}, on_panel);
    QVERIFY(!dialog->dragging);

    // In the transparent margin, or with the right button, nothing starts.
    QTest::mousePress(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(!dialog->dragging);
    QTest::mouseRelease(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mousePress(dialog, Qt::RightButton, {}, on_panel);
    QVERIFY(!dialog->dragging);
  }
};

QTEST_MAIN(TestSymbolInputDialog)
#include "tst_symbol_input_dialog.moc"
