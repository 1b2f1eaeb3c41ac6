// test-locales: C de_DE.UTF-8
// The valuation page: its form, calculating through the stand-in service, the chart and
// saving, with message boxes answered and recorded.
#include <QtTest>

#include <QChart>
#include <QClipboard>
#include <QGuiApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QValidator>
#include <QValueAxis>

#include "KELM_Valuation/valuation_widget.h"
#include "core/numbers.h"
#include "core/store.h"
#include "store_helpers.h"
#include "scripted_server.h"
#include "standin_process.h"
#include "ui/common/message_boxes.h"
#include "ui/common/valuation_chart_view.h"

using namespace kelm;

namespace {

// Drives the valuation page through its own widgets: the tests fill the form, press Calculate and
// Save, and then read the outcome text, the chart, the store, the recorded message boxes and the
// requests sent. One StandinProcess serves the whole class with data of its own, while tests that
// need exact requests or odd replies script a ScriptedServer. The page finds its service through
// an environment variable, which those tests set before they build the page. init restores
// address, store and box list before each test, so that one test's leftovers do not decide the
// next.
const char kDcf[] = "Discounted Cash Flow Model (DCF)";
// These texts must equal the entries of the method combo: setCurrentText on a combo that is not
// editable selects a matching entry and otherwise changes nothing, so a misspelt name would leave
// the former method's rows in place.
const char kDdm[] = "Dividend Discount Model (DDM)";
const char kPe[] = "Price-Earnings Ratio Model (P/E)";
const char kPb[] = "Price-to-Book Model (P/B)";
const char kEvSales[] = "EV/Sales Model";
const char kRi[] = "Residual Income Model";

// Takes the labels in the order of parameters_inputs, so comparing the list checks the order of
// the rows as well as their names.
QStringList labels(const ValuationWidget &w) {
  QStringList l;
  for (const auto &[label, input] : w.parameters_inputs) l << label;
  return l;
}

// Null when the method has no such row, and also when the row is not a line edit, as with Years,
// which is a spin box. Callers that use the result at once rely on the right method having been
// chosen before.
QLineEdit *edit(const ValuationWidget &w, const QString &label) {
  return qobject_cast<QLineEdit *>(w.parameter_input(label));
}

// Null when the chosen method has no Years row, as with EV/Sales.
QSpinBox *years(const ValuationWidget &w) {
  return qobject_cast<QSpinBox *>(w.parameter_input(QStringLiteral("Years")));
}

// Puts 1, 2, ... into every number field but `field` and presses Calculate.
void calculate_with_the_others_filled(ValuationWidget &w, const QLineEdit *field) {
  // Counts the fields filled, not the rows. With Net Debt under test on EV/Sales, the multiple
  // gets 1, Annual Sales 2 and Total Shares 3. With the DCF discount rate under test, the growth
  // rate gets 1 and the Years spin box is passed over and keeps its value, so a typed rate of
  // 15.000 stays above the growth.
  int i = 0;
  for (const auto &[row, input] : w.parameters_inputs)
    if (auto *line = qobject_cast<QLineEdit *>(input); line && line != field) line->setText(QString::number(++i));
  w.calculate_button->click();
}

// Chooses the method before filling, because the change rebuilds the rows. Here i counts each row,
// the Years spin box included, so texts for the DCF need a blank at index 2: in "150", "2", "",
// "1" the last goes to Cash Flow Year 1. value() gives an empty string past the end of the list,
// so an empty list clears the fields.
void fill(ValuationWidget &w, const QString &symbol, const char *method, const QStringList &texts) {
  w.symbol_input->setText(symbol);
  w.method_combo->setCurrentText(QString::fromLatin1(method));
  int i = 0;
  for (const auto &[label, input] : w.parameters_inputs) {
    if (auto *line = qobject_cast<QLineEdit *>(input)) line->setText(texts.value(i));
    ++i;
  }
}

// The order matters: first the method, then the years, then the texts, since a new number of years
// builds the cash flow rows anew and empties them. The spin box stops at 30, so with more flows
// than that edit would return null for year 31.
void fill_dcf(ValuationWidget &w, const QString &symbol, const QString &rate, const QString &growth,
              const QStringList &flows) {
  w.symbol_input->setText(symbol);
  w.method_combo->setCurrentText(QString::fromLatin1(kDcf));
  years(w)->setValue(static_cast<int>(flows.size()));
  edit(w, QStringLiteral("Discount Rate (%)"))->setText(rate);
  edit(w, QStringLiteral("Growth Rate (%)"))->setText(growth);
  for (int i = 0; i < flows.size(); ++i) edit(w, QStringLiteral("Cash Flow Year %1").arg(i + 1))->setText(flows[i]);
}

// Turns the recorded boxes into lines of title and text, so that one comparison checks their
// number, order, titles and wording.
QStringList shown() {
  QStringList l;
  for (const ui::ShownBox &b : ui::MessageBoxes::shown()) l << b.title + QStringLiteral(" / ") + b.text;
  return l;
}

}  // namespace

// QtTest runs initTestCase once, and init before each test and each data row. The service is a
// member, so one process answers throughout, and what a test saves there can still be seen by
// later ones, unlike the store entries that init resets.
class TestValuationWidget : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> service;

  // The variable holds for the whole process and stays in force after the test that set it, which
  // is why init points it back to the shared service.
  void use_service(const QString &base) { qputenv("KELM_API_BASE_URL", base.toUtf8()); }

 private slots:
  // A failed check here makes QtTest skip the test functions. The answerer replies Ok to each
  // message box, so that none waits for a user and the clicks in the tests return.
  void initTestCase() {
    service = std::make_unique<StandinProcess>();
    QVERIFY2(service->is_running(), qPrintable(service->error()));
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }

  void init() {
    // A test may have left the address of its own ScriptedServer behind, and that server ended
    // with the test.
    use_service(service->base_url());
    Store store = Store::credentials();
    // User 1 stands for a logged-in user. The symbol and the completed flag are removed, so a test
    // that expects no stored symbol after a refusal does not trip over an earlier save.
    store.set(keys::user_id, 1);
    store.remove(keys::stock_symbol);
    store.remove(keys::valuation_completed);
    store.sync();
    ui::MessageBoxes::clear_shown();
  }

  // The eight rows are the two rates, Years and the five cash flows that its starting value of 5
  // calls for. Outcome, cash flows and chart are empty until the first calculation.
  void new_page_form() {
    ValuationWidget w;
    QCOMPARE(w.size(), QSize(1240, 800));
    QCOMPARE(w.title_label->text(), QStringLiteral("Stock Valuation"));
    QCOMPARE(w.method_combo->count(), 6);
    QCOMPARE(w.method_combo->currentText(), QString::fromLatin1(kDcf));
    QCOMPARE(labels(w), (QStringList{"Discount Rate (%)", "Growth Rate (%)", "Years", "Cash Flow Year 1",
                                     "Cash Flow Year 2", "Cash Flow Year 3", "Cash Flow Year 4", "Cash Flow Year 5"}));
    QCOMPARE(w.parameters_form->rowCount(), 8);
    QCOMPARE(years(w)->value(), 5);
    QCOMPARE(years(w)->toolTip(), QStringLiteral("Years"));
    QCOMPARE(edit(w, "Cash Flow Year 3")->placeholderText(), QStringLiteral("Cash Flow Year 3"));
    QVERIFY(w.outcome_display->toPlainText().isEmpty());
    QVERIFY(w.outcome_display->isReadOnly());
    QVERIFY(w.predicted_cash_flows.isEmpty());
    QVERIFY(!w.plot_widget->chart());
    QCOMPARE(w.plot_widget->placeholder_label()->text(), QStringLiteral("Stock Valuation Chart"));
    QCOMPARE(w.symbol_input->placeholderText(), QStringLiteral("Enter stock symbol"));
    QCOMPARE(w.valuation_name_input->placeholderText(), QStringLiteral("e.g. Bull Case, Bear Case, etc."));
    // Built without reading the store or asking the service.
    QVERIFY(ui::MessageBoxes::shown().isEmpty());
  }

  // The DCF form has three fixed rows plus one for each year: 30 years make 33 rows, one year
  // makes 4. A change of years builds the cash flow rows anew, so the 100 typed for year 1 is gone
  // although that year is still there.
  void years_drive_the_cash_flow_rows() {
    ValuationWidget w;
    edit(w, "Cash Flow Year 1")->setText("100");
    years(w)->setValue(30);
    QCOMPARE(w.parameters_form->rowCount(), 33);
    QCOMPARE(labels(w).last(), QStringLiteral("Cash Flow Year 30"));
    QVERIFY(edit(w, "Cash Flow Year 1")->text().isEmpty());
    // The spin box clamps: 31 stays at 30 and 0 becomes 1, so at least one cash flow row remains.
    years(w)->setValue(31);
    QCOMPARE(years(w)->value(), 30);
    years(w)->setValue(0);
    QCOMPARE(years(w)->value(), 1);
    QCOMPARE(w.parameters_form->rowCount(), 4);
    years(w)->setValue(3);
    QCOMPARE(labels(w), (QStringList{"Discount Rate (%)", "Growth Rate (%)", "Years", "Cash Flow Year 1",
                                     "Cash Flow Year 2", "Cash Flow Year 3"}));

    // Thirty rows scroll inside their area; the buttons stay on the page.
    years(w)->setValue(30);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A maximum above zero means the rows are taller than their area and scroll inside it. mapTo
    // gives the button and the outcome box in page coordinates, so contains fails if thirty rows
    // push either of them off the page.
    QVERIFY(w.parameters_area->verticalScrollBar()->maximum() > 0);
    const QRect page = w.rect();
    QVERIFY(page.contains(QRect(w.save_button->mapTo(&w, QPoint(0, 0)), w.save_button->size())));
    QVERIFY(page.contains(QRect(w.outcome_display->mapTo(&w, QPoint(0, 0)), w.outcome_display->size())));
  }

  // Years goes to 8 and a rate is typed before the method leaves the DCF. On return there are 5
  // years and an empty rate, so inputs are not remembered for a method. Symbol, name and outcome
  // lie outside the rows and survive both changes.
  void method_change_rebuilds_only_the_rows() {
    ValuationWidget w;
    w.symbol_input->setText("aurx");
    w.valuation_name_input->setText("Bull");
    w.outcome_display->setPlainText("kept");
    edit(w, "Discount Rate (%)")->setText("9");
    years(w)->setValue(8);
    w.method_combo->setCurrentText(kEvSales);
    QCOMPARE(labels(w), (QStringList{"EV/Sales Multiple", "Annual Sales", "Net Debt", "Total Shares"}));
    QCOMPARE(w.parameters_form->rowCount(), 4);
    QVERIFY(!w.parameter_input("Years"));
    w.method_combo->setCurrentText(kDcf);
    QCOMPARE(labels(w).size(), 8);
    QCOMPARE(years(w)->value(), 5);
    QVERIFY(edit(w, "Discount Rate (%)")->text().isEmpty());
    QCOMPARE(w.symbol_input->text(), QStringLiteral("aurx"));
    QCOMPARE(w.valuation_name_input->text(), QStringLiteral("Bull"));
    QCOMPARE(w.outcome_display->toPlainText(), QStringLiteral("kept"));
  }

  // On a page the user sees, the rows of a newly chosen method show and have their room
  // (rows added to a shown form are only shown later by Qt, so measuring them early
  // gave an area a few pixels high).
  void method_change_on_a_shown_page_shows_its_rows() {
    ValuationWidget w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The page opens on the DCF, so the first entry is a real change. The form goes from eight
    // rows to four, back to eight and to four again, which covers both shrinking and growing.
    for (const char *method : {kEvSales, kDcf, kEvSales}) {
      w.method_combo->setCurrentText(method);
      QCoreApplication::processEvents();
      for (const auto &[label, input] : w.parameters_inputs) {
        QVERIFY2(input->isVisible(), qPrintable(label));
        const QRect shown = input->visibleRegion().boundingRect();
        // visibleRegion is clipped by the parents, so it catches a row squeezed out of its area,
        // for which isVisible would still be true. At least half the row must show, unless the
        // area scrolls and the row may lie further down.
        QVERIFY2(shown.height() >= input->height() / 2 || w.parameters_area->verticalScrollBar()->maximum() > 0,
                 qPrintable(label));
      }
      // Keeps the scrolling case honest: a scroll range alone would also exist in an area of a few
      // pixels, so the area must be at least as high as one input.
      QVERIFY(w.parameters_area->height() >= w.parameters_inputs.first().second->sizeHint().height());
    }
  }

  // Each number field keeps its validator with the row's bounds, but the validator never
  // refuses a key and never fixes a text up: it only tells a text within the row's bounds
  // and decimals (acceptable) from one Calculate must judge (intermediate).
  void validators_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("acceptable");
    // The same kind of text is judged by row: P/E Multiple takes five decimals where Predicted EPS
    // stops at two, and Net Debt takes a minus where the discount rate does not.
    QTest::newRow("P/E any decimals") << kPe << "P/E Multiple" << "-1.23456" << true;
    QTest::newRow("EPS third decimal") << kPe << "Predicted EPS" << "1.234" << false;
    QTest::newRow("EPS two decimals") << kPe << "Predicted EPS" << "1.23" << true;
    QTest::newRow("EPS minus") << kPe << "Predicted EPS" << "-" << false;
    QTest::newRow("rate minus") << kDcf << "Discount Rate (%)" << "-1" << false;
    QTest::newRow("rate above top") << kDcf << "Discount Rate (%)" << "150" << false;
    QTest::newRow("net debt negative") << kEvSales << "Net Debt" << "-5.5" << true;
    QTest::newRow("decimal comma") << kEvSales << "Annual Sales" << "1,5" << false;
    QTest::newRow("decimal comma, then a letter") << kEvSales << "Annual Sales" << "1,5a" << false;
    QTest::newRow("grouped with points") << kEvSales << "Annual Sales" << "1.000.000" << false;
    QTest::newRow("two commas") << kPe << "P/E Multiple" << "1,2,3" << false;
    QTest::newRow("comma without a digit before") << kEvSales << "Net Debt" << "-,5" << false;
    QTest::newRow("cash flow negative") << kDcf << "Cash Flow Year 2" << "-20.25" << true;
    // 20.5 would pass the 0 to 100 of the discount rate; the growth rate of this method has a top
    // of its own, 20.
    QTest::newRow("RI growth top 20") << kRi << "Growth Rate (%)" << "20.5" << false;
  }
  void validators() {
    QFETCH(QString, method);
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(bool, acceptable);
    ValuationWidget w;
    w.method_combo->setCurrentText(method);
    QLineEdit *line = edit(w, label);
    QVERIFY(line);
    QCOMPARE(line->placeholderText(), label);
    // The C locale keeps the point as decimal mark when the test runs under de_DE, where 1,5 would
    // otherwise count as a number.
    QCOMPARE(line->validator()->locale().language(), QLocale::C);
    QString t = text;
    int pos = int(t.size());
    const QValidator::State state = line->validator()->validate(t, pos);
    // QLineEdit refuses a key that makes its text Invalid, so Intermediate is the worst a
    // validator may answer here. fixup gets a copy and must hand it back untouched, or leaving the
    // field would rewrite what was typed.
    QVERIFY(state != QValidator::Invalid);
    QCOMPARE(state == QValidator::Acceptable, acceptable);
    line->validator()->fixup(t);
    QCOMPARE(t, text);
    line->setText(text);
    QCOMPARE(line->text(), text);
    QCOMPARE(line->hasAcceptableInput(), acceptable);
  }

  void calculate_through_the_service_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("DDM with the service's dividend")
        << kDdm << " aurx " << QStringList{"8", "3"}
        << "Stock Symbol: AURX\nValuation Method: Dividend Discount Model (DDM)\nParameters:\n"
           "  - Required Rate of Return (%): 8\n  - Dividend Growth Rate (%): 3\nValuation Result: 9.89";
    // 27.14 is the book value plus the capitalised excess earnings: 20 + (2.5 - 0.10 * 20) / (0.10
    // - 0.03) = 20 + 0.5 / 0.07.
    QTest::newRow("residual income")
        << kRi << "BRKL" << QStringList{"10", "3", "20", "2.5"}
        << "Stock Symbol: BRKL\nValuation Method: Residual Income Model\nParameters:\n  - Discount Rate (%): 10\n"
           "  - Growth Rate (%): 3\n  - Book Value per Share: 20\n  - Earnings per Share (EPS): 2.5\n\n"
           "Valuation Result: 27.14";
    // 2 * 300 = 600 is the enterprise value, less a debt of 100 leaves an equity of 500, and over
    // 50 shares that is 10.00. This report also lists the two values in between.
    QTest::newRow("EV/Sales")
        << kEvSales << "ABC" << QStringList{"2", "300", "100", "50"}
        << "Stock Symbol: ABC\nValuation Method: EV/Sales Model\nParameters:\n  - EV/Sales Multiple: 2\n"
           "  - Annual Sales: 300\n  - Net Debt: 100\n  - Total Shares: 50\n\nFair Enterprise Value: 600.00\n"
           "Fair Equity Value: 500.00\nValuation Result: 10.00";
    // A point before three digits: a rate's decimal point, a share count's thousands.
    QTest::newRow("DDM rates with a point before three digits")
        << kDdm << "AURX" << QStringList{"8.000", "3.000"}
        << "Stock Symbol: AURX\nValuation Method: Dividend Discount Model (DDM)\nParameters:\n"
           "  - Required Rate of Return (%): 8.000\n  - Dividend Growth Rate (%): 3.000\nValuation Result: 9.89";
    // The same equity of 500 over a thousand shares gives 0.50; read as a single share, 1.000
    // would give 500.00. The report still repeats the text as it was typed.
    QTest::newRow("EV/Sales with a thousand shares")
        << kEvSales << "ABC" << QStringList{"2", "300", "100", "1.000"}
        << "Stock Symbol: ABC\nValuation Method: EV/Sales Model\nParameters:\n  - EV/Sales Multiple: 2\n"
           "  - Annual Sales: 300\n  - Net Debt: 100\n  - Total Shares: 1.000\n\nFair Enterprise Value: 600.00\n"
           "Fair Equity Value: 500.00\nValuation Result: 0.50";
  }
  void calculate_through_the_service() {
    QFETCH(QString, method);
    QFETCH(QString, symbol);
    QFETCH(QStringList, texts);
    QFETCH(QString, outcome);
    ValuationWidget w;
    fill(w, symbol, qPrintable(method), texts);
    // The checks follow at once without waiting, so the calculation and the chart request must
    // both be finished when the click returns.
    QTest::mouseClick(w.calculate_button, Qt::LeftButton);
    QCOMPARE(w.outcome_display->toPlainText(), outcome);
    // The cash flow list belongs to the DCF, and none of the rows here uses that method.
    QVERIFY(w.predicted_cash_flows.isEmpty());
    if (symbol == QLatin1String("ABC")) {
      // An unknown symbol has no prices: the result stands, the chart says why.
      QCOMPARE(shown().last(),
               QStringLiteral("Error / Failed to fetch chart data.\nthe service answered with 404 Not Found"));
      QVERIFY(!w.plot_widget->chart());
    } else {
      QCOMPARE(shown(), QStringList());
      QVERIFY(w.plot_widget->chart());
      QCOMPARE(w.plot_widget->chart()->title(), QStringLiteral("Historical Prices and Valuation"));
    }
  }

  void dcf_keeps_its_cash_flows_and_a_failure_keeps_the_last_report() {
    ValuationWidget w;
    // 12 * 2.5 = 30.00. This puts a P/E report in the box, which the DCF report must then replace
    // as a whole and not extend.
    fill(w, "cdvn", kPe, {"12", "2.5"});
    w.calculate_button->click();
    const QString pe_report = w.outcome_display->toPlainText();
    QVERIFY(pe_report.endsWith("Valuation Result: 30.00"));

    fill_dcf(w, "CDVN", "10", "2", {"100", "110"});
    w.calculate_button->click();
    // 100 / 1.1 = 90.91 and 110 / 1.21 = 90.91 are the two discounted flows. The terminal value
    // 110 * 1.02 / (0.10 - 0.02) = 1402.50, discounted over two years, is 1159.09. Together that
    // makes 1340.91.
    const double expected = 100 / 1.1 + 110 / 1.21 + (110 * 1.02 / 0.08) / 1.21;
    QCOMPARE(w.outcome_display->toPlainText(),
             "Stock Symbol: CDVN\nValuation Method: Discounted Cash Flow Model (DCF)\nParameters:\n"
             "  - Discount Rate (%): 10\n  - Growth Rate (%): 2\n  - Years: 2\n  - Cash Flow Year 1: 100\n"
             "  - Cash Flow Year 2: 110\nValuation Result: " +
                 format_fixed2(expected));
    QCOMPARE(w.predicted_cash_flows, (QList<double>{100, 110}));

    // Refused by the service: the report and the cash flows stay.
    ui::MessageBoxes::clear_shown();
    // A growth of 5 above a discount rate of 2 is what the service refuses. The form now has a
    // single cash flow, so a report that still names year 2 and a list that still reads 100, 110
    // show that the failure overwrote neither.
    fill_dcf(w, "CDVN", "2", "5", {"1"});
    w.calculate_button->click();
    QCOMPARE(shown(),
             QStringList{"Error / Failed to calculate DCF valuation.\nthe service answered with 400 Bad Request"});
    QVERIFY(w.outcome_display->toPlainText().contains("Cash Flow Year 2: 110"));
    QCOMPARE(w.predicted_cash_flows, (QList<double>{100, 110}));

    // Another method's success leaves the DCF cash flows.
    fill(w, "CDVN", kPe, {"1", "1"});
    w.calculate_button->click();
    QCOMPARE(w.predicted_cash_flows, (QList<double>{100, 110}));
  }

  void refusals_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("boxes");
    // The rows pin the order of the checks as well as the messages: symbol and fields are all
    // blank here, and the symbol is the one asked for.
    QTest::newRow("blank symbol first") << kPe << "  " << QStringList{"", ""}
                                        << QStringList{"Input Error / Please enter a stock symbol."};
    // Annual Sales and Net Debt are both empty; the first in row order is named, and one box is
    // enough.
    QTest::newRow("first empty row") << kEvSales << "X" << QStringList{"1", "", "", "1"}
                                     << QStringList{"Input Error / Please enter Annual Sales."};
    // The x could not be read as a rate, yet the missing dividend is what is reported: the look-up
    // comes before the rates are read. A number outside its bounds is caught earlier still, before
    // the look-up, as bounds_hold_at_calculate checks.
    QTest::newRow("no dividend before the rates") << kDdm << "DLTM" << QStringList{"x", "3"}
                                                  << QStringList{
                                                         "No Dividends / The selected stock does not pay "
                                                         "dividends. Please choose a different valuation method."};
    // A single blank is not an empty text, so it passes the check for empty rows and fails later,
    // when it is read as a number.
    QTest::newRow("P/E blanks") << kPe << "X" << QStringList{" ", "2"}
                                << QStringList{
                                       "Error / Failed to calculate valuation.\ncould not read ' ' as a number"};
    // With equal rates the divisor, required return less growth, would be zero, so the return must
    // be strictly greater.
    QTest::newRow("DDM equal rates") << kDdm << "BRKL" << QStringList{"4", "4"}
                                     << QStringList{
                                            "Error / Required return must be greater than dividend growth rate, "
                                            "otherwise business model is not sustainable in the long term"};
    // The price is the equity divided by the share count, so zero shares get a refusal of their
    // own and not the sentence about bounds.
    QTest::newRow("EV/Sales no shares") << kEvSales << "X" << QStringList{"1", "2", "3", "0"}
                                        << QStringList{"Error / Total Shares must be > 0."};
    QTest::newRow("RI refused by the service")
        << kRi << "X" << QStringList{"3", "3", "1", "1"}
        << QStringList{
               "Error / Residual Income calculation failed: Cost of equity must be greater than perpetual growth"};
  }
  void refusals() {
    QFETCH(QString, method);
    QFETCH(QString, symbol);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, boxes);
    ValuationWidget w;
    fill(w, symbol, qPrintable(method), texts);
    // A marker text: if it is still there after the click, the refusal left the outcome alone. An
    // empty box could not tell a kept report from a cleared one.
    w.outcome_display->setPlainText("before");
    w.calculate_button->click();
    QCOMPARE(shown(), boxes);
    QCOMPARE(w.outcome_display->toPlainText(), QStringLiteral("before"));
    QVERIFY(!w.plot_widget->chart());
  }

  // A row's bounds and decimals hold at Calculate, though no key is refused: a value
  // outside them is named with the bounds, nothing is valued and nothing is sent, not
  // even the dividend look-up or the request of a method the service values.
  void bounds_hold_at_calculate_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("box");
    // Both rates are out of bounds and the first in row order is named. As -5 is greater than -10,
    // this pair would pass the comparison of the two rates, so the bounds are what stops it.
    QTest::newRow("DDM negative rates") << kDdm << QStringList{"-5", "-10"}
                                        << "Required Rate of Return (%) reads \"-5\": please write a number from 0 to "
                                           "100.";
    QTest::newRow("EV/Sales negative sales") << kEvSales << QStringList{"2", "-1000000", "0", "10"}
                                             << "Annual Sales reads \"-1000000\": please write a number from 0 to "
                                                "1000000000000.";
    // The blank third text stands for Years, which fill counts but does not write to.
    QTest::newRow("DCF rate above 100") << kDcf << QStringList{"150", "2", "", "1", "1", "1", "1", "1"}
                                        << "Discount Rate (%) reads \"150\": please write a number from 0 to 100.";
    // 1.0051 is a plain number of ordinary size, so what is named here is the number of decimals
    // and not a range.
    QTest::newRow("DCF cash flow, third decimal") << kDcf << QStringList{"8", "2", "", "1", "1.0051", "1", "1", "1"}
                                                  << "Cash Flow Year 2 reads \"1.0051\": please write the number "
                                                     "with at most 2 decimals.";
    QTest::newRow("RI growth above 20") << kRi << QStringList{"10", "25", "20", "2.5"}
                                        << "Growth Rate (%) reads \"25\": please write a number from 0 to 20.";
    QTest::newRow("P/E negative EPS") << kPe << QStringList{"12", "-2.5"}
                                      << "Predicted EPS reads \"-2.5\": please write a number from 0 to 10000.";
  }
  void bounds_hold_at_calculate() {
    QFETCH(QString, method);
    QFETCH(QStringList, texts);
    QFETCH(QString, box);
    ScriptedServer server;
    use_service(server.base_url());
    // The dividend is scripted although it must not be asked for: a look-up made too early would
    // succeed without a message box, and the request count of 0 is what would reveal it.
    server.script("/api/dividends", ScriptedReply(200, R"({"current_dividend": 1.2})"));
    ValuationWidget w;
    fill(w, "BRKL", qPrintable(method), texts);
    w.outcome_display->setPlainText("before");
    w.calculate_button->click();
    QCOMPARE(shown(), QStringList{"Input Error / " + box});
    QCOMPARE(w.outcome_display->toPlainText(), QStringLiteral("before"));
    QCOMPARE(server.requests().size(), 0);
  }

  // A symbol is at most 20 characters, typed as stored (the home page sends the saved one
  // only within that bound): a longer one, typed or pasted, is refused at Calculate naming
  // the field and the bound, stays in the field as it was put there, and nothing of it
  // reaches the service or the store, whichever method would ask the service first.
  void a_symbol_longer_than_a_symbol_is_never_sent_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("pasted");
    // 20 is the longest symbol taken and 21 the first length refused. P/E and DDM are both tried
    // because the DDM asks the service for a dividend before it calculates. The pasted row has 7
    // << 20 = 7340032 characters.
    QTest::newRow("20 characters, P/E") << kPe << 20 << false;
    QTest::newRow("20 characters, DDM") << kDdm << 20 << false;
    QTest::newRow("21 characters, P/E") << kPe << 21 << false;
    QTest::newRow("21 characters, DDM") << kDdm << 21 << false;
    QTest::newRow("7 MiB pasted") << kPe << (7 << 20) << true;
  }
  void a_symbol_longer_than_a_symbol_is_never_sent() {
    QFETCH(QString, method);
    QFETCH(int, length);
    QFETCH(bool, pasted);
    ScriptedServer server;
    use_service(server.base_url());
    server.script("/api/dividends", ScriptedReply(200, R"({"current_dividend": 1.2})"));
    // Chart and save are scripted too, so the rows with 20 characters run through to a saved
    // valuation, and a longer symbol that slipped past the check would be sent and counted.
    server.script("/api/get_valuation_chart_data",
                  ScriptedReply(200, R"({"historical_prices": [{"date": "d0", "close_price": 4}]})"));
    server.script("/api/save_valuation", ScriptedReply(201, "{}"));
    const QString symbol(length, u'k');
    ValuationWidget w;
    QSignalSpy saved(&w, &ValuationWidget::valuation_saved_signal);
    // The pasted row starts with an empty field, so that the text comes in through paste alone.
    // The clipboard is emptied afterwards, so the large text does not stay there for other tests.
    fill(w, pasted ? QString() : symbol, qPrintable(method), {"8", "2"});
    if (pasted) {
      QGuiApplication::clipboard()->setText(symbol);
      w.symbol_input->paste();
      QGuiApplication::clipboard()->clear();
    }
    w.valuation_name_input->setText("Base");
    w.calculate_button->click();
    w.save_button->click();
    if (length <= 20) {
      QCOMPARE(shown(), QStringList{"Success / Valuation saved successfully."});
      QCOMPARE(saved.count(), 1);
      QCOMPARE(Store::credentials().text(keys::stock_symbol), symbol.toUpper());
      // P/E sends two requests, chart and save; the DDM asks for the dividend first and sends
      // three. In both the save is the last one, so its body is the one searched for the ticker.
      QVERIFY(server.requests().size() >= 2);
      QVERIFY(server.requests().last().body.contains("\"ticker\":\"" + symbol.toUpper().toUtf8() + "\""));
      return;
    }
    // The refused calculation leaves no result, so Save reports the missing result and does not
    // repeat the message about the length.
    QCOMPARE(shown(), (QStringList{"Input Error / Please enter a stock symbol of at most 20 characters.",
                                   "Error / Please calculate the valuation before saving."}));
    QCOMPARE(server.requests().size(), 0);
    QCOMPARE(saved.count(), 0);
    QVERIFY(!Store::credentials().contains(keys::stock_symbol));
    QVERIFY(w.outcome_display->toPlainText().isEmpty());
    QVERIFY(!w.plot_widget->chart());
    // Refused, not cut: the field keeps all it took (a paste up to the field's own length).
    QCOMPARE(w.symbol_input->text().size(), pasted ? qMin(length, w.symbol_input->maxLength()) : length);
  }

  void without_a_user_the_calculation_still_runs() {
    // A user id of 0 counts as not logged in. The P/E value needs no user, so 10 * 2 = 20.00 is
    // still reported, but the chart request carries a user_id and is not sent.
    store_value(keys::user_id, 0);
    ValuationWidget w;
    fill(w, "AURX", kPe, {"10", "2"});
    w.calculate_button->click();
    // Once for the calculation, once for the chart, which then asks nothing.
    QCOMPARE(shown(), (QStringList{"Authentication Error / User not authenticated. Please log in.",
                                   "Authentication Error / User not authenticated. Please log in."}));
    QVERIFY(w.outcome_display->toPlainText().endsWith("Valuation Result: 20.00"));
    QVERIFY(!w.plot_widget->chart());
  }

  void requests_and_odd_replies() {
    ScriptedServer server;
    use_service(server.base_url());
    server.script("/api/calculate_dcf", ScriptedReply(200, R"({"valuation_result": 100})"));
    server.script("/api/dividends", ScriptedReply(200, R"({"current_dividend": "0.5"})"));
    server.script("/api/get_valuation_chart_data",
                  ScriptedReply(200, R"({"historical_prices": [{"date": "d0", "close_price": 4}], "valuations": {}})"));
    ValuationWidget w;
    // Growth 8 lies above the rate 7, a relation the shared service refuses. Here the scripted
    // reply of 100 is accepted without a box, so for the DCF the page leaves that judgement to the
    // service.
    fill_dcf(w, "a+b", "7", "8", {"1"});
    w.calculate_button->click();
    QCOMPARE(shown(), QStringList());
    QVERIFY(w.outcome_display->toPlainText().endsWith("Valuation Result: 100.00"));
    // The bytes are compared, so the formatting of numbers counts: whole doubles keep their .0,
    // and 7.000000000000001 is what 7 / 100 * 100 gives in double arithmetic, while 8 comes back
    // as 8.0. Converting the percentages differently would change this text.
    QCOMPARE(server.requests()[0].body,
             QByteArray(R"({"cash_flows":[1.0],"discount_rate":7.000000000000001,"growth_rate":8.0,"years":1})"));
    // The plus must go out as %2B, because a bare plus in a query is commonly read as a blank and
    // would then name another symbol.
    QCOMPARE(server.requests()[1].target, QByteArray("/api/get_valuation_chart_data?user_id=1&ticker=A%2BB"));
    QVERIFY(w.plot_widget->chart());

    // A text dividend counts.
    fill(w, "A+B", kDdm, {"10", "0"});
    w.calculate_button->click();
    QVERIFY(w.outcome_display->toPlainText().endsWith("Valuation Result: 5.00"));
    // Requests by now: 0 the DCF, 1 its chart, 2 the dividend, 3 the second chart. The result
    // above is 0.5 * 1.00 / 0.10 = 5.00.
    QCOMPARE(server.requests()[2].target, QByteArray("/api/dividends?symbol=A%2BB"));
    // Kept to compare addresses: the same QChart after a bad reply shows that the old chart was
    // neither replaced nor rebuilt.
    QChart *drawn = w.plot_widget->chart();
    QVERIFY(drawn);

    // An unreadable chart reply leaves the chart that was showing.
    server.script("/api/get_valuation_chart_data", ScriptedReply(200, R"({"historical_prices": [{"date": "d0"}]})"));
    w.calculate_button->click();
    QCOMPARE(shown(), QStringList{"Error / Failed to fetch chart data.\nprice entry 0 has no 'close_price'"});
    QCOMPARE(w.plot_widget->chart(), drawn);

    ui::MessageBoxes::clear_shown();
    // No price list at all is another case than a damaged entry and has its own message, but it
    // too leaves the old chart in place.
    server.script("/api/get_valuation_chart_data", ScriptedReply(200, R"({"valuations": {}})"));
    w.calculate_button->click();
    QCOMPARE(shown(), QStringList{"Error / No historical price data available."});
    QCOMPARE(w.plot_widget->chart(), drawn);

    // A DCF reply without a result.
    ui::MessageBoxes::clear_shown();
    // The chart request is still scripted to answer without prices, so asking for a chart after
    // this failure would add a second box. The single box expected below shows that a calculation
    // without a result ends before the chart.
    server.script("/api/calculate_dcf", ScriptedReply(200, R"({"value": 1})"));
    fill_dcf(w, "X", "7", "1", {"1"});
    w.calculate_button->click();
    QCOMPARE(shown(), QStringList{"Error / Unexpected error: the reply has no 'valuation_result'"});
  }

  // The dividend is asked for under the trimmed, upper-case symbol: this service answers
  // only that exact query and knows nothing of " brkl ".
  void dividend_look_up_uses_the_normalised_symbol() {
    ScriptedServer server;
    use_service(server.base_url());
    server.script("/api/dividends?symbol=BRKL", ScriptedReply(200, R"({"current_dividend": 1.2})"));
    // Takes the other queries on this path. A look-up sent in lower case or with blanks gets this
    // 404, and the checks for an empty box list and the result then fail.
    server.script("/api/dividends", ScriptedReply(404, R"({"error": "Unknown symbol"})"));
    server.script("/api/get_valuation_chart_data",
                  ScriptedReply(200, R"({"historical_prices": [{"date": "d0", "close_price": 4}]})"));
    ValuationWidget w;
    fill(w, " brkl ", kDdm, {"8", "2"});
    w.calculate_button->click();
    QCOMPARE(shown(), QStringList());
    // value(0) gives a default record when nothing was sent, so the test then fails on this
    // comparison and not on an index out of range.
    QCOMPARE(server.requests().value(0).target, QByteArray("/api/dividends?symbol=BRKL"));
    // 1.2 x 1.02 / 0.06
    QVERIFY2(w.outcome_display->toPlainText().endsWith("Valuation Result: 20.40"),
             qPrintable(w.outcome_display->toPlainText()));
  }

  // A dividend the page cannot use is no dividend: zero, or a text that is not a finite
  // decimal number.
  void unusable_dividends_say_no_dividends_data() {
    QTest::addColumn<QByteArray>("reply");
    // The rows cover number and text alike: zero in both forms, a nan that some number readers
    // accept, and 1e999, which is beyond the range of a double. None of them may reach the
    // formula.
    QTest::newRow("zero") << QByteArray(R"({"current_dividend": 0})");
    QTest::newRow("zero as text") << QByteArray(R"({"current_dividend": "0.00"})");
    QTest::newRow("text nan") << QByteArray(R"({"current_dividend": "nan"})");
    QTest::newRow("text 1e999") << QByteArray(R"({"current_dividend": "1e999"})");
  }
  void unusable_dividends_say_no_dividends() {
    QFETCH(QByteArray, reply);
    ScriptedServer server;
    use_service(server.base_url());
    server.script("/api/dividends", ScriptedReply(200, reply));
    ValuationWidget w;
    fill(w, "AURX", kDdm, {"8", "3"});
    w.outcome_display->setPlainText("before");
    w.calculate_button->click();
    QCOMPARE(shown(), QStringList{"No Dividends / The selected stock does not pay dividends. Please choose a different "
                                  "valuation method."});
    QCOMPARE(w.outcome_display->toPlainText(), QStringLiteral("before"));
    QCOMPARE(server.requests().size(), 1);  // no chart asked for
  }

  // A result that is not finite is refused with the method's own refusal, so Save has
  // nothing to send, and never sends null.
  void results_that_are_not_finite_are_never_shown_or_saved_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("refusal");
    // Each factor is finite and passes its own row, but their product of 1e309 is beyond the
    // largest double, about 1.8e308, so the result itself has to be checked.
    QTest::newRow("P/E 1e308 x 10") << kPe << QStringList{"1e308", "10"}
                                    << "Error / Failed to calculate valuation.\nthe result is not a finite number";
    // A share count this small would overflow the price; it has more decimals than the
    // row takes, and is refused before it is valued.
    QTest::newRow("EV/Sales shares 1e-320")
        << kEvSales << QStringList{"2", "300", "100", "1e-320"}
        << "Input Error / Total Shares reads \"1e-320\": please write the number with at most 2 decimals.";
  }
  void results_that_are_not_finite_are_never_shown_or_saved() {
    QFETCH(QString, method);
    QFETCH(QStringList, texts);
    QFETCH(QString, refusal);
    ScriptedServer server;
    use_service(server.base_url());
    server.script("/api/save_valuation", ScriptedReply(200, "{}"));
    ValuationWidget w;
    // The empty list chooses the method and clears its fields. The loop below then types key by
    // key, because setText does not consult the validator while typed keys do.
    fill(w, "AURX", qPrintable(method), {});
    // Typed as the user would: the validators let these through.
    int i = 0;
    for (const auto &[label, input] : w.parameters_inputs) {
      auto *line = qobject_cast<QLineEdit *>(input);
      line->clear();
      // i goes up within this call, so the comparison after it uses i - 1 to get the same text.
      QTest::keyClicks(line, texts.value(i++));
      QCOMPARE(line->text(), texts.value(i - 1));
    }
    w.calculate_button->click();
    QCOMPARE(shown(), QStringList{refusal});
    QVERIFY(w.outcome_display->toPlainText().isEmpty());
    // With a name filled in, the missing result is the one reason left for Save to refuse.
    w.valuation_name_input->setText("Base");
    ui::MessageBoxes::clear_shown();
    w.save_button->click();
    QCOMPARE(shown(), QStringList{"Error / Please calculate the valuation before saving."});
    QVERIFY(server.requests().isEmpty());
  }

  // One saved valuation the chart cannot read is left out and named; the others are drawn.
  void chart_skips_an_unreadable_saved_valuation() {
    ScriptedServer server;
    use_service(server.base_url());
    // Two entries for one method: the one at index 0 is null and is skipped, the one at index 1
    // gives 5. That leaves two series, the prices and P/E, and the note names both the method and
    // the index of the entry left out.
    server.script("/api/get_valuation_chart_data",
                  ScriptedReply(200, R"j({"historical_prices": [{"date": "d0", "close_price": 4}],
                                         "valuations": {"P/E": [{"valuation_data": null}, {"valuation_data": 5}]}})j"));
    ValuationWidget w;
    fill(w, "AURX", kPe, {"2", "2"});
    w.calculate_button->click();
    QCOMPARE(shown(), QStringList());
    QVERIFY(w.plot_widget->chart());
    QCOMPARE(w.plot_widget->chart()->series().size(), 2);
    QCOMPARE(w.plot_widget->note_label()->text(),
             QStringLiteral("1 saved valuation could not be read and is not drawn: 'valuation_data' of valuation 0 of "
                            "'P/E' is null, not a number"));
    QVERIFY(w.plot_widget->note_label()->isVisibleTo(w.plot_widget));
  }

  // Whatever is typed into a number field stays in it key by key, and when the focus moves
  // on, in every locale: "1.000.000" never stops at "1.00", "1234.567" never loses its
  // last decimal, a minus or a letter is never dropped. Calculate then values a number or
  // refuses the text by the field's name, saying how to write it. A text that reads two
  // ways ("1.200", "2,125") is taken only where the field's kind rules one reading out (a
  // rate's thousands, a share count's decimals); elsewhere both readings are named, the
  // likelier first: an amount's thousands, a multiple's or a per-share amount's decimals.
  // Bounds and decimals are judged at Calculate too.
  void typed_numbers_are_kept_and_refused_by_name_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("advice");  // after "<label> reads "<keys>": "; empty: valued
    // Templates for the advice, compared word for word. both puts the decimal reading first and
    // thousands_first the whole number; grouped_with_comma is for a text that holds points as
    // thousands and a comma before the decimals.
    const QString ungrouped = QStringLiteral("please write the number without thousands separators, like %1.");
    const QString point = QStringLiteral("please write the number with a decimal point, like %1.");
    const QString both = QStringLiteral(
        "please write the number with a decimal point, like %1, or without thousands separators, like %2.");
    const QString thousands_first = QStringLiteral(
        "please write the number without thousands separators, like %1, or with a decimal point, like %2.");
    const QString range = QStringLiteral("please write a number from %1 to %2.");
    const QString places = QStringLiteral("please write the number with at most 2 decimals.");
    const QString grouped_with_comma =
        QStringLiteral("please write the number with a decimal point and without thousands separators, like %1.");
    // Amounts: thousands grouped with points or commas.
    QTest::newRow("sales grouped with points") << kEvSales << "Annual Sales" << "1.000.000" << ungrouped.arg("1000000");
    QTest::newRow("debt points and a decimal comma") << kEvSales << "Net Debt" << "1.234,5"
                                                     << grouped_with_comma.arg("1234.5");
    QTest::newRow("negative debt grouped with points") << kEvSales << "Net Debt" << "-1.000.000"
                                                       << ungrouped.arg("-1000000");
    QTest::newRow("sales grouped with commas") << kEvSales << "Annual Sales" << "1,000,000,000"
                                               << ungrouped.arg("1000000000");
    QTest::newRow("debt commas and decimals") << kEvSales << "Net Debt" << "-2,500,000.75"
                                              << ungrouped.arg("-2500000.75");
    QTest::newRow("shares grouped") << kEvSales << "Total Shares" << "12,000,000" << ungrouped.arg("12000000");
    QTest::newRow("cash flow grouped") << kDcf << "Cash Flow Year 1" << "250,000"
                                       << thousands_first.arg("250000", "250.0");
    // The decimal reading is offered as 2.1250 and not as 2.125, because an amount typed as 2.125
    // would read two ways again, as the row "sales 2.125" shows. An example must not end in
    // exactly three decimals there, so 1.200 is offered as 1.2 and 15.000 as 15.0.
    QTest::newRow("amount reading two ways") << kEvSales << "Annual Sales" << "2,125"
                                             << thousands_first.arg("2125", "2.1250");
    // The sign is carried into both suggested forms, so either can be typed in as it stands.
    QTest::newRow("signed amount two ways") << kEvSales << "Net Debt" << "+12,375"
                                            << thousands_first.arg("+12375", "+12.3750");
    QTest::newRow("sales 1.200") << kEvSales << "Annual Sales" << "1.200" << thousands_first.arg("1200", "1.2");
    QTest::newRow("debt -1.000") << kEvSales << "Net Debt" << "-1.000" << thousands_first.arg("-1000", "-1.0");
    QTest::newRow("cash flow 15.000") << kDcf << "Cash Flow Year 2" << "15.000"
                                      << thousands_first.arg("15000", "15.0");
    QTest::newRow("sales 2.125") << kEvSales << "Annual Sales" << "2.125" << thousands_first.arg("2125", "2.1250");
    // A count of shares has no three decimals, so the group can only be thousands. With a comma
    // the text is still refused, but with a single form named; with a point, in the next row, it
    // is taken as a thousand.
    QTest::newRow("shares 1,000") << kEvSales << "Total Shares" << "1,000" << ungrouped.arg("1000");
    QTest::newRow("shares 1.000 are a thousand") << kEvSales << "Total Shares" << "1.000" << "";
    // Per-share amounts are written with decimals as often as not: both, the decimals first.
    QTest::newRow("EPS 2,125") << kPe << "Predicted EPS" << "2,125" << both.arg("2.1250", "2125");
    QTest::newRow("book value 1.200") << kPb << "Book Value per Share" << "1.200" << both.arg("1.2", "1200");
    QTest::newRow("RI EPS 2.125") << kRi << "Earnings per Share (EPS)" << "2.125" << both.arg("2.1250", "2125");
    // Decimal commas, one to three decimals where they cannot be thousands.
    QTest::newRow("one decimal") << kEvSales << "Total Shares" << "8,5" << point.arg("8.5");
    QTest::newRow("two decimals") << kPb << "Book Value per Share" << "2,50" << point.arg("2.50");
    // A thousands group follows one to three digits. Four digits before the comma rule that
    // reading out, and so does the leading zero of 0,125 below, which leaves the decimal comma.
    QTest::newRow("three decimals after four digits") << kPe << "Predicted EPS" << "1234,567"
                                                      << point.arg("1234.567");
    QTest::newRow("three decimals after a zero") << kEvSales << "Annual Sales" << "0,125" << point.arg("0.125");
    QTest::newRow("decimal comma and exponent") << kDcf << "Cash Flow Year 3" << "1,5e3" << point.arg("1.5e3");
    QTest::newRow("shares 1,5") << kEvSales << "Total Shares" << "1,5" << point.arg("1.5");
    // No number can be made of this text, so the advice carries the fixed example 8.5 and not a
    // corrected value. The next two rows do the same, which is why -8,5% is answered without its
    // minus and 1,2,3 gets 8.5 as well.
    QTest::newRow("comma among letters") << kDcf << "Discount Rate (%)" << "8,5abc-9.999" << point.arg("8.5");
    QTest::newRow("comma and percent") << kDdm << "Required Rate of Return (%)" << "-8,5%" << point.arg("8.5");
    QTest::newRow("two commas, short groups") << kPe << "P/E Multiple" << "1,2,3" << point.arg("8.5");
    // Rates: three decimals after a comma are the rate's decimals, never thousands.
    QTest::newRow("rate reading two ways") << kDcf << "Discount Rate (%)" << "2,125" << point.arg("2.125");
    QTest::newRow("negative rate two ways") << kRi << "Growth Rate (%)" << "-1,250" << point.arg("-1.250");
    // A point before three digits is a rate's decimal point: no rate is a thousand percent.
    QTest::newRow("rate 15.000") << kDdm << "Required Rate of Return (%)" << "15.000" << "";
    QTest::newRow("DCF rate 15.000") << kDcf << "Discount Rate (%)" << "15.000" << "";
    // The form is judged before the size: the advice says how to write 1000.5 and has no word
    // about the bounds of a rate.
    QTest::newRow("rate grouped with points") << kDdm << "Dividend Growth Rate (%)" << "1.000,5"
                                              << grouped_with_comma.arg("1000.5");
    // Multiples: both readings, the decimals first.
    QTest::newRow("P/E multiple two ways") << kPe << "P/E Multiple" << "12,375" << both.arg("12.3750", "12375");
    QTest::newRow("P/B multiple two ways") << kPb << "P/B Multiple" << "12,375" << both.arg("12.3750", "12375");
    QTest::newRow("EV/Sales multiple two ways") << kEvSales << "EV/Sales Multiple" << "1,500" << both.arg("1.5", "1500");
    QTest::newRow("P/E multiple 15.000") << kPe << "P/E Multiple" << "15.000" << both.arg("15.0", "15000");
    // A comma group followed by a point reads one way only, so the commas go and the decimals
    // stay.
    QTest::newRow("multiple grouped with decimals") << kPe << "P/E Multiple" << "-12,345.5"
                                                    << ungrouped.arg("-12345.5");
    // Numbers as the readers take them, signs and exponents included: valued as typed.
    QTest::newRow("third decimal kept, then refused") << kPe << "Predicted EPS" << "1234.567" << places;
    QTest::newRow("four decimals of a multiple") << kPe << "P/E Multiple" << "1.0005" << "";
    QTest::newRow("minus kept") << kEvSales << "Net Debt" << "-5" << "";
    QTest::newRow("minus where the bounds start at zero") << kEvSales << "Annual Sales" << "-5"
                                                          << range.arg("0", "1000000000000");
    QTest::newRow("plus and exponent") << kEvSales << "Annual Sales" << "+1.5e3" << "";
    // 1e9 is read as 1000000000, ten times the top of this row: an exponent is a valid way to
    // write a number, and the bounds are applied to its value.
    QTest::newRow("beyond the top") << kPb << "Book Value per Share" << "1e9" << range.arg("0", "100000000");
    QTest::newRow("rate below zero") << kDdm << "Required Rate of Return (%)" << "-5" << range.arg("0", "100");
    QTest::newRow("one decimal") << kEvSales << "Annual Sales" << "0.5" << "";
  }
  void typed_numbers_are_kept_and_refused_by_name() {
    QFETCH(QString, method);
    QFETCH(QString, label);
    QFETCH(QString, keys);
    QFETCH(QString, advice);
    ValuationWidget w;
    // The page has to be on screen here, because the test works with the keyboard focus and moves
    // it on with Tab.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.symbol_input->setText(QStringLiteral("BRKL"));
    w.method_combo->setCurrentText(method);
    QLineEdit *field = edit(w, label);
    QVERIFY(field);
    field->setFocus();
    QTest::keyClicks(field, keys);
    QCOMPARE(field->text(), keys);
    // Leaving the field changes nothing either (no fix-up to the field's decimals).
    QTest::keyClick(field, Qt::Key_Tab);
    QVERIFY(!field->hasFocus());
    QCOMPARE(field->text(), keys);
    // The other fields need values, or the first empty row would be named and not the field under
    // test.
    calculate_with_the_others_filled(w, field);
    QCOMPARE(field->text(), keys);
    if (advice.isEmpty()) {
      // The line must end right after the typed text, so 15.000 has to be reported as 15.000 and
      // neither shortened nor rounded.
      QVERIFY2(w.outcome_display->toPlainText().contains(QStringLiteral("  - %1: %2\n").arg(label, keys)),
               qPrintable(w.outcome_display->toPlainText()));
      return;
    }
    QCOMPARE(shown(), QStringList{QStringLiteral("Input Error / %1 reads \"%2\": ").arg(label, keys) + advice});
    QVERIFY(w.outcome_display->toPlainText().isEmpty());
  }

  // A comma typed in any locale is kept as typed, and Calculate names the field and the
  // form it expects: "8,5" never becomes 85, and nothing can be saved from it.
  void a_typed_comma_is_kept_and_refused_by_name() {
    ValuationWidget w;
    fill(w, "BRKL", kDdm, {});
    // Both rates hold a comma, and the one box names the first. Had the commas been dropped, the
    // page would have seen 85 and 25, two rates within reach of the DDM, and valued them without a
    // word.
    QTest::keyClicks(edit(w, "Required Rate of Return (%)"), "8,5");
    QTest::keyClicks(edit(w, "Dividend Growth Rate (%)"), "2,5");
    QCOMPARE(edit(w, "Required Rate of Return (%)")->text(), QStringLiteral("8,5"));
    QCOMPARE(edit(w, "Dividend Growth Rate (%)")->text(), QStringLiteral("2,5"));
    w.calculate_button->click();
    QCOMPARE(shown(),
             QStringList{"Input Error / Required Rate of Return (%) reads \"8,5\": please write the number with "
                         "a decimal point, like 8.5."});
    QVERIFY(w.outcome_display->toPlainText().isEmpty());
    w.valuation_name_input->setText("Base");
    ui::MessageBoxes::clear_shown();
    w.save_button->click();
    QCOMPARE(shown(), QStringList{"Error / Please calculate the valuation before saving."});
  }

  // After Calculate the result line is in sight in the outcome box, even below thirty
  // cash-flow rows.
  void the_result_is_in_sight_after_calculate() {
    ScriptedServer server;
    use_service(server.base_url());
    // A scripted result makes the last line known in advance, whatever the thirty cash flows of
    // 100 to 129 would come to.
    server.script("/api/calculate_dcf", ScriptedReply(200, R"({"valuation_result": 4321})"));
    server.script("/api/get_valuation_chart_data",
                  ScriptedReply(200, R"({"historical_prices": [{"date": "d0", "close_price": 4}]})"));
    ValuationWidget w;
    // Shown before Calculate, because what is in sight depends on a viewport that has its final
    // size.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList flows;
    for (int i = 0; i < 30; ++i) flows << QString::number(100 + i);
    fill_dcf(w, "AURX", "9", "2", flows);
    w.calculate_button->click();
    QCoreApplication::processEvents();
    // A separate cursor on the same document: moving it to the end does not move the box's own
    // cursor and so does not scroll the text into view by itself. cursorRect answers in viewport
    // coordinates, so it can be compared with the viewport's rectangle directly.
    QTextCursor end(w.outcome_display->document());
    end.movePosition(QTextCursor::End);
    QCOMPARE(end.block().text(), QStringLiteral("Valuation Result: 4321.00"));
    const QRect line = w.outcome_display->cursorRect(end);
    QVERIFY2(w.outcome_display->viewport()->rect().contains(line),
             qPrintable(QStringLiteral("%1,%2 in %3")
                            .arg(line.y())
                            .arg(line.height())
                            .arg(w.outcome_display->viewport()->height())));
    if (const QByteArray dir = qgetenv("KELM_SCREENSHOT_DIR"); !dir.isEmpty())
      w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/valuation_page_result.png"));
  }

  void save_before_or_after_a_change_is_refused() {
    ValuationWidget w;
    QSignalSpy saved(&w, &ValuationWidget::valuation_saved_signal);
    w.valuation_name_input->setText("Base");
    w.save_button->click();
    QCOMPARE(shown(), QStringList{"Error / Please calculate the valuation before saving."});

    // From here a result exists for AURX, P/E, 10 and 2. Each attempt below differs from it in one
    // respect, and Save must notice that.
    fill(w, "AURX", kPe, {"10", "2"});
    w.calculate_button->click();
    ui::MessageBoxes::clear_shown();
    // Another method, symbol or input than the result was calculated from.
    w.method_combo->setCurrentText(kDdm);
    w.save_button->click();
    w.method_combo->setCurrentText(kPe);
    // Going to the DDM and back has emptied the P/E rows, so the same two values are typed again.
    // That leaves the symbol as the one difference for this attempt.
    edit(w, "P/E Multiple")->setText("10");
    edit(w, "Predicted EPS")->setText("2");
    w.symbol_input->setText("BRKL");
    w.save_button->click();
    w.symbol_input->setText("  ");
    w.save_button->click();
    // "aurx " counts as the same symbol as AURX, so the changed EPS alone is what makes Save
    // refuse here.
    w.symbol_input->setText("aurx ");
    edit(w, "Predicted EPS")->setText("3");
    w.save_button->click();
    QCOMPARE(shown(), (QStringList{"Error / Please calculate the valuation before saving.",
                                   "Error / Please calculate the valuation before saving.",
                                   "Input Error / Please enter a stock symbol.",
                                   "Error / Please calculate the valuation before saving."}));
    // With the old value back, the form matches the result again and Save gets as far as the name,
    // without a new calculation. Three blanks count as no name.
    edit(w, "Predicted EPS")->setText("2");
    ui::MessageBoxes::clear_shown();
    w.valuation_name_input->setText("   ");
    w.save_button->click();
    QCOMPARE(shown(), QStringList{"Error / Please enter a Valuation Name."});
    QCOMPARE(saved.count(), 0);
    QVERIFY(!Store::credentials().contains(keys::stock_symbol));
  }

  void save_posts_the_record_then_stores_and_signals() {
    ScriptedServer server;
    use_service(server.base_url());
    server.script("/api/calculate_dcf", ScriptedReply(200, R"({"valuation_result": 1234.5})"));
    server.script("/api/get_valuation_chart_data",
                  ScriptedReply(200, R"({"historical_prices": [{"date": "d0", "close_price": 4}]})"));
    server.script("/api/save_valuation", ScriptedReply(201, "{}"));
    ValuationWidget w;
    fill_dcf(w, " aurx", "8", "2", {"10", "-20.5"});
    w.calculate_button->click();
    w.valuation_name_input->setText("  Bull Case ");

    QStringList effects;
    // The answerer runs while the success box is up and notes what the store holds at that moment,
    // which is no symbol yet. The signal handler then finds AURX stored. A receiver of the signal
    // can therefore read the symbol from the store, which would fail if the two steps changed
    // places.
    ui::MessageBoxes::set_answerer([&](const ui::ShownBox &box) {
      effects << box.title + QStringLiteral(" stored=") + Store::credentials().text(keys::stock_symbol);
      return QMessageBox::Ok;
    });
    connect(&w, &ValuationWidget::valuation_saved_signal, this, [&](const QString &ticker) {
      effects << QStringLiteral("signal ") + ticker + QStringLiteral(" stored=") +
                     Store::credentials().text(keys::stock_symbol);
    });
    w.save_button->click();
    // Puts the plain answerer back, because the other one refers to effects, which ends with this
    // function.
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
    QCOMPARE(effects, (QStringList{"Success stored=", "signal AURX stored=AURX"}));
    QCOMPARE(ui::MessageBoxes::shown().last().text, QStringLiteral("Valuation saved successfully."));
    QVERIFY(Store::credentials().flag(keys::valuation_completed));

    const RecordedRequest &post = server.requests().last();
    QCOMPARE(post.target, QByteArray("/api/save_valuation"));
    // Compared as text, so the order of the keys counts. Rates and years go out as the texts
    // typed, the cash flows as numbers, once among the parameters and once at the top level.
    // Parameters this method does not use are sent as null, and the name is trimmed.
    QCOMPARE(
        QString::fromUtf8(post.body),
        QStringLiteral(R"j({"user_id":1,"ticker":"AURX","method_name":"Discounted Cash Flow Model (DCF)",)j"
                       R"("user_valuation_name":"Bull Case","valuation_result":1234.5,)"
                       R"("parameters":{"discount_rate":"8","growth_rate":"2","custom_rate":null,)"
                       R"("pe_multiple":null,"predicted_eps":null,"years":"2","cash_flows":[10.0,-20.5],)"
                       R"("bvps":null,"other_parameter1":null,"other_parameter2":null,"other_parameter3":null},)"
                       R"("valuation_data":[{"period_number":1,"period_type":"FinalDCF","valuation_data":1234.5}],)"
                       R"("cash_flows":[10.0,-20.5]})"));

    // A refused save stores nothing and says nothing more.
    store_value(keys::stock_symbol, QVariant());
    // Form and result are unchanged, so this Save reaches the service again. The box gives the
    // status and the address; the word "down" from the reply is not part of it.
    server.script("/api/save_valuation", ScriptedReply(500, R"({"error": "down"})"));
    QSignalSpy saved(&w, &ValuationWidget::valuation_saved_signal);
    ui::MessageBoxes::clear_shown();
    w.save_button->click();
    QCOMPARE(shown(), QStringList{"Error / Failed to save valuation.\n500 Internal Server Error for url: " +
                                  server.base_url() + "/api/save_valuation"});
    QCOMPARE(saved.count(), 0);
    QVERIFY(!Store::credentials().contains(keys::stock_symbol));
  }

  void saved_valuation_shows_on_the_chart() {
    ValuationWidget w;
    // The value is 15 * 4 = 60, but the chart draws saved valuations and BRKL has none yet, hence
    // one series. The shared service keeps what is saved, so an earlier test that saved for BRKL
    // there would break that count.
    fill(w, "BRKL", kPe, {"15", "4"});
    w.calculate_button->click();
    QCOMPARE(w.plot_widget->chart()->series().size(), 1);
    w.valuation_name_input->setText("Base");
    QSignalSpy saved(&w, &ValuationWidget::valuation_saved_signal);
    w.save_button->click();
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved[0][0].toString(), QStringLiteral("BRKL"));
    QCOMPARE(Store::credentials().text(keys::stock_symbol), QStringLiteral("BRKL"));

    // Calculating again draws the saved valuation at the last price.
    fill_dcf(w, "BRKL", "9", "2", {"3", "3.5", "4"});
    w.calculate_button->click();
    QChart *chart = w.plot_widget->chart();
    QCOMPARE(chart->series().size(), 2);
    QCOMPARE(chart->series()[1]->name(), QString::fromLatin1(kPe));
    auto *y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
    QCOMPARE(y->max(), 60 * 1.05);

    if (const QByteArray dir = qgetenv("KELM_SCREENSHOT_DIR"); !dir.isEmpty()) {
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/valuation_page_dcf.png"));
      w.plot_widget->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/valuation_page_chart.png"));
      w.method_combo->showPopup();
      // Gives the popup time to be painted. It is a window of its own, so it is grabbed through
      // the view's window and would be missing from a picture of the page.
      QTest::qWait(50);
      w.method_combo->view()->window()->grab().save(QString::fromLocal8Bit(dir) +
                                                    QStringLiteral("/valuation_methods_popup.png"));
      w.method_combo->hidePopup();
    }
  }
};

// Creates the application object that widgets and the clipboard need, then runs the slots. The
// .moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestValuationWidget)
#include "tst_valuation_widget.moc"
