// The program's session: libkelm_session.so from the executable's folder, loaded on
// first use. Only that folder is searched, never the working directory or the library
// path: the library is part of this installation.
#include "KELM/session_loader.h"

#include <QCoreApplication>
#include <QLibrary>

#include "KELM/sign_in_session.h"
#include "core/install_record.h"
#include "core/update_version.h"

namespace kelm {

namespace {

QString &library_folder() {
  static QString folder;
  return folder;
}

// The session library did not load. Right after an install that is the install's
// failure: it is recorded (that version is not offered again), and for the rest of this
// run the sign-in window's message names it.
[[noreturn]] void unavailable(const QString &why) {
  static QString failed_update;
  // The install in question is the one of this program's own folder.
  if (const auto failed =
          update::install_did_not_start(update::default_data_dir(), QCoreApplication::applicationDirPath(), why))
    failed_update = QStringLiteral("the update to version %1 did not start").arg(shown_version(failed->version));
  const QString told = failed_update.isEmpty() ? why : QStringLiteral("%1: %2").arg(failed_update, why);
  throw SessionUnavailable(told.toStdString());
}

SignInSession *load_session() {
  const QString folder = library_folder().isEmpty() ? QCoreApplication::applicationDirPath() : library_folder();
  QLibrary library(folder + QStringLiteral("/libkelm_session.so"));
  // Resolved at load, so a library that does not fit this executable fails here and not
  // at its first call.
  library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!library.load()) unavailable(library.errorString());
  using Entry = SignInSession *(*)();
  auto entry = reinterpret_cast<Entry>(library.resolve("kelm_sign_in_session"));
  if (!entry) unavailable(library.errorString());
  SignInSession *session = entry();
  if (!session) unavailable(QStringLiteral("the session library gave no session"));
  // Never unloaded: the main window and its pages run from it until the program ends.
  return session;
}

}  // namespace

void set_session_library_folder(const QString &folder) { library_folder() = folder; }

SignInSession &sign_in_session() {
  // A failed load is tried again at the next use.
  static SignInSession *session = nullptr;
  if (!session) session = load_session();
  return *session;
}

}  // namespace kelm
