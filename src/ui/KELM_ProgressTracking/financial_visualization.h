#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kelm {

// The progress page. For now a blank page that answers update_plot; the cash-flow
// charts come with progress tracking itself.
class FinancialVisualization : public QWidget {
  Q_OBJECT

 public:
  FinancialVisualization();

signals:
  // Emitted with "Financial_Planning_Widget" by the empty state's "Go!" button.
  void switch_widget_signal(const QString &widget_name);

 public slots:
  // 0: net cash-flow timeline; 1: cumulative cash outflow.
  void update_plot(int index);

 public:
  // Indexes drawn so far; the charts themselves are not built yet.
  QList<int> plotted;
};

}  // namespace kelm
