/*
 * Decides whether an archive can be published as a release, by trying on it what an installation
 * would do. check_release drives the work: it unpacks into a temporary folder with the client's
 * unpacking code, checks the layout, and then reads the runtime files, the version stamp and the
 * update configuration from that folder. The order matters, because each step reads what the one
 * before it has proved to be there. The first refusal ends the run, with its text in *error. The
 * configuration and address rules take plain values instead of an archive, so they can also be
 * applied to a client_config.json on its own.
 */
#include "release_check.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QUrl>
#include <cerrno>
#include <arpa/inet.h>

#include "publisher_internal.h"
#include "services/client_config.h"
#include "services/request.h"
#include "services/safe_unpack.h"
#include "services/update_client.h"
#include "services/update_crypto.h"

namespace kelm::publish {
namespace {

// Shared by the list of required files, the cause given when the library is missing and the
// reading of the stamp, so that all three mean the same file.
constexpr QLatin1StringView kSessionLibrary("libkelm_session.so");

// The versions stamped into a session library's bytes: each stamp's text up to its NUL.
QStringList stamped_versions(const QByteArray &bytes) {
  static const QByteArray marker(KELM_PROGRAM_VERSION_STAMP);
  QStringList found;
  // The search goes on one byte after the last hit, not after its text, so a hit that is skipped
  // below cannot hide a real stamp that begins inside the bytes it seemed to cover.
  for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1)) {
    const qsizetype start = at + marker.size();
    // The result is -1 when no NUL follows. With one, a text of 64 bytes is still taken and one of
    // 65 is skipped.
    const qsizetype end = bytes.indexOf('\0', start);
    // A version text is short; anything longer is not a stamp.
    if (end < 0 || end - start > 64) continue;
    const QString text = QString::fromLatin1(bytes.mid(start, end - start));
    // The same text found twice counts once. read_version_stamp relies on this: it accepts a list
    // of exactly one entry and takes two entries for two different versions.
    if (!found.contains(text)) found << text;
  }
  return found;
}

// What an installation does without a runtime file that a release lacks. It lays the
// release over a copy of its own folder, so it keeps its own copy of the file.
QString missing_file_cause(const QString &entry) {
  // The comparisons need the exact spelling of release_runtime_files, the trailing slash of
  // folders included. An entry added there needs its own branch here, or its absence is explained
  // by the last line.
  if (entry == kSessionLibrary)
    return QStringLiteral("the session library: with the old one the new program starts as the old version and "
                          "updates again at every sign-in");
  if (entry == u"libkelm_core.so" || entry == u"libkelm_ui_common.so")
    return QStringLiteral("a shared library of the program: the new program would load the old version's copy, "
                          "built for another program");
  if (entry == u"kelm-update-helper")
    return QStringLiteral("the install helper: the old one would go on installing every later update");
  if (entry == QLatin1StringView(update::kClientConfigFile))
    return QStringLiteral("the update configuration: the old one stays, and whether this build trusts the "
                          "channel's root key cannot be checked");
  if (entry == u"fonts/") return QStringLiteral("the program's font");
  if (entry == u"images/") return QStringLiteral("the pictures of the windows");
  if (entry == u"sounds/") return QStringLiteral("the sounds the program plays");
  // Reached for the executable, which has no fixed name to compare with: it depends on the
  // application and the platform.
  return QStringLiteral("the program itself");
}

// A text from a file of the archive, cut to what a message can show.
QString shown(const QString &text) { return text.size() > 80 ? text.left(80) + QStringLiteral("…") : text; }

// The names the system gives this computer itself (its hosts file, on Debian and on Red
// Hat alike), each also written with the trailing dot of a full name.
bool names_this_computer(QString host) {
  // The dot goes first, so that both the list and the ".localhost" ending see the bare name:
  // "LOCALHOST." becomes "localhost". The ending includes its leading dot, so "mylocalhost" does
  // not match.
  if (host.endsWith(u'.')) host.chop(1);
  host = host.toLower();
  static const QStringList own{QStringLiteral("localhost"),          QStringLiteral("localhost.localdomain"),
                               QStringLiteral("localhost4"),         QStringLiteral("localhost4.localdomain4"),
                               QStringLiteral("localhost6"),         QStringLiteral("localhost6.localdomain6"),
                               QStringLiteral("ip6-localhost"),      QStringLiteral("ip6-loopback")};
  // Every name under "localhost." is this computer's own.
  return own.contains(host) || host.endsWith(u".localhost");
}

// An IPv4 address (host order) that reaches no further than the computer: loopback
// (127/8), "this network" (0/8, the unspecified address among them) or link-local
// (169.254/16).
bool ipv4_stays_here(quint32 address) {
  const quint32 first = address >> 24;
  return first == 127 || first == 0 || (address >> 16) == 0xA9FE;
}

}  // namespace

// Goes from names to strict address texts to the looser spellings of inet_aton, and the first step
// that recognises the host decides. A host that none of them recognises is an ordinary name and
// gives false, without a lookup.
bool reaches_only_its_own_computer(const QUrl &url) {
  QString host = url.host();
  if (names_this_computer(host)) return true;
  // names_this_computer worked on its own copy, so the dot is still here. Without it "127.0.0.1."
  // is read as the address it spells.
  if (host.endsWith(u'.')) host.chop(1);
  QHostAddress address;
  if (address.setAddress(host)) {
    bool v4 = false;
    const quint32 ipv4 = address.toIPv4Address(&v4);  // an IPv4-mapped IPv6 address as well
    if (v4) return ipv4_stays_here(ipv4);
    return address.isLoopback() || address.isLinkLocal() || address == QHostAddress::AnyIPv6;
  }
  // The system's resolver takes every spelling inet_aton takes (2130706433, 0x7f.1, 127.1,
  // 0177.0.0.1): judged as it reads them.
  in_addr parsed{};
  // inet_aton returns 0 when it cannot read the text, and otherwise fills s_addr in network order.
  // ntohl is needed because ipv4_stays_here takes the first number from the top byte. For example,
  // 2130706433 is 0x7F000001, so it counts as 127.0.0.1.
  if (::inet_aton(host.toLatin1().constData(), &parsed) != 0) return ipv4_stays_here(ntohl(parsed.s_addr));
  return false;
}

// Puts each address into one of three groups and then judges the groups, the worst first. An empty
// result means the list is accepted, and *mend is written only together with a refusal. mend must
// not be null.
QString update_addresses_refusal(const QStringList &urls, bool local_try, QString *mend) {
  const QString never = QStringLiteral("installations of this release would never receive another version");
  const QString address_mend = QStringLiteral("Configure the release build with -DKELM_UPDATE_URLS=<the https "
                                              "addresses this channel is served from>, build it and pack it again.");
  if (urls.isEmpty()) {
    *mend = address_mend;
    return QStringLiteral("names no update address (its UPDATE_URLS is empty); %1").arg(never);
  }
  // Each address as the client reads it.
  QStringList refused, local;
  // Set once an address is found that the program may fetch from and that leads off the computer.
  // It decides the wording of the refusals below.
  bool remote = false;
  for (QString base : urls) {
    // Blanks around the address are dropped and the closing slash is added before parsing.
    // StrictMode keeps QUrl from repairing a malformed address, which would then be judged as
    // something other than what was written.
    base = base.trimmed();
    if (!base.endsWith(u'/')) base += u'/';
    const QUrl url(base, QUrl::StrictMode);
    // Whether the program may fetch from the address is asked first, so the local group holds only
    // addresses that the program would really use.
    if (!request_address_allowed(url))
      refused << shown(base);
    else if (reaches_only_its_own_computer(url))
      local << shown(base);
    else
      remote = true;
  }
  // Comes before the test of local_try, so a local try does not excuse an address the program
  // never fetches from. If another address in the list is usable, the advice is to drop or correct
  // the bad one; if none is, the message says that updates would stop. At most three addresses are
  // shown, though the wording follows the full count.
  if (!refused.isEmpty()) {
    *mend = address_mend;
    return QStringLiteral("names %1 (%2): the program fetches over https, or plain http on the same computer only, "
                          "so it never asks %3; %4")
        .arg(refused.size() == 1 ? QStringLiteral("an update address the program never fetches from")
                                 : QStringLiteral("update addresses the program never fetches from"),
             refused.mid(0, 3).join(QStringLiteral(", ")),
             refused.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
             remote || !local.isEmpty() ? QStringLiteral("remove it from the list or give its https address")
                                        : never);
  }
  // With local_try, local addresses pass whether they stand alone or beside a server's.
  if (local.isEmpty() || local_try) return {};
  *mend = QStringLiteral("Configure the release build with -DKELM_UPDATE_URLS=\"https://<the server this channel "
                         "is served from>/\" (no address of the computer itself), build it and pack it again. For a "
                         "try on this computer only, give --local-try.");
  // The refused group is empty and the local one is not, so without a remote address the whole
  // list is local and updates would never arrive. With one, the list could work but is slowed by
  // the local tries, hence the other text below.
  if (!remote)
    return QStringLiteral("names only update addresses that reach no further than the computer the program runs on "
                          "(%1), as a build configured without KELM_UPDATE_URLS does: each installation would look "
                          "for updates on its own computer, and %2")
        .arg(local.mid(0, 3).join(QStringLiteral(", ")), never);
  return QStringLiteral("names update addresses that reach no further than the computer the program runs on (%1) "
                        "beside the server's: each installation would ask its own computer first at every check, "
                        "with every repetition, and the check could run out of time before it reaches the server")
      .arg(local.mid(0, 3).join(QStringLiteral(", ")));
}

// Checks run from the file itself to the key, the application and the addresses, and stop at the
// first refusal. With a null root the key only has to be a valid Ed25519 key; which channel it
// belongs to is then not compared.
bool check_update_config(const QString &config_file, const QString &shown_file, const QString &app_name,
                         const SigningKey *root, bool local_try, QString *error) {
  // The three texts go into a single arg call, which fills its places in one pass. Chained calls
  // could take a "%1" inside an address or a key from the configuration for a place to fill.
  const auto refuse = [&](const QString &what, const QString &mend) {
    return set_error(error, QStringLiteral("%1 %2. %3").arg(shown_file, what, mend));
  };
  // Built before the checks because three of the refusals below use it. Without a root it can only
  // tell the reader how to print the key, not give it.
  const QString key_mend =
      root ? QStringLiteral("Configure the release build with -DKELM_UPDATE_PUBLIC_KEY=%1 (the public key of %2), "
                            "build it and pack it again.")
                 .arg(public_text(*root), root->file.isEmpty() ? QStringLiteral("the root key") : root->file)
           : QStringLiteral("Configure the release build with -DKELM_UPDATE_PUBLIC_KEY=<the root public key> "
                            "(kelm-update-publish pubkey --key root.key prints it), build it and pack it again.");
  const QString never = QStringLiteral("installations of this release would never receive another version");
  update::ClientConfig config;
  // Only ConfigError becomes a refusal; any other exception passes on to the caller.
  try {
    config = update::load_client_config(config_file);
  } catch (const update::ConfigError &e) {
    return refuse(QStringLiteral("cannot be used by the program (%1): %2")
                      .arg(QString::fromStdString(e.what()), QStringLiteral("installations of this release could "
                                                                            "not check for updates any more")),
                  QStringLiteral("Pack the client_config.json that the build writes."));
  }
  // Tested before decoding, so that a build configured without a key gets a message naming the
  // option to set, not the one about a malformed key.
  if (config.PUBLIC_KEY.trimmed().isEmpty())
    return refuse(QStringLiteral("trusts no root key (its PUBLIC_KEY is empty: the build was configured without "
                                 "KELM_UPDATE_PUBLIC_KEY); %1, whatever the channel")
                      .arg(never),
                  key_mend);
  const auto key = update::decode_base64_nopad(config.PUBLIC_KEY);
  if (!key || !update::ed25519_public_key_valid(*key))
    return refuse(QStringLiteral("holds the PUBLIC_KEY \"%1\", which is not an Ed25519 public key; %2")
                      .arg(shown(config.PUBLIC_KEY), never),
                  key_mend);
  // Compares the decoded bytes, not the texts, and dereferences the key only after the test above
  // has shown that it was decoded.
  if (root && *key != root->public_key)
    return refuse(QStringLiteral("trusts the root key %1, not this channel's root key %2; %3 from this channel "
                                 "(they would refuse its keys.gz)")
                      .arg(shown(config.PUBLIC_KEY), key_label(*root), never),
                  key_mend);
  if (config.APP_NAME != app_name)
    return refuse(QStringLiteral("is the configuration of the application \"%1\" (its APP_NAME), not of %2; "
                                 "installations of this release would look for another application's updates")
                      .arg(shown(config.APP_NAME), app_name),
                  QStringLiteral("Configure the release build with -DKELM_UPDATE_APP_NAME=%1, build it and pack it "
                                 "again.")
                      .arg(app_name));
  QString mend;
  const QString refusal = update_addresses_refusal(config.UPDATE_URLS, local_try, &mend);
  // refuse returns false every time, so the result is true exactly when there is no refusal, and
  // *error is written only when there is one.
  return refusal.isEmpty() || refuse(refusal, mend);
}

namespace {

// client_config.json of the release trusts the channel's root key, names only addresses
// the program fetches from, none of them the computer's own, and is of the application
// published: otherwise every installation that takes the release would never receive
// another version, or would ask its own computer first at every check.
bool check_client_config(const QString &folder, const AddOptions &options, const SigningKey &root, QString *error) {
  // Messages name the file by its place in the archive. Its path in the temporary folder would
  // mean nothing to the reader, as that folder is removed when check_release returns.
  const QString file = QFileInfo(options.archive).fileName() + QStringLiteral(": ") + options.app_name + u'/' +
                       QLatin1StringView(update::kClientConfigFile);
  return check_update_config(QDir(folder).filePath(QLatin1StringView(update::kClientConfigFile)), file,
                             options.app_name, &root, options.local_try, error);
}

// The runtime folder of an unpacked release holds every file a release must hold, its
// session library is the version given, and its update configuration trusts this channel.
bool check_release_contents(const QString &staging, const AddOptions &options, const UpdateVersion &version,
                            const SigningKey &root, QString *error) {
  const QString name = QFileInfo(options.archive).fileName();
  const QDir folder(QDir(staging).filePath(options.app_name));
  // Collects everything that is missing before refusing, so one run shows the whole list.
  QStringList missing;
  for (const QString &entry : release_runtime_files(options.app_name, options.platform)) {
    const QFileInfo info(folder.filePath(entry));
    // The trailing slash of an entry chooses the test: "fonts/" must be a folder, while an entry
    // without a slash must be a file. A folder that bears a file's name counts as missing.
    if (entry.endsWith(u'/') ? !info.isDir() : !info.isFile())
      missing << QStringLiteral("%1 (%2)").arg(options.app_name + u'/' + entry, missing_file_cause(entry));
  }
  if (!missing.isEmpty())
    return set_error(error, QStringLiteral("%1 lacks %2. An installation keeps its own copy of what a release lacks. "
                                           "Pack the whole runtime folder of the build "
                                           "(scripts/make-release-archive.sh, or the CMake target "
                                           "kelm_release_archive).")
                                .arg(name, missing.join(QStringLiteral("; "))));
  const QString library = options.app_name + u'/' + kSessionLibrary;
  QString why;
  // The library is known to exist by now, so a failure here is about reading it or about its
  // stamp. The reason comes back without a file name, which is added in front of it.
  const auto stamped = read_version_stamp(folder.filePath(kSessionLibrary), &why);
  if (!stamped) return set_error(error, QStringLiteral("%1: %2 %3").arg(name, library, why));
  const auto program = parse_program_version(*stamped);
  const QString expected = QStringLiteral("%1.%2.%3").arg(version.major()).arg(version.minor()).arg(version.patch());
  // Only major, minor and patch are compared. For version 2.3.1 a library stamped 2.3.0 is
  // refused, and so is a stamp that cannot be parsed; the message shows the stamp as it was found.
  if (!program || program->major() != version.major() || program->minor() != version.minor() ||
      program->patch() != version.patch())
    return set_error(error, QStringLiteral("%1: %2 is version %3, not %4 as %5 says. Installations would start "
                                           "it, find their old version and update again at every sign-in. "
                                           "Publish that build as its own version, or build %4 "
                                           "(project(KELM VERSION %4) in CMakeLists.txt) and pack it.")
                                .arg(name, library, *stamped, expected, options.version));
  return check_client_config(folder.path(), options, root, error);
}

// Unpacks the archive into staging exactly as the client unpacks it and checks the
// layout the client installs: what it refuses, this refuses.
bool unpack_release(const QString &archive, const QString &app_name, const QString &platform, bool allow_single_program,
                    const QString &staging, QString *error) {
  const QString name = QFileInfo(archive).fileName();
  const auto refuse = [&](const QString &what) {
    return set_error(error, QStringLiteral("%1 is not an archive the program installs: %2. %3")
                                .arg(name, what, release_layout_expected(app_name, platform)));
  };
  // The kind is chosen from the file's name alone, before anything is read.
  const auto kind = update::archive_kind_for(name);
  if (!kind) return refuse(QStringLiteral("its name ends in none of .zip, .gz, .bz2"));
  const update::Unpacked unpacked = update::safe_unpack(archive, *kind, staging);
  // Separates a fault of the archive from a failure of this computer, such as a full disk, so that
  // a good archive is not reported as one the program would not install.
  if (!unpacked.ok && !unpacked.refused) {
    // The archive may be whole: what stopped is the writing of its files here.
    const QString temporary = QFileInfo(staging).absolutePath();
    // Stays empty for other system errors, and the message then ends after the reason.
    QString advice;
    if (unpacked.system_error == ENOSPC || unpacked.system_error == EDQUOT)
      advice = QStringLiteral(" Make room there, or name a folder with room in TMPDIR.");
    else if (unpacked.system_error == EFBIG)
      advice = QStringLiteral(" A limit on the size of files (ulimit -f) stops it: raise the limit, or run add "
                              "without one.");
    return set_error(error, QStringLiteral("%1 cannot be checked: unpacking it into the temporary folder %2 failed "
                                           "(%3).%4")
                                .arg(name, temporary, unpacked.error, advice));
  }
  if (!unpacked.ok) return refuse(unpacked.error);
  const QString exe = update::executable_name(app_name, platform);
  // Hidden and System are needed because entryList leaves such entries out otherwise, and a dot
  // file beside the folder would go unnoticed.
  const QStringList top =
      QDir(staging).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // Holds only when the program is the one entry at the top. Such an archive passes the layout
  // check alone: check_release_contents looks for its files inside the application's folder and
  // would refuse it.
  if (allow_single_program && top == QStringList{exe} && QFileInfo(QDir(staging).filePath(exe)).isFile()) return true;
  if (!top.contains(app_name) || !QFileInfo(QDir(staging).filePath(app_name)).isDir())
    return refuse(
        QStringLiteral("it holds no folder \"%1/\" (found: %2)")
            .arg(app_name, top.isEmpty() ? QStringLiteral("nothing") : top.mid(0, 5).join(QStringLiteral(", "))));
  QStringList beside = top;
  beside.removeAll(app_name);
  if (!beside.isEmpty())
    return refuse(QStringLiteral("it holds %1 beside \"%2/\"; the client would not install them")
                      .arg(beside.mid(0, 5).join(QStringLiteral(", ")), app_name));
  const QFileInfo program(QDir(staging).filePath(app_name + QStringLiteral("/") + exe));
  if (!program.isFile()) return refuse(QStringLiteral("\"%1/%2\" is missing").arg(app_name, exe));
  // Windows has no execute permission bit, so for "win" it is enough that the program is there.
  if (platform != u"win" && !program.isExecutable())
    return refuse(QStringLiteral("\"%1/%2\" is not executable").arg(app_name, exe));
  return true;
}


}  // namespace

QString release_layout_expected(const QString &app_name, const QString &platform) {
  const QString exe = update::executable_name(app_name, platform);
  return QStringLiteral(
             "Expected: a zip, tar.gz or tar.bz2 archive holding one folder \"%1/\" with the whole "
             "runtime folder in it, the program \"%1/%2\" included, and nothing beside that folder "
             "(no bare \"./\" entry; no links, devices or set-id bits). Make it with "
             "scripts/make-release-archive.sh, or the CMake target kelm_release_archive.")
      .arg(app_name, exe);
}

// Folders are marked by a trailing slash, which check_release_contents uses to choose its test and
// missing_file_cause to choose its text. Keep it on every folder added here.
QStringList release_runtime_files(const QString &app_name, const QString &platform) {
  // build/bin less what only the build and the tests put there (kelm-make-assets, tst_*;
  // the stand-in is built into build/standin-bin): the program, its two shared libraries
  // and the session library, the install helper, the update configuration, and the
  // folders the program loads its pictures, font and sounds from.
  return {update::executable_name(app_name, platform),
          kSessionLibrary,
          QStringLiteral("libkelm_core.so"),
          QStringLiteral("libkelm_ui_common.so"),
          QStringLiteral("kelm-update-helper"),
          QStringLiteral("client_config.json"),
          QStringLiteral("fonts/"),
          QStringLiteral("images/"),
          QStringLiteral("sounds/")};
}

std::optional<QString> read_version_stamp(const QString &session_library, QString *error) {
  QFile file(session_library);
  if (!file.open(QIODevice::ReadOnly)) {
    set_error(error, QStringLiteral("cannot be read"));
    return std::nullopt;
  }
  const QStringList versions = stamped_versions(file.readAll());
  // Exactly one distinct version is accepted. With none the file is not a stamped library, and
  // with several there is no telling which one the program would report.
  if (versions.size() == 1) return versions.first();
  set_error(error, versions.isEmpty()
                       ? QStringLiteral("carries no version: the build stamps the program's version into the "
                                        "session library, so this is no session library of a KELM build")
                       : QStringLiteral("carries more than one version (%1)").arg(versions.join(QStringLiteral(", "))));
  return std::nullopt;
}

// check_layout governs everything: when it is off, nothing is unpacked and check_release has no
// effect either, since the contents are read from the unpacked folder.
bool check_release(const AddOptions &options, const UpdateVersion &version, const SigningKey &root,
                   QString *error) {
  if (!options.check_layout) return true;
  // Lives until this function returns and then deletes the unpacked files, so every check that
  // reads them has to run before that.
  QTemporaryDir staging;
  if (!staging.isValid())
    return set_error(error, QStringLiteral("cannot create a temporary folder: %1").arg(staging.errorString()));
  if (!unpack_release(options.archive, options.app_name, options.platform, options.allow_single_program,
                      staging.path(), error))
    return false;
  return !options.check_release || check_release_contents(staging.path(), options, version, root, error);
}

}  // namespace kelm::publish
