// test-locales: C de_DE.UTF-8
// The valuation page's numbers, refusals, service forms and the saved record.
#include <QtTest>

#include "core/numbers.h"
#include "core/valuation_methods.h"

using namespace kelm;
using namespace kelm::valuation;

namespace {

// Checks the path a valuation form takes from typed texts to a result, a refusal or a saved
// record. check_form judges the texts first; then P/E, P/B, EV/Sales and DDM are valued on the
// spot, while DCF and Residual Income build a request and read the service's reply. An Outcome
// holds a Valuation or a Notice, and the tests compare whichever it holds with an expected value
// or text. result_of_outcome and save_record then turn a shown outcome and its form into what is
// stored. form_of pairs texts with the method's row labels in order, adding cash flow rows for
// DCF.
ValuationForm form_of(Method method, const QStringList &texts, const QString &symbol = QStringLiteral("abc ")) {
  // The default symbol is lower case with a trailing blank, so tests expecting ABC also cover the
  // trimming and the capitals.
  ValuationForm form{symbol, method_text(method), {}};
  QList<QString> labels;
  for (const InputRow &input_row : input_rows(method)) labels << input_row.label;
  // The three fixed DCF rows come first and any further text is a yearly cash flow: five texts
  // give Cash Flow Year 1 and 2. The count does not come from the Years text, so a test may let
  // the two differ.
  if (method == Method::Dcf)
    for (int year = 1; year <= texts.size() - 3; ++year) labels << cash_flow_label(year);
  // value() gives an empty text past the end, where operator[] would be out of range, so a list
  // too short leaves its last rows empty.
  for (qsizetype i = 0; i < labels.size(); ++i) form.rows.append({labels[i], texts.value(i)});
  return form;
}

// Runs a method valued on the page; a raised failure becomes the catch-all notice, as
// the page does.
Outcome value_locally(Method method, const ValuationForm &form, double dividend) {
  // The catch serves methods that raise on an unreadable number; P/B and EV/Sales answer one with
  // a notice of their own, as the refusal rows below show.
  try {
    switch (method) {
      case Method::Ddm: return value_ddm(dividend, form);
      case Method::Pe: return value_pe(form);
      case Method::Pb: return value_pb(form);
      case Method::EvSales: return value_ev_sales(form);
      // DCF and Residual Income are valued by the service and have no case here; they fall through
      // to the empty notice, which matches no expected text.
      default: break;
    }
  } catch (const std::exception &e) {
    return calculation_failed(QString::fromUtf8(e.what()));
  }
  return Notice{};
}

// Gives an empty text for a Valuation, so a form that was valued cannot pass where a refusal is
// expected.
QString notice_text(const Outcome &outcome) {
  if (auto n = std::get_if<Notice>(&outcome)) return n->title + QStringLiteral(" / ") + n->text;
  return {};
}

}  // namespace

class TestValuationMethods : public QObject {
  Q_OBJECT

 private slots:
  void rows_of_every_method() {
    QCOMPARE(method_texts(), (QList<QString>{"Discounted Cash Flow Model (DCF)", "Dividend Discount Model (DDM)",
                                             "Price-Earnings Ratio Model (P/E)", "Price-to-Book Model (P/B)",
                                             "EV/Sales Model", "Residual Income Model"}));
    auto labels = [](Method m) {
      QStringList l;
      for (const InputRow &s : input_rows(m)) l << s.label;
      return l;
    };
    // The order matters as well as the wording: form_of pairs texts with rows by position, and
    // save_record finds its rows by label.
    QCOMPARE(labels(Method::Dcf), (QStringList{"Discount Rate (%)", "Growth Rate (%)", "Years"}));
    QCOMPARE(labels(Method::EvSales), (QStringList{"EV/Sales Multiple", "Annual Sales", "Net Debt", "Total Shares"}));
    QCOMPARE(labels(Method::ResidualIncome),
             (QStringList{"Discount Rate (%)", "Growth Rate (%)", "Book Value per Share", "Earnings per Share (EPS)"}));
    // Residual Income caps its growth rate at 20, where the DCF row of the same name goes to 100.
    QCOMPARE(input_rows(Method::ResidualIncome)[1].top, 20.0);
    // Net Debt reaches below zero, since cash can exceed debt; Annual Sales starts at 0.
    QCOMPARE(input_rows(Method::EvSales)[2].bottom, -1e12);
    // An unbounded row takes a number of either sign and with more than two decimals; see the text
    // -15.12345 in bounds_at_calculate_data.
    QVERIFY(!input_rows(Method::Pe)[0].bounded);
    QCOMPARE(cash_flow_label(30), QStringLiteral("Cash Flow Year 30"));
    QCOMPARE(cash_flow_input_row(3).bottom, -1e13);
  }

  void check_form_data() {
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fine") << "aurx" << QStringList{"1", "2"} << "";
    // The symbol is asked for first, even when the rows are empty too.
    QTest::newRow("empty symbol and rows") << "" << QStringList{"", ""} << "Please enter a stock symbol.";
    QTest::newRow("blank symbol") << "   " << QStringList{"1", "2"} << "Please enter a stock symbol.";
    // A symbol is at most 20 characters once its blanks are gone; a longer one is named
    // before any row, as the field comes first.
    QTest::newRow("20 characters and blanks") << "  abcdefghij.klmnopqrs " << QStringList{"1", "2"} << "";
    QTest::newRow("21 characters") << "abcdefghij.klmnopqrst" << QStringList{"", ""}
                                   << "Please enter a stock symbol of at most 20 characters.";
    QTest::newRow("first empty row named") << "X" << QStringList{"", ""} << "Please enter P/E Multiple.";
    QTest::newRow("second row") << "X" << QStringList{"3", ""} << "Please enter Predicted EPS.";
    // Only a text without characters counts as empty here; blanks pass this check and fail later,
    // when the method reads them as a number.
    QTest::newRow("blanks are not empty") << "X" << QStringList{" ", "  "} << "";
    QTest::newRow("a decimal comma named")
        << "X" << QStringList{"8,5", "2"}
        << "P/E Multiple reads \"8,5\": please write the number with a decimal point, like 8.5.";
    // Empty rows are looked for in the whole form before any number is judged, so the second row
    // is named ahead of the comma in the first.
    QTest::newRow("empty before comma") << "X" << QStringList{"8,5", ""} << "Please enter Predicted EPS.";
    QTest::newRow("thousands separators named")
        << "X" << QStringList{"2", "1,000,000,000"}
        << "Predicted EPS reads \"1,000,000,000\": please write the number without thousands separators, like "
           "1000000000.";
    // With both marks present the last one is the decimal mark and the other groups: -12,345.5 can
    // only mean -12345.5.
    QTest::newRow("separators and decimals")
        << "X" << QStringList{"-12,345.5", "2"}
        << "P/E Multiple reads \"-12,345.5\": please write the number without thousands separators, like -12345.5.";
    // Thousands grouped with points, as a German keyboard user writes them.
    QTest::newRow("grouped with points")
        << "X" << QStringList{"2", "1.000.000"}
        << "Predicted EPS reads \"1.000.000\": please write the number without thousands separators, like 1000000.";
    // The comma comes last, so the point groups: 1.234,5 is 1234.5. Both marks need changing, and
    // the notice names both.
    QTest::newRow("points and a decimal comma")
        << "X" << QStringList{"2", "1.234,5"}
        << "Predicted EPS reads \"1.234,5\": please write the number with a decimal point and without thousands "
           "separators, like 1234.5.";
    // A separator before three digits reads two ways: a multiple and earnings per share
    // are told both, the decimals first.
    QTest::newRow("multiple reading two ways")
        << "X" << QStringList{"12,375", "2"}
        << "P/E Multiple reads \"12,375\": please write the number with a decimal point, like 12.3750, or without "
           "thousands separators, like 12375.";
    // The offered 2.1250 carries a fourth decimal because 2.125 has three digits after its mark
    // and would be refused again as reading two ways.
    QTest::newRow("per-share amount reading two ways")
        << "X" << QStringList{"2", "2,125"}
        << "Predicted EPS reads \"2,125\": please write the number with a decimal point, like 2.1250, or without "
           "thousands separators, like 2125.";
    // 1.000 is shortened to 1.0 for the same reason; four decimals, as in the next row's 1.0000,
    // cannot be a group of thousands and pass.
    QTest::newRow("one point before three digits reads two ways")
        << "X" << QStringList{"1.000", "2"}
        << "P/E Multiple reads \"1.000\": please write the number with a decimal point, like 1.0, or without "
           "thousands separators, like 1000.";
    QTest::newRow("one point, more decimals") << "X" << QStringList{"1.0000", "2.12"} << "";
  }
  void check_form() {
    QFETCH(QString, symbol);
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    // The qualified name is needed: inside the class, check_form is the test slot and hides the
    // function of that name.
    const auto notice = valuation::check_form(form_of(Method::Pe, texts, symbol));
    if (expected.isEmpty()) {
      QVERIFY(!notice);
    } else {
      QVERIFY(notice);
      QCOMPARE(notice->title, QStringLiteral("Input Error"));
      QCOMPARE(notice->text, expected);
    }
  }

  // Every field's own kind through the page's check: a text that reads two ways is
  // taken only where the row's kind rules the other reading out (a rate's thousands, a
  // share count's decimals), and otherwise refused by the row's name with both
  // readings, the likelier first.
  void typed_rows_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("expected");  // "" when the form may be valued
    // Two templates differing in order alone: amounts such as sales, debt and cash flows are told
    // the thousands first, multiples and per-share values the decimals first.
    const QString both = QStringLiteral("%1 reads \"%2\": please write the number without thousands separators, "
                                        "like %3, or with a decimal point, like %4.");
    const QString decimals_first = QStringLiteral("%1 reads \"%2\": please write the number with a decimal point, "
                                                  "like %3, or without thousands separators, like %4.");
    const int ev = int(Method::EvSales), dcf = int(Method::Dcf), ddm = int(Method::Ddm), pb = int(Method::Pb),
              ri = int(Method::ResidualIncome);
    QTest::newRow("sales 1.200") << ev << QStringList{"2", "1.200", "0", "10"}
                                 << both.arg("Annual Sales", "1.200", "1200", "1.2");
    QTest::newRow("sales 15.000") << ev << QStringList{"2", "15.000", "0", "10"}
                                  << both.arg("Annual Sales", "15.000", "15000", "15.0");
    // The sign stays outside the question: -1.000 is offered as -1000 or -1.0.
    QTest::newRow("debt -1.000") << ev << QStringList{"2", "100", "-1.000", "10"}
                                 << both.arg("Net Debt", "-1.000", "-1000", "-1.0");
    QTest::newRow("debt -1,000") << ev << QStringList{"2", "100", "-1,000", "10"}
                                 << both.arg("Net Debt", "-1,000", "-1000", "-1.0");
    // Point and comma before three digits are equally open: 2,125 and the 2.125 of the next row
    // get the same two readings.
    QTest::newRow("sales 2,125") << ev << QStringList{"2", "2,125", "0", "10"}
                                 << both.arg("Annual Sales", "2,125", "2125", "2.1250");
    QTest::newRow("sales 2.125") << ev << QStringList{"2", "2.125", "0", "10"}
                                 << both.arg("Annual Sales", "2.125", "2125", "2.1250");
    QTest::newRow("multiple 1.500") << ev << QStringList{"1.500", "100", "0", "10"}
                                    << decimals_first.arg("EV/Sales Multiple", "1.500", "1.5", "1500");
    QTest::newRow("shares 1.000 are a thousand") << ev << QStringList{"2", "100", "0", "1.000"} << "";
    // Ruling out one reading does not make the comma writable: 1,000 is clear as a thousand and
    // still has to be retyped as 1000, the only form offered.
    QTest::newRow("shares 1,000") << ev << QStringList{"2", "100", "0", "1,000"}
                                  << "Total Shares reads \"1,000\": please write the number without thousands "
                                     "separators, like 1000.";
    // A single digit after the point cannot be a group of thousands.
    QTest::newRow("sales 0.5") << ev << QStringList{"2", "0.5", "0", "10"} << "";
    QTest::newRow("sales 1,5") << ev << QStringList{"2", "1,5", "0", "10"}
                               << "Annual Sales reads \"1,5\": please write the number with a decimal point, like "
                                  "1.5.";
    QTest::newRow("rate 1.200 is 1.2 %") << ddm << QStringList{"1.200", "0.5"} << "";
    QTest::newRow("rate 15.000 is 15 %") << dcf << QStringList{"15.000", "2", "2", "1", "2"} << "";
    // For a rate only the decimal reading is possible, so the notice offers plain 2.125; no fourth
    // decimal is needed, as a rate's three digits after the point are not ambiguous.
    QTest::newRow("rate 2,125") << ddm << QStringList{"2,125", "1"}
                                << "Required Rate of Return (%) reads \"2,125\": please write the number with a "
                                   "decimal point, like 2.125.";
    QTest::newRow("cash flow 1.200") << dcf << QStringList{"8", "2", "2", "1.200", "5"}
                                     << both.arg("Cash Flow Year 1", "1.200", "1200", "1.2");
    QTest::newRow("cash flow -15.000") << dcf << QStringList{"8", "2", "2", "5", "-15.000"}
                                       << both.arg("Cash Flow Year 2", "-15.000", "-15000", "-15.0");
    QTest::newRow("book value 2,125") << pb << QStringList{"2", "2,125"}
                                      << decimals_first.arg("Book Value per Share", "2,125", "2.1250", "2125");
    QTest::newRow("book value 1.200") << ri << QStringList{"8", "2", "1.200", "1"}
                                      << decimals_first.arg("Book Value per Share", "1.200", "1.2", "1200");
    QTest::newRow("eps 2,125") << ri << QStringList{"8", "2", "10", "2,125"}
                               << decimals_first.arg("Earnings per Share (EPS)", "2,125", "2.1250", "2125");
  }
  void typed_rows() {
    QFETCH(int, method);
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    const auto notice = valuation::check_form(form_of(Method(method), texts));
    QCOMPARE(notice ? notice->text : QString(), expected);
  }

  // Every row's bounds and decimals are judged when Calculate is pressed, before any
  // method values the form or any request is sent; the row is named with its bounds.
  void bounds_at_calculate_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("expected");
    // %1 to %4 are the row's label, the text as typed and the row's two bounds written out in
    // full.
    const QString range = QStringLiteral("%1 reads \"%2\": please write a number from %3 to %4.");
    const QString places = QStringLiteral("%1 reads \"%2\": please write the number with at most 2 decimals.");
    const int ev = int(Method::EvSales), dcf = int(Method::Dcf), ddm = int(Method::Ddm), pe = int(Method::Pe),
              ri = int(Method::ResidualIncome);
    // Both rates are out of range, but one notice is given, for the first row in order.
    QTest::newRow("DDM negative rates") << ddm << QStringList{"-5", "-10"}
                                        << range.arg("Required Rate of Return (%)", "-5", "0", "100");
    QTest::newRow("DDM growth below 0") << ddm << QStringList{"5", "-10"}
                                        << range.arg("Dividend Growth Rate (%)", "-10", "0", "100");
    QTest::newRow("DDM at the bounds") << ddm << QStringList{"100", "0"} << "";
    QTest::newRow("negative sales") << ev << QStringList{"2", "-1000000", "0", "10"}
                                    << range.arg("Annual Sales", "-1000000", "0", "1000000000000");
    // The text is quoted as typed, 2e12, while the comparison uses its value, which is twice the
    // top.
    QTest::newRow("debt past its top") << ev << QStringList{"2", "100", "2e12", "10"}
                                       << range.arg("Net Debt", "2e12", "-1000000000000", "1000000000000");
    QTest::newRow("negative debt") << ev << QStringList{"2", "100", "-1e12", "10"} << "";
    QTest::newRow("shares past the top") << ev << QStringList{"2", "100", "0", "20000000000"}
                                         << range.arg("Total Shares", "20000000000", "0", "10000000000");
    // 0.125 is not taken as reading two ways, unlike 2.125: no group of thousands follows a
    // leading 0. It fails on its third decimal alone.
    QTest::newRow("third decimal") << ev << QStringList{"0.125", "100", "0", "10"}
                                   << places.arg("EV/Sales Multiple", "0.125");
    // Decimals are counted by value and not by characters: 2.5000 is 2.5, and 1.25e-1 in the next
    // row is 0.125 with three.
    QTest::newRow("zeros after two decimals") << ev << QStringList{"2.5000", "100", "0", "10"} << "";
    QTest::newRow("decimals by exponent") << ev << QStringList{"2", "1.25e-1", "0", "10"}
                                          << places.arg("Annual Sales", "1.25e-1");
    QTest::newRow("growth above 100") << dcf << QStringList{"8", "150", "2", "1", "2"}
                                      << range.arg("Growth Rate (%)", "150", "0", "100");
    QTest::newRow("cash flow past its top") << dcf << QStringList{"8", "2", "2", "1", "2e13"}
                                            << range.arg("Cash Flow Year 2", "2e13", "-10000000000000",
                                                         "10000000000000");
    QTest::newRow("cash flow with three decimals") << dcf << QStringList{"8", "2", "2", "1.0001", "2"}
                                                   << places.arg("Cash Flow Year 1", "1.0001");
    QTest::newRow("negative cash flow") << dcf << QStringList{"8", "2", "2", "-1000", "2"} << "";
    QTest::newRow("RI growth above 20") << ri << QStringList{"8", "25", "10", "1"}
                                        << range.arg("Growth Rate (%)", "25", "0", "20");
    // Cash flows may be negative, as in the row two above, but per-share earnings start at 0.
    QTest::newRow("RI negative EPS") << ri << QStringList{"8", "2", "10", "-1"}
                                     << range.arg("Earnings per Share (EPS)", "-1", "0", "10000");
    QTest::newRow("negative EPS") << pe << QStringList{"15", "-2"}
                                  << range.arg("Predicted EPS", "-2", "0", "10000");
    QTest::newRow("negative multiple is any number") << pe << QStringList{"-15.12345", "2"} << "";
    QTest::newRow("rate 1.200 within") << ddm << QStringList{"1.200", "0.5"} << "";
    // Texts that are no number at all are left to the method's own refusal.
    QTest::newRow("not a number") << ddm << QStringList{"abc", "-10"}
                                  << range.arg("Dividend Growth Rate (%)", "-10", "0", "100");
    // The infinity would lie above the top bound, yet it passes here; the method itself has to
    // refuse what is not finite.
    QTest::newRow("infinity left to the method") << ev << QStringList{"2", "inf", "0", "10"} << "";
  }
  void bounds_at_calculate() {
    QFETCH(int, method);
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    const auto notice = valuation::check_form(form_of(Method(method), texts));
    QCOMPARE(notice ? notice->title + u'/' + notice->text : QString(),
             expected.isEmpty() ? QString() : QStringLiteral("Input Error/") + expected);
  }

  // The methods read a row in the reading its kind takes: a thousand shares, not one.
  void rows_read_in_the_kind_taken() {
    const Outcome outcome = value_ev_sales(form_of(Method::EvSales, {"2", "1000", "0", "1.000"}));
    QVERIFY(std::holds_alternative<Valuation>(outcome));
    // 2 * 1000 - 0 = 2000 over 1000 shares gives 2; read as one share it would give 2000.
    QCOMPARE(std::get<Valuation>(outcome).result, 2.0);
    // A text that reads two ways is never valued in either reading.
    QCOMPARE(notice_text(value_ev_sales(form_of(Method::EvSales, {"2", "1.200", "0", "10"}))),
             QStringLiteral("Error / Invalid input for EV/Sales Model."));
    // Called without check_form first, value_pe must still refuse 15.000 by itself, since nothing
    // in a form shows whether it was checked.
    QVERIFY(std::holds_alternative<Notice>(value_locally(Method::Pe, form_of(Method::Pe, {"15.000", "2"}), 0)));
  }

  void local_methods_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<double>("dividend");
    QTest::addColumn<QString>("outcome");  // the whole outcome text, or "title / text" of the refusal

    // 2 * 300 = 600 enterprise value, less 100 of debt is 500, over 50 shares is 10.00. Of the
    // methods in this table only this one puts lines between the parameters and the result.
    QTest::newRow("EV/Sales example") << int(Method::EvSales) << QStringList{"2", "300", "100", "50"} << 0.0
                                      << "Stock Symbol: ABC\n"
                                         "Valuation Method: EV/Sales Model\n"
                                         "Parameters:\n"
                                         "  - EV/Sales Multiple: 2\n"
                                         "  - Annual Sales: 300\n"
                                         "  - Net Debt: 100\n"
                                         "  - Total Shares: 50\n"
                                         "\n"
                                         "Fair Enterprise Value: 600.00\n"
                                         "Fair Equity Value: 500.00\n"
                                         "Valuation Result: 10.00";
    // The dividend grows by one year before it is discounted: 2 * 1.03 = 2.06, divided by 0.08 -
    // 0.03 = 0.05, is 41.20.
    QTest::newRow("DDM example") << int(Method::Ddm) << QStringList{"8", "3"} << 2.0
                                 << "Stock Symbol: ABC\n"
                                    "Valuation Method: Dividend Discount Model (DDM)\n"
                                    "Parameters:\n"
                                    "  - Required Rate of Return (%): 8\n"
                                    "  - Dividend Growth Rate (%): 3\n"
                                    "Valuation Result: 41.20";
    // 2.675 has no exact double; the nearest lies just below it, so two decimals give 2.67 and not
    // 2.68. The fourth decimal keeps the text from reading two ways.
    QTest::newRow("P/E just below the half") << int(Method::Pe) << QStringList{"1", "2.6750"} << 0.0
                                             << "Stock Symbol: ABC\n"
                                                "Valuation Method: Price-Earnings Ratio Model (P/E)\n"
                                                "Parameters:\n"
                                                "  - P/E Multiple: 1\n"
                                                "  - Predicted EPS: 2.6750\n"
                                                "Valuation Result: 2.67";
    // 0.125 is exact in binary and so a true tie, which goes to the even digit: 0.12. The blanks
    // are ignored when the number is read but kept in the parameter lines.
    QTest::newRow("P/B tie to even, texts as typed") << int(Method::Pb) << QStringList{" 0.125", "1 "} << 0.0
                                                     << "Stock Symbol: ABC\n"
                                                        "Valuation Method: Price-to-Book Model (P/B)\n"
                                                        "Parameters:\n"
                                                        "  - P/B Multiple:  0.125\n"
                                                        "  - Book Value per Share: 1 \n"
                                                        "Valuation Result: 0.12";

    // Shortens the rows whose expected outcome is a notice; the columns are filled in the same
    // order as above.
    auto refusal = [](const char *name, Method m, QStringList texts, double dividend, QString outcome) {
      QTest::newRow(name) << int(m) << texts << dividend << outcome;
    };
    const QString unsustainable =
        "Error / Required return must be greater than dividend growth rate, otherwise business model is not "
        "sustainable in the long term";
    // Equal rates would divide by zero, and growth above the return would turn a positive dividend
    // into a negative price, so both meet the same refusal.
    refusal("DDM equal rates", Method::Ddm, {"5", "5"}, 2.0, unsustainable);
    refusal("DDM growth above return", Method::Ddm, {"3", "8"}, 2.0, unsustainable);
    // An unreadable rate is reported through the catch-all with the text that failed; P/B and
    // EV/Sales name only the method.
    refusal("DDM rate not a number", Method::Ddm, {"x", "3"}, 2.0,
            "Error / Failed to calculate valuation.\ncould not read 'x' as a number");
    refusal("P/E blanks", Method::Pe, {" ", "2"}, 0,
            "Error / Failed to calculate valuation.\ncould not read ' ' as a number");
    refusal("P/B blanks", Method::Pb, {"2", " "}, 0, "Error / Invalid input for P/B Model.");
    refusal("P/B minus only", Method::Pb, {"-", "3"}, 0, "Error / Invalid input for P/B Model.");
    // Zero shares are caught before the division and told apart from unreadable input by their own
    // text.
    refusal("EV/Sales no shares", Method::EvSales, {"2", "300", "100", "0"}, 0, "Error / Total Shares must be > 0.");
    refusal("EV/Sales negative shares", Method::EvSales, {"2", "300", "100", "-5"}, 0,
            "Error / Total Shares must be > 0.");
    refusal("EV/Sales not a number", Method::EvSales, {"2", "300", "lots", "5"}, 0,
            "Error / Invalid input for EV/Sales Model.");
  }
  void local_methods() {
    QFETCH(int, method);
    QFETCH(QStringList, texts);
    QFETCH(double, dividend);
    QFETCH(QString, outcome);
    const ValuationForm form = form_of(Method(method), texts);
    const Outcome got = value_locally(Method(method), form, dividend);
    // One column serves both kinds: a result is compared as the full outcome text, a refusal as
    // its title and text.
    if (auto v = std::get_if<Valuation>(&got))
      QCOMPARE(outcome_text(form, *v), outcome);
    else
      QCOMPARE(notice_text(got), outcome);
  }

  void local_results_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<double>("dividend");
    QTest::addColumn<double>("result");
    // A negative dividend is valued and not refused: -2 * 1.03 / 0.05 = -41.2.
    QTest::newRow("DDM negative dividend")
        << int(Method::Ddm) << QStringList{"8", "3"} << -2.0 << -2.0 * 1.03 / (0.08 - 0.03);
    // Debt of 250 exceeds the value of 100, leaving -150 over 10 shares: -15 per share.
    QTest::newRow("EV/Sales debt above value")
        << int(Method::EvSales) << QStringList{"1", "100", "250", "10"} << 0.0 << -15.0;
    QTest::newRow("P/E negative multiple") << int(Method::Pe) << QStringList{"-1.5", "4"} << 0.0 << -6.0;
  }
  void local_results() {
    QFETCH(int, method);
    QFETCH(QStringList, texts);
    QFETCH(double, dividend);
    QFETCH(double, result);
    const Outcome got = value_locally(Method(method), form_of(Method(method), texts), dividend);
    QVERIFY2(std::holds_alternative<Valuation>(got), qPrintable(notice_text(got)));
    // QCOMPARE on doubles allows a tiny relative difference, so the last bits of the computed
    // value need not match.
    QCOMPARE(std::get<Valuation>(got).result, result);
  }

  void dcf_request_sends_the_computed_rates() {
    const auto request = valuation::dcf_request(form_of(Method::Dcf, {"7", "8", "3", "100", "-20.5", "1e2"}));
    QVERIFY(std::holds_alternative<DcfRequest>(request));
    const DcfRequest &r = std::get<DcfRequest>(request);
    QCOMPARE(r.cash_flows, (QList<double>{100, -20.5, 100}));
    // 7 turned into a fraction and multiplied back by 100 is 7.000000000000001 in doubles, while 8
    // comes out as 8.0. The expected body pins these exact digits, so rearranging the arithmetic
    // changes what is sent.
    QCOMPARE(QString::fromUtf8(dump_json(r.body)),
             QStringLiteral(R"({"cash_flows":[100.0,-20.5,100.0],"discount_rate":7.000000000000001,)"
                            R"("growth_rate":8.0,"years":3})"));
  }

  void dcf_request_refusals_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("expected");  // notice, or "raises: <description>"
    // An unreadable cash flow becomes a notice naming its row, but an unreadable rate raises; the
    // caller has to handle both.
    QTest::newRow("cash flow minus only")
        << QStringList{"7", "2", "2", "1", "-"}
        << "Input Error / Invalid value for Cash Flow Year 2. Please enter a numeric value.";
    QTest::newRow("rate minus only") << QStringList{"-", "2", "1", "5"} << "raises: could not read '-' as a number";
  }
  void dcf_request_refusals() {
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    // The try lets one column hold either way of failing; the prefix "raises: " keeps an exception
    // from passing for a notice with the same words.
    try {
      const auto request = valuation::dcf_request(form_of(Method::Dcf, texts));
      QVERIFY(std::holds_alternative<Notice>(request));
      const Notice &n = std::get<Notice>(request);
      QCOMPARE(n.title + " / " + n.text, expected);
    } catch (const std::exception &e) {
      QCOMPARE("raises: " + QString::fromUtf8(e.what()), expected);
    }
  }

  void dcf_reply_data() {
    QTest::addColumn<bool>("replied");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");  // "result <two decimals>" or the notice
    // 1234.125 is exact in binary, so this tie also rounds to the even digit, 1234.12.
    QTest::newRow("number") << true << 200 << QByteArray(R"({"valuation_result": 1234.125})") << "result 1234.12";
    QTest::newRow("integer") << true << 200 << QByteArray(R"({"valuation_result": 100})") << "result 100.00";
    QTest::newRow("201") << true << 201 << QByteArray(R"({"valuation_result": -5})") << "result -5.00";
    QTest::newRow("no reply") << false << 0 << QByteArray()
                              << "Error / Failed to calculate DCF valuation.\nConnection refused";
    // The body's own error text is not shown; only the status is.
    QTest::newRow("400") << true << 400 << QByteArray(R"({"error": "bad"})")
                         << "Error / Failed to calculate DCF valuation.\nthe service answered with 400 Bad Request";
    QTest::newRow("not json") << true << 200 << QByteArray("oops")
                              << "Error / Failed to calculate DCF valuation.\nthe reply is not JSON";
    // From here on the body is JSON of the wrong shape, which counts as unexpected and has another
    // text than a failed exchange.
    QTest::newRow("no result") << true << 200 << QByteArray("{}")
                               << "Error / Unexpected error: the reply has no 'valuation_result'";
    QTest::newRow("null result") << true << 200 << QByteArray(R"({"valuation_result": null})")
                                 << "Error / Unexpected error: 'valuation_result' is null, not a number";
    QTest::newRow("text result") << true << 200 << QByteArray(R"({"valuation_result": "12"})")
                                 << "Error / Unexpected error: 'valuation_result' is text, not a number";
    QTest::newRow("a list") << true << 200 << QByteArray("[1]")
                            << "Error / Unexpected error: the reply is a list, not an object";
  }
  void dcf_reply() {
    QFETCH(bool, replied);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    DcfRequest request{{1, 2}, Json::object()};
    const Outcome got = read_dcf_reply(request, replied, status, body, QStringLiteral("Connection refused"));
    if (auto v = std::get_if<Valuation>(&got)) {
      QCOMPARE("result " + format_fixed2(v->result), expected);
      // The flows that were sent travel with the result, so that a later save can store those
      // numbers and not the form's texts.
      QCOMPARE(v->cash_flows.value(), (QList<double>{1, 2}));
    } else {
      QCOMPARE(notice_text(got), expected);
    }
  }

  void residual_income_request_and_reply_data() {
    QTest::addColumn<QStringList>("texts");  // rate, growth, bvps, eps
    QTest::addColumn<bool>("replied");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QStringList ok{"10", "3", "20", "2.5"};
    QTest::newRow("result") << ok << true << 200 << QByteArray(R"({"valuation_result": 27.142857})") << "result 27.14";
    // This row stops at building the request, so its empty body is never read.
    QTest::newRow("not a number") << QStringList{"10", "3", "x", "2"} << true << 200 << QByteArray()
                                  << "Error / Please enter valid inputs for the Residual Income Model.";
    // A status of 200 does not mean success: an error member is passed on in the service's own
    // words.
    QTest::newRow("refused with 200") << ok << true << 200 << QByteArray(R"({"error": "Growth too high"})")
                                      << "Error / Residual Income calculation failed: Growth too high";
    // With a failing status the error member is ignored, here an object, and the status is
    // reported.
    QTest::newRow("error object on 500") << ok << true << 500 << QByteArray(R"({"error": {"code": 1}})")
                                         << "Error / Failed to calculate Residual Income via API.\n"
                                            "the service answered with 500 Internal Server Error";
    QTest::newRow("no reply") << ok << false << 0 << QByteArray()
                              << "Error / Failed to calculate Residual Income via API.\nConnection refused";
    // null and a missing member share one text here, while the DCF reader tells them apart.
    QTest::newRow("null result") << ok << true << 200 << QByteArray(R"({"valuation_result": null})")
                                 << "Error / No valuation_result returned from server.";
    QTest::newRow("absent result") << ok << true << 200 << QByteArray(R"({"other": 1})")
                                   << "Error / No valuation_result returned from server.";
    QTest::newRow("text result") << ok << true << 200 << QByteArray(R"({"valuation_result": "1"})")
                                 << "Error / Unexpected error.\n'valuation_result' is text, not a number";
    QTest::newRow("not json") << ok << true << 200 << QByteArray("<html>")
                              << "Error / Failed to calculate Residual Income via API.\nthe reply is not JSON";
  }
  void residual_income_request_and_reply() {
    QFETCH(QStringList, texts);
    QFETCH(bool, replied);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const auto request = residual_income_request(form_of(Method::ResidualIncome, texts));
    if (auto n = std::get_if<Notice>(&request)) {
      QCOMPARE(n->title + " / " + n->text, expected);
      return;
    }
    // The rates go out as percentages, 10.0 and not 0.1, and the rows' order of rate, growth, book
    // value and earnings is changed on the way.
    QCOMPARE(QString::fromUtf8(dump_json(std::get<Json>(request))),
             QStringLiteral(R"({"bvps":20.0,"eps":2.5,"cost_of_equity":10.0,"perpetual_growth":3.0})"));
    const Outcome got = read_residual_income_reply(replied, status, body, QStringLiteral("Connection refused"));
    if (auto v = std::get_if<Valuation>(&got))
      QCOMPARE("result " + format_fixed2(v->result), expected);
    else
      QCOMPARE(notice_text(got), expected);
  }

  void dividend_reply_data() {
    QTest::addColumn<bool>("replied");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // -1 stands for no dividend, so these rows cannot expect a negative one.
    QTest::addColumn<double>("dividend");  // -1: none
    QTest::addColumn<QString>("printed");
    QTest::newRow("number") << true << 200 << QByteArray(R"({"current_dividend": 1.2})") << 1.2 << "";
    // A dividend sent as text is read as a number; valuation_result in the service's replies is
    // refused in that form.
    QTest::newRow("text") << true << 200 << QByteArray(R"({"current_dividend": "0.5"})") << 0.5 << "";
    // A dividend of 0 is an answer: the optional holds 0 instead of being empty, and a truth test
    // on the value would confuse the two.
    QTest::newRow("zero") << true << 200 << QByteArray(R"({"current_dividend": 0})") << 0.0 << "";
    // 404 leaves the dividend empty without a message; the other failures below print one.
    QTest::newRow("404 prints nothing") << true << 404 << QByteArray(R"({"error": "none"})") << -1.0 << "";
    QTest::newRow("500") << true << 500 << QByteArray("{}") << -1.0
                         << "Error fetching dividend: the service answered with 500 Internal Server Error";
    QTest::newRow("no reply") << false << 0 << QByteArray() << -1.0 << "Error fetching dividend: Connection refused";
    QTest::newRow("missing") << true << 200 << QByteArray("{}") << -1.0
                             << "Error fetching dividend: the reply has no 'current_dividend'";
    QTest::newRow("null") << true << 200 << QByteArray(R"({"current_dividend": null})") << -1.0
                          << "Error fetching dividend: 'current_dividend' is null, not a number";
    QTest::newRow("unreadable text") << true << 200 << QByteArray(R"({"current_dividend": "n/a"})") << -1.0
                                     << "Error fetching dividend: could not read 'n/a' as a number";
    QTest::newRow("not json") << true << 200 << QByteArray("x") << -1.0
                              << "Error fetching dividend: the reply is not JSON";
  }
  void dividend_reply() {
    QFETCH(bool, replied);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(double, dividend);
    QFETCH(QString, printed);
    const DividendAnswer answer = read_dividend_reply(replied, status, body, QStringLiteral("Connection refused"));
    QCOMPARE(answer.printed, printed);
    if (dividend < 0)
      QVERIFY(!answer.dividend);
    else
      QCOMPARE(answer.dividend.value(), dividend);
  }

  void result_of_outcome_data() {
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<double>("result");  // NaN: none
    // A double column has no empty value, so NaN marks rows without a result; as NaN is unequal to
    // itself, the test asks std::isnan.
    const double none = std::numeric_limits<double>::quiet_NaN();
    // Three lines end in numbers; only the text after the marker is read, giving 10 and not 600 or
    // 500.
    QTest::newRow("EV/Sales takes the last") << "Fair Enterprise Value: 600.00\nFair Equity Value: 500.00\n"
                                                "Valuation Result: 10.00"
                                             << 10.0;
    QTest::newRow("negative") << "x\nValuation Result: -3.50" << -3.5;
    QTest::newRow("trailing blanks") << "Valuation Result: 41.20  \n" << 41.2;
    // Without the marker the whole text is tried as a number, so 12.5 is read while "Stock Symbol:
    // X" below gives nothing.
    QTest::newRow("bare number") << " 12.5 " << 12.5;
    QTest::newRow("no number") << "Valuation Result: n/a" << none;
    QTest::newRow("no marker") << "Stock Symbol: X" << none;
    QTest::newRow("empty") << "" << none;
  }
  void result_of_outcome() {
    QFETCH(QString, outcome);
    QFETCH(double, result);
    const auto got = valuation::result_of_outcome(outcome);
    if (std::isnan(result))
      QVERIFY(!got);
    else
      QCOMPARE(got.value(), result);
  }

  void save_record_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("period_type");
    QTest::addColumn<QString>("cash_flows");
    // The form says 110 but the record holds 110.5: cash flows come from the list given to
    // save_record, not from the rows. The other parameters stay texts exactly as typed, and the
    // flows appear twice, inside parameters and beside them.
    QTest::newRow("DCF") << int(Method::Dcf) << QStringList{"8", "2", "2", "100", "110"}
                         << R"({"discount_rate":"8","growth_rate":"2","custom_rate":null,"pe_multiple":null,)"
                            R"("predicted_eps":null,"years":"2","cash_flows":[100.0,110.5],"bvps":null,)"
                            R"("other_parameter1":null,"other_parameter2":null,"other_parameter3":null})"
                         << "FinalDCF"
                         << "[100.0,110.5]";
    // The required rate goes in custom_rate and not in discount_rate. cash_flows is null although
    // the test passes two flows for every method, so the list is used for DCF alone.
    QTest::newRow("DDM") << int(Method::Ddm) << QStringList{"8", "3"}
                         << R"({"discount_rate":null,"growth_rate":"3","custom_rate":"8","pe_multiple":null,)"
                            R"("predicted_eps":null,"years":null,"cash_flows":null,"bvps":null,)"
                            R"("other_parameter1":null,"other_parameter2":null,"other_parameter3":null})"
                         << "DDM"
                         << "null";
    // The blank in " 2.5" is saved with it, since parameters are not trimmed.
    QTest::newRow("P/E") << int(Method::Pe) << QStringList{"15", " 2.5"}
                         << R"({"discount_rate":null,"growth_rate":null,"custom_rate":null,"pe_multiple":"15",)"
                            R"("predicted_eps":" 2.5","years":null,"cash_flows":null,"bvps":null,)"
                            R"("other_parameter1":null,"other_parameter2":null,"other_parameter3":null})"
                         << "P/E"
                         << "null";
    // custom_rate is shared: the P/B multiple is stored where DDM puts its rate, so the value has
    // a meaning only together with method_name.
    QTest::newRow("P/B") << int(Method::Pb) << QStringList{"1.5", "20"}
                         << R"({"discount_rate":null,"growth_rate":null,"custom_rate":"1.5","pe_multiple":null,)"
                            R"("predicted_eps":null,"years":null,"cash_flows":null,"bvps":"20",)"
                            R"("other_parameter1":null,"other_parameter2":null,"other_parameter3":null})"
                         << "P/B"
                         << "null";
    // Total Shares goes in other_parameter2 and Net Debt in other_parameter3.
    QTest::newRow("EV/Sales") << int(Method::EvSales) << QStringList{"2", "300", "100", "50"}
                              << R"({"discount_rate":null,"growth_rate":null,"custom_rate":"2","pe_multiple":null,)"
                                 R"("predicted_eps":null,"years":null,"cash_flows":null,"bvps":null,)"
                                 R"("other_parameter1":"300","other_parameter2":"50","other_parameter3":"100"})"
                              << "EV/Sales"
                              << "null";
    // Earnings share predicted_eps with P/E, and the book value shares bvps with P/B.
    QTest::newRow("Residual Income")
        << int(Method::ResidualIncome) << QStringList{"10", "3", "20", "2.5"}
        << R"({"discount_rate":"10","growth_rate":"3","custom_rate":null,"pe_multiple":null,)"
           R"("predicted_eps":"2.5","years":null,"cash_flows":null,"bvps":"20",)"
           R"("other_parameter1":null,"other_parameter2":null,"other_parameter3":null})"
        << "FinalRIM"
        << "null";
  }
  void save_record() {
    QFETCH(int, method);
    QFETCH(QStringList, texts);
    QFETCH(QString, parameters);
    QFETCH(QString, period_type);
    QFETCH(QString, cash_flows);
    const ValuationForm form = form_of(Method(method), texts, QStringLiteral(" aurx"));
    // The ticker is stored trimmed and in capitals, AURX for " aurx". The user id stays the JSON
    // value it was given.
    const Json record = valuation::save_record(Json(7), form, QStringLiteral("Bull Case"), -12.5, {100, 110.5});
    // Comparing the dumped text fixes the order of members too. The multi-argument arg() replaces
    // its markers in one pass, so the inserted JSON is not searched for further markers.
    const QString expected =
        QStringLiteral(R"({"user_id":7,"ticker":"AURX","method_name":"%1","user_valuation_name":"Bull Case",)"
                       R"("valuation_result":-12.5,"parameters":%2,)"
                       R"("valuation_data":[{"period_number":1,"period_type":"%3","valuation_data":-12.5}],)"
                       R"("cash_flows":%4})")
            .arg(method_text(Method(method)), parameters, period_type, cash_flows);
    QCOMPARE(QString::fromUtf8(dump_json(record)), expected);
  }

  void save_record_keeps_a_stored_text_id_and_missing_rows_as_null() {
    // A DCF save whose cash flows were never calculated sends empty lists.
    ValuationForm form{QStringLiteral("X"), method_text(Method::Dcf), {{"Years", "5"}}};
    // Only Years has a row here, so the rate is looked up by label, not found and stored as null.
    // The id "12" stays text.
    const Json record = valuation::save_record(Json("12"), form, QStringLiteral("c"), 1, {});
    QCOMPARE(record["user_id"], Json("12"));
    // An empty list and null differ: [] marks a DCF save without flows, null a method that has
    // none.
    QCOMPARE(record["cash_flows"], Json::array());
    QCOMPARE(record["parameters"]["cash_flows"], Json::array());
    QCOMPARE(record["parameters"]["discount_rate"], Json(nullptr));
    QCOMPARE(record["parameters"]["years"], Json("5"));
  }

  // Only finite numbers are results: every way a value that is not finite can enter a
  // valuation ends in the method's own refusal, never in "inf" or "nan" on the page.
  void values_that_are_not_finite_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("texts");
    // Empty for methods valued on the page and for rows refused before a request is sent.
    QTest::addColumn<QByteArray>("reply");  // the service's reply (DCF, Residual Income)
    QTest::addColumn<QString>("refusal");
    const QString failed = QStringLiteral("Error / Failed to calculate valuation.\n");
    const QString ev = QStringLiteral("Error / Invalid input for EV/Sales Model.");
    // Both inputs are finite; 1e308 * 10 exceeds the double range, so the check has to be made on
    // the product.
    QTest::newRow("P/E 1e308 x 10") << int(Method::Pe) << QStringList{"1e308", "10"} << QByteArray()
                                    << failed + "the result is not a finite number";
    QTest::newRow("P/E typed nan") << int(Method::Pe) << QStringList{"nan", "1"} << QByteArray()
                                   << failed + "'nan' is not a finite number";
    // 1e999 has the form of a number but no double holds it, so it is refused as not finite and
    // not as unreadable.
    QTest::newRow("P/E typed 1e999") << int(Method::Pe) << QStringList{"1e999", "1"} << QByteArray()
                                     << failed + "'1e999' is not a finite number";
    QTest::newRow("P/B overflow") << int(Method::Pb) << QStringList{"1e200", "1e200"} << QByteArray()
                                  << "Error / Invalid input for P/B Model.";
    QTest::newRow("P/B inf") << int(Method::Pb) << QStringList{"inf", "2"} << QByteArray()
                             << "Error / Invalid input for P/B Model.";
    // 1e-320 is greater than 0 and so gets past the share check, but 500 / 1e-320 overflows.
    QTest::newRow("EV/Sales shares 1e-320")
        << int(Method::EvSales) << QStringList{"2", "300", "100", "1e-320"} << QByteArray() << ev;
    QTest::newRow("EV/Sales multiple overflow")
        << int(Method::EvSales) << QStringList{"1e300", "1e300", "0", "1"} << QByteArray() << ev;
    QTest::newRow("EV/Sales net debt -inf")
        << int(Method::EvSales) << QStringList{"2", "300", "-inf", "1"} << QByteArray() << ev;
    QTest::newRow("DDM rate nan") << int(Method::Ddm) << QStringList{"nan", "3"} << QByteArray()
                                  << failed + "'nan' is not a finite number";
    // The rates differ by 1e-13 percent, or 1e-15 as fractions: 1e300 * 1.08 / 1e-15 is about
    // 1e315, past the largest double.
    QTest::newRow("DDM result overflow") << int(Method::Ddm) << QStringList{"8", "7.9999999999999"} << QByteArray()
                                         << failed + "the result is not a finite number";
    QTest::newRow("DCF cash flow 1e999")
        << int(Method::Dcf) << QStringList{"8", "2", "1", "1e999"} << QByteArray()
        << "Input Error / Invalid value for Cash Flow Year 1. Please enter a numeric value.";
    // An infinite rate raises, where the infinite cash flow above gets a notice naming its row.
    QTest::newRow("DCF rate inf") << int(Method::Dcf) << QStringList{"inf", "2", "1", "1"} << QByteArray()
                                  << failed + "'inf' is not a finite number";
    // The JSON parser fails on a number outside the double range, so the whole reply counts as not
    // JSON.
    QTest::newRow("DCF reply 1e999") << int(Method::Dcf) << QStringList{"8", "2", "1", "1"}
                                     << QByteArray(R"({"valuation_result": 1e999})")
                                     << "Error / Failed to calculate DCF valuation.\nthe reply is not JSON";
    QTest::newRow("RI input nan") << int(Method::ResidualIncome) << QStringList{"10", "3", "nan", "1"} << QByteArray()
                                  << "Error / Please enter valid inputs for the Residual Income Model.";
    QTest::newRow("RI reply -1e999") << int(Method::ResidualIncome) << QStringList{"10", "3", "20", "1"}
                                     << QByteArray(R"({"valuation_result": -1e999})")
                                     << "Error / Failed to calculate Residual Income via API.\nthe reply is not JSON";
  }
  void values_that_are_not_finite() {
    QFETCH(int, method);
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, reply);
    QFETCH(QString, refusal);
    // The DDM dividend is 1e300 so that rates a hair apart overflow.
    const ValuationForm form = form_of(Method(method), texts);
    Outcome got = Notice{};
    try {
      // The two service methods take two steps, and the first may already refuse; a reply is read
      // only for a request that was built.
      if (Method(method) == Method::Dcf) {
        const auto request = dcf_request(form);
        if (auto n = std::get_if<Notice>(&request))
          got = *n;
        else
          got = read_dcf_reply(std::get<DcfRequest>(request), true, 200, reply, {});
      } else if (Method(method) == Method::ResidualIncome) {
        const auto request = residual_income_request(form);
        if (auto n = std::get_if<Notice>(&request))
          got = *n;
        else
          got = read_residual_income_reply(true, 200, reply, {});
      } else {
        got = value_locally(Method(method), form, 1e300);
      }
    } catch (const std::exception &e) {
      // dcf_request is called outside value_locally, which has its own catch, so the same notice
      // is made here.
      got = calculation_failed(QString::fromUtf8(e.what()));
    }
    // A Valuation is a failure whatever its number, and the message shows what slipped through.
    if (auto v = std::get_if<Valuation>(&got))
      QFAIL(qPrintable(QStringLiteral("valued at ") + format_fixed2(v->result)));
    QCOMPARE(notice_text(got), refusal);
  }

  // A dividend sent as text is a plain decimal number; a number beyond a double's range
  // is no dividend either.
  void dividend_that_is_not_finite_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("printed");
    QTest::newRow("text nan") << QByteArray(R"({"current_dividend": "nan"})")
                              << "Error fetching dividend: 'nan' is not a finite number";
    QTest::newRow("text 1e999") << QByteArray(R"({"current_dividend": "1e999"})")
                                << "Error fetching dividend: '1e999' is not a finite number";
    QTest::newRow("text -Infinity") << QByteArray(R"({"current_dividend": "-Infinity"})")
                                    << "Error fetching dividend: '-Infinity' is not a finite number";
    // As text, 1e999 reaches the dividend reader and is named; as a JSON number it fails the
    // parsing of the whole body.
    QTest::newRow("number 1e999") << QByteArray(R"({"current_dividend": 1e999})")
                                  << "Error fetching dividend: the reply is not JSON";
  }
  void dividend_that_is_not_finite() {
    QFETCH(QByteArray, body);
    QFETCH(QString, printed);
    const DividendAnswer answer = read_dividend_reply(true, 200, body, {});
    QVERIFY(!answer.dividend);
    QCOMPARE(answer.printed, printed);
  }

  // Save never sends null for a result: an outcome holding "inf" does not parse, and a
  // record is never built around a value that is not finite.
  void save_takes_only_finite_results() {
    // The marker is present in these texts, so the refusal is about the value after it.
    QVERIFY(!valuation::result_of_outcome(QStringLiteral("x\nValuation Result: inf")));
    QVERIFY(!valuation::result_of_outcome(QStringLiteral("x\nValuation Result: nan")));
    QVERIFY(!valuation::result_of_outcome(QStringLiteral("x\nValuation Result: 1e999")));
    const ValuationForm form = form_of(Method::Pe, {"1", "1"});
    const double inf = std::numeric_limits<double>::infinity();
    // JSON text cannot carry an infinity, so save_record throws instead of building a record with
    // no usable result.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             valuation::save_record(Json(1), form, QStringLiteral("c"), inf, {}));
    // The result 1 is finite here; the NaN sits in the cash flows, which a DCF record stores too
    // and which are checked as well.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             valuation::save_record(Json(1), form_of(Method::Dcf, {"8", "2", "1", "1"}),
                                                    QStringLiteral("c"), 1, {std::nan("")}));
  }

  void save_failure_data() {
    QTest::addColumn<bool>("replied");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    // An empty text means success; 201 and 204 count as saved just as 200 does.
    QTest::newRow("200") << true << 200 << "";
    QTest::newRow("201") << true << 201 << "";
    QTest::newRow("204") << true << 204 << "";
    QTest::newRow("400") << true << 400
                         << "Failed to save valuation.\n400 Bad Request for url: http://127.0.0.1:1/api/save_valuation";
    QTest::newRow("500") << true << 500
                         << "Failed to save valuation.\n500 Internal Server Error for url: "
                            "http://127.0.0.1:1/api/save_valuation";
    // 599 has no standard reason phrase, so the number stands alone before the address.
    QTest::newRow("599") << true << 599
                         << "Failed to save valuation.\n599 for url: http://127.0.0.1:1/api/save_valuation";
    // Without a reply there is no status to name, and the transport error takes its place.
    QTest::newRow("no reply") << false << 0 << "Failed to save valuation.\nConnection refused";
  }
  void save_failure() {
    QFETCH(bool, replied);
    QFETCH(int, status);
    QFETCH(QString, expected);
    // Qualified for the same reason as check_form above: the slot save_failure hides the function.
    const auto failure = valuation::save_failure(
        replied, status, QStringLiteral("http://127.0.0.1:1/api/save_valuation"), QStringLiteral("Connection refused"));
    QCOMPARE(failure.value_or(QString()), expected);
  }
};

// The slots run in the order declared, with a _data slot filling the table for the test of the
// same name.
QTEST_GUILESS_MAIN(TestValuationMethods)
#include "tst_valuation_methods.moc"
