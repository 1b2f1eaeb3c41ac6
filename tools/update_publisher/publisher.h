#pragma once
// Making a signed update channel: the keys, the key file, the signed manifest, and
// archives with bsdiff patches between them (Debian's bsdiff). Used by the command-line
// publisher kelm-update-publish and by the tests, which build their channels with it.
//
// A channel folder holds keys.gz, versions-<platform>.gz (or another manifest name),
// and the archives and patches the manifest lists. The secret keys never go into it.

#include <QByteArray>
#include <QString>
#include <optional>

#include "core/json.h"

namespace kelm::publish {

// An Ed25519 key pair: 64-byte secret (libsodium form), 32-byte public key.
struct SigningKey {
  QByteArray secret;
  QByteArray public_key;
};

SigningKey generate_key();
// Key files hold the secret key in base64 on one line, readable by the owner only.
std::optional<SigningKey> read_key_file(const QString &path, QString *error);
bool write_key_file(const QString &path, const SigningKey &key, QString *error);

// Base64 without padding, as the channel writes keys and signatures.
QString public_text(const SigningKey &key);
QByteArray sign(const SigningKey &key, const QByteArray &message);

// keys.gz: the application key signed with the root key.
QByteArray make_keys_file(const SigningKey &root, const SigningKey &app);
// Same, from the JSON members as given (tests use it to forge key files).
QByteArray make_keys_file(const QString &app_public_text, const QByteArray &signature);

// The manifest with its "signature" member over the canonical text, gzip-compressed.
// Written indented on purpose: only the canonical form is signed.
QByteArray sign_manifest(const Json &manifest_without_signature, const SigningKey &app);
QByteArray signed_manifest_text(const Json &manifest_without_signature, const SigningKey &app);

// The manifest of a channel folder as the publisher last wrote it (not verified: it is
// the publisher's own). An empty manifest when there is none.
Json read_manifest(const QString &channel_dir, const QString &manifest_name, QString *error);

// Runs Debian's bsdiff.
bool run_bsdiff(const QString &old_file, const QString &new_file, const QString &patch_file, QString *error);

struct AddOptions {
  QString channel_dir;
  QString manifest_name;  // e.g. "versions-linux.gz"
  QString app_name = QStringLiteral("KELM");
  QString platform = QStringLiteral("linux");
  QString version;          // five-part version text
  QString archive;          // the archive to publish (copied into the channel)
  bool with_patch = false;  // a patch from the latest earlier version of the same channel
  // Accept an archive holding only the executable (for single-file programs; KELM is not one).
  bool allow_single_program = false;
  // Off only where a test forges a hostile channel on purpose.
  bool check_layout = true;
};

// Whether the client would install the archive as a whole program: unpacked as the
// client unpacks it, it holds one folder named app_name with the program in it, and
// nothing else. On refusal, error says what was found and what is expected.
bool check_release_layout(const QString &archive, const QString &app_name, const QString &platform,
                          bool allow_single_program, QString *error);
QString release_layout_expected(const QString &app_name, const QString &platform);

// Checks the archive's layout, adds it as one version to the channel, moves "latest" of
// its channel forward when it is higher, and writes keys.gz and the signed manifest again.
bool add_version(const AddOptions &options, const SigningKey &root, const SigningKey &app, QString *error);

}  // namespace kelm::publish
