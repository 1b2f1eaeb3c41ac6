#include "KELM_FinancialPlanning/custom_dialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/common/pictures.h"
#include "ui/common/button_style.h"

namespace kelm::planning {
namespace {

CustomDialog::Answerer &answerer_slot() {
  static CustomDialog::Answerer answerer;
  return answerer;
}

QList<ShownNotice> &shown_list() {
  static QList<ShownNotice> list;
  return list;
}

}  // namespace

CustomDialog::CustomDialog(const QString &image_path, const QString &title_text, const QFont &custom_font,
                           const QString &button_text, QWidget *parent, const QString &message_text)
    : QDialog(parent), custom_font(custom_font) {
  build(image_path, title_text, button_text, message_text);
}

CustomDialog::CustomDialog(const QString &image_path, const QString &title_text, const QFont &custom_font,
                           QWidget *parent, const QString &message_text)
    : QDialog(parent), custom_font(custom_font) {
  build(image_path, title_text, QStringLiteral("Done"), message_text);
}

void CustomDialog::build(const QString &image_path, const QString &title_text, const QString &button_text,
                         const QString &message_text) {
  this->message_text = message_text;
  setWindowTitle(QString());
  setWindowFlags(Qt::FramelessWindowHint | Qt::Dialog);
  setFixedSize(300, 300);
  setStyleSheet(QStringLiteral("QDialog { background-color: white; border-radius: 10px; }"));

  auto *layout = new QVBoxLayout(this);

  image_label = new QLabel(this);
  image_label->setAlignment(Qt::AlignCenter);
  // A picture that does not load leaves the label empty; the notice still works.
  const QPixmap picture = ui::load_picture(image_path, QSize(50, 50), Qt::KeepAspectRatioByExpanding);
  if (!picture.isNull()) image_label->setPixmap(picture);
  image_label->setContentsMargins(0, 20, 0, 0);
  layout->addWidget(image_label);

  layout->addSpacing(25);

  title_label = new QLabel(title_text, this);
  title_label->setAlignment(Qt::AlignCenter);
  title_label->setFont(QFont(custom_font.family(), 16));
  layout->addWidget(title_label);

  if (!message_text.isEmpty()) {
    // The collected input problems, one per line. A long list (one line per bad row of
    // a 30-period table) scrolls inside the fixed notice instead of pushing the button
    // out of it.
    message_label = new QLabel(message_text.endsWith(u'\n') ? message_text.chopped(1) : message_text);
    message_label->setTextFormat(Qt::PlainText);
    message_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_label->setFont(QFont(custom_font.family(), 10));
    message_label->setStyleSheet(QStringLiteral("color: #333333; background-color: white;"));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background-color: white; border: none; }"));
    scroll->setWidget(message_label);
    layout->addWidget(scroll, 1);
  }

  button = new QPushButton(button_text, this);
  button->setFixedSize(100, 40);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background-color: grey; color: black; border-radius: 5px; padding: 10px 20px; }"
                     "QPushButton:hover { background-color: darkgrey; }") +
      QString::fromLatin1(ui::kDisabledButtonRule));
  button->setFont(QFont(custom_font.family(), 12));
  connect(button, &QPushButton::clicked, this, &QDialog::accept);
  button->setContentsMargins(0, 0, 0, 20);
  layout->addWidget(button, 0, Qt::AlignCenter);
}

int CustomDialog::exec() {
  shown_list().append({title_label->text(), message_text, button->text()});
  if (answerer_slot()) {
    const int result = answerer_slot()(*this);
    setResult(result);
    return result;
  }
  return QDialog::exec();
}

void CustomDialog::set_answerer(Answerer answerer) { answerer_slot() = std::move(answerer); }

const QList<ShownNotice> &CustomDialog::shown() { return shown_list(); }

void CustomDialog::clear_shown() { shown_list().clear(); }

}  // namespace kelm::planning
