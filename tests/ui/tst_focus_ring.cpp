// The orange focus ring shows where the keyboard is: after Tab on every kind of control,
// never after a mouse press, never on a notice that a click opened; one ring per control.
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "item_dialogs.h"
#include "modal_helpers.h"
#include "tab_walk.h"
#include "KELM/login_widget.h"
#include "KELM_About/about_dialog.h"
#include "KELM_FinancialPlanning/custom_dialog.h"
#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "core/statement_metrics.h"
#include "core/store.h"
#include "ui/common/focus_ring_style.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

namespace {

bool orange(QRgb p) {
  return qRed(p) > 200 && qGreen(p) > 100 && qGreen(p) < 200 && qBlue(p) < 90 && qRed(p) - qGreen(p) > 50;
}

// Pixels of the ring's colour on and just round `w`, as it shows in its window.
int orange_pixels(QWidget *w) {
  const QImage image = kelm_test::drawn_in_window(w);
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += orange(image.pixel(x, y));
  return count;
}

// Closes the list a press on a combo box opened, as a click beside it would; the window
// is active again after it.
void close_popup(QWidget *control) {
  auto *combo = qobject_cast<QComboBox *>(control);
  if (!combo) return;
  combo->hidePopup();
  QTRY_VERIFY(!QApplication::activePopupWidget());
  combo->window()->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(combo->window()));
  QTRY_VERIFY(QApplication::focusWidget());
}

// Presses Tab from wherever the focus is until it lands on `target`, at least once: a
// control that a click focused is reached again from the others.
bool tab_to(QWidget *window, QWidget *target) {
  QStringList met;
  for (int press = 0; press < 80; ++press) {
    if (press > 0 && QApplication::focusWidget() == target) return true;
    QWidget *from = QApplication::focusWidget();
    met << (from ? QString::fromLatin1(from->metaObject()->className()) + QLatin1Char(' ') + from->objectName()
                 : QStringLiteral("none"));
    if (press == 79) qWarning().noquote() << "Tab met:" << met.join(QStringLiteral(", "));
    QTest::keyClick(from ? from : window, Qt::Key_Tab);
    QCoreApplication::processEvents();
  }
  return QApplication::focusWidget() == target;
}

// Balance-sheet history of a few periods, enough for the statement tables to show their
// rows and "+" buttons.
Json history() {
  QStringList fields;
  for (const QString &statement : statements::statement_names()) fields << statements::db_fields(statement);
  Json records = Json::array();
  for (int p = 0; p < 4; ++p) {
    Json record = Json::object();
    record["report_date"] = QStringLiteral("2024-%1-28").arg(12 - 3 * p, 2, 10, QLatin1Char('0')).toStdString();
    for (const QString &field : fields) record[field.toStdString()] = 1000.0 + p;
    records.push_back(std::move(record));
  }
  Json data = Json::object();
  for (const QString &statement : statements::statement_names()) data[statement.toStdString()] = records;
  return data;
}

// The sign-in window's "Forgot Password?" (the link label has no type of its own to find
// it by).
QLabel *forgot_link(QWidget *login) {
  for (QLabel *label : login->findChildren<QLabel *>())
    if (label->text().contains(QStringLiteral("Forgot Password?"))) return label;
  return nullptr;
}

QPushButton *button_named(QWidget *window, const QString &text) {
  for (QPushButton *button : window->findChildren<QPushButton *>())
    if (button->text() == text) return button;
  return nullptr;
}

// One control of each kind in the window the program shows it in; `window` owns it.
struct Place {
  std::unique_ptr<QWidget> window;
  QWidget *control = nullptr;
};

Place place_of(const QString &kind) {
  Place place;
  if (kind == QLatin1String("button") || kind == QLatin1String("combo") || kind == QLatin1String("line edit")) {
    auto dialog = kelm_test::make_dialog(kelm_test::Kind::Asset);
    if (kind == QLatin1String("button")) place.control = button_named(dialog.get(), QStringLiteral("Cancel"));
    if (kind == QLatin1String("combo")) place.control = kelm_test::type_combo(*dialog);
    if (kind == QLatin1String("line edit")) place.control = dialog->findChild<QLineEdit *>();
    place.window = std::move(dialog);
  } else if (kind == QLatin1String("check box") || kind == QLatin1String("link label")) {
    auto login = std::make_unique<LoginWidget>();
    if (kind == QLatin1String("check box")) place.control = login->remember_me;
    if (kind == QLatin1String("link label")) place.control = forgot_link(login.get());
    place.window = std::move(login);
  } else if (kind == QLatin1String("tab title")) {
    auto about = std::make_unique<AboutDialog>(QStringLiteral("1.0.0"));
    place.control = about->tab_contact->label;
    place.window = std::move(about);
  } else if (kind == QLatin1String("tree plus")) {
    auto page = std::make_unique<FinancialPredictionWidget>();
    page->populate_tables(history());
    page->stack->setCurrentWidget(page->main_widget);
    FinancialTableWidget *sheet = page->balance_sheet_tab;
    page->tabs->setCurrentWidget(sheet);
    for (QTreeWidgetItem *item : sheet->all_items())
      if (auto *plus = qobject_cast<QPushButton *>(sheet->tree->itemWidget(item, 0)); plus && !place.control)
        place.control = plus;
    place.window = std::move(page);
  } else if (kind == QLatin1String("message box")) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Notice"),
                                             QStringLiteral("Saved."), QMessageBox::Ok | QMessageBox::Cancel);
    place.control = box->button(QMessageBox::Cancel);
    place.window = std::move(box);
  }
  return place;
}

}  // namespace

class TestFocusRing : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { ui::use_focus_ring_style(); }

  void init() {
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
  }

  // A window the user comes back to gets back the focus it had, and its view stays where
  // the user scrolled it, away from the focused field.
  void coming_back_to_a_window_keeps_its_view() {
    QWidget window;
    auto *area = new QScrollArea(&window);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    auto *field = new QLineEdit;
    column->addWidget(field);
    column->addSpacing(2000);
    area->setWidget(inner);
    area->resize(300, 300);
    window.resize(300, 300);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_A);
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY(bar->value() > 0);
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(bar->value(), bar->maximum());
  }

  void ring_for_the_keyboard_only_data() {
    QTest::addColumn<QString>("kind");
    for (const char *kind :
         {"button", "check box", "combo", "line edit", "link label", "tab title", "tree plus", "message box"})
      QTest::newRow(kind) << QString::fromLatin1(kind);
  }
  void ring_for_the_keyboard_only() {
    QFETCH(QString, kind);
    Place place = place_of(kind);
    QVERIFY(place.window && place.control);
    QWidget *control = place.control;
    QVERIFY(kelm_test::show_active(place.window.get()));
    QVERIFY(control->isVisible());

    // A press and a release off the control, which so does nothing else.
    QTest::mousePress(control, Qt::LeftButton, {}, control->rect().center());
    close_popup(control);
    QCoreApplication::processEvents();
    QCOMPARE(orange_pixels(control), 0);
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(-20, -20));
    QCOMPARE(orange_pixels(control), 0);

    QVERIFY(tab_to(place.window.get(), control));
    QVERIFY2(orange_pixels(control) > 30, qPrintable(QString::number(orange_pixels(control))));
    const QString shots = qEnvironmentVariable("KELM_FOCUS_SHOTS");
    if (!shots.isEmpty()) kelm_test::drawn_in_window(control).save(QStringLiteral("%1/%2-tab.png").arg(shots, kind));

    // A press on the control that has the ring takes it away.
    QTest::mousePress(control, Qt::LeftButton, {}, control->rect().center());
    close_popup(control);
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(-20, -20));
    QCOMPARE(orange_pixels(control), 0);
    if (!shots.isEmpty())
      kelm_test::drawn_in_window(control).save(QStringLiteral("%1/%2-click.png").arg(shots, kind));
  }

  // A notice or a message box that opens under the mouse, after a click, shows no ring on
  // its button; opened from the keyboard, it does.
  void box_opened_by_a_click_has_no_ring_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("by_keys");
    QTest::newRow("notice, click") << "notice" << false;
    QTest::newRow("notice, Space") << "notice" << true;
    QTest::newRow("message box, click") << "message box" << false;
    QTest::newRow("message box, Space") << "message box" << true;
  }
  void box_opened_by_a_click_has_no_ring() {
    QFETCH(QString, box);
    QFETCH(bool, by_keys);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    auto *opener = new QPushButton(QStringLiteral("Save"));
    layout->addWidget(field);
    layout->addWidget(opener);
    connect(opener, &QPushButton::clicked, &window, [&] {
      if (box == QLatin1String("notice"))
        planning::CustomDialog(QString::fromLatin1(planning::kNoticeImage), QStringLiteral("Input Error"),
                               ui::custom_font(24), &window, QStringLiteral("Please enter valid numbers."))
            .exec();
      else
        ui::MessageBoxes::show(&window, ui::BoxKind::Information, QStringLiteral("Saved"), QStringLiteral("Saved."),
                               QMessageBox::Ok, QMessageBox::Ok, Qt::PlainText);
    });
    QVERIFY(kelm_test::show_active(&window));
    int rings = -1;
    bool focused = false;
    when_dialog_opens([&](QDialog *dialog) {
      QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
      QWidget *button = QApplication::focusWidget();
      focused = qobject_cast<QPushButton *>(button) != nullptr;
      rings = orange_pixels(button);
      const QString shots = qEnvironmentVariable("KELM_FOCUS_SHOTS");
      if (!shots.isEmpty())
        dialog->grab().save(QStringLiteral("%1/%2-%3.png").arg(shots, box, by_keys ? "keys" : "click"));
      dialog->reject();
    });
    if (by_keys) {
      QVERIFY(tab_to(&window, opener));
      QTest::keyClick(opener, Qt::Key_Space);
    } else {
      QTest::mouseClick(opener, Qt::LeftButton);
    }
    QTRY_VERIFY(rings >= 0);
    QVERIFY(focused);
    if (by_keys)
      QVERIFY2(rings > 30, qPrintable(QString::number(rings)));
    else
      QCOMPARE(rings, 0);
  }

  // A cell of the item dialogs' period table reached by Tab wears the ring, and it is the
  // only mark: the table round it is not ringed as well.
  void period_cell_has_the_only_ring() {
    for (const kelm_test::Kind kind : {kelm_test::Kind::Asset, kelm_test::Kind::Liability}) {
      auto dlg = kelm_test::make_dialog(kind);
      kelm_test::set_type(*dlg, kelm_test::type_combo(*dlg)->count() - 1);
      QTableWidget *table = dlg->cash_flow_table;
      QVERIFY(table);
      QVERIFY(kelm_test::show_active(dlg.get()));
      QVERIFY(tab_to(dlg.get(), table));
      const QRect cell = table->visualRect(table->currentIndex());
      QVERIFY(cell.isValid());
      const QImage image = kelm_test::drawn_in_window(table);
      // drawn_in_window grabs four pixels round the widget; the cell as it lies in the image.
      const QRect in_image =
          QRect(table->viewport()->mapTo(table, cell.topLeft()) + QPoint(4, 4), cell.size());
      int in_cell = 0, outside = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (orange(image.pixel(x, y))) ++(in_image.contains(x, y) ? in_cell : outside);
      const QString shots = qEnvironmentVariable("KELM_FOCUS_SHOTS");
      if (!shots.isEmpty()) image.save(QStringLiteral("%1/period-cell-%2.png").arg(shots).arg(int(kind)));
      QVERIFY2(in_cell > 30, qPrintable(QString::number(in_cell)));
      QCOMPARE(outside, 0);
    }
  }

  // "Forgot Password?" after Tab: one ring that hugs the link, and no second mark (the
  // text's dotted outline round the chosen link) inside it.
  void link_has_one_ring_that_fits_it() {
    LoginWidget login;
    QLabel *link = forgot_link(&login);
    QVERIFY(link);
    QVERIFY(kelm_test::show_active(&login));
    QVERIFY(tab_to(&login, link));
    const QImage focused = kelm_test::drawn_in_window(link);
    link->clearFocus();
    const QImage unfocused = kelm_test::drawn_in_window(link);
    QCOMPARE(focused.size(), unfocused.size());
    QRect ring;
    int other_marks = 0;
    for (int y = 0; y < focused.height(); ++y)
      for (int x = 0; x < focused.width(); ++x) {
        const QRgb p = focused.pixel(x, y), q = unfocused.pixel(x, y);
        const int change =
            std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        if (change <= 60) continue;
        // The ring, anti-aliased against the background: red leads, blue trails.
        if (qRed(p) >= qGreen(p) && qGreen(p) >= qBlue(p) && qRed(p) > 150)
          ring |= QRect(x, y, 1, 1);
        else
          ++other_marks;
      }
    QVERIFY(!ring.isEmpty());
    QCOMPARE(other_marks, 0);
    const QFontMetrics metrics(link->font());
    const QSize text(metrics.horizontalAdvance(QStringLiteral("Forgot Password?")), metrics.height());
    // Round the text: the ring's own width and the text's margin on each side.
    QVERIFY2(ring.width() <= text.width() + 14 && ring.height() <= text.height() + 10,
             qPrintable(QStringLiteral("ring %1 x %2 round a link of %3 x %4")
                            .arg(ring.width())
                            .arg(ring.height())
                            .arg(text.width())
                            .arg(text.height())));
  }
};

QTEST_MAIN(TestFocusRing)
#include "tst_focus_ring.moc"
