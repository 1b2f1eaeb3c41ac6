/*
 * Turns dotted version texts into five numeric parts, compares two versions and formats them for
 * display. Both parsers share one strict routine, so a single bad piece refuses the whole text and
 * gives nullopt. Display parses the text first and falls back to it unchanged when that fails.
 */
#include "core/update_version.h"

#include <QStringList>
#include <charconv>

namespace kelm {
namespace {

// Accepts ASCII digits only, so signs and spaces are refused; leading zeros pass ("007" reads as
// 7). Twenty digits is the length of the largest 64-bit value, and from_chars still refuses a
// twenty-digit number that overflows.
std::optional<std::uint64_t> read_part(QStringView part) {
  if (part.isEmpty() || part.size() > 20) return std::nullopt;
  char digits[21];
  for (qsizetype i = 0; i < part.size(); ++i) {
    const char16_t c = part[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    digits[i] = static_cast<char>(c);
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits, digits + part.size(), value);
  if (ec != std::errc() || end != digits + part.size()) return std::nullopt;
  return value;
}

std::optional<UpdateVersion> parse_parts(QStringView text, qsizetype count) {
  const auto pieces = text.split(u'.');
  if (pieces.size() != count) return std::nullopt;
  UpdateVersion version;
  // The last two values stand when only three pieces are given: "1.4.2" becomes 1, 4, 2, 2, 0.
  version.parts = {0, 0, 0, 2, 0};
  for (qsizetype i = 0; i < count; ++i) {
    const auto value = read_part(pieces[i]);
    if (!value) return std::nullopt;
    version.parts[static_cast<std::size_t>(i)] = *value;
  }
  if (version.release() > 2) return std::nullopt;
  return version;
}

}  // namespace

std::optional<UpdateVersion> parse_update_version(QStringView text) { return parse_parts(text, 5); }

std::optional<UpdateVersion> parse_program_version(QStringView text) {
  if (auto full = parse_parts(text, 5)) return full;
  return parse_parts(text, 3);
}

// The first differing part decides, so 1.10.0 is newer than 1.9.5. The last two parts are ignored:
// versions differing only there are not newer.
bool is_newer_release(const UpdateVersion &candidate, const UpdateVersion &current) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (candidate.parts[i] != current.parts[i]) return candidate.parts[i] > current.parts[i];
  }
  return false;
}

QString version_text(const UpdateVersion &version) {
  QStringList parts;
  for (auto part : version.parts) parts << QString::fromLatin1(std::to_string(part));
  return parts.join(u'.');
}

}  // namespace kelm

namespace kelm {

QString shown_version(QStringView text) {
  const auto version = parse_program_version(text);
  if (!version) return text.toString();
  if (!version->stable() || version->number() != 0) return version_text(*version);
  return QStringLiteral("%1.%2.%3")
      .arg(QString::fromLatin1(std::to_string(version->major())), QString::fromLatin1(std::to_string(version->minor())),
           QString::fromLatin1(std::to_string(version->patch())));
}

}  // namespace kelm
