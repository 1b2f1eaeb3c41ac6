#include "services/update_fetcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <memory>

#include "services/input_dropper.h"
#include "services/service_client.h"

namespace kelm::update {
namespace {

// RetryResent: the connection closed before any reply, and Qt has already sent the
// request a second time by itself; that second request counts as a repetition.
enum class Attempt { Done, Retry, RetryResent, NextAddress, Cancelled };

struct AttemptResult {
  Attempt outcome = Attempt::Retry;
  QString error;
};

// While a fetch waits on the GUI thread: input reaches only the widgets marked with
// kInputDuringWait (window objects pass it on to their widgets, where it is judged), and
// a request to quit is noticed so the fetch can end.
class WaitGate : public InputDropper {
 public:
  bool on_gui_thread() const { return installed(); }
  bool quit_requested() const { return quit_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Quit) {
      quit_ = true;
      return false;
    }
    if (!is_user_input(event->type()) || watched->isWindowType()) return false;
    return !watched->property(kInputDuringWait).toBool();
  }

 private:
  bool quit_ = false;
};

}  // namespace

Fetcher::Fetcher(const QStringList &bases, FetchOptions options) : options_(options) {
  for (QString base : bases) {
    base = base.trimmed();
    if (!base.endsWith(u'/')) base += u'/';
    if (bases_.contains(base) || refused_.contains(base)) continue;
    if (ServiceClient::address_allowed(QUrl(base, QUrl::StrictMode)))
      bases_ << base;
    else
      refused_ << base;
  }
}

FetchResult Fetcher::fetch(const QString &name, FetchSink &sink, qint64 max_bytes, qint64 exact_size,
                           const std::function<void(qint64, qint64)> &progress, const std::atomic<bool> *cancel) const {
  FetchResult result;
  if (bases_.isEmpty()) {
    result.error = refused_.isEmpty()
                       ? QStringLiteral("no update address is configured")
                       : QStringLiteral("no update address is allowed (only https, or http on this machine)");
    return result;
  }
  const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name));
  QStringList errors;
  WaitGate gate;
  const QEventLoop::ProcessEventsFlags wait_flags =
      gate.on_gui_thread() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
  const auto stopped = [&] { return (cancel && cancel->load()) || gate.quit_requested(); };

  const auto attempt = [&](const QUrl &url) -> AttemptResult {
    // A manager of its own per try: Qt's resend on a closed connection then happens the
    // same way for every try, and is counted as such.
    QNetworkAccessManager manager;
    if (!sink.reset()) return {Attempt::NextAddress, QStringLiteral("cannot write the download")};
    QNetworkRequest request(url);
    request.setTransferTimeout(options_.io_timeout_ms);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    if (!options_.verify_cert && url.scheme() == u"https") {
      QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
      ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
      request.setSslConfiguration(ssl);
    }
    QNetworkReply *reply = manager.get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) {
      r->disconnect();
      r->abort();
      r->deleteLater();
    });

    QEventLoop loop;
    QString refusal;  // set when we cut the transfer off ourselves
    bool cancelled = false;
    qint64 received = 0;
    const auto stop = [&](const QString &why) {
      if (refusal.isEmpty()) refusal = why;
      reply->abort();
    };
    const auto status_of = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };

    // The service client's hop rule: the same address rule, and never from https down to http.
    QUrl hop_from = reply->url();
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl &target) {
      if (ServiceClient::redirect_allowed(hop_from, target)) {
        hop_from = target;
        emit reply->redirectAllowed();
      } else
        stop(QStringLiteral("redirect to %1 refused").arg(target.toDisplayString(QUrl::RemoveUserInfo)));
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
      if (status_of() != 200) return;
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if (!length.isValid()) return;
      const qint64 announced = length.toLongLong();
      if (exact_size >= 0 && announced != exact_size)
        stop(QStringLiteral("the server announces %1 bytes, not the %2 listed").arg(announced).arg(exact_size));
      else if (announced > max_bytes)
        stop(QStringLiteral("the server announces more than %1 bytes").arg(max_bytes));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
      if (status_of() != 200) {
        reply->readAll();
        return;
      }
      const QByteArray chunk = reply->readAll();
      if (chunk.size() > max_bytes - received) {
        stop(QStringLiteral("more than %1 bytes").arg(max_bytes));
        return;
      }
      received += chunk.size();
      if (!sink.write(chunk.constData(), chunk.size())) {
        stop(QStringLiteral("cannot write the download"));
        return;
      }
      if (progress) {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        progress(received, length.isValid() ? length.toLongLong() : -1);
      }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // Cancel is polled: the flag is written by another thread.
    QTimer cancel_poll;
    QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
      if (stopped()) {
        cancelled = true;
        reply->abort();
        loop.quit();
      }
    });
    if (cancel || gate.on_gui_thread()) cancel_poll.start(50);
    // The transfer timeout ends a silent connection; the deadline also ends one that
    // drips a byte now and then.
    const qint64 budget = max_bytes / std::max<qint64>(1, options_.min_bytes_per_second);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stop(QStringLiteral("the transfer took too long")); });
    deadline.start(static_cast<int>(
        std::min<qint64>(std::numeric_limits<int>::max(), 2LL * options_.io_timeout_ms + budget * 1000)));
    // A request to quit ends every running event loop at once; the loop is entered again
    // until the reply has finished or the fetch is given up.
    while (!reply->isFinished() && !cancelled && refusal.isEmpty()) {
      if (stopped()) {
        cancelled = true;
        break;
      }
      loop.exec(wait_flags);
    }
    deadline.stop();
    cancel_poll.stop();

    if (cancelled || stopped()) return {Attempt::Cancelled, QStringLiteral("cancelled")};
    if (!refusal.isEmpty()) return {Attempt::NextAddress, refusal};
    // Anything still buffered after the last readyRead.
    if (reply->bytesAvailable() > 0 && status_of() == 200) {
      const QByteArray rest = reply->readAll();
      if (rest.size() > max_bytes - received)
        return {Attempt::NextAddress, QStringLiteral("more than %1 bytes").arg(max_bytes)};
      received += rest.size();
      if (!sink.write(rest.constData(), rest.size()))
        return {Attempt::NextAddress, QStringLiteral("cannot write the download")};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && !(status.isValid() && status.toInt() != 200)) {
      const QString why =
          reply->error() == QNetworkReply::OperationCanceledError ? QStringLiteral("timed out") : reply->errorString();
      const bool resent = reply->error() == QNetworkReply::RemoteHostClosedError && !status.isValid();
      return {resent ? Attempt::RetryResent : Attempt::Retry, why};
    }
    if (!status.isValid()) return {Attempt::Retry, QStringLiteral("no reply")};
    if (status.toInt() != 200) return {Attempt::NextAddress, QStringLiteral("status %1").arg(status.toInt())};
    if (exact_size >= 0 && received != exact_size)
      return {Attempt::NextAddress, QStringLiteral("%1 bytes, not the %2 listed").arg(received).arg(exact_size)};
    return {Attempt::Done, {}};
  };

  // Waits before a repetition; false when the fetch was given up meanwhile.
  const auto pause = [&](int round) {
    const qint64 ms =
        std::min<qint64>(options_.max_retry_pause_ms, qint64{options_.retry_pause_ms} << std::min(round, 20));
    if (ms <= 0) return !stopped();
    QEventLoop loop;
    QTimer done, poll;
    done.setSingleShot(true);
    QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (stopped()) loop.quit();
    });
    done.start(static_cast<int>(ms));
    poll.start(50);
    while (done.isActive() && !stopped()) loop.exec(wait_flags);
    return !stopped();
  };

  for (const QString &base : bases_) {
    const QUrl url(base + encoded, QUrl::StrictMode);
    // Requests sent to this address so far, Qt's own resends included.
    int sent = 0;
    for (int round = 0; sent <= options_.retries; ++round) {
      if (round > 0 && !pause(round - 1)) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        return result;
      }
      if (stopped()) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        return result;
      }
      const AttemptResult one = attempt(url);
      sent += one.outcome == Attempt::RetryResent ? 2 : 1;
      if (one.outcome == Attempt::Done) {
        result.ok = true;
        return result;
      }
      if (one.outcome == Attempt::Cancelled) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        return result;
      }
      if (one.outcome == Attempt::NextAddress || sent > options_.retries) {
        errors << QStringLiteral("%1: %2").arg(url.toDisplayString(QUrl::RemoveUserInfo), one.error);
        break;
      }
    }
  }
  sink.reset();
  result.error = errors.join(QStringLiteral("; "));
  return result;
}

}  // namespace kelm::update
