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
namespace {

// The dimming keeps the mouse away from the page while a prediction runs; this keeps
// the keys away too (Tab to a "+" button and Space would add a row under the panel).
class KeyBlocker : public QObject {
 public:
  explicit KeyBlocker(QWidget *page) : QObject(page), page_(page) { qApp->installEventFilter(this); }
  ~KeyBlocker() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::InputMethod: {
        auto *widget = qobject_cast<QWidget *>(watched);
        return widget && (widget == page_ || page_->isAncestorOf(widget));
      }
      default: return false;
    }
  }

 private:
  QWidget *page_;
};

}  // namespace

quint64 FinancialPredictionWidget::tables_generation() const {
  quint64 sum = 0;
  for (FinancialTableWidget *table : tables()) sum += table->resets;
  return sum;
}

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
  key_blocker_ = new KeyBlocker(this);
  dialog = new ProcessingDialog(this);
  dialog->show();
  dialog->raise();
  dialog->adjust_position();
  QApplication::processEvents();

  auto *thread = new ApiWorker(std::move(request));
  worker = thread;
  workers_.removeAll(nullptr);
  workers_.append(thread);
  // A reply for tables that were emptied or refilled since (New) has nothing to fill:
  // it is dropped, and whatever shows now keeps its dimming.
  const quint64 generation = tables_generation();
  connect(
      thread, &ApiWorker::finished, this,
      [this, generation](const kelm::Json &reply) {
        if (generation == tables_generation()) on_prediction_finished(reply);
      },
      Qt::QueuedConnection);
  connect(
      thread, &ApiWorker::error, this,
      [this, generation](const QString &text) {
        if (generation == tables_generation()) on_prediction_error(text);
      },
      Qt::QueuedConnection);
  // The thread object goes once its thread has ended, never while it runs.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

void FinancialPredictionWidget::end_busy_state() {
  abandon_prediction();
  // Deleted once control is back in the main loop, after the message box that follows.
  remove_overlay();
}

void FinancialPredictionWidget::abandon_prediction() {
  if (dialog) {
    dialog->close();
    dialog->deleteLater();
    dialog = nullptr;
  }
  delete key_blocker_.data();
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
