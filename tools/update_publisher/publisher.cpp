#include "publisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include "core/canonical_json.h"
#include "core/checked_file.h"
#include "core/update_version.h"
#include "services/client_config.h"
#include "services/gzip_reader.h"
#include "services/request.h"
#include "services/safe_unpack.h"
#include "services/update_client.h"
#include "services/update_crypto.h"

namespace kelm::publish {
namespace {

// The channel's files are served as static files: readable by the web server as well.
constexpr QFileDevice::Permissions kChannelFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// A member of the signed manifest that counts how often the publisher wrote it. Each add,
// a --replace with the very same archive included, so signs a manifest of its own, and an
// installation can tell that the channel was published anew (an archive repaired on the
// server is fetched again). The client reads "latest" and "updates" only; the signature
// covers every member.
constexpr char kSerialMember[] = "serial";

bool set_error(QString *error, const QString &text) {
  if (error) *error = text;
  return false;
}

// What the system said about the last failed file operation.
QString system_reason() { return QString::fromLocal8Bit(std::strerror(errno)); }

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
    set_error(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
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

// A text member of a manifest record; empty when there is none.
QString text_of(const Json &record, const char *member) {
  return record.is_object() && record.contains(member) && record[member].is_string()
             ? to_q(record[member].get<std::string>())
             : QString();
}

// The files of one add, each written whole (write_file_checked) under a hidden name in the
// channel folder and renamed into place only once all of them are: a refused or failed add
// leaves the channel folder as it was, and no folder where there was none. They go into
// place in the order staged, the manifest last, so that no installation reading the channel
// meanwhile finds the manifest naming a file that is not there yet.
class PendingFiles {
 public:
  explicit PendingFiles(const QString &channel_dir) : channel_(channel_dir) {}
  PendingFiles(const PendingFiles &) = delete;
  PendingFiles &operator=(const PendingFiles &) = delete;
  ~PendingFiles() {
    for (const auto &[staged, final_name] : files_) QFile::remove(staged);
    // Folders made for a channel that got no file go again, the innermost first.
    for (auto it = made_.crbegin(); it != made_.crend(); ++it) QDir().rmdir(*it);
  }

  bool stage(const QString &final_name, const QByteArray &bytes, QString *error) {
    const auto fail = [&](const QString &why) {
      return set_error(error, QStringLiteral("cannot write %1: %2").arg(channel_.filePath(final_name), why));
    };
    if (!make_folder(error)) return false;
    QTemporaryFile reserved(channel_.filePath(QStringLiteral(".%1.XXXXXX").arg(final_name)));
    reserved.setAutoRemove(false);
    if (!reserved.open()) return fail(reserved.errorString());
    files_.append({reserved.fileName(), final_name});
    // The reserved name is made owner-only, and the checked write keeps the mode of the
    // file it replaces: the channel's files are for the web server to read.
    if (!reserved.setPermissions(kChannelFile)) return fail(reserved.errorString());
    reserved.close();
    QString why;
    return write_file_checked(files_.last().first, bytes, &why, kChannelFile) || fail(why);
  }

  bool commit(QString *error) {
    while (!files_.isEmpty()) {
      const auto [staged, final_name] = files_.first();
      const QString final_path = channel_.filePath(final_name);
      if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(final_path).constData()) != 0)
        return set_error(error, QStringLiteral("cannot write %1: %2").arg(final_path, system_reason()));
      files_.removeFirst();
    }
    made_.clear();
    QString why;
    if (!sync_folder(channel_.path(), &why))
      return set_error(error, QStringLiteral("the files are in %1, but the folder cannot be synced to the disk (%2): "
                                             "after a crash some may be missing. Run add again.")
                                  .arg(channel_.path(), why));
    return true;
  }

 private:
  bool make_folder(QString *error) {
    if (ready_) return true;
    QStringList missing;
    for (QString at = QDir::cleanPath(channel_.absolutePath()); !QFileInfo::exists(at); at = QFileInfo(at).path())
      missing.prepend(at);
    if (!QDir().mkpath(channel_.path()))
      return set_error(error, QStringLiteral("cannot create the folder %1").arg(channel_.path()));
    made_ = missing;
    ready_ = true;
    return true;
  }

  QDir channel_;
  QList<std::pair<QString, QString>> files_;
  QStringList made_;
  bool ready_ = false;
};

// What an installation does without a runtime file that a release lacks. It lays the
// release over a copy of its own folder, so it keeps its own copy of the file.
QString missing_file_cause(const QString &entry) {
  if (entry == kSessionLibrary)
    return QStringLiteral("the session library: with the old one the new program starts as the old version and "
                          "updates again at every sign-in");
  if (entry == u"libkelm_core.so" || entry == u"libkelm_ui_common.so")
    return QStringLiteral("a shared library of the program: the new program would load the old version's copy, "
                          "built for another program");
  if (entry == u"kelm-update-helper")
    return QStringLiteral("the install helper: the old one would go on installing every later update");
  if (entry == QLatin1StringView(update::kClientConfigFile))
    return QStringLiteral("the update configuration: the old one stays, and whether this build trusts the "
                          "channel's root key cannot be checked");
  if (entry == u"fonts/") return QStringLiteral("the program's font");
  if (entry == u"images/") return QStringLiteral("the pictures of the windows");
  if (entry == u"sounds/") return QStringLiteral("the sounds the program plays");
  return QStringLiteral("the program itself");
}

// A text from a file of the archive, cut to what a message can show.
QString shown(const QString &text) { return text.size() > 80 ? text.left(80) + QStringLiteral("…") : text; }

// client_config.json of the release trusts the channel's root key, names an address the
// program fetches from and is of the application published: otherwise every installation
// that takes the release would never receive another version, and nothing published on any
// channel could reach it again.
bool check_client_config(const QString &folder, const AddOptions &options, const SigningKey &root, QString *error) {
  const QString name = QFileInfo(options.archive).fileName();
  const QString file = options.app_name + u'/' + QLatin1StringView(update::kClientConfigFile);
  const auto refuse = [&](const QString &what, const QString &mend) {
    return set_error(error, QStringLiteral("%1: %2 %3. %4").arg(name, file, what, mend));
  };
  const QString key_mend = QStringLiteral("Configure the release build with -DKELM_UPDATE_PUBLIC_KEY=%1 (the public "
                                          "key of %2), build it and pack it again.")
                               .arg(public_text(root), root.file.isEmpty() ? QStringLiteral("the root key") : root.file);
  const QString never = QStringLiteral("installations of this release would never receive another version");
  update::ClientConfig config;
  try {
    config = update::load_client_config(QDir(folder).filePath(QLatin1StringView(update::kClientConfigFile)));
  } catch (const update::ConfigError &e) {
    return refuse(QStringLiteral("cannot be used by the program (%1): %2")
                      .arg(QString::fromStdString(e.what()), QStringLiteral("installations of this release could "
                                                                            "not check for updates any more")),
                  QStringLiteral("Pack the client_config.json that the build writes."));
  }
  if (config.PUBLIC_KEY.trimmed().isEmpty())
    return refuse(QStringLiteral("trusts no root key (its PUBLIC_KEY is empty: the build was configured without "
                                 "KELM_UPDATE_PUBLIC_KEY); %1, whatever the channel")
                      .arg(never),
                  key_mend);
  const auto key = update::decode_base64_nopad(config.PUBLIC_KEY);
  if (!key || !update::ed25519_public_key_valid(*key))
    return refuse(QStringLiteral("holds the PUBLIC_KEY \"%1\", which is not an Ed25519 public key; %2")
                      .arg(shown(config.PUBLIC_KEY), never),
                  key_mend);
  if (*key != root.public_key)
    return refuse(QStringLiteral("trusts the root key %1, not this channel's root key %2; %3 from this channel "
                                 "(they would refuse its keys.gz)")
                      .arg(shown(config.PUBLIC_KEY), key_label(root), never),
                  key_mend);
  if (config.APP_NAME != options.app_name)
    return refuse(QStringLiteral("is the configuration of the application \"%1\" (its APP_NAME), not of %2; "
                                 "installations of this release would look for another application's updates")
                      .arg(shown(config.APP_NAME), options.app_name),
                  QStringLiteral("Configure the release build with -DKELM_UPDATE_APP_NAME=%1, build it and pack it "
                                 "again.")
                      .arg(options.app_name));
  const QString address_mend = QStringLiteral("Configure the release build with -DKELM_UPDATE_URLS=<the https "
                                              "addresses this channel is served from>, build it and pack it again.");
  if (config.UPDATE_URLS.isEmpty())
    return refuse(QStringLiteral("names no update address (its UPDATE_URLS is empty); %1").arg(never), address_mend);
  // The client's own address rule, as it applies it to each address.
  QStringList refused;
  for (QString base : config.UPDATE_URLS) {
    base = base.trimmed();
    if (!base.endsWith(u'/')) base += u'/';
    if (request_address_allowed(QUrl(base, QUrl::StrictMode))) return true;
    refused << shown(base);
  }
  return refuse(QStringLiteral("names no update address the program fetches from (%1: it fetches over https, or "
                               "plain http on the same computer only); %2")
                    .arg(refused.mid(0, 3).join(QStringLiteral(", ")), never),
                address_mend);
}

// The runtime folder of an unpacked release holds every file a release must hold, its
// session library is the version given, and its update configuration trusts this channel.
bool check_release_contents(const QString &staging, const AddOptions &options, const UpdateVersion &version,
                            const SigningKey &root, QString *error) {
  const QString name = QFileInfo(options.archive).fileName();
  const QDir folder(QDir(staging).filePath(options.app_name));
  QStringList missing;
  for (const QString &entry : release_runtime_files(options.app_name, options.platform)) {
    const QFileInfo info(folder.filePath(entry));
    if (entry.endsWith(u'/') ? !info.isDir() : !info.isFile())
      missing << QStringLiteral("%1 (%2)").arg(options.app_name + u'/' + entry, missing_file_cause(entry));
  }
  if (!missing.isEmpty())
    return set_error(error, QStringLiteral("%1 lacks %2. An installation keeps its own copy of what a release lacks. "
                                           "Pack the whole runtime folder of the build "
                                           "(scripts/make-release-archive.sh, or the CMake target "
                                           "kelm_release_archive).")
                                .arg(name, missing.join(QStringLiteral("; "))));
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
  return check_client_config(folder.path(), options, root, error);
}

// The version next to `version` on its channel and platform: the highest lower one, or the
// lowest higher one. A patch turns the archive of the version below into its own.
std::optional<std::pair<std::string, UpdateVersion>> neighbour(const Json &by_app, const std::string &platform,
                                                               const UpdateVersion &version, bool above) {
  std::optional<std::pair<std::string, UpdateVersion>> found;
  for (const auto &[text, platforms] : by_app.items()) {
    const auto other = parse_update_version(to_q(text));
    if (!other || !platforms.is_object() || !platforms.contains(platform) || !platforms[platform].is_object())
      continue;
    if (channel_of(*other) != channel_of(version)) continue;
    if (above ? !(version < *other) : !(*other < version)) continue;
    if (found && (above ? !(*other < found->second) : !(found->second < *other))) continue;
    found = std::pair{text, *other};
  }
  return found;
}

// A bsdiff patch from old_file to new_file; bsdiff writes it outside the channel folder,
// and it goes in with the channel's other files.
std::optional<QByteArray> make_patch(const QString &old_file, const QString &new_file, const QString &patch_name,
                                     QString *error) {
  QTemporaryDir work;
  QString why;
  if (!work.isValid()) {
    set_error(error, QStringLiteral("cannot make the patch %1: no temporary folder (%2)").arg(patch_name,
                                                                                              work.errorString()));
    return std::nullopt;
  }
  const QString out = work.filePath(patch_name);
  if (!run_bsdiff(old_file, new_file, out, &why)) {
    set_error(error, QStringLiteral("cannot make the patch %1: %2").arg(patch_name, why));
    return std::nullopt;
  }
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot read the patch %1: %2").arg(patch_name, file.errorString()));
    return std::nullopt;
  }
  return file.readAll();
}

std::optional<QByteArray> read_whole(const QString &path, QString *error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    set_error(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
  }
  return bytes;
}

void set_patch(Json &record, const QString &patch_name, const QByteArray &patch) {
  record["patch_name"] = to_std(patch_name);
  record["patch_hash"] = to_std(update::sha256_hex(patch));
  record["patch_size"] = static_cast<std::int64_t>(patch.size());
}

void drop_patch(Json &record) {
  for (const char *member : {"patch_name", "patch_hash", "patch_size"}) record.erase(member);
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
    set_error(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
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
  // The name is claimed first, in one step with the check that nothing is there; the key
  // then goes in whole over that empty claim, or the claim goes again.
  QFile claim(path);
  if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile)) {
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
      return set_error(error, QStringLiteral("%1 exists; keygen never replaces a key file (installations may trust "
                                             "the key in it). Give another --out, or move the file away first.")
                                  .arg(path));
    return set_error(error, QStringLiteral("cannot write %1: %2").arg(path, claim.errorString()));
  }
  claim.close();
  QString why;
  if (!write_file_checked(path, update::encode_base64_nopad(key.secret).toLatin1() + '\n', &why, kOwnerOnlyFile)) {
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
    set_error(error, QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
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
  // Before any reference into the manifest is taken: a new member moves the others.
  const Json serial = manifest.value(kSerialMember, Json());
  manifest[kSerialMember] =
      (serial.is_number_integer() && serial.get<std::int64_t>() >= 0 ? serial.get<std::int64_t>() : 0) + 1;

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
        if (const QString name = text_of(platforms[platform], member); !name.isEmpty()) replaced_files << name;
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
    if (options.check_release && !check_release_contents(staging.path(), options, *version, root, error))
      return false;
  }

  // The archive's bytes are hashed as they are written into the channel.
  const auto bytes = read_whole(archive.filePath(), error);
  if (!bytes) return false;
  PendingFiles pending(options.channel_dir);
  if (QFileInfo(channel.filePath(file_name)).canonicalFilePath() != archive.canonicalFilePath() &&
      !pending.stage(file_name, *bytes, error))
    return false;

  Json &by_app = manifest["updates"][app_name];
  Json replaced = Json::object();
  if (!listed_as.isEmpty()) {
    replaced = by_app[to_std(listed_as)][platform];
    by_app[to_std(listed_as)].erase(platform);
    if (by_app[to_std(listed_as)].empty()) by_app.erase(to_std(listed_as));
  }
  // Files the channel may list no more once this version is in: removed when it does not.
  QStringList unlisted;
  for (const char *member : {"filename", "patch_name"}) unlisted << text_of(replaced, member);

  Json record = Json::object();
  record["filename"] = to_std(file_name);
  record["file_hash"] = to_std(update::sha256_hex(*bytes));
  record["file_size"] = static_cast<std::int64_t>(bytes->size());
  if (!listed_as.isEmpty() && text_of(replaced, "file_hash") != text_of(record, "file_hash"))
    said << QStringLiteral("installations that took %1 already keep the replaced build (only a higher version "
                           "reaches them), and patch no more from its archive: they fetch the next version's whole "
                           "archive")
                .arg(listed_as);
  if (options.with_patch) {
    // From the latest earlier version of the same channel on the same platform: the client
    // patches the archive it installed last, which is of its own channel.
    if (const auto previous = neighbour(by_app, platform, *version, false)) {
      const QString previous_file = text_of(by_app[previous->first][platform], "filename");
      if (previous_file.isEmpty() || !QFileInfo(channel.filePath(previous_file)).isFile())
        return set_error(error, QStringLiteral("--patch makes the patch from the archive of version %1, %2, and it "
                                               "is not in the channel folder %3. Put it back, or publish %4 "
                                               "without --patch.")
                                    .arg(to_q(previous->first), previous_file, options.channel_dir, options.version));
      const auto patch = make_patch(channel.filePath(previous_file), archive.filePath(), patch_name, error);
      if (!patch || !pending.stage(patch_name, *patch, error)) return false;
      set_patch(record, patch_name, *patch);
    } else {
      said << QStringLiteral("no earlier %1 version to patch from: %2 is published without a patch (the first "
                             "version of a channel has none)")
                  .arg(channel_of(*version), options.version);
    }
  }
  if (const QString old_patch = text_of(replaced, "patch_name"); !old_patch.isEmpty() && !record.contains("patch_name"))
    said << QStringLiteral("%1 has no patch any more (the replaced one had %2; give --patch to make one): "
                           "installations older than it fetch the whole archive")
                .arg(options.version, old_patch);
  by_app[to_std(options.version)][platform] = record;

  // Installations of this version patch to the next one with the next one's patch: made
  // from the archive this version had, it would fail them, so it is made again from this
  // archive and the patch chain stays whole.
  if (const auto next = neighbour(by_app, platform, *version, true)) {
    Json &next_record = by_app[next->first][platform];
    const QString next_patch = text_of(next_record, "patch_name");
    const QString next_file = text_of(next_record, "filename");
    const QString next_version = to_q(next->first);
    if (!next_patch.isEmpty() && !next_file.isEmpty() && QFileInfo(channel.filePath(next_file)).isFile()) {
      const auto patch = make_patch(archive.filePath(), channel.filePath(next_file), next_patch, error);
      if (!patch || !pending.stage(next_patch, *patch, error)) return false;
      set_patch(next_record, next_patch, *patch);
      said << QStringLiteral("the patch %1 of version %2 applies to the archive of %3: made again from the new "
                             "one, so that the patch chain stays whole")
                  .arg(next_patch, next_version, options.version);
    } else if (!next_patch.isEmpty()) {
      drop_patch(next_record);
      unlisted << next_patch;
      said << QStringLiteral("the patch %1 of version %2 applies to the archive of %3 and cannot be made again "
                             "(%2's archive %4 is not in the channel folder): %2 has no patch any more, and "
                             "installations older than it fetch the whole archive")
                  .arg(next_patch, next_version, options.version, next_file);
    }
  }

  Json &latest = manifest["latest"][app_name][to_std(channel_of(*version))];
  const auto current = latest.contains(platform) && latest[platform].is_string()
                           ? parse_update_version(to_q(latest[platform].get<std::string>()))
                           : std::nullopt;
  if (!current || !(*version < *current)) latest[platform] = to_std(options.version);

  // keys.gz is signed afresh only to hand down another application key: the same keys sign
  // the same bytes.
  const QByteArray keys = make_keys_file(root, app);
  const QString keys_path = channel.filePath(QStringLiteral("keys.gz"));
  QString unused;
  if (read_whole(keys_path, &unused).value_or(QByteArray()) != keys &&
      !pending.stage(QStringLiteral("keys.gz"), keys, error))
    return false;
  if (!pending.stage(options.manifest_name, sign_manifest(manifest, app), error) || !pending.commit(error))
    return false;

  const QMap<QString, QString> now_listed = listed_files(manifest);
  for (const QString &name : std::as_const(unlisted)) {
    if (name.isEmpty() || name.contains(u'/') || now_listed.contains(name) ||
        is_channel_file_name(name, options.manifest_name) || !QFileInfo::exists(channel.filePath(name)))
      continue;
    if (QFile::remove(channel.filePath(name)))
      said << QStringLiteral("removed %1 from the channel folder: no version lists it any more").arg(name);
    else
      said << QStringLiteral("%1 is listed by no version any more but cannot be removed: remove it from the channel "
                             "folder by hand")
                  .arg(name);
  }
  said << QStringLiteral("published %1 for %2: %3%4; the latest %5 version is %6")
              .arg(options.version, options.platform, file_name,
                   record.contains("patch_name") ? QStringLiteral(" and the patch %1").arg(patch_name) : QString(),
                   channel_of(*version), to_q(latest[platform].get<std::string>()));
  if (notes) *notes += said;
  return true;
}

}  // namespace kelm::publish
