// kelm-update-probe: runs the update client against a channel, for the tests and for
// checking a release channel by hand. It prints one line per outcome on standard
// output and nothing else:
//   fetch: NAME                  each file downloaded, in order
//   check: update VERSION | check: latest | check: failed REASON | check: stale REASON
//   download: ok | download: failed REASON
//   install: ok | install: failed REASON
// and exits with 0 whenever it reached an outcome (2 for a usage error). The install
// replaces the program folder in place and starts nothing.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "core/checked_file.h"
#include "core/numbers.h"
#include "services/client_config.h"
#include "services/update_client.h"

using namespace kelm;

namespace {

// Line breaks inside the text become spaces, because a reason such as "a\nb" would otherwise read
// as two outcomes. The flush lets a reader on a pipe see each line as it happens, where stdout
// would normally be block buffered.
void line(const QString &text) {
  QString one = text;
  one.replace(u'\n', u' ').replace(u'\r', u' ');
  std::printf("%s\n", one.toUtf8().constData());
  std::fflush(stdout);
}

// Writes to stderr, so standard output carries outcomes alone, and returns the exit code so that
// main can return the call directly.
int usage(const QString &message) {
  std::fprintf(stderr, "kelm-update-probe: %s\n", qPrintable(message));
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Runs the KELM update client against an update channel"));
  parser.addHelpOption();
  parser.addOptions({
      {QStringLiteral("config"), QStringLiteral("client_config.json to read instead of the five values."),
       QStringLiteral("FILE")},
      {QStringLiteral("app-name"), QStringLiteral("APP_NAME."), QStringLiteral("NAME")},
      {QStringLiteral("public-key"), QStringLiteral("PUBLIC_KEY: the root public key."), QStringLiteral("KEY")},
      {QStringLiteral("url"), QStringLiteral("An address of UPDATE_URLS; may be repeated."), QStringLiteral("URL")},
      {QStringLiteral("retries"), QStringLiteral("MAX_DOWNLOAD_RETRIES."), QStringLiteral("N"), QStringLiteral("3")},
      {QStringLiteral("verify-cert"), QStringLiteral("VERIFY_SERVER_CERT: on or off."), QStringLiteral("on|off"),
       QStringLiteral("on")},
      {QStringLiteral("version"), QStringLiteral("The current version."), QStringLiteral("V"), QStringLiteral("1.0.0")},
      {QStringLiteral("platform"), QStringLiteral("The platform key."), QStringLiteral("KEY"),
       update::default_platform_key()},
      {QStringLiteral("program-dir"), QStringLiteral("The folder an install replaces."), QStringLiteral("DIR")},
      {QStringLiteral("data-dir"), QStringLiteral("The client's own folder."), QStringLiteral("DIR")},
      {QStringLiteral("install"), QStringLiteral("Install a downloaded update into --program-dir.")},
  });
  // process() ends the program itself on --help or an unknown option, so the code below sees only
  // a command line that parsed.
  parser.process(app);
  if (!parser.positionalArguments().isEmpty()) return usage(QStringLiteral("unexpected argument"));

  update::ClientOptions options;
  if (parser.isSet(QStringLiteral("config"))) {
    try {
      // With --config, the app name, key, addresses, retries and certificate options are not read,
      // even if they are given as well.
      options.config = update::load_client_config(parser.value(QStringLiteral("config")));
    } catch (const update::ConfigError &e) {
      // An unusable config file counts as a failed check, not a usage error, hence exit code 0.
      line(QStringLiteral("check: failed %1").arg(QString::fromUtf8(e.what())));
      return 0;
    }
  } else {
    // Only these three are required: --retries and --verify-cert fall back to their defaults, 3
    // and on.
    if (!parser.isSet(QStringLiteral("app-name")) || !parser.isSet(QStringLiteral("public-key")) ||
        !parser.isSet(QStringLiteral("url")))
      return usage(QStringLiteral("give --config, or --app-name, --public-key and --url"));
    options.config.APP_NAME = parser.value(QStringLiteral("app-name"));
    options.config.PUBLIC_KEY = parser.value(QStringLiteral("public-key"));
    options.config.UPDATE_URLS = parser.values(QStringLiteral("url"));
    const auto retries = read_whole_number(parser.value(QStringLiteral("retries")));
    // The range is tested before the cast to int, so a huge number cannot wrap into a valid one. 0
    // and 100 pass; 101 and text that is no number are refused.
    if (!retries || *retries < 0 || *retries > 100) return usage(QStringLiteral("--retries takes 0 to 100"));
    options.config.MAX_DOWNLOAD_RETRIES = static_cast<int>(*retries);
    const QString verify = parser.value(QStringLiteral("verify-cert"));
    // The match is exact: "ON" or "true" is refused here, since the comparison below would
    // otherwise turn it into off.
    if (verify != u"on" && verify != u"off") return usage(QStringLiteral("--verify-cert takes on or off"));
    options.config.VERIFY_SERVER_CERT = verify == u"on";
  }
  options.platform = parser.value(QStringLiteral("platform"));
  // Assigned only when given, so that the default in ClientOptions stays in force instead of being
  // overwritten with an empty text.
  if (parser.isSet(QStringLiteral("data-dir"))) options.data_dir = parser.value(QStringLiteral("data-dir"));
  // The serial the folder accepted before is compared, as the program compares it.
  if (parser.isSet(QStringLiteral("program-dir"))) options.program_dir = parser.value(QStringLiteral("program-dir"));
  // Has to be set before the client is constructed from these options.
  options.on_fetch = [](const QString &name) { line(QStringLiteral("fetch: %1").arg(name)); };

  update::UpdateClient client(options);
  const update::CheckResult check = client.check(options.config.APP_NAME, parser.value(QStringLiteral("version")));
  // Abandoned has no word of its own in the output and is reported as failed, with its reason.
  if (check.status == update::CheckStatus::Failed || check.status == update::CheckStatus::Abandoned) {
    line(QStringLiteral("check: failed %1").arg(check.reason));
    return 0;
  }
  if (check.status == update::CheckStatus::Stale) {
    line(QStringLiteral("check: stale %1").arg(check.reason));
    return 0;
  }
  if (check.status == update::CheckStatus::Latest) {
    line(QStringLiteral("check: latest"));
    return 0;
  }
  // Failed, abandoned, stale and latest have all returned by now; the code below relies on
  // check.update being set.
  line(QStringLiteral("check: update %1").arg(check.version));

  const update::DownloadResult download = check.update->download({});
  // Both tests count: a download can report ok while is_downloaded() still says no. In that case
  // the error may be empty, and the fixed text below stands in as the reason.
  if (!download.ok || !check.update->is_downloaded()) {
    line(QStringLiteral("download: failed %1")
             .arg(download.error.isEmpty() ? QStringLiteral("the archive does not verify") : download.error));
    return 0;
  }
  line(QStringLiteral("download: ok"));
  if (!parser.isSet(QStringLiteral("install"))) return 0;

  // Tested only after the download, so a missing folder is an install outcome with exit code 0,
  // and the check and download lines are already printed.
  if (!parser.isSet(QStringLiteral("program-dir"))) {
    line(QStringLiteral("install: failed no --program-dir given"));
    return 0;
  }
  // Installing takes two steps: prepare_install yields the staged state, and commit_install takes
  // it over from there. A failed preparation returns without reaching the commit.
  const update::InstallResult prepared = check.update->prepare_install(parser.value(QStringLiteral("program-dir")));
  if (!prepared.ok) {
    line(QStringLiteral("install: failed %1").arg(prepared.error));
    return 0;
  }
  const update::InstallResult committed = update::commit_install(prepared.staged);
  if (!committed.ok) {
    // After a failed commit the staged state is discarded before the outcome is printed. The
    // reason is kept in committed, separate from what is discarded.
    update::discard_staged(prepared.staged);
    line(QStringLiteral("install: failed %1").arg(committed.error));
    return 0;
  }
  line(QStringLiteral("install: ok"));
  return 0;
}
