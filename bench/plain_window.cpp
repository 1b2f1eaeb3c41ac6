// The sign-in window's plain counterpart: a window of its size holding the same kinds of
// widgets (a label, two line edits, two check boxes, a button) in plain Qt, with no style
// sheet, picture or font file of its own. It pays the font and style start-up that any
// window with text and inputs pays, which the bare window does not. Prints the
// milliseconds from the launch to the end of its first painting, then quits.
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QWidget w;
  w.setFixedSize(800, 450);
  auto *layout = new QVBoxLayout(&w);
  layout->setContentsMargins(280, 40, 40, 40);
  layout->addWidget(new QLabel(QStringLiteral("Welcome")));
  auto *user = new QLineEdit;
  user->setPlaceholderText(QStringLiteral("Username"));
  auto *password = new QLineEdit;
  password->setPlaceholderText(QStringLiteral("Password"));
  password->setEchoMode(QLineEdit::Password);
  layout->addWidget(user);
  layout->addWidget(password);
  auto *boxes = new QHBoxLayout;
  boxes->addWidget(new QCheckBox(QStringLiteral("Remember account")));
  boxes->addWidget(new QCheckBox(QStringLiteral("Remember password")));
  layout->addLayout(boxes);
  layout->addWidget(new QPushButton(QStringLiteral("Login")));
  layout->addStretch();
  PaintDone painted(print_start_to_paint_and_quit);
  painted.watch(&w);
  w.show();
  return app.exec();
}
