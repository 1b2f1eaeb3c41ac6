#pragma once
// What the updater remembers between runs, in the user's update folder. The records are
// written and read here only: by the install helper, the update flow of the main window
// and the sign-in window's loading of the session library.
//
// One user may run KELM from several program folders (a system-wide one and a personal
// one): each folder keeps its own records, in a folder of their own under the update
// folder named after the program folder's path, so that one folder's failure never
// holds another back and one folder's program never judges another's install.
//
//   installed.json       the version an install has just put in place, the archive it
//                        came from and how the folder looked right after; the next start
//                        from that folder confirms it or finds it failed
//   install-failed.json  a version that cannot go in here, the archive that was judged,
//                        why, and whether the user has been told
//   channel.json         the channel as this folder last accepted it: the key file's
//                        generation, the application key and the highest manifest
//                        serial taken under it
//   channel-unkept.json  channel.json could not be read or written, and the user was
//                        told so (once); goes once it is kept again
//
// Records of earlier versions of the program lie in the update folder itself and name no
// program folder: they are still read, the way they were read then.

#include <QDateTime>
#include <QString>
#include <optional>

namespace kelm::update {

// The updater's folder of this user: archives, staging folders, locks and the records.
QString default_data_dir();

// The folder of `program_dir`'s own records inside `data_dir`.
QString records_dir(const QString &data_dir, const QString &program_dir);

// How long a download refused for its bytes (the server served an archive other than the
// signed one) keeps that archive from being fetched again: the server may be mended
// without a new manifest, but a server that stays wrong must not cost a download at each
// sign-in.
inline constexpr qint64 kRefusedDownloadWaitMs = qint64{24} * 60 * 60 * 1000;

// A version that could not be installed in one program folder. It is not tried again
// there while the channel lists the same archive for it, and the user is told once why
// the program stays as it is.
struct InstallFailure {
  QString version;
  QString reason;
  bool told = false;
  // SHA-256 of the archive that was judged (as the manifest lists it); another archive of
  // the same version (a publisher's replacement) is tried again.
  QString archive;
  // A download refused for its bytes: when (ms since the epoch); it is fetched again once
  // the clock is kRefusedDownloadWaitMs or more away from it, either way.
  qint64 refused_at_ms = 0;
  // The program folder (or the install helper beside the program) took no install: holds
  // only while that is still so.
  bool folder_obstacle = false;
  // SHA-256 of the manifest under which a download was refused: the refusal holds only
  // while that manifest is served (a manifest published anew, even listing the same
  // archive, is fetched from at once). Refusals of earlier versions of the program may
  // name none; those of the oldest name no archive either, and hold by the manifest alone.
  QString manifest;
};

// What the channel lists for the newest version: the version, its archive's SHA-256, and
// the manifest's digest.
struct Listing {
  QString version;
  QString archive;
  QString manifest;
};

QString install_failure_path(const QString &data_dir, const QString &program_dir);
// The folder's own record, else a record of an earlier version of the program that names
// no folder (held to everywhere, as it was).
std::optional<InstallFailure> read_install_failure(const QString &data_dir, const QString &program_dir);
// Written whole or not at all; `why` says what went wrong.
bool write_install_failure(const QString &data_dir, const QString &program_dir, const InstallFailure &failure,
                           QString *why = nullptr);

// Whether the record keeps the listed version from being offered at `now`.
bool holds_back(const InstallFailure &failure, const Listing &listed, const QDateTime &now);

// The channel as a program folder last accepted it. A key file of a lower generation is an
// older channel (a mirror no longer updated, an old file served again, keys from before a
// rotation) and is refused, as is a manifest with a lower serial under the same generation
// and application key. A key file of a higher generation starts afresh (the root key
// rotated the application key, or the channel began again), as does the first check of a
// folder. Channels from before generations (generation 0) start afresh with another
// application key, as they always did.
struct ChannelMark {
  QString app_key;  // the application key's text, as keys.gz hands it down
  qint64 serial = 0;
  // The last older channel refused (its generation and serial), so that the same one is
  // told once. Records of earlier versions of the program name no generation: 0.
  std::optional<qint64> stale_serial;
  qint64 generation = 0;
  qint64 stale_generation = 0;
  bool operator==(const ChannelMark &) const = default;
};
QString channel_mark_path(const QString &data_dir, const QString &program_dir);
// nullopt when there is no mark of this folder; `why` then says why a channel.json that is
// there could not be read (empty when there is none, or it is another folder's).
std::optional<ChannelMark> read_channel_mark(const QString &data_dir, const QString &program_dir,
                                             QString *why = nullptr);
// Written whole or not at all; writes nothing when the mark on disk is the same already.
bool write_channel_mark(const QString &data_dir, const QString &program_dir, const ChannelMark &mark,
                        QString *why = nullptr);
// channel.json could not be kept and the user was told: true when that was noted before
// (told once), and notes it now otherwise. The note goes with clear_channel_unkept.
bool note_channel_unkept(const QString &data_dir, const QString &program_dir, const QString &why);
void clear_channel_unkept(const QString &data_dir, const QString &program_dir);

// How the program folder looks: its own identity and that of every entry in it (files by
// size and modification time too). An install notes it right after the swap; a folder
// changed since (the old version put back by hand) gives another text.
QString folder_fingerprint(const QString &program_dir);

// Left by the install helper once the new folder is in place: the version the next start
// from that folder must be.
struct InstalledNote {
  QString version;
  QString archive;
  QString fingerprint;  // empty in notes of earlier versions
};
QString installed_version_path(const QString &data_dir, const QString &program_dir);
// Notes the install of `version` from `archive` in `program_dir`, as the folder is now.
bool write_installed_version(const QString &data_dir, const QString &program_dir, const QString &version,
                             const QString &archive, QString *why = nullptr);
std::optional<InstalledNote> read_installed_version(const QString &data_dir, const QString &program_dir);

// The program started from `program_dir` is `running_version`. When an install was noted
// for this folder, the folder is still as the install left it, and the program is older
// than the version installed, the install counts as failed (recorded, not yet told) and
// the record is returned. A folder changed since (the old version put back by hand) judges
// nothing: the note goes, and the version is offered again. The note goes whenever the
// judgement (or its absence) is final: never on the strength of a record not written.
std::optional<InstallFailure> confirm_installed_version(const QString &data_dir, const QString &program_dir,
                                                        const QString &running_version);

// The program started from `program_dir` after an install could not run (its session
// library did not load, for `why`): the install counts as failed, and the record is
// returned for the caller to tell (it is marked told). Nothing when no install was waiting
// to be confirmed there, or the folder was changed since.
std::optional<InstallFailure> install_did_not_start(const QString &data_dir, const QString &program_dir,
                                                    const QString &why);

}  // namespace kelm::update
