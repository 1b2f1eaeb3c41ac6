#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kelm {

// The home dashboard. For now a blank page that answers the main window's calls;
// the greeting, status frames, chart and suggestions come with the dashboard itself.
class HomePage : public QWidget {
  Q_OBJECT

 public:
  HomePage();

signals:
  // Emitted with "Financial_Planning_Widget", "Risk_Assessment_Widget" or
  // "Progress_Tracking_Widget" when the user follows a status frame's link.
  void switch_widget_signal(const QString &widget_name);

 public slots:
  void refresh_frames();
  void refresh_chart(const QString &ticker);

 public:
  // Calls seen so far; the dashboard itself is not built yet.
  int refresh_frames_calls = 0;
  QStringList refreshed_charts;
};

}  // namespace kelm
