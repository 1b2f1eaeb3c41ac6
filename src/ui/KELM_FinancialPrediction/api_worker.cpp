/*
 * Sends one prediction request on its own thread; every path through run ends in exactly one of
 * the class's two signals, error or finished with the reply.
 */
#include "KELM_FinancialPrediction/api_worker.h"

#include "core/statement_exchange.h"
#include "services/service_client.h"

namespace kelm {

ApiWorker::ApiWorker(Json request) : QThread(nullptr), data(std::move(request)) {
  // A queued connection to the page's thread can carry the Json argument only if its type is
  // registered.
  qRegisterMetaType<kelm::Json>("kelm::Json");
}

void ApiWorker::run() {
  // A cell showing nan or inf cannot travel as JSON; nothing is sent.
  if (statements::holds_non_finite_number(data)) {
    emit error(QStringLiteral("Out of range float values are not JSON compliant"));
    return;
  }
  // Made here, so its network manager belongs to this thread.
  const ServiceClient client;
  const ServiceResult result = client.post_json(QStringLiteral("/api/predict_financials"), data);
  if (!result.replied) {
    emit error(result.error);
    return;
  }
  // Decoded before the status is looked at, so a 502 with an HTML body is reported as not JSON,
  // not as a failed prediction.
  const std::optional<Json> reply = result.json();
  if (!reply) {
    emit error(QStringLiteral("The service's reply is not JSON"));
    return;
  }
  if (result.status == 200) {
    if (!reply->is_object()) {
      emit error(QStringLiteral("The service's reply is not a JSON object"));
      return;
    }
    emit finished(*reply);
    return;
  }
  if (!reply->is_object()) {
    emit error(QStringLiteral("The service's failure reply is not a JSON object"));
    return;
  }
  auto message = reply->find("error");
  if (message == reply->end()) {
    emit error(QStringLiteral("Failed to generate predictions"));
    return;
  }
  emit error(json_text(*message));
}

}  // namespace kelm
