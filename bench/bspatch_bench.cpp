// Applies a bsdiff 4 patch between two archives of 100 MB with the update client's
// in-memory bspatch and with Debian's bspatch, and reports the time ratio and the peak
// memory of each. Not a test: run it by hand (bench/bspatch.sh).
//
//   kelm-bench-bspatch [--size MB] [--dir DIR] [--runs N]
//   kelm-bench-bspatch apply OLD PATCH OUT NEWSIZE     (the child that is measured)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "services/bspatch.h"
#include "services/update_crypto.h"

namespace {

// A file that can't be opened gives an empty array, the same as an empty file, so callers get no
// separate error.
QByteArray read_file(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncating keeps a shorter result from leaving the tail of an earlier run's file behind; a short
// write counts as failure.
bool write_file(const QString &path, const QByteArray &data) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// An "archive" of mostly incompressible program data, and its next version: bytes
// changed here and there, blocks inserted and removed, as a rebuild of a program does.
void make_pair(qint64 size, const QString &old_path, const QString &new_path) {
  // The fixed seed makes each size yield the same pair of archives on every run, so figures from
  // different runs compare like with like.
  std::mt19937_64 gen(20261217);
  QByteArray old(size, Qt::Uninitialized);
  auto *words = reinterpret_cast<quint64 *>(old.data());
  // Filled eight bytes at a time, which leaves no gap because main passes whole mebibytes.
  for (qint64 i = 0; i < size / 8; ++i) words[i] = gen();
  QByteArray next;
  next.reserve(size + size / 50);
  const qint64 block = 1 << 20;
  for (qint64 at = 0; at < size; at += block) {
    QByteArray piece = old.mid(at, block);
    for (int k = 0; k < 64; ++k) piece[static_cast<qsizetype>(gen() % piece.size())] = static_cast<char>(gen());
    // The start lies in the first half of the block, so a full 4096 bytes always follow it. For
    // 100 MB, 14 blocks lose 4096 bytes here and 20 gain 8192 below, so the new archive ends up
    // 106496 bytes longer. From each such block on, the old and new offsets no longer line up.
    if ((at / block) % 7 == 3) piece.remove(static_cast<qsizetype>(gen() % (piece.size() / 2)), 4096);
    if ((at / block) % 5 == 1) {
      QByteArray inserted(8192, Qt::Uninitialized);
      for (char &c : inserted) c = static_cast<char>(gen());
      piece.insert(static_cast<qsizetype>(gen() % piece.size()), inserted);
    }
    next += piece;
  }
  write_file(old_path, old);
  write_file(new_path, next);
}

struct Measured {
  bool ok = false;
  double seconds = 0;
  long max_rss_kb = 0;
};

// Runs one command as a child process and waits for it. The clock starts before the fork, so
// process start-up and file reading and writing count for both programs alike.
Measured run(const QStringList &command) {
  Measured m;
  QElapsedTimer timer;
  timer.start();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<QByteArray> args;
    for (const QString &a : command) args.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    // The pointers refer into args, which is therefore filled completely first and must live until
    // execvp.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails, for example when the program isn't installed. _exit skips
    // the stdio buffers copied from the parent, which would otherwise be printed twice, and the
    // non-zero code leaves ok false.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the resource usage of this one child, which is why our own patcher also runs as
  // a separate process. Linux gives ru_maxrss in kilobytes.
  wait4(pid, &status, 0, &usage);
  m.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  m.max_rss_kb = usage.ru_maxrss;
  return m;
}

// The measured child's work; args holds OLD, PATCH, OUT and NEWSIZE, with the word "apply" already
// removed. Exit code 1 tells run that patching or writing failed.
int apply(const QStringList &args) {
  const QByteArray old = read_file(args[0]);
  const QByteArray patch = read_file(args[1]);
  const auto result = kelm::update::bspatch(old, patch, args[3].toLongLong());
  if (!result.data) {
    std::fprintf(stderr, "bspatch: %s\n", qPrintable(result.error));
    return 1;
  }
  return write_file(args[2], *result.data) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.value(0) == u"apply" && args.size() == 5) return apply(args.mid(1));

  qint64 megabytes = 100;
  QString dir = QDir::tempPath() + QStringLiteral("/kelm-bench-bspatch");
  int runs = 3;
  // Options are read as name and value pairs; an unknown pair is skipped, and so is a last name
  // without a value.
  for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == u"--size")
      megabytes = args[i + 1].toLongLong();
    else if (args[i] == u"--dir")
      dir = args[i + 1];
    else if (args[i] == u"--runs")
      runs = args[i + 1].toInt();
  }
  QDir().mkpath(dir);
  const QString old_path = dir + QStringLiteral("/old.tar");
  const QString new_path = dir + QStringLiteral("/new.tar");
  const QString patch_path = dir + QStringLiteral("/new.patch");
  const QString tag = QStringLiteral("/size-%1").arg(megabytes);
  if (!QFile::exists(dir + tag) || !QFile::exists(patch_path)) {
    std::printf("making two %lld MB archives and their patch with Debian's bsdiff...\n", megabytes);
    std::fflush(stdout);
    make_pair(megabytes << 20, old_path, new_path);
    const Measured diff = run({QStringLiteral("bsdiff"), old_path, new_path, patch_path});
    if (!diff.ok) {
      std::fprintf(stderr, "bsdiff failed\n");
      return 1;
    }
    std::printf("bsdiff: %.1f s, peak %ld MB\n", diff.seconds, diff.max_rss_kb / 1024);
    // The empty marker is written last, after bsdiff has succeeded, so a failed first attempt at a
    // size doesn't count as finished.
    write_file(dir + tag, "");
  }
  const qint64 new_size = QFileInfo(new_path).size();
  const QString expected = kelm::update::sha256_hex(read_file(new_path));
  std::printf("old %lld bytes, new %lld bytes, patch %lld bytes\n", QFileInfo(old_path).size(), new_size,
              QFileInfo(patch_path).size());

  std::vector<Measured> ours, debian;
  for (int i = 0; i < runs; ++i) {
    // This same executable is started again in its apply mode. The two programs take turns, so a
    // slow spell of the machine tends to affect both.
    ours.push_back(run({app.applicationFilePath(), QStringLiteral("apply"), old_path, patch_path,
                        dir + QStringLiteral("/ours.out"), QString::number(new_size)}));
    // Debian's tool takes the output before the patch, the reverse of the apply mode's order.
    debian.push_back(run({QStringLiteral("bspatch"), old_path, dir + QStringLiteral("/debian.out"), patch_path}));
    if (!ours.back().ok || !debian.back().ok) {
      std::fprintf(stderr, "a bspatch failed\n");
      return 1;
    }
  }
  // Each round overwrites the output files, so this checks the results of the last round.
  if (kelm::update::sha256_hex(read_file(dir + QStringLiteral("/ours.out"))) != expected ||
      kelm::update::sha256_hex(read_file(dir + QStringLiteral("/debian.out"))) != expected) {
    std::fprintf(stderr, "a result differs from the new archive\n");
    return 1;
  }
  const auto median = [](std::vector<Measured> v) {
    std::sort(v.begin(), v.end(), [](const Measured &a, const Measured &b) { return a.seconds < b.seconds; });
    // With three runs this is index 1, the middle one; with four it is index 2, the slower of the
    // middle two. The whole record is returned, so the memory printed belongs to the run with the
    // median time and isn't a median itself.
    return v[v.size() / 2];
  };
  const Measured a = median(ours), b = median(debian);
  std::printf("\n%-22s %10s %14s\n", "", "median s", "peak memory");
  std::printf("%-22s %10.2f %11ld MB\n", "kelm bspatch", a.seconds, a.max_rss_kb / 1024);
  std::printf("%-22s %10.2f %11ld MB\n", "Debian bspatch", b.seconds, b.max_rss_kb / 1024);
  std::printf("time ratio kelm / Debian: %.2f\n", a.seconds / b.seconds);
  std::printf("both results match the new archive (SHA-256)\n");
  return 0;
}
