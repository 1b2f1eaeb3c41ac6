#pragma once
// A tiny HTTP server for tests that need a reply the stand-in service would never give:
// HTML on 500, malformed JSON, a reply that never comes, a slow drip, an endless chunked
// body. Each path gets a scripted reply; every request is recorded.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <utility>

struct ScriptedReply {
  ScriptedReply(int status_ = 200, QByteArray body_ = {}, QByteArray type_ = "application/json")
      : status(status_), body(std::move(body_)), content_type(std::move(type_)) {}
  int status;
  QByteArray body;
  QByteArray content_type;
  // Never answer (the client must time out).
  bool hang = false;
  // Close the connection without a word once the request is in.
  bool drop = false;
  // Answer only after this many milliseconds.
  int delay_ms = 0;
  // Extra headers, e.g. "Location: http://..."
  QList<QByteArray> headers;
  // When positive: the body is this many bytes of "x", sent with chunked transfer
  // encoding as fast as the client takes them (the scripted body is not sent).
  qint64 chunked_bytes = 0;
  // When not negative: the length of the whole body is announced, but only this many of
  // its bytes are sent before the connection closes.
  qint64 cut_at = -1;
};

struct RecordedRequest {
  QByteArray method;
  QByteArray target;  // path and query as sent
  QByteArray body;
  QHash<QByteArray, QByteArray> headers;  // lower-case names
};

class ScriptedServer : public QObject {
 public:
  // Listens on a free port of `address` (loopback unless a test asks for another).
  explicit ScriptedServer(const QHostAddress &address = QHostAddress::LocalHost) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_ready(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
    server_.listen(address, 0);
  }

  QString base_url() const {
    QHostAddress host = server_.serverAddress();
    if (host == QHostAddress::Any || host == QHostAddress::AnyIPv4 || host == QHostAddress::LocalHost)
      host = QHostAddress(QHostAddress::LocalHost);
    return QStringLiteral("http://%1:%2").arg(host.toString()).arg(server_.serverPort());
  }
  quint16 port() const { return server_.serverPort(); }
  // Body bytes of chunked replies handed to the sockets so far.
  qint64 bytes_streamed() const { return streamed_; }
  // `path` is a path ("/api/x"), or a whole target with its query ("/api/x?a=1").
  void script(const QByteArray &path, const ScriptedReply &reply) { replies_[path] = reply; }
  const QList<RecordedRequest> &requests() const { return requests_; }
  // Answers, with `reply`, every request still held by a scripted hang: a test decides
  // when a wait ends.
  void answer_held(const ScriptedReply &reply) {
    const QList<QPointer<QTcpSocket>> held = std::exchange(held_, {});
    for (const QPointer<QTcpSocket> &socket : held)
      if (socket && socket->state() == QAbstractSocket::ConnectedState) answer(socket, reply);
  }

 private:
  void on_ready(QTcpSocket *socket) {
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    const int header_end = buffer.indexOf("\r\n\r\n");
    if (header_end < 0) return;
    const QList<QByteArray> lines = buffer.left(header_end).split('\n');
    RecordedRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const int colon = lines[i].indexOf(':');
      if (colon < 0) continue;
      const QByteArray name = lines[i].left(colon).trimmed().toLower();
      const QByteArray value = lines[i].mid(colon + 1).trimmed();
      request.headers[name] = value;
      if (name == "content-length") length = value.toLongLong();
    }
    if (buffer.size() < header_end + 4 + length) return;
    request.body = buffer.mid(header_end + 4, length);
    buffers_.remove(socket);
    requests_.append(request);

    QByteArray path = request.target;
    const int q = path.indexOf('?');
    if (q >= 0) path.truncate(q);
    // A reply scripted for the whole target (path and query, as sent) comes before the
    // path's: a test can play a service that answers only one exact query.
    const ScriptedReply reply = replies_.contains(request.target)
                                    ? replies_.value(request.target)
                                    : replies_.value(path, ScriptedReply(404, R"({"error": "Not found"})"));
    if (reply.hang) {
      held_ << socket;
      return;
    }
    if (reply.drop) {
      socket->abort();
      return;
    }
    if (reply.delay_ms > 0) {
      const QPointer<QTcpSocket> guard(socket);
      ScriptedReply now = reply;
      now.delay_ms = 0;
      QTimer::singleShot(reply.delay_ms, this, [this, guard, now] {
        if (guard) answer(guard, now);
      });
      return;
    }
    answer(socket, reply);
  }

  void answer(QTcpSocket *socket, const ScriptedReply &reply) {
    if (reply.chunked_bytes > 0) {
      stream(socket, reply);
      return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    out += "Content-Type: " + reply.content_type + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const QByteArray &h : reply.headers) out += h + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.cut_at >= 0 ? reply.body.left(reply.cut_at) : reply.body;
    socket->write(out);
    socket->disconnectFromHost();
  }

  void stream(QTcpSocket *socket, const ScriptedReply &reply) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    head += "Content-Type: " + reply.content_type + "\r\nTransfer-Encoding: chunked\r\n";
    for (const QByteArray &h : reply.headers) head += h + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    auto left = std::make_shared<qint64>(reply.chunked_bytes);
    const QPointer<QTcpSocket> guard(socket);
    auto feed = [this, guard, left] {
      constexpr qint64 kChunk = 64 * 1024;
      static const QByteArray chunk = QByteArray::number(kChunk, 16) + "\r\n" + QByteArray(kChunk, 'x') + "\r\n";
      if (!guard || guard->state() != QAbstractSocket::ConnectedState || *left <= 0) return;
      // Keep only a little queued, so what is streamed is what the client took.
      while (*left > 0 && guard->bytesToWrite() < 4 * kChunk) {
        const qint64 n = std::min(kChunk, *left);
        if (n == kChunk)
          guard->write(chunk);
        else
          guard->write(QByteArray::number(n, 16) + "\r\n" + QByteArray(n, 'x') + "\r\n");
        *left -= n;
        streamed_ += n;
      }
      if (*left <= 0) {
        guard->write("0\r\n\r\n");
        guard->disconnectFromHost();
      }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, feed);
    feed();
  }

  QTcpServer server_;
  qint64 streamed_ = 0;
  QHash<QByteArray, ScriptedReply> replies_;
  QHash<QTcpSocket *, QByteArray> buffers_;
  QList<RecordedRequest> requests_;
  QList<QPointer<QTcpSocket>> held_;
};
