// Reading stored sheets of earlier installations: the words NaN, Infinity and -Infinity
// wherever a value may stand (and nowhere else), texts kept to the last character (a
// leading U+FEFF included), and what the record reader makes of non-finite values.
#include <QtTest>

#include <cmath>
#include <limits>

#include "core/balance_sheet_item.h"
#include "core/progress_series.h"
#include "core/stored_sheet.h"
#include "core/text_bounds.h"

using kelm::Json;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A document as text, with non-finite numbers spelt out, to compare whole documents.
QString shape(const Json &j) {
  if (j.is_number_float()) {
    const double d = j.get<double>();
    if (std::isnan(d)) return QStringLiteral("<nan>");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("<inf>") : QStringLiteral("<-inf>");
  }
  if (j.is_array()) {
    QStringList parts;
    for (const Json &e : j) parts << shape(e);
    return QLatin1Char('[') + parts.join(u',') + QLatin1Char(']');
  }
  if (j.is_object()) {
    QStringList parts;
    for (auto it = j.begin(); it != j.end(); ++it)
      parts << kelm::exact_text(Json(it.key()).dump()) + u':' + shape(it.value());
    return QLatin1Char('{') + parts.join(u',') + QLatin1Char('}');
  }
  return kelm::exact_text(j.dump());
}

}  // namespace

class TestStoredSheet : public QObject {
  Q_OBJECT

 private slots:
  void non_finite_words_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // empty: refused
    QTest::newRow("three words") << "[NaN, Infinity, -Infinity]"
                                 << "[<nan>,<inf>,<-inf>]";
    QTest::newRow("as present value") << R"([{"name": "a", "present_value": NaN, "parameters": {}}])"
                                      << R"([{"name":"a","present_value":<nan>,"parameters":{}}])";
    QTest::newRow("no blanks") << R"([{"x":Infinity},-Infinity])"
                               << "[{\"x\":<inf>},<-inf>]";
    QTest::newRow("blanks and line breaks") << "[\n NaN\t,\r\n-Infinity ]"
                                            << "[<nan>,<-inf>]";
    QTest::newRow("nested") << R"([[[NaN]], {"a": {"b": [Infinity]}}])"
                            << "[[[<nan>]],{\"a\":{\"b\":[<inf>]}}]";
    QTest::newRow("words inside texts stay texts") << R"(["NaN", "x Infinity", "-Infinity", NaN])"
                                                   << "[\"NaN\",\"x Infinity\",\"-Infinity\",<nan>]";
    QTest::newRow("member named NaN") << R"([{"NaN": NaN}])"
                                      << "[{\"NaN\":<nan>}]";
    QTest::newRow("texts beginning with control characters") << R"(["\u0001NaN", "\u0002NaN", "\bNaN", NaN])"
                                                             << "[\"\\u0001NaN\",\"\\u0002NaN\",\"\\bNaN\",<nan>]";
    QTest::newRow("escaped quote before a word") << "[\"a\\\"\", NaN]"
                                                 << "[\"a\\\"\",<nan>]";
    QTest::newRow("plain json untouched") << R"([1, -2.5e3, "Inf", null, true])"
                                          << "[1,-2500.0,\"Inf\",null,true]";
    QTest::newRow("word as a member name") << R"([{NaN: 1}])"
                                           << "";
    QTest::newRow("word glued to more") << "[NaNa]"
                                        << "";
    QTest::newRow("lower case") << "[nan]"
                                << "";
    QTest::newRow("plus sign") << "[+Infinity]"
                               << "";
    QTest::newRow("after a value") << "[1 NaN]"
                                   << "";
    QTest::newRow("unterminated text") << "[\"NaN"
                                       << "";
    QTest::newRow("not a list") << "NaN"
                                << "";
  }
  void non_finite_words() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QString error;
    const std::optional<Json> doc = kelm::read_stored_list(text, &error);
    if (expected.isEmpty()) {
      QVERIFY(!doc.has_value());
      QVERIFY(!error.isEmpty());
      return;
    }
    QVERIFY2(doc.has_value(), qPrintable(error));
    QCOMPARE(shape(*doc), expected);
    // The progress page reads through the same reader.
    QCOMPARE(shape(*kelm::read_item_list(text)), expected);
  }

  // A non-finite stored present value counts as 0 and is written back finite; the
  // rest of the record stays as stored.
  void non_finite_present_values_load_as_zero() {
    const auto items = kelm::read_balance_sheet_items(QStringLiteral(
        R"([{"name": "A", "type": "Annuity", "present_value": NaN, "parameters": {"cash_flow": "1"}}, )"
        R"({"name": "B", "present_value": Infinity}, {"name": "C", "present_value": -Infinity, "note": "kept"}])"));
    QVERIFY(items.has_value());
    QCOMPARE(items->size(), 3);
    for (const kelm::BalanceSheetItem &item : *items) QCOMPARE(item.present_value, 0.0);
    QCOMPARE(
        kelm::write_balance_sheet_items(*items),
        QStringLiteral(R"([{"name": "A", "type": "Annuity", "present_value": 0.0, "parameters": {"cash_flow": "1"}}, )"
                       R"({"name": "B", "present_value": 0.0}, {"name": "C", "present_value": 0.0, "note": "kept"}])"));
    // Two such records are equal, so deleting one row finds its record.
    QVERIFY(items->at(1) == kelm::BalanceSheetItem({QStringLiteral("B"), QString(), 0.0, Json::object(), Json()}));
  }

  void leading_byte_order_mark_is_kept_data() {
    QTest::addColumn<QString>("text");
    const QString bom(QChar(0xFEFF));
    QTest::newRow("escaped")
        << R"([{"name": "\ufeffCar", "type": "\ufeffAnnuity", "present_value": 1.0, "parameters": {"cash_flow": "\ufeff5", "\ufeffkey": ["\ufeff1"]}}])";
    QTest::newRow("as the character") << QStringLiteral(R"([{"name": "%1Car", "present_value": 1.0}])").arg(bom);
  }
  void leading_byte_order_mark_is_kept() {
    QFETCH(QString, text);
    const auto items = kelm::read_balance_sheet_items(text);
    QVERIFY(items.has_value());
    QCOMPARE(items->first().name, QString(QChar(0xFEFF)) + QStringLiteral("Car"));
    // Written back exactly as read, in the stored form (the mark as an escape).
    QString expected = text;
    expected.replace(QChar(0xFEFF), QStringLiteral("\\ufeff"));
    QCOMPARE(kelm::write_balance_sheet_items(*items), expected);
    if (items->first().parameters.contains("cash_flow"))
      QCOMPARE(kelm::exact_text(items->first().parameters["cash_flow"].get<std::string>()),
               QString(QChar(0xFEFF)) + QStringLiteral("5"));
  }

  // A stored list holds at most kMaxStoredItems items: one more is refused as too large,
  // told apart from a damaged one.
  void item_count_is_bounded_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("read");
    QTest::newRow("at the bound") << int(kelm::kMaxStoredItems) << true;
    QTest::newRow("one more") << int(kelm::kMaxStoredItems) + 1 << false;
  }
  void item_count_is_bounded() {
    QFETCH(int, count);
    QFETCH(bool, read);
    QStringList items;
    for (int i = 0; i < count; ++i) items << QStringLiteral("{\"name\": \"a\", \"present_value\": 1}");
    const QString text = QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    QString error;
    const auto list = kelm::read_stored_list(text, &error);
    QCOMPARE(list.has_value(), read);
    const auto records = kelm::read_balance_sheet_items(text, &error);
    QCOMPARE(records.has_value(), read);
    if (read) {
      QCOMPARE(records->size(), count);
    } else {
      QCOMPARE(error, QStringLiteral("the stored balance sheet is too large to read: a list in it has more than "
                                     "1000 items"));
    }
  }

  // A stored name or type is cut before anything shows it; the record keeps it whole and
  // is written back whole.
  void long_names_are_cut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    const QString cut = QString(kelm::kMaxStoredNameShown - 1, u'x') + QChar(0x2026);
    QTest::newRow("short") << QStringLiteral("Car") << QStringLiteral("Car");
    QTest::newRow("at the bound") << QString(kelm::kMaxStoredNameShown, u'x')
                                  << QString(kelm::kMaxStoredNameShown, u'x');
    QTest::newRow("one more") << QString(kelm::kMaxStoredNameShown + 1, u'x') << cut;
    QTest::newRow("3 MiB") << QString(3 * 1024 * 1024, u'x') << cut;
    QTest::newRow("3 MiB beyond ASCII") << QString(3 * 1024 * 1024, QChar(0x00e9))
                                        << QString(kelm::kMaxStoredNameShown - 1, QChar(0x00e9)) + QChar(0x2026);
    QTest::newRow("byte order mark kept") << QChar(0xFEFF) + QString(1000, u'x')
                                          << QChar(0xFEFF) + QString(kelm::kMaxStoredNameShown - 2, u'x') +
                                                 QChar(0x2026);
  }
  void long_names_are_cut() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    Json record = Json::object();
    record["name"] = name.toStdString();
    record["type"] = name.toStdString();
    record["present_value"] = 1.0;
    const QString text = QLatin1Char('[') + kelm::to_q(record.dump()) + QLatin1Char(']');
    const auto items = kelm::read_balance_sheet_items(text);
    QVERIFY(items.has_value());
    QCOMPARE(items->first().name, shown);
    QCOMPARE(items->first().type, shown);
    const auto again = kelm::read_stored_list(kelm::write_balance_sheet_items(*items));
    QVERIFY(again.has_value());
    QCOMPARE(kelm::exact_text((*again)[0]["name"].get<std::string>()), name);
  }

  // The display cut ends where a letter as the reader sees it ends (a grapheme cluster): a
  // letter keeps its combining marks, and a pair of surrogates, a Hangul syllable of jamo
  // or a flag is kept whole or dropped whole. `kept` letters of x come before the
  // cluster, which straddles the bound of 200 (or ends right at it); `shown` is what the
  // cut leaves of the cluster.
  void display_cut_keeps_letters_whole_data() {
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QString>("shown");
    const QString ellipsis(QChar(0x2026));
    const QString e_acute = QStringLiteral("e") + QChar(0x0301);
    const QString two_marks = QStringLiteral("a") + QChar(0x0301) + QChar(0x0323);
    QTest::newRow("mark across the bound") << 198 << e_acute << ellipsis;
    QTest::newRow("two marks across the bound") << 197 << two_marks << ellipsis;
    QTest::newRow("two marks, the last across") << 198 << two_marks << ellipsis;
    QTest::newRow("marked letter fits before the bound") << 197 << e_acute << e_acute + ellipsis;
    QTest::newRow("pair of surrogates across the bound") << 198 << QString::fromUcs4(U"\U0001F600") << ellipsis;
    QTest::newRow("flag") << 196 << QString::fromUcs4(U"\U0001F1E9\U0001F1EA") << ellipsis;
    QTest::newRow("Hangul jamo") << 197 << QString::fromUcs4(U"\u1100\u1161\u11A8") << ellipsis;
    QTest::newRow("Devanagari with vowel sign") << 198 << QString::fromUcs4(U"\u0915\u093F") << ellipsis;
  }
  void display_cut_keeps_letters_whole() {
    QFETCH(int, kept);
    QFETCH(QString, cluster);
    QFETCH(QString, shown);
    const qsizetype bound = kelm::kMaxStoredNameShown;
    const QString text = QString(kept, u'x') + cluster + QStringLiteral("tail");
    const QString expected = QString(kept, u'x') + shown;
    QCOMPARE(kelm::cut_text(text, bound), expected);
    QCOMPARE(kelm::cut_utf8(text.toStdString(), bound), expected);
    // The stored record's name takes the same cut, and a leading U+FEFF keeps its place.
    QCOMPARE(kelm::exact_text_cut(text.toStdString(), bound), expected);
    QCOMPARE(kelm::exact_text_cut((QChar(0xFEFF) + text.mid(1)).toStdString(), bound),
             QChar(0xFEFF) + expected.mid(1));
    // A text that ends with the cluster at the bound is not cut.
    const QString whole = QString(bound - cluster.size(), u'x') + cluster;
    QCOMPARE(kelm::cut_text(whole, bound), whole);
    QCOMPARE(kelm::cut_utf8(whole.toStdString(), bound), whole);
  }

  void exact_text_keeps_every_character() {
    QCOMPARE(kelm::exact_text("\xEF\xBB\xBF"), QString(QChar(0xFEFF)));
    QCOMPARE(kelm::exact_text("\xEF\xBB\xBF\xEF\xBB\xBFx"), QString(QChar(0xFEFF)) + QChar(0xFEFF) + u'x');
    QCOMPARE(kelm::exact_text("caf\xC3\xA9"), QStringLiteral("caf\u00e9"));
    QCOMPARE(kelm::exact_text(""), QString());
  }
};

QTEST_MAIN(TestStoredSheet)
#include "tst_stored_sheet.moc"
