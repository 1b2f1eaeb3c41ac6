#pragma once

#include <QDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QWidget>

namespace kelm {

// A label that reports every mouse press on it, of any button, at the press, and Enter or
// Space while it has the focus; Tab reaches it.
class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableLabel(const QString &text, QWidget *parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent *event) override;
};

// A tab title with a white underline that marks the selected tab.
class TabWidget : public QWidget {
  Q_OBJECT

 public:
  explicit TabWidget(const QString &text);

  // Marks the tab as the selected one (true) or not. The underline takes the label's
  // width and place at the moment of the call.
  void setActive(bool active);

  ClickableLabel *label = nullptr;
  QWidget *underline = nullptr;
};

// Which product and version is running and whom to contact: a version page and a
// contact page under two tab titles.
class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(const QString &current_version = QStringLiteral("Unknown"));

  // Registers the program's font; the style sheets name its family.
  void load_fonts();
  // Builds the separator line and the two pages.
  void setup_content();
  // 0: the version page, 1: the contact page.
  void switch_tab(int index);

  QString current_version;
  TabWidget *tab_version = nullptr;
  TabWidget *tab_contact = nullptr;
  QStackedWidget *stacked_widget = nullptr;
  QLabel *line = nullptr;
  QPushButton *close_button = nullptr;
  QLabel *version_label = nullptr;
  QLabel *support_label = nullptr;
  QLabel *business_label = nullptr;
  QLabel *website_label = nullptr;
};

}  // namespace kelm
