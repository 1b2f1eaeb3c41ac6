#pragma once
// Sign-in.
//
// POST /authenticate  {"username": text, "password": text}
//   200 {"user_id": <integer>, "username": <text>}   name and password match an account
//   401 {"error": "Invalid username or password"}    anything else, empty texts included
//   400 {"error": ...}                               body not an object with both texts

#include "router.h"
#include "users.h"

namespace kelm::standin {

void register_auth_routes(Router &router, const UserStore &users);

}  // namespace kelm::standin
