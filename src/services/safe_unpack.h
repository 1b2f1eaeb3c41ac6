#pragma once
// Unpacking an update archive (zip, tar.gz, tar.bz2) into a fresh staging folder.
//
// Only regular files and folders are written, and only inside the staging folder:
// an archive with an absolute path, a ".." component, a backslash, a symbolic or hard
// link, a device, a FIFO, a socket or a set-user/set-group-id bit is refused as a whole.
// The total unpacked size and the number of entries are bounded, so a small archive
// cannot fill the disk.

#include <QString>
#include <optional>

namespace kelm::update {

enum class ArchiveKind { Zip, TarGz, TarBz2 };

// From the file name's extension, compared in lower case: ".zip", ".gz", ".bz2".
std::optional<ArchiveKind> archive_kind_for(const QString &file_name);

struct UnpackLimits {
  qint64 max_total_bytes = qint64{4} << 30;
  qint64 max_entries = 100000;
};

struct Unpacked {
  bool ok = false;
  QString error;
  // The archive's content was refused: unlike a full disk, the same archive fails again.
  bool refused = false;
  // The system's error number of a write the disk refused (ENOSPC, EFBIG, ...), else 0.
  int system_error = 0;
};

// dest_dir must exist and be empty. On failure its contents are left for the caller to
// remove (the caller owns the staging folder).
Unpacked safe_unpack(const QString &archive_path, ArchiveKind kind, const QString &dest_dir,
                     const UnpackLimits &limits = {});

}  // namespace kelm::update
