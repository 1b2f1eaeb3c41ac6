#include "KELM_About/about_dialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "core/config.h"
#include "ui/common/button_style.h"
#include "ui/common/focus_ring.h"
#include "ui/common/fonts.h"
#include "ui/common/pictures.h"
#include "ui/common/placement.h"

namespace kelm {

namespace {

// A configured address may be longer than the dialog is wide and has no spaces to wrap at:
// invisible break points after its separators, and within long runs, let the line wrap
// instead of being cut at the dialog's edge. The usual short address stays as it is.
QString breakable_address(const QString &address) {
  constexpr qsizetype kShort = 24;
  constexpr int kLongestRun = 16;
  if (address.size() <= kShort) return address;
  QString out;
  int run = 0;
  for (const QChar c : address) {
    out += c;
    if (c == u'@' || c == u'.' || c == u'-' || c == u'_' || ++run >= kLongestRun) {
      out += QChar(0x200B);
      run = 0;
    }
  }
  return out;
}

}  // namespace

ClickableLabel::ClickableLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
  setStyleSheet(QStringLiteral("font-size: 20px; color: white;"));
  // Whatever a press does, the keyboard reaches as well.
  ui::on_press_key(this, [this] { emit clicked(); });
}

void ClickableLabel::mousePressEvent(QMouseEvent *) { emit clicked(); }

TabWidget::TabWidget(const QString &text) : QWidget(nullptr) {
  auto *layout = new QHBoxLayout(this);
  label = new ClickableLabel(text);
  layout->addWidget(label);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  setFixedHeight(50);

  // Outside the layout: it is placed by hand under the label.
  underline = new QWidget(this);
  underline->setStyleSheet(QStringLiteral("background-color: white;"));
  underline->setFixedHeight(2);
  underline->hide();
}

void TabWidget::setActive(bool active) {
  if (active) {
    underline->show();
    underline->setFixedWidth(label->width());
    underline->move(0, label->height() - 1);
    label->setStyleSheet(QStringLiteral("font-size: 18px; color: white; font-family: 'Roboto';"));
  } else {
    underline->hide();
    label->setStyleSheet(QStringLiteral("font-size: 18px; color: grey; font-family: 'Roboto';"));
  }
}

AboutDialog::AboutDialog(const QString &version) : QDialog(nullptr), current_version(version) {
  setWindowFlags(Qt::FramelessWindowHint);
  setModal(true);
  setObjectName(QStringLiteral("AboutDialog"));
  setFixedSize(450, 380);

  ui::centre_on_primary_screen(this);

  load_fonts();

  setStyleSheet(
      QStringLiteral("#AboutDialog {"
                     "    background-color: rgba(62, 66, 73, 255);"
                     "    border-radius: 10px;"
                     "    padding: 20px;"
                     "}"
                     "QLabel {"
                     "    font-family: 'Roboto';"
                     "    font-size: 11pt;"
                     "    color: white;"
                     "    text-align: left;"
                     "    padding: 10px;"
                     "}"
                     "QPushButton {"
                     "    background-color: #3d4047;"
                     "    border-radius: 20px;"
                     "    width: 60px;"
                     "    height: 60px;"
                     "    font-family: 'Roboto';"
                     "    font-size: 9pt;"
                     "    color: white;"
                     "}"
                     "QPushButton#closeButton {"
                     "    background-color: transparent;"
                     "}"
                     "QPushButton:hover {"
                     "    background-color: #5c616b;"
                     "}"
                     "QPushButton:disabled {"
                     "    color: grey;"
                     "}"
                     // The focus ring of the program's buttons, and a lighter fill while
                     // the close control is held down. A label with the focus (a tab
                     // title, the link) gives up as much of its padding as the ring takes,
                     // so that it keeps its size and its text does not move.
                     KELM_BUTTON_FOCUS_RULE
                     "QPushButton#closeButton:pressed { background-color: rgba(255, 255, 255, 0.3); }"
                     "QLabel" KELM_KEY_FOCUS " { " KELM_FOCUS_RING " padding: 8px; }"));

  auto *title_layout = new QHBoxLayout;
  auto *title = new QLabel(QStringLiteral("About"));
  title->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: bold; font-family: 'Roboto'; padding: 10px;"));
  title_layout->addWidget(title);
  title_layout->addStretch();
  close_button = new QPushButton;
  close_button->setIcon(ui::load_icon(QStringLiteral("images/close.png")));
  close_button->setIconSize(QSize(24, 24));
  close_button->setFixedSize(24, 24);
  close_button->setObjectName(QStringLiteral("closeButton"));
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  title_layout->addWidget(close_button);

  auto *tab_layout = new QHBoxLayout;
  tab_layout->setContentsMargins(10, 0, 0, 0);
  tab_version = new TabWidget(QStringLiteral("Version Info"));
  tab_contact = new TabWidget(QStringLiteral("Contact Info"));
  tab_layout->addWidget(tab_version);
  tab_layout->addWidget(tab_contact);
  tab_layout->addStretch();
  connect(tab_version->label, &ClickableLabel::clicked, this, [this] { switch_tab(0); });
  connect(tab_contact->label, &ClickableLabel::clicked, this, [this] { switch_tab(1); });

  stacked_widget = new QStackedWidget;
  setup_content();

  auto *main_layout = new QVBoxLayout(this);
  main_layout->addLayout(title_layout);
  main_layout->addLayout(tab_layout);
  main_layout->addWidget(line, 0, Qt::AlignCenter);
  main_layout->addWidget(stacked_widget);
  main_layout->setSpacing(0);
  main_layout->setContentsMargins(5, 20, 20, 40);

  switch_tab(0);
}

void AboutDialog::load_fonts() {
  // Registered once per run; a file that failed is tried again at the next opening.
  if (!ui::custom_font_family()) {
    std::printf("Error: Unable to load fonts.\n");
    std::fflush(stdout);
  }
}

void AboutDialog::setup_content() {
  line = new QLabel;
  line->setFixedHeight(1);
  line->setFixedWidth(400);
  line->setStyleSheet(QStringLiteral("background-color: #5c616b;"));

  auto *version_page = new QWidget;
  auto *version_layout = new QVBoxLayout(version_page);
  version_layout->setSpacing(10);
  version_layout->setContentsMargins(10, 10, 10, 10);
  version_layout->addWidget(new QLabel(QStringLiteral("KELM Investment Management Assistant")));
  auto *description = new QLabel(QStringLiteral("Explore your wealth management and investment opportunities"));
  // One line is a little wider than the page: the line wraps rather than being cut mid-word.
  description->setWordWrap(true);
  version_layout->addWidget(description);
  auto *version_row = new QHBoxLayout;
  version_label = new QLabel(QStringLiteral("Your current version is v") + current_version);
  version_label->setTextFormat(Qt::PlainText);
  version_row->addWidget(version_label);
  version_layout->addLayout(version_row);
  stacked_widget->addWidget(version_page);

  auto *contact_page = new QWidget;
  auto *contact_layout = new QVBoxLayout(contact_page);
  contact_layout->setSpacing(10);
  contact_layout->setContentsMargins(10, 10, 10, 10);
  const QString email = breakable_address(config::contact_email());
  support_label = new QLabel(QStringLiteral("Customer Support: ") + email);
  support_label->setTextFormat(Qt::PlainText);
  support_label->setWordWrap(true);
  contact_layout->addWidget(support_label);
  business_label = new QLabel(QStringLiteral("Business Inquiries: ") + email);
  business_label->setTextFormat(Qt::PlainText);
  business_label->setWordWrap(true);
  contact_layout->addWidget(business_label);
  // The address comes from configuration: escaped so it can only ever be the link's target.
  const QString website = config::website_base_url();
  website_label = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color: white; text-decoration: none;\">"
                                            "Visit Website</a>")
                                 .arg(website.toHtmlEscaped()));
  website_label->setTextFormat(Qt::RichText);
  website_label->setOpenExternalLinks(true);
  // One Tab stop, like the tab titles, opened with Enter or Space as by a click. (Qt's own
  // link keys would make it two stops: the label, then its link, and Enter would open
  // nothing at the first.)
  ui::on_press_key(website_label, [website] { QDesktopServices::openUrl(QUrl(website)); });
  // As wide as its text, so that its focus ring marks the link rather than the whole row.
  contact_layout->addWidget(website_label, 0, Qt::AlignLeft);
  stacked_widget->addWidget(contact_page);
}

void AboutDialog::switch_tab(int index) {
  tab_version->setActive(index == 0);
  tab_contact->setActive(index == 1);
  stacked_widget->setCurrentIndex(index);
}

}  // namespace kelm
