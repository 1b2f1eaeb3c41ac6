#include "KELM_RiskAssess/risk_assessment.h"

namespace kelm {

RiskAssessment::RiskAssessment() {
  setFixedSize(1240, 800);
  setObjectName(QStringLiteral("RiskAssessment"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("QWidget#RiskAssessment { background-color: white; border-radius: 15px; }"));
}

}  // namespace kelm
