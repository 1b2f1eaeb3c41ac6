// The About dialog: its texts, its two tabs, the way out, and the main window around it.
#include <QtTest>

#include <QDesktopServices>
#include <QDir>
#include <QTextBlock>
#include <QTextDocument>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "printed.h"
#include "KELM_About/about_dialog.h"
#include "KELM_MainWindow/main_window.h"
#include "core/store.h"
#include "modal_helpers.h"
#include "tab_walk.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

namespace {

using kelm::test::printed;

// The search is recursive and follows the order in which the labels were added, so a caller that
// compares the whole list also notices an extra, missing or reordered label.
QStringList label_texts(QWidget *page) {
  QStringList texts;
  for (QLabel *l : page->findChildren<QLabel *>()) texts << l->text();
  return texts;
}

// The keys are the widgets that take the focus, which for the tabs are the inner labels. They are
// pointers into one dialog, so each test builds the map from its own. A Tab stop missing here
// appears under its class name in `named`, which makes an unexpected stop readable in the failure.
QHash<QWidget *, QString> control_names(const AboutDialog &dialog) {
  return {{dialog.close_button, QStringLiteral("close")},
          {dialog.tab_version->label, QStringLiteral("Version Info")},
          {dialog.tab_contact->label, QStringLiteral("Contact Info")},
          {dialog.website_label, QStringLiteral("Visit Website")}};
}

// Calls `seen` for each key press that reaches the watched object.
class KeySeen : public QObject {
 public:
  explicit KeySeen(std::function<void()> seen) : seen_(std::move(seen)) {}

 protected:
  // Returning false passes the event on, so counting does not change what the dialog does with it.
  // A filter on the dialog also meets the presses that a child control ignored, because Qt then
  // offers them to the parent.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::KeyPress) seen_();
    return false;
  }

 private:
  std::function<void()> seen_;
};

// Takes the addresses the dialog hands to the desktop instead of a web browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  // QDesktopServices calls this slot by the name given to setUrlHandler, with the address as a
  // QUrl. Renaming it or changing its parameter breaks the tests that register "open".
  void open(const QUrl &url) { opened << url; }
};

// Compared as whole strings with the labels' style sheets, so even a change of spacing there has
// to be repeated here. The two differ in the colour alone.
const QString kActive = QStringLiteral("font-size: 18px; color: white; font-family: 'Roboto';");
const QString kInactive = QStringLiteral("font-size: 18px; color: grey; font-family: 'Roboto';");

}  // namespace

class TestAbout : public QObject {
  Q_OBJECT

 private slots:
  // Set before any dialog is built, as later tests expect these values in its texts. The & in the
  // address has to appear as &amp; in the link's markup and as a plain & in what is opened.
  void initTestCase() {
    qputenv("KELM_CONTACT_EMAIL", "help@kelm.example");
    qputenv("KELM_WEBSITE_BASE_URL", "https://www.kelm.example/start?a=1&b=2");
  }

  // An empty working directory is what puts the font file out of reach. The old directory is
  // restored before the output and the page count are checked, so a failure there does not leave
  // the later tests in the temporary folder.
  void missing_font_is_reported_and_the_dialog_still_built() {
    const QString home = QDir::currentPath();
    QTemporaryDir empty;
    QVERIFY(QDir::setCurrent(empty.path()));
    QByteArray out;
    bool built = false;
    out = printed([&] {
      AboutDialog dialog;
      // Noted in a variable because the dialog is gone once the lambda ends, and a failed QVERIFY
      // in here would leave only the lambda, not the test.
      built = dialog.stacked_widget->count() == 2;
    });
    QVERIFY(QDir::setCurrent(home));
    QVERIFY(built);
    QCOMPARE(out, QByteArray("Error: Unable to load fonts.\n"));
    // With the file in place nothing is printed.
    QCOMPARE(printed([] { AboutDialog dialog; }), QByteArray());
  }

  void version_line_data() {
    QTest::addColumn<QString>("version");  // null: none given
    QTest::addColumn<QString>("line");
    // A null string selects the constructor without arguments, which has to give "Unknown". The
    // "v" is put before whatever is passed, so "v2.1" reads "vv2.1".
    QTest::newRow("none given") << QString() << "Your current version is vUnknown";
    QTest::newRow("1.0.0") << "1.0.0"
                           << "Your current version is v1.0.0";
    QTest::newRow("v in the version") << "v2.1"
                                      << "Your current version is vv2.1";
    QTest::newRow("markup shown as text") << "<b>3</b>"
                                          << "Your current version is v<b>3</b>";
  }
  void version_line() {
    QFETCH(QString, version);
    QFETCH(QString, line);
    std::unique_ptr<AboutDialog> dialog =
        version.isNull() ? std::make_unique<AboutDialog>() : std::make_unique<AboutDialog>(version);
    QCOMPARE(dialog->version_label->text(), line);
    // text() returns the same string in either format, so the line above cannot tell whether
    // "<b>3</b>" is drawn as tags or as a bold 3. This check settles it.
    QCOMPARE(dialog->version_label->textFormat(), Qt::PlainText);
  }

  void built_as_described() {
    AboutDialog dialog(QStringLiteral("1.0.0"));
    // The mask takes out the bits for the kind of window and leaves the hints, which must be the
    // frameless one and no other.
    QCOMPARE(dialog.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.objectName(), QStringLiteral("AboutDialog"));
    QCOMPARE(dialog.size(), QSize(450, 380));
    QVERIFY(dialog.windowTitle().isEmpty());
    const QString sheet = dialog.styleSheet();
    for (const char *rule : {"#AboutDialog", "QLabel", "QPushButton", "QPushButton#closeButton", "QPushButton:hover"})
      QVERIFY2(sheet.contains(QLatin1String(rule)), rule);
    // First occurrences are compared, so each pair has to keep its order in the sheet. The loop
    // above must come first: indexOf gives -1 for a missing rule, which would pass here as the
    // smaller position.
    QVERIFY(sheet.indexOf(QLatin1String("#AboutDialog")) < sheet.indexOf(QLatin1String("QLabel")));
    QVERIFY(sheet.indexOf(QLatin1String("QPushButton#closeButton")) <
            sheet.indexOf(QLatin1String("QPushButton:hover")));

    QCOMPARE(dialog.close_button->objectName(), QStringLiteral("closeButton"));
    QCOMPARE(dialog.close_button->size(), QSize(24, 24));
    QVERIFY(!dialog.close_button->icon().isNull());
    // The tab titles are labels, so the close control is the dialog's one push button.
    QCOMPARE(dialog.findChildren<QPushButton *>().size(), 1);

    QCOMPARE(dialog.line->text(), QString());
    QCOMPARE(dialog.line->size(), QSize(400, 1));
    QCOMPARE(dialog.tab_version->label->text(), QStringLiteral("Version Info"));
    QCOMPARE(dialog.tab_contact->label->text(), QStringLiteral("Contact Info"));
    QCOMPARE(dialog.tab_version->height(), 50);

    QCOMPARE(label_texts(dialog.stacked_widget->widget(0)),
             (QStringList{QStringLiteral("KELM Investment Management Assistant"),
                          QStringLiteral("Explore your wealth management and investment opportunities"),
                          QStringLiteral("Your current version is v1.0.0")}));
    QCOMPARE(dialog.support_label->text(), QStringLiteral("Customer Support: help@kelm.example"));
    QCOMPARE(dialog.business_label->text(), QStringLiteral("Business Inquiries: help@kelm.example"));
    for (QLabel *contact : {dialog.support_label, dialog.business_label}) {
      QCOMPARE(contact->textFormat(), Qt::PlainText);
      QCOMPARE(contact->textInteractionFlags() & Qt::TextSelectableByMouse, Qt::TextInteractionFlags());
    }
    QVERIFY(dialog.website_label->openExternalLinks());
    QCOMPARE(dialog.website_label->text(),
             QStringLiteral("<a href=\"https://www.kelm.example/start?a=1&amp;b=2\" "
                            "style=\"color: white; text-decoration: none;\">Visit Website</a>"));
    // What the link opens is the configured address itself.
    QTextDocument doc;
    // Parsing the markup undoes the escaping: "a=1&amp;b=2" in the label comes back as "a=1&b=2"
    // in the anchor of the first text fragment.
    doc.setHtml(dialog.website_label->text());
    QCOMPARE(doc.toPlainText(), QStringLiteral("Visit Website"));
    QCOMPARE(doc.begin().begin().fragment().charFormat().anchorHref(),
             QStringLiteral("https://www.kelm.example/start?a=1&b=2"));
  }

  // A long configured address stays readable: each contact line lies inside the dialog and
  // its text, laid out the way the label lays it out, fits the label's room.
  void long_contact_address_is_shown_whole_data() {
    QTest::addColumn<QString>("address");
    const QString dotted = QStringLiteral("customer.support.department@long-subdomain.kelm.example");
    // The dotted address has 55 characters and is filled with 5 x to 60. The other row reaches 60
    // with 48 letters and the 12 of "@kelmexample", and has no dot at which a line could be
    // broken.
    QTest::newRow("dotted") << dotted + QString(60 - dotted.size(), u'x');
    QTest::newRow("one long word") << QString(48, u'a') + QStringLiteral("@kelmexample");
  }
  void long_contact_address_is_shown_whole() {
    QFETCH(QString, address);
    const QString sixty = address;
    QCOMPARE(sixty.size(), 60);
    const QByteArray saved = qgetenv("KELM_CONTACT_EMAIL");
    qputenv("KELM_CONTACT_EMAIL", sixty.toUtf8());
    AboutDialog dialog;
    // Restored straight after the construction, before a failing check can end the test and leave
    // the long address to the others. This relies on the dialog having taken the address by the
    // end of its constructor.
    qputenv("KELM_CONTACT_EMAIL", saved);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The contact page has to be the current one before anything is measured, since a hidden
    // page's labels are not visible and may not have been laid out.
    QTest::mousePress(dialog.tab_contact->label, Qt::LeftButton);
    QCoreApplication::processEvents();
    const QRect inside = dialog.rect();
    for (QLabel *contact : {dialog.support_label, dialog.business_label}) {
      QVERIFY(contact->isVisible());
      const QRect at(contact->mapTo(&dialog, QPoint(0, 0)), contact->size());
      QVERIFY2(inside.contains(at), qPrintable(contact->text()));
      QString shown = contact->text();
      // Zero-width spaces let a long word break without showing anything, so they do not count as
      // a difference from the configured address.
      shown.remove(QChar(0x200B));
      QVERIFY2(shown.endsWith(sixty), qPrintable(shown));
      const QRect room = contact->contentsRect();
      // The measurement needs the label's own alignment and wrapping. Without the wrap flag, a
      // text that the label spreads over two lines would be measured as one line and seem too
      // wide.
      int flags = int(contact->alignment());
      if (contact->wordWrap()) flags |= Qt::TextWordWrap;
      // The result may be larger than `room`: a word that cannot be broken sticks out in width,
      // too many lines in height. That is how text that would be cut off is found.
      const QRect needed = contact->fontMetrics().boundingRect(room, flags, contact->text());
      QVERIFY2(room.width() >= needed.width() && room.height() >= needed.height(),
               qPrintable(QStringLiteral("%1x%2 needed, %3x%4 given")
                              .arg(needed.width())
                              .arg(needed.height())
                              .arg(room.width())
                              .arg(room.height())));
      // Still a plain line, not selectable.
      QCOMPARE(contact->textInteractionFlags() & Qt::TextSelectableByMouse, Qt::TextInteractionFlags());
    }
    // The link below the two lines is still inside the dialog.
    const QRect link(dialog.website_label->mapTo(&dialog, QPoint(0, 0)), dialog.website_label->size());
    QVERIFY(inside.contains(link));
  }

  void opens_on_the_version_page() {
    AboutDialog dialog;
    QCOMPARE(dialog.stacked_widget->currentIndex(), 0);
    // isHidden() is asked because this dialog is not shown: isVisible() would be false for both
    // underlines and tell nothing about the chosen tab.
    QVERIFY(!dialog.tab_version->underline->isHidden());
    QVERIFY(dialog.tab_contact->underline->isHidden());
    QCOMPARE(dialog.tab_version->label->styleSheet(), kActive);
    QCOMPARE(dialog.tab_contact->label->styleSheet(), kInactive);
  }

  void tabs_switch_at_the_press_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
  }
  void tabs_switch_at_the_press() {
    QFETCH(Qt::MouseButton, button);
    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A press with no release, so a tab that waited for the full click would fail the next check.
    QTest::mousePress(dialog.tab_contact->label, button);
    QCOMPARE(dialog.stacked_widget->currentIndex(), 1);
    QVERIFY(dialog.tab_version->underline->isHidden());
    QVERIFY(!dialog.tab_contact->underline->isHidden());
    QCOMPARE(dialog.tab_contact->label->styleSheet(), kActive);
    QCOMPARE(dialog.tab_version->label->styleSheet(), kInactive);
    // The underline sits under the label, as wide as it.
    const QLabel *label = dialog.tab_contact->label;
    // The line is 2 pixels high and starts on the label's last row: for a label 30 high it covers
    // rows 29 and 30. The width comes from the layout, so the dialog has to be shown first.
    QCOMPARE(dialog.tab_contact->underline->geometry(), QRect(0, label->height() - 1, label->width(), 2));
    // Pressing the selected tab again keeps its page and places the underline anew.
    QTest::mousePress(dialog.tab_contact->label, button);
    QCOMPARE(dialog.stacked_widget->currentIndex(), 1);
    QVERIFY(!dialog.tab_contact->underline->isHidden());
    QTest::mousePress(dialog.tab_version->label, button);
    QCOMPARE(dialog.stacked_widget->currentIndex(), 0);
    // Contact lines do not react.
    QTest::mousePress(dialog.support_label, button);
    QCOMPARE(dialog.stacked_widget->currentIndex(), 0);
  }

  // Tab reaches every control once: the close control, then the two tab titles, then the
  // link of the contact page while that page shows.
  void tab_reaches_every_control_once_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("version page") << 0
                                  << QStringList{QStringLiteral("close"), QStringLiteral("Version Info"),
                                                 QStringLiteral("Contact Info")};
    QTest::newRow("contact page") << 1
                                  << QStringList{QStringLiteral("close"), QStringLiteral("Version Info"),
                                                 QStringLiteral("Contact Info"), QStringLiteral("Visit Website")};
  }
  void tab_reaches_every_control_once() {
    QFETCH(int, page);
    QFETCH(QStringList, expected);
    AboutDialog dialog;
    QVERIFY(kelm_test::show_active(&dialog));
    // The link can take the focus only while its page shows, which makes three stops on page 0 and
    // four on page 1. The walk ends when the focus is back on the close control, and that return
    // is not listed.
    dialog.switch_tab(page);
    QCOMPARE(kelm_test::named(kelm_test::tab_walk(&dialog, dialog.close_button), control_names(dialog)), expected);
  }

  void tabs_switch_from_the_keyboard_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }
  void tabs_switch_from_the_keyboard() {
    QFETCH(int, key);
    AboutDialog dialog;
    QVERIFY(kelm_test::show_active(&dialog));
    dialog.tab_contact->label->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog.tab_contact->label, Qt::Key(key));
    QCOMPARE(dialog.stacked_widget->currentIndex(), 1);
    QVERIFY(!dialog.tab_contact->underline->isHidden());
    QVERIFY(dialog.tab_version->underline->isHidden());
    QCOMPARE(dialog.tab_contact->label->styleSheet(), kActive);
    QCOMPARE(dialog.tab_version->label->styleSheet(), kInactive);
    // A QDialog answers Return and Enter by clicking its default button, so a title that let the
    // key through could close the dialog.
    QVERIFY(dialog.isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.tab_contact->label));
    // Shift+Tab back to the first title, and the key again.
    QTest::keyClick(dialog.tab_contact->label, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.tab_version->label));
    QTest::keyClick(dialog.tab_version->label, Qt::Key(key));
    QCOMPARE(dialog.stacked_widget->currentIndex(), 0);
    QVERIFY(!dialog.tab_version->underline->isHidden());
    // Other keys leave the page alone.
    QTest::keyClick(dialog.tab_version->label, Qt::Key_C);
    QCOMPARE(dialog.stacked_widget->currentIndex(), 0);
  }

  // "Visit Website" is reached by Tab on the contact page and opened with Enter, like a
  // click; the dialog stays open.
  void website_link_opens_from_the_keyboard_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }
  void website_link_opens_from_the_keyboard() {
    QFETCH(int, key);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // The handler is registered for the whole process. The guard removes it on every way out,
    // failed checks included, and, being declared after `catcher`, runs before that object is
    // destroyed.
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    AboutDialog dialog;
    QVERIFY(kelm_test::show_active(&dialog));
    dialog.switch_tab(1);
    dialog.tab_contact->label->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog.tab_contact->label, Qt::Key_Tab);
    // Stops the test if Tab went elsewhere, so the key below is known to reach the link through
    // the keyboard route.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(dialog.website_label));
    QTest::keyClick(dialog.website_label, Qt::Key(key));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.kelm.example/start?a=1&b=2"))});
    QVERIFY(dialog.isVisible());
  }

  // A press key held down on a tab title or on the link acts once, at the first press; the
  // repeats go no further than the control, so the dialog never sees them either.
  void a_held_key_presses_once_data() {
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("key");
    QTest::newRow("tab title, Return") << false << int(Qt::Key_Return);
    QTest::newRow("tab title, Space") << false << int(Qt::Key_Space);
    QTest::newRow("link, Return") << true << int(Qt::Key_Return);
    QTest::newRow("link, Space") << true << int(Qt::Key_Space);
  }
  void a_held_key_presses_once() {
    QFETCH(bool, link);
    QFETCH(int, key);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    AboutDialog dialog;
    QVERIFY(kelm_test::show_active(&dialog));
    // On the contact page the link is visible, and a press on the version title is a press on the
    // tab not selected.
    dialog.switch_tab(1);
    QWidget *control = link ? static_cast<QWidget *>(dialog.website_label) : dialog.tab_version->label;
    control->setFocus(Qt::TabFocusReason);
    // Watched in the link rows too, where it has to stay at 0, just as `catcher` has to stay empty
    // in the title rows.
    QSignalSpy clicks(dialog.tab_version->label, &ClickableLabel::clicked);
    int reached_dialog = 0;
    KeySeen dialog_keys([&] { ++reached_dialog; });
    dialog.installEventFilter(&dialog_keys);
    for (bool repeat : {false, true, true, true}) {
      // Built by hand to set the auto-repeat flag: one real press, then three repeats, as a held
      // key sends them. sendEvent still offers an ignored press to the parents, so one the control
      // lets through is counted at the dialog.
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
      QApplication::sendEvent(control, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(control, &release);
    QCOMPARE(link ? catcher.opened.size() : clicks.size(), 1);
    QCOMPARE(link ? clicks.size() : catcher.opened.size(), 0);
    // This covers the first press as well as the repeats. The release is outside the count, since
    // KeySeen looks at presses only.
    QCOMPARE(reached_dialog, 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(QApplication::focusWidget(), control);
  }

  // Each control shows that it has the focus; the close control looks different again
  // while it is held down, and keeps its look otherwise.
  void focus_is_seen_on_every_control() {
    AboutDialog dialog;
    QVERIFY(kelm_test::show_active(&dialog));
    dialog.switch_tab(1);
    QStringList alike;
    // The focus on a tab title other than the control looked at.
    auto away = [&](QWidget *looked_at) {
      // Looking at the version title sends the focus to the contact title; for the other controls
      // it goes to the version title. The "normal" picture is thus taken without the focus.
      QWidget *other = looked_at == dialog.tab_version->label ? dialog.tab_contact->label : dialog.tab_version->label;
      other->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
    };
    using Looks = QList<std::pair<QString, QImage>>;
    const QHash<QWidget *, QString> names = control_names(dialog);
    for (QWidget *control :
         {static_cast<QWidget *>(dialog.close_button), static_cast<QWidget *>(dialog.tab_version->label),
          static_cast<QWidget *>(dialog.tab_contact->label), static_cast<QWidget *>(dialog.website_label)}) {
      const QString name = names.value(control);
      away(control);
      Looks looks{{name + QStringLiteral(" normal"), kelm_test::drawn_in_window(control)}};
      control->setFocus(Qt::TabFocusReason);
      looks.append({name + QStringLiteral(" focused"), kelm_test::drawn_in_window(control)});
      if (control == dialog.close_button) {
        // setDown() gives the pressed look without a click, so the dialog stays open. The focus is
        // still on the control, and all three pictures are compared in pairs.
        dialog.close_button->setDown(true);
        looks.append({name + QStringLiteral(" pressed"), kelm_test::drawn_in_window(control)});
        dialog.close_button->setDown(false);
      }
      // The close control is 24 by 24 and is drawn with up to 4 pixels round it, so at a scale of
      // 1 its picture has at most 1024 pixels. A fiftieth of that is 20, so the lower limit of 60
      // changed pixels applies.
      alike << kelm_test::looks_alike(looks);
    }
    // Checked after the loop, so that one failure names every pair that looks alike and not just
    // the first.
    QVERIFY2(alike.isEmpty(), qPrintable(alike.join(QStringLiteral(", "))));
  }

  void close_control_and_escape_reject_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("close control") << false;
    QTest::newRow("escape") << true;
  }
  void close_control_and_escape_reject() {
    QFETCH(bool, escape);
    AboutDialog dialog;
    // Arranged before exec(), which does not return until the dialog closes.
    when_dialog_opens([escape](QDialog *d) {
      auto *about = static_cast<AboutDialog *>(d);
      if (escape)
        QTest::keyClick(about, Qt::Key_Escape);
      else
        QTest::mouseClick(about->close_button, Qt::LeftButton);
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
  }

  void main_window_shows_its_version_behind_the_overlay() {
    // Both stores are emptied so that the window does not start from what an earlier test or
    // session saved.
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
    // Answers Ok to whatever box it is handed, as there is no user here to close one.
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString version;
    bool overlay_seen = false;
    // No page has this index, so the test fails if the dialog did not open. `overlay_seen` and
    // `version` start with failing values for the same reason.
    int page = -1;
    when_dialog_opens([&](QDialog *d) {
      auto *about = qobject_cast<AboutDialog *>(d);
      if (!about) return;
      // The state is copied out while the dialog is open, because the overlay has to be hidden
      // again afterwards and the checks belong in the test body.
      overlay_seen = w.overlay->isVisible();
      version = about->version_label->text();
      page = about->stacked_widget->currentIndex();
      QTest::mouseClick(about->close_button, Qt::LeftButton);
    });
    QTest::mouseClick(w.about_button, Qt::LeftButton);
    QVERIFY(overlay_seen);
    QVERIFY(w.overlay->isHidden());
    // The test passes no version itself, so this number comes from the main window and has to be
    // changed here along with it.
    QCOMPARE(version, QStringLiteral("Your current version is v1.0.0"));
    QCOMPARE(page, 0);
  }
};

// Supplies main() with a QApplication. The .moc include has to follow the classes, as they use
// Q_OBJECT inside a .cpp file.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
