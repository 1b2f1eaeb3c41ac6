// add_version: one version into a channel, in its steps. Everything that can refuse is
// checked under the channel's lock before anything is staged; staged files go into place
// with the manifest last, and only then are the files no version lists any more removed.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <limits>

#include "channel_files.h"
#include "publisher.h"
#include "publisher_internal.h"
#include "release_check.h"
#include "services/safe_unpack.h"
#include "services/update_client.h"
#include "services/update_crypto.h"

namespace kelm::publish {
namespace {

// A member of the signed manifest that counts how often the publisher wrote it. Each add,
// a --replace with the very same archive included, so signs a manifest of its own, and an
// installation can tell that the channel was published anew (an archive repaired on the
// server is fetched again). The signature covers every member.
constexpr char kSerialMember[] = "serial";

// One add between its steps.
struct Add {
  Add(const AddOptions &options, const UpdateVersion &version)
      : options(options),
        version(version),
        channel(options.channel_dir),
        file_name(QFileInfo(options.archive).fileName()),
        patch_name(QStringLiteral("%1-%2-%3.patch").arg(options.app_name, options.version, options.platform)),
        app(to_std(options.app_name)),
        platform(to_std(options.platform)) {}

  const AddOptions &options;
  UpdateVersion version;
  QDir channel;
  QString file_name;   // the archive's name as given
  QString patch_name;  // the name of this version's patch
  std::string app, platform;
  Json manifest;                   // as it will be signed
  std::optional<update::KeysFile> keys;  // the channel's keys.gz, verified; none in a new channel
  QString archive_hash;            // of the archive published
  QMap<QString, QString> listed;   // the files the served manifest lists, with their versions
  QString listed_as;               // the version's spelling when it is published already
  Json replaced = Json::object();  // its record then
  QStringList unlisted;            // files this add may leave unlisted: removed once it published
  QStringList said;
};

QString kind_of(const Json &value) {
  if (value.is_string()) return QStringLiteral("a text");
  if (value.is_array()) return QStringLiteral("a list");
  if (value.is_number()) return QStringLiteral("a number");
  if (value.is_boolean()) return QStringLiteral("true or false");
  return QStringLiteral("null");
}

// What is wrong with a manifest record as installations read it, or empty: a file name
// that is one plain name, a SHA-256 in lower-case hex and a size within what they take,
// for the archive and, all three or none, for the patch.
QString record_fault(const Json &record) {
  const auto size_fault = [&](const char *member) -> QString {
    const auto it = record.find(member);
    if (it == record.end()) return QStringLiteral("has no \"%1\"").arg(QLatin1StringView(member));
    if (!it->is_number_integer() || (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) ||
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(update::kMaxArchiveBytes))
      return QStringLiteral("has \"%1\" %2, not a size in bytes").arg(QLatin1StringView(member), to_q(it->dump()));
    return {};
  };
  const auto file_fault = [&](const char *name, const char *hash, const char *size) -> QString {
    const QString file = text_of(record, name);
    if (!update::is_plain_file_name(file))
      return QStringLiteral("has \"%1\" %2, not the name of a file in the channel folder")
          .arg(QLatin1StringView(name), to_q(record.value(name, Json()).dump()));
    if (!update::is_hash_text(text_of(record, hash)))
      return QStringLiteral("has \"%1\" %2, not a SHA-256 in lower-case hex")
          .arg(QLatin1StringView(hash), to_q(record.value(hash, Json()).dump()));
    return size_fault(size);
  };
  if (QString wrong = file_fault("filename", "file_hash", "file_size"); !wrong.isEmpty()) return wrong;
  const bool any_patch = record.contains("patch_name") || record.contains("patch_hash") || record.contains("patch_size");
  return any_patch ? file_fault("patch_name", "patch_hash", "patch_size") : QString();
}

// The members add reads and writes are of their kind and the serial can count one up: a
// manifest damaged or edited by hand is refused, naming the member, before anything is
// written.
bool check_manifest(const Json &manifest, const QString &path, QString *error) {
  const auto damaged = [&](const QString &member, const QString &what) {
    return set_error(error, QStringLiteral("%1 is damaged: its %2 %3. Nothing is published: put back the manifest "
                                           "this publisher last wrote (a server's copy will do: add verifies it "
                                           "first), or move it away and give --start-afresh to begin the channel's "
                                           "list again.")
                                .arg(path, member, what));
  };
  for (const char *top : {"updates", "latest"}) {
    const Json &by_app = manifest.at(top);
    QString member = QStringLiteral("\"%1\"").arg(QLatin1StringView(top));
    if (!by_app.is_object()) return damaged(member, QStringLiteral("is %1, not an object").arg(kind_of(by_app)));
    for (const auto &[app, inner] : by_app.items()) {
      const QString app_member = QStringLiteral("%1 → \"%2\"").arg(member, to_q(app));
      if (!inner.is_object()) return damaged(app_member, QStringLiteral("is %1, not an object").arg(kind_of(inner)));
      for (const auto &[key, value] : inner.items()) {
        const QString key_member = QStringLiteral("%1 → \"%2\"").arg(app_member, to_q(key));
        if (!value.is_object()) return damaged(key_member, QStringLiteral("is %1, not an object").arg(kind_of(value)));
        if (top != std::string_view("updates")) continue;
        if (!parse_update_version(to_q(key)))
          return damaged(key_member, QStringLiteral("is not a version (major.minor.patch.release.number)"));
        for (const auto &[platform, record] : value.items()) {
          const QString record_member = QStringLiteral("%1 → \"%2\"").arg(key_member, to_q(platform));
          if (!record.is_object())
            return damaged(record_member, QStringLiteral("is %1, not an object").arg(kind_of(record)));
          if (const QString wrong = record_fault(record); !wrong.isEmpty()) return damaged(record_member, wrong);
        }
      }
    }
  }
  // Each version "latest" names is a version the manifest lists for that platform: an
  // installation offered it finds no archive to fetch.
  for (const auto &[app, channels] : manifest.at("latest").items()) {
    for (const auto &[channel, platforms] : channels.items()) {
      for (const auto &[platform, version] : platforms.items()) {
        const QString member =
            QStringLiteral("\"latest\" → \"%1\" → \"%2\" → \"%3\"").arg(to_q(app), to_q(channel), to_q(platform));
        if (!version.is_string() || !parse_update_version(to_q(version.get<std::string>())))
          return damaged(member, QStringLiteral("is %1, not a version").arg(to_q(version.dump())));
        const Json &listed = manifest.at("updates").value(app, Json::object()).value(version.get<std::string>(),
                                                                                     Json::object());
        if (!listed.contains(platform))
          return damaged(member, QStringLiteral("names %1, which \"updates\" does not list for %2: installations "
                                                "offered it would find no archive")
                                     .arg(to_q(version.get<std::string>()), to_q(platform)));
      }
    }
  }
  const auto serial = manifest.find(kSerialMember);
  if (serial == manifest.end()) return true;
  constexpr auto bound = std::numeric_limits<std::int64_t>::max();
  if (!serial->is_number_integer() || (!serial->is_number_unsigned() && serial->get<std::int64_t>() < 0))
    return damaged(QStringLiteral("\"serial\""),
                   QStringLiteral("is %1, not a count (a whole number from 0)").arg(to_q(serial->dump())));
  if (serial->get<std::uint64_t>() >= static_cast<std::uint64_t>(bound))
    return damaged(QStringLiteral("\"serial\""), QStringLiteral("is %1, the highest a serial can be: it cannot count "
                                                                "one up")
                                                     .arg(to_q(serial->dump())));
  return true;
}

// The files of a channel folder that only a manifest lists (archives and patches), but
// the archive this add publishes, there already with its bytes (what a first add killed
// before its manifest's rename leaves).
QStringList unlisted_archives(const Add &add) {
  // The manifests of the other platforms the folder serves list their own archives: those
  // are no lost list (the first release of another platform meets them).
  QSet<QString> listed_elsewhere;
  const QFileInfoList entries = add.channel.entryInfoList(QDir::Files);
  for (const QFileInfo &entry : entries) {
    if (!add.keys || !is_channel_file_name(entry.fileName(), add.options.manifest_name) ||
        entry.fileName() == u"keys.gz")
      continue;
    Json other;
    QString unused_digest, unused_why;
    if (manifest_verifies(entry.filePath(), *add.keys, &other, &unused_digest, &unused_why) &&
        other.contains("updates"))
      for (const QString &name : listed_files(other).keys()) listed_elsewhere.insert(name);
  }
  QStringList found;
  for (const QFileInfo &entry : entries) {
    const QString name = entry.fileName();
    if (is_channel_file_name(name, add.options.manifest_name) || listed_elsewhere.contains(name)) continue;
    if (!update::archive_kind_for(name) && !name.endsWith(u".patch")) continue;
    if (name == add.file_name &&
        update::file_matches(entry.filePath(), QFileInfo(add.options.archive).size(), add.archive_hash))
      continue;
    found << name;
  }
  return found;
}

// The served manifest, verified as installations verify it and checked, with its serial
// one up. What add builds on it signs again: a manifest changed since it was signed (by
// hand, or a mirror's copy put back) is refused, never re-signed. A channel folder that
// lost its manifest while its archives stay begins again only when asked.
bool read_channel_manifest(Add &add, QString *error) {
  const QString path = add.channel.filePath(add.options.manifest_name);
  const bool present = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
  const QString put_back = QStringLiteral("Put back the manifest this publisher last wrote; a copy from a server "
                                          "will do, as add verifies it the same way and refuses one that was "
                                          "changed.");
  if (present && add.options.start_afresh)
    return set_error(error, QStringLiteral("--start-afresh begins the list of a channel folder that lost its "
                                           "manifest, and %1 is there: nothing is published. Publish without it, or "
                                           "move the manifest away first if its list is to be dropped.")
                                .arg(path));
  if (present) {
    if (!add.keys)
      return set_error(error, QStringLiteral("%1 cannot be verified: the channel folder has no keys.gz, which hands "
                                             "down the key that signed it. Nothing is published. Put back the "
                                             "channel's keys.gz (a server's copy will do: add verifies it against "
                                             "the root key).")
                                  .arg(path));
    QString why, digest;
    if (!manifest_verifies(path, *add.keys, &add.manifest, &digest, &why))
      return set_error(error, QStringLiteral("%1 is not the manifest as it was signed: %2. It was changed since (by "
                                             "hand, or a copy from a server that changed it), and add would sign "
                                             "whatever was changed. Nothing is published. %3")
                                  .arg(path, why, put_back));
    if (!add.manifest.contains("latest")) add.manifest["latest"] = Json::object();
    if (!add.manifest.contains("updates")) add.manifest["updates"] = Json::object();
  } else {
    const QStringList archives = unlisted_archives(add);
    if (!archives.isEmpty() && !add.options.start_afresh)
      return set_error(error, QStringLiteral("%1 is missing, while the channel folder holds %2: the manifest that "
                                             "listed them is lost, and a manifest of %3 alone would hide them from "
                                             "every installation. Nothing is published. %4 Or give --start-afresh to "
                                             "begin the channel's list again with %3.")
                                  .arg(path, archives.mid(0, 5).join(QStringLiteral(", ")), add.options.version,
                                       put_back));
    add.manifest = Json::object();
    add.manifest["latest"] = Json::object();
    add.manifest["updates"] = Json::object();
  }
  if (!check_manifest(add.manifest, path, error)) return false;
  add.listed = listed_files(add.manifest);
  const Json serial = add.manifest.value(kSerialMember, Json());
  add.manifest[kSerialMember] = (serial.is_number_integer() ? serial.get<std::int64_t>() : 0) + 1;
  if (add.options.start_afresh) {
    // Above any serial the lost manifest can have reached (they count adds): every
    // installation takes the new list at its next check, and the lost one served again
    // (a mirror that kept it) is older.
    add.manifest[kSerialMember] = std::max<qint64>(1, QDateTime::currentSecsSinceEpoch());
    add.said << QStringLiteral("the channel starts afresh: its list begins again with %1 (serial %2); installations "
                               "take it at their next check, and the versions only the lost manifest listed are "
                               "offered no more")
                    .arg(add.options.version)
                    .arg(add.manifest[kSerialMember].get<qint64>());
  }
  return true;
}

// Whether the version is published already, under any spelling ("1.0.01.2.0"): replaced
// only when asked.
bool find_replaced(Add &add, QString *error) {
  const Json &by_app = add.manifest["updates"].value(add.app, Json::object());
  QStringList files;
  for (const auto &[text, platforms] : by_app.items()) {
    const auto other = parse_update_version(to_q(text));
    if (!other || *other != add.version || !platforms.contains(add.platform)) continue;
    add.listed_as = to_q(text);
    add.replaced = platforms[add.platform];
    for (const char *member : {"filename", "patch_name"}) {
      if (const QString name = text_of(add.replaced, member); !name.isEmpty()) files << name;
    }
  }
  if (add.listed_as.isEmpty()) return true;
  const QString which = QStringLiteral("%1 for %2 (%3)").arg(add.listed_as, add.options.platform,
                                                             files.join(QStringLiteral(", ")));
  if (!add.options.replace)
    return set_error(error, QStringLiteral("version %1 is already published; publish the next version, or give "
                                           "--replace to replace it")
                                .arg(which));
  add.said << QStringLiteral("replaces version %1").arg(which);
  return true;
}

// A file name another version lists stays that version's, even with --replace. A file no
// version lists is replaced only when asked, unless it holds the archive's bytes already
// (placed there by hand) or it has the name of this version's patch (the publisher's own:
// left by an add that ended before its manifest went in).
bool check_file_names(Add &add, const QString &archive_hash, QString *error) {
  QStringList names{add.file_name};
  if (add.options.with_patch) names << add.patch_name;
  for (const QString &name : names) {
    const QString owner = add.listed.value(name);
    const bool own = text_of(add.replaced, "filename") == name || text_of(add.replaced, "patch_name") == name;
    if (!owner.isEmpty() && !own)
      return set_error(error, QStringLiteral("%1 is already published: the channel lists it for version %2. Give the "
                                             "file a name of its own%3")
                                  .arg(name, owner,
                                       add.options.replace ? QStringLiteral("; --replace replaces only the files of "
                                                                            "the version it publishes")
                                                           : QStringLiteral(", or give --replace with that version")));
    const QString path = add.channel.filePath(name);
    if (!owner.isEmpty() || !QFileInfo::exists(path)) continue;
    if (name == add.file_name && update::file_matches(path, QFileInfo(add.options.archive).size(), archive_hash))
      continue;
    if (!add.options.replace && name == add.file_name)
      return set_error(error, QStringLiteral("%1 is already in the channel folder %2 (listed by no version); give "
                                             "--replace to replace it")
                                  .arg(name, add.options.channel_dir));
    add.said << QStringLiteral("replaces the file %1 (listed by no version)").arg(name);
  }
  return true;
}

// `name` with the start of a hash before its extension: KELM-1.0.1-0123456789ab.tar.gz.
QString with_hash(const QString &name, const QString &hash) {
  qsizetype dot = name.lastIndexOf(u'.');
  for (const QLatin1StringView long_ending : {QLatin1StringView(".tar.gz"), QLatin1StringView(".tar.bz2")}) {
    if (name.endsWith(long_ending, Qt::CaseInsensitive)) dot = name.size() - long_ending.size();
  }
  if (dot <= 0) dot = name.size();
  return name.left(dot) + u'-' + hash.left(12) + name.mid(dot);
}

// New bytes go in under a name the served manifest does not list, so that nothing a client
// may be fetching changes before the manifest's rename: `wanted`, unless the channel lists
// a file of that name that holds other bytes; then `wanted` with the start of the bytes'
// hash. Bytes that are there already under that name are not written again.
bool stage_new_file(Add &add, PendingFiles &pending, const QString &wanted, const QByteArray &bytes,
                    const QString &hash, QString *name, QString *error) {
  const auto holds = [&](const QString &candidate) {
    return update::file_matches(add.channel.filePath(candidate), bytes.size(), hash);
  };
  *name = !add.listed.contains(wanted) || holds(wanted) ? wanted : with_hash(wanted, hash);
  if (holds(*name)) return true;
  if (*name != wanted)
    add.said << QStringLiteral("the new %1 goes in as %2: the channel lists %3 with other bytes, and a listed file is "
                               "never written over (installations fetching it meanwhile would get bytes that miss "
                               "its hash)")
                    .arg(wanted.endsWith(u".patch") ? QStringLiteral("patch") : QStringLiteral("archive"), *name,
                         wanted);
  return pending.stage(*name, bytes, error);
}

void set_patch(Json &record, const QString &patch_name, const QByteArray &patch) {
  record["patch_name"] = to_std(patch_name);
  record["patch_hash"] = to_std(update::sha256_hex(patch));
  record["patch_size"] = static_cast<std::int64_t>(patch.size());
}

void drop_patch(Json &record) {
  for (const char *member : {"patch_name", "patch_hash", "patch_size"}) record.erase(member);
}

// The version next to `version` on its channel and platform: the highest lower one, or the
// lowest higher one. A patch turns the archive of the version below into its own.
std::optional<std::pair<std::string, UpdateVersion>> neighbour(const Json &by_app, const std::string &platform,
                                                               const UpdateVersion &version, bool above) {
  std::optional<std::pair<std::string, UpdateVersion>> found;
  for (const auto &[text, platforms] : by_app.items()) {
    const auto other = parse_update_version(to_q(text));
    if (!other || !platforms.contains(platform)) continue;
    if (channel_of(*other) != channel_of(version)) continue;
    if (above ? !(version < *other) : !(*other < version)) continue;
    if (found && (above ? !(*other < found->second) : !(found->second < *other))) continue;
    found = std::pair{text, *other};
  }
  return found;
}

// A patch from old_file to the archive of `target` (of target_size bytes) into `record`,
// staged; none when it would be no smaller than the archive: no installation uses such a
// patch (they fetch the archive), and it was said.
bool patch_into(Add &add, PendingFiles &pending, const QString &old_file, const QString &new_file,
                const QString &target, qint64 target_size, Json &record, QString *error) {
  const QString wanted = QStringLiteral("%1-%2-%3.patch").arg(add.options.app_name, target, add.options.platform);
  const auto patch = make_patch(old_file, new_file, wanted, error);
  if (!patch) return false;
  if (patch->size() >= target_size) {
    add.said << QStringLiteral("the patch %1 would be %2 bytes, no smaller than the archive of %3 (%4 bytes): no "
                               "installation would use it, so it is not published, and installations fetch %3's "
                               "whole archive. (An archive packed by scripts/make-release-archive.sh, with gzip "
                               "--rsyncable, keeps patches small.)")
                    .arg(wanted)
                    .arg(patch->size())
                    .arg(target)
                    .arg(target_size);
    drop_patch(record);
    return true;
  }
  QString name;
  if (!stage_new_file(add, pending, wanted, *patch, update::sha256_hex(*patch), &name, error)) return false;
  set_patch(record, name, *patch);
  return true;
}

// This version's own patch, from the latest earlier version of its channel on its platform:
// the client patches the archive it installed last, which is of its own channel.
bool stage_own_patch(Add &add, PendingFiles &pending, Json &record, QString *error) {
  const Json &by_app = add.manifest["updates"][add.app];
  const auto previous = neighbour(by_app, add.platform, add.version, false);
  if (!previous) {
    add.said << QStringLiteral("no earlier %1 version to patch from: %2 is published without a patch (the first "
                               "version of a channel has none)")
                    .arg(channel_of(add.version), add.options.version);
    return true;
  }
  const QString previous_file = text_of(by_app[previous->first][add.platform], "filename");
  if (previous_file.isEmpty() || !QFileInfo(add.channel.filePath(previous_file)).isFile())
    return set_error(error, QStringLiteral("--patch makes the patch from the archive of version %1, %2, and it is not "
                                           "in the channel folder %3. Put it back, or publish %4 without --patch.")
                                .arg(to_q(previous->first), previous_file, add.options.channel_dir,
                                     add.options.version));
  return patch_into(add, pending, add.channel.filePath(previous_file), add.options.archive, add.options.version,
                    QFileInfo(add.options.archive).size(), record, error);
}

// Installations of this version patch to the next one with the next one's patch: made from
// the archive this version had, it would fail them, so it is made again from this archive
// and the patch chain stays whole.
bool repair_chain(Add &add, PendingFiles &pending, QString *error) {
  Json &by_app = add.manifest["updates"][add.app];
  const auto next = neighbour(by_app, add.platform, add.version, true);
  if (!next) return true;
  Json &record = by_app[next->first][add.platform];
  const QString old_patch = text_of(record, "patch_name");
  const QString next_file = text_of(record, "filename");
  const QString next_version = to_q(next->first);
  if (old_patch.isEmpty()) return true;
  if (next_file.isEmpty() || !QFileInfo(add.channel.filePath(next_file)).isFile()) {
    drop_patch(record);
    add.unlisted << old_patch;
    add.said << QStringLiteral("the patch %1 of version %2 applies to the archive of %3 and cannot be made again "
                               "(%2's archive %4 is not in the channel folder): %2 has no patch any more, and "
                               "installations older than it fetch the whole archive")
                    .arg(old_patch, next_version, add.options.version, next_file);
    return true;
  }
  const QString next_path = add.channel.filePath(next_file);
  if (!patch_into(add, pending, add.options.archive, next_path, next_version, QFileInfo(next_path).size(), record,
                  error))
    return false;
  if (text_of(record, "patch_name") != old_patch) add.unlisted << old_patch;
  if (record.contains("patch_name"))
    add.said << QStringLiteral("the patch %1 of version %2 applies to the archive of %3: made again from the new one, "
                               "so that the patch chain stays whole")
                    .arg(old_patch, next_version, add.options.version);
  return true;
}

// Files that no version lists any more leave the channel folder, once the manifest that no
// longer lists them is in place.
void remove_unlisted(Add &add) {
  const QMap<QString, QString> now_listed = listed_files(add.manifest);
  for (const QString &name : std::as_const(add.unlisted)) {
    if (name.isEmpty() || name.contains(u'/') || now_listed.contains(name) ||
        is_channel_file_name(name, add.options.manifest_name) || !QFileInfo::exists(add.channel.filePath(name)))
      continue;
    if (QFile::remove(add.channel.filePath(name)))
      add.said << QStringLiteral("removed %1 from the channel folder: no version lists it any more").arg(name);
    else
      add.said << QStringLiteral("%1 is listed by no version any more but cannot be removed: remove it from the "
                                 "channel folder by hand")
                      .arg(name);
  }
}

// Who gets the replacement of a version whose archive changed.
QString replacement_reach(const Add &add, bool latest) {
  const QString kept = QStringLiteral("installations that installed %1 keep the build they have until a higher "
                                      "version reaches them, and patch no more from its archive: they fetch that "
                                      "version's whole archive")
                           .arg(add.listed_as);
  if (!latest)
    return QStringLiteral("%1 is not the latest %2 version, so no installation is offered the replacement; %3")
        .arg(add.listed_as, channel_of(add.version), kept);
  return QStringLiteral("installations below %1 that have not installed it (those that refused it or were held back "
                        "from it included) are offered the replacement; %2")
      .arg(add.listed_as, kept);
}

// Everything an add checks before it reads the channel: no lock is needed for these.
bool check_request(const AddOptions &options, std::optional<UpdateVersion> *version, QString *error) {
  *version = parse_update_version(options.version);
  if (!*version)
    return set_error(error,
                     QStringLiteral("%1 is not a version (major.minor.patch.release.number)").arg(options.version));
  const QFileInfo archive(options.archive);
  if (!archive.isFile()) return set_error(error, QStringLiteral("%1 is not a file").arg(options.archive));
  // Installations take no archive larger than this: listing one would offer a version
  // nobody can install. Told before a byte of it is read.
  if (archive.size() > update::kMaxArchiveBytes)
    return set_error(error, QStringLiteral("%1 is larger than the %2 GiB an installation takes")
                                .arg(options.archive)
                                .arg(update::kMaxArchiveBytes >> 30));
  if (is_channel_file_name(archive.fileName(), options.manifest_name))
    return set_error(error, QStringLiteral("%1 is the name of a file of the channel itself (keys.gz, a manifest); "
                                           "name the archive after its version, KELM-x.y.z.tar.gz")
                                .arg(archive.fileName()));
  return true;
}

// Everything the channel and the archive are checked for before anything is staged.
bool check_channel(Add &add, const SigningKey &root, const SigningKey &app, const QString &archive_hash,
                   QString *error) {
  add.archive_hash = archive_hash;
  return check_channel_root(add.options.channel_dir, root, app, &add.said, error, &add.keys) &&
         read_channel_manifest(add, error) && find_replaced(add, error) &&
         check_file_names(add, archive_hash, error) && check_release(add.options, add.version, root, error);
}

// The archive and its patch staged, and the version's record in the manifest in place of
// the one it replaces.
bool stage_version(Add &add, PendingFiles &pending, const QByteArray &bytes, const QString &hash, Json *record,
                   QString *error) {
  QString file;
  if (!stage_new_file(add, pending, add.file_name, bytes, hash, &file, error)) return false;
  *record = Json::object();
  (*record)["filename"] = to_std(file);
  (*record)["file_hash"] = to_std(hash);
  (*record)["file_size"] = static_cast<std::int64_t>(bytes.size());
  Json &by_app = add.manifest["updates"][add.app];
  if (!add.listed_as.isEmpty()) {
    by_app[to_std(add.listed_as)].erase(add.platform);
    if (by_app[to_std(add.listed_as)].empty()) by_app.erase(to_std(add.listed_as));
    for (const char *member : {"filename", "patch_name"}) add.unlisted << text_of(add.replaced, member);
  }
  if (add.options.with_patch && !stage_own_patch(add, pending, *record, error)) return false;
  if (const QString old_patch = text_of(add.replaced, "patch_name");
      !old_patch.isEmpty() && !record->contains("patch_name"))
    add.said << QStringLiteral("%1 has no patch any more (the replaced one had %2; give --patch to make one): "
                               "installations older than it fetch the whole archive")
                    .arg(add.options.version, old_patch);
  by_app[to_std(add.options.version)][add.platform] = *record;
  return true;
}

// "latest" of the version's channel moves forward when the version is higher; the latest
// version of that channel after this add.
QString move_latest(Add &add, const QString &hash) {
  Json &latest = add.manifest["latest"][add.app][to_std(channel_of(add.version))];
  const auto current = latest.contains(add.platform) && latest[add.platform].is_string()
                           ? parse_update_version(to_q(latest[add.platform].get<std::string>()))
                           : std::nullopt;
  const bool is_latest = !current || !(add.version < *current);
  if (is_latest) latest[add.platform] = to_std(add.options.version);
  if (!add.listed_as.isEmpty() && text_of(add.replaced, "file_hash") != hash)
    add.said << replacement_reach(add, is_latest);
  return to_q(latest[add.platform].get<std::string>());
}

// keys.gz and the signed manifest staged, and everything put in place, the manifest last.
bool publish_files(Add &add, PendingFiles &pending, const SigningKey &root, const SigningKey &app, QString *error) {
  // keys.gz is signed afresh only for a new channel, to hand down another application key,
  // or to give a key file from before generations one: otherwise it stays as it is.
  const QString app_public = public_text(app);
  if (!add.keys || add.keys->app_public != app_public || !add.keys->generation_signature) {
    // Always above the generation before, and not below the clock: a channel begun again
    // in a folder that lost its keys.gz too still comes after the one installations took.
    const qint64 previous = add.keys ? add.keys->generation : 0;
    const qint64 generation = std::max(previous + 1, QDateTime::currentSecsSinceEpoch());
    // The manifests of the previous key this channel serves verify by their digests until
    // the new key's are in place: a rotation stopped between its renames leaves a channel
    // every installation verifies, and the old key signs nothing beyond them.
    QStringList previous_manifests;
    if (add.keys && add.keys->app_public != app_public) {
      for (const QFileInfo &entry : add.channel.entryInfoList(QDir::Files)) {
        if (!is_channel_file_name(entry.fileName(), add.options.manifest_name) || entry.fileName() == u"keys.gz")
          continue;
        Json unused_manifest;
        QString digest, unused_why;
        if (manifest_verifies(entry.filePath(), *add.keys, &unused_manifest, &digest, &unused_why) &&
            previous_manifests.size() < update::kMaxPreviousManifests)
          previous_manifests << digest;
      }
    }
    if (!pending.stage(QStringLiteral("keys.gz"), make_keys_file(root, app, generation, previous_manifests), error))
      return false;
  }
  return pending.stage(add.options.manifest_name, sign_manifest(add.manifest, app), error) &&
         pending.commit(add.options.before_rename, error);
}

}  // namespace

bool add_version(const AddOptions &options, const SigningKey &root, const SigningKey &app, QString *error,
                 QStringList *notes) {
  std::optional<UpdateVersion> version;
  if (!check_request(options, &version, error)) return false;
  Add add(options, *version);
  // One add at a time: the lock is the last thing to go when this ends.
  ChannelLock lock;
  if (!lock.take(options.channel_dir, options.waiting, error)) return false;
  remove_leftovers(options.channel_dir, options.manifest_name, &add.said);
  // The archive's bytes are hashed as they are written into the channel.
  const auto bytes = read_whole(options.archive, error);
  if (!bytes) return false;
  const QString hash = update::sha256_hex(*bytes);
  if (!check_channel(add, root, app, hash, error)) return false;

  PendingFiles pending(options.channel_dir);
  Json record;
  if (!stage_version(add, pending, *bytes, hash, &record, error) || !repair_chain(add, pending, error)) return false;
  const QString latest = move_latest(add, hash);
  if (!publish_files(add, pending, root, app, error)) return false;
  lock.keep();

  remove_unlisted(add);
  add.said << QStringLiteral("published %1 for %2: %3%4; the latest %5 version is %6")
                  .arg(options.version, options.platform, text_of(record, "filename"),
                       record.contains("patch_name")
                           ? QStringLiteral(" and the patch %1").arg(text_of(record, "patch_name"))
                           : QString(),
                       channel_of(add.version), latest);
  if (notes) *notes += add.said;
  return true;
}

}  // namespace kelm::publish
