#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kelm {

// The risk-assessment page. For now a blank page; the questionnaires come later.
class RiskAssessment : public QWidget {
  Q_OBJECT

 public:
  RiskAssessment();

signals:
  // Emitted at the end of each fully answered questionnaire.
  void risk_assessment_completed_signal();
};

}  // namespace kelm
