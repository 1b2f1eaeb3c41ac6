#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kelm {

// The financial-statement prediction page. For now a blank page; the statement
// trees and predictions come later.
class FinancialPredictionWidget : public QWidget {
  Q_OBJECT

 public:
  FinancialPredictionWidget();

};

}  // namespace kelm
