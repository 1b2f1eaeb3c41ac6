#pragma once

#include <QDialog>
#include <QLayout>
#include <QMouseEvent>
#include <QString>
#include <memory>

#include "KELM_Settings/privacy_policy_dialog.h"
#include "KELM_Settings/toggle_button.h"

namespace kelm {

// The Settings dialog: silent mode and automatic updates, kept in the UserSettings
// store, and the consent to data collection, kept by the service. Every switch writes
// its setting the moment it is operated; "Done" only closes the dialog.
class Settings : public QDialog {
  Q_OBJECT

 public:
  explicit Settings(QWidget *parent = nullptr);
  ~Settings() override;

  // Builds one titled section with its row text, optional link and switch, and appends
  // it to layout.
  void create_section(QLayout *layout, const QString &section_title, const QString &label_text, bool has_toggle = false,
                      ToggleButton *toggle_button = nullptr, bool is_privacy = false);

  // True exactly when the stored value is the text "on".
  bool check_silent_mode() const;
  bool check_auto_update() const;

  // The consent as the signed-in user's service reports it; off when nobody is signed
  // in or the service gives no good answer.
  bool get_privacy_setting_from_db() const;

  QPushButton *done_button = nullptr;
  ToggleButton *silent_mode_toggle = nullptr;
  ToggleButton *auto_update_toggle = nullptr;
  ToggleButton *privacy_toggle = nullptr;
  QLabel *privacy_link = nullptr;
  std::unique_ptr<PrivacyPolicyDialog> privacy_dialog;

 public slots:
  void update_silent_mode();
  void update_auto_update_setting();
  // Sends the switch's new state; when the service does not confirm it, the switch goes
  // back and the user is told.
  void update_privacy_setting();
  // Opens a fresh privacy statement and waits until it closes. `event` is the press on the
  // link that asked for it, none when Enter or Space did; only the asking counts.
  void open_privacy_policy_dialog(QMouseEvent *event);

 private:
  // Writes "on"/"off" for the switch; when the store cannot keep it, puts the switch
  // back and tells the user.
  void write_switch(const char *key, ToggleButton *toggle);
  // Puts a switch back to the state it had before the click, without firing anything.
  static void put_back(ToggleButton *toggle);
};

}  // namespace kelm
