#include "ui/common/message_boxes.h"

#include <cstdio>

namespace kelm::ui {
namespace {

MessageBoxes::Answerer &answerer() {
  static MessageBoxes::Answerer a;
  return a;
}

QList<ShownBox> &record() {
  static QList<ShownBox> r;
  return r;
}

QMessageBox::Icon icon_for(BoxKind kind) {
  switch (kind) {
    case BoxKind::Information: return QMessageBox::Information;
    case BoxKind::Warning: return QMessageBox::Warning;
    case BoxKind::Critical: return QMessageBox::Critical;
    case BoxKind::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

QMessageBox::StandardButton MessageBoxes::show(QWidget *parent, BoxKind kind, const QString &title,
                                               const QString &text, QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button, Qt::TextFormat format) {
  if (answerer()) {
    // Only answered boxes are recorded: a running program keeps no history of them.
    const ShownBox box{kind, title, text};
    record().append(box);
    return answerer()(box);
  }

  QMessageBox message(icon_for(kind), title, text, buttons, parent);
  message.setTextFormat(format);
  if (default_button != QMessageBox::NoButton) message.setDefaultButton(default_button);
  return static_cast<QMessageBox::StandardButton>(message.exec());
}

void MessageBoxes::set_answerer(Answerer a) { answerer() = std::move(a); }

const QList<ShownBox> &MessageBoxes::shown() { return record(); }

void MessageBoxes::clear_shown() { record().clear(); }

void print_line(const QString &text) {
  std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

}  // namespace kelm::ui
