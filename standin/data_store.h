#pragma once
// The stand-in's data folder. Every file is JSON and is replaced through the checked
// write (core/checked_file.h), so a crash, a kill or a full disk in the middle of a write
// leaves the previous version intact. Error texts name a file by its name in the folder
// only: they go into replies, and where the folder is is nobody's business but the
// machine's.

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

  // Writes one file whole or not at all (the previous one stays byte for byte), creating
  // sub-folders; false with the reason when the file could not be written whole.
  bool write_json(const QString &name, const Json &value, QString *error) const;

 private:
  QString without_dir(QString text) const;

  QString dir_;
};

// The id for the next record of a file that numbers its records (`file_name`): the
// document's "next_id", or 1 for a file with neither an id nor a record yet; "next_id"
// moves on past it. nullopt with the reason in *error when "next_id" is not a whole
// number from 1, or is missing beside records (the file is damaged: counting on from a
// guess would give out ids twice), and when no id is left (the one after the last
// would not fit).
std::optional<qint64> take_next_id(Json &document, bool holds_records, const QString &file_name, QString *error);

// The longest text a kept record may hold, in characters (a value or a member's name).
// Every record is read and written again at every later save of the file it is in, so
// one name of megabytes would slow them all; real names and labels stay below a line.
inline constexpr qsizetype kMaxStoredTextLength = 1000;

// Why a record is not kept when one of its texts is longer than kMaxStoredTextLength:
// "<member> is longer than 1000 characters", naming the member whose value holds the
// text (or the object whose member name it is); empty when every text fits.
QString overlong_text(const Json &record);

}  // namespace kelm::standin
