#pragma once
// Fetching files of the update channel: every base address in turn, each request
// repeated on failure, a time limit on connecting and on each read, TLS verification
// as configured, and only addresses that pass the service client's rule (https, or
// plain http on this machine), for the first request and for every redirect hop.
//
// Everything fetched is bounded: a reply that announces or delivers more than the
// caller allows is cut off, so a download stops at its signed size.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace kelm::update {

struct FetchOptions {
  int retries = 3;             // repetitions of a failed request on one address
  bool verify_cert = true;
  int io_timeout_ms = 30000;   // connecting and each read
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
  QString error;  // why no address gave the file
};

class Fetcher {
 public:
  // Base addresses: a "/" is appended where missing, duplicates are dropped, and
  // addresses the rule refuses are left out.
  Fetcher(const QStringList &bases, FetchOptions options);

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
};

}  // namespace kelm::update
