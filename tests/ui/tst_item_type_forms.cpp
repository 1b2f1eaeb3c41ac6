// The item dialogs show and hand over what the item-type table holds: for every type of
// the table, the form rows carry its labels, placeholders and tooltips in its order, and
// the parameters handed over have its keys in its order, an empty input stored as the
// table says.
#include <QtTest>

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <memory>

#include "item_dialogs.h"
#include "core/item_types.h"

using kelm::ItemInputDialog;
using kelm::ValueKind;

class TestItemTypeForms : public QObject {
  Q_OBJECT

 private slots:
  void forms_follow_table() {
    for (const kelm::ItemType &type : kelm::all_item_types()) {
      const QString name = QString::fromLatin1(type.name);
      const std::unique_ptr<ItemInputDialog> dlg = kelm_test::make_dialog(
          type.kind == kelm::ItemKind::Asset ? kelm_test::Kind::Asset : kelm_test::Kind::Liability);
      QComboBox *combo = kelm_test::type_combo(*dlg);
      QVERIFY(combo);
      const int index = combo->findText(name);
      QVERIFY2(index >= 0, type.name);
      combo->setCurrentIndex(index);
      // setCurrentIndex(0) on a fresh dialog emits nothing: show that type again.
      if (index == 0) {
        combo->setCurrentIndex(1);
        combo->setCurrentIndex(0);
      }
      QFormLayout *form = dlg->parameters_layout;

      // The rows: one per parameter, but the rates share the cash-flow table's row.
      QStringList labels;
      QList<const kelm::ItemParameter *> shown;
      for (const kelm::ItemParameter &p : type.parameters)
        if (p.value != ValueKind::RateList) {
          labels << QString::fromLatin1(p.label);
          shown << &p;
        }
      QCOMPARE(form->rowCount(), labels.size());
      for (int row = 0; row < form->rowCount(); ++row) {
        auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        QVERIFY(label);
        QCOMPARE(label->text(), labels[row]);
        auto *edit = qobject_cast<QLineEdit *>(form->itemAt(row, QFormLayout::FieldRole)->widget());
        const kelm::ItemParameter &p = *shown[row];
        const bool line_edit =
            p.value == ValueKind::Amount || p.value == ValueKind::Rate || p.value == ValueKind::WholeCount;
        QCOMPARE(edit != nullptr, line_edit);
        if (!edit) continue;
        QCOMPARE(edit->placeholderText(), QString::fromLatin1(p.placeholder));
        QCOMPARE(edit->toolTip(), QString::fromLatin1(p.tooltip));
      }

      // Every input left empty: the keys in table order, "" or "0" as the table says.
      const kelm::Json handed = dlg->get_parameters();
      QVERIFY2(handed.is_object(), type.name);
      QStringList keys;
      for (auto it = handed.begin(); it != handed.end(); ++it) keys << QString::fromStdString(it.key());
      QStringList expected;
      for (const kelm::ItemParameter &p : type.parameters) expected << QString::fromLatin1(p.key);
      QCOMPARE(keys, expected);
      for (const kelm::ItemParameter &p : type.parameters) {
        const bool line_edit =
            p.value == ValueKind::Amount || p.value == ValueKind::Rate || p.value == ValueKind::WholeCount;
        if (!line_edit) continue;
        QCOMPARE(QString::fromStdString(handed[p.key].get<std::string>()),
                 p.empty == kelm::EmptyText::Zero ? QStringLiteral("0") : QString());
      }
    }
  }
};

QTEST_MAIN(TestItemTypeForms)
#include "tst_item_type_forms.moc"
