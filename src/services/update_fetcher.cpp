#include "services/update_fetcher.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <limits>

#include "core/wait_watch.h"
#include "services/request.h"

namespace kelm::update {
namespace {

// RetryResent: the connection closed before any reply, and Qt has already sent the
// request a second time by itself; that second request counts as a repetition.
enum class Attempt { Done, Retry, RetryResent, NextAddress, Cancelled };

struct AttemptResult {
  Attempt outcome = Attempt::Retry;
  QString error;
};

// The body of a 200 reply goes to the sink; any other reply is not the file.
class SinkReceiver : public ReplyReceiver {
 public:
  SinkReceiver(FetchSink &sink, qint64 exact_size, const std::function<void(qint64, qint64)> &progress)
      : sink_(sink), exact_size_(exact_size), progress_(progress) {}
  QString headers(int status, qint64 announced) override {
    if (status != 200) return {};
    announced_ = announced;
    if (exact_size_ >= 0 && announced >= 0 && announced != exact_size_)
      return QStringLiteral("the server announces %1 bytes, not the %2 listed").arg(announced).arg(exact_size_);
    return {};
  }
  QString take(int status, const QByteArray &piece) override {
    if (status != 200) return {};
    received_ += piece.size();
    if (!sink_.write(piece.constData(), piece.size())) return QStringLiteral("cannot write the download");
    if (progress_) progress_(received_, announced_);
    return {};
  }
  QString restart() override {
    received_ = 0;
    announced_ = -1;
    return sink_.reset() ? QString() : QStringLiteral("cannot write the download");
  }
  qint64 received() const { return received_; }

 private:
  FetchSink &sink_;
  qint64 exact_size_;
  const std::function<void(qint64, qint64)> &progress_;
  qint64 received_ = 0;
  qint64 announced_ = -1;
};

}  // namespace

Fetcher::Fetcher(const QStringList &bases, FetchOptions options) : options_(options) {
  for (QString base : bases) {
    base = base.trimmed();
    if (!base.endsWith(u'/')) base += u'/';
    if (bases_.contains(base) || refused_.contains(base)) continue;
    if (request_address_allowed(QUrl(base, QUrl::StrictMode)))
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
  // The watch that was told of this fetch's waits is told their end, however it ends.
  bool told = false;
  const auto tell_end = qScopeGuard([&told] {
    if (told) WaitWatch::tell_ended();
  });
  WaitGate gate(true);
  const QEventLoop::ProcessEventsFlags wait_flags = gate.wait_flags();
  const auto stopped = [&] { return (cancel && cancel->load()) || gate.quit_requested(); };
  // `ms`, or what is left of the whole fetch's time when that is less.
  const auto within_deadline = [&](qint64 ms) {
    const qint64 left = deadline_.remainingTime();  // -1: no deadline
    if (left >= 0) ms = std::min(ms, left);
    return static_cast<int>(std::clamp<qint64>(ms, 1, std::numeric_limits<int>::max()));
  };

  const auto attempt = [&](const QUrl &url) -> AttemptResult {
    // A manager of its own per try: Qt's resend on a closed connection then happens the
    // same way for every try, and is counted as such.
    QNetworkAccessManager manager;
    if (!sink.reset()) return {Attempt::NextAddress, QStringLiteral("cannot write the download")};
    RequestPlan request_plan;
    request_plan.url = url;
    request_plan.verify_peer = options_.verify_cert;
    request_plan.limits.transfer_timeout_ms = options_.io_timeout_ms;
    // Besides the transfer timeout, a deadline that also ends a connection that drips a
    // byte now and then: enough for the whole file at the slowest rate accepted.
    const qint64 budget = max_bytes / std::max<qint64>(1, options_.min_bytes_per_second);
    request_plan.limits.deadline_ms = static_cast<int>(
        std::min<qint64>(std::numeric_limits<int>::max(), 2LL * options_.io_timeout_ms + budget * 1000));
    request_plan.limits.until = deadline_;
    request_plan.limits.max_reply_bytes = max_bytes;
    SinkReceiver receiver(sink, exact_size, progress);
    WaitWatch::tell(WaitNotice{url.toDisplayString(QUrl::RemoveUserInfo), deadline_});
    told = true;
    const RequestOutcome outcome = send_request(manager, request_plan, receiver, gate, stopped);
    switch (outcome.end) {
      case RequestEnd::Stopped: return {Attempt::Cancelled, QStringLiteral("cancelled")};
      case RequestEnd::Refused: return {Attempt::NextAddress, outcome.error};
      case RequestEnd::Failed:
        if (outcome.deadline_passed) return {Attempt::NextAddress, QStringLiteral("the transfer took too long")};
        return {outcome.closed_unanswered ? Attempt::RetryResent : Attempt::Retry, outcome.error};
      case RequestEnd::Replied: break;
    }
    if (outcome.status != 200) return {Attempt::NextAddress, QStringLiteral("status %1").arg(outcome.status)};
    if (exact_size >= 0 && receiver.received() != exact_size)
      return {Attempt::NextAddress,
              QStringLiteral("%1 bytes, not the %2 listed").arg(receiver.received()).arg(exact_size)};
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
    // Never early: a pause cut to the deadline ends once the deadline has passed.
    done.setTimerType(Qt::PreciseTimer);
    QObject::connect(&done, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (stopped()) loop.quit();
    });
    done.start(within_deadline(ms));
    poll.start(50);
    while (done.isActive() && !stopped()) loop.exec(wait_flags);
    return !stopped();
  };

  for (const QString &base : bases_) {
    const QUrl url(base + encoded, QUrl::StrictMode);
    // Requests sent to this address so far, Qt's own resends included.
    int sent = 0;
    QString last_error;
    for (int round = 0; sent <= options_.retries; ++round) {
      if ((round > 0 && !pause(round - 1)) || stopped()) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        return result;
      }
      // The whole fetch's time is up: no address is asked any more.
      if (deadline_.hasExpired()) {
        if (!last_error.isEmpty())
          errors << QStringLiteral("%1: %2").arg(url.toDisplayString(QUrl::RemoveUserInfo), last_error);
        result.out_of_time = true;
        break;
      }
      const AttemptResult one = attempt(url);
      last_error = one.error;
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
      if (one.outcome == Attempt::NextAddress || sent > options_.retries || deadline_.hasExpired()) {
        errors << QStringLiteral("%1: %2").arg(url.toDisplayString(QUrl::RemoveUserInfo), one.error);
        result.out_of_time = deadline_.hasExpired();
        break;
      }
    }
    if (result.out_of_time) break;
  }
  sink.reset();
  result.error = errors.join(QStringLiteral("; "));
  return result;
}

}  // namespace kelm::update
