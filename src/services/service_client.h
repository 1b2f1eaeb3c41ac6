#pragma once
// The one way the program talks to its REST service.
//
// Calls are synchronous: the caller waits on a local event loop that keeps user input
// out, so a window cannot be clicked twice while its request runs, yet it still
// repaints; clicks and keys pressed meanwhile are dropped, not run afterwards. Requests
// go the program's one request path (services/request.h): a time limit on every
// request; TLS verification stays on; every address, the first and each redirect hop,
// must be https or plain http on this machine, so a password never crosses a network in
// the clear; replies are bounded in size while they arrive and count only when whole.
// The client shows nothing itself: callers get a result value and decide.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include "core/json.h"

namespace kelm {

struct ServiceResult {
  // True when an HTTP reply arrived (whatever its status).
  bool replied = false;
  int status = 0;
  QByteArray body;
  // Why no reply arrived: refused, timed out, TLS, too large, cut short, redirected
  // without end, ...
  QString error;

  // The body as JSON, or nullopt when it is not JSON or beyond the reader's bounds
  // (*refusal, when given, says which).
  std::optional<Json> json(JsonRefusal *refusal = nullptr) const { return parse_json(body, refusal); }
};

using QueryItems = QList<QPair<QString, QString>>;

class ServiceClient {
 public:
  // base: the service address that paths are appended to (normally config::api_base_url()).
  explicit ServiceClient(QString base);
  // Uses config::api_base_url().
  ServiceClient();

  ServiceResult get(const QString &path, const QueryItems &query = {}) const;
  ServiceResult post_json(const QString &path, const Json &body) const;
  // A whole address, for the static stores (questionnaire files, update files).
  ServiceResult get_url(const QUrl &url) const;

  void set_timeout_ms(int ms) { timeout_ms_ = ms; }
  void set_max_reply_bytes(qint64 n) { max_reply_bytes_ = n; }

  // Builds base + path + "?" + query with every value percent-encoded ("+" included).
  QUrl url_for(const QString &path, const QueryItems &query = {}) const;

  static constexpr qint64 kDefaultMaxReplyBytes = 32 * 1024 * 1024;

 private:
  ServiceResult send(const QUrl &url, const QByteArray &verb, const QByteArray &body) const;

  QString base_;
  int timeout_ms_;
  qint64 max_reply_bytes_ = kDefaultMaxReplyBytes;
};

}  // namespace kelm
