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

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What every hop of one request shares.
struct RequestContext {
  QNetworkAccessManager &manager;
  const RequestPlan &plan;
  const QDeadlineTimer &ends;  // the whole exchange, every hop of it
  ReplyReceiver &receiver;
  const WaitGate &gate;
  const std::function<bool()> &stop_asked;
};

// How one hop ended: with a reply, a failure, or the address a redirect leads to (not
// yet judged).
struct ExchangeEnd {
  RequestOutcome outcome;
  bool redirect = false;
  QUrl target;
};

// One request to one address, from sending it to its end. What has come so far is kept
// in the members, where each step the network layer calls reads and sets it.
class Exchange {
 public:
  Exchange(const RequestContext &context, const QUrl &url)
      : context_(context), limits_(context.plan.limits), url_(url) {}
  Exchange(const Exchange &) = delete;
  Exchange &operator=(const Exchange &) = delete;

  ExchangeEnd run(const QByteArray &verb, const QByteArray &body) {
    send(verb, body);
    wait();
    conclude();
    return std::move(end_);
  }

 private:
  struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const {
      reply->disconnect();
      if (!reply->isFinished()) reply->abort();
      reply->deleteLater();
    }
  };

  void send(const QByteArray &verb, const QByteArray &body);
  void wait();
  void conclude();
  // Steps called while the reply arrives.
  void judge_headers();
  void take_available();
  void poll_stop();
  void check_deadline();

  void refuse(const QString &why) {
    if (refusal_.isEmpty()) refusal_ = why;
    if (!reply_->isFinished()) reply_->abort();
  }
  void end_refused() {
    end_.outcome.end = RequestEnd::Refused;
    end_.outcome.error = refusal_;
  }
  int status() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
  QString too_large() const { return QStringLiteral("The reply was larger than %1 bytes").arg(limits_.max_reply_bytes); }
  int remaining_ms() const {
    return static_cast<int>(std::clamp<qint64>(context_.ends.remainingTime(), 0, std::numeric_limits<int>::max()));
  }

  const RequestContext &context_;
  const RequestLimits &limits_;
  const QUrl url_;
  // Goes after the loop and the timers, which its signals reach.
  std::unique_ptr<QNetworkReply, ReplyDeleter> reply_;
  QEventLoop loop_;
  QTimer stop_poll_;
  QTimer deadline_;
  ExchangeEnd end_;
  QString refusal_;  // set when we cut the transfer off ourselves
  bool stopped_ = false;
  bool deadline_passed_ = false;
  bool headers_judged_ = false;
  qint64 received_ = 0;
  qint64 announced_ = -1;
};

void Exchange::send(const QByteArray &verb, const QByteArray &body) {
  const RequestPlan &plan = context_.plan;
  QNetworkRequest request(url_);
  request.setTransferTimeout(std::max(1, limits_.transfer_timeout_ms));
  // Redirects are followed by send_request, hop by hop, so each is judged before
  // anything is sent to it and a chain that does not end is counted the same way every
  // time.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // The body as it is: its announced length can then be checked against what came.
  request.setRawHeader("Accept-Encoding", "identity");
  if (!plan.content_type.isEmpty() && !body.isEmpty())
    request.setHeader(QNetworkRequest::ContentTypeHeader, plan.content_type);
  if (!plan.verify_peer && url_.scheme().toLower() == QLatin1String("https")) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    request.setSslConfiguration(ssl);
  }
  QNetworkAccessManager &manager = context_.manager;
  reply_.reset(verb == "POST"  ? manager.post(request, body)
               : verb == "GET" ? manager.get(request)
                               : manager.sendCustomRequest(request, verb, body));
  reply_->setReadBufferSize(std::min(kReadBufferBytes, limits_.max_reply_bytes + 1));
}

void Exchange::wait() {
  QNetworkReply *reply = reply_.get();
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop_, [this] { judge_headers(); });
  QObject::connect(reply, &QNetworkReply::readyRead, &loop_, [this] { take_available(); });
  QObject::connect(reply, &QNetworkReply::finished, &loop_, &QEventLoop::quit);
  // The stop is polled: a flag written by another thread, or a quit the gate noticed.
  QObject::connect(&stop_poll_, &QTimer::timeout, &loop_, [this] { poll_stop(); });
  stop_poll_.start(50);
  // The transfer timeout only fires when nothing moves; the deadline also ends a reply
  // that drips a byte at a time.
  deadline_.setSingleShot(true);
  deadline_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] { check_deadline(); });
  if (!context_.ends.isForever()) deadline_.start(remaining_ms());
  // A request to quit ends every running event loop at once; the loop is entered again
  // until the reply has finished or the wait is given up.
  while (!reply_->isFinished() && !stopped_) {
    if (context_.stop_asked()) {
      stopped_ = true;
      break;
    }
    loop_.exec(context_.gate.wait_flags());
  }
  deadline_.stop();
  stop_poll_.stop();
}

void Exchange::poll_stop() {
  if (!context_.stop_asked()) return;
  stopped_ = true;
  reply_->abort();
  loop_.quit();
}

// A timer may fire a little early: it is started again until the deadline has really
// passed, so a caller's own deadline holds exactly.
void Exchange::check_deadline() {
  if (!context_.ends.hasExpired()) return deadline_.start(std::max(1, remaining_ms()));
  deadline_passed_ = true;
  reply_->abort();
}

// Once the headers are in: a redirect ends this request at once (its body is no reply);
// anything else is judged by its announced length and encoding, then by the receiver.
void Exchange::judge_headers() {
  if (headers_judged_ || !refusal_.isEmpty() || end_.redirect) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || status.toInt() < 200) return;
  headers_judged_ = true;
  if (is_redirect(status.toInt()) && reply_->hasRawHeader("Location")) {
    end_.redirect = true;
    end_.target = url_.resolved(QUrl::fromEncoded(reply_->rawHeader("Location")));
    end_.outcome.status = status.toInt();
    reply_->abort();
    return;
  }
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  announced_ = length.isValid() ? length.toLongLong() : -1;
  if (announced_ > limits_.max_reply_bytes) return refuse(too_large());
  const QByteArray encoding = reply_->rawHeader("Content-Encoding").trimmed().toLower();
  if (!encoding.isEmpty() && encoding != "identity")
    return refuse(QStringLiteral("The reply came encoded as \"%1\", which was not asked for")
                      .arg(QString::fromLatin1(encoding.left(40))));
  const QString why = context_.receiver.headers(status.toInt(), announced_);
  if (!why.isEmpty()) refuse(why);
}

// The body is taken as it arrives, and the size is checked on every piece: the network
// layer holds no more than its read buffer meanwhile.
void Exchange::take_available() {
  judge_headers();
  while (refusal_.isEmpty() && !end_.redirect && reply_->bytesAvailable() > 0) {
    const QByteArray piece = reply_->read(limits_.max_reply_bytes + 1 - received_);
    if (piece.isEmpty()) break;
    received_ += piece.size();
    if (received_ > limits_.max_reply_bytes) return refuse(too_large());
    const QString why = context_.receiver.take(status(), piece);
    if (!why.isEmpty()) return refuse(why);
  }
}

// The outcome, once the wait is over.
void Exchange::conclude() {
  RequestOutcome &outcome = end_.outcome;
  if (stopped_) {
    outcome.end = RequestEnd::Stopped;
    outcome.error = QStringLiteral("cancelled");
    return;
  }
  if (!refusal_.isEmpty()) return end_refused();
  if (deadline_passed_) {
    outcome.deadline_passed = true;
    outcome.error = QStringLiteral("The request timed out");
    return;
  }
  // Anything still buffered after the last readyRead.
  take_available();
  if (end_.redirect) return;
  if (!refusal_.isEmpty()) return end_refused();

  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int code = status.isValid() ? status.toInt() : 0;
  const QNetworkReply::NetworkError error = reply_->error();
  if (error != QNetworkReply::NoError && !(code >= 400 && is_status_error(error))) {
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
      outcome.error = QStringLiteral("The request timed out");
    else if (error == QNetworkReply::RemoteHostClosedError && !status.isValid()) {
      outcome.closed_unanswered = true;
      outcome.error = QStringLiteral("The server closed the connection without a reply");
    } else if (status.isValid())
      outcome.error = QStringLiteral("The reply was cut short: %1").arg(reply_->errorString());
    else
      outcome.error = reply_->errorString();
    return;
  }
  // An interim status (1xx) as the last word is no answer.
  if (!status.isValid() || code < 200) {
    outcome.error = QStringLiteral("No reply came");
    return;
  }
  // The network layer ends a reply whose connection closed early without an error: the
  // announced length is what tells.
  if (announced_ >= 0 && received_ != announced_ && code != 204 && code != 304) {
    outcome.error =
        QStringLiteral("The reply was cut short: %1 of the %2 bytes announced came").arg(received_).arg(announced_);
    return;
  }
  outcome.end = RequestEnd::Replied;
  outcome.status = code;
}

}  // namespace

RequestOutcome send_request(QNetworkAccessManager &manager, const RequestPlan &request_plan, ReplyReceiver &receiver,
                            const WaitGate &gate, const std::function<bool()> &stop) {
  RequestOutcome outcome;
  if (!request_address_allowed(request_plan.url)) {
    outcome.end = RequestEnd::Refused;
    outcome.error = QStringLiteral("Refused to send a request to %1: only https, or http on this machine, is allowed")
                        .arg(shown(request_plan.url));
    return outcome;
  }
  const std::function<bool()> stop_asked = [&] { return gate.quit_requested() || (stop && stop()); };
  QDeadlineTimer ends(std::max(1, request_plan.limits.deadline_ms), Qt::PreciseTimer);
  if (request_plan.limits.until < ends) ends = request_plan.limits.until;
  const RequestContext context{manager, request_plan, ends, receiver, gate, stop_asked};
  QUrl url = request_plan.url;
  QByteArray verb = request_plan.verb;
  QByteArray body = request_plan.body;
  for (int hops = 0;; ++hops) {
    if (stop_asked()) {
      outcome.end = RequestEnd::Stopped;
      outcome.error = QStringLiteral("cancelled");
      return outcome;
    }
    const ExchangeEnd one = Exchange(context, url).run(verb, body);
    if (!one.redirect) return one.outcome;
    outcome.end = RequestEnd::Refused;
    if (!request_redirect_allowed(url, one.target)) {
      outcome.error = refused_redirect(one.target);
      return outcome;
    }
    if (hops >= kMaxRedirects) {
      outcome.error = kept_redirecting(kMaxRedirects);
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
