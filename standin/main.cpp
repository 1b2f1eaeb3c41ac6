// kelm-standin --port N --data DIR [--host 127.0.0.1] [--user NAME=PASSWORD ...] [--updates DIR]
//
// Plays the REST service on loopback. Port 0 picks a free port. Once listening it prints
// one line "listening on http://HOST:PORT" on standard output. The demo account is
// KELM_DEMO_USER / KELM_DEMO_PASSWORD (defaults "demo" / "kelm-demo").
// KELM_STANDIN_FAST_HASH=1 hashes passwords at libsodium's minimum cost (tests only).

#include "data_store.h"
#include "server.h"
#include "updates.h"
#include "users.h"

#include "core/checked_file.h"
#include "core/numbers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>

#include <sodium.h>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The two ends of a socket pair: on_signal writes to [1] and the notifier in quit_on_signals
// watches [0]. They are global because a signal handler gets no argument through which it could
// reach them.
int signal_fds[2] = {-1, -1};

// Runs in signal context, where Qt calls and allocation are not allowed but write() is. The byte's
// value carries no meaning; its arrival is the message.
void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(signal_fds[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop, so the process exits normally. The handler
// only writes to a socket; the loop notices it.
bool quit_on_signals(QCoreApplication &app) {
  // The pair has to exist before sigaction below, or an early signal would write to descriptor -1
  // and be lost.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_fds) != 0) return false;
  auto *notifier = new QSocketNotifier(signal_fds[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    // Switched off first, so a second signal, whose byte may still lie in the socket, does not
    // start the slot again.
    notifier->setEnabled(false);
    char byte;
    [[maybe_unused]] auto got = ::read(signal_fds[0], &byte, 1);
    QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // A system call that the signal interrupts is resumed where possible instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// Hands the exit code back so that main can report and leave in one return: 2 for a mistake on the
// command line, 1 for a failure at start-up.
int fail(const QString &message, int code = 1) {
  std::fprintf(stderr, "kelm-standin: %s\n", qPrintable(message));
  return code;
}

// A variable that is set but empty counts as not set, so the fallback applies.
QString env_or(const char *name, const QString &fallback) {
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? fallback : value;
}

}  // namespace

int main(int argc, char **argv) {
  kelm::ignore_file_size_signal();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("kelm-standin"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Local stand-in of the KELM REST service"));
  parser.addHelpOption();
  parser.addOptions({
      {QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one."), QStringLiteral("N")},
      {QStringLiteral("data"), QStringLiteral("Folder for the service's data."), QStringLiteral("DIR")},
      {QStringLiteral("host"), QStringLiteral("Loopback address to listen on."), QStringLiteral("HOST"),
       QStringLiteral("127.0.0.1")},
      {QStringLiteral("user"), QStringLiteral("Extra account; may be repeated."), QStringLiteral("NAME=PASSWORD")},
      {QStringLiteral("updates"), QStringLiteral("Update channel folder served under /updates/."),
       QStringLiteral("DIR")},
  });
  // Ends the process itself on --help or an unknown option, so the checks below see a command line
  // that was parsed.
  parser.process(app);
  if (!parser.positionalArguments().isEmpty())
    return fail(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()), 2);

  if (!parser.isSet(QStringLiteral("port")) || !parser.isSet(QStringLiteral("data")))
    return fail(QStringLiteral("--port and --data are required"), 2);
  const auto port = kelm::read_whole_number(parser.value(QStringLiteral("port")));
  // The range is checked before the cast to quint16 further down: 65536 would wrap to 0 there and
  // quietly pick a free port.
  if (!port || *port < 0 || *port > 65535) return fail(QStringLiteral("--port must be 0 to 65535"), 2);

  const QString host = parser.value(QStringLiteral("host"));
  QHostAddress address;
  // setAddress reads numeric addresses and looks up no names, so this one name is handled by hand.
  if (host == u"localhost")
    address = QHostAddress(QHostAddress::LocalHost);
  else if (!address.setAddress(host) || !address.isLoopback())
    return fail(QStringLiteral("--host must be a loopback address, not %1").arg(host), 2);

  QList<QPair<QString, QString>> extra_users;
  for (const QString &account : parser.values(QStringLiteral("user"))) {
    // Splits at the first '=', so a password may hold more of them: "ann=a=b" gives "ann" and
    // "a=b". indexOf returns -1 without a '=' and 0 for an empty name; eq <= 0 covers both.
    const qsizetype eq = account.indexOf(u'=');
    if (eq <= 0 || eq == account.size() - 1)
      return fail(QStringLiteral("--user takes NAME=PASSWORD, both not empty: %1").arg(account), 2);
    extra_users.append({account.left(eq), account.mid(eq + 1)});
  }

  // Returns 1 when the library is already set up, so just a negative result is a failure. It comes
  // before the accounts are opened, because passwords are hashed with libsodium.
  if (sodium_init() < 0) return fail(QStringLiteral("libsodium cannot be initialised"));

  QString error;
  kelm::standin::DataStore store(parser.value(QStringLiteral("data")));
  if (!store.ensure_dir(&error)) return fail(error);
  kelm::standin::UserStore users(store, qEnvironmentVariable("KELM_STANDIN_FAST_HASH") == u"1");
  if (!users.open(env_or("KELM_DEMO_USER", QStringLiteral("demo")),
                  env_or("KELM_DEMO_PASSWORD", QStringLiteral("kelm-demo")), extra_users, &error))
    return fail(error);

  if (!quit_on_signals(app)) return fail(QStringLiteral("cannot install the signal handlers"));

  kelm::standin::set_update_channel_dir(parser.value(QStringLiteral("updates")));
  kelm::standin::StandinServer server(store, users);
  // Returns the port in use, which is how the real number gets into the line below when port 0 was
  // asked for; 0 as a result means failure.
  const quint16 bound = server.listen_bounded(address, static_cast<quint16>(*port));
  if (bound == 0) return fail(QStringLiteral("cannot listen on %1 port %2").arg(address.toString()).arg(*port));

  const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol
                            ? QStringLiteral("[%1]").arg(address.toString())
                            : address.toString();
  std::printf("listening on http://%s:%u\n", qPrintable(shown), static_cast<unsigned>(bound));
  // Output to a pipe is buffered in full, and exec() does not return while serving, so without the
  // flush a program waiting for this line would not see it.
  std::fflush(stdout);
  return app.exec();
}
