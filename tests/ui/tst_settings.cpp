// The Settings dialog: its look, the two local switches and their stored values, the
// consent read and written through the service, the privacy statement, and the main
// window around it.
#include <QtTest>
#include <unistd.h>

#include <QDir>
#include <QScrollBar>
#include <cstdio>
#include <functional>
#include <memory>

#include "printed.h"
#include "KELM_MainWindow/main_window.h"
#include "KELM_Settings/settings_dialog.h"
#include "core/store.h"
#include "store_helpers.h"
#include "modal_helpers.h"
#include "scripted_server.h"
#include "standin_process.h"
#include "tab_walk.h"
#include "ui/common/message_boxes.h"

using namespace kelm;

namespace {

using kelm::test::printed;

// A click on the part of the track that the knob leaves uncovered.
void operate(ToggleButton *toggle) {
  // The knob is 21 pixels wide and rests at x 2 when off or x 27 when on, so it covers x 2 to 22
  // or 27 to 47. That leaves x 40 bare in the off state and x 10 bare in the on state. The event
  // goes straight to the inner button, whatever widget lies over that spot, so a click also counts
  // while the knob is still sliding.
  const QPoint free_spot = toggle->bg->isChecked() ? QPoint(10, 12) : QPoint(40, 12);
  QTest::mouseClick(toggle->bg, Qt::LeftButton, {}, free_spot);
}

// Keeps the order of the list it is given, so comparing the result with an expected list checks
// the order of the labels as well as their wording.
QStringList texts_of(const QList<QLabel *> &labels) {
  QStringList texts;
  for (QLabel *l : labels) texts << l->text();
  return texts;
}

// For these tests, being signed in means no more than having a user id in the store. It takes a
// QVariant because an id may be a number or, once read back from a file, text. Call it before
// building a Settings dialog, which reads the consent while it is constructed.
void sign_in_as(const QVariant &user_id) { store_value(keys::user_id, user_id); }

// The switches' style sheets are compared with these as whole strings, so a change of spacing or
// order in the widget's style fails the tests even if it looks the same on screen.
const QString kOffTrack = QStringLiteral("background-color: #555555; border-radius: 12px;");
const QString kOnTrack = QStringLiteral("background-color: #00A2FF; border-radius: 12px;");

}  // namespace

class TestSettings : public QObject {
  Q_OBJECT

  std::unique_ptr<StandinProcess> standin;

 private slots:
  // First, before any window has loaded the font file.
  void missing_font_falls_back_to_arial() {
    // The font file is looked for relative to the current folder, so moving to an empty one makes
    // it impossible to find. A font loaded once stays available to the whole process, so after any
    // other test had built a window the fallback could no longer be seen.
    const QString home = QDir::currentPath();
    QTemporaryDir empty;
    QVERIFY(QDir::setCurrent(empty.path()));
    {
      Settings dialog;
      QCOMPARE(dialog.font().family(), QStringLiteral("Arial"));
      QCOMPARE(dialog.font().pointSize(), 11);
      QCOMPARE(dialog.done_button->font().family(), QStringLiteral("Arial"));
      PrivacyPolicyDialog statement;
      QCOMPARE(statement.font().family(), QStringLiteral("Arial"));
      QCOMPARE(statement.font().pointSize(), 12);
      QCOMPARE(statement.text_edit->font().family(), QStringLiteral("Arial"));
    }
    // Both dialogs are destroyed by now. The tests that follow expect Roboto and need the original
    // folder to find it.
    QVERIFY(QDir::setCurrent(home));
  }

  void initTestCase() {
    standin = std::make_unique<StandinProcess>(
        StandinOptions{{QStringLiteral("--user"), QStringLiteral("alice=secret")}, {}, {}, 10000});
    QVERIFY2(standin->is_running(), qPrintable(standin->error()));
    // Set once for the whole run. No test changes it and init() leaves it alone, unlike the base
    // URL.
    qputenv("KELM_REQUEST_TIMEOUT_MS", "1500");
  }

  void init() {
    qputenv("KELM_API_BASE_URL", standin->base_url().toUtf8());
    Store::credentials().raw().clear();
    Store::settings().raw().clear();
    ui::MessageBoxes::clear_shown();
    // Every message box is answered with OK in code, so a failure message cannot hold up a test
    // waiting for a user. The boxes stay listed in shown(), where the tests check their title and
    // text.
    ui::MessageBoxes::set_answerer([](const ui::ShownBox &) { return QMessageBox::Ok; });
  }

  void built_as_described() {
    Settings dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    // Masking out the window type bits leaves only the hints, so the comparison does not depend on
    // which type of window a QDialog is.
    QCOMPARE(dialog.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    QCOMPARE(dialog.size(), QSize(450, 380));
    // Equal minimum and maximum sizes mean that the dialog cannot be resized.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QCOMPARE(dialog.font().family(), QStringLiteral("Roboto"));
    QCOMPARE(dialog.font().pointSize(), 11);

    // QLabel is itself a QFrame, so a recursive search would also count the labels inside the
    // sections. Looking at direct children only gives the three section frames, in the same order
    // as the two arrays below.
    const QList<QFrame *> frames = dialog.findChildren<QFrame *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(frames.size(), 3);
    const QStringList expected_texts[] = {
        {QStringLiteral("Preferences"), QStringLiteral("Silent Mode")},
        {QStringLiteral("System Settings"), QStringLiteral("Allow Automatic Updates")},
        {QStringLiteral("Privacy Settings"), QStringLiteral("To better improve service quality, agree to"),
         QStringLiteral("Privacy Policy")}};
    ToggleButton *const switches[] = {dialog.silent_mode_toggle, dialog.auto_update_toggle, dialog.privacy_toggle};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(frames[i]->styleSheet(),
               QStringLiteral("background-color: rgba(255, 255, 255, 0.1); border-radius: 10px;"));
      const QList<QLabel *> labels = frames[i]->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
      QCOMPARE(texts_of(labels), expected_texts[i]);
      // The first label of a section is its heading at 12 points and the second is the row's text
      // at 10. The link's own style is checked separately after the loop.
      QCOMPARE(labels[0]->font().pointSize(), 12);
      QCOMPARE(labels[1]->font().pointSize(), 10);
      QCOMPARE(labels[0]->font().family(), QStringLiteral("Roboto"));
      QCOMPARE(labels[1]->styleSheet(), QStringLiteral("background-color: transparent;color: white;"));
      QCOMPARE(switches[i]->parentWidget(), frames[i]);
    }
    QCOMPARE(dialog.privacy_link->styleSheet(),
             QStringLiteral("background-color: transparent; color: #00A2FF; text-decoration: underline;"));
    QCOMPARE(dialog.privacy_link->cursor().shape(), Qt::PointingHandCursor);

    QCOMPARE(dialog.done_button->text(), QStringLiteral("Done"));
    QCOMPARE(dialog.done_button->size(), QSize(80, 40));
    QCOMPARE(dialog.done_button->font().pointSize(), 11);
  }

  // Checks the switch on its own, without a dialog or store. The inner button holds the state, and
  // the track's colour and the knob's place have to follow it.
  void toggle_button_look() {
    ToggleButton off;
    QCOMPARE(off.size(), QSize(50, 25));
    QVERIFY(off.bg->isCheckable());
    QVERIFY(!off.bg->isChecked());
    QCOMPARE(off.bg->styleSheet(), kOffTrack);
    QCOMPARE(off.circle->pos(), QPoint(2, 2));
    QCOMPARE(off.circle->size(), QSize(21, 21));
    QCOMPARE(off.circle->styleSheet(), QStringLiteral("background-color: white; border-radius: 10px;"));

    ToggleButton on(true);
    QVERIFY(on.bg->isChecked());
    QCOMPARE(on.get_stylesheet(), kOnTrack);
    // The knob keeps a 2 pixel margin at either end: 50 wide, less 21 for the knob, less 2, gives
    // x 27. Vertically, 25 less 21 leaves 2 above and 2 below.
    QCOMPARE(on.circle->pos(), QPoint(27, 2));

    // The knob slides to the other end and the track changes colour.
    on.show();
    // QPushButton emits clicked for a user's click but not for setChecked(), so a handler
    // connected to clicked is not entered when code sets the state. The unchanged count at the end
    // of this test relies on that.
    QSignalSpy clicks(on.bg, &QPushButton::clicked);
    operate(&on);
    QCOMPARE(clicks.size(), 1);
    QCOMPARE(on.bg->styleSheet(), kOffTrack);
    QCOMPARE(on.anim->duration(), 200);
    // The colour changes within the click and can be compared at once, but the knob needs the 200
    // ms of its animation, so its place is polled.
    QTRY_COMPARE(on.circle->pos(), QPoint(2, 2));

    // Setting the state in code fires nothing.
    on.bg->setChecked(true);
    QCOMPARE(clicks.size(), 1);
  }

  // The second click arrives while the first slide is still running. The state goes from off to on
  // to off, and the knob must not be left at the end that the first click aimed for.
  void two_quick_clicks_end_at_the_final_state() {
    Settings dialog;
    dialog.show();
    ToggleButton *t = dialog.silent_mode_toggle;
    operate(t);
    operate(t);
    QVERIFY(!t->bg->isChecked());
    QCOMPARE(t->bg->styleSheet(), kOffTrack);
    // Waiting for the animation to stop matters here. The knob starts at (2, 2), so polling its
    // position could succeed before it had moved at all.
    QTRY_COMPARE(t->anim->state(), QAbstractAnimation::Stopped);
    QCOMPARE(t->circle->pos(), QPoint(2, 2));
    // The value is "off" and not absent, because the second click writes as well.
    QCOMPARE(Store::settings().text(keys::silent_mode), QStringLiteral("off"));
  }

  // A click anywhere on a switch, on its white knob as on the bare track, switches it, off
  // or on. The click goes to the window at the spot, as the mouse's does, so whatever
  // lies on top there is what takes it.
  void a_click_anywhere_on_a_switch_switches_it_data() {
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("on_knob");
    QTest::newRow("off, on the knob") << false << true;
    QTest::newRow("off, on the track") << false << false;
    QTest::newRow("on, on the knob") << true << true;
    QTest::newRow("on, on the track") << true << false;
  }
  void a_click_anywhere_on_a_switch_switches_it() {
    QFETCH(bool, on);
    QFETCH(bool, on_knob);
    if (on) store_setting(keys::silent_mode, QStringLiteral("on"));
    Settings dialog;
    dialog.show();
    // The click below goes to the native window, so that window must exist and be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    ToggleButton *t = dialog.silent_mode_toggle;
    QCOMPARE(t->bg->isChecked(), on);
    // The knob's centre is (12, 12) when off and (37, 12) when on. For instance, x 2 to 22 has its
    // middle at 12.
    const QPoint spot = on_knob ? t->circle->geometry().center() : (on ? QPoint(10, 12) : QPoint(40, 12));
    // Unlike operate(), this sends the click to the window and lets Qt find the widget under the
    // point. A knob that swallowed mouse events would go unnoticed by operate() but fails here.
    QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, t->mapTo(&dialog, spot));
    QCOMPARE(t->bg->isChecked(), !on);
    QCOMPARE(Store::settings().text(keys::silent_mode), on ? QStringLiteral("off") : QStringLiteral("on"));
    QTRY_COMPARE(t->circle->pos(), on ? QPoint(2, 2) : QPoint(27, 2));
  }

  // Only the exact text "on" counts as on. Other capitals, the word "true" or a trailing blank all
  // read as off, just like a missing value. The invalid QVariant in the first row means that
  // nothing is stored at all.
  void switches_start_from_the_store_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("on") << QVariant(QStringLiteral("on")) << true;
    QTest::newRow("off") << QVariant(QStringLiteral("off")) << false;
    QTest::newRow("capitals") << QVariant(QStringLiteral("ON")) << false;
    QTest::newRow("true") << QVariant(QStringLiteral("true")) << false;
    QTest::newRow("blank after") << QVariant(QStringLiteral("on ")) << false;
  }
  void switches_start_from_the_store() {
    QFETCH(QVariant, stored);
    QFETCH(bool, on);
    if (stored.isValid()) {
      store_setting(keys::silent_mode, stored);
      store_setting(keys::auto_update, stored);
    }
    Settings dialog;
    for (ToggleButton *t : {dialog.silent_mode_toggle, dialog.auto_update_toggle}) {
      QCOMPARE(t->bg->isChecked(), on);
      QCOMPARE(t->bg->styleSheet(), on ? kOnTrack : kOffTrack);
      QCOMPARE(t->circle->pos(), on ? QPoint(27, 2) : QPoint(2, 2));
    }
    // Building the dialog writes nothing.
    QCOMPARE(Store::settings().contains(keys::silent_mode), stored.isValid());
    // With nothing stored, the key must still be missing after construction, so showing the
    // default must not save it.
    QCOMPARE(Store::settings().contains(keys::auto_update), stored.isValid());
  }

  // Each row names the key that is operated. The test works out the other one and checks that it
  // stays untouched.
  void each_switch_writes_its_key_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("silent mode") << QString::fromLatin1(keys::silent_mode);
    QTest::newRow("automatic updates") << QString::fromLatin1(keys::auto_update);
  }
  void each_switch_writes_its_key() {
    QFETCH(QString, key);
    const QByteArray k = key.toLatin1();
    const char *other = key == QLatin1String(keys::silent_mode) ? keys::auto_update : keys::silent_mode;
    // A value that is present but reads as off makes the first click turn the switch on, and shows
    // that the write replaces an existing entry instead of only filling a missing one.
    store_setting(k.constData(), QStringLiteral("ON"));  // reads as off
    Settings dialog;
    dialog.show();
    ToggleButton *t = key == QLatin1String(keys::silent_mode) ? dialog.silent_mode_toggle : dialog.auto_update_toggle;
    operate(t);
    QCOMPARE(Store::settings().text(k.constData()), QStringLiteral("on"));
    QVERIFY(!Store::settings().contains(other));
    // Written to the file at once, as text.
    QFile file(Store::settings().raw().fileName());
    // The file is read directly because the store could answer from memory and would not show
    // whether the value had reached the disk.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(file.readAll().contains(k + "=on"), qPrintable(file.fileName()));
    operate(t);
    QCOMPARE(Store::settings().text(k.constData()), QStringLiteral("off"));
  }

  // A switch is saved at the click, not at Done, so leaving with Escape discards nothing. The
  // inner block destroys the first dialog, so the second can only learn the value from the store,
  // and the main window has to read the same stored setting.
  void a_change_survives_escape() {
    {
      Settings dialog;
      dialog.show();
      operate(dialog.auto_update_toggle);
      QTest::keyClick(&dialog, Qt::Key_Escape);
      QVERIFY(!dialog.isVisible());
    }
    Settings again;
    QVERIFY(again.auto_update_toggle->bg->isChecked());
    MainWindow w;
    QVERIFY(w.check_auto_update());
  }

  void done_closes_without_writing() {
    Settings dialog;
    // exec() does not return until the dialog closes, so the action that presses Done has to be
    // registered beforehand.
    when_dialog_opens([](QDialog *d) { static_cast<Settings *>(d)->done_button->click(); });
    dialog.exec();
    QVERIFY(!dialog.isVisible());
    // No keys at all may exist, which covers both switches: closing does not save the values that
    // were merely displayed.
    QVERIFY(Store::settings().raw().allKeys().isEmpty());
    QVERIFY(ui::MessageBoxes::shown().isEmpty());
  }

  // When saving fails, the switch must go back to what the store still holds, with the old track
  // colour and one error box to tell the user.
  void a_store_that_cannot_be_written_puts_the_switch_back() {
    // A folder where the settings file should be: the write cannot happen.
    const QString file = Store::settings().raw().fileName();
    QFile::remove(file);
    // Creates a folder with the settings file's own name, after the file itself has been removed
    // to make room for it.
    QVERIFY(QDir().mkpath(file));
    Settings dialog;
    dialog.show();
    operate(dialog.silent_mode_toggle);
    const bool checked = dialog.silent_mode_toggle->bg->isChecked();
    const QString style = dialog.silent_mode_toggle->bg->styleSheet();
    // The results are copied into locals and the folder is removed before they are checked. A
    // failing check returns from the test at once, and the folder would then block the settings
    // file for every later test.
    QVERIFY(QDir(file).removeRecursively());
    QVERIFY(!checked);
    QCOMPARE(style, kOffTrack);
    QCOMPARE(ui::MessageBoxes::shown().size(), 1);
    QCOMPARE(ui::MessageBoxes::shown()[0].title, QStringLiteral("Error"));
  }

  // The consent as the stand-in service keeps it, per user.
  void consent_read_from_the_service_data() {
    QTest::addColumn<QVariant>("user_id");
    QTest::addColumn<bool>("agree_first");
    QTest::addColumn<bool>("on");
    QTest::newRow("nobody signed in") << QVariant() << false << false;
    QTest::newRow("never answered") << QVariant::fromValue<qint64>(1) << false << false;
    QTest::newRow("agreed") << QVariant::fromValue<qint64>(1) << true << true;
    QTest::newRow("agreed, id read back as text") << QVariant(QStringLiteral("1")) << true << true;
    QTest::newRow("unknown user") << QVariant::fromValue<qint64>(999) << false << false;
  }
  void consent_read_from_the_service() {
    QFETCH(QVariant, user_id);
    QFETCH(bool, agree_first);
    QFETCH(bool, on);
    if (agree_first) {
      sign_in_as(QVariant::fromValue<qint64>(1));
      Settings dialog;
      dialog.show();
      // Consent is given through the dialog itself. The second "agreed" row finds it already given
      // by the first, and a click without this condition would withdraw it.
      if (!dialog.privacy_toggle->bg->isChecked()) operate(dialog.privacy_toggle);
      QVERIFY(dialog.privacy_toggle->bg->isChecked());
      // Signs the user out again, so that what follows depends only on the id supplied by the row.
      Store::credentials().raw().clear();
    }
    if (user_id.isValid()) sign_in_as(user_id);
    Settings dialog;
    QCOMPARE(dialog.privacy_toggle->bg->isChecked(), on);
    QCOMPARE(dialog.privacy_toggle->bg->styleSheet(), on ? kOnTrack : kOffTrack);
    // Having no user or an unknown one is not reported when reading; the switch is simply off.
    // Only a failed write brings up a box.
    QVERIFY(ui::MessageBoxes::shown().isEmpty());
    // Another user's consent is their own.
    sign_in_as(QVariant::fromValue<qint64>(2));
    Settings alice;
    QVERIFY(!alice.privacy_toggle->bg->isChecked());
  }

  // In the rows, "kept" tells whether the switch stays where the click put it. The failure text is
  // the whole message, except for "service down", where it is just the start, since the network
  // error that follows is not fixed.
  void consent_write_outcomes_data() {
    QTest::addColumn<QVariant>("user_id");
    QTest::addColumn<bool>("service_up");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("failure");
    QTest::newRow("confirmed") << QVariant::fromValue<qint64>(2) << true << true << QString();
    QTest::newRow("confirmed, id read back as text") << QVariant(QStringLiteral("2")) << true << true << QString();
    QTest::newRow("unknown user") << QVariant::fromValue<qint64>(999) << true << false
                                  << QStringLiteral("Failed to update the privacy setting: User not found");
    QTest::newRow("nobody signed in") << QVariant() << true << false
                                      << QStringLiteral("Failed to update the privacy setting: nobody is signed in");
    QTest::newRow("service down") << QVariant::fromValue<qint64>(2) << false << false
                                  << QStringLiteral("Failed to update the privacy setting: ");
  }
  void consent_write_outcomes() {
    QFETCH(QVariant, user_id);
    QFETCH(bool, service_up);
    QFETCH(bool, kept);
    QFETCH(QString, failure);
    if (user_id.isValid()) sign_in_as(user_id);
    Settings dialog;
    dialog.show();
    QVERIFY(!dialog.privacy_toggle->bg->isChecked());
    // Changed only after the dialog has read the consent, so that the read succeeds and the write
    // alone fails. It works because the base URL is looked up for each request and not remembered
    // from construction. Nothing is expected to listen on that port.
    if (!service_up) qputenv("KELM_API_BASE_URL", "http://127.0.0.1:9");
    // The click returns only once the write has been decided, so the captured output is complete
    // and the switch can be checked straight away.
    const QByteArray out = printed([&] { operate(dialog.privacy_toggle); });
    QCOMPARE(dialog.privacy_toggle->bg->isChecked(), kept);
    QCOMPARE(dialog.privacy_toggle->bg->styleSheet(), kept ? kOnTrack : kOffTrack);
    QTRY_COMPARE(dialog.privacy_toggle->circle->pos(), kept ? QPoint(27, 2) : QPoint(2, 2));
    if (kept) {
      QVERIFY(out.isEmpty());
      QVERIFY(ui::MessageBoxes::shown().isEmpty());
    } else {
      QVERIFY2(out.startsWith(failure.toUtf8()), out.constData());
      QCOMPARE(ui::MessageBoxes::shown().size(), 1);
      QCOMPARE(ui::MessageBoxes::shown()[0].title, QStringLiteral("Error"));
      QVERIFY(ui::MessageBoxes::shown()[0].text.startsWith(failure));
      // The printed line and the box carry the same message; the line only adds a newline.
      QCOMPARE(ui::MessageBoxes::shown()[0].text.toUtf8() + "\n", out);
    }
    // What the next dialog reads is what the service holds.
    qputenv("KELM_API_BASE_URL", standin->base_url().toUtf8());
    // User 2 is used even in the rows for another user or none, which also shows that a failed
    // write did not change somebody else's consent.
    sign_in_as(QVariant::fromValue<qint64>(2));
    Settings next;
    QCOMPARE(next.privacy_toggle->bg->isChecked(), kept);
    if (kept) {  // and switching off again is kept as well
      next.show();
      operate(next.privacy_toggle);
      Settings third;
      QVERIFY(!third.privacy_toggle->bg->isChecked());
    }
  }

  void consent_kept_across_a_service_restart() {
    StandinProcess own;
    QVERIFY2(own.is_running(), qPrintable(own.error()));
    qputenv("KELM_API_BASE_URL", own.base_url().toUtf8());
    sign_in_as(QVariant::fromValue<qint64>(1));
    {
      Settings dialog;
      dialog.show();
      operate(dialog.privacy_toggle);
    }
    QVERIFY(own.restart());
    // The address is asked for again after the restart instead of assuming that it has stayed the
    // same.
    qputenv("KELM_API_BASE_URL", own.base_url().toUtf8());
    Settings dialog;
    QVERIFY(dialog.privacy_toggle->bg->isChecked());
    QVERIFY(QFile::exists(own.data_dir() + QStringLiteral("/privacy.json")));
  }

  // Replies the stand-in never gives.
  void consent_read_odd_replies_data() {
    // A switch may show on only for a successful reply with a true flag. The number 1 counts as
    // true; 0, null, a missing flag or an unreadable body count as off. The last row shows that an
    // error status outweighs a true flag in its body.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("on");
    QTest::newRow("flag 1") << 200 << QByteArray(R"({"privacy_upload_flag": 1})") << true;
    QTest::newRow("flag 0") << 200 << QByteArray(R"({"privacy_upload_flag": 0})") << false;
    QTest::newRow("flag null") << 200 << QByteArray(R"({"privacy_upload_flag": null})") << false;
    QTest::newRow("no flag") << 200 << QByteArray(R"({})") << false;
    QTest::newRow("not JSON") << 200 << QByteArray("true") << false;
    QTest::newRow("error status, flag true") << 500 << QByteArray(R"({"privacy_upload_flag": true})") << false;
  }
  void consent_read_odd_replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, on);
    ScriptedServer server;
    server.script("/get_privacy_setting", ScriptedReply(status, body));
    qputenv("KELM_API_BASE_URL", server.base_url().toUtf8());
    // The id contains a blank and a plus sign so that the encoding is visible in the request. The
    // blank becomes %20 and the plus %2B, because a bare plus in a query is commonly decoded as a
    // blank.
    sign_in_as(QStringLiteral("a b+c"));
    Settings dialog;
    QCOMPARE(dialog.privacy_toggle->bg->isChecked(), on);
    // Exactly one request per dialog: the consent is read once, during construction, and not asked
    // for again after an odd reply.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].method, QByteArray("GET"));
    QCOMPARE(server.requests()[0].target, QByteArray("/get_privacy_setting?user_id=a%20b%2Bc"));
  }

  // For a write the status alone decides: 200 is accepted even with a body that is not JSON, while
  // 400 and 500 put the switch back.
  void consent_write_request_and_odd_replies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("kept");
    QTest::newRow("200, any body") << 200 << QByteArray("ok") << true;
    QTest::newRow("500 html") << 500 << QByteArray("<h1>down</h1>") << false;
    QTest::newRow("400 with error") << 400 << QByteArray(R"({"error": "<b>No</b>"})") << false;
  }
  void consent_write_request_and_odd_replies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, kept);
    ScriptedServer server;
    // The scripted reply makes the dialog start as on, so the click is a withdrawal and has to
    // send false.
    server.script("/get_privacy_setting", ScriptedReply(200, R"({"privacy_upload_flag": true})"));
    server.script("/update_privacy_setting", ScriptedReply(status, body));
    qputenv("KELM_API_BASE_URL", server.base_url().toUtf8());
    sign_in_as(QVariant::fromValue<qint64>(7));
    Settings dialog;
    dialog.show();
    QVERIFY(dialog.privacy_toggle->bg->isChecked());
    // The captured output is not needed here; capturing just keeps the failure messages out of the
    // test's own output.
    printed([&] { operate(dialog.privacy_toggle); });
    QCOMPARE(server.requests().size(), 2);
    // Request 0 is the read made by the constructor, so the write is request 1.
    const RecordedRequest &write = server.requests()[1];
    QCOMPARE(write.method, QByteArray("POST"));
    QCOMPARE(write.target, QByteArray("/update_privacy_setting"));
    QCOMPARE(write.headers.value("content-type"), QByteArray("application/json"));
    // The body is compared byte for byte. A numeric id must be sent as the number 7 and not as the
    // text "7", and the flag is the new state, not the old one.
    QCOMPARE(write.body, QByteArray(R"({"user_id":7,"privacy_upload_flag":false})"));
    // The switch began as on, so an accepted write leaves it off and a refused one returns it to
    // on.
    QCOMPARE(dialog.privacy_toggle->bg->isChecked(), !kept);
    QCOMPARE(ui::MessageBoxes::shown().size(), kept ? 0 : 1);
    // The service's own error text follows the fixed beginning of the message, with its tags left
    // in the text unchanged.
    if (status == 400)
      QCOMPARE(ui::MessageBoxes::shown()[0].text, QStringLiteral("Failed to update the privacy setting: <b>No</b>"));
  }

  void nothing_is_sent_without_a_signed_in_user() {
    // This server would report consent as given and accept any write, so a dialog that asked it in
    // spite of the missing user would show the switch as on.
    ScriptedServer server;
    server.script("/get_privacy_setting", ScriptedReply(200, R"({"privacy_upload_flag": true})"));
    server.script("/update_privacy_setting", ScriptedReply(200, "{}"));
    qputenv("KELM_API_BASE_URL", server.base_url().toUtf8());
    Settings dialog;
    dialog.show();
    QVERIFY(!dialog.privacy_toggle->bg->isChecked());
    printed([&] { operate(dialog.privacy_toggle); });
    QVERIFY(!dialog.privacy_toggle->bg->isChecked());
    QVERIFY(server.requests().isEmpty());
  }

  void privacy_statement_opens_at_each_press_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("right") << Qt::RightButton;
    QTest::newRow("middle") << Qt::MiddleButton;
  }
  void privacy_statement_opens_at_each_press() {
    QFETCH(Qt::MouseButton, button);
    Settings dialog;
    dialog.show();
    // The second round matters because the first leaves its statement scrolled to the bottom, and
    // the next one must still open at the top.
    for (int round = 0; round < 2; ++round) {
      QDialog *seen = nullptr;
      // Starts at -1, which is no scroll position, so the later comparison with 0 can only succeed
      // if the action really ran.
      int scroll = -1;
      when_dialog_opens([&](QDialog *d) {
        seen = d;
        auto *statement = static_cast<PrivacyPolicyDialog *>(d);
        scroll = statement->text_edit->verticalScrollBar()->value();
        // Scrolled down by the reader before closing: the next one starts at the top again.
        statement->text_edit->verticalScrollBar()->setValue(statement->text_edit->verticalScrollBar()->maximum());
        statement->done_button->click();
      });
      // A press without a release is enough to open the statement. The call returns only after the
      // statement has been closed from within, so the variables captured by reference are filled
      // in by then.
      QTest::mousePress(dialog.privacy_link, button);
      QVERIFY(seen);
      // The dialog still holds the statement after it has closed, so the pointer can be compared
      // and its visibility checked.
      QCOMPARE(seen, static_cast<QDialog *>(dialog.privacy_dialog.get()));
      QCOMPARE(scroll, 0);
      QVERIFY(!dialog.privacy_dialog->isVisible());
    }
  }

  void privacy_statement_as_described() {
    PrivacyPolicyDialog statement;
    QCOMPARE(statement.windowTitle(), QStringLiteral("Privacy Policy"));
    QCOMPARE(statement.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    QCOMPARE(statement.size(), QSize(450, 380));
    QCOMPARE(statement.windowModality(), Qt::ApplicationModal);
    QCOMPARE(statement.font().family(), QStringLiteral("Roboto"));
    QCOMPARE(statement.font().pointSize(), 12);
    Settings settings;
    QCOMPARE(statement.pos(), settings.pos());  // covers the Settings dialog exactly

    QTextEdit *text = statement.text_edit;
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->textInteractionFlags(), Qt::TextBrowserInteraction);
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(text->styleSheet(), QStringLiteral("border: none; background-color: transparent; color: white;"));
    const QString plain = text->toPlainText();
    QVERIFY(plain.startsWith(QStringLiteral("Privacy Statement\n")));
    for (const char *lead : {"Types of Data Collected: Specifically,", "Purpose of Data Use: The collected",
                             "Security Measures: We implement", "User Rights: You have the right",
                             "Data Retention: We retain", "Data Sharing: Your data will be stored on AWS RDS"})
      QVERIFY2(plain.contains(QLatin1String(lead)), lead);
    QVERIFY(plain.contains(QStringLiteral("This includes:")));

    // Longer than the text area: it scrolls (by the wheel), without a bar showing.
    statement.show();
    QVERIFY(QTest::qWaitForWindowExposed(&statement));
    // The range of the scroll bar depends on the text's layout, so it is checked only after the
    // statement is on screen.
    QVERIFY(text->verticalScrollBar()->maximum() > 0);
    QCOMPARE(text->verticalScrollBar()->value(), 0);
    QVERIFY(!text->verticalScrollBar()->isVisible());

    QCOMPARE(statement.done_button->text(), QStringLiteral("Done"));
    QCOMPARE(statement.done_button->size(), QSize(80, 40));
    QCOMPARE(statement.done_button->font().pointSize(), 11);
    statement.done_button->click();
    QVERIFY(!statement.isVisible());
  }

  // Tab reaches every control once, in reading order: each section's row from left to
  // right, then Done.
  void tab_reaches_every_control_once() {
    Settings dialog;
    // Keyboard focus moves only within an active window, so showing the dialog alone would not be
    // enough.
    QVERIFY(kelm_test::show_active(&dialog));
    // The switches take the focus through their inner button, so that is the widget to list and
    // not the ToggleButton around it.
    const QHash<QWidget *, QString> names = {{dialog.silent_mode_toggle->bg, QStringLiteral("Silent Mode")},
                                             {dialog.auto_update_toggle->bg, QStringLiteral("Automatic Updates")},
                                             {dialog.privacy_link, QStringLiteral("Privacy Policy")},
                                             {dialog.privacy_toggle->bg, QStringLiteral("consent")},
                                             {dialog.done_button, QStringLiteral("Done")}};
    QCOMPARE(kelm_test::named(kelm_test::tab_walk(&dialog, dialog.silent_mode_toggle->bg), names),
             (QStringList{QStringLiteral("Silent Mode"), QStringLiteral("Automatic Updates"),
                          QStringLiteral("Privacy Policy"), QStringLiteral("consent"), QStringLiteral("Done")}));
  }

  void privacy_link_opens_from_the_keyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << true;
    QTest::newRow("a letter") << int(Qt::Key_P) << false;
  }
  void privacy_link_opens_from_the_keyboard() {
    QFETCH(int, key);
    QFETCH(bool, opens);
    Settings dialog;
    QVERIFY(kelm_test::show_active(&dialog));
    // Closes each statement that comes up, as a reader who scrolled down would.
    QList<QDialog *> seen;
    QList<int> scrolls;
    QTimer closer;
    // A repeating timer is used because some keys must open nothing. It fires inside the
    // statement's own event loop, and while no statement is open it does nothing.
    connect(&closer, &QTimer::timeout, &closer, [&] {
      auto *statement = qobject_cast<PrivacyPolicyDialog *>(QApplication::activeModalWidget());
      if (!statement) return;
      seen << statement;
      QScrollBar *bar = statement->text_edit->verticalScrollBar();
      scrolls << bar->value();
      bar->setValue(bar->maximum());
      statement->done_button->click();
    });
    closer.start(10);
    for (int round = 0; round < 2; ++round) {
      dialog.privacy_link->setFocus(Qt::TabFocusReason);
      QTest::keyClick(dialog.privacy_link, Qt::Key(key));
      // One round is enough for a key that must not open anything; the checks for that case follow
      // the loop.
      if (!opens) break;
      // The key click returns only after the closer has shut the statement, so each round must add
      // exactly one entry.
      QCOMPARE(seen.size(), round + 1);
      QCOMPARE(seen.last(), static_cast<QDialog *>(dialog.privacy_dialog.get()));
      QVERIFY(!dialog.privacy_dialog->isVisible());
      // A fresh statement each time, from the top; the keyboard goes on from the link.
      QCOMPARE(scrolls.last(), 0);
      QCOMPARE(dialog.focusWidget(), static_cast<QWidget *>(dialog.privacy_link));
    }
    if (!opens) {
      // The statement runs modally inside the key's handler; anything the key queued runs
      // now, and the closer would have seen a statement that came up.
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
      QVERIFY(seen.isEmpty());
      // The holder stays empty until the first opening, so an empty one confirms that no statement
      // was created.
      QVERIFY(!dialog.privacy_dialog);
    }
  }

  void space_operates_a_switch_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("silent mode") << QString::fromLatin1(keys::silent_mode);
    QTest::newRow("automatic updates") << QString::fromLatin1(keys::auto_update);
  }
  void space_operates_a_switch() {
    QFETCH(QString, key);
    const QByteArray k = key.toLatin1();
    Settings dialog;
    QVERIFY(kelm_test::show_active(&dialog));
    ToggleButton *t = key == QLatin1String(keys::silent_mode) ? dialog.silent_mode_toggle : dialog.auto_update_toggle;
    t->bg->setFocus(Qt::TabFocusReason);
    // Space is sent to the inner button, which holds the focus and the state. It has to lead to
    // the same colour, slide and saved value as a mouse click.
    QTest::keyClick(t->bg, Qt::Key_Space);
    QVERIFY(t->bg->isChecked());
    QCOMPARE(t->bg->styleSheet(), kOnTrack);
    QTRY_COMPARE(t->circle->pos(), QPoint(27, 2));
    QCOMPARE(Store::settings().text(k.constData()), QStringLiteral("on"));
    QTest::keyClick(t->bg, Qt::Key_Space);
    QVERIFY(!t->bg->isChecked());
    QCOMPARE(Store::settings().text(k.constData()), QStringLiteral("off"));
  }

  // Each control shows that it has the focus, and a switch looks different again while it
  // is held down, whichever its state.
  void focus_is_seen_on_every_control() {
    Settings dialog;
    QVERIFY(kelm_test::show_active(&dialog));
    using Looks = QList<std::pair<QString, QImage>>;
    auto away = [&] {  // the focus elsewhere in the dialog
      dialog.silent_mode_toggle->bg->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
    };
    QStringList alike;

    ToggleButton *t = dialog.auto_update_toggle;
    Looks switch_looks;
    for (const bool on : {false, true}) {
      const QString state = on ? QStringLiteral("on ") : QStringLiteral("off ");
      t->bg->setChecked(on);
      // setChecked() emits no click, so the look has to be brought into line separately. The wait
      // then lets the knob come to rest; otherwise two pictures could differ just because it was
      // still moving.
      t->toggle();
      QTRY_COMPARE(t->anim->state(), QAbstractAnimation::Stopped);
      away();
      switch_looks.append({state + QStringLiteral("normal"), kelm_test::drawn_in_window(t)});
      t->bg->setFocus(Qt::TabFocusReason);
      switch_looks.append({state + QStringLiteral("focused"), kelm_test::drawn_in_window(t)});
      // setDown() gives the pressed look without completing a click, so the state and the stored
      // setting stay as they are.
      t->bg->setDown(true);
      switch_looks.append({state + QStringLiteral("pressed"), kelm_test::drawn_in_window(t)});
      t->bg->setDown(false);
    }
    // The names of looks that cannot be told apart are gathered for all the controls and checked
    // once at the end, so a single run reports them all.
    alike << kelm_test::looks_alike(switch_looks);

    away();
    Looks link_looks{{QStringLiteral("link normal"), kelm_test::drawn_in_window(dialog.privacy_link)}};
    dialog.privacy_link->setFocus(Qt::TabFocusReason);
    link_looks.append({QStringLiteral("link focused"), kelm_test::drawn_in_window(dialog.privacy_link)});
    alike << kelm_test::looks_alike(link_looks);

    QPushButton *done = dialog.done_button;
    away();
    Looks done_looks{{QStringLiteral("Done normal"), kelm_test::drawn_in_window(done)}};
    done->setFocus(Qt::TabFocusReason);
    done_looks.append({QStringLiteral("Done focused"), kelm_test::drawn_in_window(done)});
    done->setDown(true);
    done_looks.append({QStringLiteral("Done pressed"), kelm_test::drawn_in_window(done)});
    done->setDown(false);
    // Taken last, because disabling a widget that has the focus makes it lose the focus, which
    // would spoil the focused and pressed pictures.
    done->setEnabled(false);
    done_looks.append({QStringLiteral("Done disabled"), kelm_test::drawn_in_window(done)});
    done->setEnabled(true);
    alike << kelm_test::looks_alike(done_looks);

    QVERIFY2(alike.isEmpty(), qPrintable(alike.join(QStringLiteral(", "))));
  }

  // The statement: Tab goes from its text to Done and back; while the text has the focus
  // the keys scroll it, the only way to read on without a mouse as no scroll bar shows.
  void statement_is_read_and_closed_by_keyboard() {
    PrivacyPolicyDialog statement;
    QVERIFY(kelm_test::show_active(&statement));
    const QHash<QWidget *, QString> names = {{statement.text_edit, QStringLiteral("text")},
                                             {statement.done_button, QStringLiteral("Done")}};
    QCOMPARE(kelm_test::named(kelm_test::tab_walk(&statement, statement.text_edit), names),
             (QStringList{QStringLiteral("text"), QStringLiteral("Done")}));
    statement.text_edit->setFocus(Qt::TabFocusReason);
    QTest::keyClick(statement.text_edit, Qt::Key_PageDown);
    QVERIFY(statement.text_edit->verticalScrollBar()->value() > 0);
    QTest::keyClick(statement.text_edit, Qt::Key_End);
    QCOMPARE(statement.text_edit->verticalScrollBar()->value(), statement.text_edit->verticalScrollBar()->maximum());

    // Both pictures are taken with the text scrolled to its end, so the focus is the only thing
    // that changes between them.
    statement.done_button->setFocus(Qt::TabFocusReason);
    const QImage normal = kelm_test::drawn_in_window(statement.text_edit);
    statement.text_edit->setFocus(Qt::TabFocusReason);
    const QImage focused = kelm_test::drawn_in_window(statement.text_edit);
    const QStringList alike =
        kelm_test::looks_alike({{QStringLiteral("text normal"), normal}, {QStringLiteral("text focused"), focused}});
    QVERIFY2(alike.isEmpty(), qPrintable(alike.join(QStringLiteral(", "))));

    statement.done_button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(statement.done_button, Qt::Key_Space);
    QVERIFY(!statement.isVisible());
  }

  // The main window runs the dialog behind its overlay and applies silent mode before it
  // uncovers itself.
  void main_window_applies_silent_mode_before_uncovering() {
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.silent_mode);
    // Records the window's state at the moment the overlay receives its hide event. Checking after
    // the click would not show the order, since by then both the hiding and the muting are done.
    // Returning false lets the event carry on to the overlay.
    struct HideWatch : QObject {
      MainWindow *w;
      bool silent_when_hidden = false;
      bool muted_when_hidden = false;
      int hides = 0;
      bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Hide) {
          ++hides;
          silent_when_hidden = w->silent_mode;
          muted_when_hidden = w->switch_sound->isMuted();
        }
        return false;
      }
    } watch;
    watch.w = &w;
    w.overlay->installEventFilter(&watch);
    bool overlay_seen = false;
    // Both flags start with the value that fails, so the checks also catch a settings dialog that
    // never opened.
    bool silent_while_open = true;
    when_dialog_opens([&](QDialog *d) {
      auto *settings = qobject_cast<Settings *>(d);
      if (!settings) return;
      overlay_seen = w.overlay->isVisible();
      operate(settings->silent_mode_toggle);
      silent_while_open = w.silent_mode;  // nothing changes until the dialog closes
      settings->done_button->click();
    });
    // Returns only after the dialog has closed and the main window has dealt with the result, so
    // everything below sees the final state.
    QTest::mouseClick(w.settings_button, Qt::LeftButton);
    QVERIFY(overlay_seen);
    QVERIFY(!silent_while_open);
    QVERIFY(w.overlay->isHidden());
    // A single hide event means that the window was uncovered once, and that the values recorded
    // by the filter are not left over from an earlier one.
    QCOMPARE(watch.hides, 1);
    QVERIFY(watch.silent_when_hidden);
    QVERIFY(watch.muted_when_hidden);
    // Later page switches are silent.
    QTest::mouseClick(w.valuation_button, Qt::LeftButton);
    QCOMPARE(w.switch_sound_plays, 0);
  }
};

// QTEST_MAIN also creates the QApplication that widgets need. The class with Q_OBJECT is defined
// in this source file and not in a header, so the generated moc code has to be included after it.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
