// test-locales: C de_DE.UTF-8
// The numbers behind the two progress charts: number of periods, net cash flow per
// period with its colour, the outflow still ahead, the hover texts, and how stored
// lists become schedules.
#include <QtTest>

#include "exact_doubles.h"

#include "core/progress_series.h"

using kelm::CashFlowSchedule;
using kelm::Json;
using Schedules = QList<CashFlowSchedule>;
using Flows = QList<double>;
using Flags = QList<bool>;

namespace {

// Both ends are included: range(0, 3) gives four values, and a from above to gives none.
QList<int> range(int from, int to) {
  QList<int> out;
  for (int i = from; i <= to; ++i) out << i;
  return out;
}

}  // namespace

// Qt Test pairs a slot named x_data with the slot x: the first fills a table, the second runs once
// per row. The slots share no fields, so none depends on another having run.
class TestProgressSeries : public QObject {
  Q_OBJECT

 private slots:
  void charts_data() {
    QTest::addColumn<Schedules>("assets");
    QTest::addColumn<Schedules>("liabilities");
    QTest::addColumn<Flows>("net");
    QTest::addColumn<Flags>("positive");
    // Entry i is the outflow still to come after period i, as a positive amount, so this list is
    // one longer than net and ends in 0.
    QTest::addColumn<Flows>("cumulative");

    QTest::newRow("one asset") << Schedules{{100, 100, 100}} << Schedules{} << Flows{100, 100, 100}
                               << Flags{true, true, true} << Flows{0, 0, 0, 0};
    QTest::newRow("one liability") << Schedules{} << Schedules{{-50, -50, -50}} << Flows{-50, -50, -50}
                                   << Flags{false, false, false} << Flows{150, 100, 50, 0};
    // Period 2 sums to 0, since the liability ended after one period, and 0 must count as
    // positive. The burden is 40 at position 0 and gone from position 1 on.
    QTest::newRow("zero sum is positive") << Schedules{{0, 0, 100}} << Schedules{{-40}} << Flows{-40, 0, 100}
                                          << Flags{false, true, true} << Flows{40, 0, 0, 0};
    // The inflow of 100 in period 1 does not reduce the burden: the 10 paid in period 2 stays
    // ahead at positions 0 and 1.
    QTest::newRow("asset outflow counts as burden")
        << Schedules{{100, -10}} << Schedules{} << Flows{100, -10} << Flags{true, false} << Flows{10, 10, 0};
    // Period 1 is 1 + 10 - 5 = 6, period 2 is 2 - 5 = -3, and from period 3 only the first asset
    // is left, with 3 and 4.
    QTest::newRow("shorter schedules stop contributing")
        << Schedules{{1, 2, 3, 4}, {10}} << Schedules{{-5, -5}} << Flows{6, -3, 3, 4} << Flags{true, false, true, true}
        << Flows{10, 5, 0, 0, 0};
    // Summed in list order, assets then liabilities: 0.1 + 0.2 - 0.3 is a tiny positive.
    QTest::newRow("summation order decides the colour")
        << Schedules{{0.1}, {0.2}} << Schedules{{-0.3}} << Flows{5.551115123125783e-17} << Flags{true} << Flows{0.3, 0};
    QTest::newRow("liability inflow") << Schedules{} << Schedules{{5, -2}} << Flows{5, -2} << Flags{true, false}
                                      << Flows{2, 2, 0};
  }
  void charts() {
    QFETCH(Schedules, assets);
    QFETCH(Schedules, liabilities);
    QFETCH(Flows, net);
    QFETCH(Flags, positive);
    QFETCH(Flows, cumulative);

    const qsizetype n = net.size();
    QCOMPARE(kelm::chart_period_count(assets, liabilities), n);

    const kelm::TimelineSeries timeline = kelm::net_cash_flow_timeline(assets, liabilities);
    // The timeline numbers its periods from 1, while the burden series below starts at 0, the
    // point before any payment.
    QCOMPARE(timeline.time_periods, range(1, int(n)));
    QVERIFY2(same(timeline.net_cash_flows, net), qPrintable(show(timeline.net_cash_flows)));
    QCOMPARE(timeline.positive, positive);
    QVERIFY(timeline.finite);

    const kelm::CumulativeSeries cum = kelm::cumulative_outflow_burden(assets, liabilities);
    QCOMPARE(cum.time_periods, range(0, int(n)));
    QVERIFY2(same(cum.cumulative_outflows, cumulative), qPrintable(show(cum.cumulative_outflows)));
    QCOMPARE(cum.total_burden, cumulative.first());
    QVERIFY(cum.finite);
  }

  void thirty_periods_when_no_schedule_has_one_data() {
    QTest::addColumn<Schedules>("assets");
    QTest::addColumn<Schedules>("liabilities");
    QTest::newRow("no items") << Schedules{} << Schedules{};
    QTest::newRow("items with empty schedules") << Schedules{{}, {}} << Schedules{{}};
  }
  // With nothing to chart, the length falls back to 30. The timeline then has 30 zero sums, all
  // flagged positive, and the burden has 31 zeros for positions 0 to 30.
  void thirty_periods_when_no_schedule_has_one() {
    QFETCH(Schedules, assets);
    QFETCH(Schedules, liabilities);
    QCOMPARE(kelm::chart_period_count(assets, liabilities), qsizetype(30));
    const auto timeline = kelm::net_cash_flow_timeline(assets, liabilities);
    QCOMPARE(timeline.time_periods, range(1, 30));
    QVERIFY(same(timeline.net_cash_flows, Flows(30, 0.0)));
    QCOMPARE(timeline.positive, Flags(30, true));
    const auto cum = kelm::cumulative_outflow_burden(assets, liabilities);
    QCOMPARE(cum.time_periods, range(0, 30));
    QVERIFY(same(cum.cumulative_outflows, Flows(31, 0.0)));
  }

  void longest_schedule_sets_the_length() {
    // A liability longer than every asset: N comes from the liabilities.
    const Schedules assets{{1, 1}};
    const Schedules liabilities{{}, {-1, -1, -1, -1, -1}};
    QCOMPARE(kelm::chart_period_count(assets, liabilities), qsizetype(5));
    const auto cum = kelm::cumulative_outflow_burden(assets, liabilities);
    QCOMPARE(cum.cumulative_outflows.size(), 6);
    QCOMPARE(cum.cumulative_outflows.last(), 0.0);
  }

  // 1e308 + 1e308 passes the largest double, about 1.8e308, and becomes infinite. The burden adds
  // outflows as amounts, so two debts of that size overflow in the same way.
  void sums_beyond_a_double_are_flagged() {
    const Schedules huge{{1e308}, {1e308}};
    QVERIFY(!kelm::net_cash_flow_timeline(huge, {}).finite);
    const Schedules owed{{-1e308}, {-1e308}};
    QVERIFY(!kelm::cumulative_outflow_burden({}, owed).finite);
    // Finite sums that lie too far apart for one value axis are refused as well.
    QVERIFY(!kelm::net_cash_flow_timeline(Schedules{{1e308}}, Schedules{{0, -1e308}}).finite);
    // A single value can be refused too, though 1.7e308 is itself a finite double. Together with
    // the accepted row below, this puts the limit for one value between 4e307 and 1.7e308.
    QVERIFY(!kelm::net_cash_flow_timeline(Schedules{{1.7e308}}, {}).finite);
    QVERIFY(kelm::net_cash_flow_timeline(Schedules{{4e307}}, {}).finite);
    QVERIFY(kelm::cumulative_outflow_burden({}, Schedules{{-4e307}}).finite);
  }

  void note_texts_data() {
    QTest::addColumn<bool>("timeline");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("timeline negative") << true << 4 << -1234.5 << "Period: 4\nNet Cash Flow: -1234.50";
    // The note must keep a decimal point and no grouping; German formatting would give
    // 1.234.567,89.
    QTest::newRow("timeline no separators") << true << 12 << 1234567.891 << "Period: 12\nNet Cash Flow: 1234567.89";
    QTest::newRow("timeline zero") << true << 1 << 0.0 << "Period: 1\nNet Cash Flow: 0.00";
    QTest::newRow("cumulative start") << false << 0 << 150.0 << "Period: 0\nCumulative Outflow Burden: 150.00";
    // 2.675 has no exact double; the stored value lies just below it, so two decimals give 2.67
    // and not 2.68.
    QTest::newRow("cumulative rounding") << false << 3 << 2.675 << "Period: 3\nCumulative Outflow Burden: 2.67";
  }
  void note_texts() {
    QFETCH(bool, timeline);
    QFETCH(int, position);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(timeline ? kelm::timeline_note_text(position, value) : kelm::cumulative_note_text(position, value), text);
  }

  // Readable means a complete JSON array. {} and null are valid JSON but not lists, so they are
  // refused along with broken text.
  void stored_lists_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::newRow("empty list") << "[]" << true;
    QTest::newRow("list with blanks") << " [ {\"name\": \"a\"} ] " << true;
    QTest::newRow("not JSON") << "not json" << false;
    QTest::newRow("empty text") << "" << false;
    QTest::newRow("object") << "{}" << false;
    QTest::newRow("null") << "null" << false;
    QTest::newRow("truncated") << "[{\"name\": \"a\"" << false;
  }
  void stored_lists() {
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QCOMPARE(kelm::read_item_list(text).has_value(), readable);
  }

  // Five items go in and two schedules come out; each of the other three must leave an entry in
  // failures without stopping the rest.
  void failed_items_are_left_out_and_named() {
    const Json assets = Json::parse(R"([
      {"name": "Rent", "type": "Annuity", "present_value": 1.0,
       "parameters": {"cash_flow": "100", "periods": "2", "start_period": "0"}},
      {"name": "Broken", "type": "Annuity", "present_value": 1.0,
       "parameters": {"cash_flow": "100", "periods": "3.5", "start_period": "0"}},
      7
    ])");
    const Json liabilities = Json::parse(R"([
      {"name": "Car", "type": "Amortizing Loan", "present_value": 1.0,
       "parameters": {"loan_amount": "1000", "interest_rate": "10", "periods": "2", "start_period": "1"}},
      {"name": "Far", "type": "Future Spending", "present_value": 1.0,
       "parameters": {"initial_cash_flow": "1", "periods": "1", "start_period": "5000"}}
    ])");
    const kelm::SheetSchedules s = kelm::derive_schedules(assets, liabilities);
    QCOMPARE(s.assets.size(), 1);
    QVERIFY(same(s.assets[0], Flows{100, 100}));
    QCOMPARE(s.liabilities.size(), 1);
    // Start period 1 puts one 0 in front. The payment is 1000 x 0.1 / (1 - 1.1^-2) = 576.19,
    // negative because the loan is owed; the stored present_value of 1.0 plays no part.
    QVERIFY(same(s.liabilities[0], Flows{0, -576.1904761904758, -576.1904761904758}));
    // The size is checked first because a failed QCOMPARE leaves the slot, which keeps the
    // indexing below in range.
    QCOMPARE(s.failures.size(), 3);
    QCOMPARE(s.failures[0].name, QStringLiteral("Broken"));
    QVERIFY(s.failures[0].is_asset);
    // index is the 0-based place in the item's own input list, counting items that succeeded: Rent
    // is 0, Broken 1. The bare 7 has no name, so only its index identifies it.
    QCOMPARE(s.failures[0].index, 1);
    QCOMPARE(s.failures[1].name, QString());
    QCOMPARE(s.failures[1].index, 2);
    QCOMPARE(s.failures[2].name, QStringLiteral("Far"));
    QVERIFY(!s.failures[2].is_asset);
    QVERIFY(s.failures[2].reason.contains(QLatin1String("1000")));
  }
};

QTEST_GUILESS_MAIN(TestProgressSeries)
#include "tst_progress_series.moc"
