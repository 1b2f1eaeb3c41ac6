// The one JSON reader: how deep a document may nest, that brackets in strings do not
// count, and that a document at the limit survives everything the program does with
// one (copy, compare, dump, destroy). Then the readers built on it: a present-value
// reply, a stored sheet and the progress lists refuse a document nested far too deep
// as unreadable, without crashing.
#include <QtTest>

#include "core/balance_sheet_item.h"
#include "core/balance_sheet_totals.h"
#include "core/json.h"
#include "core/progress_series.h"

using kelm::Json;
using kelm::kMaxJsonDepth;
using kelm::parse_json;

namespace {

QByteArray nested_arrays(int depth, const QByteArray &inside = {}) {
  return QByteArray(depth, '[') + inside + QByteArray(depth, ']');
}

QByteArray nested_objects(int depth) {
  QByteArray out;
  for (int i = 0; i < depth; ++i) out += "{\"a\":";
  out += "1";
  out += QByteArray(depth, '}');
  return out;
}

}  // namespace

class TestJson : public QObject {
  Q_OBJECT

 private slots:
  void depth_limit_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("readable");
    QTest::newRow("arrays at the limit") << nested_arrays(kMaxJsonDepth) << true;
    QTest::newRow("arrays one past") << nested_arrays(kMaxJsonDepth + 1) << false;
    QTest::newRow("objects at the limit") << nested_objects(kMaxJsonDepth) << true;
    QTest::newRow("objects one past") << nested_objects(kMaxJsonDepth + 1) << false;
    QTest::newRow("sign-in reply 70 000 deep")
        << QByteArray("{\"user_id\": ") + nested_arrays(70000) + ", \"x\": 1}" << false;
    QTest::newRow("error member 100 000 deep")
        << QByteArray("{\"error\": ") + nested_arrays(100000) + "}" << false;
    QTest::newRow("only opening brackets") << QByteArray(200000, '[') << false;
    QTest::newRow("brackets inside a string")
        << QByteArray("{\"name\": \"") + QByteArray(100000, '[') + "\"}" << true;
    QTest::newRow("escaped quote keeps the string open")
        << QByteArray("{\"name\": \"\\\"[[[[\", \"v\": [1]}") << true;
    QTest::newRow("escaped backslash ends the string")
        << QByteArray("[\"\\\\\", ") + nested_arrays(kMaxJsonDepth) + "]" << false;
    QTest::newRow("many siblings, shallow") << QByteArray("[") + QByteArray("[],").repeated(50000) + "[]]" << true;
  }
  void depth_limit() {
    QFETCH(QByteArray, text);
    QFETCH(bool, readable);
    const std::optional<Json> doc = parse_json(text);
    QCOMPARE(doc.has_value(), readable);
    QCOMPARE(parse_json(QString::fromUtf8(text)).has_value(), readable);
  }

  // Everything the program does with a read document is safe at the deepest document
  // the reader lets through.
  void document_at_the_limit_is_safe_to_use() {
    const QByteArray text = QByteArray("{\"user_id\": ") + nested_arrays(kMaxJsonDepth - 1, "7") + "}";
    std::optional<Json> doc = parse_json(text);
    QVERIFY(doc.has_value());
    Json copy = *doc;
    QVERIFY(copy == *doc);
    const QByteArray dumped = kelm::dump_json(copy);
    QCOMPARE(dumped, QByteArray("{\"user_id\":") + nested_arrays(kMaxJsonDepth - 1, "7") + "}");
    QVERIFY(parse_json(dumped).has_value());
    Json moved = std::move(copy);
    moved = Json();
    doc.reset();
  }

  void readers_refuse_a_deep_document_data() {
    QTest::addColumn<int>("depth");
    QTest::newRow("one past the limit") << kMaxJsonDepth + 1;
    QTest::newRow("70 000") << 70000;
  }
  void readers_refuse_a_deep_document() {
    QFETCH(int, depth);
    // A present-value reply whose error member nests too deep is no JSON object.
    const QByteArray reply = QByteArray("{\"error\": ") + nested_arrays(depth) + "}";
    const auto outcome = kelm::read_present_value_reply(true, 400, reply);
    QCOMPARE(outcome.kind, kelm::PresentValueOutcome::Kind::Failure);

    // A stored sheet whose parameters nest too deep cannot be read, as any damaged one.
    const QString sheet = QStringLiteral("[{\"name\": \"House\", \"type\": \"Real Estate\", \"present_value\": 1.0, "
                                         "\"parameters\": %1}]")
                              .arg(QString::fromLatin1(nested_arrays(depth)));
    QVERIFY(!kelm::read_balance_sheet_items(sheet).has_value());
    QVERIFY(!kelm::read_item_list(sheet).has_value());
  }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
