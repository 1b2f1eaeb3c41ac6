// kelm-update-publish: makes and extends a signed update channel.
//
//   kelm-update-publish keygen --out FILE
//       A new Ed25519 key; the secret goes to FILE (owner-only), the public key (base64
//       without padding, the form of PUBLIC_KEY in client_config.json) to standard output.
//       FILE must not exist: a key file is never replaced.
//   kelm-update-publish pubkey --key FILE
//       The public key of a key file.
//   kelm-update-publish add --channel DIR --root-key FILE --app-key FILE --version V
//                           --archive FILE [--app-name KELM] [--platform linux]
//                           [--manifest versions-linux.gz] [--patch] [--replace] [--local-try]
//                           [--start-afresh]
//       Publishes an archive as version V (major.minor.patch.release.number), with a
//       bsdiff patch from the latest earlier version of the same channel when --patch is
//       given, and writes keys.gz and the signed manifest again. The archive must hold
//       one folder KELM/ with the whole runtime folder (scripts/make-release-archive.sh
//       makes it), its session library built as version V, its client_config.json trusting
//       the channel's root key and naming an update address; anything the client would not
//       install, would install as another version, or could never update again, is refused
//       with the reason. So are a root key that did not sign the channel's keys.gz, and a
//       version or file name the channel lists already (unless --replace, which says what
//       it replaces and keeps the patch chain whole). A release whose update addresses
//       reach only the computer it runs on (the build's default, 127.0.0.1) is refused
//       unless --local-try says it is for a try on this computer, and so is one that names
//       any address of that computer (localhost, loopback, link-local, in any spelling)
//       or one the program never fetches from. The manifest the add builds on must verify
//       under the channel's keys.gz and hold what installations read; a channel folder
//       that holds archives but lost its manifest is refused unless --start-afresh says
//       that the channel's list begins again with this version. One add at a time per
//       channel: a second one waits. A refused, failed or killed add leaves the channel as
//       installations see it; the next add removes what a killed one staged.
//   kelm-update-publish check-config --config FILE [--app-name KELM] [--local-try]
//       Checks a build's client_config.json as add checks a release's (but for the
//       channel's root key, which it does not know): scripts/make-release-archive.sh
//       packs nothing add would refuse for its configuration.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <exception>

#include "core/checked_file.h"
#include "publisher.h"
#include "release_check.h"
#include "services/update_client.h"

using namespace kelm;

namespace {
int fail(const QString &message) {
  std::fprintf(stderr, "kelm-update-publish: %s\n", qPrintable(message));
  return 1;
}
}  // namespace

int main(int argc, char **argv) {
  ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Makes a signed KELM update channel"));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("keygen, pubkey, add or check-config"));
  const QList<QCommandLineOption> options{
      {QStringLiteral("out"), QStringLiteral("Key file to write (keygen)."), QStringLiteral("FILE")},
      {QStringLiteral("key"), QStringLiteral("Key file to read (pubkey)."), QStringLiteral("FILE")},
      {QStringLiteral("channel"), QStringLiteral("Channel folder."), QStringLiteral("DIR")},
      {QStringLiteral("root-key"), QStringLiteral("Root key file."), QStringLiteral("FILE")},
      {QStringLiteral("app-key"), QStringLiteral("Application key file."), QStringLiteral("FILE")},
      {QStringLiteral("version"), QStringLiteral("Version text."), QStringLiteral("V")},
      {QStringLiteral("archive"), QStringLiteral("Archive to publish."), QStringLiteral("FILE")},
      {QStringLiteral("app-name"), QStringLiteral("Application name."), QStringLiteral("NAME"), QStringLiteral("KELM")},
      {QStringLiteral("platform"), QStringLiteral("Platform key."), QStringLiteral("KEY"),
       update::default_platform_key()},
      {QStringLiteral("manifest"), QStringLiteral("Manifest file name (default versions-<platform>.gz)."),
       QStringLiteral("NAME")},
      {QStringLiteral("patch"),
       QStringLiteral("Also publish a patch from the latest earlier version of the same channel.")},
      {QStringLiteral("replace"),
       QStringLiteral("Replace the version, or a file no version lists, when already published.")},
      {QStringLiteral("local-try"),
       QStringLiteral("Accept a release whose update addresses reach only this computer (loopback), for a try "
                      "on this computer.")},
      {QStringLiteral("start-afresh"),
       QStringLiteral("The channel folder lost its manifest: begin its list of versions again with this version.")},
      {QStringLiteral("config"), QStringLiteral("client_config.json to check (check-config)."),
       QStringLiteral("FILE")},
  };
  parser.addOptions(options);
  // Publishes a release that lacks runtime files or is of another version: installations
  // would install it and start the old version again. Only for testing what they then do
  // (bench/update_e2e.sh); left out of the help.
  QCommandLineOption unchecked(QStringLiteral("unchecked-release"),
                               QStringLiteral("Skip the checks of the runtime files, the version and the update configuration."));
  unchecked.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(unchecked);
  parser.process(app);
  const QStringList args = parser.positionalArguments();
  if (args.size() != 1) return fail(QStringLiteral("give one command: keygen, pubkey, add or check-config"));
  const QString command = args.first();
  QString error;

  if (command == u"keygen") {
    if (!parser.isSet(QStringLiteral("out"))) return fail(QStringLiteral("keygen needs --out"));
    const auto key = publish::generate_key();
    if (!publish::write_key_file(parser.value(QStringLiteral("out")), key, &error)) return fail(error);
    std::printf("%s\n", qPrintable(publish::public_text(key)));
    return 0;
  }
  if (command == u"pubkey") {
    const auto key = publish::read_key_file(parser.value(QStringLiteral("key")), &error);
    if (!key) return fail(error);
    std::printf("%s\n", qPrintable(publish::public_text(*key)));
    return 0;
  }
  if (command == u"check-config") {
    if (!parser.isSet(QStringLiteral("config"))) return fail(QStringLiteral("check-config needs --config"));
    const QString file = parser.value(QStringLiteral("config"));
    if (!publish::check_update_config(file, file, parser.value(QStringLiteral("app-name")), nullptr,
                                      parser.isSet(QStringLiteral("local-try")), &error))
      return fail(error);
    return 0;
  }
  if (command == u"add") {
    for (const char *name : {"channel", "root-key", "app-key", "version", "archive"}) {
      if (!parser.isSet(QString::fromLatin1(name)))
        return fail(QStringLiteral("add needs --%1").arg(QString::fromLatin1(name)));
    }
    const auto root = publish::read_key_file(parser.value(QStringLiteral("root-key")), &error);
    if (!root) return fail(error);
    const auto app_key = publish::read_key_file(parser.value(QStringLiteral("app-key")), &error);
    if (!app_key) return fail(error);
    publish::AddOptions add;
    add.channel_dir = parser.value(QStringLiteral("channel"));
    add.platform = parser.value(QStringLiteral("platform"));
    add.manifest_name = parser.isSet(QStringLiteral("manifest")) ? parser.value(QStringLiteral("manifest"))
                                                                 : update::manifest_name(add.platform);
    add.app_name = parser.value(QStringLiteral("app-name"));
    add.version = parser.value(QStringLiteral("version"));
    add.archive = parser.value(QStringLiteral("archive"));
    add.with_patch = parser.isSet(QStringLiteral("patch"));
    add.replace = parser.isSet(QStringLiteral("replace"));
    add.local_try = parser.isSet(QStringLiteral("local-try"));
    add.start_afresh = parser.isSet(QStringLiteral("start-afresh"));
    add.waiting = [&add] {
      std::fprintf(stderr, "kelm-update-publish: another add is publishing to %s; waiting for it to end\n",
                   qPrintable(add.channel_dir));
    };
    if (parser.isSet(unchecked)) {
      add.check_release = false;
      std::fprintf(stderr, "kelm-update-publish: warning: the runtime files, the version and the update "
                   "configuration of %s are not checked\n",
                   qPrintable(add.archive));
    }
    QStringList notes;
    try {
      if (!publish::add_version(add, *root, *app_key, &error, &notes)) return fail(error);
    } catch (const std::exception &e) {
      // Unwound, so that nothing staged stays in the channel folder.
      return fail(QStringLiteral("nothing is published: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    for (const QString &note : notes) std::printf("%s\n", qPrintable(note));
    return 0;
  }
  return fail(QStringLiteral("unknown command %1").arg(command));
}
