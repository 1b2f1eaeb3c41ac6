#include "services/credential_vault.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

#include "core/input_dropper.h"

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

// What the Secret Service holds under an entry's attributes, seen without unlocking
// anything. The keychain library reads a locked entry as "not found" and reports the
// removal of a locked entry as done; asking the service directly tells these apart.
struct Presence {
  bool answered = false;
  bool unlocked = false;
  bool locked = false;
};

Presence secret_service_presence(const QString &service, const QString &key) {
  static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
  Q_UNUSED(registered);
  Presence presence;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return presence;
  // The attributes under which the keychain library files its entries.
  const QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}};
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  call << QVariant::fromValue(attributes);
  const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return presence;
  presence.answered = true;
  presence.unlocked = !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty();
  presence.locked = !qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty();
  return presence;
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
  if (result.status == Status::NotFound && secret_service_presence(service_, key_).locked) {
    result.status = Status::Failed;
    result.error = QStringLiteral("The keyring that holds the entry is locked");
    return result;
  }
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
  if (s == Status::Ok || s == Status::NotFound) {
    // Only an entry that is gone counts as removed.
    const Presence left = secret_service_presence(service_, key_);
    if (left.locked || left.unlocked) {
      if (error)
        *error = left.locked ? QStringLiteral("The keyring that holds the entry is locked")
                             : QStringLiteral("The entry is still there after its removal");
      return Status::Failed;
    }
    return Status::Ok;
  }
  if (error) *error = job.errorString();
  return s;
}

}  // namespace kelm
