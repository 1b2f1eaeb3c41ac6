// test-locales: C
// (shows and reads no number)
//
// bspatch ends every bzip2 stream it starts, whatever becomes of the patch: a stream
// left open keeps its working memory (3.6 MiB at the usual block size), so every patch
// refused for a damaged block would leak that much.
//
// The test executable puts its own BZ2_bzDecompressInit and BZ2_bzDecompressEnd in
// front of libbz2's (the executable's definitions win over a shared library's) and
// counts the streams that are open.

#include <QtTest>
#include <bzlib.h>
#include <dlfcn.h>

#include "services/bspatch.h"

namespace {

int started = 0;
int open_streams = 0;

template <typename F>
F real(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int BZ2_bzDecompressInit(bz_stream *stream, int verbosity, int small) {
  static const auto next = real<int (*)(bz_stream *, int, int)>("BZ2_bzDecompressInit");
  const int rc = next(stream, verbosity, small);
  if (rc == BZ_OK) {
    ++started;
    ++open_streams;
  }
  return rc;
}

extern "C" int BZ2_bzDecompressEnd(bz_stream *stream) {
  static const auto next = real<int (*)(bz_stream *)>("BZ2_bzDecompressEnd");
  const int rc = next(stream);
  if (rc == BZ_OK) --open_streams;
  return rc;
}

namespace {

QByteArray offset_bytes(qint64 value) {
  QByteArray out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

QByteArray bz(const QByteArray &data) {
  QByteArray out(data.size() + 700, Qt::Uninitialized);
  unsigned size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(data.constData()), static_cast<unsigned>(data.size()),
                           9, 0, 0);
  out.resize(static_cast<qsizetype>(size));
  return out;
}

// "0123" patched into "abcd": two bytes of difference onto "01", two of extra data. The
// block named by `damaged` ("control", "difference", "extra") has a byte of its block
// header flipped; "cut" ends the extra block early.
QByteArray patch(const QString &damaged) {
  QByteArray blocks[3] = {bz(offset_bytes(2) + offset_bytes(2) + offset_bytes(0)),
                          bz(QByteArray("\x31\x31", 2)),  // '0' + 0x31 = 'a', '1' + 0x31 = 'b'
                          bz(QByteArray("cd"))};
  const QStringList names = {"control", "difference", "extra"};
  if (const qsizetype i = names.indexOf(damaged); i >= 0) blocks[i][8] = static_cast<char>(blocks[i][8] ^ 0x5A);
  if (damaged == u"cut") blocks[2].chop(blocks[2].size() / 2);
  return QByteArray("BSDIFF40") + offset_bytes(blocks[0].size()) + offset_bytes(blocks[1].size()) + offset_bytes(4) +
         blocks[0] + blocks[1] + blocks[2];
}

}  // namespace

class TestBspatchStreams : public QObject {
  Q_OBJECT

 private slots:
  void every_stream_is_ended_data() {
    QTest::addColumn<QString>("damaged");
    QTest::newRow("sound patch") << "";
    QTest::newRow("corrupt control block") << "control";
    QTest::newRow("corrupt difference block") << "difference";
    QTest::newRow("corrupt extra block") << "extra";
    QTest::newRow("extra block cut short") << "cut";
  }
  void every_stream_is_ended() {
    QFETCH(QString, damaged);
    started = 0;
    open_streams = 0;
    const kelm::update::Patched result = kelm::update::bspatch(QByteArray("0123"), patch(damaged), 4);
    if (damaged.isEmpty()) {
      QVERIFY2(result.data, qPrintable(result.error));
      QCOMPARE(*result.data, QByteArray("abcd"));
    } else {
      QVERIFY(!result.data);
      QVERIFY(!result.error.isEmpty());
    }
    QCOMPARE(started, 3);  // the count sees bspatch's streams at all
    QCOMPARE(open_streams, 0);
  }
};

QTEST_GUILESS_MAIN(TestBspatchStreams)
#include "tst_bspatch_streams.moc"
