#include "core/install_record.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/json.h"
#include "core/update_version.h"

namespace kelm::update {
namespace {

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

bool write_object(const QString &data_dir, const QString &path, const Json &doc) {
  if (!QDir().mkpath(data_dir)) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray text = dump_json(doc);
  return file.write(text) == text.size() && file.commit();
}

}  // namespace

QString default_data_dir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KELM/updates");
}

QString install_failure_path(const QString &data_dir) {
  return QDir(data_dir).filePath(QStringLiteral("install-failed.json"));
}

std::optional<InstallFailure> read_install_failure(const QString &data_dir) {
  const auto doc = read_object(install_failure_path(data_dir));
  if (!doc) return std::nullopt;
  const auto version = text_of(*doc, "version");
  if (!version) return std::nullopt;
  InstallFailure failure;
  failure.version = *version;
  failure.reason = text_of(*doc, "reason").value_or(QString());
  failure.manifest = text_of(*doc, "manifest").value_or(QString());
  const auto told = doc->find("told");
  failure.told = told != doc->end() && told->is_boolean() && told->get<bool>();
  return failure;
}

bool write_install_failure(const QString &data_dir, const InstallFailure &failure) {
  Json doc = Json::object();
  doc["version"] = to_std(failure.version);
  doc["reason"] = to_std(failure.reason.left(2000));
  doc["told"] = failure.told;
  if (!failure.manifest.isEmpty()) doc["manifest"] = to_std(failure.manifest);
  return write_object(data_dir, install_failure_path(data_dir), doc);
}

bool holds_back(const InstallFailure &failure, const QString &version, const QString &digest) {
  return failure.version == version && (failure.manifest.isEmpty() || failure.manifest == digest);
}

QString installed_version_path(const QString &data_dir) {
  return QDir(data_dir).filePath(QStringLiteral("installed.json"));
}

bool write_installed_version(const QString &data_dir, const QString &version) {
  Json doc = Json::object();
  doc["version"] = to_std(version);
  return write_object(data_dir, installed_version_path(data_dir), doc);
}

std::optional<QString> read_installed_version(const QString &data_dir) {
  const auto doc = read_object(installed_version_path(data_dir));
  return doc ? text_of(*doc, "version") : std::nullopt;
}

namespace {

// The failure is written before the note of the installed version goes: if it cannot be
// written, the note stays, and the next start finds the failed install again.
void record_failure_in_place_of_installed(const QString &data_dir, const InstallFailure &failure) {
  if (write_install_failure(data_dir, failure)) QFile::remove(installed_version_path(data_dir));
}

}  // namespace

std::optional<InstallFailure> confirm_installed_version(const QString &data_dir, const QString &running_version) {
  const auto installed = read_installed_version(data_dir);
  if (!installed) return std::nullopt;
  const auto expected = parse_program_version(*installed);
  const auto running = parse_program_version(running_version);
  if (!expected || !running || !is_newer_release(*expected, *running)) {
    QFile::remove(installed_version_path(data_dir));
    return std::nullopt;
  }
  InstallFailure failure{*installed,
                         QStringLiteral("the program that started after the install is version %1, not %2: the "
                                        "published archive does not hold that version's program")
                             .arg(shown_version(running_version), shown_version(*installed)),
                         false,
                         {}};
  record_failure_in_place_of_installed(data_dir, failure);
  return failure;
}

std::optional<InstallFailure> install_did_not_start(const QString &data_dir, const QString &why) {
  const auto installed = read_installed_version(data_dir);
  if (!installed) return std::nullopt;
  InstallFailure failure{*installed, QStringLiteral("the new version did not start: %1").arg(why), true, {}};
  record_failure_in_place_of_installed(data_dir, failure);
  return failure;
}

}  // namespace kelm::update
