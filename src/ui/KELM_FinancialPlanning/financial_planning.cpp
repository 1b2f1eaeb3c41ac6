#include "KELM_FinancialPlanning/financial_planning.h"

namespace kelm {

FinancialPlanning::FinancialPlanning() {
  setFixedSize(1240, 800);
  setObjectName(QStringLiteral("FinancialPlanning"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("QWidget#FinancialPlanning { background-color: white; border-radius: 15px; }"));
}

}  // namespace kelm
