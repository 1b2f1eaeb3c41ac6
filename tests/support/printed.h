#pragma once
// What a piece of code prints on standard output, for tests of the messages the
// program prints instead of showing.

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace kelm::test {

inline QByteArray printed(const std::function<void()> &run) {
  QTemporaryFile file;
  if (!file.open()) return "cannot capture";
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(file.handle(), STDOUT_FILENO);
  run();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  ::close(saved);
  QFile copy(file.fileName());
  if (!copy.open(QIODevice::ReadOnly)) return "cannot read back";
  return copy.readAll();
}

}  // namespace kelm::test
