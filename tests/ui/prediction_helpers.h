#pragma once
// Shared by the prediction page's tests: opening the page on a symbol, finding rows.

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "KELM_FinancialPrediction/symbol_input_dialog.h"

// Runs the symbol dialog of the page the way a user does: Get Started (or New), the
// symbol, the choices, OK.
inline void open_symbol(kelm::FinancialPredictionWidget &page, const QString &symbol, const QString &period_type,
                        int periods, QPushButton *opener = nullptr) {
  (opener ? opener : page.get_started_button)->click();
  kelm::SymbolInputDialog *dialog = page.input_dialog;
  QVERIFY(dialog);
  dialog->symbol_input->setText(symbol);
  dialog->validate_symbol();
  dialog->period_combo->setCurrentText(period_type);
  dialog->periods_spinbox->setValue(periods);
  dialog->ok_button->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The row reached by its titles from the top ("Assets", "Current Assets", "Inventory").
inline QTreeWidgetItem *row_at(kelm::FinancialTableWidget *table, const QStringList &path) {
  QTreeWidgetItem *item = nullptr;
  for (const QString &title : path) {
    QTreeWidgetItem *found = nullptr;
    const int count = item ? item->childCount() : table->tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
      QTreeWidgetItem *candidate = item ? item->child(i) : table->tree->topLevelItem(i);
      if (candidate->text(1) == title) found = candidate;  // the later of two equal titles
    }
    if (!found) return nullptr;
    item = found;
  }
  return item;
}

inline QStringList row_texts(kelm::FinancialTableWidget *table, QTreeWidgetItem *item) {
  QStringList texts;
  for (int c = 2; c < table->tree->columnCount(); ++c) texts << item->text(c);
  return texts;
}
