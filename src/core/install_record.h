#pragma once
// What the updater remembers between runs, in the user's update folder. Both records
// are written and read here only: by the install helper, the update flow of the main
// window and the sign-in window's loading of the session library.
//
//   installed.json       the version an install has just put in place; the next start
//                        of the program confirms it or finds it failed
//   install-failed.json  a version that cannot go in here, why, and whether the user
//                        has been told

#include <QString>
#include <optional>

namespace kelm::update {

// The updater's folder of this user: archives, staging folders, locks and the records.
QString default_data_dir();

// A version that could not be installed here. It is not tried again until a newer
// version is published, and the user is told once why the program stays as it is. A
// record with a manifest digest (an archive the server serves wrongly) holds only while
// the server's manifest is that one.
struct InstallFailure {
  QString version;
  QString reason;
  bool told = false;
  QString manifest;  // SHA-256 of the signed manifest, or empty
};
QString install_failure_path(const QString &data_dir);
std::optional<InstallFailure> read_install_failure(const QString &data_dir);
bool write_install_failure(const QString &data_dir, const InstallFailure &failure);

// Whether the record keeps `version` from being offered under the manifest `digest`.
bool holds_back(const InstallFailure &failure, const QString &version, const QString &digest);

// Left by the install helper once the new folder is in place: the version the next start
// must be.
QString installed_version_path(const QString &data_dir);
bool write_installed_version(const QString &data_dir, const QString &version);
std::optional<QString> read_installed_version(const QString &data_dir);

// The program that started after an install is `running_version`: when that is older
// than the version installed, the install counts as failed (recorded, not yet told) and
// the record is returned. The installed version's note goes either way.
std::optional<InstallFailure> confirm_installed_version(const QString &data_dir, const QString &running_version);

// The program that started after an install could not run (its session library did not
// load, for `why`): the install counts as failed, and the record is returned for the
// caller to tell (it is marked told). Nothing when no install was waiting to be confirmed.
std::optional<InstallFailure> install_did_not_start(const QString &data_dir, const QString &why);

}  // namespace kelm::update
