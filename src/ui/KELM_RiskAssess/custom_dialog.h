#pragma once
// The risk page's notice: a picture, a title line, a larger message line and one button
// that closes it; frameless and fixed at 300 x 300. The page runs a new one modally for
// the result of each submitted questionnaire and for the refusal of an incomplete one.
// (The balance-sheet page has its own notice of the same name without the message line.)

#include <QDialog>
#include <QFont>
#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace kelm::risk {

inline constexpr const char kWarningImage[] = "images/talk-warning.png";

struct ShownNotice {
  QString image_path;
  QString title;
  QString message;
  QString button_text;
};

class CustomDialog : public QDialog {
  Q_OBJECT

 public:
  CustomDialog(const QString &image_path, const QString &title_text, const QString &message_text,
               const QFont &custom_font, const QString &button_text = QStringLiteral("Done"),
               QWidget *parent = nullptr);

  // Runs the notice modally. Every run is recorded in shown(); with an answerer set
  // (tests) the notice is not shown and the answerer's result is returned instead.
  int exec() override;

  QFont custom_font;
  QLabel *image_label = nullptr;
  QLabel *title_label = nullptr;
  QLabel *message_label = nullptr;
  QPushButton *button = nullptr;

  using Answerer = std::function<int(CustomDialog &)>;
  static void set_answerer(Answerer answerer);
  static const QList<ShownNotice> &shown();
  static void clear_shown();

 private:
  QString image_path_;
  QString title_text_;
  QString message_text_;
};

}  // namespace kelm::risk
