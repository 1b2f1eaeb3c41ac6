#include "publisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <sodium.h>

#include "core/canonical_json.h"
#include "core/update_version.h"
#include "services/gzip_reader.h"
#include "services/safe_unpack.h"
#include "services/update_client.h"
#include "services/update_crypto.h"

namespace kelm::publish {
namespace {

bool set_error(QString *error, const QString &text) {
  if (error) *error = text;
  return false;
}

bool write_atomically(const QString &path, const QByteArray &data, QString *error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
    return set_error(error, QStringLiteral("cannot write %1").arg(path));
  return true;
}

QString channel_of(const UpdateVersion &version) {
  switch (version.release()) {
    case 2: return QStringLiteral("stable");
    case 1: return QStringLiteral("beta");
    default: return QStringLiteral("alpha");
  }
}

}  // namespace

SigningKey generate_key() {
  update::crypto_ready();
  SigningKey key;
  key.secret.resize(crypto_sign_SECRETKEYBYTES);
  key.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_keypair(reinterpret_cast<unsigned char *>(key.public_key.data()),
                      reinterpret_cast<unsigned char *>(key.secret.data()));
  return key;
}

std::optional<SigningKey> read_key_file(const QString &path, QString *error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot read %1").arg(path));
    return std::nullopt;
  }
  const auto secret = update::decode_base64_nopad(QString::fromLatin1(file.readAll().trimmed()));
  if (!secret || secret->size() != crypto_sign_SECRETKEYBYTES) {
    set_error(error, QStringLiteral("%1 is not a key file").arg(path));
    return std::nullopt;
  }
  SigningKey key;
  key.secret = *secret;
  key.public_key.resize(crypto_sign_PUBLICKEYBYTES);
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(key.public_key.data()),
                               reinterpret_cast<const unsigned char *>(key.secret.constData()));
  return key;
}

bool write_key_file(const QString &path, const SigningKey &key, QString *error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return set_error(error, QStringLiteral("cannot write %1").arg(path));
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  file.write(update::encode_base64_nopad(key.secret).toLatin1() + '\n');
  if (!file.commit()) return set_error(error, QStringLiteral("cannot write %1").arg(path));
  return true;
}

QString public_text(const SigningKey &key) { return update::encode_base64_nopad(key.public_key); }

QByteArray sign(const SigningKey &key, const QByteArray &message) {
  update::crypto_ready();
  QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
  crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char *>(message.constData()),
                       static_cast<unsigned long long>(message.size()),
                       reinterpret_cast<const unsigned char *>(key.secret.constData()));
  return signature;
}

QByteArray make_keys_file(const QString &app_public_text, const QByteArray &signature) {
  Json doc = Json::object();
  doc["app_public"] = to_std(app_public_text);
  doc["signature"] = to_std(update::encode_base64_nopad(signature));
  return update::gzip(QByteArray::fromStdString(doc.dump(2)));
}

QByteArray make_keys_file(const SigningKey &root, const SigningKey &app) {
  const QString text = public_text(app);
  return make_keys_file(text, sign(root, text.toUtf8()));
}

QByteArray signed_manifest_text(const Json &manifest_without_signature, const SigningKey &app) {
  const std::string canonical = canonical_json(manifest_without_signature);
  Json doc = manifest_without_signature;
  doc["signature"] = to_std(update::encode_base64_nopad(sign(app, QByteArray::fromStdString(canonical))));
  return QByteArray::fromStdString(doc.dump(2));
}

QByteArray sign_manifest(const Json &manifest_without_signature, const SigningKey &app) {
  return update::gzip(signed_manifest_text(manifest_without_signature, app));
}

Json read_manifest(const QString &channel_dir, const QString &manifest_name, QString *error) {
  Json empty = Json::object();
  empty["latest"] = Json::object();
  empty["updates"] = Json::object();
  QFile file(QDir(channel_dir).filePath(manifest_name));
  if (!file.exists()) return empty;
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot read %1").arg(file.fileName()));
    return Json();
  }
  const auto inflated = update::gunzip(file.readAll(), 32 * 1024 * 1024);
  auto doc = inflated.data ? parse_json(*inflated.data) : std::nullopt;
  if (!doc || !doc->is_object()) {
    set_error(error, QStringLiteral("%1 is not a manifest").arg(file.fileName()));
    return Json();
  }
  doc->erase("signature");
  if (!doc->contains("latest")) (*doc)["latest"] = Json::object();
  if (!doc->contains("updates")) (*doc)["updates"] = Json::object();
  return *doc;
}

bool run_bsdiff(const QString &old_file, const QString &new_file, const QString &patch_file, QString *error) {
  QProcess bsdiff;
  bsdiff.setProcessChannelMode(QProcess::MergedChannels);
  bsdiff.start(QStringLiteral("bsdiff"), {old_file, new_file, patch_file});
  if (!bsdiff.waitForFinished(-1) || bsdiff.exitStatus() != QProcess::NormalExit || bsdiff.exitCode() != 0)
    return set_error(error,
                     QStringLiteral("bsdiff failed: %1").arg(QString::fromLocal8Bit(bsdiff.readAll()).trimmed()));
  return true;
}

QString release_layout_expected(const QString &app_name, const QString &platform) {
  const QString exe = update::executable_name(app_name, platform);
  return QStringLiteral(
             "Expected: a zip, tar.gz or tar.bz2 archive holding one folder \"%1/\" with the whole "
             "runtime folder in it, the program \"%1/%2\" included, and nothing beside that folder "
             "(paths without \"./\"; no links, devices or set-id bits). Make it with "
             "scripts/make-release-archive.sh, or the CMake target kelm_release_archive.")
      .arg(app_name, exe);
}

bool check_release_layout(const QString &archive, const QString &app_name, const QString &platform,
                          bool allow_single_program, QString *error) {
  const QString name = QFileInfo(archive).fileName();
  const auto refuse = [&](const QString &what) {
    return set_error(error, QStringLiteral("%1 is not an archive the program installs: %2. %3")
                                .arg(name, what, release_layout_expected(app_name, platform)));
  };
  const auto kind = update::archive_kind_for(name);
  if (!kind) return refuse(QStringLiteral("its name ends in none of .zip, .gz, .bz2"));
  // Unpacked exactly as the client unpacks it: what it refuses, this refuses.
  QTemporaryDir staging;
  if (!staging.isValid()) return set_error(error, QStringLiteral("cannot create a temporary folder"));
  const update::Unpacked unpacked = update::safe_unpack(archive, *kind, staging.path());
  if (!unpacked.ok) return refuse(unpacked.error);
  const QString exe = update::executable_name(app_name, platform);
  const QStringList top =
      QDir(staging.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (allow_single_program && top == QStringList{exe} && QFileInfo(QDir(staging.path()).filePath(exe)).isFile())
    return true;
  if (!top.contains(app_name) || !QFileInfo(QDir(staging.path()).filePath(app_name)).isDir())
    return refuse(
        QStringLiteral("it holds no folder \"%1/\" (found: %2)")
            .arg(app_name, top.isEmpty() ? QStringLiteral("nothing") : top.mid(0, 5).join(QStringLiteral(", "))));
  QStringList beside = top;
  beside.removeAll(app_name);
  if (!beside.isEmpty())
    return refuse(QStringLiteral("it holds %1 beside \"%2/\"; the client would not install them")
                      .arg(beside.mid(0, 5).join(QStringLiteral(", ")), app_name));
  const QFileInfo program(QDir(staging.path()).filePath(app_name + QStringLiteral("/") + exe));
  if (!program.isFile()) return refuse(QStringLiteral("\"%1/%2\" is missing").arg(app_name, exe));
  if (platform != u"win" && !program.isExecutable())
    return refuse(QStringLiteral("\"%1/%2\" is not executable").arg(app_name, exe));
  return true;
}

bool add_version(const AddOptions &options, const SigningKey &root, const SigningKey &app, QString *error) {
  const auto version = parse_update_version(options.version);
  if (!version)
    return set_error(error,
                     QStringLiteral("%1 is not a version (major.minor.patch.release.number)").arg(options.version));
  const QFileInfo archive(options.archive);
  if (!archive.isFile()) return set_error(error, QStringLiteral("%1 is not a file").arg(options.archive));
  if (options.check_layout &&
      !check_release_layout(options.archive, options.app_name, options.platform, options.allow_single_program, error))
    return false;
  if (!QDir().mkpath(options.channel_dir))
    return set_error(error, QStringLiteral("cannot create %1").arg(options.channel_dir));
  const QDir channel(options.channel_dir);

  Json manifest = read_manifest(options.channel_dir, options.manifest_name, error);
  if (manifest.is_null()) return false;

  const QString file_name = archive.fileName();
  const QString published = channel.filePath(file_name);
  if (QFileInfo(published).canonicalFilePath() != archive.canonicalFilePath()) {
    QFile::remove(published);
    if (!QFile::copy(archive.filePath(), published))
      return set_error(error, QStringLiteral("cannot copy %1").arg(file_name));
  }
  const auto hash = update::sha256_file_hex(published);
  if (!hash) return set_error(error, QStringLiteral("cannot read %1").arg(published));

  Json record = Json::object();
  record["filename"] = to_std(file_name);
  record["file_hash"] = to_std(*hash);
  record["file_size"] = QFileInfo(published).size();

  const std::string app_name = to_std(options.app_name);
  const std::string platform = to_std(options.platform);
  Json &by_app = manifest["updates"][app_name];
  if (options.with_patch) {
    // The latest earlier version of the same channel on the same platform: the client
    // patches the archive it installed last, which is of its own channel.
    std::optional<UpdateVersion> previous;
    QString previous_file;
    for (const auto &[text, platforms] : by_app.items()) {
      const auto other = parse_update_version(to_q(text));
      if (!other || !(*other < *version) || !platforms.contains(platform)) continue;
      if (channel_of(*other) != channel_of(*version)) continue;
      if (previous && !(*previous < *other)) continue;
      previous = other;
      previous_file = to_q(platforms[platform].value("filename", std::string()));
    }
    if (!previous)
      return set_error(error, QStringLiteral("no earlier %1 version to patch from").arg(channel_of(*version)));
    const QString patch_name =
        QStringLiteral("%1-%2-%3.patch").arg(options.app_name, options.version, options.platform);
    if (!run_bsdiff(channel.filePath(previous_file), published, channel.filePath(patch_name), error)) return false;
    const auto patch_hash = update::sha256_file_hex(channel.filePath(patch_name));
    if (!patch_hash) return set_error(error, QStringLiteral("cannot read %1").arg(patch_name));
    record["patch_name"] = to_std(patch_name);
    record["patch_hash"] = to_std(*patch_hash);
    record["patch_size"] = QFileInfo(channel.filePath(patch_name)).size();
  }
  by_app[to_std(options.version)][platform] = record;

  Json &latest = manifest["latest"][app_name][to_std(channel_of(*version))];
  const auto current = latest.contains(platform) && latest[platform].is_string()
                           ? parse_update_version(to_q(latest[platform].get<std::string>()))
                           : std::nullopt;
  if (!current || *current < *version) latest[platform] = to_std(options.version);

  return write_atomically(channel.filePath(QStringLiteral("keys.gz")), make_keys_file(root, app), error) &&
         write_atomically(channel.filePath(options.manifest_name), sign_manifest(manifest, app), error);
}

}  // namespace kelm::publish
