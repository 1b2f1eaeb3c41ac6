#pragma once
// The prediction page ("Financial Analysis"): the user picks a company, sees its
// historical income statement, balance sheet and cash-flow statement as three tabs,
// adds future periods to all three at once, has the service predict the next periods
// on a worker thread, and saves the result with the service.
//
// Two views in a stack: the start view (a picture and "Get Started") and the main view
// (a title row with the four action buttons over the three statement tabs). While the
// symbol dialog or the busy panel is open, a dark layer dims the page beneath it.

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <optional>

#include "core/json.h"

namespace kelm {

class ApiWorker;
class FinancialTableWidget;
class ProcessingDialog;
class SymbolInputDialog;

class FinancialPredictionWidget : public QWidget {
  Q_OBJECT

 public:
  explicit FinancialPredictionWidget(QWidget *parent = nullptr);
  ~FinancialPredictionWidget() override;

  void init_ui();
  void init_main_ui();
  // Asks for the history of `ticker`; true when the tables were filled. Failures are
  // shown to the user here.
  bool load_financial_data();
  void populate_tables(const Json &data);
  // True when a saved prediction was read back into the tabs.
  bool load_prediction_data();
  // Throws std::runtime_error, before any tab changes, when a statement cannot be read.
  void populate_with_saved_data(const Json &saved_data);
  // The three tabs in their fixed order.
  QList<FinancialTableWidget *> tables() const;

  QFont custom_font;
  QFrame *frame = nullptr;
  std::optional<QString> ticker;
  std::optional<QString> period_type;
  std::optional<int> num_periods;
  qint64 user_id = 0;
  QString last_ticker;
  qint64 last_prediction_id = 0;

  QVBoxLayout *layout = nullptr;
  QStackedWidget *stack = nullptr;
  QWidget *start_widget = nullptr;
  QPushButton *get_started_button = nullptr;
  // Under "Get Started": why the last saved prediction did not come back, when the page
  // could not reopen it; hidden otherwise, and once a company is chosen.
  QLabel *start_note_label = nullptr;
  QWidget *main_widget = nullptr;
  QVBoxLayout *main_layout = nullptr;
  QHBoxLayout *title_layout = nullptr;
  QLabel *title_label = nullptr;
  QPushButton *add_period_button = nullptr;
  QPushButton *delete_period_button = nullptr;
  QPushButton *predict_all_button = nullptr;
  QPushButton *save_all_button = nullptr;
  QTabWidget *tabs = nullptr;
  FinancialTableWidget *income_statement_tab = nullptr;
  FinancialTableWidget *balance_sheet_tab = nullptr;
  FinancialTableWidget *cash_flow_tab = nullptr;

  QPointer<SymbolInputDialog> input_dialog;
  QPointer<QWidget> overlay;
  QPointer<ProcessingDialog> dialog;
  QPointer<ApiWorker> worker;

 public slots:
  void show_input_dialog();
  void handle_input_dialog_accept();
  void handle_input_dialog_reject();
  void remove_overlay();
  void add_periods();
  void delete_periods();
  void reset_to_start();
  void update_predict_save_buttons();
  void predict_all_financials();
  void on_prediction_finished(const kelm::Json &predictions);
  void on_prediction_error(const QString &error);
  void save_all_financials();

 private:
  // Puts the focus on the statement table shown, or on "Get Started" while no company is.
  void focus_the_work();
  void show_overlay();
  void end_busy_state();
  // A prediction whose tables were reset under it (New): its panel goes, its reply will
  // be dropped, and the dimming of what replaced it stays.
  void abandon_prediction();
  // Changes whenever any table is emptied or refilled; a reply for older tables is dropped.
  quint64 tables_generation() const;
  // The first cell the user typed that cannot be saved, shown and explained; false then.
  bool typed_cells_read();

  // Swallows the keys meant for the page while a prediction runs.
  QPointer<QObject> key_blocker_;
  // Every worker whose thread may still run; the page waits for them as it goes.
  QList<QPointer<ApiWorker>> workers_;
  // The signed-in user, or nothing after telling the user that nobody is signed in.
  std::optional<qint64> signed_in_user();
};

}  // namespace kelm
