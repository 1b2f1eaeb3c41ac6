// Version texts of the update channel and when one is an update of another.
#include <QtTest>

#include "core/update_version.h"

using namespace kelm;

// Pins which version texts the two parsers accept and how parsed versions compare. A five-part
// text goes through parse_update_version and back through version_text, so acceptance and the
// normalised form are checked together. parse_program_version also takes a three-part text and
// fills in the last two parts. The two comparisons differ: is_newer_release ignores the last two
// parts, while operator< orders by all five.
class TestUpdateVersion : public QObject {
  Q_OBJECT

 private slots:
  void parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("stable") << "1.0.1.2.0" << true << "1.0.1.2.0";
    QTest::newRow("beta") << "2.3.4.1.7" << true << "2.3.4.1.7";
    QTest::newRow("alpha") << "0.0.0.0.0" << true << "0.0.0.0.0";
    QTest::newRow("leading zeros") << "01.0.1.2.0" << true << "1.0.1.2.0";
    // 2^64 - 1, the largest value an unsigned 64-bit part can hold; one more, in the next row,
    // must be refused rather than wrap to 0.
    QTest::newRow("64-bit part") << "18446744073709551615.0.0.2.0" << true << "18446744073709551615.0.0.2.0";
    QTest::newRow("too large part") << "18446744073709551616.0.0.2.0" << false << "";
    QTest::newRow("three parts") << "1.0.1" << false << "";
    QTest::newRow("six parts") << "1.0.1.2.0.0" << false << "";
    QTest::newRow("empty part") << "1..1.2.0" << false << "";
    QTest::newRow("sign") << "1.0.+1.2.0" << false << "";
    QTest::newRow("negative") << "1.0.-1.2.0" << false << "";
    QTest::newRow("space") << "1.0.1.2.0 " << false << "";
    QTest::newRow("letters") << "1.0.1b.2.0" << false << "";
    QTest::newRow("unknown release") << "1.0.1.3.0" << false << "";
    // U+0661 is a digit to Unicode, so a check by QChar::isDigit alone would let it through; only
    // ASCII digits count.
    QTest::newRow("arabic digits") << QString::fromUtf8("1.0.\u0661.2.0") << false << "";
    QTest::newRow("empty") << "" << false << "";
  }
  void parse() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, normalised);
    const auto version = parse_update_version(text);
    QCOMPARE(version.has_value(), ok);
    // An empty optional must not be dereferenced, so the text is compared for accepted rows only.
    if (ok) QCOMPARE(version_text(*version), normalised);
  }

  void program_version() {
    const auto v = parse_program_version(u"1.0.0");
    QVERIFY(v);
    // The missing release and number become 2 and 0, which ranks a bare program version as stable.
    QCOMPARE(version_text(*v), QStringLiteral("1.0.0.2.0"));
    QVERIFY(v->stable());
    QVERIFY(parse_program_version(u"1.0.0.1.3"));
    QVERIFY(!parse_program_version(u"1.0"));
    QVERIFY(!parse_program_version(u"v1.0.0"));
  }

  // Only major, minor and patch decide; release and number never make an update.
  void newer_data() {
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("same release") << "1.0.0.2.0"
                                  << "1.0.0" << false;
    QTest::newRow("patch up") << "1.0.1.2.0"
                              << "1.0.0" << true;
    QTest::newRow("minor up") << "1.1.0.2.0"
                              << "1.0.9" << true;
    QTest::newRow("major up") << "2.0.0.2.0"
                              << "1.9.9" << true;
    QTest::newRow("later number") << "1.0.0.2.5"
                                  << "1.0.0" << false;
    QTest::newRow("patch down") << "1.0.0.2.0"
                                << "1.0.1" << false;
    QTest::newRow("major wins over minor") << "2.0.0.2.0"
                                           << "1.10.0" << true;
    QTest::newRow("numeric not text order") << "1.10.0.2.0"
                                            << "1.9.0" << true;
    QTest::newRow("older major") << "0.99.99.2.0"
                                 << "1.0.0" << false;
  }
  void newer() {
    QFETCH(QString, candidate);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    // Both optionals are dereferenced unchecked, so a new row must hold texts that parse.
    QCOMPARE(is_newer_release(*parse_update_version(candidate), *parse_program_version(current)), newer);
  }

  void full_order_for_patch_chains() {
    QVERIFY(*parse_update_version(u"1.0.1.2.0") < *parse_update_version(u"1.0.1.2.1"));
    // Release outranks number: 1.9 stays below 2.0 although 9 is greater than 0.
    QVERIFY(*parse_update_version(u"1.0.1.1.9") < *parse_update_version(u"1.0.1.2.0"));
    QVERIFY(*parse_update_version(u"1.2.0.2.0") < *parse_update_version(u"1.10.0.2.0"));
  }
};

QTEST_APPLESS_MAIN(TestUpdateVersion)
#include "tst_update_version.moc"
