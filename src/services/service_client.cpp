#include "services/service_client.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/config.h"
#include "services/input_dropper.h"

namespace kelm {
namespace {

// One manager per thread: the prediction request runs this client on its own worker.
QNetworkAccessManager &manager() {
  thread_local std::unique_ptr<QNetworkAccessManager> nam;
  if (!nam) {
    nam = std::make_unique<QNetworkAccessManager>();
    nam->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
  }
  return *nam;
}

bool is_loopback_host(const QString &host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  if (!address.setAddress(host)) return false;
  return address.isLoopback();
}

// The most redirect hops one request follows; a loop ends with an error here.
constexpr int kMaxRedirects = 10;

// How much of a reply the network layer may hold before this thread takes it. The
// layer stops reading from the socket when it is full, so a reply of any size and
// kind (chunked ones included) costs at most this plus what the client has taken.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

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

bool ServiceClient::redirect_allowed(const QUrl &from, const QUrl &to) {
  if (!address_allowed(to)) return false;
  // Never from https down to plain http, not even on this machine.
  return from.scheme().toLower() != QLatin1String("https") || to.scheme().toLower() == QLatin1String("https");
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
  // Each hop is judged below, before anything is sent to it.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  if (verb == "POST") request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

  // Installed before the request starts, so no input slips in between.
  InputDropper drop_input;
  QNetworkReply *reply = verb == "POST" ? manager().post(request, body) : manager().get(request);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });
  reply->setReadBufferSize(std::min(kReadBufferBytes, max_reply_bytes_ + 1));

  QEventLoop loop;
  bool too_large = false;
  bool deadline_passed = false;
  QUrl current = url;
  QUrl refused_redirect;
  int hops = 0;
  bool kept_redirecting = false;
  QByteArray received;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl &target) {
    if (!redirect_allowed(current, target)) {
      refused_redirect = target;
      reply->abort();
      return;
    }
    if (++hops > kMaxRedirects) {
      kept_redirecting = true;
      reply->abort();
      return;
    }
    current = target;
    received.clear();
    emit reply->redirectAllowed();
  });
  // The body is taken as it arrives, and the size is checked on every piece: the
  // network layer holds no more than its read buffer meanwhile.
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    if (too_large) return;
    received += reply->read(max_reply_bytes_ + 1 - received.size());
    if (received.size() > max_reply_bytes_ ||
        reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > max_reply_bytes_) {
      too_large = true;
      received.clear();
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
  if (!reply->isFinished()) loop.exec();
  deadline.stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A redirect that ended the request unfollowed (a scheme the network layer does not
  // speak, a loop it gave up on) is no answer either: its own reply says nothing.
  const int code = status.isValid() ? status.toInt() : 0;
  if (refused_redirect.isEmpty() && code >= 300 && code < 400 && reply->hasRawHeader("Location")) {
    const QUrl target = current.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
    if (!redirect_allowed(current, target)) {
      refused_redirect = target;
    } else {
      result.error = QStringLiteral("The service kept redirecting the request");
      return result;
    }
  }
  if (kept_redirecting || reply->error() == QNetworkReply::TooManyRedirectsError) {
    result.error = QStringLiteral("The service kept redirecting the request");
    return result;
  }
  if (!refused_redirect.isEmpty()) {
    result.error = QStringLiteral("Refused to follow a redirect to %1: only https, or http on this machine, is allowed")
                       .arg(refused_redirect.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    return result;
  }
  if (too_large) {
    result.error = QStringLiteral("The reply was larger than %1 bytes").arg(max_reply_bytes_);
    return result;
  }
  if (deadline_passed) {
    result.error = QStringLiteral("The request timed out");
    return result;
  }
  // An interim status (1xx) as the last word is no answer: the network layer ends a
  // redirect chain that way when a hop's connection closed under it.
  if (status.isValid() && code >= 200) {
    received += reply->read(max_reply_bytes_ + 1 - received.size());
    if (received.size() > max_reply_bytes_) {
      result.error = QStringLiteral("The reply was larger than %1 bytes").arg(max_reply_bytes_);
      return result;
    }
    result.replied = true;
    result.status = status.toInt();
    result.body = std::move(received);
    return result;
  }
  result.error = reply->error() == QNetworkReply::OperationCanceledError ? QStringLiteral("The request timed out")
                                                                         : reply->errorString();
  return result;
}

}  // namespace kelm
