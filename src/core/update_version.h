#pragma once
// Version texts of the update channel: five dot-separated non-negative integers
// major.minor.patch.release.number, where release 2 is stable, 1 beta and 0 alpha
// ("1.0.1.2.0"). The program's own three-part version ("1.0.0") counts as that version,
// stable, number 0.

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// How the build stamps the program's version into the session library, where the
// version lives: this marker, the version text, a NUL. kelm-update-publish reads it from
// a release archive and publishes a build only as the version it is.
#define KELM_PROGRAM_VERSION_STAMP "KELM-program-version:"

namespace kelm {

struct UpdateVersion {
  std::array<std::uint64_t, 5> parts{};

  std::uint64_t major() const { return parts[0]; }
  std::uint64_t minor() const { return parts[1]; }
  std::uint64_t patch() const { return parts[2]; }
  std::uint64_t release() const { return parts[3]; }
  std::uint64_t number() const { return parts[4]; }
  bool stable() const { return parts[3] == 2; }

  // Full order over all five parts (used to apply patches in ascending order).
  friend auto operator<=>(const UpdateVersion &, const UpdateVersion &) = default;
};

// A channel version text: exactly five parts, each a run of ASCII digits that fits in
// 64 bits; nothing else (no signs, no spaces, no empty parts, release 0 to 2).
std::optional<UpdateVersion> parse_update_version(QStringView text);

// The program's own version: a channel version text, or three parts read as stable
// number 0.
std::optional<UpdateVersion> parse_program_version(QStringView text);

// Whether `candidate` is an update of `current`: higher by major, minor and patch only.
// A later release or number of the same three parts is not an update.
bool is_newer_release(const UpdateVersion &candidate, const UpdateVersion &current);

// "1.0.1.2.0"
QString version_text(const UpdateVersion &version);

}  // namespace kelm

namespace kelm {

// A version as the user is shown it: "1.0.1" for a stable version numbered 0 (the form
// of the program's own version), the whole channel text otherwise ("1.1.0.1.3"); a
// text that is not a version is shown as it is.
QString shown_version(QStringView text);

}  // namespace kelm
