// The main window and the dialogs on a screen smaller than the main window (a 1280 x 720
// laptop): the window fits the screen, the sidebar and the pages scroll inside it, and
// every control of every page can be brought into sight. On a screen that holds the
// whole window nothing changes.
//
// Runs on an offscreen screen of 1280 x 720 of its own; under a real display (Xvfb) it
// takes that display's screen, whatever its size, and checks the same.
#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>

#include "laptop_screen.h"
#include "tab_walk.h"
#include "KELM_About/about_dialog.h"
#include "item_dialogs.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_Settings/settings_dialog.h"
#include "KELM_Valuation/valuation_widget.h"
#include "core/balance_sheet_item.h"
#include "core/store.h"
#include "core/valuation_methods.h"
#include "ui/common/message_boxes.h"
#include "ui/common/placement.h"

using namespace kelm;

Q_DECLARE_METATYPE(kelm::ui::WindowFit)

namespace {

QRect available_area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

QRect global_rect(const QWidget *w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// What a user would do to reach a control: scroll every scroll area around it, the
// innermost first, until it is in sight.
void bring_into_sight(QWidget *w) {
  for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
    if (auto *area = qobject_cast<QScrollArea *>(p)) area->ensureWidgetVisible(w, 0, 0);
  QCoreApplication::processEvents();
}

// A control is in reach when, brought into sight, it lies whole inside the screen's free
// area, inside its window and inside the view of every scroll area around it; of a
// control longer than such a view (a wide field) at least half a view's length is.
QString out_of_reach(QWidget *w) {
  bring_into_sight(w);
  const QRect r = global_rect(w);
  QRect visible = r & available_area() & global_rect(w->window());
  QSize room = available_area().size();
  for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
    if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
      visible &= global_rect(area->viewport());
      room = room.boundedTo(area->viewport()->size());
    }
  // Whole; or, longer than the view, at least half the view's length of it.
  auto enough = [](int shown, int length, int view) { return length <= view ? shown >= length : 2 * shown >= view; };
  if (enough(visible.width(), r.width(), room.width()) && enough(visible.height(), r.height(), room.height()))
    return QString();
  return QStringLiteral("only %1x%2 of %3x%4 at %5,%6 in sight")
      .arg(visible.width())
      .arg(visible.height())
      .arg(r.width())
      .arg(r.height())
      .arg(r.x())
      .arg(r.y());
}

QString describe(const QWidget *w) {
  QString text;
  if (auto *b = qobject_cast<const QAbstractButton *>(w)) text = b->text();
  if (auto *e = qobject_cast<const QLineEdit *>(w)) text = e->placeholderText();
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
}

// The controls a user works with on a page: buttons, fields, lists, tabs.
QList<QWidget *> controls_of(QWidget *page) {
  QList<QWidget *> out;
  for (QWidget *w : page->findChildren<QWidget *>()) {
    if (!w->isVisibleTo(page)) continue;
    // A table's own header and corner buttons scroll with the table, not with the page.
    bool in_item_view = false;
    for (QWidget *p = w->parentWidget(); p && p != page && !in_item_view; p = p->parentWidget())
      in_item_view = qobject_cast<QAbstractItemView *>(p) != nullptr;
    if (in_item_view) continue;
    if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
        qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QTabBar *>(w))
      out.append(w);
  }
  return out;
}

// The part of the content of the window's page area that is in sight, in global coordinates.
QRect page_view(const MainWindow &w) { return global_rect(w.page_scroll_area->viewport()); }

QPoint page_offset(const MainWindow &w) {
  return {w.page_scroll_area->horizontalScrollBar()->value(), w.page_scroll_area->verticalScrollBar()->value()};
}

void scroll_page_area_to_end(MainWindow &w) {
  w.page_scroll_area->horizontalScrollBar()->setValue(w.page_scroll_area->horizontalScrollBar()->maximum());
  w.page_scroll_area->verticalScrollBar()->setValue(w.page_scroll_area->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
}

// What a user reading a field needs in sight: its label and the field whole where they
// fit; otherwise the label and the field's start, at least half of the room the view has
// beside the label.
QString field_out_of_sight(const QRect &view, const QRect &label, const QRect &field) {
  const QRect both = label | field;
  QRect needed = both;
  if (both.width() > view.width())
    needed.setRight(std::min(field.right(), field.left() + (view.width() - (field.left() - both.left())) / 2));
  if (view.contains(needed)) return QString();
  return QStringLiteral("label and field at %1,%2 %3x%4, in sight %5,%6 %7x%8")
      .arg(both.x())
      .arg(both.y())
      .arg(both.width())
      .arg(both.height())
      .arg(view.x())
      .arg(view.y())
      .arg(view.width())
      .arg(view.height());
}

void store_some_data() {
  QList<BalanceSheetItem> assets;
  for (int i = 1; i <= 30; ++i)
    assets.append({QStringLiteral("Asset %1").arg(i), QStringLiteral("Annuity"), 1000.0 * i, Json::object(), Json()});
  Store store = Store::credentials();
  store.set(keys::assets, write_balance_sheet_items(assets));
  store.set(keys::liabilities, write_balance_sheet_items(assets.mid(0, 3)));
  store.sync();
}

}  // namespace

class TestSmallScreen : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }

  void fit_window_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<bool>("scrolls");
    const QSize none(0, 0);
    const QSize titled(8, 38);
    // Room for the whole window: its size and the centring of old, frame or not.
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << titled << QSize(1460, 820) << QPoint(230, 130) << false;
    QTest::newRow("1600x1000") << QRect(0, 0, 1600, 1000) << none << QSize(1460, 820) << QPoint(70, 90) << false;
    QTest::newRow("exactly the window") << QRect(0, 0, 1460, 820) << titled << QSize(1460, 820) << QPoint(0, 0)
                                        << false;
    QTest::newRow("odd room") << QRect(0, 0, 1461, 823) << none << QSize(1460, 820) << QPoint(0, 1) << false;
    // Too small: the window takes the room left by the frame and stands inside the area.
    QTest::newRow("1280x720") << QRect(0, 0, 1280, 720) << none << QSize(1280, 720) << QPoint(0, 0) << true;
    QTest::newRow("1280x720 titled") << QRect(0, 0, 1280, 720) << titled << QSize(1272, 682) << QPoint(0, 0) << true;
    QTest::newRow("1366x768 panel on top")
        << QRect(0, 27, 1366, 741) << titled << QSize(1358, 703) << QPoint(0, 27) << true;
    QTest::newRow("wide but low") << QRect(0, 0, 1920, 768) << titled << QSize(1460, 730) << QPoint(226, 0) << true;
    QTest::newRow("panel on the left") << QRect(48, 0, 1232, 1024) << none << QSize(1232, 820) << QPoint(48, 102)
                                       << true;
    QTest::newRow("tiny") << QRect(0, 0, 200, 100) << none << QSize(320, 240) << QPoint(0, 0) << true;
  }
  void fit_window() {
    QFETCH(QRect, available);
    QFETCH(QSize, frame);
    QFETCH(QSize, size);
    QFETCH(QPoint, position);
    QFETCH(bool, scrolls);
    const ui::WindowFit fit = ui::fit_window(available, QSize(1460, 820), frame);
    QCOMPARE(fit.size, size);
    QCOMPARE(fit.position, position);
    QCOMPARE(fit.scrolls, scrolls);
  }

  // Where a panel goes over a 1240 x 800 page: in the middle of the page where the part in
  // sight holds it there; otherwise in the middle of that part, whole inside it, and on the
  // page.
  void panel_position_data() {
    QTest::addColumn<QRect>("seen");
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<QPoint>("position");
    const QSize dialog(420, 330);
    QTest::newRow("whole page in sight") << QRect(0, 0, 1240, 800) << dialog << QPoint(410, 235);
    QTest::newRow("nothing measured") << QRect() << dialog << QPoint(410, 235);
    QTest::newRow("middle in sight") << QRect(300, 200, 700, 450) << dialog << QPoint(410, 235);
    QTest::newRow("page at its start") << QRect(0, 0, 800, 550) << dialog << QPoint(190, 110);
    QTest::newRow("page at its end") << QRect(440, 250, 800, 550) << dialog << QPoint(630, 360);
    QTest::newRow("busy panel, page at its start") << QRect(0, 0, 800, 550) << QSize(500, 150) << QPoint(150, 200);
    QTest::newRow("less in sight than the panel") << QRect(100, 100, 300, 200) << dialog << QPoint(100, 100);
    QTest::newRow("a corner in sight") << QRect(1000, 700, 240, 100) << dialog << QPoint(820, 470);
  }
  void panel_position() {
    QFETCH(QRect, seen);
    QFETCH(QSize, panel);
    QFETCH(QPoint, position);
    QCOMPARE(ui::panel_position(QSize(1240, 800), seen, panel), position);
  }

  // The real window on this process's screen: inside the free area, and every control of
  // every page and of the sidebar can be scrolled into sight.
  void every_control_of_every_page_in_reach() {
    store_some_data();
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const bool small = available_area().width() < 1460 || available_area().height() < 820;
    if (!small) {
      // Nothing changes where the window fits.
      QCOMPARE(w.size(), QSize(1460, 820));
      QCOMPARE(w.stacked_widget->parentWidget(), w.centralWidget());
    }
    QVERIFY2(available_area().contains(w.frameGeometry()),
             qPrintable(QStringLiteral("window %1,%2 %3x%4 on a free area of %5x%6")
                            .arg(w.frameGeometry().x())
                            .arg(w.frameGeometry().y())
                            .arg(w.frameGeometry().width())
                            .arg(w.frameGeometry().height())
                            .arg(available_area().width())
                            .arg(available_area().height())));
    QCOMPARE(w.overlay->geometry(), QRect(QPoint(0, 0), w.size()));

    for (QWidget *button : {static_cast<QWidget *>(w.home_button), static_cast<QWidget *>(w.planning_button),
                            static_cast<QWidget *>(w.valuation_button), static_cast<QWidget *>(w.analysis_button),
                            static_cast<QWidget *>(w.settings_button), static_cast<QWidget *>(w.about_button)}) {
      const QString problem = out_of_reach(button);
      QVERIFY2(problem.isEmpty(), qPrintable(describe(button) + QStringLiteral(": ") + problem));
    }
    for (int page = 0; page < w.stacked_widget->count(); ++page) {
      w.stacked_widget->setCurrentIndex(page);
      QCoreApplication::processEvents();
      QWidget *current = w.stacked_widget->currentWidget();
      const QList<QWidget *> controls = controls_of(current);
      QVERIFY(!controls.isEmpty());
      for (QWidget *control : controls) {
        const QString problem = out_of_reach(control);
        QVERIFY2(problem.isEmpty(), qPrintable(QStringLiteral("page %1: ").arg(page) + describe(control) +
                                               QStringLiteral(": ") + problem));
      }
    }
    // The balance sheet's Save and Print, the controls the user met out of reach.
    w.stacked_widget->setCurrentIndex(3);
    for (QWidget *button : {static_cast<QWidget *>(w.financialplanning_widget->save_button),
                            static_cast<QWidget *>(w.financialplanning_widget->print_button)})
      QVERIFY(out_of_reach(button).isEmpty());
  }

  // The dialogs stand whole inside the free area, the item dialogs with their largest
  // forms included.
  void dialogs_fit() {
    AboutDialog about(QStringLiteral("1.0.0"));
    about.show();
    QVERIFY(available_area().contains(about.frameGeometry()));
    Settings settings;
    settings.show();
    QVERIFY(available_area().contains(settings.frameGeometry()));
    for (int kind = 0; kind < 2; ++kind) {
      std::unique_ptr<ItemInputDialog> dialog;
      if (kind == 0)
        dialog = std::make_unique<AssetInputDialog>(QFont());
      else
        dialog = std::make_unique<LiabilityInputDialog>(QFont());
      QComboBox *types = kelm_test::type_combo(*dialog);
      dialog->show();
      for (int type = 0; type < types->count(); ++type) {
        types->setCurrentIndex(type);
        QCoreApplication::processEvents();
        QVERIFY2(
            available_area().contains(dialog->frameGeometry()),
            qPrintable(types->currentText() + QStringLiteral(": %1 px high").arg(dialog->frameGeometry().height())));
        for (QWidget *control : controls_of(dialog.get()))
          QVERIFY2(out_of_reach(control).isEmpty(),
                   qPrintable(types->currentText() + QStringLiteral(": ") + describe(control)));
      }
    }
  }

  // Whatever is shown over the window while it is being built (the update check's boxes
  // come first) finds it already fitted to the screen, where it then stays.
  void window_fitted_before_first_message() {
    Store settings = Store::settings();
    settings.set(keys::auto_update, QStringLiteral("on"));
    settings.sync();
    QList<QRect> seen;
    ui::MessageBoxes::clear_shown();
    ui::MessageBoxes::set_answerer([&seen](const ui::ShownBox &) {
      for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<MainWindow *>(top)) seen.append(QRect(main->pos(), main->size()));
      return QMessageBox::Ok;
    });
    auto w = std::make_unique<MainWindow>();
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
    settings.set(keys::auto_update, QStringLiteral("off"));
    settings.sync();
    // No client configuration beside the tests: the check says so in a box.
    QVERIFY(!ui::MessageBoxes::shown().isEmpty());
    QCOMPARE(ui::MessageBoxes::shown().first().title, QStringLiteral("Configuration Error"));
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first(), QRect(w->pos(), w->size()));
    QVERIFY(available_area().contains(seen.first()));
  }

  // A page shown from the sidebar or through a link opens at its start, whatever the page
  // shown before it was scrolled to (each page's own place, not the last page's).
  void pages_open_at_their_start_data() {
    QTest::addColumn<int>("from_page");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("to_page");
    QTest::newRow("sidebar: Valuation") << 0 << "valuation_button" << 1;
    QTest::newRow("sidebar: Financial Analysis") << 1 << "analysis_button" << 2;
    QTest::newRow("sidebar: the page shown") << 0 << "home_button" << 0;
    QTest::newRow("drop-down: Risk Assessment") << 3 << "planning_option2_button" << 4;
    QTest::newRow("drop-down: Progress Tracking") << 4 << "planning_option3_button" << 5;
    QTest::newRow("home page link") << 0 << "Financial_Planning_Widget" << 3;
    QTest::newRow("progress page link") << 5 << "from progress" << 3;
    QTest::newRow("saved valuation") << 1 << "saved valuation" << 0;
  }
  void pages_open_at_their_start() {
    QFETCH(int, from_page);
    QFETCH(QString, how);
    QFETCH(int, to_page);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (!w.page_scroll_area) QSKIP("the window fits this screen: pages do not scroll");
    w.stacked_widget->setCurrentIndex(from_page);
    scroll_page_area_to_end(w);
    QVERIFY(page_offset(w) != QPoint(0, 0));
    if (how == QLatin1String("Financial_Planning_Widget"))
      w.switch_to_widget_from_home(how);
    else if (how == QLatin1String("from progress"))
      w.switch_to_widget_from_financial_viz(QStringLiteral("Financial_Planning_Widget"));
    else if (how == QLatin1String("saved valuation"))
      w.update_homepage_after_valuation(QStringLiteral("AAPL"));
    else
      QHash<QString, QPushButton *>{{QStringLiteral("valuation_button"), w.valuation_button},
                                    {QStringLiteral("analysis_button"), w.analysis_button},
                                    {QStringLiteral("home_button"), w.home_button},
                                    {QStringLiteral("planning_option2_button"), w.planning_option2_button},
                                    {QStringLiteral("planning_option3_button"), w.planning_option3_button}}
          .value(how)
          ->click();
    QCoreApplication::processEvents();
    QCOMPARE(w.stacked_widget->currentIndex(), to_page);
    QCOMPARE(page_offset(w), QPoint(0, 0));
  }

  // Tab from the sidebar into a page (and Shift+Tab back into its last control) brings the
  // control that takes the focus into sight, as Tab inside the page does.
  void tab_into_a_page_shows_the_control_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("forward");
    for (int page = 0; page < 6; ++page) {
      QTest::addRow("Tab into page %d", page) << page << true;
      QTest::addRow("Shift+Tab into page %d", page) << page << false;
    }
  }
  void tab_into_a_page_shows_the_control() {
    QFETCH(int, page);
    QFETCH(bool, forward);
    MainWindow w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    if (!w.page_scroll_area) QSKIP("the window fits this screen: pages do not scroll");
    w.toggle_dropdown();
    const QList<QPushButton *> openers = {w.home_button,             w.valuation_button,
                                          w.analysis_button,         w.planning_option1_button,
                                          w.planning_option2_button, w.planning_option3_button};
    openers[page]->click();
    QCoreApplication::processEvents();
    QWidget *current = w.stacked_widget->currentWidget();
    using kelm_test::is_tab_stop;
    // The page's first (or last) Tab stop, and the one outside the page just before (after) it.
    // (The chain is the order of creation: a page's controls need not follow each other in it.)
    QList<QWidget *> stops;
    for (QWidget *c = w.nextInFocusChain(); c != &w; c = c->nextInFocusChain())
      if (current->isAncestorOf(c) && is_tab_stop(c)) stops << c;
    if (stops.isEmpty()) QSKIP("no control on this page");
    QWidget *target = forward ? stops.first() : stops.last();
    QWidget *from = forward ? target->previousInFocusChain() : target->nextInFocusChain();
    while (!is_tab_stop(from) || current->isAncestorOf(from))
      from = forward ? from->previousInFocusChain() : from->nextInFocusChain();
    from->setFocus(Qt::TabFocusReason);
    QTest::keyClick(from, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), target);
    QCoreApplication::processEvents();
    const QRect view = page_view(w);
    const QRect seen = view & global_rect(target);
    QVERIFY2(!seen.isEmpty() && (seen.height() == target->height()),
             qPrintable(QStringLiteral("%1 at %2,%3 outside the view %4,%5 %6x%7")
                            .arg(QString::fromLatin1(target->metaObject()->className()))
                            .arg(global_rect(target).x())
                            .arg(global_rect(target).y())
                            .arg(view.x())
                            .arg(view.y())
                            .arg(view.width())
                            .arg(view.height())));
  }

  // Tab and Shift+Tab through the valuation page: each field comes into sight with its
  // label and from its start, and where field and label are in sight already nothing
  // moves.
  // Tab reaches controls only: a scroll area that holds a page, the sidebar, a list of items
  // or a questionnaire draws no focus of its own, so a Tab stop on it would be one where the
  // user sees the focus nowhere. They scroll to what takes the focus instead.
  void no_invisible_tab_stops() {
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (!w.page_scroll_area) QSKIP("the window fits this screen: pages do not scroll");
    QStringList stops;
    for (QScrollArea *area : w.findChildren<QScrollArea *>())
      if (area->focusPolicy() & Qt::TabFocus)
        stops << area->metaObject()->className() + QStringLiteral(" in ") +
                     area->parentWidget()->metaObject()->className();
    QVERIFY2(stops.isEmpty(), qPrintable(stops.join(u", ")));
  }

  void tab_shows_each_field_with_its_label() {
    MainWindow w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    if (!w.page_scroll_area) QSKIP("the window fits this screen: pages do not scroll");
    ValuationWidget *page = w.valuation_widget;
    w.valuation_button->click();
    page->method_combo->setCurrentText(valuation::method_text(valuation::Method::Dcf));
    QCoreApplication::processEvents();
    QVERIFY(page->parameters_inputs.size() > 5);

    auto label_of = [page](QWidget *field) -> QWidget * {
      if (field == page->symbol_input) return page->symbol_label;
      if (field == page->method_combo) return page->method_label;
      if (field == page->valuation_name_input) return page->valuation_name_label;
      return page->parameters_form->labelForField(field);
    };
    // The view a field is seen through: the page area's, and the parameter rows' own.
    auto view_of = [&w, page](QWidget *field) {
      QRect view = page_view(w);
      if (page->parameters_area->isAncestorOf(field)) view &= global_rect(page->parameters_area->viewport());
      return view;
    };
    auto check = [&](QWidget *field, const QString &problem_before, QPoint offset_before) -> QString {
      QWidget *label = label_of(field);
      const QRect field_rect = global_rect(field);
      const QRect label_rect = label ? global_rect(label) : field_rect;
      const QString problem = field_out_of_sight(view_of(field), label_rect, field_rect);
      if (!problem.isEmpty()) return problem;
      if (problem_before.isEmpty() && page_offset(w) != offset_before)
        return QStringLiteral("the page moved from %1,%2 to %3,%4 for a field already in sight")
            .arg(offset_before.x())
            .arg(offset_before.y())
            .arg(page_offset(w).x())
            .arg(page_offset(w).y());
      return QString();
    };

    page->symbol_input->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    int visited = 0;
    for (bool forward : {true, false}) {
      for (int step = 0; step < 80; ++step) {
        QWidget *next = forward ? QApplication::focusWidget()->nextInFocusChain()
                                : QApplication::focusWidget()->previousInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus && next->isVisible() && next->isEnabled()))
          next = forward ? next->nextInFocusChain() : next->previousInFocusChain();
        const QString before =
            next ? field_out_of_sight(view_of(next), label_of(next) ? global_rect(label_of(next)) : global_rect(next),
                                      global_rect(next))
                 : QString();
        const QPoint offset_before = page_offset(w);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (!page->isAncestorOf(focused)) break;
        const QString problem = check(focused, before, offset_before);
        QVERIFY2(problem.isEmpty(),
                 qPrintable(describe(focused) + QStringLiteral(" ") +
                            (label_of(focused) ? qobject_cast<QLabel *>(label_of(focused))->text() : QString()) +
                            QStringLiteral(": ") + problem));
        ++visited;
        if (focused ==
            (forward ? static_cast<QWidget *>(page->save_button) : static_cast<QWidget *>(page->symbol_input)))
          break;
      }
    }
    QVERIFY(visited > 2 * page->parameters_inputs.size());
  }

  // Calculate pressed from the keyboard at the right of the page: the result below it is
  // brought into sight, from its left edge, and the focus with it.
  void result_in_sight_after_calculate() {
    MainWindow w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    if (!w.page_scroll_area) QSKIP("the window fits this screen: pages do not scroll");
    ValuationWidget *page = w.valuation_widget;
    w.valuation_button->click();
    page->method_combo->setCurrentText(valuation::method_text(valuation::Method::Pe));
    QCoreApplication::processEvents();
    page->symbol_input->setText(QStringLiteral("AAPL"));
    for (const auto &[label, input] : page->parameters_inputs) qobject_cast<QLineEdit *>(input)->setText("12");
    page->parameters_inputs.last().second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page->calculate_button);
    QTest::keyClick(page->calculate_button, Qt::Key_Space);
    QCoreApplication::processEvents();
    QVERIFY(page->outcome_display->toPlainText().contains(QStringLiteral("Valuation Result")));
    const QRect outcome = global_rect(page->outcome_display);
    const QString problem = field_out_of_sight(page_view(w), outcome, outcome);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The focus is where the view went, not on the button scrolled away.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    const QRect focused = global_rect(focus);
    QVERIFY2(field_out_of_sight(page_view(w), focused, focused).isEmpty(),
             qPrintable(describe(focus) + QStringLiteral(": ") + field_out_of_sight(page_view(w), focused, focused)));
  }

  // Screenshots of every page for a person to look at, when asked for.
  void screenshots() {
    const QString dir = qEnvironmentVariable("KELM_SHOTS_DIR");
    if (dir.isEmpty()) QSKIP("KELM_SHOTS_DIR not set");
    store_some_data();
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString size = QStringLiteral("%1x%2").arg(available_area().width()).arg(available_area().height());
    const char *names[] = {"home", "valuation", "analysis", "balance_sheet", "risk", "progress"};
    for (int page = 0; page < w.stacked_widget->count(); ++page) {
      w.stacked_widget->setCurrentIndex(page);
      QCoreApplication::processEvents();
      QTest::qWait(50);
      QVERIFY(w.grab().save(QStringLiteral("%1/%2_%3.png").arg(dir, size, QString::fromLatin1(names[page]))));
      QScrollArea *area = nullptr;
      for (QWidget *p = w.stacked_widget->parentWidget(); p && !area; p = p->parentWidget())
        area = qobject_cast<QScrollArea *>(p);
      if (area) {
        // The far corner too, scrolled to the end both ways.
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QVERIFY(
            w.grab().save(QStringLiteral("%1/%2_%3_scrolled.png").arg(dir, size, QString::fromLatin1(names[page]))));
        area->horizontalScrollBar()->setValue(0);
        area->verticalScrollBar()->setValue(0);
      }
    }
  }
};

// A laptop's screen of its own.
int main(int argc, char **argv) {
  if (!kelm_test::use_laptop_screen()) return 2;
  QApplication app(argc, argv);
  TestSmallScreen test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_small_screen.moc"
