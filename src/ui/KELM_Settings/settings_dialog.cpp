/*
 * Builds the Settings window and carries each switch's click to the place its setting is kept. The
 * constructor reads the current values first, so that the switches start out in their stored
 * state, then connects each track's clicked signal to a slot. Two of the slots share write_switch
 * and the settings store; the consent goes to the service under the signed-in user's identifier.
 * The track has already flipped when a slot runs, so a successful write needs nothing more, while
 * a failed one goes through put_back before the error box.
 */
#include "KELM_Settings/settings_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

#include "KELM_Settings/done_row.h"
#include "core/consent.h"
#include "core/store.h"
#include "services/service_client.h"
#include "ui/common/busy_work.h"
#include "ui/common/focus_ring.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/placement.h"

namespace kelm {
namespace {

// The section frame's sheet has no selector and so reaches its child labels too; the transparent
// background keeps each label from painting a second translucent panel over the frame's.
const QString kWhiteText = QStringLiteral("background-color: transparent;color: white;");

// Calls `on_press` for a press of any mouse button on the watched widget, with the press,
// and keeps the press from going further.
class PressFilter : public QObject {
 public:
  PressFilter(QObject *parent, std::function<void(QMouseEvent *)> on_press)
      : QObject(parent), on_press_(std::move(on_press)) {}

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    // Returning false lets every other event, such as painting and key presses, reach the widget
    // as usual. The cast below is valid only after this check.
    if (event->type() != QEvent::MouseButtonPress) return false;
    on_press_(static_cast<QMouseEvent *>(event));
    return true;
  }

 private:
  std::function<void(QMouseEvent *)> on_press_;
};

// Empty when there is no usable identifier; both callers test for that before they contact the
// service.
std::optional<Json> signed_in_user() { return consent_user_id(Store::credentials().value(keys::user_id)); }

}  // namespace

Settings::Settings(QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Settings"));
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
  setFixedSize(450, 380);

  ui::centre_on_primary_screen(this);

  // Arial at the same size when the font file cannot be loaded, like the other windows.
  setFont(ui::custom_font(11));

  setStyleSheet(QStringLiteral("QDialog { background-color: rgba(62, 66, 73, 255); border-radius: 10px; }") +
                QLatin1String(kToggleTrackRules));
  auto *main_layout = new QVBoxLayout(this);
  main_layout->setContentsMargins(20, 20, 20, 20);
  main_layout->setSpacing(20);

  // The initial state goes in through the constructor, before the slot is connected, so showing a
  // stored value never writes it back.
  silent_mode_toggle = new ToggleButton(check_silent_mode());
  // ToggleButton connected its own toggle() to this signal first, and Qt calls slots in connection
  // order: the recolouring and slide are under way before the setting is written.
  connect(silent_mode_toggle->bg, &QPushButton::clicked, this, &Settings::update_silent_mode);
  auto_update_toggle = new ToggleButton(check_auto_update());
  connect(auto_update_toggle->bg, &QPushButton::clicked, this, &Settings::update_auto_update_setting);
  // The switch needs its state at construction, so the service is asked, and its answer awaited,
  // before the window can show.
  privacy_toggle = new ToggleButton(get_privacy_setting_from_db());
  connect(privacy_toggle->bg, &QPushButton::clicked, this, &Settings::update_privacy_setting);

  create_section(main_layout, QStringLiteral("Preferences"), QStringLiteral("Silent Mode"), true, silent_mode_toggle);
  create_section(main_layout, QStringLiteral("System Settings"), QStringLiteral("Allow Automatic Updates"), true,
                 auto_update_toggle);
  create_section(main_layout, QStringLiteral("Privacy Settings"),
                 QStringLiteral("To better improve service quality, agree to"), true, privacy_toggle, true);

  done_button = settings::add_done_row(this, main_layout, font().family());
}

Settings::~Settings() = default;

void Settings::create_section(QLayout *layout, const QString &section_title, const QString &label_text, bool has_toggle,
                              ToggleButton *toggle_button, bool is_privacy) {
  const QString family = font().family();

  auto *frame = new QFrame;
  auto *frame_layout = new QVBoxLayout(frame);
  frame_layout->setContentsMargins(15, 15, 15, 15);
  frame_layout->setSpacing(15);
  frame->setStyleSheet(QStringLiteral("background-color: rgba(255, 255, 255, 0.1); border-radius: 10px;"));

  auto *title = new QLabel(section_title);
  title->setFont(QFont(family, 12));
  title->setStyleSheet(kWhiteText);
  frame_layout->addWidget(title);

  auto *row = new QHBoxLayout;
  // A narrow gap, so that the link reads as the end of the sentence before it.
  row->setSpacing(2);
  auto *text = new QLabel(label_text);
  text->setFont(QFont(family, 10));
  text->setStyleSheet(kWhiteText);
  row->addWidget(text);

  if (is_privacy) {
    privacy_link = new QLabel(QStringLiteral("Privacy Policy"));
    privacy_link->setFont(QFont(family, 10));
    privacy_link->setStyleSheet(
        QStringLiteral("background-color: transparent; color: #00A2FF; text-decoration: underline;"));
    privacy_link->setCursor(Qt::PointingHandCursor);
    // A Tab stop between the text and the switch, as the row reads, ringed like a button
    // while it has the focus and opened by Enter or Space as by a click. The row has no room
    // to spare: the ring lies round the label.
    ui::on_press_key(privacy_link, [this] { open_privacy_policy_dialog(nullptr); });
    ui::show_focus_ring(privacy_link);
    // The link owns its filter, so the two are destroyed together.
    privacy_link->installEventFilter(
        new PressFilter(privacy_link, [this](QMouseEvent *event) { open_privacy_policy_dialog(event); }));
    row->addWidget(privacy_link);
  }

  // A null switch is treated like has_toggle being false. The stretch pushes the switch to the
  // right edge of the section.
  if (has_toggle && toggle_button) {
    row->addStretch();
    row->addWidget(toggle_button);
  }

  // Joining the frame's layout makes the row's widgets children of the frame; adding the frame to
  // `layout` then brings them all into the dialog's ownership.
  frame_layout->addLayout(row);
  layout->addWidget(frame);
}

bool Settings::check_silent_mode() const { return Store::settings().text(keys::silent_mode) == QLatin1String("on"); }

bool Settings::check_auto_update() const { return Store::settings().text(keys::auto_update) == QLatin1String("on"); }

void Settings::update_silent_mode() { write_switch(keys::silent_mode, silent_mode_toggle); }

void Settings::update_auto_update_setting() { write_switch(keys::auto_update, auto_update_toggle); }

void Settings::write_switch(const char *key, ToggleButton *toggle) {
  const QString value = toggle->bg->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
  bool written = false;
  // The work sets `written` by reference, and the test after it relies on the work having finished
  // when run_while_busy returns.
  ui::run_while_busy([&] {
    Store store = Store::settings();
    store.set(key, value);
    written = store.write();
  });
  if (written) return;
  put_back(toggle);
  ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                             QStringLiteral("The setting could not be saved; it is unchanged."));
}

bool Settings::get_privacy_setting_from_db() const {
  // Without a signed-in user there is nobody to ask about.
  const std::optional<Json> user_id = signed_in_user();
  if (!user_id) return false;
  const ServiceResult reply = ServiceClient().get(QStringLiteral("/get_privacy_setting"),
                                                  {{QStringLiteral("user_id"), consent_user_id_text(*user_id)}});
  return consent_from_reply(reply.replied, reply.status, reply.body);
}

void Settings::update_privacy_setting() {
  const bool wanted = privacy_toggle->bg->isChecked();
  QString failure;
  if (const std::optional<Json> user_id = signed_in_user()) {
    const ServiceResult reply =
        ServiceClient().post_json(QStringLiteral("/update_privacy_setting"), consent_update_body(*user_id, wanted));
    // On confirmation the early return skips the undo below; otherwise `failure` supplies the
    // reason for the message.
    if (consent_write_confirmed(reply.replied, reply.status, reply.body, reply.error, &failure)) return;
  } else {
    failure = QStringLiteral("nobody is signed in");
  }
  // The switch shows what the service holds: a change it did not confirm is undone.
  const QString message = QStringLiteral("Failed to update the privacy setting: ") + failure;
  ui::print_line(message);
  // Done before the box opens, so the switch behind it already shows the state that still holds.
  put_back(privacy_toggle);
  ui::MessageBoxes::critical(this, QStringLiteral("Error"), message);
}

void Settings::open_privacy_policy_dialog(QMouseEvent *) {
  // The assignment destroys the dialog of an earlier opening. The new one outlives exec() and
  // stays until the next opening or the end of Settings.
  privacy_dialog = std::make_unique<PrivacyPolicyDialog>();
  privacy_dialog->exec();
}

void Settings::put_back(ToggleButton *toggle) {
  // Inverts the current state, so call it just once per failed click. setChecked does not emit
  // clicked, so no slot writes again, but the track is not repainted either; toggle() has to be
  // called by hand. For example, a failed switch from off to on is unchecked here, then turns grey
  // while its knob slides back to x = 2.
  toggle->bg->setChecked(!toggle->bg->isChecked());
  toggle->toggle();
}

}  // namespace kelm
