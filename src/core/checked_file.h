#pragma once
// The one way KELM writes a file: the settings stores, the updater's records, the
// publisher's channel files and the stand-in's data all go through here.
//
// The new content is written to a file of its own beside the old one, every write
// counted (a full disk can take part of a write without an error), flushed, synced and
// read back whole; only then does one rename put it in place, and the folder is synced
// so that the rename itself survives a power cut. A failure leaves the old file byte for
// byte and says why, in words that follow "...: " in a message.
//
// What the user set on the file is kept:
// - a file the user may not read or may not write (another user's, or made read-only on
//   purpose) is not replaced: the write fails, naming the file and the cause, and, for a
//   file or folder of the user's own in the user's own space (the home folder, the
//   settings and data folders), the command that mends it; another user's file is said
//   to be whose it is; a device or a pipe is not replaced either;
// - the file written is the one open() with O_CREAT finds: a symbolic link is followed
//   as the system follows it (its target read from the folder the link is in, a name
//   ending in "/" a folder's, nothing made behind a link): the file it names is written,
//   the link stays a link;
// - an existing file keeps its permissions, and its owner and group where the system
//   allows it; `permissions` is for a new file only.
// New files named after the file's own name exactly, left beside it by a process that
// ended mid-write, are removed.

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace kelm {

// Readable and writable by the owner only: the permissions of a file that holds a
// user's own data.
inline constexpr QFileDevice::Permissions kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// What a write does with the permissions of the file it replaces: keeps them, or (for a
// file of the user's own data) takes away what others may do with a regular file the
// user owns. Nothing else is ever changed: not a device, not another user's file.
enum class ExistingFile { KeepsItsMode, OwnerOnly };

// Puts `bytes` in place of the file at `path`, or leaves that file as it was and sets
// `why`. The file lands where open() with O_CREAT on `path` puts it, after the missing
// folders of `path` itself are made as mkdir -p makes them (none behind a link), or the
// write is refused as that open() is, and no folder is left made for it. A new file
// gets `permissions` (less the process's umask). `replaced`, when given, tells a
// failure after the new file took the old one's place (its folder could not be synced)
// from one that left the old file.
bool write_file_checked(const QString &path, const QByteArray &bytes, QString *why,
                        QFileDevice::Permissions permissions = kOwnerOnlyFile, bool *replaced = nullptr,
                        ExistingFile existing = ExistingFile::KeepsItsMode);

// Makes the missing folders of `path` as write_file_checked does (mkdir -p on the path
// as written: nothing behind a link); the folders made, for remove_made_folders.
QStringList make_folders_of(const QString &path);
// Removes again the folders make_folders_of made, where they are still empty.
void remove_made_folders(const QStringList &made);

// Why the existing file at `path` (its links followed) must not be read or replaced by
// this process, in the words write_file_checked gives; empty when nothing stands in the
// way (also when there is no file). `for_reading` asks about reading alone.
QString checked_file_refusal(const QString &path, bool for_reading = false);

// Makes the renames done in `folder` last: without it a crash soon after could bring the
// folder back as it was. False, with the system's reason in `why`, when it could not.
bool sync_folder(const QString &folder, QString *why);

// The file a path names once its symbolic links are followed as the system follows them
// (the path itself when it is no link, or when its links lead nowhere readable).
QString followed_file_path(const QString &path);

// The name of a user, or the number where the system knows no name.
QString user_name(uid_t uid);

// A write beyond the file-size limit (a shell's `ulimit -f`) would have the kernel end
// the process with SIGXFSZ, the window or the service gone without a word. Ignored, the
// write fails with "File too large" and is refused as a full disk's is. Every program
// of the project calls this first in its main.
void ignore_file_size_signal();

}  // namespace kelm
