#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace kelm {

// The valuation page. For now a blank page; the valuation form and chart come later.
class ValuationWidget : public QWidget {
  Q_OBJECT

 public:
  ValuationWidget();

signals:
  // Emitted with the saved symbol, trimmed and upper-cased, after a valuation is saved.
  void valuation_saved_signal(const QString &ticker);
};

}  // namespace kelm
