/*
 * Fills the sidebar column from top to bottom and opens and closes its planning drop-down. The
 * constructor makes the drop-down and every button but Settings and About, then calls
 * create_sub_sections once, which groups buttons through add_section. Afterwards a click on the
 * planning button reaches toggle_dropdown, which changes only the sidebar, not the page shown.
 */
#include "KELM_MainWindow/main_window.h"

namespace kelm {
namespace {

const QString kSectionSheet = QStringLiteral(
    "QWidget {\n"
    "    background-color: transparent;\n"
    "    padding: 0px;\n"
    "    border: none;\n"
    "}\n");

const QString kRoundedBlock = QStringLiteral(
    "QWidget {\n"
    "    border-radius: 15px;\n"
    "}\n");

const QString kOptionSheet = QStringLiteral(
    "QPushButton {\n"
    "    background-color: transparent;\n"
    "    color: white;\n"
    "    text-align: left;\n"
    "    padding: 10px 30px 10px 10px;\n"
    "    border: none;\n"
    "    border-radius: 5px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background-color: rgba(255, 255, 255, 0.1);\n"
    "}\n");

}  // namespace

// Adding a button to the section's layout also makes the section its parent, in place of the
// sidebar.
void MainWindow::add_section(const QList<QPushButton *> &buttons, bool rounded) {
  auto *section = new QWidget(sidebar_widget);
  auto *layout = new QVBoxLayout(section);
  section->setStyleSheet(kSectionSheet);
  for (QPushButton *button : buttons) layout->addWidget(button);
  if (buttons.contains(planning_button)) {
    planning_dropdown_widget->setStyleSheet(QStringLiteral("background-color: transparent; border: none;"));
    planning_dropdown_layout->setSpacing(0);
  }
  // setStyleSheet replaces the whole sheet, so the rounded rule is appended to the text already
  // set.
  if (rounded) section->setStyleSheet(section->styleSheet() + kRoundedBlock);
  sidebar_layout->addWidget(section);
}

void MainWindow::create_sub_sections() {
  add_section({home_button}, true);
  add_section({planning_button}, true);
  sidebar_layout->addWidget(planning_dropdown_widget);
  // Starts closed, in step with the planning button's down arrow and its is_expanded of false.
  planning_dropdown_widget->hide();
  for (SidebarButton *option : {planning_option1_button, planning_option2_button, planning_option3_button}) {
    // This replaces the sheet from the button's constructor, so the state rules are added again.
    // The focused padding is 10px 30px 10px 10px less 2px a side for the focus ring.
    option->setStyleSheet(kOptionSheet + sidebar_button_state_rules(QStringLiteral("8px 28px 8px 8px")));
    planning_dropdown_layout->addWidget(option);
  }
  add_section({valuation_button, analysis_button}, true);
  // The stretch takes the spare height, which keeps Settings and About at the lower end.
  sidebar_layout->addStretch();

  settings_button = new SidebarButton(QStringLiteral("Settings"), QStringLiteral("images/Settings.png"), sidebar_widget);
  connect(settings_button, &QPushButton::clicked, this, &MainWindow::open_settings);
  about_button = new SidebarButton(QStringLiteral("About"), QStringLiteral("images/About.png"), sidebar_widget);
  connect(about_button, &QPushButton::clicked, this, &MainWindow::open_about);
  add_section({settings_button, about_button}, false);
  // Re-adding the two buttons to the column takes them out of the section just built:
  // that section stays behind, empty, and the buttons follow it directly.
  for (SidebarButton *button : {settings_button, about_button}) {
    button->parentWidget()->layout()->removeWidget(button);
    sidebar_layout->addWidget(button);
  }
  // Tab goes down the column as it reads. The buttons join the window as they are made,
  // before the sections that hold them, so their order is set here.
  const QList<QWidget *> column{home_button,      planning_button, planning_option1_button, planning_option2_button,
                                planning_option3_button, valuation_button, analysis_button, settings_button,
                                about_button};
  // Links neighbours pairwise from the top: home to planning, planning to its first option, and so
  // on.
  for (qsizetype i = 1; i < column.size(); ++i) setTabOrder(column[i - 1], column[i]);
}

void MainWindow::toggle_dropdown() {
  // isVisible is also false while the window is hidden, so this relies on running in a shown
  // window; otherwise arrow and drop-down could disagree.
  planning_dropdown_widget->setVisible(!planning_dropdown_widget->isVisible());
  planning_button->toggle_arrow();
}

}  // namespace kelm
