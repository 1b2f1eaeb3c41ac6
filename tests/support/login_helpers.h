#pragma once
// Driving the sign-in window as a user would: fill in the fields and click Login.
// Only the sign-in window itself is needed, so a test linked against it alone (as the
// program is) can use these too.

#include <QPushButton>
#include <QtTest>

#include "KELM/login_widget.h"

// The window's button with the given object name.
inline QPushButton *button(kelm::LoginWidget &w, const char *name) {
  return w.findChild<QPushButton *>(QString::fromLatin1(name));
}

inline void sign_in(kelm::LoginWidget &w, const QString &user, const QString &password, bool account, bool pw) {
  w.username_input->setText(user);
  w.password_input->setText(password);
  w.remember_me->setChecked(account);
  w.remember_pw->setChecked(pw);
  QTest::mouseClick(button(w, "loginButton"), Qt::LeftButton);
}
