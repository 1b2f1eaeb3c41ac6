#pragma once
// The data-collection consent as the service keeps it: how the signed-in user is named
// in the two requests, and which replies count as an answer.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

#include "core/json.h"

namespace kelm {

// The stored user id as the requests carry it, or nullopt when nobody has signed in
// (no value, or an empty one). The id is sent back the way the service gave it: a number
// as a number, a text as a text. The INI store on Linux hands a number back as text
// after a restart, so a text that is exactly a whole number (no sign of "+", no leading
// zeros, no blanks) is sent as that number again.
std::optional<Json> consent_user_id(const QVariant &stored);

// The query value of the read: the id's JSON text without quotes ("7", "alice").
QString consent_user_id_text(const Json &user_id);

// The body of the write, members in this order: user_id, privacy_upload_flag.
Json consent_update_body(const Json &user_id, bool flag);

// The consent from the read's reply. Only a reply with status 200 whose body is a JSON
// object counts; its privacy_upload_flag is on when it is true or a number other than 0.
// Everything else (other statuses, no reply, a body that is not an object, a missing
// or odd flag) reads as off.
bool consent_from_reply(bool replied, int status, const QByteArray &body);

// Whether the service confirmed a write: it did when it answered with status 200. When
// it did not, `failure` says why, for the user: the transport's error text, else the
// reply's `error` text, else a fixed text naming the status.
bool consent_write_confirmed(bool replied, int status, const QByteArray &body, const QString &transport_error,
                             QString *failure);

}  // namespace kelm
