#include "request_bound.h"

#include "core/json.h"

#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sys/socket.h>

namespace kelm::standin {

namespace {

// How long a refused client is given to take the answer and hang up.
constexpr int kRefusedLingerMs = 10000;

// The Content-Length a request head announces; -1 when it announces none.
qint64 announced_length(const QByteArray &head) {
  for (const QByteArray &line : head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length") continue;
    const QByteArray value = line.mid(colon + 1).trimmed();
    bool ok = false;
    const qint64 length = value.toLongLong(&ok);
    if (ok) return length;
    // Too many digits to read is a length beyond any bound; anything else is the HTTP
    // parser's to refuse.
    const bool digits =
        !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? std::numeric_limits<qint64>::max() : -1;
  }
  return -1;
}

}  // namespace

BoundedSocket::BoundedSocket(QObject *parent) : QTcpSocket(parent) {
  // Connected before the HTTP server connects its own reader, so every chunk is counted
  // here first, while it is still unread.
  connect(this, &QIODevice::readyRead, this, &BoundedSocket::on_ready_read);
}

void BoundedSocket::request_taken() {
  head_.clear();
  in_head_ = true;
  body_bytes_ = 0;
}

void BoundedSocket::on_ready_read() {
  // The bytes the server has not read yet: during its read transaction what it has
  // read is no longer counted as available.
  qint64 fresh = bytesAvailable();
  if (in_head_) {
    const qsizetype before = head_.size();
    head_ += peek(std::min(fresh, kMaxRequestHead + 4 - before));
    const qsizetype end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
    if (end < 0 || end > kMaxRequestHead) {
      if (head_.size() > kMaxRequestHead)
        refuse(431, "Request Header Fields Too Large",
               QStringLiteral("The request line and headers are larger than %1 KiB").arg(kMaxRequestHead / 1024));
      return;
    }
    in_head_ = false;
    fresh -= end + 4 - before;
    const qint64 announced = announced_length(head_.left(end));
    head_.clear();
    if (announced > kMaxRequestBody) return refuse(413, "Payload Too Large", QString());
  }
  body_bytes_ += fresh;
  if (body_bytes_ > kMaxRequestBody) refuse(413, "Payload Too Large", QString());
}

void BoundedSocket::refuse(int status, const char *reason, const QString &message) {
  // The HTTP server's reader lets go of this connection (it is skipped for this chunk
  // too); what else arrives is dropped unread.
  disconnect(this, &QIODevice::readyRead, nullptr, nullptr);
  if (isTransactionStarted()) commitTransaction();
  skip(bytesAvailable());
  connect(this, &QIODevice::readyRead, this, [this] { skip(bytesAvailable()); });

  const QString text = message.isEmpty()
                           ? QStringLiteral("The request body is larger than %1 MiB").arg(kMaxRequestBody / (1024 * 1024))
                           : message;
  const QByteArray body = dump_json(Json{{"error", to_std(text)}});
  write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body);
  std::fprintf(stderr, "kelm-standin: refused a request: %s\n", qPrintable(text));

  // The answer goes out and this side is shut for sending, but the connection stays open
  // and is drained until the client hangs up: closing it under a client that is still
  // sending would reset it, and the client would lose the answer.
  const auto shut_when_sent = [this] {
    if (bytesToWrite() == 0 && state() == ConnectedState) ::shutdown(static_cast<int>(socketDescriptor()), SHUT_WR);
  };
  connect(this, &QIODevice::bytesWritten, this, shut_when_sent);
  flush();
  shut_when_sent();
  QTimer::singleShot(kRefusedLingerMs, this, [this] { abort(); });
}

void BoundedTcpServer::incomingConnection(qintptr descriptor) {
  auto *socket = new BoundedSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  addPendingConnection(socket);
}

}  // namespace kelm::standin
