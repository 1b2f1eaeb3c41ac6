#pragma once
// The stand-in's data folder. Every file is JSON and is replaced atomically, so a crash
// or a kill in the middle of a write leaves the previous version intact.

#include "core/json.h"

#include <QString>
#include <optional>

namespace kelm::standin {

class DataStore {
 public:
  explicit DataStore(QString dir);

  const QString &dir() const { return dir_; }

  // Absolute path of a file in the data folder; `name` may hold sub-folders ("a/b.json").
  QString path(const QString &name) const;

  // Creates the data folder when missing. False with a message when that fails.
  bool ensure_dir(QString *error) const;

  struct ReadResult {
    std::optional<Json> value;  // empty when the file does not exist or is unreadable
    QString error;              // empty when the file simply does not exist
  };
  // Reads and parses one file. A missing file is not an error; a file that exists but
  // cannot be read or is not JSON is, and the caller must not overwrite it blindly.
  ReadResult read_json(const QString &name) const;

  // Writes one file atomically (temporary file, then rename), creating sub-folders.
  bool write_json(const QString &name, const Json &value, QString *error) const;

 private:
  QString dir_;
};

}  // namespace kelm::standin
