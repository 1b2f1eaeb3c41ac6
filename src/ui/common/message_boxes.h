#pragma once
// Every message box of the program goes through here: the real QMessageBox with its
// fixed title, plain text by default so that text from the service or the user can
// never be read as markup. Tests can answer boxes in advance and read what was shown.
//
// Every text is cut to a readable size before it is shown (and before it is recorded):
// a service that answers with a page of HTML or a long trace must not make a box taller
// than the screen, with its OK button out of reach.

#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>

namespace kelm::ui {

enum class BoxKind { Information, Warning, Critical, Question };

struct ShownBox {
  BoxKind kind;
  QString title;
  QString text;
};

// The most a box shows: characters in all, and lines. A cut text ends in "…".
inline constexpr int kBoxTextCharacters = 800;
inline constexpr int kBoxTextLines = 15;

// The text as a box shows it: at most kBoxTextLines lines and kBoxTextCharacters
// characters (a character pair is never split), ending in "…" where something was cut.
QString box_text(const QString &text);

class MessageBoxes {
 public:
  static QMessageBox::StandardButton show(QWidget *parent, BoxKind kind, const QString &title, const QString &text,
                                          QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                          QMessageBox::StandardButton default_button = QMessageBox::NoButton,
                                          Qt::TextFormat format = Qt::PlainText);

  static void information(QWidget *parent, const QString &title, const QString &text) {
    show(parent, BoxKind::Information, title, text);
  }
  static void warning(QWidget *parent, const QString &title, const QString &text) {
    show(parent, BoxKind::Warning, title, text);
  }
  static void critical(QWidget *parent, const QString &title, const QString &text) {
    show(parent, BoxKind::Critical, title, text);
  }
  static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                              QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    return show(parent, BoxKind::Question, title, text, buttons, default_button);
  }

  // Tests: with an answerer set, no box is shown; the answerer decides the button, and
  // shown() lists the boxes it answered.
  using Answerer = std::function<QMessageBox::StandardButton(const ShownBox &)>;
  static void set_answerer(Answerer answerer);
  static const QList<ShownBox> &shown();
  static void clear_shown();
};

// One line on the program's console (standard output, UTF-8), flushed at once.
void print_line(const QString &text);

}  // namespace kelm::ui
