/*
 * Turns a sign-in request into a lookup in the user store and answers with the account's id and
 * name.
 */
#include "auth.h"

namespace kelm::standin {

void register_auth_routes(Router &router, const UserStore &users) {
  // The handler keeps `users` by reference, so the store has to outlive every request routed here.
  router.add(Method::Post, QStringLiteral("/authenticate"), [&users](const QHttpServerRequest &request) {
    // A body that is no object leaves both texts unset too.
    const auto body = json_object_body(request);
    const auto username = body ? text_member(*body, "username") : std::nullopt;
    const auto password = body ? text_member(*body, "password") : std::nullopt;
    if (!username || !password)
      return error_reply(Status::BadRequest,
                         QStringLiteral("Request body must be a JSON object with text members username and password"));
    const auto user = users.authenticate(*username, *password);
    if (!user) return error_reply(Status::Unauthorized, QStringLiteral("Invalid username or password"));
    return json_reply(Json{{"user_id", user->user_id}, {"username", to_std(user->username)}});
  });
}

}  // namespace kelm::standin
