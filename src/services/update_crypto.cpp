/*
 * Converts between bytes and unpadded base64, computes SHA-256 digests as lower-case hex, and
 * checks Ed25519 keys and signatures with libsodium. A file check reads the file in blocks through
 * one Sha256 object and compares the resulting hex text with the listed hash. The Ed25519 checks
 * and the Sha256 constructor call crypto_ready themselves, so callers need no set-up step.
 */
#include "services/update_crypto.h"

#include <QFile>
#include <QFileInfo>
#include <sodium.h>

namespace kelm::update {

bool crypto_ready() {
  // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure. The static
  // keeps the first answer, a failure included, and its initialisation is thread-safe.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<QByteArray> decode_base64_nopad(const QString &text) {
  QByteArray bytes = text.toLatin1();
  // toLatin1 may drop a character it cannot represent or replace it with '?': this catches the
  // first case, the alphabet check below the second.
  if (text.size() != bytes.size()) return std::nullopt;
  for (char c : bytes) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
    if (!ok) return std::nullopt;
  }
  while (bytes.size() % 4 != 0) bytes.append('=');
  // "TWE" arrives here as "TWE=" and gives two bytes. Five characters would need three "=", which
  // the strict decoder refuses. Empty text gives an empty array, not nullopt.
  auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return *decoded;
}

QString encode_base64_nopad(const QByteArray &bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
}

namespace {
// Sha256 casts its raw 128-byte state_ to this type, so a larger libsodium state must stop the
// build rather than overrun the buffer.
static_assert(sizeof(crypto_hash_sha256_state) <= 128);
QString hex_of(const unsigned char *digest, std::size_t size) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(size)).toHex());
}
}  // namespace

Sha256::Sha256() {
  crypto_ready();
  crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state *>(state_));
}

void Sha256::add(const char *data, qsizetype size) {
  crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state *>(state_),
                            reinterpret_cast<const unsigned char *>(data), static_cast<unsigned long long>(size));
}

QString Sha256::hex() {
  unsigned char digest[crypto_hash_sha256_BYTES];
  // Finalising uses up the state, so neither add nor hex may follow on the same object.
  crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state *>(state_), digest);
  return hex_of(digest, sizeof digest);
}

QString sha256_hex(const QByteArray &bytes) {
  Sha256 hash;
  hash.add(bytes);
  return hash.hex();
}

std::optional<QString> sha256_file_hex(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  Sha256 hash;
  QByteArray block(1 << 16, Qt::Uninitialized);
  for (;;) {
    const qint64 got = file.read(block.data(), block.size());
    // A read error must not end the loop like end of file, or the digest of a partial file would
    // be returned.
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    hash.add(block.constData(), got);
  }
  return hash.hex();
}

bool is_hash_text(const QString &hash) {
  if (hash.size() != 64) return false;
  for (QChar c : hash) {
    const char16_t u = c.unicode();
    if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f'))) return false;
  }
  return true;
}

bool file_matches(const QString &path, qint64 size, const QString &hash) {
  const QFileInfo info(path);
  // These cheap tests come first, so a file of the wrong size is never read.
  if (!info.isFile() || info.size() != size || !is_hash_text(hash)) return false;
  const auto digest = sha256_file_hex(path);
  return digest && *digest == hash;
}

bool ed25519_public_key_valid(const QByteArray &public_key) {
  if (!crypto_ready() || public_key.size() != crypto_sign_PUBLICKEYBYTES) return false;
  // A key must be a point of the curve in its main subgroup; libsodium tells.
  return crypto_core_ed25519_is_valid_point(reinterpret_cast<const unsigned char *>(public_key.constData())) == 1;
}

bool ed25519_verify(const QByteArray &public_key, const QByteArray &message, const QByteArray &signature) {
  if (!crypto_ready()) return false;
  // libsodium takes bare pointers for the key and signature and reads fixed lengths, so shorter
  // arrays must be turned away before the call.
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                     reinterpret_cast<const unsigned char *>(message.constData()),
                                     static_cast<unsigned long long>(message.size()),
                                     reinterpret_cast<const unsigned char *>(public_key.constData())) == 0;
}

}  // namespace kelm::update
