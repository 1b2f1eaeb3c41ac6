/*
 * Builds the route table once, in the constructor, and then answers every request from it:
 * listen_bounded opens the port, handleRequest passes each request to router_ and writes what
 * comes back. The valuation routes keep references to both stores, so these must outlive the
 * server.
 */
#include "server.h"

#include "auth.h"
#include "planning.h"
#include "surveys.h"
#include "suggestions.h"
#include "valuation.h"
#include "updates.h"
#include "privacy.h"
#include "prediction.h"
#include "request_bound.h"

#include <cstdio>
#include <exception>

namespace kelm::standin {

StandinServer::StandinServer(const DataStore &store, const UserStore &users, QObject *parent)
    : QAbstractHttpServer(parent), store_(store) {
  // One call per area; each area keeps its own files in the data folder through store_.
  register_auth_routes(router_, users);
  register_planning_routes(router_);
  register_survey_routes(router_);
  register_suggestion_routes(router_);
  register_valuation_routes(router_, store_, users);
  register_update_routes(router_);
  register_privacy_routes(router_, store_, users);
  register_prediction_routes(router_, store_, users);
}

quint16 StandinServer::listen_bounded(const QHostAddress &address, quint16 port) {
  // Parented to the server, which frees it; after a failed listen it is deleted here, before
  // bind() has attached it.
  auto *tcp = new BoundedTcpServer(this);
  if (!tcp->listen(address, port)) {
    delete tcp;
    return 0;
  }
  bind(tcp);
  return tcp->serverPort();
}

bool StandinServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
  // A socket of another type fails the cast and is served without this call.
  if (auto *bounded = qobject_cast<BoundedSocket *>(socket)) bounded->request_taken();
  // An exception thrown by a route becomes a 500 reply, so one failing request does not end the
  // process. Its text goes to stderr only.
  QHttpServerResponse reply = [&] {
    try {
      return router_.dispatch(request);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "kelm-standin: %s %s failed: %s\n", qPrintable(method_name(request.method())),
                   qPrintable(request.url().path()), e.what());
      return error_reply(Status::InternalServerError, QStringLiteral("Internal error"));
    }
  }();
  reply.write(makeResponder(request, socket));
  return true;
}

void StandinServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
  // Not reached: handleRequest answers every request.
  error_reply(Status::NotFound, QStringLiteral("Not found")).write(makeResponder(request, socket));
}

}  // namespace kelm::standin
