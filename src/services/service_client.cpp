#include "services/service_client.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

#include "core/config.h"

namespace kelm {
namespace {

// One manager per thread: the prediction request runs this client on its own worker.
QNetworkAccessManager &manager() {
  thread_local std::unique_ptr<QNetworkAccessManager> nam;
  if (!nam) {
    nam = std::make_unique<QNetworkAccessManager>();
    nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  }
  return *nam;
}

bool is_loopback_host(const QString &host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  if (!address.setAddress(host)) return false;
  return address.isLoopback();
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

bool ServiceClient::address_allowed(const QUrl &url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme == QLatin1String("http")) return is_loopback_host(url.host());
  return false;
}

ServiceResult ServiceClient::get(const QString &path, const QueryItems &query) const {
  return send(url_for(path, query), "GET", {});
}

ServiceResult ServiceClient::post_json(const QString &path, const Json &body) const {
  return send(url_for(path), "POST", dump_json(body));
}

ServiceResult ServiceClient::get_url(const QUrl &url) const { return send(url, "GET", {}); }

ServiceResult ServiceClient::send(const QUrl &url, const QByteArray &verb, const QByteArray &body) const {
  ServiceResult result;
  if (!address_allowed(url)) {
    result.error = QStringLiteral("Refused to send a request to %1: only https, or http on this machine, is allowed")
                       .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    return result;
  }

  QNetworkRequest request(url);
  request.setTransferTimeout(timeout_ms_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (verb == "POST") request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

  QNetworkReply *reply = verb == "POST" ? manager().post(request, body) : manager().get(request);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });

  QEventLoop loop;
  bool too_large = false;
  bool deadline_passed = false;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
    if (received > max_reply_bytes_) {
      too_large = true;
      reply->abort();
    }
  });
  // The transfer timeout only fires when nothing moves; the deadline also ends a
  // reply that drips a byte at a time.
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    deadline_passed = true;
    reply->abort();
  });
  deadline.start(timeout_ms_ * 2);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  deadline.stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (too_large) {
    result.error = QStringLiteral("The reply was larger than %1 bytes").arg(max_reply_bytes_);
    return result;
  }
  if (deadline_passed) {
    result.error = QStringLiteral("The request timed out");
    return result;
  }
  if (status.isValid()) {
    result.replied = true;
    result.status = status.toInt();
    result.body = reply->readAll();
    return result;
  }
  result.error = reply->error() == QNetworkReply::OperationCanceledError ? QStringLiteral("The request timed out")
                                                                        : reply->errorString();
  return result;
}

}  // namespace kelm
