#include "KELM_HomePage/home_page.h"

namespace kelm {

HomePage::HomePage() {
  setFixedSize(1240, 800);
  setObjectName(QStringLiteral("HomePage"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("QWidget#HomePage { background-color: white; border-radius: 15px; }"));
}

void HomePage::refresh_frames() { ++refresh_frames_calls; }

void HomePage::refresh_chart(const QString &ticker) { refreshed_charts.append(ticker); }
}  // namespace kelm
