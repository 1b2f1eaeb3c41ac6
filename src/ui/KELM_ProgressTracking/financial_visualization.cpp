#include "KELM_ProgressTracking/financial_visualization.h"

namespace kelm {

FinancialVisualization::FinancialVisualization() {
  setFixedSize(1240, 800);
  setObjectName(QStringLiteral("FinancialVisualization"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("QWidget#FinancialVisualization { background-color: white; border-radius: 15px; }"));
}

void FinancialVisualization::update_plot(int index) { plotted.append(index); }
}  // namespace kelm
