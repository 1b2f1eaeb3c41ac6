#include "KELM_FinancialPlanning/custom_dialog.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/common/pictures.h"
#include "ui/common/button_style.h"

namespace kelm::planning {
namespace {

constexpr int kNoticeWidth = 300;
constexpr int kNoticeHeight = 300;

CustomDialog::Answerer &answerer_slot() {
  static CustomDialog::Answerer answerer;
  return answerer;
}

QList<ShownNotice> &shown_list() {
  static QList<ShownNotice> list;
  return list;
}

// `line` with every word wider than `room` made breakable anywhere (a zero-width space
// between its characters), so that a long typed text wraps instead of running out of
// the notice; the other words wrap at their spaces as usual.
QString breakable(const QString &line, const QFontMetrics &metrics, int room) {
  QStringList words = line.split(u' ');
  for (QString &word : words) {
    if (metrics.horizontalAdvance(word) <= room) continue;
    QString broken;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    qsizetype from = 0;
    for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
      if (from > 0) broken += QChar(0x200B);
      broken += word.mid(from, to - from);
      from = to;
    }
    word = broken;
  }
  return words.join(u' ');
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
  setFixedSize(kNoticeWidth, kNoticeHeight);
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
    // The message, one label per line (every problem of an input dialog on its own), each
    // wrapped within the notice's width. The area scrolls only upwards and downwards, and
    // only when the lines are taller than the screen lets the notice grow.
    auto *lines = new QFrame;
    lines->setObjectName(QStringLiteral("NoticeLines"));
    lines->setStyleSheet(QStringLiteral("QFrame#NoticeLines { background-color: white; border: none; }"));
    auto *lines_layout = new QVBoxLayout(lines);
    lines_layout->setContentsMargins(0, 0, 0, 0);
    lines_layout->setSpacing(6);
    const QFont font(custom_font.family(), 10);
    const QMargins margins = layout->contentsMargins();
    // The narrowest the lines get: the notice's width with a scroll bar at the side.
    const int room = kNoticeWidth - margins.left() - margins.right() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (const QString &line : message_text.split(u'\n', Qt::SkipEmptyParts)) {
      auto *label = new QLabel(breakable(line, QFontMetrics(font), room));
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setFont(font);
      label->setStyleSheet(QStringLiteral("color: #333333; background-color: white;"));
      lines_layout->addWidget(label);
      message_lines.append(label);
    }
    lines_layout->addStretch(1);
    message_area = new QScrollArea(this);
    // The notice's button takes the focus, not the lines it scrolls.
    message_area->setFocusPolicy(Qt::NoFocus);
    message_area->setFrameShape(QFrame::NoFrame);
    message_area->setWidgetResizable(true);
    message_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    message_area->setStyleSheet(QStringLiteral("QScrollArea { background-color: white; border: none; }"));
    message_area->setWidget(lines);
    layout->addWidget(message_area, 1);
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

  fit_message();
}

void CustomDialog::fit_message() {
  if (!message_area) return;
  // The notice keeps its width and grows downwards, just enough for the wrapped lines;
  // past the height of the screen it stops and the lines scroll.
  QLayout *lines_layout = message_area->widget()->layout();
  const QMargins margins = layout()->contentsMargins();
  // Measured as wrapped beside a scroll bar: a line that wraps once more there would
  // otherwise make the area show its bar, and with it the lines no longer fit.
  const int lines_width =
      kNoticeWidth - margins.left() - margins.right() - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int lines_height = lines_layout->heightForWidth(lines_width);
  message_area->setFixedHeight(lines_height);
  layout()->activate();
  const int wanted = layout()->minimumSize().height();
  if (wanted <= kNoticeHeight) {
    // The lines fit the usual notice; the area takes the room left.
    message_area->setMinimumHeight(lines_height);
    message_area->setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  const QScreen *on = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  const int room = on ? std::max(kNoticeHeight, on->availableGeometry().height()) : wanted;
  const int height = std::min(wanted, room);
  message_area->setFixedHeight(lines_height - (wanted - height));
  setFixedSize(kNoticeWidth, height);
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
