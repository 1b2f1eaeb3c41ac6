// The stand-in computes present values with the keys of the item-type table: a request
// built from the table is answered for every type, and leaving out any one key of a
// type is refused naming that key.

#include "core/item_types.h"
#include "core/json.h"
#include "standin_http.h"
#include "standin_process.h"

#include <QNetworkAccessManager>
#include <QTest>

using kelm::Json;
using kelm::ValueKind;

namespace {

// Texts the dialogs could have stored for every parameter of `type`.
Json valid_parameters(const kelm::ItemType &type) {
  Json p = Json::object();
  for (const kelm::ItemParameter &parameter : type.parameters) {
    switch (parameter.value) {
      case ValueKind::Choice: p[parameter.key] = kelm::item_types::compound_interest; break;
      case ValueKind::AmountList: p[parameter.key] = Json::array({"100", "200"}); break;
      case ValueKind::RateList: p[parameter.key] = Json::array({"5", "4"}); break;
      case ValueKind::Rate: p[parameter.key] = "5"; break;
      case ValueKind::WholeCount: p[parameter.key] = "3"; break;
      case ValueKind::Amount: p[parameter.key] = "1000"; break;
    }
  }
  return p;
}

}  // namespace

class TestStandinItemTypes : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin_;
  QNetworkAccessManager nam_;

  QString url() const { return standin_->base_url() + QStringLiteral("/calculate/calculate_present_value"); }

 private slots:
  void initTestCase() {
    standin_ = std::make_unique<StandinProcess>();
    QVERIFY2(standin_->is_running(), qPrintable(standin_->error()));
  }
  void cleanupTestCase() { standin_.reset(); }

  void every_type_with_its_keys() {
    for (const kelm::ItemType &type : kelm::all_item_types()) {
      const Json parameters = valid_parameters(type);
      const StandinReply ok = post_json(nam_, url(), Json{{"item_type", type.name}, {"parameters", parameters}});
      QVERIFY2(ok.status == 200 && ok.json.contains("present_value") && ok.json["present_value"].is_number(),
               type.name);
      QVERIFY2(ok.json["present_value"].get<double>() > 0.0, type.name);
      for (const kelm::ItemParameter &parameter : type.parameters) {
        Json missing = parameters;
        missing.erase(parameter.key);
        const StandinReply refused = post_json(nam_, url(), Json{{"item_type", type.name}, {"parameters", missing}});
        QCOMPARE(refused.status, 400);
        QCOMPARE(QString::fromStdString(refused.json.value("error", std::string())),
                 QStringLiteral("Invalid parameter: %1").arg(QLatin1String(parameter.key)));
      }
    }
  }
};

QTEST_GUILESS_MAIN(TestStandinItemTypes)
#include "tst_standin_item_types.moc"
