#pragma once
// The HTTP server: hands every request to the router and writes its reply.

#include "data_store.h"
#include "router.h"
#include "users.h"

#include <QAbstractHttpServer>
#include <QHostAddress>

namespace kelm::standin {

class StandinServer final : public QAbstractHttpServer {
  Q_OBJECT
 public:
  StandinServer(const DataStore &store, const UserStore &users, QObject *parent = nullptr);

  // Listens on its own TCP server, whose connections bound what a request brings in
  // (request_bound.h). The port listened on; 0 when listening failed.
  quint16 listen_bounded(const QHostAddress &address, quint16 port);

 protected:
  bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
  void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

 private:
  const DataStore &store_;
  Router router_;
};

}  // namespace kelm::standin
