#pragma once
// Prepares the credentials store as an earlier session would have left it.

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
