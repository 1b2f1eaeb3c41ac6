// Installing a downloaded update: unpack into the client's folder, build the complete
// new program folder beside the installed one, and swap the two in one rename.

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "services/safe_unpack.h"
#include "services/update_client.h"
#include "services/update_crypto.h"
#include "services/update_restart.h"

namespace kelm::update {
namespace {

const QString kObstacleLead = QStringLiteral("The new version cannot take the old one's place: ");

InstallResult fail(const QString &why) {
  InstallResult result;
  result.error = why;
  return result;
}

InstallResult fail_lasting(const QString &why) {
  InstallResult result = fail(why);
  result.lasting = true;
  return result;
}

// Lasting while the folder (or the helper beside the program) stays as it is: checked
// again at every sign-in.
InstallResult fail_folder(const QString &why) {
  InstallResult result = fail_lasting(why);
  result.folder_obstacle = true;
  return result;
}

bool is_real_dir(const QString &path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_real_file(const QString &path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool remove_any(const QString &path) {
  if (is_real_dir(path)) return QDir(path).removeRecursively();
  return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

// The system's reason for the call that just failed, after the path it failed on.
bool failed_at(const QString &path, QString *why) {
  const int error = errno;
  *why = QStringLiteral("%1: %2").arg(path, qt_error_string(error));
  return false;
}

// A new file `to` with the bytes and permission bits of `from`; false with the system's
// reason (a full disk, a file-size limit).
bool copy_file(const QString &from, const QString &to, QString *why) {
  const auto failed = [why] {
    *why = qt_error_string(errno);
    return false;
  };
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  };
  const Fd in{::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) return failed();
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return failed();
  Fd out{::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (out.fd < 0) return failed();
  std::vector<char> block(256 * 1024);
  for (;;) {
    const ssize_t got = ::read(in.fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed();
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t n = ::write(out.fd, block.data() + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed();
      done += n;
    }
  }
  // Permissions of the source, which unpacking already limited to rwx bits.
  if (::fchmod(out.fd, st.st_mode & 0777) != 0) return failed();
  // A file system may report a failed write only when the file is closed.
  const int fd = std::exchange(out.fd, -1);
  if (::close(fd) != 0) return failed();
  return true;
}

// A faithful copy of the installed program folder (its symbolic links stay links); false
// with the path that could not be copied and the system's reason.
bool copy_tree(const QString &from, const QString &to, QString *why) {
  const QDir source(from);
  for (const QFileInfo &info :
       source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    const QString target = QDir(to).filePath(info.fileName());
    const QByteArray native_target = QFile::encodeName(target);
    if (info.isSymLink()) {
      char link[4096];
      const ssize_t n = ::readlink(QFile::encodeName(info.filePath()).constData(), link, sizeof link - 1);
      if (n < 0) return failed_at(info.filePath(), why);
      link[n] = '\0';
      if (::symlink(link, native_target.constData()) != 0) return failed_at(info.filePath(), why);
    } else if (info.isDir()) {
      struct stat st {};
      if (::lstat(QFile::encodeName(info.filePath()).constData(), &st) != 0) return failed_at(info.filePath(), why);
      if (::mkdir(native_target.constData(), 0700) != 0) return failed_at(info.filePath(), why);
      if (!copy_tree(info.filePath(), target, why)) return false;
      if (::chmod(native_target.constData(), st.st_mode & 0777) != 0) return failed_at(info.filePath(), why);
    } else if (info.isFile()) {
      QString reason;
      if (!copy_file(info.filePath(), target, &reason)) {
        *why = QStringLiteral("%1: %2").arg(info.filePath(), reason);
        return false;
      }
    }
  }
  return true;
}

// Lays the new version's files over the copy: folders merge, files replace, and files
// of the old version that the new one lacks stay. False with the new version's file that
// could not be laid out (its path below `root`) and the system's reason.
bool overlay(const QString &root, const QString &from, const QString &to, QString *why) {
  const QDir source(from);
  for (const QFileInfo &info : source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    const QString target = QDir(to).filePath(info.fileName());
    const QString shown = QDir(root).relativeFilePath(info.filePath());
    if (is_real_dir(info.filePath())) {
      if (!is_real_dir(target)) {
        if (!remove_any(target) || !QDir().mkdir(target)) return failed_at(shown, why);
      }
      if (!overlay(root, info.filePath(), target, why)) return false;
    } else if (is_real_file(info.filePath())) {
      if (!remove_any(target)) return failed_at(shown, why);
      QString reason;
      if (!copy_file(info.filePath(), target, &reason)) {
        *why = QStringLiteral("%1: %2").arg(shown, reason);
        return false;
      }
    } else {
      *why = QStringLiteral("%1 is neither a file nor a folder").arg(shown);
      return false;  // unpacking writes nothing else
    }
  }
  return true;
}

bool sync_folder(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

// Immutable or append-only: not even root may rename such a folder or change one.
bool locked_by_flags(const QString &path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return got && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

}  // namespace

QString swap_obstacle(const QString &program_dir, const QString &staged_dir) {
  const QByteArray program = QFile::encodeName(program_dir);
  const QString parent_dir = QFileInfo(program_dir).absolutePath();
  const QByteArray parent = QFile::encodeName(parent_dir);
  struct stat program_st {
  }, parent_st{};
  if (::lstat(program.constData(), &program_st) != 0 || ::lstat(parent.constData(), &parent_st) != 0)
    return QStringLiteral("the program folder cannot be read");
  if (program_st.st_dev != parent_st.st_dev) return QStringLiteral("%1 is a mount point").arg(program_dir);
  if (locked_by_flags(program_dir)) return QStringLiteral("%1 is immutable").arg(program_dir);
  if (locked_by_flags(parent_dir)) return QStringLiteral("%1 is immutable").arg(parent_dir);
  if (::access(parent.constData(), W_OK | X_OK) != 0)
    return QStringLiteral("%1 does not allow renames: %2").arg(parent_dir, QString::fromLocal8Bit(strerror(errno)));
  // A sticky folder lets only the owner of an entry rename it.
  if ((parent_st.st_mode & S_ISVTX) && ::geteuid() != 0 && ::geteuid() != program_st.st_uid &&
      ::geteuid() != parent_st.st_uid)
    return QStringLiteral("%1 belongs to another user").arg(program_dir);
  // The staged folder (before there is one, an empty folder in its place) makes one trip
  // out and back: the parent takes new folders and renames.
  QByteArray staged = QFile::encodeName(staged_dir);
  std::unique_ptr<QTemporaryDir> stand_in;
  if (staged_dir.isEmpty()) {
    const QFileInfo program_info(program_dir);
    stand_in = std::make_unique<QTemporaryDir>(program_info.absolutePath() + QStringLiteral("/.") +
                                               program_info.fileName() + QStringLiteral(".update-XXXXXX"));
    if (!stand_in->isValid())
      return QStringLiteral("%1 does not allow new folders: %2").arg(parent_dir, stand_in->errorString());
    staged = QFile::encodeName(stand_in->path());
  }
  struct stat staged_st {};
  if (::lstat(staged.constData(), &staged_st) != 0) return QStringLiteral("the new program folder cannot be read");
  if (staged_st.st_dev != program_st.st_dev) return QStringLiteral("%1 is a mount point").arg(program_dir);
  const QByteArray trial = staged + ".trial";
  if (::rename(staged.constData(), trial.constData()) != 0)
    return QStringLiteral("%1 does not allow renames: %2").arg(parent_dir, QString::fromLocal8Bit(strerror(errno)));
  if (::rename(trial.constData(), staged.constData()) != 0)
    return QStringLiteral("%1 does not allow renames: %2").arg(parent_dir, QString::fromLocal8Bit(strerror(errno)));
  return {};
}

QString install_obstacle(const QString &program_dir, const QString &helper) {
  // Without it nothing swaps the folder once the program has ended.
  if (!helper.isEmpty() && !QFileInfo(helper).isExecutable())
    return QStringLiteral("the install helper %1 is missing or cannot be run").arg(helper);
  const QString program = QFileInfo(program_dir).canonicalFilePath();
  // A folder that is not there is told where the install needs it.
  if (program.isEmpty() || !is_real_dir(program)) return {};
  const QString obstacle = swap_obstacle(program, {});
  return obstacle.isEmpty() ? QString() : kObstacleLead + obstacle;
}

InstallResult AppUpdate::prepare_install(const QString &program_dir, const std::atomic<bool> *cancel,
                                         const QString &helper) const {
  const auto record = record_for(latest_text_);
  if (!record) return fail_lasting(QStringLiteral("The manifest lists no archive of %1").arg(latest_text_));
  // The archive must stay while it is read: another process's download cleans the folder.
  QString lock_error;
  const auto lock = wait_for_lock(update_lock_path(options_.data_dir), cancel, options_.lock_wait_ms, &lock_error);
  if (!lock) return fail(lock_error);
  const QString archive = archive_path();
  if (!archive_verified(*record))
    return fail(QStringLiteral("%1 is missing or does not match its listed SHA-256").arg(record->filename));
  const auto kind = archive_kind_for(record->filename);
  if (!kind) return fail_lasting(QStringLiteral("%1 is not a zip, tar.gz or tar.bz2 archive").arg(record->filename));

  const QFileInfo program_info(program_dir);
  const QString program = program_info.canonicalFilePath();
  if (program.isEmpty() || !is_real_dir(program)) return fail(QStringLiteral("%1 is not a folder").arg(program_dir));
  // A folder that cannot be swapped stays so: found before anything is unpacked or
  // copied, and not tried again while it lasts.
  if (const QString obstacle = install_obstacle(program, helper); !obstacle.isEmpty()) return fail_folder(obstacle);
  // Another instance running from the folder keeps its files while the folder would be
  // swapped: found before seconds go into unpacking and copying what would be thrown away.
  if (const FolderClaim look = claim_program_folder(program, false); !look.claimed()) {
    InstallResult busy = fail(look.error);
    busy.other_instance = look.other;
    return busy;
  }

  // Everything the install writes is weighed before any of it is written: a disk that
  // would fill halfway is left as it is, and the user hears where how much room is missing.
  if (const QString short_of = room_shortfall(install_needs(*record, program)); !short_of.isEmpty())
    return fail(short_of);

  QTemporaryDir unpacked(QDir(options_.data_dir).filePath(QStringLiteral("unpack-XXXXXX")));
  if (!unpacked.isValid())
    return fail(QStringLiteral("Cannot create a staging folder: %1").arg(unpacked.errorString()));
  const Unpacked result = safe_unpack(archive, *kind, unpacked.path());
  if (!result.ok) {
    const QString why = QStringLiteral("%1: %2").arg(record->filename, result.error);
    return result.refused ? fail_lasting(why) : fail(why);
  }

  const QString exe = executable_name(options_.config.APP_NAME, options_.platform);
  const QString folder = QDir(unpacked.path()).filePath(options_.config.APP_NAME);
  const QString single = QDir(unpacked.path()).filePath(exe);
  const bool whole_folder = is_real_dir(folder);
  if (!whole_folder && !is_real_file(single))
    return fail_lasting(QStringLiteral("%1 holds neither a folder %2 nor the program %3")
                            .arg(record->filename, options_.config.APP_NAME, exe));

  // The unpacked size was an estimate until now: what the copy and the new files take is
  // weighed again with what the archive holds, before the program's disk is written.
  const QString exe_path = QDir(program).filePath(exe);
  if (const QString short_of = room_shortfall(
          {{program, copy_room(program), QStringLiteral("%1 for a copy of the program folder")},
           {program, whole_folder ? overlay_room(folder, program) : overlay_room(single, exe_path),
            QStringLiteral("%1 for the new version's files")}});
      !short_of.isEmpty())
    return fail(short_of);

  // The new folder is built beside the installed one, on the same file system, so the
  // swap is one rename.
  const QFileInfo canonical(program);
  QTemporaryDir staged(canonical.absolutePath() + QStringLiteral("/.") + canonical.fileName() +
                       QStringLiteral(".update-XXXXXX"));
  if (!staged.isValid())
    return fail(
        QStringLiteral("Cannot create the new program folder beside %1: %2").arg(program, staged.errorString()));
  QFile::setPermissions(staged.path(), QFile::permissions(program));
  QString why;
  if (!copy_tree(program, staged.path(), &why)) return fail(QStringLiteral("Cannot copy %1").arg(why));
  const QString new_exe = QDir(staged.path()).filePath(exe);
  if (whole_folder) {
    if (!overlay(folder, folder, staged.path(), &why))
      return fail(QStringLiteral("Cannot lay the new version out: %1").arg(why));
  } else if (!remove_any(new_exe) || !copy_file(single, new_exe, &why)) {
    if (why.isEmpty()) why = qt_error_string(errno);
    return fail(QStringLiteral("Cannot lay the new program out: %1").arg(why));
  }
  if (!is_real_file(new_exe)) return fail_lasting(QStringLiteral("The new version lacks the program %1").arg(exe));
  QFile::setPermissions(new_exe, QFile::permissions(new_exe) | QFile::ExeOwner | QFile::ReadOwner);
  if (!sync_folder(staged.path())) return fail(QStringLiteral("Cannot write the new program folder to disk"));
  const QString obstacle = swap_obstacle(program, staged.path());
  if (!obstacle.isEmpty()) return fail_folder(kObstacleLead + obstacle);

  staged.setAutoRemove(false);
  InstallResult done;
  done.ok = true;
  done.staged = {staged.path(), program, QDir(program).filePath(exe), record->file_hash};
  return done;
}

InstallResult commit_install(const StagedInstall &staged) {
  const QByteArray from = QFile::encodeName(staged.staged_dir);
  const QByteArray to = QFile::encodeName(staged.program_dir);
  if (!is_real_dir(staged.staged_dir) || !is_real_dir(staged.program_dir))
    return fail(QStringLiteral("The new or the installed program folder is missing"));
  // One atomic exchange: whoever looks sees the old folder or the new one, whole.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return fail(
          QStringLiteral("Cannot swap in the new program folder: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    // File systems without exchange: two renames, the old folder put back on failure.
    const QByteArray aside = to + ".old";
    if (::rename(to.constData(), aside.constData()) != 0)
      return fail(QStringLiteral("Cannot move the installed program aside"));
    if (::rename(from.constData(), to.constData()) != 0) {
      ::rename(aside.constData(), to.constData());
      return fail(QStringLiteral("Cannot move the new program folder in"));
    }
    QDir(QFile::decodeName(aside)).removeRecursively();
    InstallResult done;
    done.ok = true;
    done.staged = staged;
    return done;
  }
  ::sync();
  QDir(staged.staged_dir).removeRecursively();  // now the old version
  InstallResult done;
  done.ok = true;
  done.staged = staged;
  return done;
}

void discard_staged(const StagedInstall &staged) {
  if (!staged.staged_dir.isEmpty()) QDir(staged.staged_dir).removeRecursively();
}

}  // namespace kelm::update
