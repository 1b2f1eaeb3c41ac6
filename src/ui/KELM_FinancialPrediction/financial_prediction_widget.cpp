#include "KELM_FinancialPrediction/financial_prediction_widget.h"

namespace kelm {

FinancialPredictionWidget::FinancialPredictionWidget() {
  setFixedSize(1240, 800);
  setObjectName(QStringLiteral("FinancialPredictionWidget"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("QWidget#FinancialPredictionWidget { background-color: white; border-radius: 15px; }"));
}

}  // namespace kelm
