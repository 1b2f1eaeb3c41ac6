#pragma once
// Dispatch of requests to handlers by method and path, and the small helpers every area
// uses to read JSON bodies and to answer with JSON.
//
// Every reply of the service is a JSON object; a failure is {"error": "<text>"} with a
// status other than 200. Unknown paths get 404 and known paths asked with another
// method get 405, both in that form.
//
// Adding an endpoint: write `void register_<area>_routes(Router &, ...)` in the area's
// file and call it from StandinServer's constructor (server.cpp). Folders of static
// files (questionnaires, web site pages, update channel) go in with add_prefix.

#include "core/json.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kelm::standin {

using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponder::StatusCode;
using Handler = std::function<QHttpServerResponse(const QHttpServerRequest &)>;
// `rest` is the decoded path after the prefix, e.g. "a/b.json" for "/surveys/a/b.json".
using PrefixHandler = std::function<QHttpServerResponse(const QHttpServerRequest &, const QString &rest)>;

class Router {
 public:
  // One exact path ("/authenticate") and one method.
  void add(Method method, const QString &path, Handler handler);
  // Every path below `prefix` (which ends with "/"), for one method. Exact routes win;
  // among prefixes the longest wins.
  void add_prefix(Method method, const QString &prefix, PrefixHandler handler);

  QHttpServerResponse dispatch(const QHttpServerRequest &request) const;

 private:
  std::map<QString, std::vector<std::pair<Method, Handler>>> exact_;
  std::vector<std::tuple<QString, Method, PrefixHandler>> prefixes_;
};

QHttpServerResponse json_reply(const Json &body, Status status = Status::Ok);
QHttpServerResponse error_reply(Status status, const QString &message);

// The request body when it is a JSON object, else nullopt.
std::optional<Json> json_object_body(const QHttpServerRequest &request);

// A member of an object when it is a JSON string, else nullopt.
std::optional<QString> text_member(const Json &object, const char *key);

// The decoded value of a query parameter; empty when it is missing.
QString query_value(const QHttpServerRequest &request, const char *key);

QString method_name(Method method);

}  // namespace kelm::standin
