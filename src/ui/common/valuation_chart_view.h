#pragma once
// The chart of a symbol's closing prices with the user's saved valuations, drawn the
// same way on the valuation page and on the home page.
//
// The area shows a placeholder text until the first chart is drawn; each drawing
// replaces the previous chart. Mouse panning and zooming are off.

#include "core/valuation_chart.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QChart;
class QChartView;
class QLabel;
class QStackedLayout;

namespace kelm::ui {

inline constexpr const char kPriceSeriesName[] = "Historical Prices";

// Builds the chart of `data` (at least one price) with `title`: the price line, one
// marker series per saved method in reply order, labelled bottom ticks, the fixed
// vertical range and a legend. The caller owns the chart.
QChart *build_valuation_chart(const ValuationChartData &data, const QString &title);

// How many of `ticks` go by per date label shown (1: every one) so that the labels,
// written in `font`, fit whole and apart into `width` pixels.
qsizetype date_label_stride(const QList<ChartTick> &ticks, const QFont &font, double width);

class ValuationChartView : public QWidget {
  Q_OBJECT

 public:
  // `placeholder`: the text shown (14 pt, black, on white) until a chart is drawn.
  explicit ValuationChartView(const QString &placeholder, QWidget *parent = nullptr);

  // Draws `data` (at least one price) under `title`, replacing what was shown.
  void draw(const ValuationChartData &data, const QString &title);

  // The chart shown, or nullptr while the placeholder shows.
  QChart *chart() const;
  QChartView *chart_view() const { return view_; }
  QLabel *placeholder_label() const { return placeholder_; }
  // Beneath the chart: what the drawn chart leaves out of the reply (skipped saved
  // valuations, earlier prices); hidden when it shows everything.
  QLabel *note_label() const { return note_; }

 private:
  void fit_date_labels();
  void fit_price_line();

  QStackedLayout *stack_ = nullptr;
  QLabel *placeholder_ = nullptr;
  QWidget *chart_page_ = nullptr;
  QChartView *view_ = nullptr;
  QLabel *note_ = nullptr;
  QList<ChartTick> date_ticks_;  // the drawn data's labelled ticks, before thinning
  qsizetype date_stride_ = 1;
  QList<double> prices_;                      // the drawn data's prices, before thinning
  std::optional<ChartColumns> line_columns_;  // the pixel columns the line is thinned to
};

}  // namespace kelm::ui
