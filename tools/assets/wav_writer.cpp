/*
 * Builds the complete file image in memory, header first and samples after, then writes it with
 * one call. The two put helpers fix the byte order, so the output is little-endian on every host.
 */
#include "wav_writer.h"

#include <QByteArray>
#include <QFile>

namespace kelm::assets {

namespace {

void put_u16(QByteArray &out, std::uint32_t value) {
  out.append(static_cast<char>(value & 0xFFu));
  out.append(static_cast<char>((value >> 8) & 0xFFu));
}

void put_u32(QByteArray &out, std::uint32_t value) {
  put_u16(out, value & 0xFFFFu);
  put_u16(out, value >> 16);
}

}  // namespace

bool write_wav_mono16(const QString &path, int sample_rate, const std::vector<std::int16_t> &samples, QString *error) {
  constexpr std::uint32_t channels = 1;
  constexpr std::uint32_t bits = 16;
  const std::uint32_t block_align = channels * bits / 8;
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * block_align);

  QByteArray out;
  out.append("RIFF", 4);
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36, plus the samples. Three
  // samples give 36 + 6 = 42.
  put_u32(out, 36 + data_bytes);
  out.append("WAVE", 4);
  out.append("fmt ", 4);
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, channels);
  put_u32(out, static_cast<std::uint32_t>(sample_rate));
  put_u32(out, static_cast<std::uint32_t>(sample_rate) * block_align);
  put_u16(out, block_align);
  put_u16(out, bits);
  out.append("data", 4);
  put_u32(out, data_bytes);
  for (std::int16_t s : samples) {
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
    put_u16(out, static_cast<std::uint16_t>(s));
  }

  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
    if (error) {
      *error = file.errorString();
    }
    return false;
  }
  return true;
}

}  // namespace kelm::assets
