// The table of item types that the dialogs, the input checks, the schedules and the
// stand-in share: every type, its kind, its parameter keys in stored order, what each
// holds and what an empty input stores. A key renamed or moved here changes the stored
// sheets and the requests to the service, so the expected table is written out in full.
#include <QtTest>

#include <cstring>

#include "core/balance_sheet_item.h"
#include "core/item_types.h"

using kelm::EmptyText;
using kelm::ItemKind;
using kelm::ValueKind;

namespace {

// One parameter as "key:kind" with kind a (amount), r (rate), n (whole count), c (choice),
// A (amount list), R (rate list); "=0" when an empty input stores "0".
QString describe(const kelm::ItemParameter &p) {
  QString kind;
  switch (p.value) {
    case ValueKind::Amount: kind = QStringLiteral("a"); break;
    case ValueKind::Rate: kind = QStringLiteral("r"); break;
    case ValueKind::WholeCount: kind = QStringLiteral("n"); break;
    case ValueKind::Choice: kind = QStringLiteral("c"); break;
    case ValueKind::AmountList: kind = QStringLiteral("A"); break;
    case ValueKind::RateList: kind = QStringLiteral("R"); break;
  }
  return QString::fromLatin1(p.key) + u':' + kind + (p.empty == EmptyText::Zero ? QStringLiteral("=0") : QString());
}

}  // namespace

class TestItemTypes : public QObject {
  Q_OBJECT

 private slots:
  void table_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asset");
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QStringList>("labels");

    const QStringList custom{"cash_flows:A", "rates:R", "future_value:a=0"};
    const QStringList custom_labels{"Cash Flows and Rates:", "", "Future Value:"};
    QTest::newRow("annuity") << "Annuity" << true
                             << QStringList{"cash_flow:a", "discount_rate:r", "periods:n", "start_period:n"}
                             << QStringList{
                                    "Cash Flow Amount:", "Discount Rate (%):", "Number of Periods:", "Start Period:"};
    QTest::newRow("perpetuity") << "Perpetuity" << true
                                << QStringList{"cash_flow:a", "discount_rate:r", "start_period:n"}
                                << QStringList{"Cash Flow Amount:", "Discount Rate (%):", "Start Period:"};
    QTest::newRow("growing") << "Growing Cash Inflows" << true
                             << QStringList{"initial_cash_flow:a", "growth_rate:r", "discount_rate:r", "periods:n",
                                            "start_period:n"}
                             << QStringList{"Initial Cash Flow:", "Growth Rate (%):", "Discount Rate (%):",
                                            "Number of Periods:", "Start Period:"};
    QTest::newRow("capitals") << "Financial Capitals" << true
                              << QStringList{"portfolio_value:a", "return_type:c", "interest_rate:r",
                                             "discount_rate:r",   "periods:n",     "start_period:n=0"}
                              << QStringList{"Portfolio Value:",   "Return Type:",     "Interest Rate (%):",
                                             "Discount Rate (%):", "Holding Periods:", "Start Period:"};
    QTest::newRow("custom inflow") << "Custom Cash Inflow" << true << custom << custom_labels;
    QTest::newRow("loan") << "Amortizing Loan" << false
                          << QStringList{"loan_amount:a", "interest_rate:r", "periods:n", "start_period:n=0"}
                          << QStringList{"Loan Amount:", "Interest Rate (%):", "Loan Term (years):", "Start Period:"};
    QTest::newRow("credit line") << "Credit Line-Outstanding Loan" << false
                                 << QStringList{"credit_limit:a", "current_balance:a", "interest_rate:r",
                                                "start_period:n=0"}
                                 << QStringList{
                                        "Credit Limit:", "Credit Outstanding:", "Interest Rate (%):", "Start Period:"};
    QTest::newRow("spending") << "Future Spending" << false
                              << QStringList{"initial_cash_flow:a", "growth_rate:r", "discount_rate:r", "periods:n",
                                             "start_period:n"}
                              << QStringList{"Initial Spending Amount:", "Growth Rate (%):", "Discount Rate (%):",
                                             "Number of Periods:", "Start Period:"};
    QTest::newRow("custom outflows") << "Custom Cash Outflows" << false << custom << custom_labels;
  }
  void table() {
    QFETCH(QString, name);
    QFETCH(bool, asset);
    QFETCH(QStringList, parameters);
    QFETCH(QStringList, labels);

    const kelm::ItemType *type = kelm::find_item_type(name);
    QVERIFY(type);
    QCOMPARE(QString::fromLatin1(type->name), name);
    QCOMPARE(type->kind, asset ? ItemKind::Asset : ItemKind::Liability);
    QStringList got;
    QStringList got_labels;
    for (const kelm::ItemParameter &p : type->parameters) {
      got << describe(p);
      got_labels << QString::fromLatin1(p.label);
      QCOMPARE(type->parameter(p.key), &p);
      // A line edit has both texts; the return type list and the period table neither.
      const bool line_edit =
          p.value == ValueKind::Amount || p.value == ValueKind::Rate || p.value == ValueKind::WholeCount;
      QCOMPARE(std::strlen(p.placeholder) > 0, line_edit);
      QCOMPARE(std::strlen(p.tooltip) > 0, line_edit);
    }
    QCOMPARE(got, parameters);
    QCOMPARE(got_labels, labels);
    QCOMPARE(type->is_custom(), name.startsWith(QStringLiteral("Custom")));
  }

  // The dialogs' type lists are the table's names, assets first, in table order; a name
  // outside the table (another case, a trailing blank) is no type.
  void type_lists() {
    const QStringList assets{"Annuity", "Perpetuity", "Growing Cash Inflows", "Financial Capitals",
                             "Custom Cash Inflow"};
    const QStringList liabilities{"Amortizing Loan", "Credit Line-Outstanding Loan", "Future Spending",
                                  "Custom Cash Outflows"};
    QCOMPARE(kelm::asset_type_names(), assets);
    QCOMPARE(kelm::liability_type_names(), liabilities);
    QStringList all;
    for (const kelm::ItemType &type : kelm::all_item_types()) all << QString::fromLatin1(type.name);
    QCOMPARE(all, assets + liabilities);
    QVERIFY(!kelm::find_item_type(QStringLiteral("annuity")));
    QVERIFY(!kelm::find_item_type(QStringLiteral("Annuity ")));
    QVERIFY(!kelm::find_item_type(QString()));
  }

  // The input checks take their keys and kinds from the table: a set of valid texts built
  // from it passes for every type, and spoiling any one typed parameter is caught.
  void checks_follow_table() {
    for (const kelm::ItemType &type : kelm::all_item_types()) {
      kelm::Json valid = kelm::Json::object();
      for (const kelm::ItemParameter &p : type.parameters) {
        switch (p.value) {
          case ValueKind::Choice: valid[p.key] = "Simple Interest"; break;
          case ValueKind::AmountList:
          case ValueKind::RateList: valid[p.key] = kelm::Json::array({"1", "2"}); break;
          default: valid[p.key] = "3"; break;
        }
      }
      const QString name = QString::fromLatin1(type.name);
      QVERIFY2(kelm::check_item_inputs(QStringLiteral("x"), name, valid).isEmpty(), type.name);
      for (const kelm::ItemParameter &p : type.parameters) {
        if (p.value == ValueKind::Choice) continue;
        kelm::Json spoiled = valid;
        if (p.value == ValueKind::AmountList || p.value == ValueKind::RateList)
          spoiled[p.key] = kelm::Json::array({"1", "x"});
        else
          spoiled[p.key] = "x";
        QVERIFY2(!kelm::check_item_inputs(QStringLiteral("x"), name, spoiled).isEmpty(),
                 qPrintable(name + u' ' + QString::fromLatin1(p.key)));
      }
    }
  }
};

QTEST_GUILESS_MAIN(TestItemTypes)
#include "tst_item_types.moc"
