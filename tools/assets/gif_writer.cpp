/*
 * Encodes palette-index frames with GIF's LZW and wraps them into an animated GIF on disk.
 * write_gif checks the canvas and frame sizes, then builds the whole stream in memory, calling
 * gif_lzw_encode once for each frame and cutting the result into sub-blocks. The encoder hands its
 * codes to BitPacker, which joins them into bytes. The destination is opened only after the stream
 * is complete, so rejected input leaves an existing file untouched.
 */
#include "gif_writer.h"

#include <QByteArray>
#include <QFile>

namespace kelm::assets {

namespace {

constexpr int kMaxCodes = 4096;  // 12-bit codes

class BitPacker {
 public:
  // Fewer than 8 bits are pending between calls, so a 12-bit code needs at most 19 bits of acc_.
  // Putting 256 in 9 bits on an empty packer emits 0x00 and keeps a single 1 bit for the next
  // byte.
  void put(int code, int bits) {
    acc_ |= static_cast<std::uint32_t>(code) << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFFu));
      acc_ >>= 8;
      count_ -= 8;
    }
  }
  // Pads the last partial byte with zero bits and moves the buffer out to the caller.
  std::vector<std::uint8_t> finish() {
    if (count_ > 0) {
      out_.push_back(static_cast<std::uint8_t>(acc_ & 0xFFu));
    }
    acc_ = 0;
    count_ = 0;
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
  std::uint32_t acc_ = 0;
  int count_ = 0;
};

void put_u16(QByteArray &out, int value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> gif_lzw_encode(const std::vector<std::uint8_t> &indices, int min_code_size) {
  const int clear_code = 1 << min_code_size;
  const int end_code = clear_code + 1;
  const int alphabet = 1 << min_code_size;

  // table[prefix * alphabet + symbol] -> code of the extended string, -1 if absent
  std::vector<std::int16_t> table(static_cast<std::size_t>(kMaxCodes) * alphabet, -1);
  int code_size = min_code_size + 1;
  int next_code = end_code + 1;

  BitPacker bits;
  bits.put(clear_code, code_size);
  if (indices.empty()) {
    bits.put(end_code, code_size);
    return bits.finish();
  }

  int prefix = indices[0] & (alphabet - 1);
  for (std::size_t i = 1; i < indices.size(); ++i) {
    // The mask keeps slot inside the table even when an index exceeds the alphabet.
    const int symbol = indices[i] & (alphabet - 1);
    const std::size_t slot = static_cast<std::size_t>(prefix) * alphabet + symbol;
    if (table[slot] >= 0) {
      // The string so far is already known, so nothing is emitted and matching goes on from its
      // code.
      prefix = table[slot];
      continue;
    }
    bits.put(prefix, code_size);
    table[slot] = static_cast<std::int16_t>(next_code);
    // The decoder adds its entries one code late, so the width grows as
    // soon as the code just added no longer fits the current width.
    if (next_code == (1 << code_size) && code_size < 12) {
      // With 8-bit symbols, adding code 512 moves the width from 9 to 10 bits.
      ++code_size;
    }
    ++next_code;
    // Clear a little before the table is completely full: some decoders
    // mishandle the very last slot.
    if (next_code >= kMaxCodes - 1) {
      bits.put(clear_code, code_size);
      std::fill(table.begin(), table.end(), std::int16_t{-1});
      // The decoder falls back to the starting width on a clear code, so table, width and
      // next_code have to be reset together.
      code_size = min_code_size + 1;
      next_code = end_code + 1;
    }
    prefix = symbol;
  }
  bits.put(prefix, code_size);
  bits.put(end_code, code_size);
  return bits.finish();
}

bool write_gif(const QString &path, int width, int height, const GifPalette &palette, int transparent_index,
               const std::vector<GifFrame> &frames, QString *error) {
  auto fail = [error](const QString &message) {
    if (error) {
      *error = message;
    }
    return false;
  };
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
    return fail(QStringLiteral("bad GIF size"));
  }
  if (frames.empty()) {
    return fail(QStringLiteral("a GIF needs at least one frame"));
  }
  // Widening before the multiplication avoids overflow: 65535 x 65535 does not fit a 32-bit int.
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  for (const GifFrame &frame : frames) {
    if (frame.indices.size() != pixels) {
      return fail(QStringLiteral("GIF frame has the wrong number of pixels"));
    }
  }

  QByteArray out;
  out.append("GIF89a", 6);
  put_u16(out, width);
  put_u16(out, height);
  // global colour table present, 8 bits of colour resolution, 256 entries
  out.append(static_cast<char>(0xF7));
  out.append(static_cast<char>(transparent_index >= 0 ? transparent_index : 0));
  out.append('\0');  // square pixels
  for (QRgb colour : palette) {
    out.append(static_cast<char>(qRed(colour)));
    out.append(static_cast<char>(qGreen(colour)));
    out.append(static_cast<char>(qBlue(colour)));
  }

  // Loop forever.
  out.append("\x21\xFF\x0B", 3);
  out.append("NETSCAPE2.0", 11);
  out.append("\x03\x01", 2);
  put_u16(out, 0);
  out.append('\0');

  constexpr int min_code_size = 8;
  for (const GifFrame &frame : frames) {
    out.append("\x21\xF9\x04", 3);
    const int disposal_restore_background = 2;
    // Disposal sits in bits 2 to 4, so the byte is 8, or 9 with the transparency flag.
    int packed = disposal_restore_background << 2;
    if (transparent_index >= 0) {
      packed |= 1;
    }
    out.append(static_cast<char>(packed));
    put_u16(out, frame.delay_cs);
    out.append(static_cast<char>(transparent_index >= 0 ? transparent_index : 0));
    out.append('\0');

    out.append(static_cast<char>(0x2C));
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, width);
    put_u16(out, height);
    out.append('\0');  // no local colour table, not interlaced

    out.append(static_cast<char>(min_code_size));
    const std::vector<std::uint8_t> data = gif_lzw_encode(frame.indices, min_code_size);
    // Sub-blocks hold at most 255 bytes behind a length byte, so 600 bytes become 255, 255 and 90;
    // the zero byte after the loop ends the list.
    for (std::size_t pos = 0; pos < data.size(); pos += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - pos);
      out.append(static_cast<char>(n));
      out.append(reinterpret_cast<const char *>(data.data() + pos), static_cast<qsizetype>(n));
    }
    out.append('\0');
  }
  out.append(static_cast<char>(0x3B));

  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return fail(file.errorString());
  }
  if (file.write(out) != out.size()) {
    return fail(file.errorString());
  }
  return true;
}

}  // namespace kelm::assets
