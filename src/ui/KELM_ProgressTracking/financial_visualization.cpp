/*
 * Draws the saved assets and liabilities as one of two bar charts, or shows a picture with a
 * button when both lists are empty. update_plot drives each refresh: it reads the store, clears
 * the derived values, puts in a new chart through new_figure, then hands over to show_empty_state
 * or show_chart_state. The plot methods work from schedules, so update_plot has to fill that
 * first. What they leave in display, drawn and the two series is what on_add reads later to label
 * a hovered bar, so these must change together.
 */
#include "KELM_ProgressTracking/financial_visualization.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "KELM_ProgressTracking/hover_note.h"
#include "core/store.h"
#include "ui/common/fonts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/store_notice.h"
#include "ui/common/pictures.h"
#include "ui/common/button_style.h"

namespace kelm {

namespace {

const char kButtonStyle[] =
    "QPushButton {"
    "    background-color: rgb(113,120,133);"
    "    color: white;"
    "    border-radius: 10px;"
    "    padding: 10px 20px;"
    "    font-size: 14px;"
    "}"
    "QPushButton:hover {"
    "    background-color: #5A5A5A;"
    "    color: white;"
    "}";

const char kPlanButtonStyle[] =
    "QPushButton {"
    "    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop:0 rgba(62, 66, 73, 255), stop:1 "
    "rgba(132, 139, 154, 255));"
    "    color: white;"
    "    border-radius: 10px;"
    "    padding: 10px 20px;"
    "    font-size: 16px;"
    "    font-weight: bold;"
    "}"
    "QPushButton:hover {"
    "    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #666666, stop: 1 #222222);"
    "}";

// A warning lists at most this many failed items; a store edited by other means could
// hold thousands.
constexpr qsizetype kListedFailures = 10;

}  // namespace

FinancialVisualization::FinancialVisualization() {
  custom_font = ui::custom_font(10);
  setFont(custom_font);

  background_frame = new QFrame(this);
  background_frame->setFixedSize(1240, 800);
  background_frame->setStyleSheet(QStringLiteral("QFrame {background-color: white;border-radius: 10px;}"));
  background_layout = new QVBoxLayout(background_frame);
  layout = new QVBoxLayout(this);
  // The main window's stack is exactly as large as the frame.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(background_frame);

  button_layout = new QHBoxLayout;
  button_layout->setSpacing(5);
  button_layout->setContentsMargins(0, 0, 0, 0);
  button1 = new QPushButton(QStringLiteral("Cash Flow Timelines"));
  button2 = new QPushButton(QStringLiteral("Cumulative Cash Outflow Burden"));
  for (QPushButton *button : {button1, button2}) {
    button->setFixedSize(250, 50);
    button->setFont(custom_font);
    button->setStyleSheet(QString::fromLatin1(kButtonStyle) + QString::fromLatin1(ui::kDisabledButtonRule));
  }
  // Matches the update_plot(0) at the end of the constructor: the button of the chart on show is
  // the disabled one.
  button1->setEnabled(false);
  button2->setEnabled(true);
  connect(button1, &QPushButton::clicked, this, &FinancialVisualization::show_first_graph);
  connect(button2, &QPushButton::clicked, this, &FinancialVisualization::show_second_graph);
  button_layout->addWidget(button1, 0, Qt::AlignLeft | Qt::AlignTop);
  button_layout->addWidget(button2, 0, Qt::AlignLeft | Qt::AlignTop);
  button_layout->addStretch(1);
  background_layout->addLayout(button_layout);

  // The view is built around our chart: a view made without one creates a chart of its
  // own, and setChart would only release that one, never delete it.
  figure = new QChart;
  canvas = new QChartView(figure);
  canvas->setFixedSize(1200, 700);
  canvas->setRenderHint(QPainter::Antialiasing);
  canvas->setFrameShape(QFrame::NoFrame);
  // A picture to look at: nothing in it answers the keyboard, and it draws no focus.
  canvas->setFocusPolicy(Qt::NoFocus);
  background_layout->addWidget(canvas, 0, Qt::AlignTop | Qt::AlignHCenter);

  // Comes last because update_plot needs the canvas, both buttons and background_layout. It also
  // reads the store, so a warning can already appear during construction.
  update_plot(0);
}

FinancialVisualization::~FinancialVisualization() = default;

namespace {

// The chart's button turns disabled and the other one enabled. Disabled with the focus, a
// button hands it to the next control of the window (the sidebar's): the focus goes to the
// other chart's button first, where the user can switch back.
void switch_chart_buttons(QPushButton *shown, QPushButton *other) {
  // Enabled before the focus moves, since a disabled widget cannot take the focus.
  other->setEnabled(true);
  if (shown->hasFocus()) other->setFocus(Qt::OtherFocusReason);
  shown->setEnabled(false);
}

}  // namespace

// A click reads the store again, so it also picks up items saved since the last refresh. If the
// sheet has become empty, update_plot hides both buttons, and their enabled states are still
// switched for the next chart.
void FinancialVisualization::show_first_graph() {
  update_plot(0);
  switch_chart_buttons(button1, button2);
}

void FinancialVisualization::show_second_graph() {
  update_plot(1);
  switch_chart_buttons(button2, button1);
}

// hover_note and drawn point into the old chart, so they are cleared before it goes. The view gets
// the new chart first and the old one is deleted afterwards: setChart hands the old chart back to
// the caller, and the view must not be left holding a deleted one.
QChart *FinancialVisualization::new_figure() {
  // A fresh chart takes the old one's bars, notes and axes with it.
  QChart *old = figure;
  hover_note = nullptr;
  drawn = {};
  figure = new QChart;
  canvas->setChart(figure);
  delete old;
  return figure;
}

void FinancialVisualization::update_plot(int index) {
  last_plotted_index = index;
  ++plot_count;

  Store store = Store::credentials();
  const std::optional<Json> read_assets = read_item_list(store.text(keys::assets, QStringLiteral("[]")));
  const std::optional<Json> read_liabilities = read_item_list(store.text(keys::liabilities, QStringLiteral("[]")));
  // A settings file that could not be read reads as empty: said, not shown as a plan
  // never made.
  ui::tell_unread_store(this, store);
  // One unreadable list is enough to empty both. The code below then takes the empty-state branch,
  // so the user sees the warning and after it the placeholder, not a chart.
  if (read_assets && read_liabilities) {
    assets = *read_assets;
    liabilities = *read_liabilities;
  } else {
    ui::MessageBoxes::warning(
        this, QStringLiteral("Data Error"),
        QStringLiteral("Failed to load financial data. Please ensure your data is saved correctly."));
    // Half a sheet would draw a wrong picture: neither list is used.
    assets = Json::array();
    liabilities = Json::array();
  }

  // Cleared before the branch, because the empty state returns without computing anything and
  // would otherwise leave the values of an earlier chart behind.
  schedules = {};
  timeline_series = {};
  cumulative_series = {};
  new_figure();

  if (assets.empty() && liabilities.empty()) {
    show_empty_state();
    return;
  }
  schedules = derive_schedules(assets, liabilities);
  show_chart_state(index);
  // Runs after drawing, so the chart is in place before the warning opens, and after the warning
  // of show_too_large if there was one.
  report_schedule_failures();
}

// Walks backwards because takeAt shifts the later items down. With the button row, the canvas and
// a placeholder in the layout and only the canvas kept, index 2 is removed, index 1 stays and
// index 0 is skipped, since a nested layout has no widget. takeAt gives up the layout item, which
// is deleted here; the widget is separate. It is hidden at once because deleteLater waits for the
// event loop, which also lets a click on that widget finish.
void FinancialVisualization::remove_layout_widgets_except(const QList<QWidget *> &keep) {
  for (int i = background_layout->count() - 1; i >= 0; --i) {
    QWidget *widget = background_layout->itemAt(i)->widget();
    if (!widget || keep.contains(widget)) continue;
    delete background_layout->takeAt(i);
    widget->hide();
    widget->deleteLater();
  }
}

void FinancialVisualization::show_empty_state() {
  display = Display::EmptyState;
  button1->hide();
  button2->hide();
  // The canvas is kept and only hidden below, because new_figure and show_chart_state use it
  // again. A placeholder from an earlier refresh is removed here and built anew.
  remove_layout_widgets_except({canvas});

  // Made without a parent; addWidget below gives it to background_frame.
  placeholder_widget = new QWidget;
  auto *placeholder_layout = new QVBoxLayout(placeholder_widget);
  bg_label = new QLabel;
  const QPixmap picture = ui::load_picture(QStringLiteral("images/progress_tracking_bg.jpg"), canvas->size());
  if (!picture.isNull()) bg_label->setPixmap(picture);
  bg_label->setAlignment(Qt::AlignCenter);
  plan_button = new QPushButton(QStringLiteral("Go!"));
  plan_button->setStyleSheet(QString::fromLatin1(kPlanButtonStyle) + QString::fromLatin1(ui::kDisabledButtonRule));
  connect(plan_button, &QPushButton::clicked, this,
          [this] { emit switch_widget_signal(QStringLiteral("Financial_Planning_Widget")); });
  placeholder_layout->addWidget(bg_label, 0, Qt::AlignCenter);
  placeholder_layout->addWidget(plan_button, 0, Qt::AlignCenter);
  background_layout->addWidget(placeholder_widget, 0, Qt::AlignCenter);

  canvas->hide();
}

// Undoes the empty state: the canvas and buttons come back and a leftover placeholder is removed.
// The buttons sit in the nested button_layout, so the removal never meets them even without their
// entry in the list.
void FinancialVisualization::show_chart_state(int index) {
  canvas->show();
  button1->show();
  button2->show();
  remove_layout_widgets_except({canvas, button1, button2});

  if (index == 0) {
    plot_cash_flow_timelines(figure);
  } else if (index == 1) {
    plot_cumulative_cash_outflow(figure);
  } else {
    display = Display::BlankPlot;
    progress::draw_blank(figure, custom_font);
  }
}

// display becomes Timeline only once the series is known to be finite, so on_add never reads a
// timeline that was not drawn.
void FinancialVisualization::plot_cash_flow_timelines(QChart *ax) {
  timeline_series = net_cash_flow_timeline(schedules.assets, schedules.liabilities);
  if (!timeline_series.finite) {
    show_too_large(ax);
    return;
  }
  display = Display::Timeline;
  drawn = progress::draw_timeline(ax, timeline_series, custom_font);
  connect_hover(drawn);
}

// Follows the same course as the timeline, but its bars start at x = 0, so a bar's index is also
// its index in cumulative_outflows.
void FinancialVisualization::plot_cumulative_cash_outflow(QChart *ax) {
  cumulative_series = cumulative_outflow_burden(schedules.assets, schedules.liabilities);
  if (!cumulative_series.finite) {
    show_too_large(ax);
    return;
  }
  display = Display::Cumulative;
  drawn = progress::draw_cumulative(ax, cumulative_series, custom_font);
  connect_hover(drawn);
}

// Leaves drawn as new_figure reset it, without bars, so on_add returns at its first test. The
// blank plot is drawn before the warning opens.
void FinancialVisualization::show_too_large(QChart *ax) {
  display = Display::BlankPlot;
  progress::draw_blank(ax, custom_font);
  ui::MessageBoxes::warning(this, QStringLiteral("Data Error"),
                            QStringLiteral("The saved cash flows are too large to be drawn."));
}

// Both timeline sets have an entry for each category, so either reports the same index for a bar.
// The sets belong to the chart and their connections end with it. Leaving a bar is ignored, so the
// note stays until another bar is hovered or the chart is replaced.
void FinancialVisualization::connect_hover(const progress::DrawnChart &chart) {
  for (QBarSet *set : chart.sets) {
    connect(set, &QBarSet::hovered, this, [this](bool status, int index) {
      // Only a pointer passing over a bar selects it, not a drag.
      if (status && QGuiApplication::mouseButtons() == Qt::NoButton) on_add(index);
    });
  }
}

// index counts bar categories, not periods. In the timeline first_position is 1, so index 3 reads
// net_cash_flows[2], and index 0, the filler, is turned away. In the cumulative chart index 3
// reads cumulative_outflows[3].
void FinancialVisualization::on_add(int index) {
  if (!drawn.bars || index < drawn.first_position) return;
  QString text;
  double height = 0;
  if (display == Display::Timeline) {
    const qsizetype i = index - drawn.first_position;
    if (i >= timeline_series.net_cash_flows.size()) return;
    height = timeline_series.net_cash_flows[i];
    text = timeline_note_text(timeline_series.time_periods[i], height);
  } else if (display == Display::Cumulative) {
    if (index >= cumulative_series.cumulative_outflows.size()) return;
    height = cumulative_series.cumulative_outflows[index];
    text = cumulative_note_text(cumulative_series.time_periods[index], height);
  } else {
    return;
  }
  // Created on the first hover as a child of the chart, which deletes it; new_figure resets the
  // pointer.
  if (!hover_note) hover_note = new progress::HoverNote(figure, custom_font);
  hover_note->set_text(text);
  hover_note->set_face_colour(Qt::white);
  // The bar's end is given in axis values and mapped to chart coordinates. A bar of 0 or more gets
  // its note above first, a negative one below, away from the bar.
  hover_note->point_at(figure->mapToPosition(QPointF(index, height), drawn.bars), height >= 0);
  hover_note->show();
}

// Each failure is printed, but the box lists only the first ten: 13 failures give ten lines and
// "and 3 more".
void FinancialVisualization::report_schedule_failures() {
  if (schedules.failures.isEmpty()) return;
  QStringList lines;
  for (const ScheduleFailure &failure : schedules.failures) {
    // Positions are shown counting from 1, so an asset at index 2 named Car reads Asset 3 "Car".
    // The name goes in with the last arg, so a "%1" inside it is not taken for a placeholder.
    const QString what = QStringLiteral("%1 %2%3")
                             .arg(failure.is_asset ? QStringLiteral("Asset") : QStringLiteral("Liability"))
                             .arg(failure.index + 1)
                             .arg(failure.name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(failure.name));
    const QString line = what + QStringLiteral(": ") + failure.reason;
    std::printf("Error in plotting: %s\n", qUtf8Printable(line));
    if (lines.size() < kListedFailures) lines << line;
  }
  // Flushed so that the printed lines are out before the warning opens.
  std::fflush(stdout);
  if (schedules.failures.size() > kListedFailures)
    lines << QStringLiteral("and %1 more").arg(schedules.failures.size() - kListedFailures);
  ui::MessageBoxes::warning(
      this, QStringLiteral("Data Error"),
      QStringLiteral("Some saved items could not be turned into cash flows and are left out of the chart:\n") +
          lines.join(QLatin1Char('\n')));
}

}  // namespace kelm
