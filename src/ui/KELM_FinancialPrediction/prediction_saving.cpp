// Save All and the reopening of the last saved prediction when the page is built.
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "KELM_FinancialPrediction/financial_prediction_widget.h"
#include "KELM_FinancialPrediction/financial_table_widget.h"
#include "core/statement_exchange.h"
#include "core/statement_metrics.h"
#include "core/statement_values.h"
#include "core/store.h"
#include "services/service_client.h"
#include "ui/common/busy_work.h"
#include "ui/common/message_boxes.h"

namespace kelm {
namespace {

// Saves the statement tabs to the service as one prediction and fills them again from the
// service's saved copy. Saving goes one way: typed cells are checked, each tab's rows are
// gathered, the whole is posted, the reply is judged, and only then are the id and ticker written
// to the local store. Loading asks by user and ticker, reads every statement in the reply, and
// only then replaces what the tabs show. Both directions pair tables() with statement_names() by
// index, so the two lists must keep the same order and length.
QString member_text(const Json &object, const char *key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return QStringLiteral("None");
  return json_text(*it);
}

}  // namespace

// Stops at the first problem, so the user gets one warning at a time. Only cells in user_inputs
// are checked: texts the table wrote itself cannot block a save.
bool FinancialPredictionWidget::typed_cells_read() {
  for (FinancialTableWidget *table : tables()) {
    const QStringList headers = table->header_texts();
    for (QTreeWidgetItem *item : table->all_items()) {
      // Period columns start at 2; column 1 holds the metric name passed to the check below.
      for (int column = 2; column < headers.size(); ++column) {
        if (!table->user_inputs.contains({item, column})) continue;
        const auto problem =
            statements::typed_cell_problem(table->statement_type, item->text(1), headers[column], item->text(column));
        if (!problem) continue;
        // The cell in sight, so the user can mend it at once.
        tabs->setCurrentWidget(table);
        table->tree->scrollToItem(item);
        table->tree->setCurrentItem(item, column);
        ui::MessageBoxes::warning(this, QStringLiteral("Save Failed"), *problem);
        return false;
      }
    }
  }
  return true;
}

void FinancialPredictionWidget::save_all_financials() {
  // A typed value the page cannot read is not saved as 0 behind the user's back.
  if (!typed_cells_read()) return;
  Json predictions = Json::object();
  const QList<FinancialTableWidget *> all = tables();
  for (int i = 0; i < all.size(); ++i) predictions[to_std(statements::statement_names()[i])] = all[i]->get_all_rows();

  // The user id goes into both the body and the prediction's name, so nothing is sent without one.
  const std::optional<qint64> user = signed_in_user();
  if (!user) return;
  const QString symbol = ticker.value_or(QString());
  using namespace std::chrono;
  const qint64 name_seconds = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const qint64 date_micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  // Cut to whole seconds, because the fraction is passed separately below: 1700000000123456
  // microseconds give 1700000000000 milliseconds here and 123456 there.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(date_micros / 1000 / 1000 * 1000, Qt::LocalTime);

  Json body = Json::object();
  body["user_id"] = *user;
  body["ticker"] = to_std(symbol);
  body["prediction_name"] = to_std(statements::prediction_name(*user, symbol, name_seconds));
  body["prediction_date"] = to_std(statements::prediction_date_text(local, int(date_micros % 1000000)));
  body["predictions"] = std::move(predictions);

  const ServiceResult result = ServiceClient().post_json(QStringLiteral("/api/save_prediction"), body);
  if (!result.replied) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"), QStringLiteral("Exception during save: ") + result.error);
    return;
  }
  if (result.status != 200) {
    // Only the first 4096 bytes of the body are shown, so a long error page cannot swell the
    // message box.
    ui::MessageBoxes::warning(this, QStringLiteral("Save Failed"),
                              QStringLiteral("HTTP Error ") + QString::fromLatin1(std::to_string(result.status)) +
                                  QStringLiteral(" - ") + QString::fromUtf8(result.body.left(4096)));
    return;
  }
  const std::optional<Json> reply = result.json();
  if (!reply || !reply->is_object()) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"),
                              QStringLiteral("Exception during save: The reply is not a JSON object."));
    return;
  }
  auto status = reply->find("status");
  // HTTP 200 alone is not success: the body must say so too. The is_string test has to come before
  // get, which throws on a value of another type.
  if (status == reply->end() || !status->is_string() || status->get<std::string>() != "success") {
    ui::MessageBoxes::warning(this, QStringLiteral("Save Failed"),
                              QStringLiteral("Failed to save predictions: ") + member_text(*reply, "error"));
    return;
  }

  const QString id_text = member_text(*reply, "prediction_id");
  auto id = reply->find("prediction_id");
  QVariant stored_id;
  // An integer id is stored as a number, so 42 stays 42 and not "42"; any other non-null id is
  // stored as text. A missing or null id is stored as an empty string, though the messages show it
  // as "None".
  if (id != reply->end() && id->is_number_integer())
    stored_id = qint64(id->get<std::int64_t>());
  else if (id != reply->end() && !id->is_null())
    stored_id = id_text;
  else
    stored_id = QString();
  // Both keys name the last saved prediction, so the page can reopen it at the next
  // start. Written before the confirmation: a store that refuses is reported instead.
  bool written = false;
  // The lambda sets written by reference and it is tested right after, so the work must be
  // finished when this call returns.
  ui::run_while_busy([&] {
    Store store = Store::credentials();
    store.set(keys::last_prediction_id, stored_id);
    store.set(keys::last_ticker, symbol);
    written = store.write();
  });
  if (!written) {
    ui::MessageBoxes::warning(this, QStringLiteral("Error"),
                              QStringLiteral("The predictions were saved with the service (ID: ") + id_text +
                                  QStringLiteral("), but this computer's settings could not be written, so they "
                                                 "will not reopen at the next start."));
    return;
  }
  ui::MessageBoxes::information(this, QStringLiteral("Save Successful"),
                                QStringLiteral("Predictions saved successfully. ID: ") + id_text);
}

// True means the reply was accepted, even if it held no statements and the tabs were left alone. A
// status other than 200 returns false without the printed line.
bool FinancialPredictionWidget::load_prediction_data() {
  const std::optional<qint64> user = signed_in_user();
  if (!user) return false;
  const ServiceResult result = ServiceClient().get(
      QStringLiteral("/api/get_prediction"), {{QStringLiteral("user_id"), QString::fromLatin1(std::to_string(*user))},
                                              {QStringLiteral("ticker"), ticker.value_or(QString())}});
  QString failure;
  if (!result.replied) {
    failure = result.error;
  } else if (result.status != 200) {
    return false;
  } else if (const std::optional<Json> reply = result.json()) {
    // The checks in populate_with_saved_data throw; here that becomes a printed line and false, so
    // building the page goes on.
    try {
      populate_with_saved_data(*reply);
      return true;
    } catch (const std::exception &e) {
      failure = QString::fromUtf8(e.what());
    }
  } else {
    failure = QStringLiteral("The reply is not JSON.");
  }
  std::printf("Failed to load prediction data: %s\n", qPrintable(failure));
  std::fflush(stdout);
  return false;
}

void FinancialPredictionWidget::populate_with_saved_data(const Json &saved_data) {
  if (!saved_data.is_object()) throw std::runtime_error("the saved prediction is not a JSON object");
  auto predictions = saved_data.find("predictions");
  // Missing, null or {} means nothing was saved: tabs and buttons stay as they are. An empty array
  // is not covered and throws below.
  if (predictions == saved_data.end() || predictions->is_null() || (predictions->is_object() && predictions->empty()))
    return;
  if (!predictions->is_object()) throw std::runtime_error("the saved statements are not a JSON object");
  // Every statement is read before any tab is cleared.
  QList<statements::SavedTable> saved;
  for (const QString &name : statements::statement_names()) {
    auto member = predictions->find(to_std(name));
    // A statement absent from the reply is read as an empty list, not skipped, so saved[i] still
    // belongs to tab i.
    auto read = statements::read_saved_rows(member == predictions->end() ? Json::array() : *member,
                                            statements::max_statement_rows(name));
    if (const QString *problem = std::get_if<QString>(&read))
      throw std::runtime_error(to_std(name + QStringLiteral(": ") + *problem));
    saved.append(std::move(std::get<statements::SavedTable>(read)));
  }
  const QList<FinancialTableWidget *> all = tables();
  // Clearing also raises each table's resets count, so a prediction reply still under way no
  // longer matches its generation and is dropped.
  for (FinancialTableWidget *table : all) table->clear_table();
  for (int i = 0; i < all.size(); ++i) all[i]->load_data(saved[i]);
  predict_all_button->setEnabled(true);
  save_all_button->setEnabled(true);
}

}  // namespace kelm
