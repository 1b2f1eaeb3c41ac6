#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kelm {

// The balance-sheet page. For now a blank page; the item columns, totals and report
// come with the balance sheet itself.
class FinancialPlanning : public QWidget {
  Q_OBJECT

 public:
  FinancialPlanning();

signals:
  // Emitted after the balance sheet has been saved to the store.
  void data_saved();
};

}  // namespace kelm
