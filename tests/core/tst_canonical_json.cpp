// The canonical text that manifest signatures cover.
#include <QtTest>

#include "core/canonical_json.h"

using namespace kelm;

// Feeds JSON text through parse_json and compares what canonical_json returns, byte for byte, with
// the expected text. canonical_data fills the table and Qt Test runs canonical once for each of
// its rows. The other two cases check that two spellings of one document give equal text, and that
// values with no valid text throw instead of yielding something a signature could cover.
class TestCanonicalJson : public QObject {
  Q_OBJECT

 private slots:
  void canonical_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("canonical");
    QTest::newRow("sorted keys, separators") << QByteArray(R"({"b":1,"a":{"d":[1,2],"c":null}})")
                                             << QByteArray(R"({"a": {"c": null, "d": [1, 2]}, "b": 1})");
    QTest::newRow("white space dropped") << QByteArray("{ \"x\" :\n [ true ,false ] }")
                                         << QByteArray(R"({"x": [true, false]})");
    // Keys sort by code point, not by alphabet: B is 0x42, _ is 0x5F, a is 0x61 and é is 0xE9.
    QTest::newRow("code-point key order")
        << QByteArray(R"({"a":1,"B":2,"_":3,"é":4})") << QByteArray(R"({"B": 2, "_": 3, "a": 1, "\u00e9": 4})");
    // 18446744073709551615 is 2^64 - 1, which neither a signed 64-bit integer nor a double holds
    // exactly.
    QTest::newRow("integers") << QByteArray(R"([0,-5,18446744073709551615,123456789012])")
                              << QByteArray(R"([0, -5, 18446744073709551615, 123456789012])");
    // 1.0 keeps its point, so it differs from the integer 1; exponents carry a sign and at least
    // two digits, so 1e-5 becomes 1e-05.
    QTest::newRow("fractions") << QByteArray(R"([0.5,1.0,1e16,1e-5,0.0001,123.25,-2.5e20])")
                               << QByteArray(R"([0.5, 1.0, 1e+16, 1e-05, 0.0001, 123.25, -2.5e+20])");
    // (Plain literals: moc loses its way in raw strings with backslash-quote.)
    QTest::newRow("escapes") << QByteArray("[\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u007f\"]")
                             << QByteArray("[\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u007f\"]");
    QTest::newRow("non-ascii") << QByteArray("[\"caf\xc3\xa9 \xe2\x82\xac\"]") << QByteArray(R"(["caf\u00e9 \u20ac"])");
    // U+1F600 does not fit 16 bits, so it is escaped as the surrogate pair d83d, de00.
    QTest::newRow("beyond BMP") << QByteArray("[\"\xf0\x9f\x98\x80\"]") << QByteArray(R"(["\ud83d\ude00"])");
    QTest::newRow("empty containers") << QByteArray(R"({"a":{},"b":[]})") << QByteArray(R"({"a": {}, "b": []})");
  }
  void canonical() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, canonical);
    const auto doc = parse_json(json);
    QVERIFY(doc);
    QCOMPARE(QByteArray::fromStdString(canonical_json(*doc)), canonical);
  }

  // Re-ordering members or changing white space leaves the canonical text alone.
  void order_and_spacing_do_not_matter() {
    const auto a = parse_json(
        QByteArray(R"({"updates":{"KELM":{"1.0.1.2.0":{"win":{"file_size":3,"filename":"a.zip"}}}},"latest":{}})"));
    const auto b =
        parse_json(QByteArray("{\n  \"latest\" : { },\n  \"updates\": {\"KELM\": {\"1.0.1.2.0\": {\"win\": "
                              "{\"filename\": \"a.zip\", \"file_size\": 3}}}}\n}"));
    QCOMPARE(canonical_json(*a), canonical_json(*b));
  }

  void refuses_what_has_no_text() {
    Json bad = Json::array();
    bad.push_back(std::string("\xff\xfe"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, canonical_json(bad));
    // These bytes would decode to U+D800, a lone surrogate, which UTF-8 does not allow.
    Json surrogate = std::string("\xed\xa0\x80");
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, canonical_json(surrogate));
    // 0xC3 opens a two-byte sequence whose second byte is absent.
    Json truncated = std::string("ab\xc3");
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, canonical_json(truncated));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, canonical_json(Json(std::numeric_limits<double>::infinity())));
  }
};

QTEST_APPLESS_MAIN(TestCanonicalJson)
#include "tst_canonical_json.moc"
