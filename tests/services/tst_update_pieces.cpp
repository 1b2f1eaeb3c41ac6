// The pieces of the update client that stand between a download and trust: base64,
// SHA-256, Ed25519, bounded gzip, bspatch and safe unpacking.
#include <QtTest>
#include <bzlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "core/install_record.h"
#include "core/update_version.h"
#include "services/bspatch.h"
#include "services/gzip_reader.h"
#include "services/safe_unpack.h"
#include "services/update_client.h"
#include "services/update_crypto.h"
#include "archive_writer.h"
#include "full_disk.h"
#include "publisher.h"

using namespace kelm;
using namespace kelm::update;

namespace {

// The SHA-256 an install record names its archive by.
const QString kArchive = QStringLiteral("5f1d8c0f3e0a4d2b9c7e6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d");

// A program folder (with its program) inside `dir`.
QString program_folder(const QTemporaryDir &dir, const QString &name = QStringLiteral("program")) {
  const QString folder = dir.filePath(name);
  QDir().mkpath(folder);
  write_all(QDir(folder).filePath(QStringLiteral("KELM")), "program 2");
  return folder;
}

QByteArray offset_bytes(qint64 value) {
  QByteArray out(8, '\0');
  quint64 magnitude = value < 0 ? static_cast<quint64>(-value) : static_cast<quint64>(value);
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<char>(magnitude & 0xFF);
    magnitude >>= 8;
  }
  if (value < 0) out[7] = static_cast<char>(out[7] | 0x80);
  return out;
}

QByteArray bz(const QByteArray &data) {
  QByteArray out(data.size() + data.size() / 100 + 700, Qt::Uninitialized);
  unsigned size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(data.constData()), static_cast<unsigned>(data.size()),
                           9, 0, 0);
  out.resize(static_cast<qsizetype>(size));
  return out;
}

struct Triple {
  qint64 add, copy, seek;
};

// A bsdiff 4 patch from its parts; header fields can be forced.
QByteArray make_patch(const QList<Triple> &triples, const QByteArray &diff, const QByteArray &extra, qint64 new_size,
                      std::optional<qint64> ctrl_len = {}, std::optional<qint64> diff_len = {}) {
  QByteArray ctrl;
  for (const Triple &t : triples) ctrl += offset_bytes(t.add) + offset_bytes(t.copy) + offset_bytes(t.seek);
  const QByteArray c = bz(ctrl), d = bz(diff), e = bz(extra);
  return QByteArray("BSDIFF40") + offset_bytes(ctrl_len.value_or(c.size())) +
         offset_bytes(diff_len.value_or(d.size())) + offset_bytes(new_size) + c + d + e;
}

}  // namespace

Q_DECLARE_METATYPE(ArchiveKind)

class TestUpdatePieces : public QObject {
  Q_OBJECT

 private slots:
  void base64_without_padding() {
    QCOMPARE(encode_base64_nopad(QByteArray("ab")), QStringLiteral("YWI"));
    QCOMPARE(*decode_base64_nopad(QStringLiteral("YWI")), QByteArray("ab"));
    QCOMPARE(*decode_base64_nopad(QStringLiteral("YWI=")), QByteArray("ab"));  // padding given anyway
    QVERIFY(!decode_base64_nopad(QStringLiteral("YW I")));
    QVERIFY(!decode_base64_nopad(QStringLiteral("YW-I")));
    QVERIFY(!decode_base64_nopad(QString::fromUtf8("YW\u00e9I")));
  }

  void sha256() {
    QCOMPARE(sha256_hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    QVERIFY(is_hash_text(sha256_hex("x")));
    QVERIFY(!is_hash_text(sha256_hex("x").toUpper()));
    QVERIFY(!is_hash_text(sha256_hex("x").left(63)));
    QTemporaryDir dir;
    const QString path = write_all(dir.filePath("f"), "abc");
    QVERIFY(file_matches(path, 3, sha256_hex("abc")));
    QVERIFY(!file_matches(path, 4, sha256_hex("abc")));
    QVERIFY(!file_matches(path, 3, sha256_hex("abc").toUpper()));
  }

  void ed25519() {
    const auto key = publish::generate_key();
    const auto other = publish::generate_key();
    const QByteArray signature = publish::sign(key, "message");
    QVERIFY(ed25519_verify(key.public_key, "message", signature));
    QVERIFY(!ed25519_verify(key.public_key, "messagE", signature));
    QVERIFY(!ed25519_verify(other.public_key, "message", signature));
    QVERIFY(!ed25519_verify(key.public_key, "message", signature.left(63)));
    QVERIFY(ed25519_public_key_valid(key.public_key));
    QVERIFY(!ed25519_public_key_valid(QByteArray(32, '\0')));
    QVERIFY(!ed25519_public_key_valid(key.public_key.left(31)));
  }

  void gzip_bounds() {
    const QByteArray text = QByteArray(100000, 'a');
    const QByteArray packed = gzip(text);
    QCOMPARE(*gunzip(packed, 100000).data, text);
    QVERIFY(!gunzip(packed, 99999).data);                            // inflates beyond the bound
    QVERIFY(!gunzip(packed.left(packed.size() - 9), 1 << 20).data);  // truncated
    QVERIFY(!gunzip(packed + "junk", 1 << 20).data);                 // trailing bytes
    QVERIFY(!gunzip(QByteArray("{\"a\": 1}"), 1 << 20).data);        // not gzip
    QByteArray corrupt = packed;
    corrupt[20] = static_cast<char>(corrupt[20] ^ 0x55);
    QVERIFY(!gunzip(corrupt, 1 << 20).data);
    QCOMPARE(*gunzip(gzip("ab") + gzip("cd"), 10).data, QByteArray("abcd"));  // two members
  }

  void bspatch_applies_bsdiff_output() {
    QTemporaryDir dir;
    QByteArray old = random_bytes(200000, 1);
    QByteArray next = old;
    next.insert(5000, random_bytes(3000, 2));
    next.remove(100000, 777);
    for (int i = 0; i < next.size(); i += 997) next[i] = static_cast<char>(next[i] + 1);
    QString error;
    QVERIFY2(publish::run_bsdiff(write_all(dir.filePath("old"), old), write_all(dir.filePath("new"), next),
                                 dir.filePath("patch"), &error),
             qPrintable(error));
    QFile patch(dir.filePath("patch"));
    QVERIFY(patch.open(QIODevice::ReadOnly));
    const QByteArray bytes = patch.readAll();
    const Patched result = bspatch(old, bytes, next.size());
    QVERIFY2(result.data, qPrintable(result.error));
    QCOMPARE(*result.data, next);
    QVERIFY(!bspatch(old, bytes, next.size() + 1).data);  // not the size that was signed
  }

  void bspatch_reads_outside_old_as_zero() {
    // Adds 4 difference bytes at old position -2: two bytes before the old file count
    // as zero, then old[0], old[1].
    const QByteArray old("\x10\x20", 2);
    const QByteArray patch = make_patch({{4, 0, 0}}, QByteArray("\x01\x02\x03\x04", 4), {}, 4);
    // Seek first to -2 with an idle triple, then add.
    const QByteArray seeking = make_patch({{0, 0, -2}, {4, 0, 0}}, QByteArray("\x01\x02\x03\x04", 4), {}, 4);
    QCOMPARE(*bspatch(old, seeking, 4).data, QByteArray("\x01\x02\x13\x24", 4));
    QCOMPARE(*bspatch(old, patch, 4).data, QByteArray("\x11\x22\x03\x04", 4));
  }

  void bspatch_refuses_data() {
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<qint64>("expected");
    const QByteArray four("abcd");
    const QByteArray good = make_patch({{0, 4, 0}}, {}, four, 4);
    QTest::newRow("not bsdiff") << QByteArray("BSDIFF41") + good.mid(8) << qint64(4);
    QTest::newRow("short header") << good.left(31) << qint64(4);
    QTest::newRow("negative control length") << make_patch({{0, 4, 0}}, {}, four, 4, -1) << qint64(4);
    QTest::newRow("negative difference length") << make_patch({{0, 4, 0}}, {}, four, 4, {}, -5) << qint64(4);
    QTest::newRow("negative new size") << make_patch({{0, 4, 0}}, {}, four, -4) << qint64(-4);
    QTest::newRow("blocks past the end") << make_patch({{0, 4, 0}}, {}, four, 4, qint64(1) << 40) << qint64(4);
    QTest::newRow("overflowing block lengths")
        << make_patch({{0, 4, 0}}, {}, four, 4, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max())
        << qint64(4);
    QTest::newRow("new size not the signed one") << good << qint64(5);
    QTest::newRow("negative add") << make_patch({{-1, 4, 0}}, {}, four, 4) << qint64(4);
    QTest::newRow("negative copy") << make_patch({{0, -4, 0}}, {}, four, 4) << qint64(4);
    QTest::newRow("add past new file") << make_patch({{5, 0, 0}}, QByteArray(5, 'x'), {}, 4) << qint64(4);
    QTest::newRow("copy past new file") << make_patch({{0, 5, 0}}, {}, QByteArray(5, 'x'), 4) << qint64(4);
    QTest::newRow("huge copy") << make_patch({{0, std::numeric_limits<qint64>::max(), 0}}, {}, four, 4) << qint64(4);
    QTest::newRow("old position overflows")
        << make_patch(
               {{0, 0, std::numeric_limits<qint64>::max()}, {0, 0, std::numeric_limits<qint64>::max()}, {4, 0, 0}},
               four, {}, 4)
        << qint64(4);
    QTest::newRow("control ends early") << make_patch({{0, 2, 0}}, {}, four, 4) << qint64(4);
    QTest::newRow("difference ends early") << make_patch({{4, 0, 0}}, QByteArray("ab"), {}, 4) << qint64(4);
    QTest::newRow("extra ends early") << make_patch({{0, 4, 0}}, {}, QByteArray("ab"), 4) << qint64(4);
    QList<Triple> idle(1000, Triple{0, 0, 1});
    idle.append({0, 4, 0});
    QTest::newRow("runaway control stream") << make_patch(idle, {}, four, 4) << qint64(4);
    QTest::newRow("truncated") << good.left(48) << qint64(4);
    QByteArray corrupt = good;
    corrupt[40] = static_cast<char>(corrupt[40] ^ 0x5A);
    QTest::newRow("corrupt control block") << corrupt << qint64(4);
  }
  void bspatch_refuses() {
    QFETCH(QByteArray, patch);
    QFETCH(qint64, expected);
    const Patched result = bspatch(QByteArray("0123"), patch, expected);
    QVERIFY(!result.data);
    QVERIFY(!result.error.isEmpty());
    // The well-formed patch the bad ones are made from does apply.
    QCOMPARE(*bspatch(QByteArray("0123"), make_patch({{0, 4, 0}}, {}, QByteArray("abcd"), 4), 4).data,
             QByteArray("abcd"));
  }

  void archive_kind() {
    QCOMPARE(archive_kind_for("KELM-1.0.1.ZIP"), ArchiveKind::Zip);
    QCOMPARE(archive_kind_for("a.tar.gz"), ArchiveKind::TarGz);
    QCOMPARE(archive_kind_for("a.tgz.GZ"), ArchiveKind::TarGz);
    QCOMPARE(archive_kind_for("a.tar.bz2"), ArchiveKind::TarBz2);
    QVERIFY(!archive_kind_for("a.tar.xz"));
    QVERIFY(!archive_kind_for("a.exe"));
  }

  void unpacks_each_kind_data() {
    QTest::addColumn<ArchiveKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("zip") << ArchiveKind::Zip << "a.zip";
    QTest::newRow("tar.gz") << ArchiveKind::TarGz << "a.tar.gz";
    QTest::newRow("tar.bz2") << ArchiveKind::TarBz2 << "a.tar.bz2";
  }
  void unpacks_each_kind() {
    QFETCH(ArchiveKind, kind);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString archive = write_archive(dir.filePath(name), kind,
                                          {{"KELM/", AE_IFDIR, 0755, {}, {}, {}},
                                           {"KELM/KELM", AE_IFREG, 0755, "program", {}, {}},
                                           {"KELM/fonts/a.ttf", AE_IFREG, 0644, "font", {}, {}},
                                           {"./KELM/./images/b.png", AE_IFREG, 0600, "png", {}, {}}});
    QDir().mkpath(dir.filePath("out"));
    const Unpacked result = safe_unpack(archive, kind, dir.filePath("out"));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(tree_of(dir.filePath("out")),
             QStringList({"KELM", "KELM/KELM", "KELM/fonts", "KELM/fonts/a.ttf", "KELM/images", "KELM/images/b.png"}));
    QFile program(dir.filePath("out/KELM/KELM"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    QCOMPARE(program.readAll(), QByteArray("program"));
    QVERIFY(QFileInfo(program.fileName()).isExecutable());
  }

  void refuses_malicious_archives_data() {
    QTest::addColumn<ArchiveKind>("kind");
    QTest::addColumn<QList<QByteArray>>("paths");  // unused: entries given by row name
    QTest::addColumn<int>("which");
    const QList<ArchiveKind> kinds{ArchiveKind::TarGz, ArchiveKind::Zip};
    const char *names[] = {"absolute path",    "dot-dot",      "nested dot-dot", "backslash", "symlink", "hardlink",
                           "character device", "block device", "fifo",           "setuid",    "setgid",  "file twice"};
    for (ArchiveKind kind : kinds) {
      for (int which = 0; which < 12; ++which) {
        // zip cannot hold devices or FIFOs
        if (kind == ArchiveKind::Zip && (which == 6 || which == 7 || which == 8 || which == 5)) continue;
        QTest::newRow(
            qPrintable(QStringLiteral("%1 %2").arg(kind == ArchiveKind::Zip ? "zip" : "tar.gz", names[which])))
            << kind << QList<QByteArray>() << which;
      }
    }
  }
  void refuses_malicious_archives() {
    QFETCH(ArchiveKind, kind);
    QFETCH(int, which);
    QTemporaryDir dir;
    const QList<ArchiveEntry> bad{
        {"/tmp/kelm-evil", AE_IFREG, 0644, "x", {}, {}},
        {"../evil", AE_IFREG, 0644, "x", {}, {}},
        {"KELM/a/../../../evil", AE_IFREG, 0644, "x", {}, {}},
        {"KELM\\..\\evil", AE_IFREG, 0644, "x", {}, {}},
        {"KELM/link", AE_IFLNK, 0777, {}, "/etc/passwd", {}},
        {"KELM/hard", AE_IFREG, 0644, {}, {}, "KELM/KELM"},
        {"KELM/tty", AE_IFCHR, 0644, {}, {}, {}},
        {"KELM/disk", AE_IFBLK, 0644, {}, {}, {}},
        {"KELM/pipe", AE_IFIFO, 0644, {}, {}, {}},
        {"KELM/suid", AE_IFREG, 04755, "x", {}, {}},
        {"KELM/sgid", AE_IFREG, 02755, "x", {}, {}},
        {"KELM/KELM", AE_IFREG, 0755, "second", {}, {}},
    };
    const QString archive = write_archive(dir.filePath(kind == ArchiveKind::Zip ? "a.zip" : "a.tar.gz"), kind,
                                          {{"KELM/KELM", AE_IFREG, 0755, "program", {}, {}}, bad[which]});
    QDir().mkpath(dir.filePath("stage/out"));
    const Unpacked result = safe_unpack(archive, kind, dir.filePath("stage/out"));
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    // The same archive is refused again: an install does not try it a second time.
    QVERIFY(result.refused);
    // Nothing was written outside the staging folder.
    QCOMPARE(tree_of(dir.filePath("stage")).filter(QRegularExpression("^(?!out)")), QStringList());
    QVERIFY(!QFile::exists("/tmp/kelm-evil"));
  }

  void unpack_bounds() {
    QTemporaryDir dir;
    const QString archive = write_archive(dir.filePath("a.tar.gz"), ArchiveKind::TarGz,
                                          {{"KELM/big", AE_IFREG, 0644, QByteArray(100000, 'z'), {}, {}}});
    QDir().mkpath(dir.filePath("out"));
    UnpackLimits limits;
    limits.max_total_bytes = 50000;
    const Unpacked too_large = safe_unpack(archive, ArchiveKind::TarGz, dir.filePath("out"), limits);
    QVERIFY(!too_large.ok && too_large.refused);
    QDir().mkpath(dir.filePath("out2"));
    limits = {};
    limits.max_entries = 0;
    const Unpacked too_many = safe_unpack(archive, ArchiveKind::TarGz, dir.filePath("out2"), limits);
    QVERIFY(!too_many.ok && too_many.refused);
    // A tar.gz named .zip is not read as anything else.
    QDir().mkpath(dir.filePath("out3"));
    const Unpacked other_kind = safe_unpack(archive, ArchiveKind::Zip, dir.filePath("out3"));
    QVERIFY(!other_kind.ok && other_kind.refused);
  }

  // A staging folder that takes no files (as on a full disk) fails the unpack without
  // blaming the archive: the same archive may unpack later.
  void write_failure_is_no_refusal() {
    QTemporaryDir dir;
    const QString archive =
        write_archive(dir.filePath("a.tar.gz"), ArchiveKind::TarGz, {{"KELM/KELM", AE_IFREG, 0755, "program", {}, {}}});
    const Unpacked result = safe_unpack(archive, ArchiveKind::TarGz, dir.filePath("gone"));
    QVERIFY(!result.ok);
    QVERIFY2(!result.refused, qPrintable(result.error));
    QDir().mkpath(dir.filePath("out"));
    QVERIFY(safe_unpack(archive, ArchiveKind::TarGz, dir.filePath("out")).ok);
  }

  // Unpacking that the disk stops (a full small tmpfs, a file-size limit) fails without
  // blaming the archive, and says the system's reason.
  void unpack_stopped_by_the_disk_data() {
    QTest::addColumn<bool>("tmpfs");
    QTest::newRow("full disk") << true;
    QTest::newRow("file size limit") << false;
  }
  void unpack_stopped_by_the_disk() {
    QFETCH(bool, tmpfs);
    QTemporaryDir dir;
    const QString archive = write_archive(dir.filePath("a.tar.gz"), ArchiveKind::TarGz,
                                          {{"KELM/KELM", AE_IFREG, 0755, "program", {}, {}},
                                           {"KELM/big", AE_IFREG, 0644, random_bytes(256 * 1024, 4), {}, {}}});
    SmallDisk disk;
    QString why;
    if (tmpfs && !disk.mount(&why)) QSKIP(qPrintable(why));
    const QString out = tmpfs ? disk.path() : dir.filePath("out");
    QDir().mkpath(out);
    Unpacked result;
    {
      std::optional<FileSizeLimit> limit;
      if (!tmpfs) limit.emplace(128 * 1024);
      result = safe_unpack(archive, ArchiveKind::TarGz, out);
    }
    QVERIFY(!result.ok);
    QVERIFY2(!result.refused, qPrintable(result.error));
    QVERIFY2(result.error.contains("KELM/big") && result.error.contains(qt_error_string(tmpfs ? ENOSPC : EFBIG)),
             qPrintable(result.error));
  }

  // At the bound (a few bytes more than is free) the two figures the refusal gives differ,
  // whatever the size of the disk: what the update needs there and what is free.
  void room_figures_at_the_bound_data() {
    QTest::addColumn<qint64>("disk_bytes");
    QTest::newRow("kibibytes") << qint64{1} * 1024 * 1024;
    QTest::newRow("mebibytes") << qint64{130} * 1024 * 1024;
    QTest::newRow("gibibytes") << qint64{3} * 1024 * 1024 * 1024;
  }
  void room_figures_at_the_bound() {
    QFETCH(qint64, disk_bytes);
    SmallDisk disk(disk_bytes);
    QString why;
    if (!disk.mount(&why)) QSKIP(qPrintable(why));
    struct statvfs fs {};
    QCOMPARE(::statvfs(QFile::encodeName(disk.path()).constData(), &fs), 0);
    const qint64 free = static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
    QCOMPARE(room_shortfall({{disk.path(), free, QStringLiteral("%1 for the archive")}}), QString());
    const QString said = room_shortfall({{disk.path(), free + 1, QStringLiteral("%1 for the archive")}});
    const auto figures = QRegularExpression("needs (.+?) \\(.*, and (.+) are free").match(said);
    QVERIFY2(figures.hasMatch(), qPrintable(said));
    QVERIFY2(figures.captured(1) != figures.captured(2), qPrintable(said));
  }

  // What the update writes on one disk adds up, whichever folders of it the parts go to;
  // each disk is weighed on its own, and only a disk short of room is named.
  void room_adds_up_per_disk() {
    SmallDisk first, second;
    QString why;
    if (!first.mount(&why) || !second.mount(&why)) QSKIP(qPrintable(why));
    struct statvfs fs {};
    QCOMPARE(::statvfs(QFile::encodeName(first.path()).constData(), &fs), 0);
    const qint64 free = static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize);
    const QString program = QDir(first.path()).filePath("KELM");
    const QString data = QDir(first.path()).filePath("data/not yet made");
    const QString other = second.path();
    const QString part = QStringLiteral("%1 for a part");
    // Each part fits, both together do not.
    const QList<RoomNeed> needs{{program, free / 2 + 1, part}, {other, free / 2 + 1, part}, {data, free / 2, part}};
    const QString said = room_shortfall(needs);
    QVERIFY2(said.startsWith(QStringLiteral("Not enough free space for the update in %1 and %2: ").arg(program, data)),
             qPrintable(said));
    QVERIFY2(!said.contains(other) && !said.contains(";"), qPrintable(said));
    QCOMPARE(room_shortfall(needs.mid(0, 2)), QString());
    // A folder inside another one named on the same disk is named by the outer one.
    QVERIFY2(room_shortfall({{first.path(), free, part}, {program, 1, part}})
                 .startsWith(QStringLiteral("Not enough free space for the update in %1: ").arg(first.path())),
             qPrintable(room_shortfall({{first.path(), free, part}, {program, 1, part}})));
  }

  // The start after an install confirms the version the install put in place: a program
  // older than that, in the folder as the install left it (the published archive held
  // another version's program), makes the install a failure, recorded but not yet told;
  // the note goes either way.
  void installed_version_is_confirmed_data() {
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("failed");
    QTest::newRow("the version installed") << "1.0.1.2.0"
                                           << "1.0.1" << false;
    QTest::newRow("the old version") << "1.0.1.2.0"
                                     << "1.0.0" << true;
    QTest::newRow("a later number of the old release") << "1.0.1.2.0"
                                                       << "1.0.0.2.3" << true;
    QTest::newRow("a newer version") << "1.0.1.2.0"
                                     << "1.0.2" << false;
    QTest::newRow("no install") << ""
                                << "1.0.0" << false;
  }
  void installed_version_is_confirmed() {
    QFETCH(QString, installed);
    QFETCH(QString, running);
    QFETCH(bool, failed);
    QTemporaryDir dir;
    const QString program = program_folder(dir);
    if (!installed.isEmpty()) QVERIFY(write_installed_version(dir.path(), program, installed, kArchive));
    const auto failure = confirm_installed_version(dir.path(), program, running);
    QCOMPARE(failure.has_value(), failed);
    QVERIFY(!read_installed_version(dir.path(), program));
    QCOMPARE(read_install_failure(dir.path(), program).has_value(), failed);
    if (!failed) return;
    QCOMPARE(read_install_failure(dir.path(), program)->version, installed);
    QCOMPARE(read_install_failure(dir.path(), program)->archive, kArchive);
    QVERIFY(!read_install_failure(dir.path(), program)->told);
    QVERIFY2(failure->reason.contains("version " + shown_version(running)), qPrintable(failure->reason));
    // Confirmed once: a second start finds nothing to confirm.
    QVERIFY(!confirm_installed_version(dir.path(), program, running));
  }

  // Whose install a start judges: only its own folder's, and only while the folder is as
  // the install left it. Another folder of the same user, or the old version put back by
  // hand, neither confirms nor fails it.
  void install_is_judged_by_its_own_folder_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("the same folder, as left") << "";
    QTest::newRow("another folder") << "other folder";
    QTest::newRow("the old program put back") << "restored";
    QTest::newRow("the folder put back whole") << "folder restored";
  }
  void install_is_judged_by_its_own_folder() {
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString program = program_folder(dir);
    const QString other = program_folder(dir, "other");
    QVERIFY(write_installed_version(dir.path(), program, "1.0.1.2.0", kArchive));
    QString started = program;
    if (change == u"other folder") started = other;
    if (change == u"restored") {
      QVERIFY(QFile::remove(QDir(program).filePath("KELM")));
      write_all(QDir(program).filePath("KELM"), "program 1");
    }
    if (change == u"folder restored") {
      QVERIFY(QDir(program).removeRecursively());
      QVERIFY(QDir().rename(other, program));
    }
    const bool judged = change.isEmpty();
    QCOMPARE(confirm_installed_version(dir.path(), started, "1.0.0").has_value(), judged);
    QCOMPARE(read_install_failure(dir.path(), started).has_value(), judged);
    QVERIFY(!read_install_failure(dir.path(), change == u"other folder" ? program : other));
    // The other folder's note waits for that folder's own start.
    QCOMPARE(read_installed_version(dir.path(), program).has_value(), change == u"other folder");
    // A session library that does not load judges no install of another folder either.
    if (change == u"other folder") QVERIFY(!install_did_not_start(dir.path(), other, "no library"));
  }

  // The failure cannot be written (its file's place is taken by a folder): the note of the
  // installed version stays, so the next start finds the failed install again instead of
  // forgetting it.
  void failure_not_written_keeps_the_installed_note() {
    QTemporaryDir dir;
    const QString program = program_folder(dir);
    QVERIFY(QDir().mkpath(install_failure_path(dir.path(), program)));
    QVERIFY(write_installed_version(dir.path(), program, "1.0.1.2.0", kArchive));
    QVERIFY(confirm_installed_version(dir.path(), program, "1.0.0"));
    QCOMPARE(read_installed_version(dir.path(), program).value_or(InstalledNote{}).version,
             QStringLiteral("1.0.1.2.0"));
    QVERIFY(install_did_not_start(dir.path(), program, "no library"));
    QCOMPARE(read_installed_version(dir.path(), program).value_or(InstalledNote{}).version,
             QStringLiteral("1.0.1.2.0"));
  }

  // On a full disk (a real small tmpfs, or a limit on the size of files) a record is not
  // written: the write says so, the record before stays byte for byte, and the note of an
  // install is not removed on the strength of a failure that was not written.
  void records_on_a_full_disk_data() {
    QTest::addColumn<bool>("tmpfs");
    QTest::newRow("file size limit") << false;
    QTest::newRow("small tmpfs") << true;
  }
  void records_on_a_full_disk() {
    QFETCH(bool, tmpfs);
    SmallDisk disk;
    QTemporaryDir plain;
    QString why;
    if (tmpfs && !disk.mount(&why)) QSKIP(qPrintable(why));
    const QString data = tmpfs ? disk.path() : plain.path();
    QTemporaryDir programs;
    const QString program = program_folder(programs);
    InstallFailure earlier;
    earlier.version = "1.0.1.2.0";
    earlier.reason = "an earlier failure";
    earlier.archive = kArchive;
    QVERIFY(write_install_failure(data, program, earlier));
    const QByteArray before = read_all(install_failure_path(data, program));
    QVERIFY(write_installed_version(data, program, "1.0.2.2.0", kArchive));
    const QByteArray note = read_all(installed_version_path(data, program));
    InstallFailure later = earlier;
    later.version = "1.0.2.2.0";
    later.reason = QString(1500, u'x');
    std::optional<FileSizeLimit> limit;
    if (tmpfs)
      disk.fill(512);
    else
      limit.emplace(256);
    QVERIFY(!write_install_failure(data, program, later, &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(read_all(install_failure_path(data, program)), before);
    // The start that finds the install failed cannot write that down: the note stays.
    QVERIFY(confirm_installed_version(data, program, "1.0.0"));
    QCOMPARE(read_all(installed_version_path(data, program)), note);
    QCOMPARE(read_all(install_failure_path(data, program)), before);
    limit.reset();
    disk.empty();
    QVERIFY(confirm_installed_version(data, program, "1.0.0"));
    QVERIFY(!QFile::exists(installed_version_path(data, program)));
    QCOMPARE(read_install_failure(data, program)->version, QStringLiteral("1.0.2.2.0"));
  }

  // A start that found the install failed and told it, but could not remove the note: the
  // next start finds the same failure again and does not tell it a second time.
  void failure_found_again_stays_told() {
    QTemporaryDir dir;
    const QString program = program_folder(dir);
    QVERIFY(write_installed_version(dir.path(), program, "1.0.1.2.0", kArchive));
    InstallFailure told;
    told.version = "1.0.1.2.0";
    told.reason = "found before";
    told.told = true;
    told.archive = kArchive;
    QVERIFY(write_install_failure(dir.path(), program, told));
    const auto failure = confirm_installed_version(dir.path(), program, "1.0.0");
    QVERIFY(failure);
    QVERIFY(failure->told);
    QVERIFY(read_install_failure(dir.path(), program)->told);
    QVERIFY(!read_installed_version(dir.path(), program));
  }

  // A new version that does not start at all (its session library does not load) fails
  // its install too; told right away, as the sign-in window says why it cannot go on.
  void install_that_did_not_start() {
    QTemporaryDir dir;
    const QString program = program_folder(dir);
    QVERIFY(!install_did_not_start(dir.path(), program, "no library"));
    QVERIFY(write_installed_version(dir.path(), program, "1.0.1.2.0", kArchive));
    const auto failure = install_did_not_start(dir.path(), program, "no library");
    QVERIFY(failure);
    QCOMPARE(failure->version, QStringLiteral("1.0.1.2.0"));
    QVERIFY(failure->told);
    QVERIFY(failure->reason.contains("no library"));
    QCOMPARE(read_install_failure(dir.path(), program)->version, QStringLiteral("1.0.1.2.0"));
    QVERIFY(!read_installed_version(dir.path(), program));
  }

  // Records left by an earlier version of the program name no folder: still read. A note
  // of an install is confirmed by its own version and judges nothing else; a failure holds
  // back its version in every folder, as it did.
  void records_of_an_earlier_version() {
    QTemporaryDir dir;
    const QString program = program_folder(dir);
    write_all(dir.filePath("install-failed.json"), "{\"version\": \"1.0.1.2.0\", \"reason\": \"why\", \"told\": true}");
    const auto failure = read_install_failure(dir.path(), program);
    QVERIFY(failure);
    QVERIFY(failure->told);
    QVERIFY(holds_back(*failure, {"1.0.1.2.0", "a2", "d2"}, QDateTime::currentDateTimeUtc()));
    write_all(dir.filePath("installed.json"), "{\"version\": \"1.0.1.2.0\"}");
    QVERIFY(!confirm_installed_version(dir.path(), program, "1.0.0"));
    QVERIFY(QFile::exists(dir.filePath("installed.json")));
    QVERIFY(!confirm_installed_version(dir.path(), program, "1.0.1"));
    QVERIFY(!QFile::exists(dir.filePath("installed.json")));
  }

  // Which record holds back which listing: a record about an archive holds while the
  // channel lists that archive for that version; a refused download holds while the same
  // manifest is served and the time since the refusal, either way, is under a day;
  // records of an earlier version by version (and manifest, for a refused download).
  void failure_holds_back_data() {
    QTest::addColumn<QString>("archive");
    QTest::addColumn<qint64>("refused_hours_ago");  // -1: not a refused download
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("listed_archive");
    QTest::addColumn<QString>("digest");
    QTest::addColumn<bool>("held");
    QTest::newRow("the same archive") << "a1" << qint64{-1} << ""
                                      << "1.0.1.2.0"
                                      << "a1"
                                      << "d2" << true;
    QTest::newRow("a replaced archive") << "a1" << qint64{-1} << ""
                                        << "1.0.1.2.0"
                                        << "a2"
                                        << "d2" << false;
    QTest::newRow("a newer version") << "a1" << qint64{-1} << ""
                                     << "1.0.2.2.0"
                                     << "a1"
                                     << "d2" << false;
    QTest::newRow("refused an hour ago") << "a1" << qint64{1} << ""
                                         << "1.0.1.2.0"
                                         << "a1"
                                         << "d1" << true;
    QTest::newRow("refused a day ago") << "a1" << qint64{24} << ""
                                       << "1.0.1.2.0"
                                       << "a1"
                                       << "d1" << false;
    QTest::newRow("refused an hour ago, same manifest") << "a1" << qint64{1} << "d1"
                                                        << "1.0.1.2.0"
                                                        << "a1"
                                                        << "d1" << true;
    QTest::newRow("refused an hour ago, manifest published anew") << "a1" << qint64{1} << "d1"
                                                                   << "1.0.1.2.0"
                                                                   << "a1"
                                                                   << "d2" << false;
    QTest::newRow("refused an hour ahead of now") << "a1" << qint64{-1} << "d1"
                                                  << "1.0.1.2.0"
                                                  << "a1"
                                                  << "d1" << true;
    QTest::newRow("refused two days ahead of now") << "a1" << qint64{-48} << "d1"
                                                   << "1.0.1.2.0"
                                                   << "a1"
                                                   << "d1" << false;
    QTest::newRow("refused a year ahead of now") << "a1" << qint64{-8760} << ""
                                                 << "1.0.1.2.0"
                                                 << "a1"
                                                 << "d1" << false;
    QTest::newRow("earlier version's install") << "" << qint64{-1} << ""
                                               << "1.0.1.2.0"
                                               << "a2"
                                               << "d2" << true;
    QTest::newRow("earlier version's refusal, same manifest") << "" << qint64{-1} << "d1"
                                                              << "1.0.1.2.0"
                                                              << "a1"
                                                              << "d1" << true;
    QTest::newRow("earlier version's refusal, manifest changed") << "" << qint64{-1} << "d1"
                                                                 << "1.0.1.2.0"
                                                                 << "a1"
                                                                 << "d2" << false;
  }
  void failure_holds_back() {
    QFETCH(QString, archive);
    QFETCH(qint64, refused_hours_ago);
    QFETCH(QString, manifest);
    QFETCH(QString, version);
    QFETCH(QString, listed_archive);
    QFETCH(QString, digest);
    QFETCH(bool, held);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    InstallFailure failure;
    failure.version = "1.0.1.2.0";
    failure.reason = "why";
    failure.told = true;
    failure.archive = archive;
    failure.manifest = manifest;
    // Negative: a refusal dated after now (the clock was set back since, or ran ahead then).
    if (refused_hours_ago != -1) failure.refused_at_ms = now.addSecs(-refused_hours_ago * 3600).toMSecsSinceEpoch();
    QTemporaryDir dir;
    const QString program = program_folder(dir);
    QVERIFY(write_install_failure(dir.path(), program, failure));
    const auto read = read_install_failure(dir.path(), program);
    QVERIFY(read);
    QCOMPARE(read->archive, archive);
    QCOMPARE(read->refused_at_ms, failure.refused_at_ms);
    QCOMPARE(holds_back(*read, {version, listed_archive, digest}, now), held);
  }

  void shown_versions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("program") << "1.0.0"
                             << "1.0.0";
    QTest::newRow("stable") << "1.0.1.2.0"
                            << "1.0.1";
    QTest::newRow("numbered") << "1.0.1.2.3"
                              << "1.0.1.2.3";
    QTest::newRow("beta") << "1.1.0.1.0"
                          << "1.1.0.1.0";
    QTest::newRow("not a version") << "x"
                                   << "x";
  }
  void shown_versions() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(shown_version(text), shown);
  }
};

QTEST_GUILESS_MAIN(TestUpdatePieces)
#include "tst_update_pieces.moc"
