#pragma once
// Making a signed update channel: the keys, the key file, the signed manifest, and
// archives with bsdiff patches between them (Debian's bsdiff). Used by the command-line
// publisher kelm-update-publish and by the tests, which build their channels with it.
//
// A channel folder holds keys.gz, versions-<platform>.gz (or another manifest name),
// and the archives and patches the manifest lists. The secret keys never go into it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/json.h"
#include "services/update_client.h"

namespace kelm::publish {

// The lock file of a channel folder: one add at a time holds it. It is the publisher's
// own, never served (hidden, like every file the publisher stages), and stays for good:
// only a first add that published nothing takes it away again, with the folder it made.
inline constexpr char kChannelLockName[] = ".kelm-publish.lock";

// An Ed25519 key pair: 64-byte secret (libsodium form), 32-byte public key.
struct SigningKey {
  QByteArray secret;
  QByteArray public_key;
  QString file;  // the key file it was read from, to name it in a refusal
};

SigningKey generate_key();
// Key files hold the secret key in base64 on one line, readable by the owner only.
std::optional<SigningKey> read_key_file(const QString &path, QString *error);
// Never replaces a file: the root key every installation trusts may be the one there.
// The key is written whole or not at all (no cut key file stays behind).
bool write_key_file(const QString &path, const SigningKey &key, QString *error);
// The key file's name and its public key, as a refusal names a key.
QString key_label(const SigningKey &key);

// Base64 without padding, as the channel writes keys and signatures.
QString public_text(const SigningKey &key);
QByteArray sign(const SigningKey &key, const QByteArray &message);

// keys.gz: the application key signed with the root key, as every client reads it (the
// form of a channel from before generations).
QByteArray make_keys_file(const SigningKey &root, const SigningKey &app);
// keys.gz of a generation: the same, and the root key's signature of the generation and of
// the manifests of the previous application key the channel still serves.
QByteArray make_keys_file(const SigningKey &root, const SigningKey &app, qint64 generation,
                          const QStringList &previous_manifests = {});
// Same, from the JSON members as given (tests use it to forge key files).
QByteArray make_keys_file(const QString &app_public_text, const QByteArray &signature);

// The manifest with its "signature" member over the canonical text, gzip-compressed.
// Written indented on purpose: only the canonical form is signed.
QByteArray sign_manifest(const Json &manifest_without_signature, const SigningKey &app);
QByteArray signed_manifest_text(const Json &manifest_without_signature, const SigningKey &app);

// The manifest of a channel folder as the publisher last wrote it (not verified: it is
// the publisher's own). An empty manifest when there is none.
Json read_manifest(const QString &channel_dir, const QString &manifest_name, QString *error);

// Runs Debian's bsdiff; it ends with this process, however this process ends.
bool run_bsdiff(const QString &old_file, const QString &new_file, const QString &patch_file, QString *error);

struct AddOptions {
  QString channel_dir;
  QString manifest_name;  // e.g. "versions-linux.gz"
  QString app_name = QStringLiteral("KELM");
  QString platform = QStringLiteral("linux");
  QString version;          // five-part version text
  QString archive;          // the archive to publish (copied into the channel)
  bool with_patch = false;  // a patch from the latest earlier version of the same channel
  // Replace the version's record and files, or a file of that name no version lists,
  // when they are already published (each said in the notes). Without it, add refuses.
  bool replace = false;
  // Accept an archive holding only the executable (for single-file programs; KELM is not one).
  bool allow_single_program = false;
  // Off only where a test forges a hostile channel on purpose (implies check_release off).
  bool check_layout = true;
  // Whether the archive must be a whole KELM release of the version given: every file of
  // release_runtime_files(), a session library stamped with that version, and a
  // client_config.json that trusts the channel's root key and names an update address
  // the program fetches from (without, installations never update again). Off only
  // where a test publishes a stand-in program (a script) or a broken release on purpose;
  // the command line offers it only under a name hidden from its help.
  bool check_release = true;
  // Accept a release whose update addresses all reach no further than the computer the
  // program runs on (loopback, localhost, link-local): for a try on this computer only.
  // Without it such a release is refused: installations would look for updates on their
  // own computers.
  bool local_try = false;
  // The channel folder lost its manifest (its archives stay): the list of versions begins
  // again with this version. Without it such a folder is refused: a list of one version
  // would hide the others from every installation.
  bool start_afresh = false;
  // Called once when another add holds the channel and this one waits for it to end.
  std::function<void()> waiting;
  // Tests: asked before each staged file goes into place under its name; false fails that
  // rename as a failing system call would (a kill there leaves the same channel).
  std::function<bool(const QString &name)> before_rename;
};

// What an archive the client installs as a whole program holds: one folder named
// app_name with the program in it, and nothing else (said when add refuses an archive).
QString release_layout_expected(const QString &app_name, const QString &platform);

// The files of the runtime folder that every release holds, as the build lays them out in
// build/bin (a trailing "/" marks a folder). A release lacking one would leave the
// installed version's copy in place: with the old session library the new program starts
// as the old version and the installation updates again at every sign-in.
QStringList release_runtime_files(const QString &app_name, const QString &platform);

// The program version the build stamped into a session library (KELM_PROGRAM_VERSION_STAMP
// in core/update_version.h); nullopt with the reason when it carries none, or two.
std::optional<QString> read_version_stamp(const QString &session_library, QString *error);

// Whether `root` is the key that signed the channel's keys.gz (and its generation); a
// channel without one is new and takes it (said in the notes). On refusal, error names
// the key. The key file, when there is one, in *channel_keys.
bool check_channel_root(const QString &channel_dir, const SigningKey &root, const SigningKey &app, QStringList *notes,
                        QString *error, std::optional<update::KeysFile> *channel_keys = nullptr);

// One add at a time per channel (the channel's lock; a second one waits). It removes what
// adds that ended before publishing staged, then checks the root key, the manifest (a
// damaged one is refused), that neither the version nor the file name is published yet,
// and the archive (layout, runtime files, version, update configuration); then adds it as
// one version to the channel, moves "latest" of its channel forward when it is higher,
// makes the patch of the next version of its channel again from this archive (the patch
// chain stays whole; a patch no smaller than its archive is left out), and writes keys.gz
// and the signed manifest again, with its serial one up. New bytes go in under names the
// channel does not list yet, every file written whole and put in place the manifest last,
// so that the manifest's rename publishes; files no version lists any more are removed.
// Notes (may be null) say what was replaced, remade, removed and published. A refusal or a
// failed write leaves the channel folder as it was (none where there was none) and says why.
bool add_version(const AddOptions &options, const SigningKey &root, const SigningKey &app, QString *error,
                 QStringList *notes = nullptr);

}  // namespace kelm::publish
