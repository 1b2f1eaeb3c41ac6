#pragma once
// The progress page: the saved balance sheet as one of two bar charts, the net cash
// flow per period or the outflow still ahead, chosen by two buttons; a picture and a
// "Go!" button instead when the saved sheet holds no item.
//
// The page keeps nothing between refreshes: every update_plot reads the store again.
// No failure leaves update_plot: an unreadable stored text or an item whose schedule
// cannot be computed is reported once per refresh and the page shows what it can.

#include <QFont>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "KELM_ProgressTracking/progress_charts.h"
#include "core/json.h"
#include "core/progress_series.h"

QT_BEGIN_NAMESPACE
class QChart;
class QChartView;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
QT_END_NAMESPACE

namespace kelm {

namespace progress {
class HoverNote;
}

class FinancialVisualization : public QWidget {
  Q_OBJECT

 public:
  FinancialVisualization();
  ~FinancialVisualization() override;

  // What the page shows after the last update_plot.
  enum class Display { EmptyState, Timeline, Cumulative, BlankPlot };

  // Bar charts on `ax`, from the schedules of the last update_plot.
  void plot_cash_flow_timelines(QChart *ax);
  void plot_cumulative_cash_outflow(QChart *ax);

  // Hover callback of the chart on show: sets the note of bar `index` (its index in the
  // chart's bar series) and points it at the bar.
  void on_add(int index);

 signals:
  // Emitted with "Financial_Planning_Widget" by the empty state's "Go!" button.
  void switch_widget_signal(const QString &widget_name);

 public slots:
  void show_first_graph();
  void show_second_graph();
  // 0: net cash-flow timeline; 1: cumulative cash outflow; any other index: an empty
  // plot area.
  void update_plot(int index);

 public:
  QFont custom_font;
  QFrame *background_frame = nullptr;
  QVBoxLayout *layout = nullptr;
  QVBoxLayout *background_layout = nullptr;
  QHBoxLayout *button_layout = nullptr;
  QPushButton *button1 = nullptr;
  QPushButton *button2 = nullptr;
  QChart *figure = nullptr;  // the chart on show; replaced at every update_plot
  QChartView *canvas = nullptr;

  // The item lists read by the last update_plot (JSON lists of records).
  Json assets = Json::array();
  Json liabilities = Json::array();

  // Parts of the empty state's placeholder, the latest one built (null otherwise).
  QPointer<QWidget> placeholder_widget;
  QPointer<QLabel> bg_label;
  QPointer<QPushButton> plan_button;

  // Observables for the main window's routing and for tests.
  int last_plotted_index = -1;
  int plot_count = 0;
  Display display = Display::EmptyState;
  SheetSchedules schedules;                   // derived by the last update_plot
  TimelineSeries timeline_series;             // values of the timeline on show
  CumulativeSeries cumulative_series;         // values of the cumulative chart on show
  progress::DrawnChart drawn;                 // bars of the chart on show
  progress::HoverNote *hover_note = nullptr;  // note of the chart on show, once a bar was hovered

 private:
  QChart *new_figure();
  void show_empty_state();
  void show_chart_state(int index);
  void remove_layout_widgets_except(const QList<QWidget *> &keep);
  // An empty plot area and a warning, for sums no value axis can hold.
  void show_too_large(QChart *ax);
  void connect_hover(const progress::DrawnChart &chart);
  void report_schedule_failures();
};

}  // namespace kelm
