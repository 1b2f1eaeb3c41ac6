#pragma once
// The checks that stand between a download and trust: base64 without padding, SHA-256
// in lower-case hex, and Ed25519 signatures through libsodium.

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelm::update {

// Standard base64 with its trailing "=" removed; a reader pads to a multiple of four
// first. nullopt for any other character or a text that does not decode.
std::optional<QByteArray> decode_base64_nopad(const QString &text);
QString encode_base64_nopad(const QByteArray &bytes);

// 64 lower-case hex digits.
QString sha256_hex(const QByteArray &bytes);

// Incremental SHA-256 for files that are written block by block.
class Sha256 {
 public:
  Sha256();
  void add(const char *data, qsizetype size);
  void add(const QByteArray &bytes) { add(bytes.constData(), bytes.size()); }
  QString hex();  // once

 private:
  alignas(64) unsigned char state_[128];
};

// SHA-256 of a file, read in blocks; nullopt when it cannot be read.
std::optional<QString> sha256_file_hex(const QString &path);

// True when `hash` is 64 lower-case hex digits. An upper-case listing never matches a
// digest, so it never counts.
bool is_hash_text(const QString &hash);

// True when the file at path has exactly `size` bytes and the SHA-256 `hash`.
bool file_matches(const QString &path, qint64 size, const QString &hash);

// Whether `public_key` (32 bytes) signed `message` with `signature` (64 bytes).
bool ed25519_verify(const QByteArray &public_key, const QByteArray &message, const QByteArray &signature);
bool ed25519_public_key_valid(const QByteArray &public_key);

// Initialises libsodium once; false when it cannot be used.
bool crypto_ready();

}  // namespace kelm::update
