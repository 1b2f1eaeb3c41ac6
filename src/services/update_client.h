#pragma once
// The program's own update client.
//
// Files of the update channel (all under each base address of UPDATE_URLS):
//   keys.gz              the application key, signed with the root key of client_config
//   versions-<platform>.gz, else versions.gz
//                        the manifest, signed with the application key over its
//                        canonical text
//   archives and patches named by the manifest
// The platform key of a build is "win" on Windows (manifest "versions-win.gz",
// executable "KELM.exe") and "linux" on Linux (manifest "versions-linux.gz",
// executable "KELM").
//
// Nothing downloaded is used before it is verified: the key file against the root key,
// the manifest against the application key, every patch and archive against the
// SHA-256 and size the verified manifest lists. Every read is bounded, a download
// stops at its signed size, archives unpack only into a fresh staging folder, and an
// install swaps the complete new program folder in with one rename, so the old
// program stays whole until the new one is complete.

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "core/install_record.h"
#include "core/json.h"
#include "core/update_version.h"
#include "services/client_config.h"
#include "services/update_fetcher.h"

namespace kelm::update {

// "linux" or "win": the key of this build under "latest" and "updates".
QString default_platform_key();
// "versions-<platform>.gz"
QString manifest_name(const QString &platform);
// "<app>.exe" for "win", "<app>" elsewhere.
QString executable_name(const QString &app_name, const QString &platform);

// A file name from the manifest becomes a local file name: it must stay one plain name
// inside the client's folder. The client reads no record whose names are not.
bool is_plain_file_name(const QString &name);

// Bounds on what is read from the server.
inline constexpr qint64 kMaxKeysBytes = 64 * 1024;
inline constexpr qint64 kMaxManifestBytes = 4 * 1024 * 1024;
inline constexpr qint64 kMaxManifestInflated = 32 * 1024 * 1024;
inline constexpr qint64 kMaxArchiveBytes = qint64{8} << 30;
// The longest the whole check (the key file and the manifest, every address, every
// repetition) may take: the sign-in window waits for it, so a silent server must not
// hold the user much longer than a slow one would.
inline constexpr int kCheckTimeLimitMs = 15 * 1000;
// How long a download or an install waits for another process of the same user to
// finish its own: long enough for a slow download, short of hanging forever.
inline constexpr int kUpdateLockWaitMs = 30 * 60 * 1000;

// keys.gz as the channel holds it: the application key's text and the root key's
// signature of that text, which every client reads. Beside them this program's publisher
// writes the key file's generation, which only grows from one key file to the next (a
// rotation, a channel begun again), the digests of the manifests that the previous
// application key signed and the channel still serves (so that a rotation stopped between
// its renames leaves a channel that verifies), and the root key's signature of those
// three (keys_generation_statement). A key file without them is of generation 0.
struct KeysFile {
  QString app_public;
  std::optional<QByteArray> signature;  // nullopt when its text is not base64
  qint64 generation = 0;
  QStringList previous_manifests;  // SHA-256 of their canonical text, lower-case hex
  // The root key's signature of the generation; nullopt when the key file names none.
  std::optional<QByteArray> generation_signature;
  // The generation members are there but not of their form (a generation that is no
  // count, digests that are not SHA-256, a signature that is not base64): no key file
  // the root key signed.
  bool generation_malformed = false;
};
// Bounds on the generation members.
inline constexpr int kMaxPreviousManifests = 16;
// Reads keys.gz: gzip inflating to at most kMaxKeysBytes, a JSON object with the text
// members "app_public" and "signature". nullopt when it is not; inflate_error then holds
// the gzip reader's reason when the bytes do not inflate, and stays empty when they do but
// are no key file. The client and the publisher word their refusals each their own way.
std::optional<KeysFile> parse_keys_file(const QByteArray &gz, QString *inflate_error = nullptr);
// What the root key signs for a key file's generation: a text of its own, so that no
// signature of an application key's text or of a manifest can stand for it.
QByteArray keys_generation_statement(const QString &app_public, qint64 generation, const QStringList &previous);

// A manifest (its inflated text) as installations verify it under `keys`: a JSON object
// whose "signature" the application key keys.gz hands down made over its canonical text,
// or one of the previous key's manifests keys.gz names by digest (a rotation whose
// manifest is not in place yet: the rotated-out key signs nothing beyond those very
// bytes). The client and the publisher word the faults each their own way.
enum class ManifestFault { None, NotAnObject, Unsigned, NotUtf8, DoesNotVerify };
struct VerifiedManifest {
  ManifestFault fault = ManifestFault::None;
  Json doc;        // without "signature"; only when it verifies
  QString digest;  // SHA-256 of its canonical text, lower-case hex
};
VerifiedManifest verify_manifest(const QByteArray &inflated, const KeysFile &keys);

// Downloads write to "<archive>.part-<process id>", so two processes never write one file.
QString part_name(const QString &target);
// A ".part-<pid>" file of another process that is still running.
bool is_part_of_other_live_process(const QString &file_name);

struct ProgressReport {
  std::optional<double> percent;  // 0 to 100; none when the total is unknown
  // Everything is fetched; the work now is applying, checking and laying out.
  bool installing = false;
};
using ProgressFn = std::function<void(const ProgressReport &)>;

struct ClientOptions {
  ClientConfig config;
  QString platform = default_platform_key();
  QString data_dir = default_data_dir();
  // The program folder the check is for: its records keep the channel's serial, and a
  // manifest older than the one accepted there is refused. Empty: no serial is compared.
  QString program_dir;
  FetchOptions fetch;  // retries and certificate check come from config
  // Called with the name of every file fetched, in order.
  std::function<void(const QString &)> on_fetch;
  // How long a download or an install waits for another process's update to finish.
  int lock_wait_ms = kUpdateLockWaitMs;
  // The longest the check may take; when it passes, the check fails and says so.
  int check_time_limit_ms = kCheckTimeLimitMs;
};

// One archive listed by the manifest for an application, version and platform.
struct UpdateRecord {
  QString filename;
  QString file_hash;
  qint64 file_size = 0;
  bool has_patch = false;
  QString patch_name;
  QString patch_hash;
  qint64 patch_size = 0;
};

// The verified manifest, read once, right after its signature checked. Members of the
// wrong kind are kept as such (none), so that the check can tell a listed version that
// is not one from a version that is not listed.
struct Manifest {
  template <typename T>
  using By = std::map<QString, T>;
  // "latest": application → channel → platform → version text.
  By<By<By<std::optional<QString>>>> latest;
  // "updates": application → version text → platform → the record it lists.
  By<By<By<std::optional<UpdateRecord>>>> updates;
  // SHA-256 of the signed text: another manifest has another digest.
  QString digest;
  // "serial": the publisher counts its manifests with it. A channel from before serials
  // (or one whose serial is no count) reads as 0.
  qint64 serial = 0;

  // Reads a manifest whose signature verified.
  static Manifest from_json(const Json &doc);
  // The record listed for an application, version and platform, when it is one.
  std::optional<UpdateRecord> record(const QString &app, const QString &version, const QString &platform) const;
  // The version texts listed under "updates" for an application.
  QStringList versions(const QString &app) const;
};

class AppUpdate;

// Abandoned: the application was asked to quit while the check waited for the server.
// Stale: the manifest is older than the one this program folder accepted before.
enum class CheckStatus { Update, Latest, Failed, Abandoned, Stale };

struct CheckResult {
  CheckStatus status = CheckStatus::Failed;
  QString version;          // the version found (Update)
  QString reason;           // why the check failed (Failed, Stale)
  // Stale: this same older manifest was refused at an earlier check already.
  bool stale_seen_before = false;
  QString manifest_digest;  // the verified manifest's (Update)
  std::shared_ptr<AppUpdate> update;
  // The program folder's channel record (channel.json) could not be read or written, so an
  // older channel served again cannot be told from the current one: why, whatever the
  // status. Told once: records_unkept_told says it was noted (and told) before.
  QString records_unkept;
  bool records_unkept_told = false;
};

class UpdateClient {
 public:
  // Fetches the key file and the manifest and verifies both at once.
  explicit UpdateClient(ClientOptions options);

  // Looks for a stable version of app_name higher (by major, minor, patch) than
  // current_version.
  CheckResult check(const QString &app_name, const QString &current_version) const;

 private:
  bool load_metadata();
  // Compares the key file's generation, then the verified manifest's serial, with those
  // the program folder accepted, and remembers the new ones; false for an older channel.
  bool judge_channel(const KeysFile &keys);
  // The channel record could not be kept: said once.
  void records_not_kept(const QString &why);

  ClientOptions options_;
  Manifest manifest_;
  bool usable_ = false;
  bool abandoned_ = false;
  bool stale_ = false;
  bool stale_seen_before_ = false;
  QString reason_;
  QString records_unkept_;
  bool records_unkept_told_ = false;
};

struct DownloadResult {
  bool ok = false;
  bool cancelled = false;
  // The server served an archive other than the one the signed manifest lists.
  bool refused = false;
  QString error;
};

// Unpacking an archive takes about this many times its own size: a program's libraries
// and executables compress to a third or so with gzip, bzip2 or zip (KELM's runtime
// folder unpacks to 2.7 times its tar.gz), rounded up. Nothing tells the unpacked size
// before the download: the manifest lists the archive's only.
inline constexpr qint64 kUnpackedPerArchiveByte = 3;

// About how large an archive of `archive_bytes` unpacks, within the bound unpacking keeps to.
qint64 unpacked_estimate(qint64 archive_bytes);

// One part of what an update writes: how many bytes, into which folder, and what for, in
// the words a refusal gives it ("%1" stands for the figure: "the archive, %1").
struct RoomNeed {
  QString folder;
  qint64 bytes = 0;
  QString what;
};

// Why what an update writes does not fit: the needs of folders on one disk (one device)
// add up and are weighed against that disk's free space. For each disk short of room, its
// folders, what the update needs there (in total and part by part) and what is free; empty
// when every disk has room (or its free space cannot be read: the writes then say what goes
// wrong). A folder that does not exist yet is weighed on the disk it would be made on.
QString room_shortfall(const QList<RoomNeed> &needs);

// The room a copy of `folder` (files, folders and links, as the install copies them)
// takes on the folder's own disk: each file rounded up to the disk's blocks.
qint64 copy_room(const QString &folder);

// The room the new version's files in `from` (a folder, or the one program file) add when
// laid over a copy of `over` (the folder, or the file, they replace): files replace those
// of the same name, which go first; each file rounded up to the disk's blocks.
qint64 overlay_room(const QString &from, const QString &over);

// A complete new program folder beside the installed one, ready to be swapped in.
struct StagedInstall {
  QString staged_dir;
  QString program_dir;
  QString executable;  // path of the program in program_dir after the swap
  QString archive;     // SHA-256 of the archive it was built from
};

// Who else runs the program from its folder: no one, only this user (who can close it),
// or another user too (whom this user cannot close).
enum class OtherInstance { None, ThisUser, OtherUser };

struct InstallResult {
  bool ok = false;
  QString error;
  // The same archive and folder fail again (not a busy lock, a full disk or a vanished file).
  bool lasting = false;
  // Lasting, but about the program folder (or the install helper beside the program), not
  // the archive: it holds only while the folder stays so, and is checked at each sign-in.
  bool folder_obstacle = false;
  // Another instance runs from the program folder: found before anything was unpacked.
  OtherInstance other_instance = OtherInstance::None;
  StagedInstall staged;
};

class AppUpdate {
 public:
  using Record = UpdateRecord;
  AppUpdate(ClientOptions options, Manifest manifest, QString app_name, UpdateVersion current, QString latest_text,
            UpdateVersion latest);

  // Downloads the new version's archive: patches first when they can be used, else
  // (or when they fail) the complete archive. Returns when it is in place or the attempt
  // failed; cancel ends it at once and leaves nothing behind.
  DownloadResult download(const ProgressFn &progress, const std::atomic<bool> *cancel = nullptr);

  // No download running, and the archive is present with its listed size and hash. The
  // hash is computed once per file (the download's own check counts): asked again (on
  // the GUI thread, or before the install) an unchanged file is not read again.
  bool is_downloaded() const;

  // Checks the archive again, unpacks it in the client's folder and builds the complete
  // new program folder beside program_dir. Nothing of program_dir changes. Waiting for
  // another process's download or install of this user ends when cancel becomes true.
  // helper: the install helper the install will be handed to, checked like the folder
  // (empty: none is needed).
  InstallResult prepare_install(const QString &program_dir, const std::atomic<bool> *cancel = nullptr,
                                const QString &helper = {}) const;

  QString archive_path() const;
  // SHA-256 of the archive the manifest lists for the update, or empty.
  QString archive_hash() const;
  // The version text of the update, as the manifest lists it.
  const QString &version() const { return latest_text_; }
  // SHA-256 of the manifest that lists the update.
  const QString &manifest_digest() const { return manifest_.digest; }

 private:
  std::optional<Record> record_for(const QString &version_text) const;
  // Where the archive a record lists is kept.
  QString archive_path_of(const Record &record) const;
  // The archive is in place with its listed size and hash; an unchanged file already
  // verified is not read again.
  bool archive_verified(const Record &record) const;
  // The archive at path was just checked against its listed hash (while it was written).
  void remember_verified(const QString &path) const;
  DownloadResult try_patches(const Record &target, const ProgressFn &progress, const std::atomic<bool> *cancel);
  void keep_only_current_archives(const Record &target) const;
  // What the install of `record` writes after the download: its unpacking in the client's
  // folder (an estimate), and, beside program_dir (when it is a folder), a copy of that
  // folder and what the new version's files add to it (an estimate too: they replace the
  // installed files, so only where the new version is larger).
  QList<RoomNeed> install_needs(const Record &record, const QString &program_dir) const;
  Fetcher fetcher_for_download() const { return Fetcher(options_.config.UPDATE_URLS, options_.fetch); }

  ClientOptions options_;
  Manifest manifest_;
  QString app_name_;
  UpdateVersion current_;
  QString latest_text_;
  UpdateVersion latest_;
  std::atomic<bool> downloading_{false};
  // A file by path, size, device, inode and modification time.
  struct FileIdentity {
    QString path;
    std::tuple<qint64, qint64, qint64, qint64> identity;
  };
  mutable std::mutex verified_mutex_;
  mutable std::optional<FileIdentity> verified_;
};

// Swaps the staged folder in for the program folder in one step, then removes the old
// folder. On failure the program folder is as it was.
InstallResult commit_install(const StagedInstall &staged);

// Removes a staged folder that will not be installed.
void discard_staged(const StagedInstall &staged);

// Why the staged folder could not take the program folder's place (immutable or
// append-only folders, a parent that takes no new folders or renames, a mount point), or
// empty when the swap can be done. Without staged_dir an empty folder beside the program
// stands in for it: checked so before anything is unpacked, and again with the staged
// folder before the program commits to ending.
QString swap_obstacle(const QString &program_dir, const QString &staged_dir);

// Why no new version can take program_dir's place (the folder takes no swap, or the
// install helper it would be handed to is missing), in the words an install failure is
// told with, or empty. Needs no archive: asked before the download.
QString install_obstacle(const QString &program_dir, const QString &helper = {});

}  // namespace kelm::update
