#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace kelm::assets {

// Writes a canonical 44-byte-header RIFF/WAVE file: 16-bit signed PCM, one
// channel. Returns false and fills error on failure.
bool write_wav_mono16(const QString &path, int sample_rate, const std::vector<std::int16_t> &samples, QString *error);

}  // namespace kelm::assets
