#include "KELM_MainWindow/main_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <cstdio>
#include <memory>

#include "KELM_About/about_dialog.h"
#include "KELM_FinancialPlanning/financial_planning.h"
#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_HomePage/home_page.h"
#include "KELM_MainWindow/update_flow.h"
#include "KELM_ProgressTracking/financial_visualization.h"
#include "KELM_RiskAssess/risk_assessment.h"
#include "KELM_Settings/settings_dialog.h"
#include "KELM_Valuation/valuation_widget.h"
#include "core/numbers.h"
#include "core/store.h"
#include "core/update_version.h"
#include "ui/common/busy_work.h"
#include "ui/common/focus_ring_style.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/pictures.h"
#include "ui/common/placement.h"

namespace kelm {
namespace {
// The program's version, kept whole in the session library after its marker: the one
// text the program shows and kelm-update-publish reads from a release archive, so that a
// build is published only as the version it is.
[[gnu::used]] constexpr char kVersionStamp[] = KELM_PROGRAM_VERSION_STAMP KELM_VERSION;
}  // namespace

MainWindow::MainWindow(UpdateFlow::Hooks update_hooks) : QMainWindow(nullptr) {
  ui::use_focus_ring_style();
  setFixedSize(1460, 820);

  custom_font = ui::custom_font(24);
  setFont(custom_font);

  app_name = QStringLiteral("KELM");
  current_version = QString::fromLatin1(kVersionStamp + sizeof(KELM_PROGRAM_VERSION_STAMP) - 1);

  // On a screen too small for the whole window, the window takes what the screen has and
  // the sidebar and the pages scroll inside it, so that nothing lies off the screen. It
  // is fitted before the update check, whose boxes are shown over it.
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    const ui::WindowFit fit = ui::fit_window(screen->availableGeometry(), size(), ui::frame_allowance());
    fits_screen = !fit.scrolls;
    if (fit.scrolls) setFixedSize(fit.size);
    move(fit.position);
  }

  update_flow = new UpdateFlow(this, app_name, current_version, std::move(update_hooks));
  if (check_auto_update()) update_flow->check_for_updates();

  setWindowTitle(QStringLiteral("KELM"));
  setWindowIcon(ui::load_icon(QStringLiteral("images/KELM_Logo2.png")));

  // The window ends up in the family at the application's default size; without the
  // file it keeps Arial at 24 points.
  if (auto family = ui::custom_font_family()) {
    setFont(QFont(*family));
  } else {
    std::printf("Failed to load custom font.\n");
    std::fflush(stdout);
  }

  switch_sound = new QSoundEffect(this);
  switch_sound->setSource(ui::sound_source(QStringLiteral("sounds/1.wav")));
  silent_mode = check_silent_mode();
  switch_sound->setMuted(silent_mode);

  // Every widget has its owner from the moment it is made: when a later step throws, the
  // window's own destruction takes all of it, and a failed sign-in leaves nothing behind.
  main_widget = new QWidget(this);
  auto *main_layout = new QHBoxLayout(main_widget);

  sidebar_widget = new QWidget(main_widget);
  sidebar_layout = new QVBoxLayout(sidebar_widget);
  sidebar_layout->setAlignment(Qt::AlignTop);
  sidebar_widget->setFixedWidth(199);
  sidebar_widget->setFixedHeight(727);
  sidebar_widget->setStyleSheet(
      QStringLiteral("background: qlineargradient(spread: pad, x1:0, y1:0, x2:0, y2:1, "
                     "stop:0 rgba(62, 66, 73, 255), stop:1 rgba(132, 139, 154, 255));"
                     "border: none;"));

  stacked_widget = new QStackedWidget(main_widget);
  stacked_widget->setFixedSize(1240, 800);

  const int window_width = width();
  const int window_height = height();
  setFixedSize(window_width, window_height);

  // The home page reads the store, and may call the service, before any other page
  // exists. A page that throws takes the pages built before it down with the window.
  if (before_pages_hook) before_pages_hook();
  auto home = std::make_unique<HomePage>();
  auto valuation = std::make_unique<ValuationWidget>();
  auto analysis = std::make_unique<FinancialPredictionWidget>();
  auto planning = std::make_unique<FinancialPlanning>();
  auto risk = std::make_unique<RiskAssessment>();
  auto progress = std::make_unique<FinancialVisualization>();

  home_widget = home.release();
  valuation_widget = valuation.release();
  analysis_widget = analysis.release();
  financialplanning_widget = planning.release();
  riskassessment_widget = risk.release();
  progresstracking_widget = progress.release();
  stacked_widget->addWidget(home_widget);
  stacked_widget->addWidget(valuation_widget);
  stacked_widget->addWidget(analysis_widget);
  stacked_widget->addWidget(financialplanning_widget);
  stacked_widget->addWidget(riskassessment_widget);
  stacked_widget->addWidget(progresstracking_widget);

  home_button = new SidebarButton(QStringLiteral("Home"), QStringLiteral("images/home.png"), sidebar_widget);
  planning_button = new SidebarButton(QStringLiteral("Financial Planning"), QStringLiteral("images/budget.png"),
                                      sidebar_widget, true);
  valuation_button =
      new SidebarButton(QStringLiteral("Valuation"), QStringLiteral("images/freports.png"), sidebar_widget);
  analysis_button =
      new SidebarButton(QStringLiteral("Financial Analysis"), QStringLiteral("images/fanalysis.png"), sidebar_widget);
  planning_dropdown_widget = new QWidget(sidebar_widget);
  planning_dropdown_layout = new QVBoxLayout(planning_dropdown_widget);
  planning_dropdown_layout->setSpacing(0);
  planning_option1_button = new SidebarButton(QStringLiteral("Financial Planning"), {}, planning_dropdown_widget);
  planning_option2_button = new SidebarButton(QStringLiteral("Risk Assessment"), {}, planning_dropdown_widget);
  planning_option3_button = new SidebarButton(QStringLiteral("Progress Tracking"), {}, planning_dropdown_widget);
  create_sub_sections();

  connect(home_widget, &HomePage::switch_widget_signal, this, &MainWindow::switch_to_widget_from_home);
  connect(home_button, &QPushButton::clicked, this, [this] { switch_widget(home_widget); });
  connect(planning_button, &QPushButton::clicked, this, &MainWindow::toggle_dropdown);
  connect(valuation_button, &QPushButton::clicked, this, [this] { switch_widget(valuation_widget); });
  connect(analysis_button, &QPushButton::clicked, this, [this] { switch_widget(analysis_widget); });
  connect(planning_option1_button, &QPushButton::clicked, this, [this] { switch_widget(financialplanning_widget); });
  connect(planning_option2_button, &QPushButton::clicked, this, [this] { switch_widget(riskassessment_widget); });
  connect(planning_option3_button, &QPushButton::clicked, this, [this] { switch_widget(progresstracking_widget); });
  connect(financialplanning_widget, &FinancialPlanning::data_saved, this,
          [this] { progresstracking_widget->update_plot(0); });
  connect(progresstracking_widget, &FinancialVisualization::switch_widget_signal, this,
          &MainWindow::switch_to_widget_from_financial_viz);
  connect(financialplanning_widget, &FinancialPlanning::data_saved, this, &MainWindow::refresh_homepage_and_progress);
  connect(riskassessment_widget, &RiskAssessment::risk_assessment_completed_signal, this,
          &MainWindow::refresh_homepage_and_progress);
  connect(valuation_widget, &ValuationWidget::valuation_saved_signal, this,
          &MainWindow::update_homepage_after_valuation);

  if (fits_screen) {
    main_layout->addWidget(sidebar_widget);
    main_layout->addWidget(stacked_widget);
  } else {
    sidebar_scroll_area = new ui::FocusFollowingScrollArea(main_widget);
    sidebar_scroll_area->setFrameShape(QFrame::NoFrame);
    sidebar_scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_scroll_area->setWidget(sidebar_widget);
    sidebar_scroll_area->setFixedWidth(sidebar_widget->width() +
                                       sidebar_scroll_area->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    page_scroll_area = new ui::FocusFollowingScrollArea(main_widget);
    page_scroll_area->setFrameShape(QFrame::NoFrame);
    page_scroll_area->setWidget(stacked_widget);
    main_layout->addWidget(sidebar_scroll_area);
    main_layout->addWidget(page_scroll_area, 1);
  }
  setCentralWidget(main_widget);

  overlay = new QWidget(main_widget);
  overlay->hide();
  overlay->setGeometry(0, 0, window_width, window_height);
  overlay->setStyleSheet(
      ui::with_present_pictures(QStringLiteral("QWidget {\n"
                                               "    background-image: url('images/bg_overlay.png');\n"
                                               "    background-repeat: no-repeat;\n"
                                               "    background-position: center;\n"
                                               "}\n")));
  overlay->raise();
}

// A running download ends before the window and its dialog go.
MainWindow::~MainWindow() { update_flow->stop(); }

bool MainWindow::check_silent_mode() const {
  return Store::settings().text(keys::silent_mode, QStringLiteral("off")) == QLatin1String("on");
}

bool MainWindow::check_auto_update() const {
  return Store::settings().text(keys::auto_update, QStringLiteral("off")) == QLatin1String("on");
}

void MainWindow::play_switch_sound() {
  if (silent_mode) return;
  ++switch_sound_plays;
  switch_sound->play();
}

void MainWindow::show_page(int index) {
  // The focus the window keeps, whether or not it is active now: a page switched after a
  // box closes switches before the window manager hands the activation back.
  QWidget *had = focusWidget();
  QWidget *before = stacked_widget->currentWidget();
  const bool focus_on_page = had && before && before->isAncestorOf(had);
  stacked_widget->setCurrentIndex(index);
  // The pages share the one scroll area: a page shown is shown from its start, not at
  // the place the page before it was scrolled to.
  if (page_scroll_area) {
    page_scroll_area->horizontalScrollBar()->setValue(0);
    page_scroll_area->verticalScrollBar()->setValue(0);
  }
  QWidget *page = stacked_widget->currentWidget();
  if (!focus_on_page || page == before) return;
  // The control that had the focus went with its page: the focus goes to the first control
  // of the page shown, in sight, rather than wherever the window's Tab chain runs on from
  // the hidden one (a link far off to the right of the page).
  for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
    if (!page->isAncestorOf(w) || !w->isVisibleTo(page) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
      continue;
    w->setFocus(Qt::OtherFocusReason);
    ui::bring_into_view(w);
    return;
  }
}

void MainWindow::switch_widget(QWidget *widget) {
  play_switch_sound();
  show_page(stacked_widget->indexOf(widget));
}

void MainWindow::switch_to_widget_from_home(const QString &widget_name) {
  play_switch_sound();
  if (widget_name == QLatin1String("Financial_Planning_Widget"))
    show_page(3);
  else if (widget_name == QLatin1String("Risk_Assessment_Widget"))
    show_page(4);
  else if (widget_name == QLatin1String("Progress_Tracking_Widget"))
    show_page(5);
}

void MainWindow::switch_to_widget_from_financial_viz(const QString &widget_name) {
  if (widget_name == QLatin1String("Financial_Planning_Widget")) show_page(3);
}

void MainWindow::refresh_homepage_and_progress() {
  home_widget->refresh_frames();
  progresstracking_widget->update_plot(0);
}

void MainWindow::update_homepage_after_valuation(const QString &ticker) {
  QString failure;
  ui::run_while_busy([&] {
    Store store = Store::credentials();
    store.set(keys::valuation_completed, true);
    store.set(keys::stock_symbol, ticker);
    if (!store.write()) failure = store.failure_text();
  });
  // The service holds the valuation either way; only this computer's note of it is lost.
  if (!failure.isEmpty())
    ui::MessageBoxes::critical(this, QStringLiteral("Error"),
                               QStringLiteral("The valuation of ") + ticker +
                                   QStringLiteral(" was saved, but this computer's settings could not be written: ") +
                                   failure);
  home_widget->refresh_chart(ticker);
  show_page(0);
}

void MainWindow::open_settings() {
  overlay->show();
  Settings dialog;
  dialog.exec();
  // Silent mode counts from the moment the dialog closes, before the window is uncovered.
  silent_mode = check_silent_mode();
  switch_sound->setMuted(silent_mode);
  overlay->hide();
}

void MainWindow::open_about() {
  overlay->show();
  AboutDialog dialog(current_version);
  dialog.exec();
  overlay->hide();
}

}  // namespace kelm
