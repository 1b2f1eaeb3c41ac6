#pragma once
// The bound on what one request may bring in.
//
// Qt HttpServer (6.4) reads a request whole, in one read transaction over its socket,
// and only then hands it over; it offers no limit and no look at the headers before
// the body is in. So the stand-in watches each connection's bytes itself, as they
// arrive and before the server reads them: a body announced (Content-Length) or
// grown beyond kMaxRequestBody, or a head beyond kMaxRequestHead, is answered 413 or
// 431 with an `error` text and the connection is closed; the server never sees the
// rest. What is kept of a refused request is at most the bound plus what one read
// brings.

#include <QTcpServer>
#include <QTcpSocket>

namespace kelm::standin {

// The largest request body taken. The client reads no reply beyond 32 MiB, and the
// largest body it sends (a saved prediction at the prediction page's bounds) stays
// below that; a record the client could never read back is not worth keeping.
inline constexpr qint64 kMaxRequestBody = 32 * 1024 * 1024;
// Request line and headers together.
inline constexpr qint64 kMaxRequestHead = 64 * 1024;

// One connection, counting the bytes of the request it carries.
class BoundedSocket final : public QTcpSocket {
  Q_OBJECT
 public:
  explicit BoundedSocket(QObject *parent = nullptr);

  // The server has taken a whole request: the next bytes start the next one.
  void request_taken();

 private:
  void on_ready_read();
  void refuse(int status, const char *reason, const QString &message);

  QByteArray head_;        // the current request's head, until its blank line
  bool in_head_ = true;
  qint64 body_bytes_ = 0;  // of the current request, after its head
};

// Hands the HTTP server BoundedSockets.
class BoundedTcpServer final : public QTcpServer {
  Q_OBJECT
 public:
  using QTcpServer::QTcpServer;

 protected:
  void incomingConnection(qintptr descriptor) override;
};

}  // namespace kelm::standin
