/*
 * Makes, reads and checks the signed pieces of an update channel: Ed25519 key files, keys.gz and
 * the gzip-compressed manifest. Trust runs in two steps: the root key signs the text of the
 * application key into keys.gz, and the application key signs the manifest. Reading goes the other
 * way, so check_channel_root hands out the parsed keys.gz and manifest_verifies judges a manifest
 * by such a key file. read_manifest gives the editable form without its signature, and
 * sign_manifest signs that form anew. Functions that can fail put the reason into the caller's
 * error string, and nothing is shared between calls except errno, which system_reason reads.
 */
#include "publisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sodium.h>

#include "core/canonical_json.h"
#include "core/checked_file.h"
#include "publisher_internal.h"
#include "services/gzip_reader.h"
#include "services/update_client.h"
#include "services/update_crypto.h"

namespace kelm::publish {

// Reads errno, so call it straight after the system call that failed: a later library call may
// overwrite the value.
QString system_reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Only 2 and 1 have channels of their own; every other release number, 0 included, counts as
// alpha.
QString channel_of(const UpdateVersion &version) {
  switch (version.release()) {
    case 2: return QStringLiteral("stable");
    case 1: return QStringLiteral("beta");
    default: return QStringLiteral("alpha");
  }
}

namespace {

// keys.gz of a channel folder, read as the client reads it.
std::optional<update::KeysFile> read_keys_file(const QString &path, QString *error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  // Reads at most one byte past the limit: a huge file is not loaded whole, yet an oversized one
  // still comes out longer than kMaxKeysBytes.
  auto keys = update::parse_keys_file(file.read(update::kMaxKeysBytes + 1));
  // A file without a signature, or with a malformed generation, is refused here, so callers may
  // dereference keys->signature unchecked.
  if (!keys || !keys->signature || keys->generation_malformed) {
    set_error(error, QStringLiteral("%1 is not a key file").arg(path));
    return std::nullopt;
  }
  return keys;
}

}  // namespace

// Reads, inflates and verifies in that order, each step giving its own reason in why. *digest is
// written as soon as verification has run, even when it ends in a fault; *manifest is written only
// on success and otherwise keeps what the caller had in it.
bool manifest_verifies(const QString &path, const update::KeysFile &keys, Json *manifest, QString *digest,
                       QString *why) {
  const auto bytes = read_whole(path, why);
  if (!bytes) return false;
  // The cap bounds what a small file may inflate to in memory.
  const auto inflated = update::gunzip(*bytes, update::kMaxManifestInflated);
  if (!inflated.data) return set_error(why, QStringLiteral("it is not a manifest"));
  update::VerifiedManifest verified = update::verify_manifest(*inflated.data, keys);
  *digest = verified.digest;
  switch (verified.fault) {
    case update::ManifestFault::None: break;
    case update::ManifestFault::NotAnObject: return set_error(why, QStringLiteral("it is not a manifest"));
    case update::ManifestFault::Unsigned: return set_error(why, QStringLiteral("it carries no signature"));
    case update::ManifestFault::NotUtf8:
      return set_error(why, QStringLiteral("its signature does not verify (it holds text that is no UTF-8)"));
    case update::ManifestFault::DoesNotVerify:
      return set_error(why, QStringLiteral("its signature does not verify under the application key keys.gz "
                                           "hands down (%1)")
                                .arg(keys.app_public));
  }
  *manifest = std::move(verified.doc);
  return true;
}

// Names that the client reads as the channel's own files, never an archive's.
bool is_channel_file_name(const QString &name, const QString &manifest_name) {
  // The pattern reserves the manifests of other platforms too: while versions-linux.gz is being
  // published, an archive called versions-other.gz would still count as a channel file.
  return name == u"keys.gz" || name == manifest_name || name == u"versions.gz" ||
         (name.startsWith(u"versions-") && name.endsWith(u".gz"));
}

// Every file name the manifest lists, with the version and platform that list it.
QMap<QString, QString> listed_files(const Json &manifest) {
  // Maps a file name to a text such as "1.2.3.2.4 (linux)". A name listed more than once keeps
  // only the last entry visited. The manifest must have an "updates" member, since a const lookup
  // cannot add one; read_manifest sees to that.
  QMap<QString, QString> listed;
  for (const auto &[app, versions] : manifest["updates"].items()) {
    if (!versions.is_object()) continue;
    for (const auto &[version, platforms] : versions.items()) {
      if (!platforms.is_object()) continue;
      for (const auto &[platform, record] : platforms.items()) {
        if (!record.is_object()) continue;
        // Patches count as listed files just as archives do, so a patch's name is taken as well.
        for (const char *member : {"filename", "patch_name"}) {
          if (record.contains(member) && record[member].is_string())
            listed[to_q(record[member].get<std::string>())] =
                QStringLiteral("%1 (%2)").arg(to_q(version), to_q(platform));
        }
      }
    }
  }
  return listed;
}

// A text member of a manifest record; empty when there is none.
QString text_of(const Json &record, const char *member) {
  // A missing member, one that is not a string and an empty string all give the same empty result;
  // callers cannot tell them apart.
  return record.is_object() && record.contains(member) && record[member].is_string()
             ? to_q(record[member].get<std::string>())
             : QString();
}

std::optional<QByteArray> read_whole(const QString &path, QString *error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  QByteArray bytes = file.readAll();
  // readAll returns the bytes it got before a read error, so without this check a cut file would
  // pass for a whole one.
  if (file.error() != QFileDevice::NoError) {
    set_error(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  return bytes;
}

SigningKey generate_key() {
  // libsodium has to be initialised before its random generator makes a key.
  update::crypto_ready();
  SigningKey key;
  key.secret.resize(crypto_sign_SECRETKEYBYTES);
  key.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char *>(key.public_key.data()),
                      reinterpret_cast<unsigned char *>(key.secret.data()));
  // key.file stays empty, as the key comes from no file; key_label then names it by its public key
  // alone.
  return key;
}

std::optional<SigningKey> read_key_file(const QString &path, QString *error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  // trimmed() drops the newline that write_key_file puts after the base64 text.
  const auto secret = update::decode_base64_nopad(QString::fromLatin1(file.readAll().trimmed()));
  if (!secret || secret->size() != crypto_sign_SECRETKEYBYTES) {
    set_error(error, QStringLiteral("%1 is not a key file").arg(path));
    return std::nullopt;
  }
  SigningKey key;
  key.secret = *secret;
  key.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  // The file holds only the secret; libsodium's 64-byte secret form contains the public half, so
  // the pair is complete again without a second file.
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(key.public_key.data()),
                               reinterpret_cast<const unsigned char *>(key.secret.constData()));
  key.file = path;
  return key;
}

bool write_key_file(const QString &path, const SigningKey &key, QString *error) {
  // The name is claimed first, in one step with the check that nothing is there; the key
  // then goes in whole over that empty claim, or the claim goes again.
  QFile claim(path);
  // NewOnly makes the open fail when the name is taken, so two keygen runs cannot both claim it.
  if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile)) {
    // exists() follows links and is false for a dangling one, hence the separate isSymLink() test.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
      return set_error(error, QStringLiteral("%1 exists; keygen never replaces a key file (installations may trust "
                                             "the key in it). Give another --out, or move the file away first.")
                                  .arg(path));
    return set_error(error, QStringLiteral("cannot write %1: %2").arg(path, claim.errorString()));
  }
  claim.close();
  QString why;
  if (!write_file_checked(path, update::encode_base64_nopad(key.secret).toLatin1() + '\n', &why, kOwnerOnlyFile)) {
    // Removes the empty claim, which would otherwise make the next keygen refuse this name.
    QFile::remove(path);
    return set_error(error, QStringLiteral("cannot write %1: %2").arg(path, why));
  }
  return true;
}

QString key_label(const SigningKey &key) {
  const QString public_key = public_text(key);
  return key.file.isEmpty() ? QStringLiteral("the key %1").arg(public_key)
                            : QStringLiteral("%1 (public key %2)").arg(key.file, public_key);
}

QString public_text(const SigningKey &key) { return update::encode_base64_nopad(key.public_key); }

// Gives a detached signature of crypto_sign_BYTES bytes, without the message. The secret's length
// is not checked here: it must be the full libsodium form, as generate_key and read_key_file
// deliver it.
QByteArray sign(const SigningKey &key, const QByteArray &message) {
  update::crypto_ready();
  QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
  crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char *>(message.constData()),
                       static_cast<unsigned long long>(message.size()),
                       reinterpret_cast<const unsigned char *>(key.secret.constData()));
  return signature;
}

// Signs nothing: text and signature go in as given, whether or not they belong together.
QByteArray make_keys_file(const QString &app_public_text, const QByteArray &signature) {
  Json doc = Json::object();
  doc["app_public"] = to_std(app_public_text);
  doc["signature"] = to_std(update::encode_base64_nopad(signature));
  return update::gzip(QByteArray::fromStdString(doc.dump(2)));
}

QByteArray make_keys_file(const SigningKey &root, const SigningKey &app) {
  const QString text = public_text(app);
  // The signature covers the bytes of the base64 text, not the 32 raw key bytes;
  // check_channel_root verifies over the same text.
  return make_keys_file(text, sign(root, text.toUtf8()));
}

// Carries two root signatures. The first is over the application key alone, exactly as in the form
// without a generation; the second binds that key to the generation number and the list of
// digests, so none of the three can be changed on its own.
QByteArray make_keys_file(const SigningKey &root, const SigningKey &app, qint64 generation,
                          const QStringList &previous_manifests) {
  const QString text = public_text(app);
  Json doc = Json::object();
  doc["app_public"] = to_std(text);
  doc["signature"] = to_std(update::encode_base64_nopad(sign(root, text.toUtf8())));
  doc["generation"] = generation;
  // An empty list leaves the member out, while the statement signed below is still built from the
  // empty list.
  if (!previous_manifests.isEmpty()) {
    Json digests = Json::array();
    for (const QString &digest : previous_manifests) digests.push_back(to_std(digest));
    doc["previous_manifests"] = digests;
  }
  // check_channel_root rebuilds this statement from the parsed members, so what is signed here
  // must equal what was written above, digests in the same order.
  doc["generation_signature"] = to_std(update::encode_base64_nopad(
      sign(root, update::keys_generation_statement(text, generation, previous_manifests))));
  return update::gzip(QByteArray::fromStdString(doc.dump(2)));
}

QByteArray signed_manifest_text(const Json &manifest_without_signature, const SigningKey &app) {
  // The canonical text is taken before "signature" is added, since a signature cannot cover
  // itself. Pass a manifest without that member, as read_manifest returns it.
  const std::string canonical = canonical_json(manifest_without_signature);
  Json doc = manifest_without_signature;
  doc["signature"] = to_std(update::encode_base64_nopad(sign(app, QByteArray::fromStdString(canonical))));
  return QByteArray::fromStdString(doc.dump(2));
}

QByteArray sign_manifest(const Json &manifest_without_signature, const SigningKey &app) {
  return update::gzip(signed_manifest_text(manifest_without_signature, app));
}

// Three outcomes: no file gives an empty manifest, a failure gives a null Json with error set, and
// anything else gives the document. Test for null to tell a failure from a new channel.
Json read_manifest(const QString &channel_dir, const QString &manifest_name, QString *error) {
  Json empty = Json::object();
  empty["latest"] = Json::object();
  empty["updates"] = Json::object();
  QFile file(QDir(channel_dir).filePath(manifest_name));
  if (!file.exists()) return empty;
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
    return Json();
  }
  const auto inflated = update::gunzip(file.readAll(), 32 * 1024 * 1024);
  auto doc = inflated.data ? parse_json(*inflated.data) : std::nullopt;
  if (!doc || !doc->is_object()) {
    set_error(error, QStringLiteral("%1 is not a manifest").arg(file.fileName()));
    return Json();
  }
  // The old signature would not match once the manifest is edited, and it must not enter the
  // canonical text of the next signing.
  doc->erase("signature");
  if (!doc->contains("latest")) (*doc)["latest"] = Json::object();
  if (!doc->contains("updates")) (*doc)["updates"] = Json::object();
  return *doc;
}

bool check_channel_root(const QString &channel_dir, const SigningKey &root, const SigningKey &app, QStringList *notes,
                        QString *error, std::optional<update::KeysFile> *channel_keys) {
  // Cleared first, so after a refusal, or for a new channel, the caller finds no key file rather
  // than a stale one.
  if (channel_keys) channel_keys->reset();
  const QString path = QDir(channel_dir).filePath(QStringLiteral("keys.gz"));
  if (!QFileInfo::exists(path)) {
    if (notes)
      *notes << QStringLiteral(
                    "new channel: keys.gz is signed with the root key %1; every installation must "
                    "trust its public key (PUBLIC_KEY %2)")
                    .arg(key_label(root), public_text(root));
    return true;
  }
  QString why;
  const auto keys = read_keys_file(path, &why);
  if (!keys)
    return set_error(error, QStringLiteral("%1; the channel's root key cannot be told, so nothing is published. "
                                           "Put the channel's keys.gz back, or remove it for a new channel.")
                                .arg(why));
  if (!update::ed25519_verify(root.public_key, keys->app_public.toUtf8(), *keys->signature)) {
    // The given key failed as root; if it is the very key that keys.gz hands down, the two options
    // were swapped, which deserves a plainer reason.
    if (keys->app_public == public_text(root))
      return set_error(error, QStringLiteral("%1 is the application key of this channel, not its root key: "
                                             "--root-key and --app-key are swapped (%2)")
                                  .arg(key_label(root), path));
    return set_error(error, QStringLiteral("%1 did not sign %2: another root key did, and installations trust "
                                           "that one; keys.gz signed with this key would make them refuse the "
                                           "channel for good. Give the root key whose public key is their "
                                           "PUBLIC_KEY.")
                                .arg(key_label(root), path));
  }
  // A key file without a generation signature passes on the first signature alone, so channels in
  // the older form stay usable.
  if (keys->generation_signature &&
      !update::ed25519_verify(root.public_key,
                              update::keys_generation_statement(keys->app_public, keys->generation,
                                                                keys->previous_manifests),
                              *keys->generation_signature))
    return set_error(error, QStringLiteral("%1: its generation is not signed by %2 (the key file was changed after "
                                           "it was signed), so nothing is published. Put back the channel's keys.gz "
                                           "(a server's copy will do: add verifies it).")
                                .arg(path, key_label(root)));
  // A different application key is no refusal: the root key may hand down a new one, and the
  // change is only noted.
  if (notes && keys->app_public != public_text(app))
    *notes << QStringLiteral("keys.gz now hands down the application key %1 in place of %2")
                  .arg(key_label(app), keys->app_public);
  // Handed out only after both signature checks, so a caller never receives a key file this root
  // key did not sign.
  if (channel_keys) *channel_keys = keys;
  return true;
}

}  // namespace kelm::publish
