#pragma once
// The data-collection consent of each account, kept in privacy.json of the data folder
// ({"<user_id>": true|false}); an account that never answered has not agreed.
//
// GET /get_privacy_setting?user_id=<id>
//   200 {"user_id": <integer>, "privacy_upload_flag": <bool>}
// POST /update_privacy_setting  {"user_id": <id>, "privacy_upload_flag": <bool>}
//   200 {"message": "Privacy setting updated", "user_id": <integer>, "privacy_upload_flag": <bool>}
//
// <id> is the account's integer user_id, or its decimal text.
//   400 {"error": ...}                       no user_id, or the body is not of that form
//   404 {"error": "User not found"}          no such account
//   500 {"error": ...}                       privacy.json cannot be read or written; a
//                                            damaged file is left as it is

#include "data_store.h"
#include "router.h"
#include "users.h"

namespace kelm::standin {

void register_privacy_routes(Router &router, const DataStore &store, const UserStore &users);

}  // namespace kelm::standin
