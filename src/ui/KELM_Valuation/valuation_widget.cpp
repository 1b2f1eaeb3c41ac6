#include "KELM_Valuation/valuation_widget.h"

namespace kelm {

ValuationWidget::ValuationWidget() {
  setFixedSize(1240, 800);
  setObjectName(QStringLiteral("ValuationWidget"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("QWidget#ValuationWidget { background-color: white; border-radius: 15px; }"));
}

}  // namespace kelm
