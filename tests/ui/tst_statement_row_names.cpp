// test-locales: C de_DE.UTF-8
// The name of the row being edited in a statement table stays in sight whatever period
// cell has the focus, reached by keys or by mouse, on the smallest screens the window
// meets: a 1024 x 600 netbook, and (built a second time as tst_statement_row_names_scaled)
// a 1280 x 720 laptop at a 125 % display scale. The periods scroll; the names stay put,
// and no period cell that has the focus lies under them.
#include <QtTest>

#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>

#include "KELM_MainWindow/main_window.h"
#include "laptop_screen.h"
#include "prediction_helpers.h"
#include "sight.h"
#include "standin_process.h"
#include "tab_walk.h"
#include "ui/common/message_boxes.h"
#include "ui/common/placement.h"

using namespace kelm;
using kelm_test::global_rect;
using kelm_test::in_sight;

namespace {

#ifdef KELM_SCALED_SCREEN
constexpr int kScreenWidth = 1280, kScreenHeight = 720, kScale = 125;
#else
constexpr int kScreenWidth = 1024, kScreenHeight = 600, kScale = 100;
#endif

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

void press(Qt::Key key) {
  QWidget *focus = QApplication::focusWidget();
  QVERIFY(focus);
  QTest::keyClick(focus, key);
  settle();
}

// `part` of the tree's viewport lies whole in what the user sees of the window.
bool whole_in_sight(QTreeWidget *tree, const QRect &part) {
  return !part.isEmpty() && in_sight(tree->viewport(), part) == global_rect(tree->viewport(), part);
}

}  // namespace

class TestStatementRowNames : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;

 private slots:
  void initTestCase() {
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QCOMPARE(screen, QSize(kScreenWidth * 100 / kScale, kScreenHeight * 100 / kScale));
    standin = std::make_unique<StandinProcess>();
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    qputenv("KELM_API_BASE_URL", standin->base_url().toUtf8());
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }
  void cleanupTestCase() { standin.reset(); }

  // A loaded company with added periods, wider than the window: the current cell is
  // reached by Right along the row to the last period, by a click or a double-click on
  // the last period with the periods scrolled to their end, and back by Left.
  void edited_row_name_stays_in_sight_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("tab");
    QTest::newRow("Right to the last period, balance sheet") << "right" << "balance";
    QTest::newRow("Right to the last period, income statement") << "right" << "income";
    QTest::newRow("click on the last period") << "click" << "income";
    QTest::newRow("double-click on the last period") << "double-click" << "income";
    QTest::newRow("Right to the last period, then Left to the first") << "right left" << "balance";
  }
  void edited_row_name_stays_in_sight() {
    QFETCH(QString, how);
    QFETCH(QString, tab);
    MainWindow window;
    QVERIFY(kelm_test::show_active(&window));
    window.analysis_button->click();
    settle();
    FinancialPredictionWidget *page = window.analysis_widget;
    open_symbol(*page, "AURX", "Quarterly", 4);
    QCOMPARE(page->stack->currentWidget(), page->main_widget);
    for (int i = 0; i < 3; ++i) page->add_periods();
    FinancialTableWidget *table = tab == QLatin1String("balance") ? page->balance_sheet_tab : page->income_statement_tab;
    page->tabs->setCurrentWidget(table);
    settle();
    QTreeWidget *tree = table->tree;
    QVERIFY2(in_sight(tree->viewport()).width() < tree->header()->length(), "the periods fit: nothing to scroll");
    const int last = tree->columnCount() - 1;

    if (how.startsWith(QLatin1String("right"))) {
      page->tabs->tabBar()->setFocus(Qt::TabFocusReason);
      settle();
      press(Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), tree);
      press(Qt::Key_Home);
      for (int i = 0; i < 4; ++i) press(Qt::Key_Down);
      QCOMPARE(tree->currentColumn(), 1);
      for (int i = 0; i < 40 && tree->currentColumn() < last; ++i) press(Qt::Key_Right);
      QCOMPARE(tree->currentColumn(), last);
      if (how.endsWith(QLatin1String("left"))) {
        for (int i = 0; i < 40 && tree->currentColumn() > 2; ++i) press(Qt::Key_Left);
        QCOMPARE(tree->currentColumn(), 2);
      }
    } else {
      // As a user scrolls to the periods at the end, the tree's and the page's, and reaches
      // for a row in sight there.
      tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
      window.page_scroll_area->horizontalScrollBar()->setValue(window.page_scroll_area->horizontalScrollBar()->maximum());
      settle();
      const QRect seen = ui::seen_part(tree->viewport());
      QModelIndex target;
      for (int y = seen.top() + seen.height() / 4; y < seen.bottom() && !target.isValid(); y += 4) {
        const QModelIndex at = tree->indexAt(QPoint(seen.right() - 20, y));
        if (at.isValid() && at.column() == last && (at.flags() & Qt::ItemIsEditable) &&
            !at.model()->hasChildren(at.siblingAtColumn(0)) &&
            whole_in_sight(tree, tree->visualRect(at)))
          target = at;
      }
      QVERIFY2(target.isValid(), "no cell of the last period in sight to click");
      const QPoint centre = tree->visualRect(target).center();
      if (how == QLatin1String("click"))
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
      else {
        // A double-click is a click and a second press soon after.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centre);
      }
      settle();
      QCOMPARE(tree->currentIndex(), target);
      if (how == QLatin1String("double-click")) QVERIFY(tree->viewport()->findChild<QLineEdit *>());
    }

    const QModelIndex current = tree->currentIndex();
    const QModelIndex name = current.siblingAtColumn(1);
    const QRect name_rect = tree->visualRect(name);
    const QString where = QStringLiteral("row \"%1\", column %2: name at %3,%4 %5x%6, scrolled %7 of %8")
                              .arg(name.data().toString())
                              .arg(current.column())
                              .arg(name_rect.x())
                              .arg(name_rect.y())
                              .arg(name_rect.width())
                              .arg(name_rect.height())
                              .arg(tree->horizontalScrollBar()->value())
                              .arg(tree->horizontalScrollBar()->maximum());
    // The row's name is in sight, where the mouse finds it as this row's name.
    QVERIFY2(whole_in_sight(tree, name_rect), qPrintable(where));
    QCOMPARE(tree->indexAt(name_rect.center()), name);
    // The cell with the focus is in sight beside it, not under it.
    const QRect cell = tree->visualRect(current);
    QVERIFY2(whole_in_sight(tree, cell), qPrintable(where));
    QVERIFY2(!cell.intersects(name_rect), qPrintable(where));
    QCOMPARE(tree->indexAt(cell.center()), current);
    if (auto *editor = tree->viewport()->findChild<QLineEdit *>(); editor && editor->isVisible())
      QVERIFY2(!editor->geometry().intersects(name_rect), qPrintable(where));
  }
};

int main(int argc, char **argv) {
  if (!kelm_test::use_laptop_screen(kScreenWidth, kScreenHeight, kScale)) return 2;
  QApplication app(argc, argv);
  TestStatementRowNames test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_statement_row_names.moc"
