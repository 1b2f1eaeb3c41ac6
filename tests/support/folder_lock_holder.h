#pragma once
// Another process holding a folder's shared lock, as every running instance of KELM holds
// its program folder's. start() returns once the process holds the lock (it says so
// itself); stop() returns once it has ended, and with it the lock. One process holds the
// lock from taking it to its end (flock takes it and then becomes the program that
// sleeps, without a child that could keep it a moment longer), and is the process the
// system's table of locks names.

#include <QProcess>
#include <QString>
#include <QStringList>

class FolderLockHolder {
 public:
  FolderLockHolder() = default;
  FolderLockHolder(const FolderLockHolder &) = delete;
  FolderLockHolder &operator=(const FolderLockHolder &) = delete;
  ~FolderLockHolder() { stop(); }

  // Starts the holder of `folder`'s shared lock, run through `prefix` when given (setpriv
  // and its arguments, for a process of another user); true once it holds the lock, false
  // when it ended first.
  bool start(const QString &folder, QStringList prefix = {}) {
    prefix << QStringLiteral("flock") << QStringLiteral("--shared") << QStringLiteral("--no-fork") << folder
           << QStringLiteral("sh") << QStringLiteral("-c") << QStringLiteral("echo held && exec sleep 600");
    process_.start(prefix.takeFirst(), prefix);
    if (!process_.waitForStarted()) return false;
    while (!process_.canReadLine())
      if (!process_.waitForReadyRead(-1)) return false;
    return process_.readLine() == "held\n";
  }

  // Ends the holder; once this returns, the lock is no longer held.
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(-1);
  }

 private:
  QProcess process_;
};
