#pragma once
// Prepares the credentials store as an earlier session would have left it.

#include <QFile>
#include <QVariant>

#include "core/store.h"

// Sets a key and writes it out at once; an invalid value removes the key.
inline void store_value(const char *key, const QVariant &value) {
  kelm::Store store = kelm::Store::credentials();
  if (value.isValid())
    store.set(key, value);
  else
    store.remove(key);
  store.sync();
}

// Makes the credentials file larger than the program reads (as a file grown by other
// means would be) and returns what it holds.
inline QByteArray make_oversized_credentials() {
  const QString path = kelm::Store::credentials().file_name();
  const QByteArray content =
      "[General]\nusername=ann\nfiller=" + QByteArray(kelm::kMaxStoreFileBytes, 'x') + "\n";
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) return {};
  return content;
}
