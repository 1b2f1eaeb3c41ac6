// Predict All: the history of the three tabs goes to the service on a worker thread
// while the page is dimmed under the busy panel; the reply's periods fill the tabs.
#include <QApplication>

#include "KELM_FinancialPrediction/api_worker.h"
#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "KELM_FinancialPrediction/processing_dialog.h"
#include "core/statement_metrics.h"
#include "ui/common/message_boxes.h"

namespace kelm {

void FinancialPredictionWidget::predict_all_financials() {
  // One prediction at a time: a second press (from the keyboard, under the dimming)
  // would replace the running one's panel and layer.
  if (dialog) return;

  Json historical = Json::object();
  const QList<FinancialTableWidget *> all = tables();
  for (int i = 0; i < all.size(); ++i)
    historical[to_std(statements::statement_names()[i])] = all[i]->get_historical_data();
  Json request = Json::object();
  request["ticker"] = to_std(ticker.value_or(QString()));
  request["num_future_periods"] = 3;
  request["historical_data"] = std::move(historical);

  show_overlay();
  dialog = new ProcessingDialog(this);
  dialog->show();
  dialog->raise();
  dialog->adjust_position();
  QApplication::processEvents();

  auto *thread = new ApiWorker(std::move(request));
  worker = thread;
  connect(thread, &ApiWorker::finished, this, &FinancialPredictionWidget::on_prediction_finished,
          Qt::QueuedConnection);
  connect(thread, &ApiWorker::error, this, &FinancialPredictionWidget::on_prediction_error, Qt::QueuedConnection);
  // The thread object goes once its thread has ended, never while it runs.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

void FinancialPredictionWidget::end_busy_state() {
  if (dialog) {
    dialog->close();
    dialog->deleteLater();
    dialog = nullptr;
  }
  // Deleted once control is back in the main loop, after the message box that follows.
  remove_overlay();
}

void FinancialPredictionWidget::on_prediction_finished(const kelm::Json &predictions) {
  // Every statement is checked before any tab is written, so a reply that cannot be
  // shown leaves all three as they were.
  const QList<FinancialTableWidget *> all = tables();
  QList<statements::PredictionPlan> plans;
  for (int i = 0; i < all.size(); ++i) {
    const QString &name = statements::statement_names()[i];
    auto member = predictions.is_object() ? predictions.find(to_std(name)) : predictions.end();
    const Json rows = member == predictions.end() ? Json::array() : *member;
    auto plan = all[i]->plan_predictions(rows);
    if (const QString *problem = std::get_if<QString>(&plan)) {
      on_prediction_error(name + QStringLiteral(": ") + *problem);
      return;
    }
    plans.append(std::get<statements::PredictionPlan>(plan));
  }
  for (int i = 0; i < all.size(); ++i) all[i]->apply_predictions(plans[i]);
  save_all_button->setEnabled(true);
  end_busy_state();
  ui::MessageBoxes::information(this, QStringLiteral("Prediction Complete"),
                                QStringLiteral("All financial statements have been predicted successfully."));
}

void FinancialPredictionWidget::on_prediction_error(const QString &error) {
  end_busy_state();
  ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("Prediction failed: ") + error);
}

}  // namespace kelm
