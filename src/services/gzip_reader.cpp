/*
 * Inflates gzip data under a size limit and compresses data into a single gzip member, both in
 * memory through zlib. Inflating goes block by block, and each block is measured before it joins
 * the result, so the result never grows past the limit.
 */
#include "services/gzip_reader.h"

#include <zlib.h>

#include <memory>

namespace kelm::update {

Inflated gunzip(const QByteArray &compressed, qsizetype max_inflated) {
  Inflated result;
  // A gzip member has at least a 10-byte header and an 8-byte trailer. The casts matter where char
  // is signed: 0x8b would compare as a negative number.
  if (compressed.size() < 18 || static_cast<unsigned char>(compressed[0]) != 0x1f ||
      static_cast<unsigned char>(compressed[1]) != 0x8b) {
    result.error = QStringLiteral("not a gzip file");
    return result;
  }
  z_stream stream{};
  // 16 + window bits: gzip wrapper only, no zlib or raw deflate.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    result.error = QStringLiteral("zlib cannot be initialised");
    return result;
  }
  // Set up only after inflateInit2 succeeded; it frees zlib's state on every return below.
  std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&stream, inflateEnd);
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
  stream.avail_in = static_cast<uInt>(compressed.size());

  QByteArray out;
  char block[1 << 16];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef *>(block);
    stream.avail_out = sizeof block;
    const int rc = inflate(&stream, Z_NO_FLUSH);
    const qsizetype produced = static_cast<qsizetype>(sizeof block - stream.avail_out);
    // With a limit of 100000 and 65536 bytes held, a block of 34464 still fits and one more byte
    // fails. The limit covers all members together, as out is not cleared between them.
    if (produced > max_inflated - out.size()) {
      result.error = QStringLiteral("inflates to more than %1 bytes").arg(max_inflated);
      return result;
    }
    out.append(block, produced);
    if (rc == Z_STREAM_END) {
      if (stream.avail_in == 0) break;
      // Another member follows; anything that is not one fails in inflate.
      if (inflateReset(&stream) != Z_OK) {
        result.error = QStringLiteral("corrupt gzip data");
        return result;
      }
      continue;
    }
    // Input that runs out midway shows up here, on the turn where inflate can make no progress.
    // The test must precede the general one, which would call it corrupt.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0) {
      result.error = QStringLiteral("truncated gzip data");
      return result;
    }
    if (rc != Z_OK) {
      result.error = QStringLiteral("corrupt gzip data");
      return result;
    }
  }
  result.data = std::move(out);
  return result;
}

QByteArray gzip(const QByteArray &data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream; its worst-case size lets a single Z_FINISH call
  // write everything.
  QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 32,
                 Qt::Uninitialized);
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef *>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Cuts off the tail that deflate did not fill, which was never initialised.
  out.resize(static_cast<qsizetype>(stream.total_out));
  deflateEnd(&stream);
  return out;
}

}  // namespace kelm::update
