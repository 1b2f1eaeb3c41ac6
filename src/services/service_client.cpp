#include "services/service_client.h"

#include <QNetworkAccessManager>
#include <algorithm>
#include <limits>
#include <memory>

#include "core/config.h"
#include "services/request.h"

namespace kelm {
namespace {

// One manager per thread: the prediction request runs this client on its own worker.
QNetworkAccessManager &manager() {
  // Redirects are the request path's own business: each request it sends says so.
  thread_local std::unique_ptr<QNetworkAccessManager> nam;
  if (!nam) nam = std::make_unique<QNetworkAccessManager>();
  return *nam;
}

}  // namespace

ServiceClient::ServiceClient(QString base) : base_(std::move(base)), timeout_ms_(config::request_timeout_ms()) {
  while (base_.endsWith(u'/')) base_.chop(1);
}

ServiceClient::ServiceClient() : ServiceClient(config::api_base_url()) {}

QUrl ServiceClient::url_for(const QString &path, const QueryItems &query) const {
  QString text = base_ + path;
  if (!query.isEmpty()) {
    QStringList parts;
    for (const auto &[name, value] : query)
      parts << QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    text += u'?' + parts.join(u'&');
  }
  return QUrl(text, QUrl::StrictMode);
}

ServiceResult ServiceClient::get(const QString &path, const QueryItems &query) const {
  return send(url_for(path, query), "GET", {});
}

ServiceResult ServiceClient::post_json(const QString &path, const Json &body) const {
  return send(url_for(path), "POST", dump_json(body));
}

ServiceResult ServiceClient::get_url(const QUrl &url) const { return send(url, "GET", {}); }

ServiceResult ServiceClient::send(const QUrl &url, const QByteArray &verb, const QByteArray &body) const {
  RequestPlan request_plan;
  request_plan.url = url;
  request_plan.verb = verb;
  request_plan.body = body;
  if (verb == "POST") request_plan.content_type = QByteArrayLiteral("application/json");
  request_plan.limits.transfer_timeout_ms = timeout_ms_;
  // Doubled in 64 bits: any positive limit is taken, and near the top of int a wrapped
  // product would be a deadline already passed.
  request_plan.limits.deadline_ms =
      static_cast<int>(std::min<qint64>(qint64{timeout_ms_} * 2, std::numeric_limits<int>::max()));
  request_plan.limits.max_reply_bytes = max_reply_bytes_;
  // Installed before the request starts, so no input slips in between; the service's
  // requests take no input at all while they wait.
  const WaitGate gate(false);
  BufferReceiver receiver;
  const RequestOutcome outcome = send_request(manager(), request_plan, receiver, gate);
  ServiceResult result;
  switch (outcome.end) {
    case RequestEnd::Replied:
      result.replied = true;
      result.status = outcome.status;
      result.body = std::move(receiver.body);
      break;
    case RequestEnd::Stopped: result.error = QStringLiteral("The request was cancelled: the program is ending"); break;
    case RequestEnd::Refused:
    case RequestEnd::Failed: result.error = outcome.error; break;
  }
  return result;
}

}  // namespace kelm
