#pragma once
// Fetching files of the update channel: every base address in turn, each request
// repeated on failure, a time limit on connecting and on each read, TLS verification
// as configured, and only addresses that pass the program's address rule (https, or
// plain http on this machine), for the first request and for every redirect hop. Each
// request goes the program's one request path (services/request.h) with the limits
// below and that path's bound on redirect hops; a fetch may also be given a deadline for
// all its requests and pauses together.
//
// Everything fetched is bounded: a reply that announces or delivers more than the
// caller allows is cut off, so a download stops at its signed size.
//
// Each address is asked 1 + retries times at most, the repetitions after a short, growing
// pause. Qt itself sends a request a second time when the server closes the connection
// before any reply, and Qt 6.4 has no request attribute to switch that off: such a
// second request counts as one of the repetitions. When every connection is dropped, an
// address is therefore asked 1 + retries times rounded up to an even number (twice with
// no repetitions configured); refused or timed-out connections and replies other than 200
// are never resent by Qt.
//
// On the GUI thread a fetch keeps the window painted and lets through only the clicks
// on widgets marked with kInputDuringWait (the sign-in window's Exit); any other input
// is dropped. When the application is asked to quit meanwhile, the fetch ends as
// cancelled.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "services/request.h"

namespace kelm::update {

struct FetchOptions {
  int retries = 3;  // repetitions of a failed request on one address
  bool verify_cert = true;
  int io_timeout_ms = 30000;  // connecting and each read
  // Pause before the first repetition on an address; each further one waits twice as
  // long, up to max_retry_pause_ms, so the repetitions outlast a short outage.
  int retry_pause_ms = 500;
  int max_retry_pause_ms = 4000;
  qint64 min_bytes_per_second = 4096;  // below this for a whole file, it is given up
};

// Receives the body of one attempt; reset() starts it over for the next attempt.
class FetchSink {
 public:
  virtual ~FetchSink() = default;
  virtual bool reset() = 0;
  virtual bool write(const char *data, qint64 size) = 0;
};

class BufferSink : public FetchSink {
 public:
  bool reset() override {
    data.clear();
    return true;
  }
  bool write(const char *bytes, qint64 size) override {
    data.append(bytes, static_cast<qsizetype>(size));
    return true;
  }
  QByteArray data;
};

struct FetchResult {
  bool ok = false;
  bool cancelled = false;
  // The fetcher's deadline passed before an address gave the file.
  bool out_of_time = false;
  QString error;  // why no address gave the file
};

class Fetcher {
 public:
  // Base addresses: a "/" is appended where missing, duplicates are dropped, and
  // addresses the rule refuses are left out.
  Fetcher(const QStringList &bases, FetchOptions options);

  // Every later fetch ends, with out_of_time, once the deadline has passed: no request is
  // sent, no pause waits and no reply is waited for beyond it. Each address asked is told
  // to the thread's WaitWatch (core/wait_watch.h) with this deadline, and the end of the
  // wait once the fetch returns.
  void set_deadline(QDeadlineTimer deadline) { deadline_ = deadline; }

  // Fetches base + percent-encoded name into sink. max_bytes bounds the body; with
  // exact_size >= 0 the body must have exactly that size (and a different announced
  // length is refused at once). progress(received, announced or -1) is called as data
  // arrives; cancel, when it becomes true, ends the transfer.
  FetchResult fetch(const QString &name, FetchSink &sink, qint64 max_bytes, qint64 exact_size = -1,
                    const std::function<void(qint64, qint64)> &progress = {},
                    const std::atomic<bool> *cancel = nullptr) const;

 private:
  QStringList bases_;
  QStringList refused_;
  FetchOptions options_;
  QDeadlineTimer deadline_{QDeadlineTimer::Forever};
};

}  // namespace kelm::update
