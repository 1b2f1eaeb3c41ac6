// test-locales: C de_DE.UTF-8
// The balance-sheet item dialogs and their notice: the rows of every type, the parameters
// handed to the page, the checks on Confirm, the period table's limit, dragging, centring,
// and the ways a run ends.
#include <QtTest>

#include <QComboBox>
#include <QFormLayout>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <QAbstractItemView>
#include <QHeaderView>

#include "item_dialogs.h"
#include "tab_walk.h"
#include "KELM_FinancialPlanning/custom_dialog.h"
#include "ui/common/fonts.h"

using kelm::AssetInputDialog;
using kelm::ItemInputDialog;
using kelm::LiabilityInputDialog;
using kelm::planning::CustomDialog;

namespace {

using kelm_test::Kind;
using kelm_test::make_dialog;
using kelm_test::set_type;
using kelm_test::type_combo;

// One row of the parameters form as read back from the layout. The field side holds either a
// widget or a nested layout, so at most one of the two pointers is set. Both are borrowed from the
// dialog and go stale when a type change rebuilds the form, so read the rows again after set_type.
struct Row {
  // Stays empty when the row has no QLabel on its label side.
  QString label;
  QWidget *field = nullptr;
  // Set for the period table's row, whose table and "+" button sit side by side in a layout of
  // their own.
  QLayout *field_layout = nullptr;
};

// Reads the form through its layout rather than through the dialog's members, so the tests see
// what is laid out and in which order.
QList<Row> form_rows(ItemInputDialog &dlg) {
  QList<Row> rows;
  QFormLayout *form = dlg.parameters_layout;
  for (int r = 0; r < form->rowCount(); ++r) {
    Row row;
    if (QLayoutItem *label = form->itemAt(r, QFormLayout::LabelRole))
      if (auto *l = qobject_cast<QLabel *>(label->widget())) row.label = l->text();
    // itemAt gives null for an empty side of a row, and the item's widget() is null when it holds
    // a layout; both cases leave the Row's defaults in place.
    if (QLayoutItem *field = form->itemAt(r, QFormLayout::FieldRole)) {
      row.field = field->widget();
      row.field_layout = field->layout();
    }
    rows.append(row);
  }
  return rows;
}

// The rows whose field is a line edit, top to bottom. A combo or the period table is skipped, so a
// position here is not a row number: Financial Capitals has six rows but five inputs, and input 1
// is "Interest Rate (%):" from form row 2.
QList<QLineEdit *> line_inputs(ItemInputDialog &dlg) {
  QList<QLineEdit *> inputs;
  for (const Row &row : form_rows(dlg))
    if (auto *edit = qobject_cast<QLineEdit *>(row.field)) inputs.append(edit);
  return inputs;
}

// Puts one text into each line input of the current type. The item name lies outside the
// parameters form and is not among them; a custom type takes a single text, its future value,
// because the table is filled by set_table.
void fill(ItemInputDialog &dlg, const QStringList &texts) {
  const QList<QLineEdit *> inputs = line_inputs(dlg);
  // Keeps the indexing below in range, and catches a data row written for another type. A failure
  // here leaves this helper, and the calling test is marked as failed.
  QCOMPARE(inputs.size(), texts.size());
  for (qsizetype i = 0; i < texts.size(); ++i) inputs[i]->setText(texts[i]);
}

// Fills the period table row by row. Rows are added until there are enough but none are removed,
// so call it on a table that has no more rows than `flows`, such as the one-row table a type
// change gives. `rates` needs as many entries as `flows`, and both must stay within the table's
// limit of 30.
void set_table(ItemInputDialog &dlg, const QStringList &flows, const QStringList &rates) {
  QTableWidget *table = dlg.cash_flow_table;
  while (table->rowCount() < flows.size()) dlg.add_cash_flow_row();
  // Both cells of a row already hold an item with "0" when the row is made, which is why item()
  // can be used here without creating one.
  for (qsizetype r = 0; r < flows.size(); ++r) {
    table->item(int(r), 0)->setText(flows[r]);
    table->item(int(r), 1)->setText(rates[r]);
  }
}

// The parameters as compact JSON text. Comparing text rather than values also pins the order of
// the keys and the fact that numbers are handed on as strings.
QString dumped(const kelm::Json &j) { return QString::fromStdString(j.dump()); }

// Builds a button event for the dialog itself. `button` is the one that changed and `buttons`
// those held after the change, so a right release with the left still down is RightButton with
// LeftButton.
QMouseEvent mouse(QEvent::Type type, ItemInputDialog &dlg, QPoint local, Qt::MouseButton button,
                  Qt::MouseButtons buttons) {
  return QMouseEvent(type, QPointF(local), QPointF(dlg.mapToGlobal(local)), button, buttons, Qt::NoModifier);
}

// Takes a global point because the dialog moves under the pointer during a drag. The local point
// is worked out from where the dialog stands now, so build each move after the one before it has
// been delivered.
QMouseEvent move_event(ItemInputDialog &dlg, QPoint global, Qt::MouseButtons buttons) {
  return QMouseEvent(QEvent::MouseMove, QPointF(dlg.mapFromGlobal(global)), QPointF(global), Qt::NoButton, buttons,
                     Qt::NoModifier);
}

// A point of the bare white panel: inside the frame, left of the title, above the form.
QPoint bare_panel_point(ItemInputDialog &dlg) { return dlg.frame->mapTo(&dlg, QPoint(5, 5)); }

// A child's centre in the dialog's coordinates, the form that mouse() expects.
QPoint centre_of(ItemInputDialog &dlg, QWidget *w) { return w->mapTo(&dlg, w->rect().center()); }

// Uses the dialog's size at the time of the call, so ask for it after a type change has resized
// the dialog, not before.
QPoint expected_position(ItemInputDialog &dlg) {
  return kelm::centred_position(QGuiApplication::primaryScreen()->availableGeometry(), dlg.size());
}

// Presses the first push button of the active modal dialog whose text is `text`.
void press_modal_button_later(const QString &text) {
  // exec() blocks its caller, so the press has to be queued first; the zero timer then fires
  // inside the dialog's own event loop. Call this helper before exec(), not after.
  QTimer::singleShot(0, [text] {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) return;
    for (QPushButton *b : modal->findChildren<QPushButton *>())
      if (b->text() == text) {
        // The search ends with the first match: the click may close the dialog, and the list of
        // buttons should not be walked any further after that.
        QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
  });
}

// Queued for the same reason as the button press: the key has to arrive while exec() is running,
// and it goes to whichever modal dialog is open by then.
void press_escape_later() {
  QTimer::singleShot(0, [] {
    if (QWidget *modal = QApplication::activeModalWidget()) QTest::keyClick(modal, Qt::Key_Escape);
  });
}

// WCAG contrast ratio of two colours (1 to 21).
double contrast(const QColor &a, const QColor &b) {
  // Undoes the screen's gamma for each channel, then weighs the three by how bright the eye takes
  // them to be. redF() and its fellows run from 0 to 1, so white gives 1 and black 0.
  auto luminance = [](const QColor &c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  // The added 0.05 keeps the division defined for black: white on black gives 1.05 / 0.05 = 21,
  // and two equal colours give 1.
  const double la = luminance(a) + 0.05;
  const double lb = luminance(b) + 0.05;
  // The lighter colour goes on top, so the order of the arguments does not matter.
  return la > lb ? la / lb : lb / la;
}

// Contrast of the current entry of an open pop-up as it is drawn: its most common colour
// (the background) against the colour that stands out most from it (the text).
double drawn_contrast(QComboBox *combo) {
  // The pop-up must be open and its current entry set before this is called, since the colours are
  // read from the picture of the list and not from its palette or style sheet.
  QAbstractItemView *view = combo->view();
  const QImage image = view->viewport()->grab().toImage();
  // visualRect is in the viewport's coordinates, the same as the grabbed picture's at a device
  // pixel ratio of 1. Cutting it to the picture keeps pixel() inside the image when the entry is
  // partly scrolled out.
  const QRect r = view->visualRect(view->currentIndex()).intersected(image.rect());
  QHash<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[image.pixel(x, y)];
  QRgb background = 0;
  // Starts below any real count, so the first colour met is taken and later ones have to beat it.
  int most = -1;
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > most) most = it.value(), background = it.key();
  // 1.0 is the contrast of a colour with itself. An entry drawn in one colour, or one with no
  // visible pixels, therefore returns 1.0 and fails the caller's threshold.
  double best = 1.0;
  // Smoothed letter edges give many blends between text and background. Taking the largest
  // contrast passes over them and finds the solid strokes of the text.
  for (auto it = counts.begin(); it != counts.end(); ++it)
    best = std::max(best, contrast(QColor(background), QColor(it.key())));
  return best;
}

// The widgets that Tab visits, from the name input round to the last one.
QList<QWidget *> tab_chain(ItemInputDialog &dlg) {
  // Follows Qt's focus chain, which is a ring, so the walk stops when it is back at the name
  // input. It works on a dialog that has not been shown, as no key is pressed.
  QList<QWidget *> chain{dlg.item_name_input};
  // The chain also holds widgets Tab passes by. Kept are those that accept Tab, are enabled, would
  // be visible with the dialog, and belong to its own window, which leaves out the insides of a
  // combo's pop-up.
  for (QWidget *w = dlg.item_name_input->nextInFocusChain(); w && w != dlg.item_name_input; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&dlg) && w->isEnabled() && w->window() == &dlg) chain << w;
  return chain;
}

// Where the focus is, by name; a cell of the period table by its row and column.
QString focus_name(ItemInputDialog &dlg) {
  // Gives short names so that a whole walk can be compared as one list of strings.
  QWidget *focus = QApplication::focusWidget();
  // Tested first because a null focus would compare equal to a dialog pointer that is null.
  if (!focus) return QStringLiteral("nothing");
  // The table as a whole has the focus and its cells do not, so the place is read from the current
  // index. While a cell is being edited the focus is in the editor, and the name is the editor's
  // class.
  if (focus == dlg.cash_flow_table) {
    const QModelIndex at = dlg.cash_flow_table->currentIndex();
    return QStringLiteral("cell %1,%2").arg(at.row()).arg(at.column());
  }
  if (focus == dlg.item_name_input) return QStringLiteral("name");
  if (focus == type_combo(dlg)) return QStringLiteral("type");
  if (focus == dlg.add_period_button) return QStringLiteral("+");
  if (focus == dlg.future_value_input) return QStringLiteral("future");
  if (focus == dlg.cancel_button) return QStringLiteral("Cancel");
  if (focus == dlg.confirm_button) return QStringLiteral("Confirm");
  // The inputs of the current type have no name of their own here and are told by class.
  return QString::fromLatin1(focus->metaObject()->className());
}

// The places `key` (with `modifiers`) takes the focus to, one press each, `presses` times.
QStringList walk(ItemInputDialog &dlg, Qt::Key key, int presses, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Returns the place reached after each press, without the starting place. The window has to be
  // active beforehand, or there is no focus widget to send the key to.
  QStringList seen;
  for (int i = 0; i < presses; ++i) {
    // The focus widget is looked up anew for each press, so the key goes where the last one led.
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QCoreApplication::processEvents();
    seen << focus_name(dlg);
  }
  return seen;
}

// Pixels of the focus ring's orange in `image`.
int orange_pixels(const QImage &image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A range rather than one exact colour, so that smoothed edges of the ring count too. (255,
      // 150, 0) is counted; white fails on blue, and a pure red fails on green.
      if (c.red() > 200 && c.green() > 110 && c.green() < 190 && c.blue() < 90) ++n;
    }
  return n;
}

}  // namespace

// Lets the data tables carry a Kind in addColumn and QFETCH. The macro specialises a Qt template,
// so it has to stand at global scope, after the namespace above is closed.
Q_DECLARE_METATYPE(Kind)

class TestItemDialogs : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test and before each of its data rows. The answerer stands in for the user,
  // so a notice opened by validate_inputs returns at once instead of blocking the test; clearing
  // the record makes shown().size() count this row's notices alone.
  void init() {
    CustomDialog::set_answerer([](CustomDialog &) { return int(QDialog::Accepted); });
    CustomDialog::clear_shown();
  }
  // Also undoes the setting after a test that failed half way, so that no answerer is left over
  // between tests.
  void cleanup() { CustomDialog::set_answerer(nullptr); }

  // --- the notice -------------------------------------------------------------------

  void notice_is_built_as_described() {
    QWidget parent;
    // The short form of the constructor: no button text and no message. It has to give a "Done"
    // button and build no message area.
    CustomDialog notice(QString::fromLatin1(kelm::planning::kNoticeImage), QStringLiteral("Sheet Saved"),
                        kelm::ui::custom_font(24), &parent);
    QCOMPARE(notice.size(), QSize(300, 300));
    // Equal minimum, maximum and current sizes make the notice a fixed 300 by 300, which a layout
    // or a long text cannot change.
    QCOMPARE(notice.minimumSize(), QSize(300, 300));
    QCOMPARE(notice.maximumSize(), QSize(300, 300));
    // Masked to the one bit, because the flags also carry the window type, which the next line
    // checks separately.
    QCOMPARE(notice.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    QCOMPARE(notice.windowType(), Qt::Dialog);
    QCOMPARE(notice.windowTitle(), QString());
    QCOMPARE(notice.parentWidget(), &parent);
    QCOMPARE(notice.title_label->text(), QStringLiteral("Sheet Saved"));
    // The font handed in is asked for at 24 points, yet the title is to be 16 and the button 12:
    // the notice takes the family from its argument and sets its own sizes.
    QCOMPARE(notice.title_label->font().pointSize(), 16);
    QCOMPARE(notice.title_label->font().family(), kelm::ui::custom_font(24).family());
    QCOMPARE(notice.button->text(), QStringLiteral("Done"));
    QCOMPARE(notice.button->font().pointSize(), 12);
    QCOMPARE(notice.button->size(), QSize(100, 40));
    // With no message there is no scroll area at all, rather than an empty one.
    QVERIFY(!notice.message_area);
    QVERIFY(notice.message_lines.isEmpty());
    QVERIFY(!notice.image_label->pixmap().isNull());

    CustomDialog with_message(QStringLiteral("images/talk-warning.png"), QStringLiteral("Input Error"),
                              kelm::ui::custom_font(24), QStringLiteral("OK"), nullptr,
                              QStringLiteral("Item Name is required.\nPlease enter valid numeric values.\n"));
    QCOMPARE(with_message.button->text(), QStringLiteral("OK"));
    QVERIFY(with_message.message_area);
    // The closing newline must not count as a line: "A.\nB.\n" splits into three pieces, the last
    // of them empty, and gives two labels.
    QCOMPARE(with_message.message_lines.size(), 2);
    QCOMPARE(with_message.message_lines[0]->text(), QStringLiteral("Item Name is required."));
    QCOMPARE(with_message.message_lines[1]->text(), QStringLiteral("Please enter valid numeric values."));
    // Messages quote what the user typed, as in "abc" is not a number. Plain text keeps typed
    // angle brackets from being read as markup.
    for (const QLabel *line : with_message.message_lines) QCOMPARE(line->textFormat(), Qt::PlainText);
    QCOMPARE(with_message.size(), QSize(300, 300));

    // A title wider than the notice does not stretch it once laid out and shown.
    CustomDialog long_title(QString::fromLatin1(kelm::planning::kNoticeImage),
                            QStringLiteral("A title far longer than three hundred pixels of notice"),
                            kelm::ui::custom_font(24));
    // A size check before show() would prove little, since the layout with its minimum widths
    // takes effect once the window is laid out and shown.
    long_title.show();
    QVERIFY(QTest::qWaitForWindowExposed(&long_title));
    QCOMPARE(long_title.size(), QSize(300, 300));
  }

  // The picture is scaled, keeping its shape, until it covers 50 by 50. 100 x 50 already has a
  // short side of 50 and stays; 40 x 80 grows by 1.25 to 50 x 100; 200 x 200 shrinks to 50 x 50.
  void notice_picture_covers_50_by_50_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("wide") << QSize(100, 50) << QSize(100, 50);
    QTest::newRow("tall") << QSize(40, 80) << QSize(50, 100);
    QTest::newRow("square") << QSize(200, 200) << QSize(50, 50);
  }
  void notice_picture_covers_50_by_50() {
    QFETCH(QSize, source);
    QFETCH(QSize, shown);
    // The folder and its picture are deleted at the end of the row, after the notice that was
    // declared later is gone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.png"));
    // The fill gives the file defined pixels to save; the test compares sizes and not colours.
    QImage image(source, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(path));
    CustomDialog notice(path, QStringLiteral("T"), kelm::ui::custom_font(24));
    QCOMPARE(notice.image_label->pixmap().size(), shown);
  }

  void notice_without_picture_still_works() {
    // Takes away the answerer that init() has just set, so that exec() runs a real event loop and
    // the button does the closing.
    CustomDialog::set_answerer(nullptr);
    CustomDialog notice(QStringLiteral("images/no-such-picture.png"), QStringLiteral("Connection Error"),
                        kelm::ui::custom_font(24));
    // A missing file leaves an empty picture, and the notice still has to open and be closable.
    QVERIFY(notice.image_label->pixmap().isNull());
    press_modal_button_later(QStringLiteral("Done"));
    QCOMPARE(notice.exec(), int(QDialog::Accepted));
  }

  // Both ways out of a real notice: its button accepts, Escape rejects. Each notice has its own
  // block, so the first is destroyed before the second opens.
  void notice_closes_by_button_and_escape() {
    CustomDialog::set_answerer(nullptr);
    {
      CustomDialog notice(QString::fromLatin1(kelm::planning::kNoticeImage), QStringLiteral("A"),
                          kelm::ui::custom_font(24));
      press_modal_button_later(QStringLiteral("Done"));
      QCOMPARE(notice.exec(), int(QDialog::Accepted));
    }
    {
      CustomDialog notice(QString::fromLatin1(kelm::planning::kNoticeImage), QStringLiteral("B"),
                          kelm::ui::custom_font(24));
      press_escape_later();
      QCOMPARE(notice.exec(), int(QDialog::Rejected));
    }
    // Notices are recorded in the order they ran, with or without an answerer, and init() emptied
    // the record, so entry 1 is the second notice.
    QCOMPARE(CustomDialog::shown().size(), 2);
    QCOMPARE(CustomDialog::shown().at(1).title, QStringLiteral("B"));
  }

  // --- construction and rows ----------------------------------------------------------

  void dialogs_are_built_as_described_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("tooltip");
    // The order of these lists matters beyond this test: the other tables pick a type by its index
    // here, so index 3 of an asset is Financial Capitals and index 4 of an asset, or 3 of a
    // liability, is the custom one.
    QTest::addColumn<QStringList>("types");
    QTest::newRow("asset") << Kind::Asset << "Add Asset"
                           << "Enter asset name"
                           << "The name of the asset"
                           << QStringList{"Annuity", "Perpetuity", "Growing Cash Inflows", "Financial Capitals",
                                          "Custom Cash Inflow"};
    QTest::newRow("liability") << Kind::Liability << "Add Liability"
                               << "Enter liability name"
                               << "The name of the liability"
                               << QStringList{"Amortizing Loan", "Credit Line-Outstanding Loan", "Future Spending",
                                              "Custom Cash Outflows"};
  }
  void dialogs_are_built_as_described() {
    QFETCH(Kind, kind);
    QFETCH(QString, title);
    QFETCH(QString, placeholder);
    QFETCH(QString, tooltip);
    QFETCH(QStringList, types);
    auto dlg = make_dialog(kind);
    // The frameless hint alone; Qt itself adds the Window type of a parentless widget.
    QCOMPARE(dlg->windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::FramelessWindowHint));
    // A dialog without a parent and without a type of its own is given the Window type by Qt,
    // which is why this is Window here but Dialog for the notice.
    QCOMPARE(dlg->windowType(), Qt::Window);
    // The window's own background is see-through, and the white panel is drawn by the frame, whose
    // style sheet is checked at the end.
    QVERIFY(dlg->testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(!dlg->parentWidget());
    QCOMPARE(dlg->title_label->text(), title);
    QCOMPARE(dlg->title_label->objectName(), QStringLiteral("TitleLabel"));
    QCOMPARE(dlg->item_name_input->placeholderText(), placeholder);
    QCOMPARE(dlg->item_name_input->toolTip(), tooltip);
    QCOMPARE(dlg->custom_font.pointSize(), 10);
    QCOMPARE(dlg->custom_font.family(), kelm::ui::custom_font(24).family());
    QCOMPARE(dlg->item_name_input->font().pointSize(), 10);
    QCOMPARE(dlg->confirm_button->text(), QStringLiteral("Confirm"));
    QCOMPARE(dlg->cancel_button->text(), QStringLiteral("Cancel"));
    QCOMPARE(dlg->confirm_button->font().pointSize(), 10);
    QComboBox *combo = type_combo(*dlg);
    QStringList items;
    // Collecting the entries first lets one comparison check their number, their texts and their
    // order.
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    QCOMPARE(items, types);
    QCOMPARE(combo->currentIndex(), 0);
    // Looks for the exact text in the style sheet, spaces and semicolon included, so reformatting
    // the style sheet can fail this as well as changing a colour.
    QVERIFY(dlg->styleSheet().contains(QStringLiteral("background-color: #007BFF;")));
    QVERIFY(dlg->frame->styleSheet().contains(QStringLiteral("background-color: white;")));
  }

  // What each type shows, written out in full. These texts are also what the Confirm notice builds
  // on: it names a field by its label without the colon.
  void rows_follow_the_type_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("index");
    // label|placeholder|tooltip per line input, in row order; "Return Type:" is the combo.
    QTest::addColumn<QStringList>("rows");
    // Shared by the annuity, the perpetuity and the growing inflows. Financial Capitals has its
    // own wording for the same label and so spells it out.
    const QString start = QStringLiteral("Start Period:|e.g., 0|Periods from present when cash flow starts");
    QTest::newRow("Annuity") << Kind::Asset << 0
                             << QStringList{"Cash Flow Amount:|e.g., 1000|Fixed payment amount per period",
                                            "Discount Rate (%):|e.g., 5|Discount rate in percentage",
                                            "Number of Periods:|e.g., 10|Number of periods", start};
    QTest::newRow("Perpetuity") << Kind::Asset << 1
                                << QStringList{"Cash Flow Amount:|e.g., 1000|Fixed payment amount per period",
                                               "Discount Rate (%):|e.g., 5|Discount rate in percentage", start};
    QTest::newRow("Growing Cash Inflows") << Kind::Asset << 2
                                          << QStringList{"Initial Cash Flow:|e.g., 1000|Initial cash flow amount",
                                                         "Growth Rate (%):|e.g., 3|Growth rate in percentage",
                                                         "Discount Rate (%):|e.g., 5|Discount rate in percentage",
                                                         "Number of Periods:|e.g., 10|Number of periods", start};
    QTest::newRow("Financial Capitals") << Kind::Asset << 3
                                        << QStringList{
                                               "Portfolio Value:|e.g., 50000|Portfolio value",
                                               "Return Type:",
                                               "Interest Rate (%):|e.g., 5|Annual interest rate (%)",
                                               "Discount Rate (%):|e.g., 3|Discount rate (%)",
                                               "Holding Periods:|e.g., 10|Holding periods (years)",
                                               "Start Period:|e.g., 0|Periods from present when investment starts"};
    QTest::newRow("Custom Cash Inflow")
        << Kind::Asset << 4
        << QStringList{"Cash Flows and Rates:",
                       "Future Value:|e.g., 0|Future value at the end of periods (default is 0)"};
    // Loans and credit lines speak of payments, spending has its own text again; the label is
    // "Start Period:" in all of them.
    const QString payments = QStringLiteral("Start Period:|e.g., 0|Number of periods from now when payments start");
    QTest::newRow("Amortizing Loan") << Kind::Liability << 0
                                     << QStringList{"Loan Amount:|e.g., 10000|Total loan amount",
                                                    "Interest Rate (%):|e.g., 5|Annual interest rate in percentage",
                                                    "Loan Term (years):|e.g., 5|Loan term in years", payments};
    QTest::newRow("Credit Line-Outstanding Loan")
        << Kind::Liability << 1
        << QStringList{"Credit Limit:|e.g., 5000|Credit line limit",
                       "Credit Outstanding:|e.g., 2000|Current outstanding balance",
                       "Interest Rate (%):|e.g., 15|Interest rate in percentage", payments};
    QTest::newRow("Future Spending") << Kind::Liability << 2
                                     << QStringList{"Initial Spending Amount:|e.g., 1000|Initial spending amount",
                                                    "Growth Rate (%):|e.g., 3|Growth rate in percentage",
                                                    "Discount Rate (%):|e.g., 5|Discount rate in percentage",
                                                    "Number of Periods:|e.g., 10|Number of periods",
                                                    "Start Period:|e.g., 0|Periods from present when spending starts"};
    QTest::newRow("Custom Cash Outflows")
        << Kind::Liability << 3
        << QStringList{"Cash Flows and Rates:",
                       "Future Value:|e.g., 0|Future value at the end of periods (default is 0)"};
  }
  void rows_follow_the_type() {
    QFETCH(Kind, kind);
    QFETCH(int, index);
    QFETCH(QStringList, rows);
    auto dlg = make_dialog(kind);
    // Start from another type so that the rows are built by a real type change.
    set_type(*dlg, index == 1 ? 2 : 1);
    // The detour matters most for index 0, which a new dialog already shows: choosing it directly
    // would change nothing, while 0, 1, 0 builds its rows afresh.
    set_type(*dlg, index);
    const QList<Row> form = form_rows(*dlg);
    QCOMPARE(form.size(), rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
      // Gives three parts for a line input and one for the other rows, and the branches below rely
      // on that number.
      const QStringList parts = rows[r].split(u'|');
      QCOMPARE(form[r].label, parts[0]);
      if (parts.size() == 3) {
        auto *edit = qobject_cast<QLineEdit *>(form[r].field);
        QVERIFY2(edit, qPrintable(parts[0]));
        QCOMPARE(edit->placeholderText(), parts[1]);
        QCOMPARE(edit->toolTip(), parts[2]);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(edit->font().pointSize(), 10);
        // No validator, because it would swallow keys as they are typed. The text is kept as it is
        // and judged on Confirm.
        QVERIFY(!edit->validator());
      } else if (parts[0] == QStringLiteral("Return Type:")) {
        // Simple interest comes first and is the choice made on opening, so a user who leaves the
        // combo alone gets it.
        auto *combo = qobject_cast<QComboBox *>(form[r].field);
        QVERIFY(combo);
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->itemText(0), QStringLiteral("Simple Interest"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Compound Interest"));
        QCOMPARE(combo->currentText(), QStringLiteral("Simple Interest"));
      } else {
        QVERIFY(form[r].field_layout);
        // data() takes the plain pointer out of the dialog's guarded one, so that both sides of
        // the comparison are ordinary pointers.
        QCOMPARE(form[r].field_layout->itemAt(0)->widget(), dlg->cash_flow_table.data());
        QCOMPARE(form[r].field_layout->itemAt(1)->widget(), dlg->add_period_button.data());
        QTableWidget *table = dlg->cash_flow_table;
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Cash Flow"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Rate (%)"));
        // A custom form opens with one period filled with zeros, so it passes Confirm as soon as
        // it has a name.
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->verticalHeaderItem(0)->text(), QStringLiteral("Period 1"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("0"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("0"));
        QVERIFY(table->minimumHeight() >= 200 && table->minimumWidth() >= 250);
        QCOMPARE(dlg->add_period_button->text(), QStringLiteral("+"));
        QCOMPARE(dlg->add_period_button->size(), QSize(30, 30));
      }
    }
    // The rows of the earlier types are gone, not just out of the layout.
    QList<QWidget *> live;
    // Direct children are the labels, the fields and the two widgets of the nested layout.
    // Searching deeper would also count a table's viewport, headers and scroll bars.
    for (QWidget *w : dlg->parameters_widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) live << w;
    int expected_widgets = 0;
    for (const Row &row : form) {
      // Worked out for the annuity: four rows of label and field, 8 widgets. For a custom type:
      // label, table and "+" in the first row, label and field in the second, 5 in all. A widget
      // left over from an earlier type makes the count too high.
      expected_widgets += 1 + (row.field ? 1 : 0);  // label + field
      if (row.field_layout) expected_widgets += 2;  // table + "+"
    }
    QCOMPARE(live.size(), expected_widgets);
  }

  // Going to another type and back must give a fresh form, with no text remembered.
  void type_change_forgets_typed_values() {
    auto dlg = make_dialog(Kind::Liability);
    fill(*dlg, {"1", "2", "3", "4"});
    set_type(*dlg, 1);
    set_type(*dlg, 0);
    for (QLineEdit *edit : line_inputs(*dlg)) QCOMPARE(edit->text(), QString());

    // The same for the period table: both the added row and the changed cell have to be gone after
    // the round trip.
    set_type(*dlg, 3);
    dlg->add_cash_flow_row();
    dlg->cash_flow_table->item(0, 0)->setText(QStringLiteral("55"));
    set_type(*dlg, 0);
    set_type(*dlg, 3);
    QCOMPARE(dlg->cash_flow_table->rowCount(), 1);
    QCOMPARE(dlg->cash_flow_table->item(0, 0)->text(), QStringLiteral("0"));
  }

  // --- parameters -----------------------------------------------------------------------

  void parameters_by_type_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("index");
    // Texts are in form order without the combo, so Financial Capitals gives value, interest,
    // discount, periods and start.
    QTest::addColumn<QStringList>("texts");  // the line inputs in row order
    QTest::addColumn<QString>("json");
    QTest::newRow("Annuity") << Kind::Asset << 0 << QStringList{"1000", "5", "10", "0"}
                             << R"({"cash_flow":"1000","discount_rate":"5","periods":"10","start_period":"0"})";
    // The dialog hands texts on untouched: spaces, underscores, signs and exponents stay, and
    // turning them into numbers is left to whoever reads the JSON.
    QTest::newRow("Annuity spaces kept")
        << Kind::Asset << 0 << QStringList{" 1000 ", "5", " 10 ", "-1"}
        << R"({"cash_flow":" 1000 ","discount_rate":"5","periods":" 10 ","start_period":"-1"})";
    QTest::newRow("Perpetuity") << Kind::Asset << 1 << QStringList{"1_000", "2.5e0", "3"}
                                << R"({"cash_flow":"1_000","discount_rate":"2.5e0","start_period":"3"})";
    QTest::newRow("Growing Cash Inflows")
        << Kind::Asset << 2 << QStringList{"1000", "3", "5", "10", "2"}
        << R"({"initial_cash_flow":"1000","growth_rate":"3","discount_rate":"5","periods":"10","start_period":"2"})";
    // An empty start period becomes "0" here, and likewise for the two loans, while Future
    // Spending below hands on the empty text. Confirm draws the same line: it accepts an empty
    // start for the first three and refuses it for spending.
    QTest::newRow("Financial Capitals empty start")
        << Kind::Asset << 3 << QStringList{"50000", "5", "3", "10", ""}
        << R"({"portfolio_value":"50000","return_type":"Simple Interest","interest_rate":"5","discount_rate":"3","periods":"10","start_period":"0"})";
    // The table gives two lists of equal length, one entry per row, here from the single zero row.
    // An empty future value becomes "0".
    QTest::newRow("Custom Cash Inflow empty future")
        << Kind::Asset << 4 << QStringList{""} << R"({"cash_flows":["0"],"rates":["0"],"future_value":"0"})";
    QTest::newRow("Custom Cash Inflow future")
        << Kind::Asset << 4 << QStringList{" 12 "} << R"({"cash_flows":["0"],"rates":["0"],"future_value":" 12 "})";
    QTest::newRow("Amortizing Loan empty start")
        << Kind::Liability << 0 << QStringList{"-500", "0", "5", ""}
        << R"({"loan_amount":"-500","interest_rate":"0","periods":"5","start_period":"0"})";
    QTest::newRow("Credit Line empty start")
        << Kind::Liability << 1 << QStringList{"5000", "2000", "15", ""}
        << R"({"credit_limit":"5000","current_balance":"2000","interest_rate":"15","start_period":"0"})";
    QTest::newRow("Future Spending empty start stays empty")
        << Kind::Liability << 2 << QStringList{"1000", "3", "5", "10", ""}
        << R"({"initial_cash_flow":"1000","growth_rate":"3","discount_rate":"5","periods":"10","start_period":""})";
    QTest::newRow("Custom Cash Outflows")
        << Kind::Liability << 3 << QStringList{""} << R"({"cash_flows":["0"],"rates":["0"],"future_value":"0"})";
  }
  // Asks for the parameters without a name and without Confirm, which shows that get_parameters
  // does no checking of its own.
  void parameters_by_type() {
    QFETCH(Kind, kind);
    QFETCH(int, index);
    QFETCH(QStringList, texts);
    QFETCH(QString, json);
    auto dlg = make_dialog(kind);
    set_type(*dlg, index);
    fill(*dlg, texts);
    QCOMPARE(dumped(dlg->get_parameters()), json);
  }

  void parameters_of_compound_interest_and_custom_rows() {
    AssetInputDialog assets(kelm::ui::custom_font(24));
    set_type(assets, 3);
    // The return type is handed on as the text shown in the combo, not as an index.
    assets.return_type_combo->setCurrentIndex(1);
    QCOMPARE(QString::fromStdString(assets.get_parameters()["return_type"].get<std::string>()),
             QStringLiteral("Compound Interest"));

    set_type(assets, 4);
    // Two rows, the second with spaces around its amount: the lists keep the order of the rows and
    // the cells are not trimmed.
    set_table(assets, {"100", " 200 "}, {"5", "6"});
    QCOMPARE(dumped(assets.get_parameters()),
             QStringLiteral(R"({"cash_flows":["100"," 200 "],"rates":["5","6"],"future_value":"0"})"));

    LiabilityInputDialog liabilities(kelm::ui::custom_font(24));
    set_type(liabilities, 3);
    set_table(liabilities, {"10", "20", "30"}, {"1", "2", "3"});
    // A filled future value replaces the "0" that stands for an empty one.
    liabilities.future_value_input->setText(QStringLiteral("7"));
    QCOMPARE(dumped(liabilities.get_parameters()),
             QStringLiteral(R"({"cash_flows":["10","20","30"],"rates":["1","2","3"],"future_value":"7"})"));
  }

  // --- checks on Confirm ------------------------------------------------------------------

  void confirm_checks_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");  // empty: accepted
    // Begins with a space because it follows the field's own sentence on the same line, as in
    // "Start Period is empty. Please enter valid numeric values.", and its newline closes that
    // line.
    const QString bad = QStringLiteral(" Please enter valid numeric values.\n");
    const QString big = QStringLiteral(" Periods cannot be more than 1000.\n");
    const QString noname = QStringLiteral("Item Name is required.\n");
    QTest::newRow("annuity ok") << Kind::Asset << 0 << "Car" << QStringList{"1000", "5", "10", "0"} << "";
    // A single space counts as a name, since the check is for empty text and does not trim.
    QTest::newRow("blank name ok") << Kind::Asset << 0 << " " << QStringList{"1000", "5", "10", "0"} << "";
    // One Confirm reports everything at once: the missing name first, then a line for each field
    // in form order.
    QTest::newRow("all empty") << Kind::Asset << 0 << "" << QStringList{"", "", "", ""}
                               << noname + "Cash Flow Amount is empty." + bad + "Discount Rate (%) is empty." + bad +
                                      "Number of Periods is empty." + bad + "Start Period is empty." + bad;
    QTest::newRow("name only missing") << Kind::Asset << 1 << "" << QStringList{"1", "5", "0"}
                                       << "Item Name is required.\n";
    QTest::newRow("thousands separator") << Kind::Asset << 0 << "x" << QStringList{"1,000", "5", "10", "0"}
                                         << "Cash Flow Amount: \"1,000\" may be 1000 or 1.0." + bad;
    // A count of periods has to be written in digits. 10.0 and 1e1 both equal ten and are still
    // refused as not whole.
    QTest::newRow("periods 10.0") << Kind::Asset << 0 << "x" << QStringList{"1000", "5", "10.0", "0"}
                                  << "Number of Periods: \"10.0\" is not a whole number." + bad;
    QTest::newRow("periods exponent") << Kind::Asset << 0 << "x" << QStringList{"1000", "5", "1e1", "0"}
                                      << "Number of Periods: \"1e1\" is not a whole number." + bad;
    // What a number may look like: underscores between digits, an exponent in an amount or rate,
    // and spaces at either end.
    QTest::newRow("underscores and exponent")
        << Kind::Asset << 0 << "x" << QStringList{"1_000", "5e-1", "1_0", " 0 "} << "";
    QTest::newRow("annuity empty start") << Kind::Asset << 0 << "x" << QStringList{"1", "5", "10", ""}
                                         << "Start Period is empty." + bad;
    QTest::newRow("perpetuity empty start")
        << Kind::Asset << 1 << "x" << QStringList{"1", "5", ""} << "Start Period is empty." + bad;
    QTest::newRow("growing empty start") << Kind::Asset << 2 << "x" << QStringList{"1", "1", "5", "3", ""}
                                         << "Start Period is empty." + bad;
    QTest::newRow("capitals empty start") << Kind::Asset << 3 << "x" << QStringList{"1", "5", "3", "10", ""} << "";
    // Negative values pass everywhere, in counts of periods too; the limit of 1000 is an upper
    // one.
    QTest::newRow("negative periods") << Kind::Asset << 2 << "x" << QStringList{"-1", "-1", "-5", "-3", "-2"} << "";
    QTest::newRow("nan amount") << Kind::Asset << 0 << "x" << QStringList{"nan", "5", "10", "0"}
                                << "Cash Flow Amount: \"nan\" is not a number." + bad;
    QTest::newRow("Infinity rate") << Kind::Asset << 1 << "x" << QStringList{"1", "-Infinity", "0"}
                                   << "Discount Rate (%): \"-Infinity\" is not a number." + bad;
    // 1e400 is beyond the range of a double, about 1.8e308, and is reported like nan and infinity,
    // as not a number.
    QTest::newRow("overflowing amount") << Kind::Asset << 3 << "x" << QStringList{"1e400", "5", "3", "10", "0"}
                                        << "Portfolio Value: \"1e400\" is not a number." + bad;
    // The limit is inclusive and covers the start period as well: 1000 passes and 1001 is too
    // large.
    QTest::newRow("periods 1000") << Kind::Asset << 0 << "x" << QStringList{"1", "5", "1000", "1000"} << "";
    QTest::newRow("periods 1001") << Kind::Asset << 0 << "x" << QStringList{"1", "5", "1001", "0"}
                                  << "Number of Periods: \"1001\" is too large." + big;
    QTest::newRow("start 5000") << Kind::Liability << 1 << "x" << QStringList{"1", "1", "1", "5000"}
                                << "Start Period: \"5000\" is too large." + big;
    // Twenty digits do not fit a 64-bit integer. The message has to say "too large" all the same,
    // not that the text is no whole number.
    QTest::newRow("huge holding periods")
        << Kind::Asset << 3 << "x" << QStringList{"1", "5", "3", "99999999999999999999", "0"}
        << "Holding Periods: \"99999999999999999999\" is too large." + big;
    // Four empty fields but three lines: a loan's start period may stay empty.
    QTest::newRow("loan all empty") << Kind::Liability << 0 << "" << QStringList{"", "", "", ""}
                                    << noname + "Loan Amount is empty." + bad + "Interest Rate (%) is empty." + bad +
                                           "Loan Term (years) is empty." + bad;
    QTest::newRow("loan empty start") << Kind::Liability << 0 << "x" << QStringList{"1", "5", "5", ""} << "";
    QTest::newRow("loan term 3.5") << Kind::Liability << 0 << "x" << QStringList{"1", "5", "3.5", "0"}
                                   << "Loan Term (years): \"3.5\" is not a whole number." + bad;
    QTest::newRow("negative loan, zero rate")
        << Kind::Liability << 0 << "x" << QStringList{"-500", "0", "0", "-1"} << "";
    QTest::newRow("credit two failures, a line each")
        << Kind::Liability << 1 << "x" << QStringList{"abc", "1", "xyz", "0"}
        << "Credit Limit: \"abc\" is not a number." + bad + "Interest Rate (%): \"xyz\" is not a number." + bad;
    QTest::newRow("spending empty start")
        << Kind::Liability << 2 << "x" << QStringList{"1", "1", "1", "3", ""} << "Start Period is empty." + bad;
    QTest::newRow("spending start 0") << Kind::Liability << 2 << "x" << QStringList{"1", "1", "1", "3", "0"} << "";
    QTest::newRow("custom empty future") << Kind::Liability << 3 << "x" << QStringList{""} << "";
    // The future value of a custom type has its own opening words and lacks the usual closing
    // sentence.
    QTest::newRow("custom bad future")
        << Kind::Asset << 4 << "x" << QStringList{"abc"}
        << "Future Value must be a numeric value. Future Value: \"abc\" is not a number.\n";
    QTest::newRow("custom inf future")
        << Kind::Asset << 4 << "x" << QStringList{"inf"}
        << "Future Value must be a numeric value. Future Value: \"inf\" is not a number.\n";
  }
  // Calls validate_inputs directly, with the dialog neither shown nor run; the outcome is read
  // from result() and from the record of notices.
  void confirm_checks() {
    QFETCH(Kind, kind);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    auto dlg = make_dialog(kind);
    set_type(*dlg, index);
    dlg->item_name_input->setText(name);
    fill(*dlg, texts);
    dlg->validate_inputs();
    if (message.isEmpty()) {
      QCOMPARE(dlg->result(), int(QDialog::Accepted));
      QVERIFY(CustomDialog::shown().isEmpty());
      return;
    }
    // Rejected is also the result of a dialog that has not ended, so this says that Confirm did
    // not accept. The recorded notice shows that it was refused.
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QCOMPARE(CustomDialog::shown().size(), 1);
    QCOMPARE(CustomDialog::shown().at(0).title, QStringLiteral("Input Error"));
    // The problems first; a refused number adds one line on how to write it
    // (typed_numbers_are_kept_and_explained).
    const QString shown_message = CustomDialog::shown().at(0).message;
    // Compares the beginning only, because the advice on how to write a number comes after the
    // problems; the next line limits what may follow to one line.
    QVERIFY2(shown_message.startsWith(message), qPrintable(shown_message));
    QVERIFY2(shown_message.mid(message.size()).count(u'\n') <= 1, qPrintable(shown_message));
    QCOMPARE(CustomDialog::shown().at(0).button_text, QStringLiteral("Done"));
    // The inputs are left as they were.
    QCOMPARE(dlg->item_name_input->text(), name);
    // The input pointers can be read again here because a refused Confirm does not rebuild the
    // form.
    const QList<QLineEdit *> inputs = line_inputs(*dlg);
    for (qsizetype i = 0; i < texts.size(); ++i) QCOMPARE(inputs[i]->text(), texts[i]);
  }

  void confirm_checks_every_custom_row_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("flows");
    QTest::addColumn<QStringList>("rates");
    QTest::addColumn<QString>("future");
    QTest::addColumn<QString>("message");
    // Cells follow the same rules as the amounts above: spaces at the ends, an exponent,
    // underscores and a minus sign are all fine.
    QTest::newRow("rows ok") << Kind::Asset << QStringList{"100", " 2e3 ", "-1_000"} << QStringList{"5", "6", "0"} << ""
                             << "";
    // Rows are counted from 1 as in the "Period 1" headers, so list entry 1 is row 2. A good row
    // between bad ones gets no line.
    QTest::newRow("row 2 empty, row 3 letters")
        << Kind::Liability << QStringList{"1", "", "3"} << QStringList{"1", "2", "abc"} << ""
        << "Invalid numeric value in row 2. Cash Flow is empty.\n"
           "Invalid numeric value in row 3. Rate (%): \"abc\" is not a number.\n";
    QTest::newRow("rows and future")
        << Kind::Liability << QStringList{"1", "", "3"} << QStringList{"1", "2", "abc"} << "abc"
        << "Invalid numeric value in row 2. Cash Flow is empty.\n"
           "Invalid numeric value in row 3. Rate (%): \"abc\" is not a number.\n"
           "Future Value must be a numeric value. Future Value: \"abc\" is not a number.\n";
    // Two bad cells of one row share a line, the cash flow named before the rate.
    QTest::newRow("both cells bad, one line") << Kind::Asset << QStringList{"x", "1"} << QStringList{"y", "1"} << ""
                                              << "Invalid numeric value in row 1. Cash Flow: \"x\" is not a number. "
                                                 "Rate (%): \"y\" is not a number.\n";
    QTest::newRow("nan cell") << Kind::Asset << QStringList{"1", "NaN"} << QStringList{"1", "1"} << ""
                              << "Invalid numeric value in row 2. Cash Flow: \"NaN\" is not a number.\n";
    QTest::newRow("thousands cell") << Kind::Liability << QStringList{"1,000"} << QStringList{"1"} << ""
                                    << "Invalid numeric value in row 1. Cash Flow: \"1,000\" may be 1000 or 1.0.\n";
  }
  void confirm_checks_every_custom_row() {
    QFETCH(Kind, kind);
    QFETCH(QStringList, flows);
    QFETCH(QStringList, rates);
    QFETCH(QString, future);
    QFETCH(QString, message);
    auto dlg = make_dialog(kind);
    // The custom type is the last entry of either combo, index 4 for assets and 3 for liabilities.
    // It has to be chosen before the table is filled, as choosing it builds a new table.
    set_type(*dlg, kind == Kind::Asset ? 4 : 3);
    dlg->item_name_input->setText(QStringLiteral("Custom"));
    set_table(*dlg, flows, rates);
    dlg->future_value_input->setText(future);
    dlg->validate_inputs();
    if (message.isEmpty()) {
      QCOMPARE(dlg->result(), int(QDialog::Accepted));
      QVERIFY(CustomDialog::shown().isEmpty());
    } else {
      QCOMPARE(dlg->result(), int(QDialog::Rejected));
      QCOMPARE(CustomDialog::shown().size(), 1);
      const QString shown_message = CustomDialog::shown().at(0).message;
      QVERIFY2(shown_message.startsWith(message), qPrintable(shown_message));
      QVERIFY2(shown_message.mid(message.size()).count(u'\n') <= 1, qPrintable(shown_message));
      // The refused rows stay in the table for the user to correct.
      QCOMPARE(dlg->cash_flow_table->rowCount(), flows.size());
    }
  }

  void period_table_stops_at_30_rows_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("asset") << Kind::Asset;
    QTest::newRow("liability") << Kind::Liability;
  }
  void period_table_stops_at_30_rows() {
    QFETCH(Kind, kind);
    auto dlg = make_dialog(kind);
    set_type(*dlg, kind == Kind::Asset ? 4 : 3);
    // The form opens with one row, so 29 presses make 30, the last number allowed, and no notice
    // may have appeared by then.
    for (int i = 0; i < 29; ++i) QTest::mouseClick(dlg->add_period_button, Qt::LeftButton);
    QTableWidget *table = dlg->cash_flow_table;
    QCOMPARE(table->rowCount(), 30);
    QVERIFY(CustomDialog::shown().isEmpty());
    for (int r = 0; r < 30; ++r) {
      QCOMPARE(table->verticalHeaderItem(r)->text(), QStringLiteral("Period %1").arg(r + 1));
      QCOMPARE(table->item(r, 0)->text(), QStringLiteral("0"));
      QCOMPARE(table->item(r, 1)->text(), QStringLiteral("0"));
    }
    // The thirty-first row is refused: the count stays and a notice with a title and no message
    // says why.
    QTest::mouseClick(dlg->add_period_button, Qt::LeftButton);
    QCOMPARE(table->rowCount(), 30);
    QCOMPARE(CustomDialog::shown().size(), 1);
    QCOMPARE(CustomDialog::shown().at(0).title, QStringLiteral("Maximum Periods Reached"));
    QCOMPARE(CustomDialog::shown().at(0).message, QString());
    // Counts commas to count entries: 30 values of "0" are parted by 29, and the values themselves
    // contain none.
    QCOMPARE(kelm::to_q(dlg->get_parameters()["cash_flows"].dump()).count(u','), 29);
  }

  // --- position and dragging ----------------------------------------------------------------

  void centred_position_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("even") << QRect(0, 0, 1600, 1000) << QSize(400, 300) << QPoint(600, 350);
    QTest::newRow("odd rounds down") << QRect(0, 0, 1601, 1001) << QSize(400, 300) << QPoint(600, 350);
    // Negative halves round down, not towards zero: 800 - 801 is -1 and gives -1, where plain
    // integer division would give 0; 600 - 603 is -3 and gives -2.
    QTest::newRow("larger than area") << QRect(0, 0, 800, 600) << QSize(801, 603) << QPoint(-1, -2);
    QTest::newRow("panel at top") << QRect(0, 40, 1600, 960) << QSize(400, 300) << QPoint(600, 370);
    QTest::newRow("panel at left") << QRect(64, 0, 1536, 1000) << QSize(400, 300) << QPoint(632, 350);
    QTest::newRow("second screen") << QRect(1920, -200, 1280, 1024) << QSize(400, 300) << QPoint(2360, 162);
  }
  void centred_position() {
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QFETCH(QPoint, pos);
    QCOMPARE(kelm::centred_position(available, size), pos);
  }

  void dialog_opens_centred_and_recentres_on_type_change() {
    auto dlg = make_dialog(Kind::Asset);
    // Position and size are taken before show(), since the dialog is centred when it is built and
    // must not jump or resize on opening.
    const QPoint before = dlg->pos();
    const QSize before_size = dlg->size();
    dlg->show();
    QCOMPARE(dlg->pos(), expected_position(*dlg));
    QCOMPARE(before, expected_position(*dlg));
    QCOMPARE(dlg->size(), before_size);  // opens at the size it was centred for
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    const QSize annuity_size = dlg->size();
    // Moves the dialog away from the centre, so that the next check can tell a new centring from a
    // dialog that merely stayed put.
    dlg->move(dlg->pos() + QPoint(123, -45));
    // The custom form holds the table, at least 200 high, so the dialog has to grow, and the
    // expected position is worked out from the new size.
    set_type(*dlg, 4);
    QVERIFY(dlg->height() > annuity_size.height());
    QCOMPARE(dlg->pos(), expected_position(*dlg));
    set_type(*dlg, 1);
    QVERIFY(dlg->height() < annuity_size.height());  // shrinks again for a shorter form
    QCOMPARE(dlg->pos(), expected_position(*dlg));
  }

  void drag_by_the_bare_panel_only() {
    auto dlg = make_dialog(Kind::Liability);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QVERIFY(!dlg->dragging);
    const QPoint start = dlg->pos();

    // Left press on the bare panel, then moves: the dialog follows the pointer exactly.
    const QPoint press = bare_panel_point(*dlg);
    // Makes sure that the chosen point hits the frame itself. If the layout put a label or an
    // input there, the drag below would fail for the wrong reason.
    QCOMPARE(dlg->childAt(press), static_cast<QWidget *>(dlg->frame));
    const QPoint global = dlg->mapToGlobal(press);
    // Events are sent straight to the dialog instead of moving a real pointer, which gives exact
    // positions and free choice of the buttons held.
    auto ev = mouse(QEvent::MouseButtonPress, *dlg, press, Qt::LeftButton, Qt::LeftButton);
    QApplication::sendEvent(dlg.get(), &ev);
    QVERIFY(dlg->dragging);
    // The drag remembers where in the window it was grabbed: pointer minus the window's top left
    // corner. Each move then places the window at pointer minus this offset.
    QCOMPARE(dlg->dragPos, global - dlg->frameGeometry().topLeft());
    auto mv = move_event(*dlg, global + QPoint(37, 21), Qt::LeftButton);
    QApplication::sendEvent(dlg.get(), &mv);
    QCOMPARE(dlg->pos(), start + QPoint(37, 21));
    // Measured from the press and not from the last move: the dialog ends at start + (-10, 5). A
    // drag that added up its steps would stand elsewhere.
    auto mv2 = move_event(*dlg, global + QPoint(-10, 5), Qt::LeftButton);
    QApplication::sendEvent(dlg.get(), &mv2);
    QCOMPARE(dlg->pos(), start + QPoint(-10, 5));

    // Left and right held together: no movement; releasing the right button ends the drag.
    auto both = move_event(*dlg, global + QPoint(80, 80), Qt::LeftButton | Qt::RightButton);
    // A move drags while the left button is the only one held; a test for the left bit alone would
    // let this one through.
    QApplication::sendEvent(dlg.get(), &both);
    QCOMPARE(dlg->pos(), start + QPoint(-10, 5));
    auto rel = mouse(QEvent::MouseButtonRelease, *dlg, dlg->mapFromGlobal(global), Qt::RightButton, Qt::LeftButton);
    QApplication::sendEvent(dlg.get(), &rel);
    QVERIFY(!dlg->dragging);
    // The left button still counts as held, yet the drag is over, so a new press on the panel is
    // needed to move the dialog again.
    auto after = move_event(*dlg, global + QPoint(90, 90), Qt::LeftButton);
    QApplication::sendEvent(dlg.get(), &after);
    QCOMPARE(dlg->pos(), start + QPoint(-10, 5));
  }

  void press_elsewhere_starts_no_drag_data() {
    QTest::addColumn<QString>("where");
    // The button travels as an int, a type the data table knows without further registration, and
    // is turned back into a Qt::MouseButton in the test.
    QTest::addColumn<int>("button");
    QTest::newRow("title") << "title" << int(Qt::LeftButton);
    QTest::newRow("name input") << "name" << int(Qt::LeftButton);
    QTest::newRow("parameters area") << "parameters" << int(Qt::LeftButton);
    QTest::newRow("confirm button") << "confirm" << int(Qt::LeftButton);
    QTest::newRow("table") << "table" << int(Qt::LeftButton);
    QTest::newRow("right button on panel") << "panel" << int(Qt::RightButton);
  }
  void press_elsewhere_starts_no_drag() {
    QFETCH(QString, where);
    QFETCH(int, button);
    auto dlg = make_dialog(Kind::Asset);
    // Only the custom types have a table, so the type is switched before the dialog is shown and
    // the point is worked out.
    if (where == QStringLiteral("table")) set_type(*dlg, 4);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QPoint local;
    if (where == QStringLiteral("title")) local = centre_of(*dlg, dlg->title_label);
    if (where == QStringLiteral("name")) local = centre_of(*dlg, dlg->item_name_input);
    // Just inside the corner of the parameters area, in its margin rather than on one of its
    // inputs: the area itself is no handle either.
    if (where == QStringLiteral("parameters")) local = dlg->parameters_widget->mapTo(dlg.get(), QPoint(1, 1));
    if (where == QStringLiteral("confirm")) local = centre_of(*dlg, dlg->confirm_button);
    if (where == QStringLiteral("table")) local = centre_of(*dlg, dlg->cash_flow_table->viewport());
    if (where == QStringLiteral("panel")) local = bare_panel_point(*dlg);

    // Start as if a drag were under way, so that the press must end it.
    dlg->dragging = true;
    const QPoint start = dlg->pos();
    const auto b = Qt::MouseButton(button);
    auto ev = mouse(QEvent::MouseButtonPress, *dlg, local, b, b);
    QApplication::sendEvent(dlg.get(), &ev);
    // Checked for the left button alone: a left press off the panel has to clear the flag. The
    // flag is then reset by hand, so that the move below starts without a drag in the right-button
    // row too.
    if (b == Qt::LeftButton) QVERIFY(!dlg->dragging);
    dlg->dragging = false;
    // A move of 50 by 50 with the button held would shift the dialog if the press had begun a
    // drag.
    auto mv = move_event(*dlg, dlg->mapToGlobal(local) + QPoint(50, 50), b);
    QApplication::sendEvent(dlg.get(), &mv);
    QCOMPARE(dlg->pos(), start);

    // Through the real widget: a press on an input is taken by the input itself.
    if (where == QStringLiteral("name")) {
      // The events above went to the dialog directly. This one goes to the input, as the window
      // system would deliver it, and must not reach the dialog as the start of a drag.
      QTest::mousePress(dlg->item_name_input, Qt::LeftButton);
      QTest::mouseMove(dlg->item_name_input, QPoint(60, 10));
      QVERIFY(!dlg->dragging);
      QCOMPARE(dlg->pos(), start);
      QTest::mouseRelease(dlg->item_name_input, Qt::LeftButton);
    }
  }

  // --- how a run ends ------------------------------------------------------------------------

  void run_ends_by_cancel_escape_or_valid_confirm() {
    {
      AssetInputDialog dlg(kelm::ui::custom_font(24));
      // Queued before exec() on the next line, which does not return until the press has ended the
      // run.
      press_modal_button_later(QStringLiteral("Cancel"));
      QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }
    {
      LiabilityInputDialog dlg(kelm::ui::custom_font(24));
      press_escape_later();
      QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }
    {
      LiabilityInputDialog dlg(kelm::ui::custom_font(24));
      dlg.item_name_input->setText(QStringLiteral("Mortgage"));
      // The start period is left empty, which a loan allows; it reaches the page as "0" in the
      // parameters below.
      fill(dlg, {"200000", "4.5", "30", ""});
      press_modal_button_later(QStringLiteral("Confirm"));
      QCOMPARE(dlg.exec(), int(QDialog::Accepted));
      QCOMPARE(dlg.liability_type_combo->currentText(), QStringLiteral("Amortizing Loan"));
      // The page reads the type and the parameters after exec() has returned: closing hides the
      // dialog but its widgets live on until it goes out of scope.
      QCOMPARE(dumped(dlg.get_parameters()),
               QStringLiteral(R"({"loan_amount":"200000","interest_rate":"4.5","periods":"30","start_period":"0"})"));
    }
  }

  // Enter in a field goes to Confirm and its checks; it must never end the run the way
  // Cancel does, which would throw away everything typed.
  void enter_key_confirms() {
    {
      LiabilityInputDialog dlg(kelm::ui::custom_font(24));
      dlg.item_name_input->setText(QStringLiteral("Mortgage"));
      fill(dlg, {"200000", "4.5", "30", ""});
      // Input 2 is the loan term, a field in the middle of the form. The list is built when the
      // timer fires, while the dialog is running.
      QTimer::singleShot(0, [&] { QTest::keyClick(line_inputs(dlg).at(2), Qt::Key_Return); });
      QCOMPARE(dlg.exec(), int(QDialog::Accepted));
      QVERIFY(CustomDialog::shown().isEmpty());
    }
    {
      // A new asset form is empty, so Enter in the name field has to end in a refusal with the
      // dialog still open.
      AssetInputDialog dlg(kelm::ui::custom_font(24));
      bool still_open = false;
      QTimer::singleShot(0, [&] {
        QTest::keyClick(dlg.item_name_input, Qt::Key_Enter);
        // keyClick returns after the key has been handled in full, and the answerer closes the
        // notice at once, so the refusal is already over here.
        still_open = dlg.isVisible();
        // Ends the run by hand; a refused Confirm leaves exec() waiting for the next key.
        dlg.reject();
      });
      QCOMPARE(dlg.exec(), int(QDialog::Rejected));
      QVERIFY(still_open);
      QCOMPARE(CustomDialog::shown().size(), 1);
      QCOMPARE(CustomDialog::shown().at(0).title, QStringLiteral("Input Error"));
    }
  }

  void invalid_confirm_keeps_the_run_going() {
    CustomDialog::set_answerer(nullptr);  // the real notice, closed by its button
    AssetInputDialog dlg(kelm::ui::custom_font(24));
    bool notice_seen = false;
    bool still_open = false;
    // Three steps nested in each other's event loops. The first runs in the dialog's loop and
    // presses Confirm, which blocks in the notice; the second runs in the notice's loop and closes
    // it; the third then finds the dialog still open and cancels it. The flags are captured by
    // reference and outlive them all, since exec() returns last.
    QTimer::singleShot(0, [&] {
      QTimer::singleShot(0, [&] {
        auto *notice = qobject_cast<CustomDialog *>(QApplication::activeModalWidget());
        // The parent is checked too: the notice belongs to the dialog, so it opens over it and
        // blocks it.
        notice_seen =
            notice && notice->title_label->text() == QStringLiteral("Input Error") && notice->parentWidget() == &dlg;
        if (notice) notice->button->click();
        QTimer::singleShot(0, [&] {
          still_open = dlg.isVisible();
          dlg.cancel_button->click();
        });
      });
      // Comes after the second step has been queued, because click() does not return until the
      // notice is closed.
      dlg.confirm_button->click();
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QVERIFY(notice_seen);
    QVERIFY(still_open);
  }

  // Numbers typed key by key, as a user types them, in every locale the tests run in: a
  // comma (or any character a number does not take) stays in the field as typed and is
  // handed on as typed, never dropped ("8,5" is never 85), and Confirm refuses it with a
  // notice naming the field and showing the form it takes.
  void typed_numbers_are_kept_and_explained_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("index");
    // The field under test is left empty in this list; the other texts are valid, so it alone can
    // cause a refusal.
    QTest::addColumn<QStringList>("texts");  // put in first; the field below is then typed
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("line");  // the field's line of the notice; empty: accepted
    QTest::addColumn<QString>("hint");  // the form it takes
    // The general advice, with 8.5 as its example. It is used where the typed text has no plain
    // reading, such as "15%", and for "8,5" it happens to be the corrected number itself.
    const QString decimal =
        QStringLiteral("Write numbers with a point for decimals and no thousands separators, e.g. 8.5.");
    const QString whole = QStringLiteral("Write periods as whole numbers in digits, e.g. 10.");
    const QString bad = QStringLiteral(" Please enter valid numeric values.");
    QTest::newRow("rate 8,5") << Kind::Asset << 0 << QStringList{"1000", "", "10", "0"} << 1 << "8,5"
                              << "Discount Rate (%): \"8,5\" is not a number." + bad << decimal;
    QTest::newRow("rate 8.5") << Kind::Asset << 0 << QStringList{"1000", "", "10", "0"} << 1 << "8.5"
                              << ""
                              << "";
    // Thousands separators: the advice shows the same number without them. One separator
    // before three digits reads two ways: an amount is named with both readings, the
    // thousands first; a rate takes a point as its decimal point.
    QTest::newRow("amount 1,000") << Kind::Asset << 1 << QStringList{"", "5", "0"} << 0 << "1,000"
                                  << "Cash Flow Amount: \"1,000\" may be 1000 or 1.0." + bad
                                  << "Write \"1,000\" as 1000 or 1.0, whichever you meant.";
    QTest::newRow("annuity amount 1.200") << Kind::Asset << 0 << QStringList{"", "2.125", "10", "0"} << 0 << "1.200"
                                          << "Cash Flow Amount: \"1.200\" may be 1200 or 1.2." + bad
                                          << "Write \"1.200\" as 1200 or 1.2, whichever you meant.";
    QTest::newRow("annuity rate 2.125") << Kind::Asset << 0 << QStringList{"1200", "", "10", "0"} << 1 << "2.125"
                                        << "" << "";
    QTest::newRow("annuity rate 1.200") << Kind::Asset << 0 << QStringList{"1200", "", "10", "0"} << 1 << "1.200"
                                        << "" << "";
    QTest::newRow("amount 15.000") << Kind::Asset << 1 << QStringList{"", "5", "0"} << 0 << "15.000"
                                   << "Cash Flow Amount: \"15.000\" may be 15000 or 15.0." + bad
                                   << "Write \"15.000\" as 15000 or 15.0, whichever you meant.";
    QTest::newRow("amount -1.000") << Kind::Asset << 2 << QStringList{"", "3", "5", "10", "0"} << 0 << "-1.000"
                                   << "Initial Cash Flow: \"-1.000\" may be -1000 or -1.0." + bad
                                   << "Write \"-1.000\" as -1000 or -1.0, whichever you meant.";
    // One digit after the point can only be a decimal, so the amount passes. The question about
    // two readings needs exactly three digits behind a single separator.
    QTest::newRow("amount 0.5") << Kind::Asset << 1 << QStringList{"", "5", "0"} << 0 << "0.5" << "" << "";
    // Several separators of one kind can only be thousands, so there is one reading, and the
    // advice shows the number without them.
    QTest::newRow("loan 1,000,000,000") << Kind::Liability << 0 << QStringList{"", "5", "30", "0"} << 0
                                        << "1,000,000,000"
                                        << "Loan Amount: \"1,000,000,000\" is not a number." + bad
                                        << "Write numbers without thousands separators, e.g. 1000000000.";
    // With both kinds present the last one is the decimal sign: the point of 1.000,50 is dropped
    // and its comma becomes a point, 1000.50.
    QTest::newRow("amount 1.000,50") << Kind::Liability << 0 << QStringList{"", "5", "30", "0"} << 0 << "1.000,50"
                                     << "Loan Amount: \"1.000,50\" is not a number." + bad
                                     << "Write numbers with a point for decimals and no thousands separators, e.g. "
                                        "1000.50.";
    QTest::newRow("amount 1.000.000") << Kind::Liability << 0 << QStringList{"", "5", "30", "0"} << 0 << "1.000.000"
                                      << "Loan Amount: \"1.000.000\" is not a number." + bad
                                      << "Write numbers without thousands separators, e.g. 1000000.";
    // The second reading has a fourth decimal on purpose of form: -2.125 in an amount would again
    // have three digits behind one point and be asked about once more, while -2.1250 reads one
    // way.
    QTest::newRow("amount -2,125") << Kind::Asset << 2 << QStringList{"", "3", "5", "10", "0"} << 0 << "-2,125"
                                   << "Initial Cash Flow: \"-2,125\" may be -2125 or -2.1250." + bad
                                   << "Write \"-2,125\" as -2125 or -2.1250, whichever you meant.";
    QTest::newRow("amount 12,5e2") << Kind::Asset << 3 << QStringList{"", "5", "3", "10", "0"} << 0 << "12,5e2"
                                   << "Portfolio Value: \"12,5e2\" is not a number." + bad
                                   << "Write numbers with a point for decimals and no thousands separators, e.g. "
                                      "12.5e2.";
    // A rate with a comma before three digits means its decimals: 2125 % is no rate.
    QTest::newRow("rate 2,125") << Kind::Asset << 0 << QStringList{"1000", "", "10", "0"} << 1 << "2,125"
                                << "Discount Rate (%): \"2,125\" is not a number." + bad
                                << "Write numbers with a point for decimals and no thousands separators, e.g. 2.125.";
    QTest::newRow("growth rate -12,375") << Kind::Liability << 2 << QStringList{"1000", "", "5", "10", "0"} << 1
                                         << "-12,375"
                                         << "Growth Rate (%): \"-12,375\" is not a number." + bad
                                         << "Write numbers with a point for decimals and no thousands separators, "
                                            "e.g. -12.375.";
    QTest::newRow("interest rate 0,125") << Kind::Liability << 1 << QStringList{"5000", "2000", "", "0"} << 2
                                         << "0,125"
                                         << "Interest Rate (%): \"0,125\" is not a number." + bad
                                         << "Write numbers with a point for decimals and no thousands separators, "
                                            "e.g. 0.125.";
    // An exponent also settles the reading: +1.5e3 is taken as 1500 without a question.
    QTest::newRow("amount +1.5e3") << Kind::Asset << 1 << QStringList{"", "5", "0"} << 0 << "+1.5e3"
                                   << ""
                                   << "";
    QTest::newRow("rate -2.125") << Kind::Asset << 1 << QStringList{"100", "", "0"} << 1 << "-2.125"
                                 << ""
                                 << "";
    QTest::newRow("rate with percent") << Kind::Liability << 1 << QStringList{"5000", "2000", "", "0"} << 2 << "15%"
                                       << "Interest Rate (%): \"15%\" is not a number." + bad << decimal;
    // A count of periods gets its own wording and its own advice, with no talk of decimal points.
    QTest::newRow("periods 2,5") << Kind::Asset << 2 << QStringList{"1", "1", "5", "", "0"} << 3 << "2,5"
                                 << "Number of Periods: \"2,5\" is not a whole number." + bad << whole;
    QTest::newRow("empty start") << Kind::Asset << 0 << QStringList{"1", "5", "10", ""} << 3 << ""
                                 << "Start Period is empty." + bad << whole;
    // The quoted text is cut after 24 characters and closed with an ellipsis, which keeps a pasted
    // story from filling the notice.
    QTest::newRow("long text cut")
        << Kind::Asset << 0 << QStringList{"1000", "", "10", "0"} << 1 << "8,5 percent and a long story"
        << QStringLiteral("Discount Rate (%): \"8,5 percent and a long s\u2026\" is not a number.") + bad << decimal;
  }
  void typed_numbers_are_kept_and_explained() {
    QFETCH(Kind, kind);
    QFETCH(int, index);
    QFETCH(QStringList, texts);
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, line);
    QFETCH(QString, hint);
    auto dlg = make_dialog(kind);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    set_type(*dlg, index);
    QTest::keyClicks(dlg->item_name_input, QStringLiteral("Item"));
    fill(*dlg, texts);
    QLineEdit *input = line_inputs(*dlg).at(field);
    input->clear();
    // Sends each character as a key press. Unlike setText, this passes through whatever might
    // filter typing, so a key dropped by the field would show in the next comparison.
    QTest::keyClicks(input, typed);
    QCOMPARE(input->text(), typed);
    // What is drawn is compared as well as what is stored, so no reformatting for the eye goes
    // unnoticed.
    QCOMPARE(input->displayText(), typed);
    dlg->validate_inputs();
    if (line.isEmpty()) {
      QCOMPARE(dlg->result(), int(QDialog::Accepted));
      QVERIFY(CustomDialog::shown().isEmpty());
      return;
    }
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QCOMPARE(CustomDialog::shown().size(), 1);
    const QString message = CustomDialog::shown().at(0).message;
    // Split into lines and looked up whole, so the field's line has to match from its first to its
    // last character; the advice is sought the same way.
    QVERIFY2(message.split(u'\n').contains(line), qPrintable(message));
    QVERIFY2(message.split(u'\n').contains(hint), qPrintable(message));
    // Still as typed, in the field and in what the page would be handed.
    QCOMPARE(input->text(), typed);
    // Looks through all values for the typed text, which spares the table a column with the JSON
    // key of each field.
    bool handed_on = false;
    const kelm::Json parameters = dlg->get_parameters();
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
      if (it->is_string() && QString::fromStdString(it->get<std::string>()) == typed) handed_on = true;
    // The empty field is let off, as there is no typed text to find again.
    QVERIFY(typed.isEmpty() || handed_on);
  }

  // A number typed into a cell of the period table stays as typed too, and the notice
  // says how to write it: a decimal comma with a point, thousands without separators, and
  // a rate's comma before three digits as its decimals (2,125 is no 2125 %).
  void typed_table_cell_is_kept_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("column");  // 0 the cash flow, 1 the rate
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hint");
    // The end of the cell's sentence. It differs where an amount can be read two ways; a rate gets
    // the plain ending, as its separator is taken for a decimal sign.
    QTest::addColumn<QString>("holds");  // after the cell's name; empty: "is not a number."
    QTest::newRow("decimal comma") << Kind::Asset << 1 << "2,5"
                                   << "Write numbers with a point for decimals and no thousands separators, e.g. 2.5."
                                   << "";
    QTest::newRow("thousands") << Kind::Liability << 0 << "12,000"
                               << "Write \"12,000\" as 12000 or 12.0, whichever you meant."
                               << "may be 12000 or 12.0.";
    QTest::newRow("cash flow 1.500") << Kind::Asset << 0 << "1.500"
                                     << "Write \"1.500\" as 1500 or 1.5, whichever you meant."
                                     << "may be 1500 or 1.5.";
    QTest::newRow("cash flow -15.000") << Kind::Liability << 0 << "-15.000"
                                       << "Write \"-15.000\" as -15000 or -15.0, whichever you meant."
                                       << "may be -15000 or -15.0.";
    QTest::newRow("cash flow grouped with points") << Kind::Asset << 0 << "-1.500.000"
                                                   << "Write numbers without thousands separators, e.g. -1500000."
                                                   << "";
    QTest::newRow("rate with three decimals") << Kind::Asset << 1 << "2,125"
                                              << "Write numbers with a point for decimals and no thousands "
                                                 "separators, e.g. 2.125."
                                              << "";
    QTest::newRow("rate grouped with points") << Kind::Liability << 1 << "1.000,5"
                                              << "Write numbers with a point for decimals and no thousands "
                                                 "separators, e.g. 1000.5."
                                              << "";
  }
  void typed_table_cell_is_kept() {
    QFETCH(Kind, kind);
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(QString, hint);
    QFETCH(QString, holds);
    if (holds.isEmpty()) holds = QStringLiteral("is not a number.");
    auto dlg = make_dialog(kind);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    // The last entry is the custom type in both dialogs, the one with a period table.
    set_type(*dlg, type_combo(*dlg)->count() - 1);
    QTest::keyClicks(dlg->item_name_input, QStringLiteral("Rent"));
    QTableWidget *table = dlg->cash_flow_table;
    table->setCurrentCell(0, column);
    // Opens the cell's editor as a double click would. The editor is a line edit that takes the
    // focus, which is how it is found after the events have run.
    table->editItem(table->item(0, column));
    QCoreApplication::processEvents();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // The cell starts with "0"; selecting it makes the first key replace it, so that the text is
    // "2,5" and not "02,5" or "2,50".
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    // Return hands the editor's text to the cell; until then the table still holds the old value.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(table->item(0, column)->text(), typed);
    // Row 0 of the table is entry 0 of the list that belongs to the column.
    QCOMPARE(QString::fromStdString(dlg->get_parameters()[column == 0 ? "cash_flows" : "rates"][0].get<std::string>()),
             typed);
    dlg->validate_inputs();
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QCOMPARE(CustomDialog::shown().size(), 1);
    const QStringList lines = CustomDialog::shown().at(0).message.split(u'\n');
    const QString cell = column == 0 ? QStringLiteral("Cash Flow") : QStringLiteral("Rate (%)");
    // arg() with three texts fills all places in one pass, so a percent sign within an inserted
    // text is not taken for a place to fill.
    QVERIFY2(lines.contains(QStringLiteral("Invalid numeric value in row 1. %1: \"%2\" %3").arg(cell, typed, holds)),
             qPrintable(lines.join(u'|')));
    QVERIFY2(lines.contains(hint), qPrintable(lines.join(u'|')));
  }

  // Pictures of every dialog on every type, for a look by eye: KELM_SHOT_DIR=<folder>.
  // Tab goes down the form, the current type's inputs included, and reaches the buttons
  // last, for every type of both dialogs.
  void tab_follows_the_form_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("types");
    QTest::newRow("asset") << Kind::Asset << 5;
    QTest::newRow("liability") << Kind::Liability << 4;
  }
  void tab_follows_the_form() {
    QFETCH(Kind, kind);
    QFETCH(int, types);
    auto dlg = make_dialog(kind);
    for (int i = types - 1; i >= 0; --i) {  // also after a type change
      set_type(*dlg, i);
      // The expected order is built from the rows as laid out, so a row added to a type is covered
      // without touching this test.
      QList<QWidget *> expected{dlg->item_name_input, type_combo(*dlg)};
      for (const Row &row : form_rows(*dlg)) {
        if (row.field) expected << row.field;
        // A nested layout is taken apart in its own order, which puts the period table before its
        // "+".
        if (row.field_layout)
          for (int k = 0; k < row.field_layout->count(); ++k) expected << row.field_layout->itemAt(k)->widget();
      }
      expected << dlg->cancel_button << dlg->confirm_button;
      QCOMPARE(tab_chain(*dlg), expected);
    }
  }

  // Tab goes through the period table cell by cell and on, from its last cell, to "+", the
  // future value and the buttons; Shift+Tab comes back the same way and leaves the table
  // from its first cell. Arrows move between the cells. No key keeps the user in the table,
  // and the cell that has the focus shows the ring.
  void tab_leaves_the_period_table_data() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("asset") << Kind::Asset;
    QTest::newRow("liability") << Kind::Liability;
  }
  void tab_leaves_the_period_table() {
    QFETCH(Kind, kind);
    auto dlg = make_dialog(kind);
    set_type(*dlg, type_combo(*dlg)->count() - 1);
    // A second row makes four cells, enough to tell moving along a row from moving on to the next
    // one.
    dlg->add_cash_flow_row();
    // Real key presses follow, and without an active window Qt reports no focus widget to send
    // them to.
    QVERIFY(kelm_test::show_active(dlg.get()));
    dlg->item_name_input->setFocus(Qt::TabFocusReason);
    // Nine presses for the nine places after the name: the type, four cells, "+", the future value
    // and the two buttons.
    QCOMPARE(walk(*dlg, Qt::Key_Tab, 9),
             (QStringList{"type", "cell 0,0", "cell 0,1", "cell 1,0", "cell 1,1", "+", "future", "Cancel", "Confirm"}));
    // Qt delivers Shift+Tab as the Backtab key with Shift held, so both are given. The walk starts
    // on Confirm, where the last one ended.
    QCOMPARE(walk(*dlg, Qt::Key_Backtab, 9, Qt::ShiftModifier),
             (QStringList{"Cancel", "future", "+", "cell 1,1", "cell 1,0", "cell 0,1", "cell 0,0", "type", "name"}));
    // The arrows still move between the cells, and stop at the table's edges.
    dlg->cash_flow_table->setFocus(Qt::TabFocusReason);
    // The walk back left the table from its first cell; the cell is set again so that the arrows
    // start from a stated place.
    dlg->cash_flow_table->setCurrentCell(0, 0);
    // The second press stays on the same cell: an arrow neither wraps round nor leaves the table.
    QCOMPARE(walk(*dlg, Qt::Key_Right, 2), (QStringList{"cell 0,1", "cell 0,1"}));
    QCOMPARE(walk(*dlg, Qt::Key_Down, 2), (QStringList{"cell 1,1", "cell 1,1"}));
    // Tab while a cell is being typed in keeps what was typed and goes on as well.
    QTest::keyClick(dlg->cash_flow_table, Qt::Key_F2);
    QCoreApplication::processEvents();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("7.5"));
    // Cell 1,1 is the last one, so Tab in its editor has two things to do: store the text, and
    // move out to "+" instead of to another cell.
    QCOMPARE(walk(*dlg, Qt::Key_Tab, 1), QStringList{"+"});
    QCOMPARE(dlg->cash_flow_table->item(1, 1)->text(), QStringLiteral("7.5"));
    QCOMPARE(walk(*dlg, Qt::Key_Backtab, 1, Qt::ShiftModifier), QStringList{"cell 1,1"});
    // The focused cell is ringed; with the focus on "+" no cell is.
    QTableWidget *table = dlg->cash_flow_table;
    // Pictures the one cell at row 1, column 1, after pending repaints, so orange drawn elsewhere
    // in the dialog does not count.
    auto cell_image = [table] {
      QCoreApplication::processEvents();
      return table->viewport()->grab(table->visualRect(table->model()->index(1, 1))).toImage();
    };
    // Taken while the cell still has the focus from the walk above; the next line moves the focus
    // away for the comparison.
    const int ringed = orange_pixels(cell_image());
    dlg->add_period_button->setFocus(Qt::TabFocusReason);
    const int plain = orange_pixels(cell_image());
    // The bound is the cell's outline, twice its width plus height: a cell of 120 by 30 needs more
    // than 300 orange pixels, so a ring of more than one pixel all the way round. Without the
    // focus there may be none at all.
    QVERIFY2(ringed > 2 * (table->columnWidth(1) + table->rowHeight(1)) && plain == 0,
             qPrintable(QStringLiteral("%1 / %2").arg(ringed).arg(plain)));
  }

  // The type and return-type pop-ups show their selection readably (dark on light or
  // light on dark), and their entries too.
  void pop_up_lists_are_readable() {
    for (Kind kind : {Kind::Asset, Kind::Liability}) {
      auto dlg = make_dialog(kind);
      // The return type first: choosing another type rebuilds the form without it.
      QList<QComboBox *> combos;
      if (kind == Kind::Asset) {
        // Index 3, Financial Capitals, is the asset type with a return type. The cast is needed
        // because make_dialog gives the common base class and this combo belongs to the asset
        // dialog.
        set_type(*dlg, 3);
        combos << static_cast<AssetInputDialog &>(*dlg).return_type_combo;
      }
      combos << type_combo(*dlg);
      dlg->show();
      QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
      for (QComboBox *combo : combos) {
        // Two entries, so that the highlight is measured both on the first entry and on one
        // further down.
        for (int entry : {0, 1}) {
          combo->setCurrentIndex(entry);
          // A changed type replaces the form's rows. Deleting the old ones now keeps their removal
          // from falling into the time the pop-up is open.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          combo->showPopup();
          QVERIFY(combo->view()->isVisible());
          QCoreApplication::processEvents();
          const double seen = drawn_contrast(combo);
          // 4.5 to 1 is the usual minimum for readable text of normal size. The number found is
          // printed on failure, which tells a near miss from text in the colour of its background.
          QVERIFY2(seen >= 4.5, qPrintable(QString::number(seen)));
          combo->hidePopup();
        }
      }
    }
  }

  // The period table's two columns share its width: headers and amounts show whole.
  void period_table_columns_fit() {
    for (Kind kind : {Kind::Asset, Kind::Liability}) {
      auto dlg = make_dialog(kind);
      set_type(*dlg, type_combo(*dlg)->count() - 1);
      dlg->show();
      QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
      QTableWidget *table = dlg->cash_flow_table;
      while (table->rowCount() < 30) dlg->add_cash_flow_row();
      // With 30 rows the table has to scroll, and the scroll bar takes its share of the width, the
      // tightest case for the columns.
      table->item(29, 0)->setText(QStringLiteral("1500"));
      QCoreApplication::processEvents();
      QHeaderView *header = table->horizontalHeader();
      // Equal to the viewport's width: neither an empty strip at the right nor a column that has
      // to be scrolled to.
      QCOMPARE(header->sectionSize(0) + header->sectionSize(1), table->viewport()->width());
      const QFontMetrics metrics(header->font());
      for (int c = 0; c < 2; ++c) {
        const QString title = table->horizontalHeaderItem(c)->text();
        // The 8 pixels leave room for the margins round the text, which would otherwise be cut
        // short although its letters alone fit.
        QVERIFY2(header->sectionSize(c) >= metrics.horizontalAdvance(title) + 8, qPrintable(title));
        QVERIFY(header->sectionSize(c) >= QFontMetrics(table->font()).horizontalAdvance(QStringLiteral("1500")) + 8);
      }
    }
  }

  void screenshots() {
    const QString dir = qEnvironmentVariable("KELM_SHOT_DIR");
    // Leaves the test here, marked as skipped, so a normal run writes no pictures.
    if (dir.isEmpty()) QSKIP("KELM_SHOT_DIR not set");
    for (Kind kind : {Kind::Asset, Kind::Liability}) {
      auto dlg = make_dialog(kind);
      const int types = type_combo(*dlg)->count();
      // One dialog goes through all its types; show() has an effect on the first round and the
      // later ones picture the rebuilt form, named for example asset-3.png.
      for (int i = 0; i < types; ++i) {
        set_type(*dlg, i);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        QCoreApplication::processEvents();
        const QString name = QStringLiteral("%1/%2-%3.png")
                                 .arg(dir, kind == Kind::Asset ? QStringLiteral("asset") : QStringLiteral("liability"))
                                 .arg(i);
        QVERIFY(dlg->grab().save(name));
      }
    }
    // The type drop-down open over its dialog, the current entry highlighted.
    {
      auto dlg = make_dialog(Kind::Asset);
      dlg->show();
      QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
      QComboBox *combo = type_combo(*dlg);
      combo->showPopup();
      // The pop-up is a window of its own and is missing from a picture of the dialog, so it is
      // pictured separately first.
      QWidget *popup = combo->view()->window();
      QVERIFY(QTest::qWaitForWindowExposed(popup));
      QCoreApplication::processEvents();
      QVERIFY(popup->grab().save(dir + QStringLiteral("/asset-type-popup.png")));
      QImage whole = dlg->grab().toImage();
      QPainter painter(&whole);
      // Puts the pop-up where it stands on the screen, its corner carried over from global to the
      // dialog's coordinates, so the picture shows how it covers the form.
      painter.drawPixmap(dlg->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
      // The painter has to let go of the image before the image is saved.
      painter.end();
      QVERIFY(whole.save(dir + QStringLiteral("/asset-type-popup-over-dialog.png")));
      combo->hidePopup();
    }
    CustomDialog plain(QString::fromLatin1(kelm::planning::kNoticeImage), QStringLiteral("Sheet Saved"),
                       kelm::ui::custom_font(24));
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // A short wait lets the window finish drawing before it is pictured.
    QTest::qWait(50);
    QVERIFY(plain.grab().save(dir + QStringLiteral("/notice-sheet-saved.png")));
    QString many;
    // Twelve lines are more than the fixed notice has room for, so the picture shows how the
    // message area copes with a long list.
    for (int r = 1; r <= 12; ++r) many += QStringLiteral("Invalid numeric value in row %1.\n").arg(r);
    CustomDialog errors(QString::fromLatin1(kelm::planning::kNoticeImage), QStringLiteral("Input Error"),
                        kelm::ui::custom_font(24), nullptr,
                        QStringLiteral("Item Name is required.\nPlease enter valid numeric values.\n"));
    errors.show();
    QVERIFY(QTest::qWaitForWindowExposed(&errors));
    QTest::qWait(50);
    QVERIFY(errors.grab().save(dir + QStringLiteral("/notice-input-error.png")));
    CustomDialog long_errors(QString::fromLatin1(kelm::planning::kNoticeImage), QStringLiteral("Input Error"),
                             kelm::ui::custom_font(24), nullptr, many);
    long_errors.show();
    QVERIFY(QTest::qWaitForWindowExposed(&long_errors));
    QTest::qWait(50);
    QVERIFY(long_errors.grab().save(dir + QStringLiteral("/notice-input-error-long.png")));
  }
};

// Supplies main() with an application object and runs the private slots above. The moc file is
// included after it because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestItemDialogs)
#include "tst_item_dialogs.moc"
