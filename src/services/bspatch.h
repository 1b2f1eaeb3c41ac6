#pragma once
// Applying a bsdiff 4 patch in memory.
//
// The patch is a 32-byte header ("BSDIFF40", the compressed lengths of the control and
// difference blocks, the new file's size) followed by three bzip2 streams: control
// triples (add x bytes of difference onto the old file, copy y bytes of extra data,
// move the old position by z), the difference bytes and the extra bytes. Numbers are
// eight bytes, little-endian magnitude with the sign in the top bit.
//
// A patch comes from the network, so nothing in it is believed: lengths that are
// negative or overflow, a new size other than the one expected, writes past the new
// buffer, streams that end early or inflate beyond what the new file can use, and
// control streams that stop making progress all refuse the patch. Bytes of the old
// file outside its bounds count as zero, as the format defines.

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelm::update {

struct Patched {
  std::optional<QByteArray> data;
  QString error;
};

// expected_new_size: the size the result must have (the signed size of the target
// archive); a header announcing another size is refused before anything is allocated.
Patched bspatch(const QByteArray &old_data, const QByteArray &patch, qint64 expected_new_size);

}  // namespace kelm::update
