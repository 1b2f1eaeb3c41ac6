#pragma once

#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace kelm::assets {

// One full-size frame of palette indices, row by row, and how long it stays
// on screen in hundredths of a second.
struct GifFrame {
  std::vector<std::uint8_t> indices;
  int delay_cs = 10;
};

using GifPalette = std::array<QRgb, 256>;

// Variable-width LZW as GIF wants it: starts with a clear code, grows the
// code size up to 12 bits, clears the table when it is full, ends with the
// end-of-information code. Codes are packed LSB first; no sub-block framing.
std::vector<std::uint8_t> gif_lzw_encode(const std::vector<std::uint8_t> &indices, int min_code_size);

// Writes an animated GIF89a with one global 256-colour palette that loops
// forever (NETSCAPE2.0 extension). transparent_index < 0 means no
// transparency. Each frame is restored to the background before the next one,
// so frames must be complete pictures. Returns false and fills error on
// failure.
bool write_gif(const QString &path, int width, int height, const GifPalette &palette, int transparent_index,
               const std::vector<GifFrame> &frames, QString *error);

}  // namespace kelm::assets
