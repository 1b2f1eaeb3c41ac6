/*
 * Keeps one yes/no answer per account in a JSON object and serves it through a read route and an
 * update route. Both handlers check the request first, then the account, and load the file last,
 * so a request refused with 400 or 404 does not touch it. Nothing is cached between requests. An
 * update loads the whole object, changes one member and writes the whole object back.
 */
#include "privacy.h"

#include "core/numbers.h"

#include <QUrlQuery>
#include <cstdio>

namespace kelm::standin {

namespace {

constexpr const char *kFileName = "privacy.json";

// An integer and its decimal text both count, so 7 and "7" give 7. A JSON 7.0, true or null gives
// nullopt, which the update route answers with 400.
std::optional<qint64> id_of(const Json &value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_string()) {
    if (auto n = read_whole_number(to_q(value.get<std::string>()))) return static_cast<qint64>(*n);
  }
  return std::nullopt;
}

// When error is set, all is still the empty object, so callers must test error before they use
// all.
struct Consents {
  Json all = Json::object();
  QString error;  // set when privacy.json exists but cannot be used
};

// A read that yields neither an error nor a value counts as no answers yet: the result is an empty
// object without an error.
Consents load(const DataStore &store) {
  Consents result;
  const DataStore::ReadResult read = store.read_json(QString::fromLatin1(kFileName));
  if (!read.error.isEmpty()) {
    result.error = read.error;
  } else if (read.value) {
    if (read.value->is_object())
      result.all = *read.value;
    else
      result.error = QStringLiteral("%1 does not hold an object").arg(QString::fromLatin1(kFileName));
  }
  return result;
}

// Only a stored true counts. A missing key, null or the text "true" gives false; the type is
// tested first because get<bool>() throws on other types.
bool agreed(const Json &all, qint64 user_id) {
  const auto it = all.find(std::to_string(user_id));
  return it != all.end() && it->is_boolean() && it->get<bool>();
}

// A 500 that says what happened to which file (named in the data folder alone, as the
// data store words its reasons), in the log too.
QHttpServerResponse storage_failure(const QString &done, const QString &why) {
  std::fprintf(stderr, "kelm-standin: %s\n", qPrintable(why));
  return error_reply(Status::InternalServerError,
                     QStringLiteral("The privacy setting could not be %1: %2").arg(done, why));
}

}  // namespace

// The handlers keep references to store and users, so both must outlive the routes.
void register_privacy_routes(Router &router, const DataStore &store, const UserStore &users) {
  router.add(Method::Get, QStringLiteral("/get_privacy_setting"), [&store, &users](const QHttpServerRequest &request) {
    const QUrlQuery query(request.url());
    if (!query.hasQueryItem(QStringLiteral("user_id")))
      return error_reply(Status::BadRequest, QStringLiteral("The query parameter user_id is required"));
    const auto id = read_whole_number(query.queryItemValue(QStringLiteral("user_id"), QUrl::FullyDecoded));
    // Text that is not a number is treated as an unknown account, so user_id=abc gets 404 while a
    // missing user_id gets 400.
    if (!id) return error_reply(Status::NotFound, QStringLiteral("User not found"));
    const qint64 user_id = *id;
    if (!users.find(user_id)) return error_reply(Status::NotFound, QStringLiteral("User not found"));
    const Consents consents = load(store);
    if (!consents.error.isEmpty()) return storage_failure(QStringLiteral("read"), consents.error);
    return json_reply(Json{{"user_id", user_id}, {"privacy_upload_flag", agreed(consents.all, user_id)}});
  });

  router.add(Method::Post, QStringLiteral("/update_privacy_setting"),
             [&store, &users](const QHttpServerRequest &request) {
               const auto body = json_object_body(request);
               const auto id = body && body->contains("user_id") ? id_of(body->at("user_id")) : std::nullopt;
               const bool has_flag =
                   body && body->contains("privacy_upload_flag") && body->at("privacy_upload_flag").is_boolean();
               if (!id || !has_flag)
                 return error_reply(Status::BadRequest,
                                    QStringLiteral("Request body must be a JSON object with user_id (integer) and "
                                                   "privacy_upload_flag (bool)"));
               const qint64 user_id = *id;
               if (!users.find(user_id)) return error_reply(Status::NotFound, QStringLiteral("User not found"));
               const bool flag = body->at("privacy_upload_flag").get<bool>();
               Consents consents = load(store);
               // Stopping here keeps an unusable file intact: writing from the empty object would
               // replace it with this one answer.
               if (!consents.error.isEmpty()) return storage_failure(QStringLiteral("stored"), consents.error);
               consents.all[std::to_string(user_id)] = flag;
               QString error;
               if (!store.write_json(QString::fromLatin1(kFileName), consents.all, &error))
                 return storage_failure(QStringLiteral("stored"), error);
               return json_reply(
                   Json{{"message", "Privacy setting updated"}, {"user_id", user_id}, {"privacy_upload_flag", flag}});
             });
}

}  // namespace kelm::standin
