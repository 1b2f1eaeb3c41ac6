#pragma once
// The one way KELM writes a file: the settings stores, the updater's records, the
// publisher's channel files and the stand-in's data all go through here.
//
// The new content is written to a file of its own beside the old one, every write
// counted (a full disk can take part of a write without an error), flushed, synced and
// read back whole; only then does one rename put it in place. A failure leaves the old
// file byte for byte and says why, in words that follow "...: " in a message.

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace kelm {

// Readable and writable by the owner only: the permissions of a file that holds a
// user's own data.
inline constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Puts `bytes` in place of the file at `path` (made, with its folder, when missing), or
// leaves that file as it was and sets `why`. A new file gets `permissions`.
bool write_file_checked(const QString &path, const QByteArray &bytes, QString *why,
                        QFileDevice::Permissions permissions = kOwnerOnlyFile);

}  // namespace kelm
