#include "services/request.h"

#include <QEvent>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <memory>

namespace kelm {
namespace {

bool is_loopback_host(const QString &host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  if (!address.setAddress(host)) return false;
  return address.isLoopback();
}

// How much of a reply the network layer may hold before this thread takes it. The
// layer stops reading from the socket when it is full, so a reply of any size and
// kind (chunked ones included) costs at most this plus what the receiver has taken.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

QString shown(const QUrl &url) { return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery); }

QString refused_redirect(const QUrl &target) {
  return QStringLiteral("Refused to follow a redirect to %1: only https, or http on this machine, is allowed")
      .arg(shown(target));
}

QString kept_redirecting(int max) {
  return QStringLiteral("The server kept redirecting the request (more than %1 redirects)").arg(max);
}

// Errors Qt sets for an HTTP status of 400 and above: the reply itself is whole.
bool is_status_error(QNetworkReply::NetworkError error) {
  const int code = static_cast<int>(error);
  return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||
         error == QNetworkReply::ProxyAuthenticationRequiredError;
}

}  // namespace

bool WaitGate::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Quit) {
    quit_ = true;
    return false;
  }
  if (!is_user_input(event->type())) return false;
  if (!marked_) return true;
  // Window objects pass input on to their widgets, where it is judged.
  if (watched->isWindowType()) return false;
  return !watched->property(kInputDuringWait).toBool();
}

bool request_address_allowed(const QUrl &url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme == QLatin1String("http")) return is_loopback_host(url.host());
  return false;
}

bool request_redirect_allowed(const QUrl &from, const QUrl &to) {
  if (!request_address_allowed(to)) return false;
  // Never from https down to plain http, not even on this machine.
  return from.scheme().toLower() != QLatin1String("https") || to.scheme().toLower() == QLatin1String("https");
}

namespace {

// One request to one address. Ends with a reply, a failure, or the address a redirect
// leads to (not yet judged).
struct Exchange {
  RequestOutcome outcome;
  bool redirect = false;
  QUrl target;
};

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Exchange exchange_once(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &verb, const QByteArray &body,
                       const RequestSpec &request_spec, const QDeadlineTimer &ends, ReplyReceiver &receiver,
                       const WaitGate &gate, const std::function<bool()> &stop_asked) {
  Exchange result;
  RequestOutcome &outcome = result.outcome;
  const RequestLimits &limits = request_spec.limits;
  QNetworkRequest request(url);
  request.setTransferTimeout(std::max(1, limits.transfer_timeout_ms));
  // Redirects are followed here, hop by hop, so each is judged before anything is sent
  // to it and a chain that does not end is counted the same way every time.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // The body as it is: its announced length can then be checked against what came.
  request.setRawHeader("Accept-Encoding", "identity");
  if (!request_spec.content_type.isEmpty() && !body.isEmpty())
    request.setHeader(QNetworkRequest::ContentTypeHeader, request_spec.content_type);
  if (!request_spec.verify_peer && url.scheme().toLower() == QLatin1String("https")) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    request.setSslConfiguration(ssl);
  }

  QNetworkReply *reply = verb == "POST"  ? manager.post(request, body)
                         : verb == "GET" ? manager.get(request)
                                         : manager.sendCustomRequest(request, verb, body);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) {
    r->disconnect();
    if (!r->isFinished()) r->abort();
    r->deleteLater();
  });
  reply->setReadBufferSize(std::min(kReadBufferBytes, limits.max_reply_bytes + 1));

  QEventLoop loop;
  QString refusal;  // set when we cut the transfer off ourselves
  bool stopped = false;
  bool deadline_passed = false;
  bool headers_judged = false;
  qint64 received = 0;
  qint64 announced = -1;
  const auto refuse = [&](const QString &why) {
    if (refusal.isEmpty()) refusal = why;
    if (!reply->isFinished()) reply->abort();
  };
  const auto status_of = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
  const auto too_large = [&] {
    return QStringLiteral("The reply was larger than %1 bytes").arg(limits.max_reply_bytes);
  };
  // Once the headers are in: a redirect ends this request at once (its body is no
  // reply); anything else is judged by its announced length and encoding, then by the
  // receiver.
  const auto judge_headers = [&] {
    if (headers_judged || !refusal.isEmpty() || result.redirect) return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() < 200) return;
    headers_judged = true;
    if (is_redirect(status.toInt()) && reply->hasRawHeader("Location")) {
      result.redirect = true;
      result.target = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
      outcome.status = status.toInt();
      reply->abort();
      return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    announced = length.isValid() ? length.toLongLong() : -1;
    if (announced > limits.max_reply_bytes) return refuse(too_large());
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
      return refuse(QStringLiteral("The reply came encoded as \"%1\", which was not asked for")
                        .arg(QString::fromLatin1(encoding.left(40))));
    const QString why = receiver.headers(status.toInt(), announced);
    if (!why.isEmpty()) refuse(why);
  };
  // The body is taken as it arrives, and the size is checked on every piece: the
  // network layer holds no more than its read buffer meanwhile.
  const auto take_available = [&] {
    judge_headers();
    while (refusal.isEmpty() && !result.redirect && reply->bytesAvailable() > 0) {
      const QByteArray piece = reply->read(limits.max_reply_bytes + 1 - received);
      if (piece.isEmpty()) break;
      received += piece.size();
      if (received > limits.max_reply_bytes) return refuse(too_large());
      const QString why = receiver.take(status_of(), piece);
      if (!why.isEmpty()) return refuse(why);
    }
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, judge_headers);
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, take_available);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

  // The stop is polled: a flag written by another thread, or a quit the gate noticed.
  QTimer stop_poll;
  QObject::connect(&stop_poll, &QTimer::timeout, &loop, [&] {
    if (!stop_asked()) return;
    stopped = true;
    reply->abort();
    loop.quit();
  });
  stop_poll.start(50);
  // The transfer timeout only fires when nothing moves; the deadline also ends a reply
  // that drips a byte at a time. A timer may fire a little early: it is started again
  // until the deadline has really passed, so a caller's own deadline holds exactly.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  const auto remaining_ms = [&] {
    return static_cast<int>(std::clamp<qint64>(ends.remainingTime(), 0, std::numeric_limits<int>::max()));
  };
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    if (!ends.hasExpired()) return deadline.start(std::max(1, remaining_ms()));
    deadline_passed = true;
    reply->abort();
  });
  if (!ends.isForever()) deadline.start(remaining_ms());
  // A request to quit ends every running event loop at once; the loop is entered again
  // until the reply has finished or the wait is given up.
  while (!reply->isFinished() && !stopped) {
    if (stop_asked()) {
      stopped = true;
      break;
    }
    loop.exec(gate.wait_flags());
  }
  deadline.stop();
  stop_poll.stop();

  if (stopped) {
    outcome.end = RequestEnd::Stopped;
    outcome.error = QStringLiteral("cancelled");
    return result;
  }
  if (!refusal.isEmpty()) {
    outcome.end = RequestEnd::Refused;
    outcome.error = refusal;
    return result;
  }
  if (deadline_passed) {
    outcome.deadline_passed = true;
    outcome.error = QStringLiteral("The request timed out");
    return result;
  }
  // Anything still buffered after the last readyRead.
  take_available();
  if (result.redirect) return result;
  if (!refusal.isEmpty()) {
    outcome.end = RequestEnd::Refused;
    outcome.error = refusal;
    return result;
  }

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int code = status.isValid() ? status.toInt() : 0;
  const QNetworkReply::NetworkError error = reply->error();
  if (error != QNetworkReply::NoError && !(code >= 400 && is_status_error(error))) {
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
      outcome.error = QStringLiteral("The request timed out");
    else if (error == QNetworkReply::RemoteHostClosedError && !status.isValid()) {
      outcome.closed_unanswered = true;
      outcome.error = QStringLiteral("The server closed the connection without a reply");
    } else if (status.isValid())
      outcome.error = QStringLiteral("The reply was cut short: %1").arg(reply->errorString());
    else
      outcome.error = reply->errorString();
    return result;
  }
  // An interim status (1xx) as the last word is no answer.
  if (!status.isValid() || code < 200) {
    outcome.error = QStringLiteral("No reply came");
    return result;
  }
  // The network layer ends a reply whose connection closed early without an error: the
  // announced length is what tells.
  if (announced >= 0 && received != announced && code != 204 && code != 304) {
    outcome.error =
        QStringLiteral("The reply was cut short: %1 of the %2 bytes announced came").arg(received).arg(announced);
    return result;
  }
  outcome.end = RequestEnd::Replied;
  outcome.status = code;
  return result;
}

}  // namespace

RequestOutcome send_request(QNetworkAccessManager &manager, const RequestSpec &request_spec, ReplyReceiver &receiver,
                            const WaitGate &gate, const std::function<bool()> &stop) {
  RequestOutcome outcome;
  if (!request_address_allowed(request_spec.url)) {
    outcome.end = RequestEnd::Refused;
    outcome.error = QStringLiteral("Refused to send a request to %1: only https, or http on this machine, is allowed")
                        .arg(shown(request_spec.url));
    return outcome;
  }
  const std::function<bool()> stop_asked = [&] { return gate.quit_requested() || (stop && stop()); };
  // The whole exchange, every hop of it, ends by this.
  QDeadlineTimer ends(std::max(1, request_spec.limits.deadline_ms), Qt::PreciseTimer);
  if (request_spec.limits.until < ends) ends = request_spec.limits.until;
  QUrl url = request_spec.url;
  QByteArray verb = request_spec.verb;
  QByteArray body = request_spec.body;
  for (int hops = 0;; ++hops) {
    if (stop_asked()) {
      outcome.end = RequestEnd::Stopped;
      outcome.error = QStringLiteral("cancelled");
      return outcome;
    }
    const Exchange one = exchange_once(manager, url, verb, body, request_spec, ends, receiver, gate, stop_asked);
    if (!one.redirect) return one.outcome;
    outcome.end = RequestEnd::Refused;
    if (!request_redirect_allowed(url, one.target)) {
      outcome.error = refused_redirect(one.target);
      return outcome;
    }
    if (hops >= request_spec.limits.max_redirects) {
      outcome.error = kept_redirecting(request_spec.limits.max_redirects);
      return outcome;
    }
    outcome.error = receiver.restart();
    if (!outcome.error.isEmpty()) return outcome;
    // As browsers do: 303, and 301 or 302 after a POST, go on with a GET; 307 and 308
    // repeat the request as it was.
    if (one.outcome.status == 303 || ((one.outcome.status == 301 || one.outcome.status == 302) && verb == "POST")) {
      verb = "GET";
      body.clear();
    }
    url = one.target;
  }
}

}  // namespace kelm
