#pragma once

#include <QFont>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QScrollArea>
#include <QSoundEffect>
#include <QStackedWidget>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "KELM_MainWindow/sidebar_button.h"
#include "KELM_MainWindow/update_flow.h"

namespace kelm {

class HomePage;
class ValuationWidget;
class FinancialPredictionWidget;
class FinancialPlanning;
class RiskAssessment;
class FinancialVisualization;

// The program's one main window: the sidebar on the left, the stack of six pages on
// the right. It is the only place where pages meet: it routes their signals to its
// slots, which refresh other pages and change the visible page.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the whole window; does not show it. A failure of any step (a page that
  // cannot be built, the update check) leaves the constructor as an exception.
  // update_hooks: where the update check looks and how it installs (tests).
  explicit MainWindow(UpdateFlow::Hooks update_hooks = {});
  ~MainWindow() override;

  // True exactly when UserSettings' silent_mode reads "on".
  bool check_silent_mode() const;
  // True exactly when UserSettings' auto_update reads "on".
  bool check_auto_update() const;
  // The update check and what follows it; started in the constructor when automatic
  // updates are on.
  UpdateFlow *update_flow = nullptr;

  // Sidebar (sidebar.cpp).
  void create_sub_sections();
  void add_section(const QList<QPushButton *> &buttons, bool rounded = false);

  QFont custom_font;
  QString app_name;
  QString current_version;
  QSoundEffect *switch_sound = nullptr;
  bool silent_mode = false;

  QWidget *main_widget = nullptr;
  QVBoxLayout *sidebar_layout = nullptr;
  QWidget *sidebar_widget = nullptr;
  QStackedWidget *stacked_widget = nullptr;
  // False on a screen whose free area is smaller than the window: the window then fits
  // the screen, and the sidebar and the pages sit in these two scroll areas.
  bool fits_screen = true;
  QScrollArea *sidebar_scroll_area = nullptr;
  QScrollArea *page_scroll_area = nullptr;

  HomePage *home_widget = nullptr;
  ValuationWidget *valuation_widget = nullptr;
  FinancialPredictionWidget *analysis_widget = nullptr;
  FinancialPlanning *financialplanning_widget = nullptr;
  RiskAssessment *riskassessment_widget = nullptr;
  FinancialVisualization *progresstracking_widget = nullptr;

  SidebarButton *home_button = nullptr;
  SidebarButton *planning_button = nullptr;
  SidebarButton *valuation_button = nullptr;
  SidebarButton *analysis_button = nullptr;
  QWidget *planning_dropdown_widget = nullptr;
  QVBoxLayout *planning_dropdown_layout = nullptr;
  SidebarButton *planning_option1_button = nullptr;
  SidebarButton *planning_option2_button = nullptr;
  SidebarButton *planning_option3_button = nullptr;
  SidebarButton *settings_button = nullptr;
  SidebarButton *about_button = nullptr;

  QWidget *overlay = nullptr;

  // Runs just before the pages are built. Lets tests make the construction fail the way
  // a page that cannot be built would.
  static inline std::function<void()> before_pages_hook;

  // How often the switch sound was asked to play (muted plays are not counted).
  int switch_sound_plays = 0;

 public slots:
  void switch_widget(QWidget *widget);
  void switch_to_widget_from_home(const QString &widget_name);
  void switch_to_widget_from_financial_viz(const QString &widget_name);
  void refresh_homepage_and_progress();
  void update_homepage_after_valuation(const QString &ticker);
  void toggle_dropdown();
  void open_settings();
  void open_about();

 private:
  void play_switch_sound();
  // Makes page `index` the current page, shown from its start.
  void show_page(int index);
};

}  // namespace kelm
