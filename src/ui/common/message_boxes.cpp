#include "ui/common/message_boxes.h"

#include <algorithm>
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

QString box_text(const QString &text) {
  qsizetype end = text.size();
  bool cut = false;
  // Lines first: a trace of many short lines is cut at the last whole line that fits.
  qsizetype lines = 1;
  // Nothing past the character bound is looked at, so a text of megabytes costs no more.
  const qsizetype scan = std::min<qsizetype>(end, kBoxTextCharacters);
  for (qsizetype i = 0; i < scan; ++i) {
    const QChar c = text.at(i);
    if (c != u'\n' && c != QChar::LineSeparator && c != QChar::ParagraphSeparator) continue;
    if (++lines > kBoxTextLines) {
      end = i;
      cut = true;
      break;
    }
  }
  if (end > kBoxTextCharacters) {
    end = kBoxTextCharacters;
    cut = true;
  }
  if (!cut) return text;
  if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
  while (end > 0 && text.at(end - 1).isSpace()) --end;
  return text.left(end) + QChar(0x2026);
}

QMessageBox::StandardButton MessageBoxes::show(QWidget *parent, BoxKind kind, const QString &title, const QString &text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button, Qt::TextFormat format) {
  const QString shown_text = box_text(text);
  if (answerer()) {
    // Only answered boxes are recorded: a running program keeps no history of them.
    const ShownBox box{kind, title, shown_text};
    record().append(box);
    return answerer()(box);
  }

  QMessageBox message(icon_for(kind), title, shown_text, buttons, parent);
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
