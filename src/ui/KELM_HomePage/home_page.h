#pragma once
// The home dashboard, page 0 of the main window: a greeting, three status frames with
// links to the planning, risk and progress pages, the chart of the last valued company
// (or a sample chart until there is one) and the investment suggestions that match the
// user's expected return and risk level.
//
// The page reads the UserCredential store afresh wherever it needs a value and writes
// nothing. After construction it changes only through refresh_frames (frames and
// suggestions) and refresh_chart (the chart panel); the greeting stays as built.

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <utility>

#include "core/json.h"
#include "core/valuation_chart.h"
#include "ui/common/valuation_chart_view.h"

class QFrame;
class QLabel;
class QListWidget;
class QVBoxLayout;

namespace kelm {

class Store;

class HomePage : public QWidget {
  Q_OBJECT

 public:
  HomePage();

  // Where the greeting takes the time of day from; tests put their own hour here. An
  // empty clock is the local time.
  using Clock = std::function<QDateTime()>;
  static void set_clock(Clock clock);

  // "Good morning, <username>!" by the hour of the clock at the moment of the call.
  QString get_greeting_message(const QString &username) const;

  // A status frame for `title` (one of the frame keys) with its message label and its
  // "Go to " link; the label already carries the frame's text.
  std::pair<QFrame *, QLabel *> create_dashboard_frame(const QString &title, int width = 450, int height = 200,
                                                       int color_index = 0);
  static QString get_rectangle_style(int index);
  void update_dashboard_frame_message(const QString &title, QLabel *message_label);
  void switch_to_widget(const QString &widget_name);

  // Suggestions: the profile is complete when both an expected-return range and a risk
  // level are stored.
  bool check_user_profile() const;
  void add_investment_suggestion_message();
  // Puts a prompt into the suggestion panel in place of the list.
  void show_suggestion_prompt(const QString &text);
  void fetch_matching_assets();
  // Builds the list from a decoded reply and puts it into the panel; throws when the
  // reply cannot be listed, leaving the panel as it was.
  void display_matching_assets(const Json &assets);

  // Chart panel.
  bool check_valuation_completed() const;
  void display_stock_chart(const QString &ticker, const QVariant &user_id);
  QPixmap create_static_sample_chart() const;
  void add_valuation_message_with_static_chart();

 signals:
  // Emitted with "Financial_Planning_Widget", "Risk_Assessment_Widget" or
  // "Progress_Tracking_Widget" when the user follows a status frame's link.
  void switch_widget_signal(const QString &widget_name);

 public slots:
  void refresh_frames();
  void refresh_chart(const QString &ticker);

 public:
  QFont custom_font;
  QVBoxLayout *main_layout = nullptr;
  QList<QPair<QString, QFrame *>> dashboard_frames;
  QList<QPair<QString, QLabel *>> dashboard_message_labels;
  QLabel *stock_chart_label = nullptr;
  QLabel *investment_suggestion_label = nullptr;
  QVBoxLayout *suggestion_layout = nullptr;

  // Kept for the views and tests; the layouts own them.
  QLabel *greeting_label = nullptr;
  QPointer<QListWidget> suggestion_list;          // the list, while it is shown
  QPointer<QLabel> suggestion_prompt_label;       // the prompt, while it is shown
  QPointer<QLabel> valuation_message_label;       // the sample chart's prompt, while it is shown
  QPointer<ui::ValuationChartView> chart_widget;  // the live chart, while it is shown

  // Calls the main window made, for the routing tests.
  int refresh_frames_calls = 0;
  QStringList refreshed_charts;

 private:
  void clear_suggestions();
  // Replaces what the chart panel holds with the chart of `data`.
  void show_chart(const ValuationChartData &data, const QString &title);
};

}  // namespace kelm
