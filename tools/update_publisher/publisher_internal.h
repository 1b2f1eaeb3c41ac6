#pragma once
// Helpers the parts of the publisher share (publisher.cpp, release_check.cpp,
// channel_files.cpp, add_version.cpp); not for its users.

#include <QByteArray>
#include <QFileDevice>
#include <QMap>
#include <QString>
#include <optional>

#include "core/json.h"
#include "core/update_version.h"
#include "services/update_client.h"

namespace kelm::publish {

// The channel's files are served as static files: readable by the web server as well.
inline constexpr QFileDevice::Permissions kChannelFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

inline bool set_error(QString *error, const QString &text) {
  if (error) *error = text;
  return false;
}

// What the system said about the last failed file operation.
QString system_reason();

// "stable", "beta" or "alpha": the channel a version is published on.
QString channel_of(const UpdateVersion &version);

// Names that the client reads as the channel's own files, never an archive's.
bool is_channel_file_name(const QString &name, const QString &manifest_name);

// Every file name the manifest lists, with the version and platform that list it.
QMap<QString, QString> listed_files(const Json &manifest);

// A text member of a manifest record; empty when there is none.
QString text_of(const Json &record, const char *member);

std::optional<QByteArray> read_whole(const QString &path, QString *error);

// Whether the manifest at `path` verifies as installations verify it under `keys`: signed
// by the application key keys.gz hands down, or one of the previous key's manifests that
// keys.gz names by digest. Its object, without "signature", in *manifest and the digest of
// its canonical text in *digest; false with what is wrong in *why.
bool manifest_verifies(const QString &path, const update::KeysFile &keys, Json *manifest, QString *digest,
                       QString *why);

}  // namespace kelm::publish
