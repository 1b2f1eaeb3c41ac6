// The one JSON reader: how deep a document may nest, that brackets in strings do not
// count, and that a document at the limit survives everything the program does with
// one (copy, compare, dump, destroy). Then the readers built on it: a present-value
// reply, a stored sheet and the progress lists refuse a document nested far too deep
// as unreadable, without crashing.
//
// Then the object type: reading an object costs key comparisons in step with its
// members (counted, not timed), a key named twice and every other change of members
// behave as nlohmann::ordered_json did, members keep their order. Then the bounds on
// members and values, with their reasons, and oversized documents through the real
// readers, each refused or read with memory in step with its size (counted, not timed).
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>
#include <random>
#include <string_view>
#include <type_traits>

#include "core/balance_sheet_item.h"
#include "core/balance_sheet_totals.h"
#include "core/consent.h"
#include "core/json.h"
#include "core/progress_series.h"
#include "core/risk_survey.h"
#include "core/valuation_methods.h"

using kelm::Json;
using kelm::JsonLimits;
using kelm::JsonRefusal;
using kelm::kMaxJsonDepth;
using kelm::kMaxJsonMembers;
using kelm::kMaxJsonValues;
using kelm::parse_json;
using OrderedJson = nlohmann::ordered_json;

// Counts what is allocated through operator new while a count runs: everything the JSON
// library builds (Qt's own arrays, the texts' copies, are allocated apart). What a reader
// builds from a text shows in the memory it asks for, where a clock on a loaded machine
// tells little.
class AllocationCount {
 public:
  AllocationCount() {
    calls_ = 0;
    bytes_ = 0;
    running_ = true;
  }
  ~AllocationCount() { running_ = false; }
  AllocationCount(const AllocationCount &) = delete;
  AllocationCount &operator=(const AllocationCount &) = delete;
  static std::size_t calls() { return calls_; }
  static std::size_t bytes() { return bytes_; }
  static void note(std::size_t size) {
    if (!running_) return;
    ++calls_;
    bytes_ += size;
  }

 private:
  static inline std::atomic<bool> running_{false};
  static inline std::atomic<std::size_t> calls_{0};
  static inline std::atomic<std::size_t> bytes_{0};
};

void *operator new(std::size_t size) {
  AllocationCount::note(size);
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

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

QByteArray key(int i) { return QByteArray("k") + QByteArray::number(i); }

// {"k0":0,"k1":1,...}
QByteArray object_of(int members) {
  QByteArray out = "{";
  out.reserve(members * 16);
  for (int i = 0; i < members; ++i) {
    if (i > 0) out += ',';
    out += '"' + key(i) + "\":" + QByteArray::number(i);
  }
  return out + "}";
}

// [0,0,...]: elements + 1 values with the list itself.
QByteArray list_of(int elements) {
  if (elements == 0) return "[]";
  QByteArray out = QByteArray("0,").repeated(elements);
  out[out.size() - 1] = ']';
  return "[" + out;
}

// The object type of kelm::Json with a key comparison that counts its calls.
struct CountingEqual {
  static inline std::size_t calls = 0;
  bool operator()(std::string_view a, std::string_view b) const {
    ++calls;
    return a == b;
  }
};
template <class K, class T, class Less, class Allocator>
using CountingMap = kelm::json_detail::IndexedOrderedMap<K, T, Less, Allocator, CountingEqual>;
using CountingJson = nlohmann::basic_json<CountingMap>;
// What is counted is kelm::Json's own object type, only the comparison differs.
static_assert(std::is_same_v<Json, nlohmann::basic_json<kelm::json_detail::IndexedOrderedMap>>);

// What the document built from a text may take, per byte of text (some 10 to 20 are
// usual: a member holds its key, its value and its place in the index). A reader that
// builds or copies in a loop over the members asks for the text's size again for every
// member.
constexpr std::size_t kBytesPerTextByte = 40;
// What a refused document may have built: the refusal comes from the scan of the text,
// before anything is built (the scan keeps a bracket stack of a few kilobytes).
constexpr std::size_t kBytesOfARefusal = 256 * 1024;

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
    QTest::newRow("error member 100 000 deep") << QByteArray("{\"error\": ") + nested_arrays(100000) + "}" << false;
    QTest::newRow("only opening brackets") << QByteArray(200000, '[') << false;
    QTest::newRow("brackets inside a string") << QByteArray("{\"name\": \"") + QByteArray(100000, '[') + "\"}" << true;
    QTest::newRow("escaped quote keeps the string open") << QByteArray("{\"name\": \"\\\"[[[[\", \"v\": [1]}") << true;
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
    JsonRefusal refusal;
    QCOMPARE(parse_json(text, &refusal).has_value(), readable);
    if (!readable) {
      QVERIFY(refusal.beyond_bound);
      QCOMPARE(refusal.reason, QStringLiteral("it nests more than 512 levels deep"));
    }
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
    const QString sheet = QStringLiteral(
                              "[{\"name\": \"House\", \"type\": \"Real Estate\", \"present_value\": 1.0, "
                              "\"parameters\": %1}]")
                              .arg(QString::fromLatin1(nested_arrays(depth)));
    QVERIFY(!kelm::read_balance_sheet_items(sheet).has_value());
    QVERIFY(!kelm::read_item_list(sheet).has_value());
  }

  // An object of n members costs about n key comparisons to read and n to look every
  // key up: a linear duplicate check costs n²/2 (2·10¹⁰ here).
  void key_comparisons_grow_with_the_members_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<bool>("twice");
    QTest::newRow("200 000 members") << 200000 << false;
    QTest::newRow("100 000 members, each named twice") << 100000 << true;
    QTest::newRow("a small object, read by a scan") << 8 << false;
  }
  void key_comparisons_grow_with_the_members() {
    QFETCH(int, members);
    QFETCH(bool, twice);
    QByteArray text = object_of(members);
    if (twice) text = text.chopped(1) + "," + object_of(members).mid(1);
    CountingEqual::calls = 0;
    const CountingJson doc = CountingJson::parse(text.constBegin(), text.constEnd());
    const std::size_t n = static_cast<std::size_t>(members);
    QCOMPARE(doc.size(), n);
    const std::size_t read_calls = CountingEqual::calls;
    QVERIFY2(read_calls <= (twice ? 3 : 1) * n + 64, qPrintable(QString::number(read_calls)));
    CountingEqual::calls = 0;
    for (int i = 0; i < members; ++i) QCOMPARE(doc.at(key(i).toStdString()).get<int>(), i);
    QVERIFY2(CountingEqual::calls <= 2 * n + 64, qPrintable(QString::number(CountingEqual::calls)));
  }

  // The same object through kelm::Json itself: its members are found, in order, and it
  // is built with a few dozen allocations (the member list and its index grow by
  // doubling; short keys and numbers take none of their own) and memory in step with
  // the text, where building it member by member again would take one per member.
  void large_object_is_built_in_step_with_its_size() {
    const QByteArray text = object_of(200000);
    std::size_t calls = 0;
    std::size_t bytes = 0;
    std::optional<Json> doc;
    {
      const AllocationCount count;
      doc = Json::parse(text.constBegin(), text.constEnd());
      calls = AllocationCount::calls();
      bytes = AllocationCount::bytes();
    }
    QCOMPARE(doc->size(), std::size_t{200000});
    QCOMPARE(doc->begin().key(), std::string("k0"));
    QCOMPARE((--doc->end()).key(), std::string("k199999"));
    QCOMPARE((*doc)["k123456"].get<int>(), 123456);
    QVERIFY2(calls <= 200, qPrintable(QString::number(calls)));
    QVERIFY2(bytes <= kBytesPerTextByte * std::size_t(text.size()), qPrintable(QString::number(bytes)));
  }

  // A key named twice: the later value wins and stays at the place of the first, as
  // nlohmann::ordered_json always read it.
  void duplicate_keys_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("read");
    QTest::newRow("later value, first place")
        << QByteArray("{\"a\":1,\"b\":2,\"a\":3}") << QByteArray("{\"a\":3,\"b\":2}");
    QTest::newRow("three times") << QByteArray("{\"a\":1,\"a\":2,\"b\":0,\"a\":3}") << QByteArray("{\"a\":3,\"b\":0}");
    QTest::newRow("a list replaces an object")
        << QByteArray("{\"a\":{\"x\":1},\"b\":2,\"a\":[5]}") << QByteArray("{\"a\":[5],\"b\":2}");
    QTest::newRow("objects are not merged")
        << QByteArray("{\"a\":{\"x\":1,\"y\":2},\"b\":2,\"a\":{\"z\":3}}") << QByteArray("{\"a\":{\"z\":3},\"b\":2}");
    QTest::newRow("nested") << QByteArray("[{\"o\":{\"a\":1,\"a\":null}}]") << QByteArray("[{\"o\":{\"a\":null}}]");
    QTest::newRow("escaped spelling of the same key")
        << QByteArray("{\"a\":1,\"b\":2,\"\\u0061\":3}") << QByteArray("{\"a\":3,\"b\":2}");
    QTest::newRow("empty key") << QByteArray("{\"\":1,\"\":2}") << QByteArray("{\"\":2}");
    // Past a few members the index finds the key, not a scan.
    QByteArray large = object_of(40);
    QByteArray large_read = large;
    large_read.replace("\"k3\":3", "\"k3\":\"again\"");
    QTest::newRow("in a large object") << large.chopped(1) + ",\"k3\":\"again\",\"k39\":39}" << large_read;
  }
  void duplicate_keys() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, read);
    const std::optional<Json> doc = parse_json(text);
    QVERIFY(doc.has_value());
    QCOMPARE(kelm::dump_json(*doc), read);
    QCOMPARE(QByteArray::fromStdString(Json::parse(text.toStdString()).dump()), read);
    QCOMPARE(QByteArray::fromStdString(OrderedJson::parse(text.toStdString()).dump()), read);
  }

  // Everything the program and the JSON library do with members (set, add, erase by key
  // or position, insert, update, look up, copy, compare) gives the same object, in the
  // same order, as nlohmann::ordered_json: random runs over keys enough to pass from
  // a scanned to an indexed object and back.
  void members_behave_as_ordered_json() {
    std::mt19937 random(20240611);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto name = [&](int pool) { return std::string("m") + std::to_string(pick(pool)); };
    for (int run = 0; run < 40; ++run) {
      const int pool = 4 + pick(60);
      Json ours = Json::object();
      OrderedJson theirs = OrderedJson::object();
      for (int step = 0; step < 400; ++step) {
        const std::string k = name(pool);
        const int v = pick(1000);
        switch (pick(9)) {
          case 0:
          case 1:
            ours[k] = v;
            theirs[k] = v;
            break;
          case 2: QCOMPARE(ours.emplace(k, v).second, theirs.emplace(k, v).second); break;
          case 3: QCOMPARE(ours.erase(k), theirs.erase(k)); break;
          case 4:
            if (auto it = ours.find(k); it != ours.end()) {
              ours.erase(it);
              theirs.erase(theirs.find(k));
            }
            break;
          case 5: {
            const std::string other = name(pool);
            ours.update(Json{{k, v}, {other, -v}});
            theirs.update(OrderedJson{{k, v}, {other, -v}});
            break;
          }
          case 6: {
            const Json more{{k, v}, {name(pool), v + 1}};
            const OrderedJson their_more = OrderedJson::parse(more.dump());
            ours.insert(more.begin(), more.end());
            theirs.insert(their_more.begin(), their_more.end());
            break;
          }
          case 7: {
            Json copy = ours;
            QVERIFY(copy == ours);
            copy[name(pool)] = -1;
            ours = std::move(copy);
            theirs = OrderedJson::parse(ours.dump());
            break;
          }
          default: {
            QCOMPARE(ours.contains(k), theirs.contains(k));
            QCOMPARE(ours.count(k), theirs.count(k));
            QCOMPARE(ours.value(k, -7), theirs.value(k, -7));
            const std::string_view view(k);
            QCOMPARE(ours.contains(view), theirs.contains(view));
            break;
          }
        }
        QCOMPARE(ours.dump(), theirs.dump());
      }
      // Read back from its own text, the object is the same, in the same order.
      const Json again = Json::parse(ours.dump());
      QVERIFY(again == ours);
      QCOMPARE(ours == Json::parse(theirs.dump()), true);
    }
  }

  // Members keep the order of the text, however many, however named.
  void members_keep_their_order() {
    std::mt19937 random(7);
    std::vector<int> numbers(5000);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), random);
    QByteArray text = "{";
    for (int n : numbers) text += "\"" + key(n) + "\":" + QByteArray::number(n) + ",";
    text[text.size() - 1] = '}';
    const std::optional<Json> doc = parse_json(text);
    QVERIFY(doc.has_value());
    int at = 0;
    for (const auto &[name, value] : doc->items()) {
      QCOMPARE(QByteArray::fromStdString(name), key(numbers[static_cast<std::size_t>(at)]));
      QCOMPARE(value.get<int>(), numbers[static_cast<std::size_t>(at)]);
      ++at;
    }
    QCOMPARE(kelm::dump_json(*doc), text);
  }

  // Members per object and values per document are bounded; a document beyond a bound
  // is refused with the reason, one that is not JSON with where it broke.
  void bounds_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("max_members");
    QTest::addColumn<int>("max_values");
    QTest::addColumn<QString>("reason");  // empty when readable
    QTest::addColumn<bool>("beyond_bound");
    const int members = static_cast<int>(kMaxJsonMembers);
    const int values = static_cast<int>(kMaxJsonValues);
    const QByteArray three = "{\"a\":1,\"b\":2,\"c\":3}";
    QTest::newRow("members at the limit") << three << 3 << values << QString() << false;
    QTest::newRow("members one past") << QByteArray("{\"a\":1,\"b\":2,\"c\":3,\"d\":4}") << 3 << values
                                      << "an object in it has more than 3 members" << true;
    QTest::newRow("a key named again counts again") << QByteArray("{\"a\":1,\"a\":2,\"a\":3,\"a\":4}") << 3 << values
                                                    << "an object in it has more than 3 members" << true;
    QTest::newRow("members count per object") << "[" + three + "," + three + "]" << 3 << values << QString() << false;
    QTest::newRow("inner members are the inner object's")
        << QByteArray("{\"a\":{\"x\":1,\"y\":2,\"z\":3},\"b\":1,\"c\":1}") << 3 << values << QString() << false;
    QTest::newRow("values at the limit") << QByteArray("{\"a\":[1,2],\"b\":\"x\"}") << members << 5 << QString()
                                         << false;
    QTest::newRow("values one past") << QByteArray("{\"a\":[1,2],\"b\":\"x\",\"c\":null}") << members << 5
                                     << "it holds more than 5 values" << true;
    QTest::newRow("empty containers are values")
        << QByteArray("[[],{},[]]") << members << 3 << "it holds more than 3 values" << true;
    QTest::newRow("members at the real limit") << object_of(members) << members << values << QString() << false;
    QTest::newRow("members one past the real limit")
        << object_of(members + 1) << members << values << "an object in it has more than 100000 members" << true;
    QTest::newRow("values at the real limit") << list_of(values - 1) << members << values << QString() << false;
    QTest::newRow("values one past the real limit")
        << list_of(values) << members << values << "it holds more than 2000000 values" << true;
    QTest::newRow("not JSON") << QByteArray("{\"a\": tru}") << members << values << "it is not JSON (at byte 10)"
                              << false;
    QTest::newRow("text after the value")
        << QByteArray("[1] [2]") << members << values << "it is not JSON (at byte 5)" << false;
  }
  void bounds() {
    QFETCH(QByteArray, text);
    QFETCH(int, max_members);
    QFETCH(int, max_values);
    QFETCH(QString, reason);
    QFETCH(bool, beyond_bound);
    JsonLimits limits;
    limits.max_members = static_cast<std::size_t>(max_members);
    limits.max_values = static_cast<std::size_t>(max_values);
    JsonRefusal refusal;
    refusal.reason = QStringLiteral("left over");
    const std::optional<Json> doc = parse_json(text, &refusal, limits);
    QCOMPARE(doc.has_value(), reason.isEmpty());
    QCOMPARE(refusal.reason, reason);
    QCOMPARE(refusal.beyond_bound, beyond_bound);
    if (max_members == static_cast<int>(kMaxJsonMembers) && max_values == static_cast<int>(kMaxJsonValues))
      QCOMPARE(parse_json(text).has_value(), reason.isEmpty());
  }

  // Oversized documents through the real readers: each refuses what is beyond a bound
  // and reads a large object within them, with memory in step with the text.
  void oversized_documents_through_the_readers_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("readable");
    QTest::newRow("object of 90 000 members") << object_of(90000) << true;
    QTest::newRow("object of 1 000 000 members") << object_of(1000000) << false;
    QTest::newRow("list of 5 000 000 values") << list_of(5000000) << false;
    QTest::newRow("lists 100 000 deep") << nested_arrays(100000) << false;
  }
  void oversized_documents_through_the_readers() {
    QFETCH(QByteArray, payload);
    QFETCH(bool, readable);
    // Each reader is counted from its start: a document it reads takes memory in step
    // with the text, and one it refuses is refused before anything of it is built.
    std::optional<AllocationCount> count;
    auto answered = [&count, &payload, readable](const char *reader) {
      const std::size_t bytes = AllocationCount::bytes();
      count.reset();
      const std::size_t bound = readable ? kBytesPerTextByte * std::size_t(payload.size()) : kBytesOfARefusal;
      QVERIFY2(bytes <= bound, qPrintable(QStringLiteral("%1: %2 bytes").arg(QLatin1String(reader)).arg(bytes)));
    };

    const QByteArray reply = "{\"present_value\": 5, \"extra\": " + payload + "}";
    count.emplace();
    const auto outcome = kelm::read_present_value_reply(true, 200, reply);
    answered("present value");
    QCOMPARE(outcome.kind,
             readable ? kelm::PresentValueOutcome::Kind::Value : kelm::PresentValueOutcome::Kind::Failure);

    const QString sheet = QStringLiteral(
                              "[{\"name\": \"House\", \"type\": \"Real Estate\", \"present_value\": 1.0, "
                              "\"parameters\": %1}]")
                              .arg(QString::fromLatin1(payload));
    QString error;
    count.emplace();
    const auto items = kelm::read_balance_sheet_items(sheet, &error);
    answered("stored sheet");
    QCOMPARE(items.has_value(), readable);
    if (!readable)
      QVERIFY2(error.startsWith(QStringLiteral("the stored balance sheet is too large to read: ")), qPrintable(error));
    count.emplace();
    const auto list = kelm::read_item_list(sheet);
    answered("progress lists");
    QCOMPARE(list.has_value(), readable);

    count.emplace();
    const bool consent =
        kelm::consent_from_reply(true, 200, "{\"privacy_upload_flag\": true, \"extra\": " + payload + "}");
    answered("consent");
    QCOMPARE(consent, readable);

    Json valuation;
    count.emplace();
    const auto failure = kelm::valuation::call_failure(true, 200, reply, QString(), &valuation);
    answered("valuation");
    QCOMPARE(failure.has_value(), !readable);
    if (!readable) QVERIFY2(failure->startsWith(QStringLiteral("the reply is too large: ")), qPrintable(*failure));

    count.emplace();
    const auto survey = kelm::read_risk_survey("{\"questions\": [], \"extra\": " + payload + "}", &error);
    answered("questionnaire");
    if (!readable) {
      QVERIFY(!survey.has_value());
      // Refused as too large, whether by the questionnaire's own size bound or the
      // reader's, never mistaken for a damaged file.
      QVERIFY2(error.startsWith(QStringLiteral("the questionnaire is too large to show: ")), qPrintable(error));
    }
  }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
