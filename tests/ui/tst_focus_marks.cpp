// Every control that Tab reaches shows clearly that it has the focus: the pages of the main
// window, the sign-in window and the small dialogs, walked with the Tab key as a user
// without a mouse would, on a laptop's 1280 x 720 screen.
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "item_dialogs.h"
#include "laptop_screen.h"
#include "risk_page_helpers.h"
#include "tab_walk.h"
#include "standin_process.h"
#include "KELM/login_widget.h"
#include "KELM_About/about_dialog.h"
#include "KELM_Settings/settings_dialog.h"
#include "KELM_FinancialPlanning/custom_dialog.h"
#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/symbol_input_dialog.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_RiskAssess/risk_assessment.h"
#include "core/store.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/placement.h"

using namespace kelm;

namespace {

QString name_of(const QWidget *w) {
  QString text;
  if (auto *button = qobject_cast<const QAbstractButton *>(w)) text = button->text();
  if (auto *edit = qobject_cast<const QLineEdit *>(w)) text = edit->placeholderText();
  if (auto *combo = qobject_cast<const QComboBox *>(w)) text = combo->currentText();
  if (text.isEmpty()) text = w->objectName();
  return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text);
}

// The part of `w` in sight (not cut off by a scroll area's view around it); of a tab bar,
// its current tab, which alone takes the focus.
QRect in_sight(QWidget *w) {
  QRect seen = w->visibleRegion().boundingRect();
  if (auto *bar = qobject_cast<QTabBar *>(w)) seen &= bar->tabRect(bar->currentIndex());
  return seen;
}

// The pixels that change strongly between `a` and `b`, and how many of them lie more than
// `depth` pixels inside the box round them all (past a ring drawn on that box's edge).
struct Changes {
  int all = 0;
  int inner = 0;
  QRect box;
};

Changes strong_changes(const QImage &a, const QImage &b, int depth) {
  Changes changes;
  auto strong = [&](int x, int y) {
    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 60;
  };
  if (a.size() != b.size()) return changes;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (strong(x, y)) {
        ++changes.all;
        changes.box |= QRect(x, y, 1, 1);
      }
  const QRect inner = changes.box.adjusted(depth, depth, -depth, -depth);
  for (int y = inner.top(); y <= inner.bottom(); ++y)
    for (int x = inner.left(); x <= inner.right(); ++x)
      if (strong(x, y)) ++changes.inner;
  return changes;
}

// How the focus shows on `w`, which has it now, measured against `w` without it.
struct Mark {
  // Pixels that change strongly, in lines of the control's outline: a line of one
  // pixel round it gives 1, the program's ring of two pixels about 2.
  double rings = 0;
  // Pixels that change strongly well inside the control, in lines of that inner
  // outline: a second mark drawn inside (the style's own focus rectangle) gives 1.
  double inner_rings = 0;
};

Mark focus_mark(QWidget *w) {
  QCoreApplication::processEvents();
  const QRect seen = in_sight(w);
  const QImage focused = kelm_test::drawn_in_window(w, seen);
  w->clearFocus();
  const QImage unfocused = kelm_test::drawn_in_window(w, seen);
  const QString shots = qEnvironmentVariable("KELM_FOCUS_SHOTS");
  if (!shots.isEmpty()) {
    static int n = 0;
    focused.save(QStringLiteral("%1/%2-focused.png").arg(shots).arg(++n));
    unfocused.save(QStringLiteral("%1/%2-unfocused.png").arg(shots).arg(n));
  }
  Mark mark;
  if (seen.isEmpty()) return mark;
  // Four pixels in from the outermost change: past a ring, short of a focus rectangle
  // drawn inside it.
  const Changes changes = strong_changes(focused, unfocused, 4);
  // Only the sides of the control in sight can show a ring.
  QRect whole = w->rect();
  if (auto *bar = qobject_cast<QTabBar *>(w)) whole = bar->tabRect(bar->currentIndex());
  const int outline = (seen.top() == whole.top()) * seen.width() + (seen.bottom() == whole.bottom()) * seen.width() +
                      (seen.left() == whole.left()) * seen.height() + (seen.right() == whole.right()) * seen.height();
  if (outline == 0) return mark;
  mark.rings = double(changes.all) / outline;
  const QRect inner = changes.box.adjusted(4, 4, -4, -4);
  if (inner.width() > 4 && inner.height() > 4) mark.inner_rings = double(changes.inner) / (2 * (inner.width() + inner.height()));
  return mark;
}

// Controls whose focus look is fixed otherwise: the sign-in window's fields mark their
// focus with a darker frame of one pixel and the text cursor.
bool look_of_its_own(const QWidget *w) {
  return qobject_cast<const QLineEdit *>(w) && w->window()->inherits("kelm::LoginWidget");
}

// Presses Tab from the control that has the focus round the whole window, until the
// focus comes back to a control already met; each control met is measured (once over
// all calls, in `measured`) and the focus put back before the next Tab.
QStringList unclear_marks(const QString &where, QSet<QWidget *> *measured, QStringList *reached) {
  QStringList unclear;
  QList<QWidget *> seen;
  for (int step = 0; step < 300; ++step) {
    QWidget *now = QApplication::focusWidget();
    if (!now || seen.contains(now)) break;
    seen << now;
    if (!measured->contains(now) && !look_of_its_own(now)) {
      measured->insert(now);
      *reached << QStringLiteral("%1: %2").arg(where, name_of(now));
      const Mark mark = focus_mark(now);
      if (mark.rings < 1.25)
        unclear << QStringLiteral("%1: %2 shows its focus faintly (%3)").arg(where, name_of(now)).arg(mark.rings, 0, 'f', 2);
      if (mark.inner_rings >= 0.5)
        unclear << QStringLiteral("%1: %2 changes inside: a second mark, or its content moved (%3)")
                       .arg(where, name_of(now))
                       .arg(mark.inner_rings, 0, 'f', 2);
      now->setFocus(Qt::TabFocusReason);
    }
    QTest::keyClick(now, Qt::Key_Tab);
  }
  return unclear;
}

// Shows `dialog` as a window and walks it from its first control.
QStringList unclear_marks_of(QDialog &dialog, const QString &where, QStringList *reached) {
  dialog.show();
  dialog.activateWindow();
  if (!QTest::qWaitForWindowActive(&dialog)) return {where + QStringLiteral(": not shown")};
  QWidget *first = dialog.nextInFocusChain();
  while (first != &dialog && !kelm_test::is_tab_stop(first)) first = first->nextInFocusChain();
  first->setFocus(Qt::TabFocusReason);
  QSet<QWidget *> measured;
  return unclear_marks(where, &measured, reached);
}

// Every finding on a line of its own (a failure message is cut short), then the verdict.
#define report(unclear, reached)                                                                      \
  do {                                                                                                \
    if (!(unclear).isEmpty())                                                                         \
      qWarning().noquote() << (unclear).join(u'\n') << "\nreached:\n" << (reached).join(u'\n');     \
    QVERIFY2((unclear).isEmpty(), qPrintable(QStringLiteral("%1 unclear focus marks").arg((unclear).size()))); \
  } while (false)

}  // namespace

class TestFocusMarks : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }

  // Every page opened from the sidebar and walked with Tab from its first control round
  // the whole window (the sidebar too).
  void every_tab_stop_of_the_pages_shows_its_focus() {
    MainWindow w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.toggle_dropdown();
    const QList<QPushButton *> openers = {w.home_button,             w.valuation_button,
                                          w.analysis_button,         w.planning_option1_button,
                                          w.planning_option2_button, w.planning_option3_button};
    QStringList unclear, reached;
    QSet<QWidget *> measured;
    for (int page = 0; page < w.stacked_widget->count(); ++page) {
      openers[page]->click();
      QCOMPARE(w.stacked_widget->currentIndex(), page);
      QWidget *current = w.stacked_widget->currentWidget();
      QWidget *first = nullptr;
      for (QWidget *c = w.nextInFocusChain(); c != &w && !first; c = c->nextInFocusChain())
        if (current->isAncestorOf(c) && kelm_test::is_tab_stop(c)) first = c;
      if (!first) continue;
      first->setFocus(Qt::TabFocusReason);
      ui::bring_into_view(first);
      unclear << unclear_marks(QStringLiteral("page %1").arg(page), &measured, &reached);
    }
    // A questionnaire from the stand-in service, with its answers and Submit.
    StandinProcess standin;
    QVERIFY2(standin.is_running(), qPrintable(standin.error()));
    qputenv("KELM_SURVEY_BASE_URL", (standin.base_url() + "/surveys").toUtf8());
    openers[4]->click();
    capacity_button(*w.riskassessment_widget)->click();
    QTRY_VERIFY(on_survey_view(*w.riskassessment_widget));
    QVERIFY(!question_cards(*w.riskassessment_widget).isEmpty());
    {
      QWidget *survey = w.riskassessment_widget;
      QWidget *first = nullptr;
      for (QWidget *c = w.nextInFocusChain(); c != &w && !first; c = c->nextInFocusChain())
        if (survey->isAncestorOf(c) && kelm_test::is_tab_stop(c) && !measured.contains(c)) first = c;
      QVERIFY(first);
      first->setFocus(Qt::TabFocusReason);
      ui::bring_into_view(first);
      unclear << unclear_marks(QStringLiteral("questionnaire"), &measured, &reached);
    }
    // The statement tables with Add Period and each tab's New.
    openers[2]->click();
    QWidget *statements = w.analysis_widget->main_widget;
    w.analysis_widget->stack->setCurrentWidget(statements);
    QCoreApplication::processEvents();
    QWidget *first = nullptr;
    for (QWidget *c = w.nextInFocusChain(); c != &w && !first; c = c->nextInFocusChain())
      if (statements->isAncestorOf(c) && kelm_test::is_tab_stop(c)) first = c;
    QVERIFY(first);
    first->setFocus(Qt::TabFocusReason);
    ui::bring_into_view(first);
    const qsizetype before = reached.size();
    unclear << unclear_marks(QStringLiteral("statements"), &measured, &reached);
    QVERIFY(reached.size() > before);
    report(unclear, reached);
  }

  void every_tab_stop_of_the_dialogs_shows_its_focus_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Add Asset") << "asset";
    QTest::newRow("Add Liability") << "liability";
    QTest::newRow("symbol") << "symbol";
    QTest::newRow("notice") << "notice";
    QTest::newRow("sign-in") << "sign-in";
    QTest::newRow("Settings") << "settings";
    QTest::newRow("About") << "about";
  }
  void every_tab_stop_of_the_dialogs_shows_its_focus() {
    QFETCH(QString, dialog);
    QStringList reached, unclear;
    const QFont font = ui::custom_font(24);
    if (dialog == QLatin1String("asset") || dialog == QLatin1String("liability")) {
      auto item = kelm_test::make_dialog(dialog == QLatin1String("asset") ? kelm_test::Kind::Asset
                                                                          : kelm_test::Kind::Liability);
      unclear = unclear_marks_of(*item, dialog, &reached);
    } else if (dialog == QLatin1String("symbol")) {
      SymbolInputDialog symbol(font);
      unclear = unclear_marks_of(symbol, dialog, &reached);
    } else if (dialog == QLatin1String("settings")) {
      Settings settings;
      unclear = unclear_marks_of(settings, dialog, &reached);
    } else if (dialog == QLatin1String("about")) {
      AboutDialog about(QStringLiteral("1.0.0"));
      unclear = unclear_marks_of(about, dialog, &reached);
    } else if (dialog == QLatin1String("notice")) {
      planning::CustomDialog notice(QString::fromLatin1(planning::kNoticeImage), QStringLiteral("Input Error"), font,
                                    nullptr, QStringLiteral("Please enter valid numbers."));
      unclear = unclear_marks_of(notice, dialog, &reached);
    } else {
      LoginWidget login;
      login.show();
      login.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&login));
      QWidget *first = login.nextInFocusChain();
      while (!kelm_test::is_tab_stop(first)) first = first->nextInFocusChain();
      first->setFocus(Qt::TabFocusReason);
      QSet<QWidget *> measured;
      unclear = unclear_marks(dialog, &measured, &reached);
    }
    QVERIFY(!reached.isEmpty());
    report(unclear, reached);
  }
};

// A laptop's screen of its own.
int main(int argc, char **argv) {
  if (!kelm_test::use_laptop_screen()) return 2;
  QApplication app(argc, argv);
  TestFocusMarks test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_focus_marks.moc"
