#pragma once
// A channel folder as one add changes it: the lock that lets one add at a time in, the
// hidden files staged beside the served ones and put in place with the manifest last,
// and the removal of what an add that died left behind.

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kelm::publish {

// The lock of one channel folder (kChannelLockName in it), held while this lives.
class ChannelLock {
 public:
  ChannelLock() = default;
  ChannelLock(const ChannelLock &) = delete;
  ChannelLock &operator=(const ChannelLock &) = delete;
  // A folder made for a first add that published nothing goes again, lock file and all.
  ~ChannelLock();

  // Makes the folder when missing and takes its lock; while another add holds it,
  // `waiting` is called once and this waits for that add to end.
  bool take(const QString &channel_dir, const std::function<void()> &waiting, QString *error);
  // The add published: the folder it made stays.
  void keep() { made_.clear(); }

 private:
  QString path_;
  int fd_ = -1;
  QStringList made_;  // the folders this add made, the outermost first
};

// Removes what adds that ended before publishing left in the channel folder: their hidden
// staged files. Only under the channel's lock, which no add that is still running would
// have let go. Each removal is said in notes.
void remove_leftovers(const QString &channel_dir, const QString &manifest_name, QStringList *notes);

// The files of one add, each written whole under a hidden name in the channel folder and
// renamed into place only once all of them are, in the order staged, the manifest last:
// the manifest's rename is the one step that publishes. A refused or failed add leaves the
// channel folder as it was: what it staged goes, and so does what it had put in place
// under a name that was free, should a later rename fail.
class PendingFiles {
 public:
  explicit PendingFiles(const QString &channel_dir) : channel_(channel_dir) {}
  PendingFiles(const PendingFiles &) = delete;
  PendingFiles &operator=(const PendingFiles &) = delete;
  ~PendingFiles();

  // `bytes` written whole under a hidden name, to go into place as `name`.
  bool stage(const QString &name, const QByteArray &bytes, QString *error);
  // Puts every staged file in place. `before_rename` (tests) may fail a rename.
  bool commit(const std::function<bool(const QString &)> &before_rename, QString *error);

 private:
  struct File {
    QString staged, name;
  };
  QDir channel_;
  QList<File> files_;
  QStringList placed_;  // put in place where no file was, until the commit has ended
};

// A bsdiff patch from old_file to new_file. bsdiff writes it into memory, not into a work
// folder that a kill would leave behind, and ends with this process however it ends.
std::optional<QByteArray> make_patch(const QString &old_file, const QString &new_file, const QString &patch_name,
                                     QString *error);

}  // namespace kelm::publish
