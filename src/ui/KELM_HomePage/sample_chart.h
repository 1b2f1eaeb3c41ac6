#pragma once
// The sample chart the home page shows until the user has saved a valuation: twenty
// years of made-up prices and two predicted prices joined to the last one, drawn once
// off-screen into a picture.

#include <QFont>
#include <QImage>
#include <QSize>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

namespace kelm::home {

// The chart itself: the historical line (blue, circles), the predicted points (red,
// dashed, crosses), two grey dashed connectors from the last price to them, a legend
// of the two labelled series, the axes "Year" and "Price". No title, no grid.
QChart *build_sample_chart(const QFont &font);

// The chart rendered into a picture of `size`, never into a window.
QImage render_sample_chart(QSize size, const QFont &font);

}  // namespace kelm::home
