#pragma once
// The small notice of the balance-sheet side: a picture, a title, an optional message
// and one button, frameless and fixed at 300 x 300. A message is shown whole: its lines
// wrap within the width, and the notice grows downwards when they need more room. The
// page and the item dialogs run it modally and wait until the button (or Escape) closes
// it.

#include <QDialog>
#include <QFont>
#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace kelm::planning {

inline constexpr const char kNoticeImage[] = "images/talk-warning.png";

struct ShownNotice {
  QString title;
  QString message;
  QString button_text;
};

class CustomDialog : public QDialog {
  Q_OBJECT

 public:
  CustomDialog(const QString &image_path, const QString &title_text, const QFont &custom_font,
               const QString &button_text = QStringLiteral("Done"), QWidget *parent = nullptr,
               const QString &message_text = QString());
  // Shorthand for the common call with a parent and the default button text.
  CustomDialog(const QString &image_path, const QString &title_text, const QFont &custom_font, QWidget *parent,
               const QString &message_text = QString());

  // Runs the notice modally. Every run is recorded in shown(); with an answerer set
  // (tests) the notice is not shown and the answerer's result is returned instead.
  int exec() override;

  QFont custom_font;
  QString message_text;  // as given, one problem per line
  QLabel *image_label = nullptr;
  QLabel *title_label = nullptr;
  QList<QLabel *> message_lines;        // one per line of the message, wrapped
  QScrollArea *message_area = nullptr;  // holds the lines; null when no message was given
  QPushButton *button = nullptr;

  using Answerer = std::function<int(CustomDialog &)>;
  static void set_answerer(Answerer answerer);
  static const QList<ShownNotice> &shown();
  static void clear_shown();

 private:
  void build(const QString &image_path, const QString &title_text, const QString &button_text,
             const QString &message_text);
  // Height for the wrapped message lines, the width kept; bounded by the screen.
  void fit_message();
};

}  // namespace kelm::planning
