// test-locales: C de_DE.UTF-8
// The balance-sheet page on a long sheet, driven as a user drives it: a click on a
// row's "-", then the wheel; Tab through the rows. Rows built and hidden while the list
// scrolls must never pull the list back, leave a row in view hidden, or scramble the
// order in which Tab visits the rows.
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "KELM_FinancialPlanning/financial_planning.h"
#include "core/balance_sheet_item.h"
#include "core/store.h"
#include "store_helpers.h"

using kelm::BalanceSheetItem;
using kelm::FinancialPlanning;
using kelm::Json;
namespace keys = kelm::keys;

namespace {

void store_sheet(int assets, int liabilities) {
  QList<BalanceSheetItem> a, l;
  for (int i = 1; i <= assets; ++i)
    a.append({QStringLiteral("Asset %1").arg(i), QStringLiteral("Annuity"), double(i), Json::object(), Json()});
  for (int i = 1; i <= liabilities; ++i)
    l.append({QStringLiteral("Debt %1").arg(i), QStringLiteral("Amortizing Loan"), double(i), Json::object(), Json()});
  store_value(keys::assets, kelm::write_balance_sheet_items(a));
  store_value(keys::liabilities, kelm::write_balance_sheet_items(l));
}

QString row_name(const QWidget *row) {
  const auto labels = row->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
  return labels.value(1) ? labels.value(1)->text() : QString();
}

QRect in_viewport(const QScrollArea *area, const QWidget *w) {
  return QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
}

// The rows of a column that lie (even partly) inside its view, top first.
QList<QWidget *> rows_in_view(const QScrollArea *area, QVBoxLayout *layout) {
  QList<QWidget *> rows;
  for (int i = 0; i < layout->count(); ++i) {
    QWidget *row = layout->itemAt(i)->widget();
    if (row && in_viewport(area, row).intersects(area->viewport()->rect())) rows.append(row);
  }
  return rows;
}

// The number shown by the first row that is in the view.
int first_row_in_view(const QScrollArea *area, QVBoxLayout *layout) {
  const QList<QWidget *> rows = rows_in_view(area, layout);
  if (rows.isEmpty()) return -1;
  return rows.first()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).value(0)->text().toInt();
}

void wheel_down(QScrollArea *area) {
  QWidget *viewport = area->viewport();
  const QPoint centre = viewport->rect().center();
  QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  QCoreApplication::processEvents();
}

QPushButton *delete_button_of(const QWidget *row) {
  return row->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
}

// A short text for a widget met on the focus chain.
QString chain_name(const FinancialPlanning &page, const QWidget *w) {
  if (w == page.add_asset_button) return QStringLiteral("+A");
  if (w == page.add_liability_button) return QStringLiteral("+L");
  if (w == page.save_button) return QStringLiteral("Save");
  if (w == page.print_button) return QStringLiteral("Print");
  if (const auto *button = qobject_cast<const QPushButton *>(w); button && button->parentWidget())
    return row_name(button->parentWidget());
  return QString();
}

}  // namespace

class TestBalanceSheetFocus : public QObject {
  Q_OBJECT

  static void show_page(FinancialPlanning &page) {
    page.show();
    QApplication::setActiveWindow(&page);
    QVERIFY(QTest::qWaitForWindowActive(&page));
    QCoreApplication::processEvents();
  }

  // Scrolls with the wheel, notch by notch, until the first row in view is at least `row`.
  static void wheel_to_row(QScrollArea *area, QVBoxLayout *layout, int row) {
    for (int guard = 0; guard < 1000 && first_row_in_view(area, layout) < row; ++guard) wheel_down(area);
  }

  // After every wheel step the list moves down, never back, and every row inside the
  // view is shown.
  static void wheel_to_end_never_back(QScrollArea *area, QVBoxLayout *layout, int last_row) {
    int previous = first_row_in_view(area, layout);
    QList<int> seen{previous};
    QScrollBar *bar = area->verticalScrollBar();
    for (int guard = 0; guard < 2000 && !(bar->value() == bar->maximum() && layout->count() == last_row); ++guard) {
      wheel_down(area);
      const int first = first_row_in_view(area, layout);
      seen.append(first);
      QVERIFY2(first >= previous, qPrintable(QStringLiteral("first row in view went back: %1").arg([&] {
                 QStringList s;
                 for (int v : seen.mid(std::max<qsizetype>(0, seen.size() - 8))) s << QString::number(v);
                 return s.join(QStringLiteral(" -> "));
               }())));
      for (QWidget *row : rows_in_view(area, layout))
        QVERIFY2(row->isVisible(), qPrintable(row_name(row) + QStringLiteral(" is in view but hidden")));
      previous = first;
    }
    QCOMPARE(layout->count(), last_row);
    const QList<QWidget *> rows = rows_in_view(area, layout);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last(), layout->itemAt(last_row - 1)->widget());
  }

 private slots:
  void init() {
    kelm::Store::credentials().raw().clear();
    kelm::Store::credentials().sync();
  }

  // A click on a row's "-" leaves keyboard focus in the list; the wheel then moves the
  // list down to the last row without ever being pulled back to where the focus is.
  void wheel_after_clicking_a_rows_delete_button() {
    store_sheet(300, 0);
    FinancialPlanning page;
    show_page(page);
    QScrollArea *area = page.assets_scroll_area;
    QVBoxLayout *layout = page.assets_list_layout;
    wheel_to_row(area, layout, 105);
    QVERIFY(first_row_in_view(area, layout) >= 105);

    QList<QWidget *> rows = rows_in_view(area, layout);
    QVERIFY(rows.size() >= 4);
    QWidget *target = rows[2];
    const QString deleted = row_name(target);
    QTest::mouseClick(delete_button_of(target), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(page.assets.size(), 299);
    for (const BalanceSheetItem &item : page.assets) QVERIFY(item.name != deleted);
    // The focus stays in the list, on the row that took the deleted one's place.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QVERIFY(page.assets_list_widget->isAncestorOf(focus));
    QVERIFY(in_viewport(area, focus).intersects(area->viewport()->rect()));

    wheel_to_end_never_back(area, layout, 299);
  }

  // The same after Tabbing into the rows instead of clicking.
  void wheel_after_tabbing_into_the_rows() {
    store_sheet(300, 300);
    FinancialPlanning page;
    show_page(page);
    // Where Tab lands in the list: the third row's "-".
    delete_button_of(page.assets_list_layout->itemAt(2)->widget())->setFocus(Qt::TabFocusReason);
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QVERIFY(page.assets_list_widget->isAncestorOf(focus));
    wheel_to_end_never_back(page.assets_scroll_area, page.assets_list_layout, 300);
    // The other column scrolls freely while the focus sits in the first.
    wheel_to_end_never_back(page.liabilities_scroll_area, page.liabilities_list_layout, 300);
  }

  // Tab runs down all the assets, then all the liabilities, then Save and Print, however
  // the rows came to be built.
  void tab_order_runs_down_each_column() {
    constexpr int kRows = 23;
    store_sheet(kRows, kRows);
    FinancialPlanning page;
    show_page(page);
    // Build the rest of both columns, the liabilities first, then add one more to each.
    for (QScrollArea *area : {page.liabilities_scroll_area, page.assets_scroll_area}) {
      QScrollBar *bar = area->verticalScrollBar();
      for (int guard = 0; guard < 200 && bar->value() < bar->maximum(); ++guard) wheel_down(area);
    }
    page.add_liability_item(QStringLiteral("Debt 24"), QStringLiteral("Amortizing Loan"), 1.0, Json::object());
    page.add_asset_item(QStringLiteral("Asset 24"), QStringLiteral("Annuity"), 1.0, Json::object());
    QCoreApplication::processEvents();
    QCOMPARE(page.assets_list_layout->count(), kRows + 1);
    QCOMPARE(page.liabilities_list_layout->count(), kRows + 1);

    QStringList expected{QStringLiteral("+A")};
    for (int i = 1; i <= kRows + 1; ++i) expected << QStringLiteral("Asset %1").arg(i);
    expected << QStringLiteral("+L");
    for (int i = 1; i <= kRows + 1; ++i) expected << QStringLiteral("Debt %1").arg(i);
    expected << QStringLiteral("Save") << QStringLiteral("Print");

    // The chain itself, hidden rows included.
    QStringList chain;
    QWidget *w = page.add_asset_button;
    do {
      if (w->focusPolicy() & Qt::TabFocus) {
        const QString name = chain_name(page, w);
        if (!name.isEmpty()) chain << name;
      }
      w = w->nextInFocusChain();
    } while (w != page.add_asset_button && chain.size() < 2 * expected.size());
    QCOMPARE(chain.mid(0, expected.size()), expected);

    // And what Tab visits, from the top of the page round to it again: every row comes
    // into view in turn, and nothing else is a stop on the way (a list that draws no
    // focus would be one where the user sees the focus nowhere).
    expected << QStringLiteral("+A");
    page.assets_scroll_area->verticalScrollBar()->setValue(0);
    page.liabilities_scroll_area->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    page.add_asset_button->setFocus(Qt::TabFocusReason);
    QStringList visited{QStringLiteral("+A")};
    for (int guard = 0; guard < 4 * expected.size() && visited.size() < expected.size(); ++guard) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCoreApplication::processEvents();
      QWidget *focus = QApplication::focusWidget();
      const QString name = chain_name(page, focus);
      visited << (name.isEmpty() ? QString::fromLatin1(focus->metaObject()->className()) : name);
      for (QScrollArea *area : {page.assets_scroll_area, page.liabilities_scroll_area})
        if (area->widget()->isAncestorOf(focus))
          QVERIFY2(area->viewport()->rect().contains(in_viewport(area, focus->parentWidget())), qPrintable(name));
    }
    QCOMPARE(visited, expected);
  }

  // Deleting a column's last row from the keyboard leaves the focus where the user sees
  // it and can go on from: on that column's "+", not on the empty list.
  void deleting_the_last_row_by_key_leaves_the_focus_on_plus() {
    store_sheet(1, 1);
    FinancialPlanning page;
    show_page(page);
    QPushButton *minus = delete_button_of(page.liabilities_list_layout->itemAt(0)->widget());
    minus->setFocus(Qt::TabFocusReason);
    QTest::keyClick(minus, Qt::Key_Space);
    QCoreApplication::processEvents();
    QCOMPARE(page.liabilities.size(), 0);
    QCOMPARE(page.liabilities_list_layout->count(), 0);
    QCOMPARE(QApplication::focusWidget(), page.add_liability_button);
  }

  // Where Tab or Shift+Tab lands on a row that its column has scrolled out of view, the
  // column brings that row into view, whole: from a column's "+" into its first row after the
  // list was wheeled down, back from "+" or Save into the rows built below the view, and
  // down the rows after the focused one was wheeled away.
  void tab_into_a_row_out_of_view_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("wheeled_down");
    QTest::addColumn<QString>("lands_on");  // a row's name, or "Asset"/"Debt" for any row of that column
    QTest::newRow("+A to the first asset") << QStringLiteral("+A") << true << true << QStringLiteral("Asset 1");
    QTest::newRow("+L to the first debt") << QStringLiteral("+L") << true << true << QStringLiteral("Debt 1");
    QTest::newRow("back from +L into the assets") << QStringLiteral("+L") << false << false << QStringLiteral("Asset");
    QTest::newRow("back from Save into the debts")
        << QStringLiteral("Save") << false << false << QStringLiteral("Debt");
    QTest::newRow("down from a row wheeled away")
        << QStringLiteral("Asset 1") << true << true << QStringLiteral("Asset 2");
  }

  void tab_into_a_row_out_of_view() {
    QFETCH(QString, from);
    QFETCH(bool, forward);
    QFETCH(bool, wheeled_down);
    QFETCH(QString, lands_on);
    // Far more rows than a column shows, so that rows are built below its view.
    store_sheet(40, 40);
    FinancialPlanning page;
    show_page(page);
    QWidget *start = nullptr;
    if (from == QStringLiteral("+A")) start = page.add_asset_button;
    if (from == QStringLiteral("+L")) start = page.add_liability_button;
    if (from == QStringLiteral("Save")) start = page.save_button;
    if (from == QStringLiteral("Asset 1")) start = delete_button_of(page.assets_list_layout->itemAt(0)->widget());
    QVERIFY(start);
    start->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    if (wheeled_down)
      for (const auto &[area, layout] : {std::pair{page.assets_scroll_area, page.assets_list_layout},
                                         std::pair{page.liabilities_scroll_area, page.liabilities_list_layout}}) {
        wheel_to_row(area, layout, 5);
        QVERIFY(first_row_in_view(area, layout) >= 5);
      }
    QCOMPARE(QApplication::focusWidget(), start);

    QTest::keyClick(start, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::processEvents();
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    const QString name = chain_name(page, focus);
    QVERIFY2(
        lands_on.contains(QLatin1Char(' ')) ? name == lands_on : name.startsWith(lands_on + QLatin1Char(' ')),
        qPrintable(
            QStringLiteral("focus on \"%1\" (%2)").arg(name, QString::fromLatin1(focus->metaObject()->className()))));
    QScrollArea *area =
        name.startsWith(QStringLiteral("Asset")) ? page.assets_scroll_area : page.liabilities_scroll_area;
    QVERIFY(focus->isVisible());
    QVERIFY2(area->viewport()->rect().contains(in_viewport(area, focus->parentWidget())),
             qPrintable(name + QStringLiteral(" is out of its column's view")));
  }
};

QTEST_MAIN(TestBalanceSheetFocus)
#include "tst_balance_sheet_focus.moc"
