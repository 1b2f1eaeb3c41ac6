#include "services/update_client.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <string_view>
#include <vector>

#include "core/canonical_json.h"
#include "core/checked_file.h"
#include "services/bspatch.h"
#include "services/gzip_reader.h"
#include "services/safe_unpack.h"
#include "services/update_crypto.h"
#include "services/update_restart.h"

namespace kelm::update {

QString default_platform_key() {
#ifdef Q_OS_WIN
  return QStringLiteral("win");
#else
  return QStringLiteral("linux");
#endif
}

QString manifest_name(const QString &platform) { return QStringLiteral("versions-%1.gz").arg(platform); }

QString executable_name(const QString &app_name, const QString &platform) {
  return platform == u"win" ? app_name + QStringLiteral(".exe") : app_name;
}

bool is_plain_file_name(const QString &name) {
  if (name.isEmpty() || name.size() > 200 || name == u"." || name == u"..") return false;
  for (QChar c : name) {
    if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  return true;
}

namespace {

std::optional<qint64> size_member(const Json &object, const char *name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(kMaxArchiveBytes)) return std::nullopt;
    return static_cast<qint64>(v);
  }
  const auto v = it->get<std::int64_t>();
  if (v < 0 || v > kMaxArchiveBytes) return std::nullopt;
  return v;
}

std::optional<QString> text_member(const Json &object, const char *name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return to_q(it->get<std::string>());
}

// Writes the download to <target>.part-<pid> as it arrives, while hashing; the caller
// renames it into place once it is whole, synced and verified. Every write is counted (a
// full disk can take part of one without an error), and the last failure is kept with
// its reason: the fetch itself only hears that the sink refused.
class FileSink : public FetchSink {
 public:
  explicit FileSink(QString path) : file_(std::move(path)) {}
  ~FileSink() override {
    if (file_.isOpen()) file_.close();
  }
  bool reset() override {
    hash_ = Sha256();
    size_ = 0;
    if (file_.isOpen()) file_.close();
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered, kOwnerOnlyFile))
      return fail(file_.errorString());
    return true;
  }
  bool write(const char *data, qint64 size) override {
    hash_.add(data, size);
    if (!file_.isOpen()) return false;
    for (qint64 done = 0; done < size;) {
      const qint64 n = file_.write(data + done, size - done);
      if (n <= 0) return fail(file_.errorString());
      done += n;
    }
    size_ += size;
    return true;
  }
  // Syncs and closes the file; true when all that was written is on disk.
  bool finish() {
    if (!file_.isOpen()) return false;
    if (::fsync(file_.handle()) != 0) return fail(qt_error_string(errno));
    if (file_.size() != size_) return fail(QStringLiteral("the disk took only part of it"));
    file_.close();
    if (file_.error() != QFileDevice::NoError) return fail(file_.errorString());
    return true;
  }
  void discard() {
    if (file_.isOpen()) file_.close();
    file_.remove();
  }
  QString hex() { return hash_.hex(); }
  QString path() const { return file_.fileName(); }
  // Why the file could not be written, or empty.
  QString failure() const { return failure_; }

 private:
  bool fail(const QString &why) {
    failure_ = why;
    if (file_.isOpen()) file_.close();
    return false;
  }

  QFile file_;
  Sha256 hash_;
  qint64 size_ = 0;
  QString failure_;
};

}  // namespace

std::optional<KeysFile> parse_keys_file(const QByteArray &gz, QString *inflate_error) {
  if (inflate_error) inflate_error->clear();
  const Inflated text = gunzip(gz, kMaxKeysBytes);
  if (!text.data) {
    if (inflate_error) *inflate_error = text.error;
    return std::nullopt;
  }
  const auto doc = parse_json(*text.data);
  if (!doc || !doc->is_object()) return std::nullopt;
  const auto app_public = text_member(*doc, "app_public");
  const auto signature = text_member(*doc, "signature");
  if (!app_public || !signature) return std::nullopt;
  KeysFile keys;
  keys.app_public = *app_public;
  keys.signature = decode_base64_nopad(*signature);
  const auto generation = doc->find("generation");
  const auto generation_signature = doc->find("generation_signature");
  const auto previous = doc->find("previous_manifests");
  if (generation == doc->end() && generation_signature == doc->end() && previous == doc->end()) return keys;
  keys.generation_malformed = true;
  if (generation == doc->end() || !generation->is_number_integer() || generation_signature == doc->end() ||
      !generation_signature->is_string())
    return keys;
  if (generation->is_number_unsigned() ? generation->get<std::uint64_t>() >
                                             static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
                                       : generation->get<std::int64_t>() < 0)
    return keys;
  keys.generation = generation->get<qint64>();
  if (previous != doc->end()) {
    if (!previous->is_array() || previous->size() > static_cast<std::size_t>(kMaxPreviousManifests)) return keys;
    for (const Json &digest : *previous) {
      if (!digest.is_string() || !is_hash_text(to_q(digest.get<std::string>()))) return keys;
      keys.previous_manifests << to_q(digest.get<std::string>());
    }
  }
  keys.generation_signature = decode_base64_nopad(to_q(generation_signature->get<std::string>()));
  keys.generation_malformed = !keys.generation_signature;
  return keys;
}

QByteArray keys_generation_statement(const QString &app_public, qint64 generation, const QStringList &previous) {
  QByteArray text = "KELM key file generation\n" + QByteArray::number(generation) + '\n' + app_public.toUtf8();
  for (const QString &digest : previous) text += '\n' + digest.toLatin1();
  return text;
}

VerifiedManifest verify_manifest(const QByteArray &inflated, const KeysFile &keys) {
  VerifiedManifest out;
  auto doc = parse_json(inflated);
  if (!doc || !doc->is_object()) {
    out.fault = ManifestFault::NotAnObject;
    return out;
  }
  const auto signature = text_member(*doc, "signature");
  if (!signature) {
    out.fault = ManifestFault::Unsigned;
    return out;
  }
  doc->erase("signature");
  std::string canonical;
  try {
    canonical = canonical_json(*doc);
  } catch (const std::exception &) {
    out.fault = ManifestFault::NotUtf8;
    return out;
  }
  const QByteArray text = QByteArray::fromStdString(canonical);
  out.digest = sha256_hex(text);
  const auto signature_bytes = decode_base64_nopad(*signature);
  const auto app_key = decode_base64_nopad(keys.app_public);
  const bool signed_by_key = signature_bytes && app_key && ed25519_verify(*app_key, text, *signature_bytes);
  if (!signed_by_key && !keys.previous_manifests.contains(out.digest)) {
    out.fault = ManifestFault::DoesNotVerify;
    return out;
  }
  out.doc = std::move(*doc);
  return out;
}

Manifest Manifest::from_json(const Json &doc) {
  Manifest manifest;
  if (const auto serial = doc.find("serial"); serial != doc.end() && serial->is_number_integer()) {
    if (serial->is_number_unsigned())
      manifest.serial = static_cast<qint64>(std::min<std::uint64_t>(serial->get<std::uint64_t>(),
                                                                    std::numeric_limits<qint64>::max()));
    else
      manifest.serial = std::max<std::int64_t>(serial->get<std::int64_t>(), 0);
  }
  const auto objects = [](const Json &object, const char *name) -> const Json * {
    const auto it = object.find(name);
    return it != object.end() && it->is_object() ? &*it : nullptr;
  };
  if (const Json *latest = objects(doc, "latest")) {
    for (const auto &[app, channels] : latest->items()) {
      if (!channels.is_object()) continue;
      auto &by_channel = manifest.latest[to_q(app)];
      for (const auto &[channel, platforms] : channels.items()) {
        if (!platforms.is_object()) continue;
        auto &by_platform = by_channel[to_q(channel)];
        for (const auto &[platform, text] : platforms.items())
          by_platform[to_q(platform)] = text.is_string() ? std::optional(to_q(text.get<std::string>())) : std::nullopt;
      }
    }
  }
  if (const Json *updates = objects(doc, "updates")) {
    for (const auto &[app, versions] : updates->items()) {
      if (!versions.is_object()) continue;
      auto &by_version = manifest.updates[to_q(app)];
      for (const auto &[version, platforms] : versions.items()) {
        auto &by_platform = by_version[to_q(version)];
        if (!platforms.is_object()) continue;
        for (const auto &[platform, entry] : platforms.items()) {
          std::optional<UpdateRecord> &slot = by_platform[to_q(platform)];
          if (!entry.is_object()) continue;
          const auto filename = text_member(entry, "filename");
          const auto hash = text_member(entry, "file_hash");
          const auto size = size_member(entry, "file_size");
          if (!filename || !is_plain_file_name(*filename) || !hash || !size) continue;
          UpdateRecord record;
          record.filename = *filename;
          record.file_hash = *hash;
          record.file_size = *size;
          const auto patch_name = text_member(entry, "patch_name");
          const auto patch_hash = text_member(entry, "patch_hash");
          const auto patch_size = size_member(entry, "patch_size");
          if (patch_name && is_plain_file_name(*patch_name) && patch_hash && patch_size) {
            record.has_patch = true;
            record.patch_name = *patch_name;
            record.patch_hash = *patch_hash;
            record.patch_size = *patch_size;
          }
          slot = record;
        }
      }
    }
  }
  return manifest;
}

std::optional<UpdateRecord> Manifest::record(const QString &app, const QString &version,
                                             const QString &platform) const {
  const auto by_app = updates.find(app);
  if (by_app == updates.end()) return std::nullopt;
  const auto by_version = by_app->second.find(version);
  if (by_version == by_app->second.end()) return std::nullopt;
  const auto entry = by_version->second.find(platform);
  if (entry == by_version->second.end()) return std::nullopt;
  return entry->second;
}

QStringList Manifest::versions(const QString &app) const {
  QStringList texts;
  if (const auto by_app = updates.find(app); by_app != updates.end()) {
    for (const auto &[text, platforms] : by_app->second) texts << text;
  }
  return texts;
}

QString part_name(const QString &target) {
  return QStringLiteral("%1.part-%2").arg(target).arg(QCoreApplication::applicationPid());
}

bool is_part_of_other_live_process(const QString &file_name) {
  const qsizetype at = file_name.lastIndexOf(QStringLiteral(".part-"));
  if (at < 0) return false;
  bool ok = false;
  const qint64 pid = file_name.mid(at + 6).toLongLong(&ok);
  if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid()) return false;
  // Signal 0 only asks whether the process is there; EPERM means it is, as another user's.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// ---------------------------------------------------------------- metadata and check

UpdateClient::UpdateClient(ClientOptions options) : options_(std::move(options)) {
  options_.fetch.retries = options_.config.MAX_DOWNLOAD_RETRIES;
  options_.fetch.verify_cert = options_.config.VERIFY_SERVER_CERT;
  usable_ = load_metadata();
}

bool UpdateClient::load_metadata() {
  const auto fail = [this](const QString &why) {
    reason_ = why;
    return false;
  };
  if (!crypto_ready()) return fail(QStringLiteral("libsodium cannot be used"));
  const auto root_key = decode_base64_nopad(options_.config.PUBLIC_KEY);
  if (!root_key || !ed25519_public_key_valid(*root_key))
    return fail(QStringLiteral("PUBLIC_KEY in client_config.json is not an Ed25519 public key"));

  // One time limit for everything the check fetches: the user waits for it.
  Fetcher fetcher(options_.config.UPDATE_URLS, options_.fetch);
  fetcher.set_deadline(QDeadlineTimer(std::max(0, options_.check_time_limit_ms)));
  const auto out_of_time = [&](const QString &name, const QString &why) {
    return fail(QStringLiteral("The update server did not answer in time: the check gives up after %1 s (%2: %3)")
                    .arg((options_.check_time_limit_ms + 999) / 1000)
                    .arg(name, why));
  };
  BufferSink keys_sink;
  const FetchResult keys_fetch = fetcher.fetch(QStringLiteral("keys.gz"), keys_sink, kMaxKeysBytes);
  abandoned_ = keys_fetch.cancelled;
  if (keys_fetch.out_of_time) return out_of_time(QStringLiteral("keys.gz"), keys_fetch.error);
  if (!keys_fetch.ok)
    return fail(QStringLiteral("The update server could not be reached (keys.gz: %1)").arg(keys_fetch.error));
  if (options_.on_fetch) options_.on_fetch(QStringLiteral("keys.gz"));
  QString inflate_error;
  const auto keys = parse_keys_file(keys_sink.data, &inflate_error);
  if (!keys)
    return fail(inflate_error.isEmpty() ? QStringLiteral("keys.gz is not a key file")
                                        : QStringLiteral("keys.gz: %1").arg(inflate_error));
  if (!keys->signature || !ed25519_verify(*root_key, keys->app_public.toUtf8(), *keys->signature))
    return fail(QStringLiteral("keys.gz is not signed by the trusted root key"));
  // A generation the root key did not sign is no generation: a key file changed by hand, or
  // one whose generation was raised to pass for a newer one.
  if (keys->generation_malformed)
    return fail(QStringLiteral("keys.gz is not a key file: its generation is not of its form"));
  if (keys->generation_signature &&
      !ed25519_verify(*root_key,
                      keys_generation_statement(keys->app_public, keys->generation, keys->previous_manifests),
                      *keys->generation_signature))
    return fail(QStringLiteral("keys.gz is not signed by the trusted root key (its generation)"));
  const auto app_key = decode_base64_nopad(keys->app_public);
  if (!app_key || !ed25519_public_key_valid(*app_key))
    return fail(QStringLiteral("keys.gz holds no valid application key"));

  // The platform's own manifest, else the general one.
  std::optional<QByteArray> manifest_text;
  QStringList errors;
  for (const QString &name : {manifest_name(options_.platform), QStringLiteral("versions.gz")}) {
    BufferSink sink;
    const FetchResult got = fetcher.fetch(name, sink, kMaxManifestBytes);
    if (got.cancelled) {
      abandoned_ = true;
      return fail(QStringLiteral("cancelled"));
    }
    if (got.out_of_time) return out_of_time(name, got.error);
    if (!got.ok) {
      errors << QStringLiteral("%1: %2").arg(name, got.error);
      continue;
    }
    if (options_.on_fetch) options_.on_fetch(name);
    Inflated inflated = gunzip(sink.data, kMaxManifestInflated);
    if (!inflated.data) {
      errors << QStringLiteral("%1: %2").arg(name, inflated.error);
      continue;
    }
    manifest_text = std::move(inflated.data);
    break;
  }
  if (!manifest_text)
    return fail(QStringLiteral("No version manifest could be read (%1)").arg(errors.join(QStringLiteral("; "))));
  const VerifiedManifest verified = verify_manifest(*manifest_text, *keys);
  switch (verified.fault) {
    case ManifestFault::None: break;
    case ManifestFault::NotAnObject: return fail(QStringLiteral("The version manifest is not a JSON object"));
    case ManifestFault::Unsigned: return fail(QStringLiteral("The version manifest is not signed"));
    case ManifestFault::NotUtf8:
    case ManifestFault::DoesNotVerify: return fail(QStringLiteral("The version manifest's signature does not verify"));
  }
  manifest_ = Manifest::from_json(verified.doc);
  manifest_.digest = verified.digest;
  return options_.program_dir.isEmpty() || judge_channel(*keys);
}

void UpdateClient::records_not_kept(const QString &why) {
  if (!records_unkept_.isEmpty()) return;
  records_unkept_ = QStringLiteral("The update record %1 cannot be kept (%2): until it can, an older list of "
                                   "versions served again (a mirror that is no longer updated, an old file) cannot "
                                   "be told from the current one.")
                        .arg(channel_mark_path(options_.data_dir, options_.program_dir), why);
  records_unkept_told_ = note_channel_unkept(options_.data_dir, options_.program_dir, records_unkept_);
}

bool UpdateClient::judge_channel(const KeysFile &keys) {
  QString unreadable;
  auto mark = read_channel_mark(options_.data_dir, options_.program_dir, &unreadable);
  if (!unreadable.isEmpty()) records_not_kept(unreadable);
  const auto keep = [&](const ChannelMark &next) {
    QString why;
    if (write_channel_mark(options_.data_dir, options_.program_dir, next, &why)) {
      if (unreadable.isEmpty()) clear_channel_unkept(options_.data_dir, options_.program_dir);
    } else {
      records_not_kept(why);
    }
  };
  // Older: a key file of a lower generation, another application key under the same
  // generation (only keys from before generations, all of generation 0, rotate without
  // one), or a lower serial under the same generation and key.
  QString older;
  if (mark && keys.generation < mark->generation)
    older = QStringLiteral("its keys.gz is of generation %1, after generation %2").arg(keys.generation).arg(mark->generation);
  else if (mark && keys.generation == mark->generation && mark->app_key != keys.app_public && keys.generation != 0)
    older = QStringLiteral("its keys.gz hands down another application key under the same generation %1")
                .arg(keys.generation);
  else if (mark && keys.generation == mark->generation && mark->app_key == keys.app_public &&
           manifest_.serial < mark->serial)
    older = QStringLiteral("its manifest has serial %1, after serial %2").arg(manifest_.serial).arg(mark->serial);
  if (!older.isEmpty()) {
    stale_ = true;
    stale_seen_before_ = mark->stale_serial == manifest_.serial && mark->stale_generation == keys.generation;
    reason_ = QStringLiteral("The update server serves an older list of versions than this installation accepted "
                             "before (%1): a mirror that is no longer updated, or an old file served again. Nothing "
                             "is taken from it.")
                  .arg(older);
    mark->stale_serial = manifest_.serial;
    mark->stale_generation = keys.generation;
    // Not written: the same refusal is told again at the next check, nothing worse.
    keep(*mark);
    return false;
  }
  // The first check of this folder and a higher generation start afresh: serials count one
  // key's manifests within one generation. Not written (a full disk): said once, and the
  // next check compares with the older mark.
  ChannelMark next;
  next.app_key = keys.app_public;
  next.serial = manifest_.serial;
  next.generation = keys.generation;
  keep(next);
  return true;
}

CheckResult UpdateClient::check(const QString &app_name, const QString &current_version) const {
  CheckResult result;
  result.records_unkept = records_unkept_;
  result.records_unkept_told = records_unkept_told_;
  if (!usable_) {
    if (abandoned_) result.status = CheckStatus::Abandoned;
    if (stale_) result.status = CheckStatus::Stale;
    result.stale_seen_before = stale_seen_before_;
    result.reason = reason_;
    return result;
  }
  const auto current = parse_program_version(current_version);
  if (!current) {
    result.reason = QStringLiteral("The current version \"%1\" is not a version").arg(current_version);
    return result;
  }
  std::optional<QString> listed;
  if (const auto by_app = manifest_.latest.find(app_name); by_app != manifest_.latest.end()) {
    // Every version listed for the application must read as one, on every channel.
    for (const auto &[channel, platforms] : by_app->second) {
      for (const auto &[platform, text] : platforms) {
        if (!text || !parse_update_version(*text)) {
          result.reason = QStringLiteral("The manifest lists a version of %1 that is not a version").arg(app_name);
          return result;
        }
        if (channel == u"stable" && platform == options_.platform) listed = text;
      }
    }
  }
  if (!listed) {
    result.status = CheckStatus::Latest;
    return result;
  }
  const QString text = *listed;
  const UpdateVersion latest = *parse_update_version(text);
  if (!is_newer_release(latest, *current)) {
    result.status = CheckStatus::Latest;
    return result;
  }
  result.status = CheckStatus::Update;
  result.version = text;
  result.manifest_digest = manifest_.digest;
  result.update = std::make_shared<AppUpdate>(options_, manifest_, app_name, *current, text, latest);
  return result;
}

// ---------------------------------------------------------------- download

namespace {

// Binary units, one decimal above a mebibyte; locale-independent.
QString size_text(qint64 bytes) {
  constexpr qint64 kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  const auto tenths = [&](qint64 unit, const char *name) {
    const qint64 t = (bytes / unit) * 10 + (bytes % unit) * 10 / unit;
    return QStringLiteral("%1.%2 %3").arg(t / 10).arg(t % 10).arg(QLatin1String(name));
  };
  if (bytes >= kGiB) return tenths(kGiB, "GiB");
  if (bytes >= kMiB) return tenths(kMiB, "MiB");
  if (bytes >= kKiB) return QStringLiteral("%1 KiB").arg(bytes / kKiB);
  return QStringLiteral("%1 bytes").arg(bytes);
}

}  // namespace

qint64 unpacked_estimate(qint64 archive_bytes) {
  // Nothing before the unpacking tells how large the unpacked program is (the manifest
  // lists the archive only), so it is estimated, within the bound unpacking keeps to.
  qint64 unpacked = 0;
  if (__builtin_mul_overflow(std::max<qint64>(archive_bytes, 0), kUnpackedPerArchiveByte, &unpacked))
    return UnpackLimits{}.max_total_bytes;
  return std::min(unpacked, UnpackLimits{}.max_total_bytes);
}

namespace {

// The nearest folder of `path` that exists (itself, or the one it would be made in).
QByteArray existing_folder(const QString &path) {
  QString at = QDir::cleanPath(QDir(path).absolutePath());
  for (;;) {
    struct stat st {};
    if (::stat(QFile::encodeName(at).constData(), &st) == 0 || at == u"/") return QFile::encodeName(at);
    at = QFileInfo(at).path();
  }
}

// The free space (for this user) and the block size of the disk `folder` is on.
std::optional<std::pair<qint64, qint64>> free_space(const QByteArray &folder) {
  struct statvfs disk {};
  if (::statvfs(folder.constData(), &disk) != 0) return std::nullopt;
  qint64 free = 0;
  if (__builtin_mul_overflow(static_cast<qint64>(disk.f_bavail), static_cast<qint64>(disk.f_frsize), &free))
    free = std::numeric_limits<qint64>::max();
  return std::pair{free, std::max<qint64>(static_cast<qint64>(disk.f_frsize), 1)};
}

qint64 saturated_add(qint64 a, qint64 b) {
  qint64 sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

qint64 rounded_up(qint64 bytes, qint64 block) {
  const qint64 blocks = bytes / block + (bytes % block != 0 ? 1 : 0);
  qint64 out = 0;
  return __builtin_mul_overflow(blocks, block, &out) ? std::numeric_limits<qint64>::max() : out;
}

qint64 tree_room(const QByteArray &folder, qint64 block) {
  qint64 total = 0;
  DIR *dir = ::opendir(folder.constData());
  if (!dir) return 0;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    const QByteArray path = folder + '/' + entry->d_name;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      total = saturated_add(total, saturated_add(block, tree_room(path, block)));
    else if (S_ISREG(st.st_mode))
      total = saturated_add(total, rounded_up(st.st_size, block));
    else if (S_ISLNK(st.st_mode))
      total = saturated_add(total, block);
  }
  ::closedir(dir);
  return total;
}

}  // namespace

qint64 copy_room(const QString &folder) {
  const QByteArray path = QFile::encodeName(folder);
  const auto disk = free_space(path);
  return tree_room(path, disk ? disk->second : 4096);
}

namespace {

qint64 overlay_tree_room(const QByteArray &from, const QByteArray &over, qint64 block) {
  struct stat source {}, target{};
  if (::lstat(from.constData(), &source) != 0) return 0;
  const bool replaces = ::lstat(over.constData(), &target) == 0;
  if (S_ISREG(source.st_mode)) {
    // The file it replaces goes first.
    const qint64 old = replaces && S_ISREG(target.st_mode) ? rounded_up(target.st_size, block) : 0;
    return std::max<qint64>(rounded_up(source.st_size, block) - old, 0);
  }
  if (!S_ISDIR(source.st_mode)) return 0;
  qint64 total = replaces && S_ISDIR(target.st_mode) ? 0 : block;
  DIR *dir = ::opendir(from.constData());
  if (!dir) return total;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    total = saturated_add(total, overlay_tree_room(from + '/' + entry->d_name, over + '/' + entry->d_name, block));
  }
  ::closedir(dir);
  return total;
}

}  // namespace

qint64 overlay_room(const QString &from, const QString &over) {
  const QByteArray target = QFile::encodeName(over);
  const auto disk = free_space(existing_folder(over));
  return overlay_tree_room(QFile::encodeName(from), target, disk ? disk->second : 4096);
}

QString room_shortfall(const QList<RoomNeed> &needs) {
  struct Disk {
    QStringList folders;
    QStringList parts;
    qint64 needed = 0;
    qint64 free = 0;
  };
  std::vector<std::pair<dev_t, Disk>> disks;  // in the order the needs name them
  for (const RoomNeed &need : needs) {
    const QByteArray existing = existing_folder(need.folder);
    struct stat st {};
    const auto space = free_space(existing);
    if (!space || ::stat(existing.constData(), &st) != 0) continue;
    auto it = std::find_if(disks.begin(), disks.end(), [&](const auto &d) { return d.first == st.st_dev; });
    if (it == disks.end()) {
      disks.push_back({st.st_dev, Disk{}});
      it = std::prev(disks.end());
      it->second.free = space->first;
    }
    Disk &disk = it->second;
    const QString folder = QDir::cleanPath(QDir(need.folder).absolutePath());
    if (!disk.folders.contains(folder)) disk.folders << folder;
    disk.parts << need.what.arg(size_text(need.bytes));
    disk.needed = saturated_add(disk.needed, std::max<qint64>(need.bytes, 0));
  }
  QStringList short_of;
  for (auto &[device, disk] : disks) {
    if (disk.needed <= disk.free) continue;
    // A folder inside another one named is on the same disk: the outer one names both.
    QStringList named;
    for (const QString &folder : std::as_const(disk.folders)) {
      const bool inside = std::any_of(disk.folders.cbegin(), disk.folders.cend(), [&](const QString &other) {
        return other != folder && folder.startsWith(other == u"/" ? other : other + u'/');
      });
      if (!inside) named << folder;
    }
    QString needed = size_text(disk.needed), free = size_text(disk.free);
    // Close to the bound both may round to one text: the bytes tell them apart.
    if (needed == free) {
      needed += QStringLiteral(" (%1 bytes)").arg(disk.needed);
      free += QStringLiteral(" (%1 bytes)").arg(disk.free);
    }
    short_of << QStringLiteral("Not enough free space for the update in %1: it needs %2 (%3), and %4 are free")
                    .arg(named.join(QStringLiteral(" and ")), needed, disk.parts.join(QStringLiteral(", ")), free);
  }
  return short_of.join(QStringLiteral("; "));
}

AppUpdate::AppUpdate(ClientOptions options, Manifest manifest, QString app_name, UpdateVersion current,
                     QString latest_text, UpdateVersion latest)
    : options_(std::move(options)),
      manifest_(std::move(manifest)),
      app_name_(std::move(app_name)),
      current_(current),
      latest_text_(std::move(latest_text)),
      latest_(latest) {}

std::optional<AppUpdate::Record> AppUpdate::record_for(const QString &version_text) const {
  if (!parse_update_version(version_text)) return std::nullopt;
  return manifest_.record(app_name_, version_text, options_.platform);
}

QString AppUpdate::archive_path_of(const Record &record) const {
  return QDir(options_.data_dir).filePath(QStringLiteral("archives/") + record.filename);
}

QString AppUpdate::archive_path() const {
  const auto record = record_for(latest_text_);
  return record ? archive_path_of(*record) : QString();
}

QString AppUpdate::archive_hash() const {
  const auto record = record_for(latest_text_);
  return record ? record->file_hash : QString();
}

namespace {

std::optional<std::tuple<qint64, qint64, qint64, qint64>> file_identity(const QString &path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return std::tuple<qint64, qint64, qint64, qint64>{
      st.st_size, static_cast<qint64>(st.st_dev), static_cast<qint64>(st.st_ino),
      static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace

QList<RoomNeed> AppUpdate::install_needs(const Record &record, const QString &program_dir) const {
  const qint64 unpacked = unpacked_estimate(record.file_size);
  QList<RoomNeed> needs{{options_.data_dir, unpacked, QStringLiteral("about %1 to unpack it")}};
  // The new program folder is built beside the installed one: a copy of it, with the new
  // version's files laid over the copy. Those replace the installed version's files of the
  // same names, which go first: until the archive is unpacked (and the exact figure is
  // weighed), the new version takes room of its own only where it is larger than the
  // installed one. Counting it whole would refuse an update that fits.
  const QString program = QFileInfo(program_dir).canonicalFilePath();
  if (program_dir.isEmpty() || program.isEmpty() || !QFileInfo(program).isDir()) return needs;
  const qint64 copy = copy_room(program);
  needs.append({program, copy, QStringLiteral("%1 for a copy of the program folder")});
  if (unpacked > copy)
    needs.append({program, unpacked - copy, QStringLiteral("about %1 more for the new version's files")});
  return needs;
}

bool AppUpdate::is_downloaded() const {
  if (downloading_.load()) return false;
  const auto record = record_for(latest_text_);
  return record && archive_verified(*record);
}

void AppUpdate::remember_verified(const QString &path) const {
  const auto identity = file_identity(path);
  const std::lock_guard<std::mutex> guard(verified_mutex_);
  if (identity)
    verified_ = FileIdentity{path, *identity};
  else
    verified_.reset();
}

bool AppUpdate::archive_verified(const Record &record) const {
  const QString path = archive_path_of(record);
  const auto before = file_identity(path);
  if (!before) return false;
  {
    const std::lock_guard<std::mutex> guard(verified_mutex_);
    if (verified_ && verified_->path == path && verified_->identity == *before) return true;
  }
  if (!file_matches(path, record.file_size, record.file_hash)) return false;
  // Only when nothing changed while it was read.
  if (file_identity(path) == before) {
    const std::lock_guard<std::mutex> guard(verified_mutex_);
    verified_ = FileIdentity{path, *before};
  }
  return true;
}

DownloadResult AppUpdate::download(const ProgressFn &progress, const std::atomic<bool> *cancel) {
  struct Running {
    std::atomic<bool> &flag;
    explicit Running(std::atomic<bool> &f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(downloading_);

  DownloadResult result;
  const auto record = record_for(latest_text_);
  if (!record) {
    result.error = QStringLiteral("The manifest lists no archive of %1").arg(latest_text_);
    return result;
  }
  // One download at a time for this user: a second process waits, then finds the
  // archive in place.
  if (!QDir().mkpath(options_.data_dir)) {
    result.error = QStringLiteral("Cannot create %1").arg(options_.data_dir);
    return result;
  }
  QString lock_error;
  const auto lock = wait_for_lock(update_lock_path(options_.data_dir), cancel, options_.lock_wait_ms, &lock_error);
  if (!lock) {
    result.cancelled = cancel && cancel->load();
    result.error = lock_error;
    return result;
  }
  if (!is_hash_text(record->file_hash)) {
    result.error = QStringLiteral("The manifest lists no valid SHA-256 of the archive");
    return result;
  }
  const QString archives = QDir(options_.data_dir).filePath(QStringLiteral("archives"));
  if (!QDir().mkpath(archives)) {
    result.error = QStringLiteral("Cannot create %1").arg(archives);
    return result;
  }
  const QString target = archive_path_of(*record);
  if (archive_verified(*record)) {
    result.ok = true;
    keep_only_current_archives(*record);
    return result;
  }
  // A signed size the disk cannot take would only fill it (for every other program too)
  // before failing: weighed before anything is fetched or written, with all the install
  // writes after it.
  QList<RoomNeed> needs{{archives, record->file_size, QStringLiteral("%1 for the archive")}};
  needs += install_needs(*record, options_.program_dir);
  if (const QString short_of = room_shortfall(needs); !short_of.isEmpty()) {
    result.error = short_of;
    return result;
  }

  const DownloadResult patched = try_patches(*record, progress, cancel);
  if (patched.ok || patched.cancelled) {
    if (patched.ok) keep_only_current_archives(*record);
    return patched;
  }

  FileSink sink(part_name(target));
  const auto on_bytes = [&](qint64 received, qint64 announced) {
    if (!progress) return;
    ProgressReport report;
    if (announced > 0)
      report.percent = std::clamp(100.0 * static_cast<double>(received) / static_cast<double>(announced), 0.0, 100.0);
    progress(report);
  };
  const FetchResult got =
      fetcher_for_download().fetch(record->filename, sink, record->file_size, record->file_size, on_bytes, cancel);
  const bool written = got.ok && sink.finish();
  if (!written) {
    sink.discard();
    result.cancelled = got.cancelled;
    // A download the disk would not take is told as that, with the system's reason,
    // not as the fetch's "cannot write the download" at each address.
    result.error = !got.cancelled && !sink.failure().isEmpty()
                       ? QStringLiteral("Cannot write %1: %2").arg(target, sink.failure())
                       : got.error;
    return result;
  }
  if (options_.on_fetch) options_.on_fetch(record->filename);
  if (sink.hex() != record->file_hash) {
    sink.discard();
    result.refused = true;
    result.error = QStringLiteral("%1 does not match its listed SHA-256").arg(record->filename);
    return result;
  }
  // One rename puts the whole archive in place of any earlier file of that name, which
  // stays until then.
  QString why;
  if (std::rename(QFile::encodeName(sink.path()).constData(), QFile::encodeName(target).constData()) != 0) {
    why = qt_error_string(errno);
    sink.discard();
    result.error = QStringLiteral("Cannot store %1: %2").arg(target, why);
    return result;
  }
  if (!sync_folder(archives, &why)) {
    result.error = QStringLiteral("Cannot store %1: %2").arg(target, why);
    return result;
  }
  remember_verified(target);
  keep_only_current_archives(*record);
  result.ok = true;
  return result;
}

DownloadResult AppUpdate::try_patches(const Record &target, const ProgressFn &progress,
                                      const std::atomic<bool> *cancel) {
  DownloadResult none;
  // The archive of the running version, kept from the update that installed it.
  std::optional<Record> current;
  std::map<UpdateVersion, Record> chain;
  for (const QString &text : manifest_.versions(app_name_)) {
    const auto version = parse_update_version(text);
    if (!version) continue;
    if (*version == current_) current = record_for(text);
    if (!version->stable() || !(*version > current_) || *version > latest_) continue;
    const auto record = record_for(text);
    if (!record || !record->has_patch) return none;  // a step without a patch: no chain
    chain.emplace(*version, *record);
  }
  if (!current || chain.empty() || chain.rbegin()->first != latest_) return none;
  // Each step's output is checked against its listed hash, so the chain ends in the
  // target archive exactly when the last step lists the target's hash.
  if (chain.rbegin()->second.file_hash != target.file_hash) return none;
  const QString old_path = archive_path_of(*current);
  if (!file_matches(old_path, current->file_size, current->file_hash)) return none;
  qint64 total = 0;
  for (const auto &[version, record] : chain) {
    if (__builtin_add_overflow(total, record.patch_size, &total)) return none;
  }
  if (total >= target.file_size) return none;

  // Every patch is fetched and checked before any is applied. Progress is by bytes of
  // all patches together: their sizes are signed.
  std::vector<QByteArray> patches;
  const Fetcher fetcher = fetcher_for_download();
  qint64 done_bytes = 0;
  if (progress) progress(ProgressReport{0.0});
  for (const auto &[version, record] : chain) {
    BufferSink sink;
    const auto on_bytes = [&](qint64 received, qint64) {
      if (!progress || total <= 0) return;
      const double part = static_cast<double>(done_bytes + std::min(received, record.patch_size));
      progress(ProgressReport{std::clamp(100.0 * part / static_cast<double>(total), 0.0, 100.0)});
    };
    const FetchResult got =
        fetcher.fetch(record.patch_name, sink, record.patch_size, record.patch_size, on_bytes, cancel);
    if (got.cancelled) {
      none.cancelled = true;
      none.error = got.error;
      return none;
    }
    if (!got.ok) return none;
    if (options_.on_fetch) options_.on_fetch(record.patch_name);
    if (!is_hash_text(record.patch_hash) || sha256_hex(sink.data) != record.patch_hash) return none;
    patches.push_back(std::move(sink.data));
    done_bytes += record.patch_size;
  }
  // The patches are in; what follows is applying them, which the caller shows as
  // installing.
  if (progress) progress(ProgressReport{std::nullopt, true});

  QFile old_file(old_path);
  if (!old_file.open(QIODevice::ReadOnly)) return none;
  QByteArray data = old_file.read(current->file_size + 1);
  old_file.close();
  // Its hash was checked above; should the file have changed since, the first step's
  // output misses its hash and the chain fails.
  if (data.size() != current->file_size) return none;
  std::size_t index = 0;
  for (const auto &[version, record] : chain) {
    if (cancel && cancel->load()) {
      none.cancelled = true;
      none.error = QStringLiteral("cancelled");
      return none;
    }
    Patched next = bspatch(data, patches[index], record.file_size);
    patches[index] = QByteArray();
    ++index;
    if (!next.data || sha256_hex(*next.data) != record.file_hash) return none;
    data = std::move(*next.data);
  }
  const QString written = archive_path_of(target);
  // A patched archive that cannot be written whole is one more way the patches fail: the
  // complete archive is fetched instead, and a disk that cannot take that either is told
  // with its reason there.
  QString why;
  if (!write_file_checked(written, data, &why)) return none;
  // The last step's output matched the target's hash.
  remember_verified(written);
  DownloadResult done;
  done.ok = true;
  return done;
}

void AppUpdate::keep_only_current_archives(const Record &target) const {
  // The new archive stays (the next update patches it); the running version's too,
  // until an update replaces it. Anything older goes.
  QStringList keep{target.filename};
  for (const QString &text : manifest_.versions(app_name_)) {
    const auto version = parse_update_version(text);
    if (version && *version == current_) {
      if (const auto record = record_for(text)) keep << record->filename;
    }
  }
  QDir archives(QDir(options_.data_dir).filePath(QStringLiteral("archives")));
  for (const QString &name : archives.entryList(QDir::Files | QDir::Hidden)) {
    // A download of another process of this user is still being written.
    if (keep.contains(name) || is_part_of_other_live_process(name)) continue;
    archives.remove(name);
  }
}

}  // namespace kelm::update
