#pragma once
// Drawing of the two progress charts on a QChart. The values come computed from
// core/progress_series.h; this only turns them into bars, axes, the zero line and the
// legend.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>

#include "core/progress_series.h"

QT_BEGIN_NAMESPACE
class QChart;
class QBarSet;
class QAbstractBarSeries;
class QLineSeries;
QT_END_NAMESPACE

namespace kelm::progress {

QColor positive_colour();  // RGB (0, 191, 255)
QColor negative_colour();  // RGB (255, 82, 82)

inline constexpr double kBarWidth = 0.6;

// What was drawn, for hover notes and for tests.
struct DrawnChart {
  QAbstractBarSeries *bars = nullptr;
  // The timeline stacks a positive and a negative set so that each bar takes the
  // colour of its sign; the cumulative chart has one set.
  QList<QBarSet *> sets;
  QLineSeries *zero_line = nullptr;
  // Bar categories start at x = 0; the timeline's first period sits at x = 1, so its
  // category 0 holds a zero-height filler.
  int first_position = 0;
};

// Net cash flow per period: bars at x = 1..N coloured by sign, a dashed light-grey line
// at 0 and a two-entry legend.
DrawnChart draw_timeline(QChart *ax, const TimelineSeries &series, const QFont &font);

// Outflow still ahead at x = 0..N, all in the negative colour, no legend.
DrawnChart draw_cumulative(QChart *ax, const CumulativeSeries &series, const QFont &font);

// An empty plot area with both axes shown.
void draw_blank(QChart *ax, const QFont &font);

// Heights of the drawn bars by x position, first_position first.
QList<QPointF> bar_heights(const DrawnChart &chart);
// Colour in which each of those bars is painted.
QList<QColor> bar_colours(const DrawnChart &chart);

}  // namespace kelm::progress
