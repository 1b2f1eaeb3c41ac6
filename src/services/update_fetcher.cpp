#include "services/update_fetcher.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "services/service_client.h"

namespace kelm::update {
namespace {

enum class Attempt { Done, Retry, NextAddress, Cancelled };

struct AttemptResult {
  Attempt outcome = Attempt::Retry;
  QString error;
};

}  // namespace

Fetcher::Fetcher(const QStringList &bases, FetchOptions options) : options_(options) {
  for (QString base : bases) {
    base = base.trimmed();
    if (!base.endsWith(u'/')) base += u'/';
    if (bases_.contains(base) || refused_.contains(base)) continue;
    if (ServiceClient::address_allowed(QUrl(base, QUrl::StrictMode))) bases_ << base;
    else refused_ << base;
  }
}

FetchResult Fetcher::fetch(const QString &name, FetchSink &sink, qint64 max_bytes, qint64 exact_size,
                           const std::function<void(qint64, qint64)> &progress,
                           const std::atomic<bool> *cancel) const {
  FetchResult result;
  if (bases_.isEmpty()) {
    result.error = refused_.isEmpty() ? QStringLiteral("no update address is configured")
                                      : QStringLiteral("no update address is allowed (only https, or http on this machine)");
    return result;
  }
  const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name));
  QNetworkAccessManager manager;
  QStringList errors;

  const auto attempt = [&](const QUrl &url) -> AttemptResult {
    AttemptResult out;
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
    QString refusal;       // set when we cut the transfer off ourselves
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
    if (cancel) {
      QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
        if (cancel->load()) {
          cancelled = true;
          reply->abort();
        }
      });
      cancel_poll.start(50);
    }
    // The transfer timeout ends a silent connection; the deadline also ends one that
    // drips a byte now and then.
    const qint64 budget = max_bytes / std::max<qint64>(1, options_.min_bytes_per_second);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stop(QStringLiteral("the transfer took too long")); });
    deadline.start(static_cast<int>(std::min<qint64>(std::numeric_limits<int>::max(),
                                                    2LL * options_.io_timeout_ms + budget * 1000)));
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();
    cancel_poll.stop();

    if (cancelled) return {Attempt::Cancelled, QStringLiteral("cancelled")};
    if (!refusal.isEmpty()) return {Attempt::NextAddress, refusal};
    // Anything still buffered after the last readyRead.
    if (reply->bytesAvailable() > 0 && status_of() == 200) {
      const QByteArray rest = reply->readAll();
      if (rest.size() > max_bytes - received) return {Attempt::NextAddress, QStringLiteral("more than %1 bytes").arg(max_bytes)};
      received += rest.size();
      if (!sink.write(rest.constData(), rest.size())) return {Attempt::NextAddress, QStringLiteral("cannot write the download")};
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && !(status.isValid() && status.toInt() != 200)) {
      const QString why = reply->error() == QNetworkReply::OperationCanceledError ? QStringLiteral("timed out")
                                                                                  : reply->errorString();
      return {Attempt::Retry, why};
    }
    if (!status.isValid()) return {Attempt::Retry, QStringLiteral("no reply")};
    if (status.toInt() != 200) return {Attempt::NextAddress, QStringLiteral("status %1").arg(status.toInt())};
    if (exact_size >= 0 && received != exact_size)
      return {Attempt::NextAddress, QStringLiteral("%1 bytes, not the %2 listed").arg(received).arg(exact_size)};
    return {Attempt::Done, {}};
  };

  for (const QString &base : bases_) {
    const QUrl url(base + encoded, QUrl::StrictMode);
    for (int round = 0; round <= options_.retries; ++round) {
      if (cancel && cancel->load()) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        return result;
      }
      const AttemptResult one = attempt(url);
      if (one.outcome == Attempt::Done) {
        result.ok = true;
        return result;
      }
      if (one.outcome == Attempt::Cancelled) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        return result;
      }
      if (one.outcome == Attempt::NextAddress || round == options_.retries) {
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
