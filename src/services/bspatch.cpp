#include "services/bspatch.h"

#include <bzlib.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace kelm::update {
namespace {

// Sign-magnitude, little-endian. The magnitude has 63 bits, so it always fits.
std::int64_t read_offset(const unsigned char *p) {
  std::uint64_t magnitude = p[7] & 0x7F;
  for (int i = 6; i >= 0; --i) magnitude = (magnitude << 8) | p[i];
  const auto value = static_cast<std::int64_t>(magnitude);
  return (p[7] & 0x80) ? -value : value;
}

// One bzip2 stream over a slice of the patch, read on demand. A stream that was started
// is ended when this goes, whether its data were sound or not: bzip2 keeps its working
// memory (3.6 MiB at the usual block size) until then.
class BzStream {
 public:
  BzStream(const char *data, std::int64_t size) {
    stream_.next_in = const_cast<char *>(data);
    stream_.avail_in = static_cast<unsigned>(size);
    started_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    ok_ = started_;
  }
  ~BzStream() {
    if (started_) BZ2_bzDecompressEnd(&stream_);
  }
  BzStream(const BzStream &) = delete;
  BzStream &operator=(const BzStream &) = delete;

  // Exactly `size` bytes or false (stream ended early, corrupt data).
  bool read(char *out, std::int64_t size) {
    while (size > 0) {
      if (!ok_ || ended_) return false;
      const unsigned chunk = static_cast<unsigned>(std::min<std::int64_t>(size, 1 << 30));
      stream_.next_out = out;
      stream_.avail_out = chunk;
      const int rc = BZ2_bzDecompress(&stream_);
      const std::int64_t produced = chunk - stream_.avail_out;
      out += produced;
      size -= produced;
      if (rc == BZ_STREAM_END) {
        ended_ = true;
      } else if (rc != BZ_OK) {
        ok_ = false;
        return false;
      } else if (produced == 0 && stream_.avail_in == 0) {
        return false;  // truncated
      }
    }
    return true;
  }

 private:
  bz_stream stream_{};
  bool started_ = false;  // to be ended
  bool ok_ = false;       // to be read on
  bool ended_ = false;
};

Patched fail(const QString &why) {
  Patched result;
  result.error = why;
  return result;
}

bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t *sum) { return __builtin_add_overflow(a, b, sum); }

}  // namespace

Patched bspatch(const QByteArray &old_data, const QByteArray &patch, qint64 expected_new_size) {
  constexpr std::int64_t kHeader = 32;
  if (patch.size() < kHeader || std::memcmp(patch.constData(), "BSDIFF40", 8) != 0)
    return fail(QStringLiteral("not a bsdiff 4 patch"));
  const auto *header = reinterpret_cast<const unsigned char *>(patch.constData());
  const std::int64_t ctrl_len = read_offset(header + 8);
  const std::int64_t diff_len = read_offset(header + 16);
  const std::int64_t new_size = read_offset(header + 24);
  const std::int64_t patch_size = patch.size();
  if (ctrl_len < 0 || diff_len < 0 || new_size < 0) return fail(QStringLiteral("negative length in the header"));
  if (ctrl_len > patch_size - kHeader || diff_len > patch_size - kHeader - ctrl_len)
    return fail(QStringLiteral("block lengths run past the end of the patch"));
  if (new_size != expected_new_size)
    return fail(QStringLiteral("the patch makes %1 bytes, not the %2 expected").arg(new_size).arg(expected_new_size));
  if (new_size > std::numeric_limits<qsizetype>::max() / 2 || new_size > (std::int64_t{1} << 40))
    return fail(QStringLiteral("new size too large"));
  const std::int64_t extra_len = patch_size - kHeader - ctrl_len - diff_len;
  if (ctrl_len > std::numeric_limits<unsigned>::max() || diff_len > std::numeric_limits<unsigned>::max() ||
      extra_len > std::numeric_limits<unsigned>::max())
    return fail(QStringLiteral("block too large"));

  const char *base = patch.constData();
  BzStream ctrl(base + kHeader, ctrl_len);
  BzStream diff(base + kHeader + ctrl_len, diff_len);
  BzStream extra(base + kHeader + ctrl_len + diff_len, extra_len);

  QByteArray out(static_cast<qsizetype>(new_size), Qt::Uninitialized);
  auto *next = reinterpret_cast<unsigned char *>(out.data());
  const auto *old = reinterpret_cast<const unsigned char *>(old_data.constData());
  const std::int64_t old_size = old_data.size();

  std::int64_t new_pos = 0;
  std::int64_t old_pos = 0;
  int idle_triples = 0;
  while (new_pos < new_size) {
    unsigned char triple[24];
    if (!ctrl.read(reinterpret_cast<char *>(triple), 24)) return fail(QStringLiteral("control stream ends early"));
    const std::int64_t add = read_offset(triple);
    const std::int64_t copy = read_offset(triple + 8);
    const std::int64_t seek = read_offset(triple + 16);
    if (add < 0 || copy < 0) return fail(QStringLiteral("negative length in the control stream"));
    if (add > new_size - new_pos) return fail(QStringLiteral("difference runs past the new file"));

    // A triple that writes nothing only moves the old position; a stream of them would
    // spin without end.
    if (add == 0 && copy == 0) {
      if (++idle_triples > 16) return fail(QStringLiteral("control stream makes no progress"));
    } else {
      idle_triples = 0;
    }

    if (!diff.read(reinterpret_cast<char *>(next + new_pos), add))
      return fail(QStringLiteral("difference stream ends early"));
    // Bytes of the old file outside its bounds add nothing: only the overlap of
    // [old_pos, old_pos + add) with the old file is read.
    std::int64_t old_end;
    if (add_overflows(old_pos, add, &old_end)) return fail(QStringLiteral("old position overflows"));
    const std::int64_t lo = std::max<std::int64_t>(old_pos, 0);
    const std::int64_t hi = std::min<std::int64_t>(old_end, old_size);
    if (lo < hi) {
      unsigned char *target = next + new_pos + (lo - old_pos);
      const unsigned char *source = old + lo;
      for (std::int64_t i = 0, n = hi - lo; i < n; ++i) target[i] = static_cast<unsigned char>(target[i] + source[i]);
    }
    new_pos += add;
    old_pos = old_end;

    if (copy > new_size - new_pos) return fail(QStringLiteral("extra data runs past the new file"));
    if (!extra.read(reinterpret_cast<char *>(next + new_pos), copy))
      return fail(QStringLiteral("extra stream ends early"));
    new_pos += copy;
    if (add_overflows(old_pos, seek, &old_pos)) return fail(QStringLiteral("old position overflows"));
  }

  Patched result;
  result.data = std::move(out);
  return result;
}

}  // namespace kelm::update
