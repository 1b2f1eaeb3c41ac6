/*
 * Finds the handler for a request and builds the JSON replies that handlers return. An exact path
 * is looked up first, and prefixes are tried only when the path has no exact entry at all. While
 * searching, dispatch collects the other methods registered for the path, which decides between
 * 404 and 405 at the end.
 */
#include "router.h"

#include <QUrl>
#include <QUrlQuery>

namespace kelm::standin {

// Adding the same path and method twice keeps both entries, but dispatch stops at the first, so
// the earlier one answers.
void Router::add(Method method, const QString &path, Handler handler) {
  exact_[path].emplace_back(method, std::move(handler));
}

void Router::add_prefix(Method method, const QString &prefix, PrefixHandler handler) {
  prefixes_.emplace_back(prefix, method, std::move(handler));
}

QHttpServerResponse Router::dispatch(const QHttpServerRequest &request) const {
  const QString path = request.url().path(QUrl::FullyDecoded);
  const Method method = request.method();
  QStringList allowed;

  // An exact path registered for GET alone answers a POST with 405, even if a prefix route for
  // POST would cover it.
  if (auto it = exact_.find(path); it != exact_.end()) {
    for (const auto &[m, handler] : it->second) {
      if (m == method) return handler(request);
      allowed << method_name(m);
    }
  } else {
    const std::tuple<QString, Method, PrefixHandler> *best = nullptr;
    qsizetype best_length = -1;
    for (const auto &route : prefixes_) {
      const QString &prefix = std::get<0>(route);
      if (!path.startsWith(prefix)) continue;
      if (std::get<1>(route) != method) {
        allowed << method_name(std::get<1>(route));
        continue;
      }
      // The strict comparison lets the earlier route win between equal prefixes. With /a/ and
      // /a/b/ registered, /a/b/c.json goes to the second with rest c.json.
      if (prefix.size() > best_length) {
        best = &route;
        best_length = prefix.size();
      }
    }
    if (best) return std::get<2>(*best)(request, path.mid(best_length));
  }

  if (allowed.isEmpty()) return error_reply(Status::NotFound, QStringLiteral("Not found"));
  // Nested prefixes can share a method, which would otherwise be listed twice in Allow.
  allowed.removeDuplicates();
  QHttpServerResponse reply = error_reply(Status::MethodNotAllowed, QStringLiteral("Method not allowed"));
  reply.setHeader("Allow", allowed.join(QStringLiteral(", ")).toLatin1());
  return reply;
}

QHttpServerResponse json_reply(const Json &body, Status status) {
  return QHttpServerResponse(QByteArrayLiteral("application/json"), dump_json(body), status);
}

QHttpServerResponse error_reply(Status status, const QString &message) {
  return json_reply(Json{{"error", to_std(message)}}, status);
}

std::optional<Json> json_object_body(const QHttpServerRequest &request) {
  auto body = parse_json(request.body());
  if (!body || !body->is_object()) return std::nullopt;
  return body;
}

std::optional<QString> text_member(const Json &object, const char *key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return to_q(it->get<std::string>());
}

// A parameter given without a value reads the same as a missing one; hasQueryItem tells them
// apart.
QString query_value(const QHttpServerRequest &request, const char *key) {
  return QUrlQuery(request.url()).queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

QString method_name(Method method) {
  switch (method) {
    case Method::Get: return QStringLiteral("GET");
    case Method::Put: return QStringLiteral("PUT");
    case Method::Delete: return QStringLiteral("DELETE");
    case Method::Post: return QStringLiteral("POST");
    case Method::Head: return QStringLiteral("HEAD");
    case Method::Options: return QStringLiteral("OPTIONS");
    case Method::Patch: return QStringLiteral("PATCH");
    case Method::Connect: return QStringLiteral("CONNECT");
    case Method::Trace: return QStringLiteral("TRACE");
    default: return QStringLiteral("UNKNOWN");
  }
}

}  // namespace kelm::standin
