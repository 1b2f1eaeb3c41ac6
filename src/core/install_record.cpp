#include "core/install_record.h"

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/checked_file.h"
#include "core/json.h"
#include "core/update_version.h"

namespace kelm::update {
namespace {

const QString kFailureFile = QStringLiteral("install-failed.json");
const QString kInstalledFile = QStringLiteral("installed.json");
const QString kChannelFile = QStringLiteral("channel.json");
const QString kUnkeptFile = QStringLiteral("channel-unkept.json");

std::optional<Json> read_object(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  auto doc = parse_json(file.read(64 * 1024));
  if (!doc || !doc->is_object()) return std::nullopt;
  return doc;
}

std::optional<QString> text_of(const Json &doc, const char *name) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return to_q(it->get<std::string>());
}

bool flag_of(const Json &doc, const char *name) {
  const auto it = doc.find(name);
  return it != doc.end() && it->is_boolean() && it->get<bool>();
}

// The program folder as one path, whichever way it was named (a link, "..", a trailing
// slash): the records of one folder are found under every name of it.
QString folder_key(const QString &program_dir) {
  const QFileInfo info(program_dir);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// A record is the folder's own when it names that folder (a record copied or left by
// another folder under this name is not).
bool names_folder(const Json &doc, const QString &program_dir) {
  return text_of(doc, "program_dir").value_or(QString()) == folder_key(program_dir);
}

std::optional<InstallFailure> failure_from(const Json &doc) {
  const auto version = text_of(doc, "version");
  if (!version) return std::nullopt;
  InstallFailure failure;
  failure.version = *version;
  failure.reason = text_of(doc, "reason").value_or(QString());
  failure.told = flag_of(doc, "told");
  failure.archive = text_of(doc, "archive").value_or(QString());
  failure.manifest = text_of(doc, "manifest").value_or(QString());
  failure.folder_obstacle = flag_of(doc, "folder_obstacle");
  const auto refused = doc.find("refused_at_ms");
  // A time before 1970 is no time this program wrote; it reads as no refusal.
  if (refused != doc.end() && refused->is_number_integer() && refused->get<qint64>() > 0)
    failure.refused_at_ms = refused->get<qint64>();
  return failure;
}

// The failure is written before the note of the installed version goes: if it cannot be
// written, the note stays, and the next start finds the failed install again.
void record_failure_in_place_of(const QString &note, const QString &data_dir, const QString &program_dir,
                                const InstallFailure &failure) {
  if (write_install_failure(data_dir, program_dir, failure)) QFile::remove(note);
}

// The note the start from `program_dir` has to judge: the folder's own, else one of an
// earlier version of the program, which names no folder. Its path comes with it.
struct FoundNote {
  InstalledNote note;
  QString path;
  bool legacy = false;
};
std::optional<FoundNote> find_note(const QString &data_dir, const QString &program_dir) {
  const QString own = installed_version_path(data_dir, program_dir);
  if (const auto doc = read_object(own); doc && names_folder(*doc, program_dir)) {
    if (const auto version = text_of(*doc, "version"))
      return FoundNote{{*version, text_of(*doc, "archive").value_or(QString()),
                        text_of(*doc, "fingerprint").value_or(QString())},
                       own,
                       false};
  }
  const QString legacy = QDir(data_dir).filePath(kInstalledFile);
  if (const auto doc = read_object(legacy)) {
    if (const auto version = text_of(*doc, "version")) return FoundNote{{*version, {}, {}}, legacy, true};
  }
  return std::nullopt;
}

}  // namespace

QString default_data_dir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KELM/updates");
}

QString records_dir(const QString &data_dir, const QString &program_dir) {
  const QByteArray digest =
      QCryptographicHash::hash(folder_key(program_dir).toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
  return QDir(data_dir).filePath(QStringLiteral("folders/") + QString::fromLatin1(digest));
}

QString install_failure_path(const QString &data_dir, const QString &program_dir) {
  return QDir(records_dir(data_dir, program_dir)).filePath(kFailureFile);
}

std::optional<InstallFailure> read_install_failure(const QString &data_dir, const QString &program_dir) {
  const QString own = install_failure_path(data_dir, program_dir);
  if (QFileInfo::exists(own)) {
    const auto doc = read_object(own);
    return doc && names_folder(*doc, program_dir) ? failure_from(*doc) : std::nullopt;
  }
  const auto legacy = read_object(QDir(data_dir).filePath(kFailureFile));
  if (!legacy) return std::nullopt;
  auto failure = failure_from(*legacy);
  // A record of an earlier version judged no archive of its own.
  if (failure) failure->archive.clear();
  return failure;
}

bool write_install_failure(const QString &data_dir, const QString &program_dir, const InstallFailure &failure,
                           QString *why) {
  Json doc = Json::object();
  doc["version"] = to_std(failure.version);
  doc["reason"] = to_std(failure.reason.left(2000));
  doc["told"] = failure.told;
  doc["program_dir"] = to_std(folder_key(program_dir));
  if (!failure.archive.isEmpty()) doc["archive"] = to_std(failure.archive);
  if (failure.refused_at_ms != 0) doc["refused_at_ms"] = failure.refused_at_ms;
  if (failure.folder_obstacle) doc["folder_obstacle"] = true;
  if (!failure.manifest.isEmpty()) doc["manifest"] = to_std(failure.manifest);
  QString reason;
  const bool written = write_file_checked(install_failure_path(data_dir, program_dir), dump_json(doc), &reason);
  if (why) *why = reason;
  return written;
}

bool holds_back(const InstallFailure &failure, const Listing &listed, const QDateTime &now) {
  if (failure.version != listed.version) return false;
  if (failure.archive.isEmpty()) {
    // Records of earlier versions: until another version, or another manifest for a
    // refused download.
    return failure.manifest.isEmpty() || failure.manifest == listed.manifest;
  }
  if (failure.archive != listed.archive) return false;
  if (failure.refused_at_ms != 0) {
    // Published anew (a new serial, perhaps after the bytes on the server were mended):
    // fetched again at once.
    if (!failure.manifest.isEmpty() && failure.manifest != listed.manifest) return false;
    // Either way: a clock set back since, or one that ran ahead when the refusal was
    // written, must not hold the version back for as long as the clock was off.
    qint64 since = 0;
    if (__builtin_sub_overflow(now.toMSecsSinceEpoch(), failure.refused_at_ms, &since)) return false;
    return since > -kRefusedDownloadWaitMs && since < kRefusedDownloadWaitMs;
  }
  return true;
}

QString channel_mark_path(const QString &data_dir, const QString &program_dir) {
  return QDir(records_dir(data_dir, program_dir)).filePath(kChannelFile);
}

std::optional<ChannelMark> read_channel_mark(const QString &data_dir, const QString &program_dir, QString *why) {
  if (why) why->clear();
  const QString path = channel_mark_path(data_dir, program_dir);
  const auto unreadable = [&](const QString &reason) -> std::optional<ChannelMark> {
    if (why) *why = reason;
    return std::nullopt;
  };
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return std::nullopt;
  QFile file(path);
  if (info.isDir() || !file.open(QIODevice::ReadOnly))
    return unreadable(info.isDir() ? QStringLiteral("it is a folder") : file.errorString());
  const auto doc = parse_json(file.read(64 * 1024));
  if (!doc || !doc->is_object()) return unreadable(QStringLiteral("it is damaged"));
  // Another folder's record (copied here): not this folder's, and written over.
  if (!names_folder(*doc, program_dir)) return std::nullopt;
  const auto key = text_of(*doc, "app_key");
  const auto serial = doc->find("serial");
  if (!key || serial == doc->end() || !serial->is_number_integer() || serial->get<qint64>() < 0)
    return unreadable(QStringLiteral("it is damaged"));
  ChannelMark mark;
  mark.app_key = *key;
  mark.serial = serial->get<qint64>();
  if (const auto stale = doc->find("stale_serial"); stale != doc->end() && stale->is_number_integer())
    mark.stale_serial = stale->get<qint64>();
  const auto count = [&](const char *name) -> qint64 {
    const auto it = doc->find(name);
    return it != doc->end() && it->is_number_integer() && it->get<qint64>() > 0 ? it->get<qint64>() : 0;
  };
  mark.generation = count("generation");
  mark.stale_generation = count("stale_generation");
  return mark;
}

bool write_channel_mark(const QString &data_dir, const QString &program_dir, const ChannelMark &mark, QString *why) {
  if (read_channel_mark(data_dir, program_dir) == mark) return true;
  Json doc = Json::object();
  doc["program_dir"] = to_std(folder_key(program_dir));
  doc["app_key"] = to_std(mark.app_key);
  doc["serial"] = mark.serial;
  if (mark.stale_serial) doc["stale_serial"] = *mark.stale_serial;
  if (mark.generation != 0) doc["generation"] = mark.generation;
  if (mark.stale_generation != 0) doc["stale_generation"] = mark.stale_generation;
  QString reason;
  const bool written = write_file_checked(channel_mark_path(data_dir, program_dir), dump_json(doc), &reason);
  if (why) *why = reason;
  return written;
}

bool note_channel_unkept(const QString &data_dir, const QString &program_dir, const QString &why) {
  const QString path = QDir(records_dir(data_dir, program_dir)).filePath(kUnkeptFile);
  if (const auto doc = read_object(path); doc && names_folder(*doc, program_dir)) return true;
  Json doc = Json::object();
  doc["program_dir"] = to_std(folder_key(program_dir));
  doc["reason"] = to_std(why.left(2000));
  // Not written (the same disk or folder that keeps channel.json from being written): told
  // again at the next check, nothing worse.
  QString unused;
  write_file_checked(path, dump_json(doc), &unused);
  return false;
}

void clear_channel_unkept(const QString &data_dir, const QString &program_dir) {
  const QString path = QDir(records_dir(data_dir, program_dir)).filePath(kUnkeptFile);
  if (QFileInfo::exists(path)) QFile::remove(path);
}

QString folder_fingerprint(const QString &program_dir) {
  const QString folder = folder_key(program_dir);
  struct stat st {};
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) return {};
  QByteArray text = QByteArray::number(static_cast<qulonglong>(st.st_dev)) + ' ' +
                    QByteArray::number(static_cast<qulonglong>(st.st_ino)) + '\n';
  const QStringList names =
      QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (const QString &name : names) {
    struct stat entry {};
    if (::lstat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &entry) != 0) continue;
    text += name.toUtf8() + ' ' + QByteArray::number(static_cast<uint>(entry.st_mode & S_IFMT)) + ' ' +
            QByteArray::number(static_cast<qulonglong>(entry.st_ino));
    // A folder's own times change with what happens inside it; a file's mark a new copy.
    if (S_ISREG(entry.st_mode))
      text += ' ' + QByteArray::number(static_cast<qlonglong>(entry.st_size)) + ' ' +
              QByteArray::number(static_cast<qlonglong>(entry.st_mtim.tv_sec)) + '.' +
              QByteArray::number(static_cast<qlonglong>(entry.st_mtim.tv_nsec));
    text += '\n';
  }
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QString installed_version_path(const QString &data_dir, const QString &program_dir) {
  return QDir(records_dir(data_dir, program_dir)).filePath(kInstalledFile);
}

bool write_installed_version(const QString &data_dir, const QString &program_dir, const QString &version,
                             const QString &archive, QString *why) {
  Json doc = Json::object();
  doc["version"] = to_std(version);
  doc["program_dir"] = to_std(folder_key(program_dir));
  doc["archive"] = to_std(archive);
  doc["fingerprint"] = to_std(folder_fingerprint(program_dir));
  QString reason;
  const bool written = write_file_checked(installed_version_path(data_dir, program_dir), dump_json(doc), &reason);
  if (why) *why = reason;
  return written;
}

std::optional<InstalledNote> read_installed_version(const QString &data_dir, const QString &program_dir) {
  const auto found = find_note(data_dir, program_dir);
  if (!found) return std::nullopt;
  return found->note;
}

std::optional<InstallFailure> confirm_installed_version(const QString &data_dir, const QString &program_dir,
                                                        const QString &running_version) {
  const auto found = find_note(data_dir, program_dir);
  if (!found) return std::nullopt;
  const auto expected = parse_program_version(found->note.version);
  const auto running = parse_program_version(running_version);
  if (!expected || !running || !is_newer_release(*expected, *running)) {
    QFile::remove(found->path);
    return std::nullopt;
  }
  // A note of an earlier version names no folder: an older program may be another
  // folder's, so it judges nothing and leaves the note to the folder it is about.
  if (found->legacy) return std::nullopt;
  // The folder is no longer what the install put there (the old version put back by
  // hand): this start says nothing about the archive installed.
  if (found->note.fingerprint != folder_fingerprint(program_dir)) {
    QFile::remove(found->path);
    return std::nullopt;
  }
  InstallFailure failure;
  failure.version = found->note.version;
  failure.reason = QStringLiteral(
                       "the program that started after the install is version %1, not %2: the published archive "
                       "does not hold that version's program")
                       .arg(shown_version(running_version), shown_version(found->note.version));
  failure.archive = found->note.archive;
  // Found at an earlier start whose note could not go: told then, it is not told again.
  if (const auto earlier = read_install_failure(data_dir, program_dir);
      earlier && earlier->version == failure.version && earlier->archive == failure.archive)
    failure.told = earlier->told;
  record_failure_in_place_of(found->path, data_dir, program_dir, failure);
  return failure;
}

std::optional<InstallFailure> install_did_not_start(const QString &data_dir, const QString &program_dir,
                                                    const QString &why) {
  const auto found = find_note(data_dir, program_dir);
  if (!found) return std::nullopt;
  // Notes of earlier versions name no folder; the program that cannot start is the one
  // they installed (an older one would start), so they are judged here as they were.
  if (!found->legacy && found->note.fingerprint != folder_fingerprint(program_dir)) {
    QFile::remove(found->path);
    return std::nullopt;
  }
  InstallFailure failure;
  failure.version = found->note.version;
  failure.reason = QStringLiteral("the new version did not start: %1").arg(why);
  failure.told = true;
  failure.archive = found->note.archive;
  record_failure_in_place_of(found->path, data_dir, program_dir, failure);
  return failure;
}

}  // namespace kelm::update
