#include "services/credential_vault.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

#include "services/input_dropper.h"

namespace kelm {
namespace {

CredentialVault::Status map_error(QKeychain::Error e) {
  switch (e) {
    case QKeychain::NoError: return CredentialVault::Status::Ok;
    case QKeychain::EntryNotFound: return CredentialVault::Status::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return CredentialVault::Status::NoKeychain;
    default: return CredentialVault::Status::Failed;
  }
}

// Whether a Secret Service can be reached at all. Without a session bus or a secrets
// daemon the keychain library reports a generic failure; telling that apart lets the
// program treat "no keychain on this desktop" as what it is.
bool secret_service_reachable() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString name = QStringLiteral("org.freedesktop.secrets");
  if (bus.interface()->isServiceRegistered(name).value()) return true;
  return bus.interface()->activatableServiceNames().value().contains(name);
}

CredentialVault::Status classify(const QKeychain::Job &job) {
  const CredentialVault::Status s = map_error(job.error());
  if (s == CredentialVault::Status::Failed && !secret_service_reachable()) return CredentialVault::Status::NoKeychain;
  return s;
}

// Runs a keychain job to its end on a local loop; input meanwhile is dropped.
void run(QKeychain::Job &job) {
  InputDropper drop_input;
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.start();
  loop.exec();
}

}  // namespace

CredentialVault::CredentialVault(QString service, QString key) : service_(std::move(service)), key_(std::move(key)) {}

CredentialVault::ReadResult CredentialVault::read() const {
  QKeychain::ReadPasswordJob job(service_);
  job.setKey(key_);
  run(job);
  ReadResult result;
  result.status = classify(job);
  if (result.status == Status::Ok)
    result.secret = job.textData();
  else
    result.error = job.errorString();
  return result;
}

CredentialVault::Status CredentialVault::write(const QString &secret, QString *error) const {
  QKeychain::WritePasswordJob job(service_);
  job.setKey(key_);
  job.setTextData(secret);
  run(job);
  if (error && job.error() != QKeychain::NoError) *error = job.errorString();
  return classify(job);
}

CredentialVault::Status CredentialVault::remove(QString *error) const {
  QKeychain::DeletePasswordJob job(service_);
  job.setKey(key_);
  run(job);
  const Status s = classify(job);
  if (s == Status::NotFound) return Status::Ok;
  if (error && s != Status::Ok) *error = job.errorString();
  return s;
}

}  // namespace kelm
