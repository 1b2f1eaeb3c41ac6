#pragma once
// Prepares the stores as an earlier session would have left them.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include "core/store.h"

// Sets a key of `store` and writes it out at once; an invalid value removes the key.
inline bool store_in(kelm::Store store, const char *key, const QVariant &value) {
  if (value.isValid())
    store.set(key, value);
  else
    store.remove(key);
  return store.write();
}

// The same for the credentials store and for the settings store.
inline bool store_value(const char *key, const QVariant &value) {
  return store_in(kelm::Store::credentials(), key, value);
}
inline bool store_setting(const char *key, const QVariant &value) {
  return store_in(kelm::Store::settings(), key, value);
}

// Makes the credentials file larger than the program reads (as a file grown by other
// means would be) and returns what it holds.
inline QByteArray make_oversized_credentials() {
  const QString path = kelm::Store::credentials().file_name();
  // Opening a store makes nothing: the folder is made here, as the earlier session's write made it.
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QByteArray content =
      "[General]\nusername=ann\nfiller=" + QByteArray(kelm::kMaxStoreFileBytes, 'x') + "\n";
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size()) return {};
  return content;
}
