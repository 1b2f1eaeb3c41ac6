// test-locales: C de_DE.UTF-8
// The statement tables by the keyboard alone, in the main window on a laptop's 1280 x 720
// screen: Tab into the tree, the arrows to a cell, F2 or a typed character, Return, Tab or
// Escape; a future value and a detail row's name typed so end where a mouse edit ends. Tab
// then goes to the rows' buttons in the order they are shown and to "New"; the cell the
// keys rest on wears the ring and is in sight.
#include <QtTest>

#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>

#include "KELM_MainWindow/main_window.h"
#include "laptop_screen.h"
#include "prediction_helpers.h"
#include "sight.h"
#include "standin_process.h"
#include "tab_walk.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

namespace {

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// A key pressed where the focus is, as the user presses it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget *focus = QApplication::focusWidget();
  QVERIFY(focus);
  QTest::keyClick(focus, key, modifiers);
  settle();
}

// Typed character by character: the first may open an editor, which takes the rest.
void type(const QString &text) {
  for (QChar c : text) {
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, c.toLatin1());
    settle();
  }
}

using kelm_test::focus_text;
using kelm_test::global_rect;
using kelm_test::in_sight;

// A cell of the tree is being edited: its editor is there.
bool editing(QTreeWidget *tree) { return tree->viewport()->findChild<QLineEdit *>() != nullptr; }

bool orange(QRgb p) {
  return qRed(p) > 200 && qGreen(p) > 100 && qGreen(p) < 200 && qBlue(p) < 90 && qRed(p) - qGreen(p) > 50;
}

// The row buttons of a table in the order its rows are shown, only those of rows in sight.
QList<QWidget *> buttons_as_shown(FinancialTableWidget *table) {
  QList<QWidget *> buttons;
  for (QTreeWidgetItem *item : table->all_items()) {
    QWidget *button = table->tree->itemWidget(item, 0);
    bool shown = button != nullptr;
    for (QTreeWidgetItem *p = item->parent(); p && shown; p = p->parent()) shown = p->isExpanded();
    if (shown) buttons << button;
  }
  return buttons;
}

QStringList names(const QList<QWidget *> &widgets, FinancialTableWidget *table) {
  QStringList out;
  for (QWidget *w : widgets) {
    if (w == table->tree) {
      out << QStringLiteral("tree");
      continue;
    }
    QString name = qobject_cast<QAbstractButton *>(w) ? qobject_cast<QAbstractButton *>(w)->text() : QString();
    for (QTreeWidgetItem *item : table->all_items())
      if (table->tree->itemWidget(item, 0) == w) name += QStringLiteral(" of ") + item->text(1);
    out << name;
  }
  return out;
}

}  // namespace

class TestStatementKeys : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;
  std::unique_ptr<MainWindow> window;
  FinancialPredictionWidget *page = nullptr;
  FinancialTableWidget *sheet = nullptr;

  // The balance sheet of a loaded company with one added period, shown in the window.
  void open_sheet() {
    window = std::make_unique<MainWindow>();
    QVERIFY(kelm_test::show_active(window.get()));
    window->analysis_button->click();
    settle();
    page = window->analysis_widget;
    open_symbol(*page, "AURX", "Quarterly", 4);
    QCOMPARE(page->stack->currentWidget(), page->main_widget);
    page->add_periods();
    sheet = page->balance_sheet_tab;
    page->tabs->setCurrentWidget(sheet);
    settle();
  }

  // Tab from the tab bar: the tree is the next stop.
  void tab_into_the_tree() {
    page->tabs->tabBar()->setFocus(Qt::TabFocusReason);
    settle();
    press(Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() == sheet->tree, qPrintable(focus_text()));
  }

  // The arrows from the first row to `row` and across to `column`, as a user walks there.
  void arrow_to(QTreeWidgetItem *row, int column) {
    QTreeWidget *tree = sheet->tree;
    press(Qt::Key_Home);
    for (int i = 0; i < 200 && tree->currentItem() != row; ++i) press(Qt::Key_Down);
    QCOMPARE(tree->currentItem(), row);
    for (int i = 0; i < 20 && tree->currentColumn() < column; ++i) press(Qt::Key_Right);
    QCOMPARE(tree->currentColumn(), column);
  }

 private slots:
  void initTestCase() {
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    qputenv("KELM_API_BASE_URL", standin->base_url().toUtf8());
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }
  void cleanup() { window.reset(); }

  // A future value by keys alone ends as a typed value does: in its cell, summed into
  // every group above it, counted as the user's input; Escape leaves everything as it
  // was. Left and Right move across the periods, Up and Down across the rows.
  void future_value_by_keys_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("group");
    QTest::newRow("F2, Return") << "F2" << "1234" << "Return" << "1234" << "1,234.00";
    QTest::newRow("typed, Return") << "" << "1234" << "Return" << "1234" << "1,234.00";
    QTest::newRow("typed minus, Tab") << "" << "-250.5" << "Tab" << "-250.5" << "-250.50";
    QTest::newRow("F2, Shift+Tab") << "F2" << "75" << "Backtab" << "75" << "75.00";
    QTest::newRow("F2, Escape") << "F2" << "99" << "Escape" << "" << "";
    QTest::newRow("typed, Escape") << "" << "99" << "Escape" << "" << "";
    // One separator before three digits reads two ways: kept as typed, marked, counted 0.
    QTest::newRow("typed 1.500") << "" << "1.500" << "Return" << "1.500" << "0.00";
    QTest::newRow("typed -1,000") << "F2" << "-1,000" << "Return" << "-1,000" << "0.00";
    QTest::newRow("typed 15.000") << "" << "15.000" << "Return" << "15.000" << "0.00";
    QTest::newRow("typed 2,125") << "" << "2,125" << "Return" << "2,125" << "0.00";
    QTest::newRow("typed 0.5") << "" << "0.5" << "Return" << "0.5" << "0.50";
    QTest::newRow("typed as the table writes") << "" << "1,500.00" << "Return" << "1,500.00" << "1,500.00";
  }
  void future_value_by_keys() {
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, end);
    QFETCH(QString, cell);
    QFETCH(QString, group);
    open_sheet();
    QTreeWidgetItem *current = row_at(sheet, {"Assets", "Current Assets"});
    QTreeWidgetItem *cash = row_at(sheet, {"Assets", "Current Assets", "Cash and Cash Equivalents"});
    QVERIFY(current && cash);
    const int p1 = sheet->tree->columnCount() - 1;
    tab_into_the_tree();
    arrow_to(cash, p1);
    // Left and Right come back to the same cell.
    press(Qt::Key_Left);
    QCOMPARE(sheet->tree->currentColumn(), p1 - 1);
    press(Qt::Key_Right);
    QCOMPARE(sheet->tree->currentColumn(), p1);
    if (start == QLatin1String("F2")) {
      press(Qt::Key_F2);
      QVERIFY2(editing(sheet->tree), qPrintable(focus_text()));
    }
    type(typed);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY2(editor, qPrintable(focus_text()));
    QCOMPARE(editor->text(), typed);
    press(end == QLatin1String("Return")    ? Qt::Key_Return
          : end == QLatin1String("Escape")  ? Qt::Key_Escape
          : end == QLatin1String("Backtab") ? Qt::Key_Backtab
                                            : Qt::Key_Tab);
    QCOMPARE(cash->text(p1), cell);
    QCOMPARE(current->text(p1), group);
    QCOMPARE(row_at(sheet, {"Assets"})->text(p1), group);
    QCOMPARE(sheet->user_inputs.contains({cash, p1}), !cell.isEmpty());
    // A cell that does not read is marked, and its tip names texts the page reads.
    const bool marked = !cell.isEmpty() && group == QLatin1String("0.00");
    QCOMPARE(cash->toolTip(p1).isEmpty(), !marked);
    if (marked) QVERIFY2(cash->toolTip(p1).endsWith("like 8.5 or 1234.5."), qPrintable(cash->toolTip(p1)));
    QCOMPARE(page->save_all_button->isEnabled(), !cell.isEmpty());
    QCOMPARE(page->predict_all_button->isEnabled(), cell.isEmpty());
    // Return and Escape leave the focus on the cell; Tab and Shift+Tab leave the tree.
    QWidget *focus = QApplication::focusWidget();
    if (end == QLatin1String("Tab"))
      QVERIFY2(focus == buttons_as_shown(sheet).value(0), qPrintable(focus_text()));
    else if (end == QLatin1String("Backtab"))
      QVERIFY2(focus == page->tabs->tabBar(), qPrintable(focus_text()));
    else
      QVERIFY2(focus == sheet->tree, qPrintable(focus_text()));
    QVERIFY(!editing(sheet->tree));
  }

  // A detail row added by its group's "+" and named by keys alone: the name is the row's,
  // and Save All sends it as the user's own row. History cells and the names of the
  // statement's own rows take no typing, as they take none from the mouse.
  void detail_row_named_by_keys_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("name");
    QTest::newRow("F2, Return") << "F2" << "Office rent" << "Return" << "Office rent";
    QTest::newRow("typed, Tab") << "" << "Rent" << "Tab" << "Rent";
    QTest::newRow("F2, Escape") << "F2" << "Rent" << "Escape" << "New Item";
  }
  void detail_row_named_by_keys() {
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QString, end);
    QFETCH(QString, name);
    open_sheet();
    QTreeWidgetItem *current = row_at(sheet, {"Assets", "Current Assets"});
    QWidget *plus = sheet->tree->itemWidget(current, 0);
    QVERIFY(plus);
    tab_into_the_tree();
    for (int i = 0; i < 20 && QApplication::focusWidget() != plus; ++i) press(Qt::Key_Tab);
    QVERIFY2(QApplication::focusWidget() == plus, qPrintable(focus_text()));
    const int before = current->childCount();
    press(Qt::Key_Space);
    QCOMPARE(current->childCount(), before + 1);
    QTreeWidgetItem *detail = current->child(before);
    for (int i = 0; i < 20 && QApplication::focusWidget() != sheet->tree; ++i) press(Qt::Key_Backtab);
    QVERIFY2(QApplication::focusWidget() == sheet->tree, qPrintable(focus_text()));
    // Back from a row's button, the keys rest on a cell they can act on, not under it.
    QVERIFY(sheet->tree->currentColumn() != 0);
    arrow_to(detail, 1);
    if (start == QLatin1String("F2")) press(Qt::Key_F2);
    type(typed);
    QVERIFY2(qobject_cast<QLineEdit *>(QApplication::focusWidget()), qPrintable(focus_text()));
    press(end == QLatin1String("Return") ? Qt::Key_Return : end == QLatin1String("Escape") ? Qt::Key_Escape : Qt::Key_Tab);
    QCOMPARE(detail->text(1), name);
    QCOMPARE(FinancialTableWidget::row_name(detail), name);
    bool saved = false;
    for (const Json &row : sheet->get_all_rows())
      if (row.value("metric_name", std::string()) == name.toStdString()) saved = row.value("is_custom", false);
    QVERIFY(saved);

    // A history cell and a statement row's name: F2 and typing change nothing.
    // Tab left the tree for the first button: Shift+Tab comes back.
    if (!sheet->tree->hasFocus()) press(Qt::Key_Backtab);
    QVERIFY2(sheet->tree->hasFocus(), qPrintable(focus_text()));
    QTreeWidgetItem *cash = row_at(sheet, {"Assets", "Current Assets", "Cash and Cash Equivalents"});
    for (int column : {1, 2}) {
      arrow_to(cash, column);
      const QString was = cash->text(column);
      press(Qt::Key_F2);
      type(QStringLiteral("7"));
      press(Qt::Key_Return);
      QCOMPARE(cash->text(column), was);
      QVERIFY(!editing(sheet->tree));
    }
  }

  // Tab goes from the tree to the rows' buttons in the order they are shown, then to
  // "New"; Shift+Tab goes back the same way. Each button reached is in sight.
  void tab_order_follows_the_rows() {
    open_sheet();
    QTreeWidgetItem *current = row_at(sheet, {"Assets", "Current Assets"});
    sheet->add_detailed_item(current);
    sheet->add_detailed_item(row_at(sheet, {"Liabilities"}));
    settle();
    QList<QWidget *> expected{sheet->tree};
    expected << buttons_as_shown(sheet) << sheet->new_button;
    QVERIFY(expected.size() > 5);
    tab_into_the_tree();
    QList<QWidget *> reached{sheet->tree};
    for (int i = 0; i < 60; ++i) {
      press(Qt::Key_Tab);
      QWidget *focus = QApplication::focusWidget();
      if (!sheet->isAncestorOf(focus)) break;
      reached << focus;
      QVERIFY2(in_sight(focus) == global_rect(focus), qPrintable(names({focus}, sheet).join(QString())));
    }
    QCOMPARE(names(reached, sheet), names(expected, sheet));
    sheet->new_button->setFocus(Qt::TabFocusReason);
    QList<QWidget *> back{sheet->new_button};
    for (int i = 0; i < 60; ++i) {
      press(Qt::Key_Backtab);
      QWidget *focus = QApplication::focusWidget();
      if (!sheet->isAncestorOf(focus)) break;
      back.prepend(focus);
      if (focus != sheet->tree)
        QVERIFY2(in_sight(focus) == global_rect(focus), qPrintable(names({focus}, sheet).join(QString())));
    }
    QCOMPARE(names(back, sheet), names(expected, sheet));
  }

  // The cell the keys rest on wears the ring, and nothing else in the tree does; after a
  // click there is no ring. An edit begun by keys is ringed too.
  void the_cell_of_the_keys_is_ringed() {
    open_sheet();
    QTreeWidget *tree = sheet->tree;
    tab_into_the_tree();
    QTreeWidgetItem *cash = row_at(sheet, {"Assets", "Current Assets", "Cash and Cash Equivalents"});
    const int p1 = tree->columnCount() - 1;
    arrow_to(cash, p1);
    auto rings = [&](int &in_cell, int &outside) {
      const QRect cell = tree->visualRect(tree->currentIndex());
      const QImage image = kelm_test::drawn_in_window(tree);
      const QRect in_image(tree->viewport()->mapTo(tree, cell.topLeft()) + QPoint(4, 4), cell.size());
      in_cell = outside = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (orange(image.pixel(x, y))) ++(in_image.contains(x, y) ? in_cell : outside);
      const QString shots = qEnvironmentVariable("KELM_SHOT_DIR");
      if (!shots.isEmpty()) image.save(shots + QStringLiteral("/statement-cell-%1.png").arg(in_cell));
    };
    int in_cell = 0, outside = 0;
    rings(in_cell, outside);
    QVERIFY2(in_cell > 30, qPrintable(QString::number(in_cell)));
    QCOMPARE(outside, 0);
    press(Qt::Key_F2);
    type(QStringLiteral("12"));
    rings(in_cell, outside);
    QVERIFY2(in_cell > 30, qPrintable(QString::number(in_cell)));
    QCOMPARE(outside, 0);
    press(Qt::Key_Escape);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(tree->currentIndex()).center());
    settle();
    rings(in_cell, outside);
    QCOMPARE(in_cell + outside, 0);
    // The arrows after the click: the keys are back, and so is the ring.
    press(Qt::Key_Left);
    rings(in_cell, outside);
    QVERIFY2(in_cell > 30, qPrintable(QString::number(in_cell)));
    QCOMPARE(outside, 0);
  }

  // The arrows bring the cell they reach into sight, in the tree and on the page that
  // scrolls inside the small window: along a row to its last period, down to the last row.
  void arrows_keep_the_cell_in_sight() {
    open_sheet();
    for (int i = 0; i < 5; ++i) page->add_periods();
    settle();
    QTreeWidget *tree = sheet->tree;
    tab_into_the_tree();
    press(Qt::Key_Home);
    auto check = [&](const QString &where) {
      const QRect cell = tree->visualRect(tree->currentIndex());
      QVERIFY2(in_sight(tree->viewport(), cell) == global_rect(tree->viewport(), cell),
               qPrintable(QStringLiteral("%1: row %2, column %3")
                              .arg(where, tree->currentItem()->text(1))
                              .arg(tree->currentColumn())));
    };
    for (int column = 2; column < tree->columnCount(); ++column) {
      press(Qt::Key_Right);
      QCOMPARE(tree->currentColumn(), column);
      check(QStringLiteral("right"));
    }
    // At the last period Right stays.
    press(Qt::Key_Right);
    QCOMPARE(tree->currentColumn(), tree->columnCount() - 1);
    const QList<QTreeWidgetItem *> rows = sheet->all_items();
    for (int i = 0; i < 200 && tree->currentItem() != rows.last(); ++i) {
      press(Qt::Key_Down);
      check(QStringLiteral("down"));
    }
    QCOMPARE(tree->currentItem(), rows.last());
    QCOMPARE(tree->currentColumn(), tree->columnCount() - 1);
    for (int i = 0; i < 40 && tree->currentColumn() > 1; ++i) {
      press(Qt::Key_Left);
      check(QStringLiteral("left"));
    }
    QCOMPARE(tree->currentColumn(), 1);
  }
};

int main(int argc, char **argv) {
  if (!kelm_test::use_laptop_screen()) return 2;
  QApplication app(argc, argv);
  TestStatementKeys test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_statement_keys.moc"
