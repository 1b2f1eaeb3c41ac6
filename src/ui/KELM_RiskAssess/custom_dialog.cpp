/*
 * Builds a frameless notice of fixed size with a picture, two lines of text and one button, and
 * records each notice run through exec. exec adds the record first, then either takes its result
 * from the installed answerer or runs the ordinary modal dialog, which the button accepts. The
 * answerer and the record are shared by all dialogs, so both last until set_answerer or
 * clear_shown changes them.
 */
#include "KELM_RiskAssess/custom_dialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/elided_text.h"
#include "ui/common/pictures.h"
#include "ui/common/button_style.h"

namespace kelm::risk {
namespace {

// A static inside the function is built on first use, so it does not depend on the initialization
// order of other files. It starts empty, which exec takes as no answerer.
CustomDialog::Answerer &answerer_slot() {
  static CustomDialog::Answerer answerer;
  return answerer;
}

QList<ShownNotice> &shown_list() {
  static QList<ShownNotice> list;
  return list;
}

}  // namespace

CustomDialog::CustomDialog(const QString &image_path, const QString &title_text, const QString &message_text,
                           const QFont &custom_font, const QString &button_text, QWidget *parent)
    : QDialog(parent),
      custom_font(custom_font),
      image_path_(image_path),
      title_text_(title_text),
      message_text_(message_text) {
  setWindowTitle(QString());
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  setFixedSize(300, 300);
  setStyleSheet(QStringLiteral("QDialog { background-color: white; border-radius: 10px; }"));

  auto *layout = new QVBoxLayout(this);

  image_label = new QLabel(this);
  image_label->setAlignment(Qt::AlignCenter);
  // A picture that does not load leaves the label empty; the notice still works.
  const QPixmap picture = ui::load_picture(image_path, QSize(50, 50));
  if (!picture.isNull()) image_label->setPixmap(picture);
  image_label->setContentsMargins(0, 20, 0, 0);
  layout->addWidget(image_label);

  layout->addSpacing(25);

  // The texts are plain: a level read back from the store is shown as it stands.
  const int text_width = 300 - 2 * 12;
  // The text may take 300 - 2 * 12 = 276 pixels. Only the label gets the shortened text;
  // title_text_ keeps the full one for the record.
  title_label = new QLabel(this);
  title_label->setTextFormat(Qt::PlainText);
  title_label->setAlignment(Qt::AlignCenter);
  title_label->setFont(QFont(custom_font.family(), 16));
  // A line that could outgrow the fixed notice gives way.
  title_label->setText(ui::elided_with_tooltip(title_label, title_text, text_width));
  layout->addWidget(title_label);

  message_label = new QLabel(this);
  message_label->setTextFormat(Qt::PlainText);
  message_label->setAlignment(Qt::AlignCenter);
  message_label->setFont(QFont(custom_font.family(), 19));
  message_label->setContentsMargins(0, 0, 0, 25);
  message_label->setText(ui::elided_with_tooltip(message_label, message_text, text_width));
  layout->addWidget(message_label);

  button = new QPushButton(button_text, this);
  button->setFixedSize(100, 40);
  button->setFont(QFont(custom_font.family(), 12));
  button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: grey; color: black; border-radius: 5px; padding: 10px 20px; }"
                     "QPushButton:hover { background-color: darkgrey; }") +
      QString::fromLatin1(ui::kDisabledButtonRule));
  button->setContentsMargins(0, 0, 0, 20);
  connect(button, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(button, 0, Qt::AlignCenter);
}

int CustomDialog::exec() {
  shown_list().append({image_path_, title_text_, message_text_, button->text()});
  if (answerer_slot()) {
    // The dialog is not shown on this path. setResult keeps result() equal to the returned value,
    // but unlike accept it emits no signal.
    const int result = answerer_slot()(*this);
    setResult(result);
    return result;
  }
  return QDialog::exec();
}

// Replaces the earlier answerer; an empty one brings back the modal dialog.
void CustomDialog::set_answerer(Answerer answerer) { answerer_slot() = std::move(answerer); }

// Refers to the live list, so later exec and clear_shown calls show through it; copy it to keep a
// snapshot.
const QList<ShownNotice> &CustomDialog::shown() { return shown_list(); }

void CustomDialog::clear_shown() { shown_list().clear(); }

}  // namespace kelm::risk
