#include "publisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>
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

constexpr QLatin1StringView kSessionLibrary("libkelm_session.so");

// The versions stamped into a session library's bytes: each stamp's text up to its NUL.
QStringList stamped_versions(const QByteArray &bytes) {
  static const QByteArray marker(KELM_PROGRAM_VERSION_STAMP);
  QStringList found;
  for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
    const qsizetype start = at + marker.size();
    const qsizetype end = bytes.indexOf('\0', start);
    // A version text is short; anything longer is not a stamp.
    if (end < 0 || end - start > 64) continue;
    const QString text = QString::fromLatin1(bytes.mid(start, end - start));
    if (!found.contains(text)) found << text;
  }
  return found;
}

// keys.gz of a channel folder, read as the client reads it.
std::optional<update::KeysFile> read_keys_file(const QString &path, QString *error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot read %1").arg(path));
    return std::nullopt;
  }
  auto keys = update::parse_keys_file(file.read(update::kMaxKeysBytes + 1));
  if (!keys || !keys->signature) {
    set_error(error, QStringLiteral("%1 is not a key file").arg(path));
    return std::nullopt;
  }
  return keys;
}

// Names that the client reads as the channel's own files, never an archive's.
bool is_channel_file_name(const QString &name, const QString &manifest_name) {
  return name == u"keys.gz" || name == manifest_name || name == u"versions.gz" ||
         (name.startsWith(u"versions-") && name.endsWith(u".gz"));
}

// Every file name the manifest lists, with the version and platform that list it.
QMap<QString, QString> listed_files(const Json &manifest) {
  QMap<QString, QString> listed;
  for (const auto &[app, versions] : manifest["updates"].items()) {
    if (!versions.is_object()) continue;
    for (const auto &[version, platforms] : versions.items()) {
      if (!platforms.is_object()) continue;
      for (const auto &[platform, record] : platforms.items()) {
        if (!record.is_object()) continue;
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

// Files written under temporary names in the channel folder and renamed into place only
// when every step has succeeded; removed otherwise, so that a refused or failed add
// leaves the channel as it was.
class PendingFiles {
 public:
  explicit PendingFiles(const QDir &channel) : channel_(channel) {}
  ~PendingFiles() {
    for (const auto &[temporary, final_name] : files_) QFile::remove(temporary);
  }
  // A new temporary file name in the channel folder for the file `final_name`.
  std::optional<QString> reserve(const QString &final_name) {
    QTemporaryFile file(channel_.filePath(QStringLiteral(".%1.XXXXXX").arg(final_name)));
    file.setAutoRemove(false);
    if (!file.open()) return std::nullopt;
    // Served as a static file: readable by the web server as well.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    files_.append({file.fileName(), final_name});
    return file.fileName();
  }
  bool commit(QString *error) {
    while (!files_.isEmpty()) {
      const auto [temporary, final_name] = files_.first();
      if (std::rename(QFile::encodeName(temporary).constData(),
                      QFile::encodeName(channel_.filePath(final_name)).constData()) != 0)
        return set_error(error, QStringLiteral("cannot write %1").arg(channel_.filePath(final_name)));
      files_.removeFirst();
    }
    return true;
  }

 private:
  QDir channel_;
  QList<std::pair<QString, QString>> files_;
};

// The runtime folder of an unpacked release holds every file a release must hold, and
// its session library is the version given.
bool check_release_contents(const QString &staging, const AddOptions &options, const UpdateVersion &version,
                            QString *error) {
  const QString name = QFileInfo(options.archive).fileName();
  const QDir folder(QDir(staging).filePath(options.app_name));
  QStringList missing;
  for (const QString &entry : release_runtime_files(options.app_name, options.platform)) {
    const QFileInfo info(folder.filePath(entry));
    if (entry.endsWith(u'/') ? !info.isDir() : !info.isFile()) missing << options.app_name + u'/' + entry;
  }
  if (!missing.isEmpty())
    return set_error(error,
                     QStringLiteral("%1 lacks %2 of the runtime folder. Installations would keep their own "
                                    "copy: with an old session library the new program starts as the old "
                                    "version, at every sign-in. Pack the whole runtime folder of the build "
                                    "(scripts/make-release-archive.sh, or the CMake target kelm_release_archive).")
                         .arg(name, missing.join(QStringLiteral(", "))));
  const QString library = options.app_name + u'/' + kSessionLibrary;
  QString why;
  const auto stamped = read_version_stamp(folder.filePath(kSessionLibrary), &why);
  if (!stamped) return set_error(error, QStringLiteral("%1: %2 %3").arg(name, library, why));
  const auto program = parse_program_version(*stamped);
  const QString expected = QStringLiteral("%1.%2.%3").arg(version.major()).arg(version.minor()).arg(version.patch());
  if (!program || program->major() != version.major() || program->minor() != version.minor() ||
      program->patch() != version.patch())
    return set_error(error, QStringLiteral("%1: %2 is version %3, not %4 as %5 says. Installations would start "
                                           "it, find their old version and update again at every sign-in. "
                                           "Publish that build as its own version, or build %4 "
                                           "(project(KELM VERSION %4) in CMakeLists.txt) and pack it.")
                                .arg(name, library, *stamped, expected, options.version));
  return true;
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
  key.file = path;
  return key;
}

bool write_key_file(const QString &path, const SigningKey &key, QString *error) {
  // Created only when nothing is there: the check and the creation are one step.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
      return set_error(error, QStringLiteral("%1 exists; keygen never replaces a key file (installations may trust "
                                             "the key in it). Give another --out, or move the file away first.")
                                  .arg(path));
    return set_error(error, QStringLiteral("cannot write %1").arg(path));
  }
  const QByteArray text = update::encode_base64_nopad(key.secret).toLatin1() + '\n';
  if (file.write(text) != text.size() || !file.flush()) {
    file.close();
    QFile::remove(path);
    return set_error(error, QStringLiteral("cannot write %1").arg(path));
  }
  return true;
}

QString key_label(const SigningKey &key) {
  const QString public_key = public_text(key);
  return key.file.isEmpty() ? QStringLiteral("the key %1").arg(public_key)
                            : QStringLiteral("%1 (public key %2)").arg(key.file, public_key);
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
             "(no bare \"./\" entry; no links, devices or set-id bits). Make it with "
             "scripts/make-release-archive.sh, or the CMake target kelm_release_archive.")
      .arg(app_name, exe);
}

namespace {

// Unpacks the archive into staging exactly as the client unpacks it and checks the
// layout the client installs: what it refuses, this refuses.
bool unpack_release(const QString &archive, const QString &app_name, const QString &platform, bool allow_single_program,
                    const QString &staging, QString *error) {
  const QString name = QFileInfo(archive).fileName();
  const auto refuse = [&](const QString &what) {
    return set_error(error, QStringLiteral("%1 is not an archive the program installs: %2. %3")
                                .arg(name, what, release_layout_expected(app_name, platform)));
  };
  const auto kind = update::archive_kind_for(name);
  if (!kind) return refuse(QStringLiteral("its name ends in none of .zip, .gz, .bz2"));
  const update::Unpacked unpacked = update::safe_unpack(archive, *kind, staging);
  if (!unpacked.ok) return refuse(unpacked.error);
  const QString exe = update::executable_name(app_name, platform);
  const QStringList top =
      QDir(staging).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  if (allow_single_program && top == QStringList{exe} && QFileInfo(QDir(staging).filePath(exe)).isFile()) return true;
  if (!top.contains(app_name) || !QFileInfo(QDir(staging).filePath(app_name)).isDir())
    return refuse(
        QStringLiteral("it holds no folder \"%1/\" (found: %2)")
            .arg(app_name, top.isEmpty() ? QStringLiteral("nothing") : top.mid(0, 5).join(QStringLiteral(", "))));
  QStringList beside = top;
  beside.removeAll(app_name);
  if (!beside.isEmpty())
    return refuse(QStringLiteral("it holds %1 beside \"%2/\"; the client would not install them")
                      .arg(beside.mid(0, 5).join(QStringLiteral(", ")), app_name));
  const QFileInfo program(QDir(staging).filePath(app_name + QStringLiteral("/") + exe));
  if (!program.isFile()) return refuse(QStringLiteral("\"%1/%2\" is missing").arg(app_name, exe));
  if (platform != u"win" && !program.isExecutable())
    return refuse(QStringLiteral("\"%1/%2\" is not executable").arg(app_name, exe));
  return true;
}

}  // namespace

QStringList release_runtime_files(const QString &app_name, const QString &platform) {
  // build/bin less what only the build and the tests put there (kelm-make-assets, tst_*;
  // the stand-in is built into build/standin-bin): the program, its two shared libraries
  // and the session library, the install helper, the update configuration, and the
  // folders the program loads its pictures, font and sounds from.
  return {update::executable_name(app_name, platform),
          kSessionLibrary,
          QStringLiteral("libkelm_core.so"),
          QStringLiteral("libkelm_ui_common.so"),
          QStringLiteral("kelm-update-helper"),
          QStringLiteral("client_config.json"),
          QStringLiteral("fonts/"),
          QStringLiteral("images/"),
          QStringLiteral("sounds/")};
}

std::optional<QString> read_version_stamp(const QString &session_library, QString *error) {
  QFile file(session_library);
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot be read"));
    return std::nullopt;
  }
  const QStringList versions = stamped_versions(file.readAll());
  if (versions.size() == 1) return versions.first();
  set_error(error, versions.isEmpty()
                       ? QStringLiteral("carries no version: the build stamps the program's version into the "
                                        "session library, so this is no session library of a KELM build")
                       : QStringLiteral("carries more than one version (%1)").arg(versions.join(QStringLiteral(", "))));
  return std::nullopt;
}

bool check_channel_root(const QString &channel_dir, const SigningKey &root, const SigningKey &app, QStringList *notes,
                        QString *error) {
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
  if (notes && keys->app_public != public_text(app))
    *notes << QStringLiteral("keys.gz now hands down the application key %1 in place of %2")
                  .arg(key_label(app), keys->app_public);
  return true;
}

bool add_version(const AddOptions &options, const SigningKey &root, const SigningKey &app, QString *error,
                 QStringList *notes) {
  QStringList said;
  const auto version = parse_update_version(options.version);
  if (!version)
    return set_error(error,
                     QStringLiteral("%1 is not a version (major.minor.patch.release.number)").arg(options.version));
  const QFileInfo archive(options.archive);
  if (!archive.isFile()) return set_error(error, QStringLiteral("%1 is not a file").arg(options.archive));
  const QString file_name = archive.fileName();
  if (is_channel_file_name(file_name, options.manifest_name))
    return set_error(error, QStringLiteral("%1 is the name of a file of the channel itself (keys.gz, a manifest); "
                                           "name the archive after its version, KELM-x.y.z.tar.gz")
                                .arg(file_name));
  const QDir channel(options.channel_dir);

  // Everything is checked before anything is written.
  if (!check_channel_root(options.channel_dir, root, app, &said, error)) return false;
  Json manifest = read_manifest(options.channel_dir, options.manifest_name, error);
  if (manifest.is_null()) return false;

  const std::string app_name = to_std(options.app_name);
  const std::string platform = to_std(options.platform);
  const QString patch_name = QStringLiteral("%1-%2-%3.patch").arg(options.app_name, options.version, options.platform);

  // The same version may be listed under another spelling ("1.0.01.2.0").
  QString listed_as;
  QStringList replaced_files;
  if (manifest["updates"].contains(app_name)) {
    for (const auto &[text, platforms] : manifest["updates"][app_name].items()) {
      const auto other = parse_update_version(to_q(text));
      if (!other || *other != *version || !platforms.is_object() || !platforms.contains(platform)) continue;
      listed_as = to_q(text);
      for (const char *member : {"filename", "patch_name"}) {
        if (platforms[platform].contains(member) && platforms[platform][member].is_string())
          replaced_files << to_q(platforms[platform][member].get<std::string>());
      }
    }
  }
  if (!listed_as.isEmpty()) {
    if (!options.replace)
      return set_error(error, QStringLiteral("version %1 is already published for %2 (%3); publish the next "
                                             "version, or give --replace to replace it")
                                  .arg(listed_as, options.platform, replaced_files.join(QStringLiteral(", "))));
    said << QStringLiteral("replaces version %1 for %2 (%3)")
                .arg(listed_as, options.platform, replaced_files.join(QStringLiteral(", ")));
  }
  // A file name another version lists stays that version's, even with --replace: new
  // bytes under its name would fail its hash. A file no version lists is replaced only
  // when asked, unless it holds the archive's bytes already (placed there by hand).
  const QMap<QString, QString> listed = listed_files(manifest);
  QStringList new_files{file_name};
  if (options.with_patch) new_files << patch_name;
  for (const QString &name : new_files) {
    const QString owner = listed.value(name);
    if (!owner.isEmpty() && !replaced_files.contains(name))
      return set_error(error, QStringLiteral("%1 is already published: the channel lists it for version %2. "
                                             "Give the file a name of its own%3")
                                  .arg(name, owner,
                                       options.replace ? QStringLiteral("; --replace replaces only the files of "
                                                                        "the version it publishes")
                                                       : QStringLiteral(", or give --replace with that version")));
    const QFileInfo present(channel.filePath(name));
    if (!present.exists() || replaced_files.contains(name)) continue;
    if (name == file_name && (present.canonicalFilePath() == archive.canonicalFilePath() ||
                              update::file_matches(present.filePath(), archive.size(),
                                                   update::sha256_file_hex(archive.filePath()).value_or(QString()))))
      continue;
    if (!options.replace)
      return set_error(error, QStringLiteral("%1 is already in the channel folder %2 (listed by no version); "
                                             "give --replace to replace it")
                                  .arg(name, options.channel_dir));
    said << QStringLiteral("replaces the file %1 (listed by no version)").arg(name);
  }

  if (options.check_layout) {
    QTemporaryDir staging;
    if (!staging.isValid()) return set_error(error, QStringLiteral("cannot create a temporary folder"));
    if (!unpack_release(options.archive, options.app_name, options.platform, options.allow_single_program,
                        staging.path(), error))
      return false;
    if (options.check_release && !check_release_contents(staging.path(), options, *version, error)) return false;
  }

  if (!QDir().mkpath(options.channel_dir))
    return set_error(error, QStringLiteral("cannot create %1").arg(options.channel_dir));
  PendingFiles pending(channel);
  QString published = channel.filePath(file_name);
  if (QFileInfo(published).canonicalFilePath() != archive.canonicalFilePath()) {
    const auto copy = pending.reserve(file_name);
    QFile::remove(copy.value_or(QString()));
    if (!copy || !QFile::copy(archive.filePath(), *copy))
      return set_error(error, QStringLiteral("cannot copy %1 into %2").arg(file_name, options.channel_dir));
    QFile::setPermissions(*copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    published = *copy;
  }
  const auto hash = update::sha256_file_hex(published);
  if (!hash) return set_error(error, QStringLiteral("cannot read %1").arg(published));

  Json record = Json::object();
  record["filename"] = to_std(file_name);
  record["file_hash"] = to_std(*hash);
  record["file_size"] = QFileInfo(published).size();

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
    const auto patch = pending.reserve(patch_name);
    if (!patch) return set_error(error, QStringLiteral("cannot write %1").arg(channel.filePath(patch_name)));
    if (!run_bsdiff(channel.filePath(previous_file), published, *patch, error)) return false;
    const auto patch_hash = update::sha256_file_hex(*patch);
    if (!patch_hash) return set_error(error, QStringLiteral("cannot read %1").arg(*patch));
    record["patch_name"] = to_std(patch_name);
    record["patch_hash"] = to_std(*patch_hash);
    record["patch_size"] = QFileInfo(*patch).size();
  }
  if (!listed_as.isEmpty()) {
    by_app[to_std(listed_as)].erase(platform);
    if (by_app[to_std(listed_as)].empty()) by_app.erase(to_std(listed_as));
  }
  by_app[to_std(options.version)][platform] = record;

  Json &latest = manifest["latest"][app_name][to_std(channel_of(*version))];
  const auto current = latest.contains(platform) && latest[platform].is_string()
                           ? parse_update_version(to_q(latest[platform].get<std::string>()))
                           : std::nullopt;
  if (!current || !(*version < *current)) latest[platform] = to_std(options.version);

  if (!pending.commit(error) ||
      !write_atomically(channel.filePath(QStringLiteral("keys.gz")), make_keys_file(root, app), error) ||
      !write_atomically(channel.filePath(options.manifest_name), sign_manifest(manifest, app), error))
    return false;
  said << QStringLiteral("published %1 for %2: %3%4; the latest %5 version is %6")
              .arg(options.version, options.platform, file_name,
                   options.with_patch ? QStringLiteral(" and the patch %1").arg(patch_name) : QString(),
                   channel_of(*version), to_q(latest[platform].get<std::string>()));
  if (notes) *notes += said;
  return true;
}

}  // namespace kelm::publish
