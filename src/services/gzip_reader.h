#pragma once
// Inflating the gzip files of the update channel, with a bound on the inflated size so
// that a small hostile file cannot fill memory.

#include <QByteArray>
#include <QString>
#include <optional>

namespace kelm::update {

struct Inflated {
  std::optional<QByteArray> data;  // nullopt on failure
  QString error;
};

// Inflates gzip (RFC 1952) data: one member or several in a row, nothing after the
// last. Fails on other formats, truncated or corrupt data, and when the result would be
// larger than max_inflated bytes.
Inflated gunzip(const QByteArray &compressed, qsizetype max_inflated);

// gzip of `data` (for the publisher and tests).
QByteArray gzip(const QByteArray &data);

}  // namespace kelm::update
