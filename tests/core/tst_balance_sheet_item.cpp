// test-locales: C de_DE.UTF-8
// The balance-sheet record: its exact stored text, reading it back (and refusing what is
// not a list of records), and the checks the item dialogs apply to typed texts.
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/balance_sheet_item.h"

using kelm::BalanceSheetItem;
using kelm::Json;
using kelm::PeriodCheck;

// Checks the balance-sheet record code from two sides: the stored text of a list of records, and
// the texts a user types into an item. The storage tests write records, compare the text character
// by character and read it back, so writer and reader are held to each other as well as to a fixed
// form. The input tests give typed texts to the amount, period and whole-item checks and compare
// the verdict, the problem lines and the hint. Most tests are tables: a slot ending in _data fills
// rows that the slot of the same name fetches one by one. The declaration below lets a table
// column hold a PeriodCheck.
Q_DECLARE_METATYPE(PeriodCheck)

namespace {

// Builds three records that between them need quote, backslash, tab and non-ASCII escapes, blank
// texts, list parameters and a negative value. Their order, and the order in which parameters are
// added, must match kFixtureText. The second and third records add their parameters out of
// alphabetical order, so a Json type that sorted its keys would fail the comparison.
QList<BalanceSheetItem> fixture_items() {
  BalanceSheetItem annuity;
  annuity.name = QStringLiteral("Caf\u00e9 \"R\u00fc\" \u623f\u5b50 ") + QString::fromUtf8("\xF0\x9F\x98\x80");
  annuity.type = QStringLiteral("Annuity");
  // This is 1000 a period for 10 periods at 5 %: 1000 x (1 - 1.05^-10) / 0.05. It needs all its 16
  // digits to read back as the same double, so a writer with a fixed, smaller precision would fail
  // here.
  annuity.present_value = 7721.734929184818;
  annuity.parameters = Json::object();
  // Parameters hold the texts as typed, not numbers. The blanks around 1000 must reach the stored
  // text; trimming is left to whoever converts the value.
  annuity.parameters["cash_flow"] = " 1000 ";
  annuity.parameters["discount_rate"] = "5";
  annuity.parameters["periods"] = "10";
  annuity.parameters["start_period"] = "0";

  BalanceSheetItem capitals;
  capitals.name = QStringLiteral(" ");
  capitals.type = QStringLiteral("Financial Capitals");
  capitals.present_value = 1000.0;
  capitals.parameters = Json::object();
  // The underscore is kept as typed too. Writing the parsed number, 50000, would change the
  // record.
  capitals.parameters["portfolio_value"] = "50_000";
  capitals.parameters["return_type"] = "Compound Interest";
  capitals.parameters["interest_rate"] = "5";
  capitals.parameters["discount_rate"] = "3";
  capitals.parameters["periods"] = "10";
  capitals.parameters["start_period"] = "0";

  BalanceSheetItem custom;
  custom.name = QStringLiteral("Loan\tA\\B");
  custom.type = QStringLiteral("Custom Cash Outflows");
  // Among the powers of ten this is the smallest one still written in plain form; 0.00001 would
  // come out as 1e-05.
  custom.present_value = -0.0001;
  custom.parameters = Json::object();
  // The two lists run in parallel: the rate at an index belongs to the cash flow at the same
  // index.
  custom.parameters["cash_flows"] = Json::array({"100", "2e3"});
  custom.parameters["rates"] = Json::array({"5", "6"});
  custom.parameters["future_value"] = "0";
  return {annuity, capitals, custom};
}

// The same list as Python's json.dumps writes it, which is also what earlier stores hold.
const char kFixtureText[] =
    "[{\"name\": \"Caf\\u00e9 \\\"R\\u00fc\\\" \\u623f\\u5b50 \\ud83d\\ude00\", \"type\": \"Annuity\", "
    "\"present_value\": 7721.734929184818, \"parameters\": {\"cash_flow\": \" 1000 \", "
    "\"discount_rate\": \"5\", \"periods\": \"10\", \"start_period\": \"0\"}}, {\"name\": \" \", "
    "\"type\": \"Financial Capitals\", \"present_value\": 1000.0, "
    "\"parameters\": {\"portfolio_value\": \"50_000\", \"return_type\": \"Compound Interest\", "
    "\"interest_rate\": \"5\", \"discount_rate\": \"3\", \"periods\": \"10\", "
    "\"start_period\": \"0\"}}, {\"name\": \"Loan\\tA\\\\B\", \"type\": \"Custom Cash Outflows\", "
    "\"present_value\": -0.0001, \"parameters\": {\"cash_flows\": [\"100\", \"2e3\"], "
    "\"rates\": [\"5\", \"6\"], \"future_value\": \"0\"}}]";

// Compares the bytes of two doubles, because == calls 0.0 and -0.0 equal and would let a lost sign
// through.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// The class has no data members and no init or cleanup slots, so the tests share no state and can
// be run singly or in any order.
class TestBalanceSheetItem : public QObject {
  Q_OBJECT

 private slots:
  // Goes the full round: records to text, text to records, and those records to text again. The
  // first comparison fixes the format, the second the values, and the last shows that reading
  // dropped nothing the writer needs.
  void fixture_is_written_exactly_and_reads_back() {
    const QList<BalanceSheetItem> items = fixture_items();
    const QString text = kelm::write_balance_sheet_items(items);
    QCOMPARE(text, QString::fromLatin1(kFixtureText));

    QString error;
    const auto back = kelm::read_balance_sheet_items(text, &error);
    QVERIFY2(back.has_value(), qPrintable(error));
    QCOMPARE(back->size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
      QVERIFY((*back)[i] == items[i]);
      // Checked apart from the record's own ==, so that the stored digits must give back the very
      // same double and not just an equal one.
      QVERIFY(same_bits((*back)[i].present_value, items[i].present_value));
    }
    QCOMPARE(kelm::write_balance_sheet_items(*back), text);
  }

  // Walks the converted record itself instead of its text, so a wrong member order shows up here
  // as a plain list of names.
  void record_members_are_in_order() {
    const Json j = kelm::to_json(fixture_items().at(1));
    QStringList keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys << QString::fromStdString(it.key());
    QCOMPARE(keys, (QStringList{"name", "type", "present_value", "parameters"}));
  }

  // An empty list is stored as [], not as an empty text, which the reader refuses. Two identical
  // records must stay two: nothing may merge records by name or content.
  void empty_list_and_identical_records() {
    QCOMPARE(kelm::write_balance_sheet_items({}), QStringLiteral("[]"));
    QCOMPARE(kelm::read_balance_sheet_items(QStringLiteral("[]"))->size(), 0);

    const BalanceSheetItem item = fixture_items().at(0);
    const auto back = kelm::read_balance_sheet_items(kelm::write_balance_sheet_items({item, item}));
    QVERIFY(back.has_value());
    QCOMPARE(back->size(), 2);
    QVERIFY(back->at(0) == back->at(1));
  }

  // The expected texts follow Python's way of writing floats: the fewest digits that read back to
  // the same double, at least one decimal in plain form, plain form from 0.0001 up to but not
  // including 1e16, and an exponent of at least two digits outside that range.
  void present_value_text_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("negative zero") << -0.0 << "-0.0";
    QTest::newRow("whole") << 1000.0 << "1000.0";
    QTest::newRow("tenth") << 0.1 << "0.1";
    // One of the values that needs 17 digits; with 16 it would read back as a neighbouring double.
    QTest::newRow("third") << 100.0 / 3 << "33.333333333333336";
    QTest::newRow("1e15 plain") << 1e15 << "1000000000000000.0";
    QTest::newRow("1e16 exponent") << 1e16 << "1e+16";
    QTest::newRow("1e22") << 1e22 << "1e+22";
    QTest::newRow("0.0001 plain") << 0.0001 << "0.0001";
    QTest::newRow("small exponent") << 1.5e-5 << "1.5e-05";
    QTest::newRow("tiny") << 2.5e-7 << "2.5e-07";
    // The smallest positive double. One digit identifies it, so the text is 5e-324 and not the
    // longer 4.94e-324.
    QTest::newRow("denormal") << 5e-324 << "5e-324";
    QTest::newRow("largest") << std::numeric_limits<double>::max() << "1.7976931348623157e+308";
    QTest::newRow("negative") << -123456.789 << "-123456.789";
  }
  // Places the expected number in a whole record, so the text around it is checked too. The
  // parameters are left as a new item has them and must be written as {}. The decimal sign must be
  // a point whatever the locale.
  void present_value_text() {
    QFETCH(double, value);
    QFETCH(QString, text);
    BalanceSheetItem item;
    item.name = QStringLiteral("x");
    item.type = QStringLiteral("Perpetuity");
    item.present_value = value;
    const QString stored = kelm::write_balance_sheet_items({item});
    QCOMPARE(
        stored,
        QStringLiteral(R"([{"name": "x", "type": "Perpetuity", "present_value": %1, "parameters": {}}])").arg(text));
    const auto back = kelm::read_balance_sheet_items(stored);
    QVERIFY(back.has_value());
    // The negative zero row depends on this bit comparison; a reader that returned 0.0 for it
    // would pass an ordinary one.
    QVERIFY(same_bits(back->at(0).present_value, value));
  }

  // JSON has no token for them; writing one would leave a sheet that never loads again.
  void non_finite_present_value_is_written_as_zero_data() {
    QTest::addColumn<double>("value");
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("inf") << std::numeric_limits<double>::infinity();
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity();
  }
  // The stored 0.0 replaces the value for good: reading the record back gives zero, with no trace
  // that the value was not finite. The reader must accept the result even though the type was left
  // empty.
  void non_finite_present_value_is_written_as_zero() {
    QFETCH(double, value);
    BalanceSheetItem item;
    item.name = QStringLiteral("x");
    item.present_value = value;
    const QString stored = kelm::write_balance_sheet_items({item});
    // The comma after 0.0 matters: without it a text such as 0.05 would match as well.
    QVERIFY(stored.contains(QStringLiteral("\"present_value\": 0.0,")));
    QVERIFY(kelm::read_balance_sheet_items(stored).has_value());
  }

  // The reader must not depend on the writer's layout. This text has line breaks and blanks around
  // the list, members in another order, an integer value, an exponent, a missing type and an
  // unknown member.
  void reader_accepts_any_valid_json() {
    const auto items = kelm::read_balance_sheet_items(QStringLiteral(
        "\n[ {\"present_value\":12,\"name\":\"A\u00e9\"},{\"name\":\"B\",\"type\":\"Perpetuity\","
        "\"present_value\":-1.5e2,\"parameters\":{\"start_period\":\"2\",\"cash_flow\":\"5\"},\"extra\":true} ]  "));
    QVERIFY(items.has_value());
    QCOMPARE(items->size(), 2);
    QCOMPARE(items->at(0).name, QStringLiteral("A\u00e9"));
    QCOMPARE(items->at(0).type, QString());
    QCOMPARE(items->at(0).present_value, 12.0);
    // Parameters that are absent become an empty object and not null, so callers can look up
    // members without testing for it first.
    QVERIFY(items->at(0).parameters.is_object() && items->at(0).parameters.empty());
    QCOMPARE(items->at(1).present_value, -150.0);
    // The text names start_period before cash_flow. Finding it first shows that the reader keeps
    // the order of the text; sorted keys would put cash_flow first.
    QCOMPARE(items->at(1).parameters.begin().key(), std::string("start_period"));
  }

  // Covers three levels of refusal: text that is not JSON, JSON of the wrong shape, and a record
  // whose name or present value is missing or of the wrong type. A value is not converted to fit:
  // "12" and true are refused although both could be turned into a number.
  void reader_refuses_what_is_not_a_sheet_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("not json") << "[{\"name\": \"a\", ";
    QTest::newRow("object") << R"({"name": "a", "present_value": 1})";
    QTest::newRow("element not object") << "[1]";
    QTest::newRow("no name") << R"([{"present_value": 1}])";
    QTest::newRow("name not text") << R"([{"name": 3, "present_value": 1}])";
    QTest::newRow("no present value") << R"([{"name": "a"}])";
    QTest::newRow("present value text") << R"([{"name": "a", "present_value": "12"}])";
    QTest::newRow("present value bool") << R"([{"name": "a", "present_value": true}])";
    // One bad record refuses the whole list. Returning only the good first record would lose the
    // second at the next save.
    QTest::newRow("second bad") << R"([{"name": "a", "present_value": 1}, {"name": "b"}])";
  }
  void reader_refuses_what_is_not_a_sheet() {
    QFETCH(QString, text);
    QString error;
    QVERIFY(!kelm::read_balance_sheet_items(text, &error).has_value());
    // A refusal must come with a reason, since an empty optional alone tells the user nothing.
    QVERIFY(!error.isEmpty());
  }

  // Only the name and the present value are needed to show a row: everything else of a
  // stored record is kept as it came and written back unchanged at the next Save.
  void stored_records_are_written_back_as_read_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("type");
    QTest::newRow("extra member")
        << R"([{"name": "Car", "type": "Annuity", "present_value": 1000, "parameters": {"cash_flow": "1"}, "note": "k\u00e9pt"}])"
        << "Annuity";
    QTest::newRow("no type, no parameters") << R"([{"name": "Old", "present_value": 2.5}])"
                                            << "";
    // The type field reads as an empty text, yet the stored 1 must be written back. The fields are
    // thus a view of the record, and the writer cannot rely on them alone.
    QTest::newRow("type not text") << R"([{"name": "a", "type": 1, "present_value": 1}])"
                                   << "";
    QTest::newRow("parameters not object") << R"([{"name": "a", "present_value": 1, "parameters": []}])"
                                           << "";
    QTest::newRow("other member order") << R"([{"present_value": 0.1, "name": "b", "type": "Perpetuity"}])"
                                        << "Perpetuity";
  }
  void stored_records_are_written_back_as_read() {
    QFETCH(QString, text);
    QFETCH(QString, type);
    const auto items = kelm::read_balance_sheet_items(text);
    QVERIFY(items.has_value());
    QCOMPARE(items->size(), 1);
    QCOMPARE(items->first().type, type);
    // Holds for the row with "parameters": [] as well: the field is an empty object for callers
    // while the list survives in the written text.
    QVERIFY(items->first().parameters.is_object());
    QCOMPARE(kelm::write_balance_sheet_items(*items), text);
    // A record made by a dialog next to a stored one is written in the usual form.
    QList<kelm::BalanceSheetItem> mixed = *items;
    // The last of the five values is a null Json, and this record comes out with the usual four
    // members and 5.0 for its value. Its neighbour keeps its own form, so the choice is made for
    // each record and not for the list.
    mixed.append({QStringLiteral("New"), QStringLiteral("Perpetuity"), 5.0, kelm::Json::object(), kelm::Json()});
    // chopped(1) takes off the closing bracket of the stored list so that the new record and a new
    // bracket can follow.
    QCOMPARE(kelm::write_balance_sheet_items(mixed),
             text.chopped(1) +
                 QStringLiteral(R"(, {"name": "New", "type": "Perpetuity", "present_value": 5.0, "parameters": {}}])"));
  }

  // An amount may have blanks around it, a sign, a point at either end, an exponent, and single
  // underscores between digits. Commas are refused rather than read as thousands, and so are the
  // words for NaN and infinity, which many number parsers accept.
  void amount_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "1000" << true;
    QTest::newRow("blanks") << " 1000 " << true;
    QTest::newRow("signs") << "-5" << true;
    QTest::newRow("plus") << "+5.5" << true;
    QTest::newRow("point first") << ".5" << true;
    QTest::newRow("point last") << "5." << true;
    QTest::newRow("exponent") << "1e3" << true;
    QTest::newRow("exponent sign") << "2.5E-2" << true;
    QTest::newRow("underscore") << "1_000" << true;
    QTest::newRow("zero") << "0" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "  " << false;
    QTest::newRow("thousands") << "1,000" << false;
    QTest::newRow("double underscore") << "1__000" << false;
    QTest::newRow("trailing underscore") << "1000_" << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("two points") << "1.2.3" << false;
    QTest::newRow("nan") << "nan" << false;
    QTest::newRow("NaN") << "NaN" << false;
    QTest::newRow("inf") << "inf" << false;
    QTest::newRow("-Infinity") << "-Infinity" << false;
    // Well formed, but too large for a double. It would become infinity, which the stored form
    // cannot hold.
    QTest::newRow("overflow") << "1e999" << false;
  }
  void amount_text() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QCOMPARE(kelm::is_amount_text(text), ok);
  }

  // The limit works upwards only: 1000 passes, 1001 does not, and negative numbers pass however
  // low. The text must be an integer in digits, so 10.0 and 1e3 are Invalid although their values
  // are whole.
  void period_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<PeriodCheck>("check");
    QTest::newRow("ten") << "10" << PeriodCheck::Ok;
    QTest::newRow("blanks") << " 10 " << PeriodCheck::Ok;
    QTest::newRow("zero") << "0" << PeriodCheck::Ok;
    QTest::newRow("negative") << "-3" << PeriodCheck::Ok;
    QTest::newRow("very negative") << "-100000" << PeriodCheck::Ok;
    QTest::newRow("underscore") << "1_000" << PeriodCheck::Ok;
    QTest::newRow("limit") << "1000" << PeriodCheck::Ok;
    QTest::newRow("above limit") << "1001" << PeriodCheck::TooLarge;
    // Too long for a 64-bit integer. It must still count as TooLarge and not as Invalid, or the
    // user would be told that a whole number is not one.
    QTest::newRow("huge saturates") << "99999999999999999999999" << PeriodCheck::TooLarge;
    QTest::newRow("point") << "10.0" << PeriodCheck::Invalid;
    QTest::newRow("fraction") << "3.5" << PeriodCheck::Invalid;
    QTest::newRow("exponent") << "1e3" << PeriodCheck::Invalid;
    QTest::newRow("empty") << "" << PeriodCheck::Invalid;
    QTest::newRow("inf") << "inf" << PeriodCheck::Invalid;
  }
  void period_text() {
    QFETCH(QString, text);
    QFETCH(PeriodCheck, check);
    QCOMPARE(kelm::check_period_text(text), check);
  }

  // Every bad field has its own line naming it and what it holds, with the message the
  // dialog gives for it; the custom table's lines name the row and its bad cells.
  void item_checks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("hint");
    // Starts with a blank because it is appended directly to the sentence about the field, as is
    // the text for periods below.
    const QString bad = QStringLiteral(" Please enter valid numeric values.");
    const QString big = QStringLiteral(" Periods cannot be more than 1000.");
    const QString noname = QStringLiteral("Item Name is required.");
    const QString decimal =
        QStringLiteral("Write numbers with a point for decimals and no thousands separators, e.g. 8.5.");
    const QString whole = QStringLiteral("Write periods as whole numbers in digits, e.g. 10.");
    QTest::newRow("annuity ok") << "Car"
                                << "Annuity"
                                << R"({"cash_flow":"1000","discount_rate":"5","periods":"10","start_period":"0"})"
                                << QStringList{} << "";
    QTest::newRow("blank name ok") << " "
                                   << "Perpetuity"
                                   << R"({"cash_flow":"1","discount_rate":"5","start_period":"-2"})" << QStringList{}
                                   << "";
    // Fixes the order of the problem lines: the name first, then the fields in the order of the
    // form. The name adds nothing to the hint, and the hint has one sentence for each kind of
    // number however many fields of that kind failed. Only an empty name is refused; the single
    // blank in the row above passes.
    QTest::newRow("all empty") << ""
                               << "Annuity"
                               << R"({"cash_flow":"","discount_rate":"","periods":"","start_period":""})"
                               << QStringList{noname, "Cash Flow Amount is empty." + bad,
                                              "Discount Rate (%) is empty." + bad, "Number of Periods is empty." + bad,
                                              "Start Period is empty." + bad}
                               << decimal + u' ' + whole;
    QTest::newRow("every kind of refusal")
        << "x"
        << "Annuity"
        << R"({"cash_flow":"8,5","discount_rate":"1e999","periods":"abc","start_period":"5000"})"
        << QStringList{"Cash Flow Amount: \"8,5\" is not a number." + bad,
                       "Discount Rate (%): \"1e999\" is not a number." + bad,
                       "Number of Periods: \"abc\" is not a whole number." + bad,
                       "Start Period: \"5000\" is too large." + big}
        << decimal + u' ' + whole;
    // A period that is too large is written correctly, so there is no hint on how to write it, and
    // the problem line carries the message about the limit in place of the one about numeric
    // values.
    QTest::newRow("periods above limit")
        << "x"
        << "Growing Cash Inflows"
        << R"({"initial_cash_flow":"1","growth_rate":"1","discount_rate":"5","periods":"1001","start_period":"0"})"
        << QStringList{"Number of Periods: \"1001\" is too large." + big} << "";
    QTest::newRow("start above limit") << "x"
                                       << "Amortizing Loan"
                                       << R"({"loan_amount":"1","interest_rate":"1","periods":"5","start_period":"2000"})"
                                       << QStringList{"Start Period: \"2000\" is too large." + big} << "";
    QTest::newRow("nan rate") << "x"
                              << "Credit Line-Outstanding Loan"
                              << R"({"credit_limit":"1","current_balance":"1","interest_rate":"nan","start_period":"0"})"
                              << QStringList{"Interest Rate (%): \"nan\" is not a number." + bad} << decimal;
    // The label depends on the type: periods is the "Loan Term (years)" of an amortizing loan but
    // the "Number of Periods" of an annuity. With only a whole-number field wrong, the hint leaves
    // out the decimal sentence.
    QTest::newRow("periods only") << "x"
                                  << "Amortizing Loan"
                                  << R"({"loan_amount":"1","interest_rate":"1","periods":"3.5","start_period":"0"})"
                                  << QStringList{"Loan Term (years): \"3.5\" is not a whole number." + bad} << whole;
    // The quoted text is cut after 24 characters and an ellipsis is added, so "8,5 percent and a
    // long story" ends at "long s". This keeps a pasted text from swelling the message.
    QTest::newRow("long text cut") << "x"
                                   << "Perpetuity"
                                   << R"({"cash_flow":"1","discount_rate":"8,5 percent and a long story","start_period":"0"})"
                                   << QStringList{QStringLiteral("Discount Rate (%): \"8,5 percent and a long s\u2026\" "
                                                                 "is not a number.") +
                                                  bad}
                                   << decimal;
    QTest::newRow("capitals return type not converted")
        << "x"
        << "Financial Capitals"
        << R"({"portfolio_value":"1","return_type":"Simple Interest","interest_rate":"5","discount_rate":"3","periods":"10","start_period":"0"})"
        << QStringList{} << "";
    QTest::newRow("future spending empty start")
        << "x"
        << "Future Spending"
        << R"({"initial_cash_flow":"1","growth_rate":"1","discount_rate":"5","periods":"3","start_period":""})"
        << QStringList{"Start Period is empty." + bad} << whole;
    // Rows count from 1 and only bad ones get a line, naming only the bad cells: row 2 has an
    // empty flow and a good rate, so the rate is not mentioned. "1,200" gets both its readings,
    // while "abc" calls for the general sentence, so the hint holds both. The future value has a
    // line of its own.
    QTest::newRow("custom rows") << "x"
                                 << "Custom Cash Outflows"
                                 << R"({"cash_flows":["1","","1,200"],"rates":["1","2","abc"],"future_value":"abc"})"
                                 << QStringList{"Invalid numeric value in row 2. Cash Flow is empty.",
                                                "Invalid numeric value in row 3. Cash Flow: \"1,200\" may be 1200 or "
                                                "1.2. Rate (%): \"abc\" is not a number.",
                                                "Future Value must be a numeric value. Future Value: \"abc\" is not a "
                                                "number."}
                                 << QStringLiteral("Write numbers with a point for decimals and no thousands "
                                                   "separators, e.g. 8.5. Write \"1,200\" as 1200 or 1.2, whichever "
                                                   "you meant.");
    // A comma before three digits: an amount both ways, a rate's decimals.
    QTest::newRow("custom amount and rate two ways")
        << "x"
        << "Custom Cash Inflow"
        << "{\"cash_flows\":[\"1,200\"],\"rates\":[\"2,125\"],\"future_value\":\"0\"}"
        << QStringList{"Invalid numeric value in row 1. Cash Flow: \"1,200\" may be 1200 or 1.2. Rate (%): \"2,125\" "
                       "is not a number."}
        << QStringLiteral("Write numbers with a point for decimals and no thousands separators, e.g. 2.125. Write "
                          "\"1,200\" as 1200 or 1.2, whichever you meant.");
    // Two points can only be grouping and a point before a comma fixes the comma as the decimal
    // sign, so each text has one reading. Both are still refused, but the hint uses those
    // readings, 1000.25 and 1000000, as its examples instead of the standard 8.5.
    QTest::newRow("rate grouped with points")
        << "x"
        << "Perpetuity"
        << "{\"cash_flow\":\"1.000.000\",\"discount_rate\":\"1.000,25\",\"start_period\":\"0\"}"
        << QStringList{"Cash Flow Amount: \"1.000.000\" is not a number." + bad,
                       "Discount Rate (%): \"1.000,25\" is not a number." + bad}
        << QStringLiteral("Write numbers with a point for decimals and no thousands separators, e.g. 1000.25 or "
                          "1000000.");
    QTest::newRow("custom inf row") << ""
                                    << "Custom Cash Inflow"
                                    << R"({"cash_flows":["inf"],"rates":["1"],"future_value":"0"})"
                                    << QStringList{noname,
                                                   "Invalid numeric value in row 1. Cash Flow: \"inf\" is not a number."}
                                    << decimal;
    // The longer list sets the number of rows here. The missing second rate is reported like an
    // empty cell, not skipped.
    QTest::newRow("custom short rates") << "x"
                                        << "Custom Cash Inflow"
                                        << R"({"cash_flows":["1","2"],"rates":["1"],"future_value":"0"})"
                                        << QStringList{"Invalid numeric value in row 2. Rate (%) is empty."} << decimal;
    // A type the check does not know has no fields to look at, so it gives neither problems nor a
    // hint.
    QTest::newRow("unknown type") << "x"
                                  << "Loan"
                                  << R"({})" << QStringList{} << "";
  }
  // The item dialogs' own check of a text with one separator before three digits: an
  // amount is refused with both readings, the thousands first; a rate takes a point as
  // its decimal point (no rate is a thousand percent).
  void two_ways_in_items_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QString>("hint");
    const QString bad = QStringLiteral(" Please enter valid numeric values.");
    // The placeholders are filled by one arg call with several texts, which replaces them in a
    // single pass; a typed text is not searched for placeholders again.
    const QString annuity = QStringLiteral(
        "{\"cash_flow\":\"%1\",\"discount_rate\":\"%2\",\"periods\":\"10\",\"start_period\":\"0\"}");
    const QString custom =
        QStringLiteral("{\"cash_flows\":[\"%1\"],\"rates\":[\"%2\"],\"future_value\":\"%3\"}");
    // Both texts have a point before three digits, but only the amount is refused. The accepted
    // rate adds neither a problem nor an example to the hint.
    QTest::newRow("amount 1.200, rate 2.125") << "Annuity" << annuity.arg("1.200", "2.125")
                                              << QStringList{"Cash Flow Amount: \"1.200\" may be 1200 or 1.2." + bad}
                                              << "Write \"1.200\" as 1200 or 1.2, whichever you meant.";
    QTest::newRow("amount 15.000") << "Annuity" << annuity.arg("15.000", "5")
                                   << QStringList{"Cash Flow Amount: \"15.000\" may be 15000 or 15.0." + bad}
                                   << "Write \"15.000\" as 15000 or 15.0, whichever you meant.";
    QTest::newRow("amount -1.000") << "Annuity" << annuity.arg("-1.000", "5")
                                   << QStringList{"Cash Flow Amount: \"-1.000\" may be -1000 or -1.0." + bad}
                                   << "Write \"-1.000\" as -1000 or -1.0, whichever you meant.";
    // The decimal reading gets a fourth digit, 2.1250. Offering 2.125 would send the user back to
    // the text just refused; the same holds for 15.0 in place of 15.000.
    QTest::newRow("amount 2.125") << "Annuity" << annuity.arg("2.125", "5")
                                  << QStringList{"Cash Flow Amount: \"2.125\" may be 2125 or 2.1250." + bad}
                                  << "Write \"2.125\" as 2125 or 2.1250, whichever you meant.";
    QTest::newRow("rate 1.200 is 1.2 %") << "Annuity" << annuity.arg("1200", "1.200") << QStringList{} << "";
    // A comma is refused in a rate too, but as a decimal comma with one reading: the hint shows
    // the user's own number with a point.
    QTest::newRow("rate 2,125") << "Annuity" << annuity.arg("1200", "2,125")
                                << QStringList{"Discount Rate (%): \"2,125\" is not a number." + bad}
                                << "Write numbers with a point for decimals and no thousands separators, e.g. 2.125.";
    QTest::newRow("amount 0.5, rate 1,5") << "Annuity" << annuity.arg("0.5", "1,5")
                                          << QStringList{"Discount Rate (%): \"1,5\" is not a number." + bad}
                                          << "Write numbers with a point for decimals and no thousands separators, "
                                             "e.g. 1.5.";
    QTest::newRow("custom flow -1.000, rate 2.125")
        << "Custom Cash Inflow" << custom.arg("-1.000", "2.125", "0")
        << QStringList{"Invalid numeric value in row 1. Cash Flow: \"-1.000\" may be -1000 or -1.0."}
        << "Write \"-1.000\" as -1000 or -1.0, whichever you meant.";
    // The future value counts as an amount, so it is refused with two readings, unlike the rate
    // 1.500 in the next row.
    QTest::newRow("custom future value 1.500")
        << "Custom Cash Outflows" << custom.arg("1", "1", "1.500")
        << QStringList{"Future Value must be a numeric value. Future Value: \"1.500\" may be 1500 or 1.5."}
        << "Write \"1.500\" as 1500 or 1.5, whichever you meant.";
    QTest::newRow("custom plain") << "Custom Cash Outflows" << custom.arg("1500", "1.500", "0.5") << QStringList{}
                                  << "";
  }
  // The name is fixed to a valid one so that only the fields can cause problems. The parse is
  // verified before it is used, so a mistyped row fails with a message.
  void two_ways_in_items() {
    QFETCH(QString, type);
    QFETCH(QString, parameters);
    QFETCH(QStringList, problems);
    QFETCH(QString, hint);
    const auto json = kelm::parse_json(parameters.toUtf8());
    QVERIFY(json);
    QCOMPARE(kelm::check_item_inputs(QStringLiteral("x"), type, *json), problems);
    QCOMPARE(kelm::item_input_hint(type, *json), hint);
  }

  // Problems and hint come from two separate functions given the same type and parameters, and
  // they must agree on what is wrong. The hint function is not given the name, so an empty name
  // cannot change its result.
  void item_checks() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(QString, parameters);
    QFETCH(QStringList, problems);
    QFETCH(QString, hint);
    QCOMPARE(kelm::check_item_inputs(name, type, *kelm::parse_json(parameters)), problems);
    QCOMPARE(kelm::item_input_hint(type, *kelm::parse_json(parameters)), hint);
  }
};

// Runs the tests under a core application, without a display. The include after it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBalanceSheetItem)
#include "tst_balance_sheet_item.moc"
