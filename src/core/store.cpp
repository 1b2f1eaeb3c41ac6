#include "core/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/numbers.h"

namespace kelm {
namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The stores hold the signed-in identity and the balance sheet: readable by their
// owner only. The file is created that way before the settings layer first writes it
// (it keeps the permissions of the file it replaces), and an older, wider file is
// narrowed.
void keep_private(const QString &path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    QDir().mkpath(info.absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly);
    return;
  }
  if ((info.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
    QFile::setPermissions(path, kOwnerOnly);
}

}  // namespace

Store::Store(const char *application)
    : settings_(std::make_unique<QSettings>(QString::fromLatin1(kOrganisation), QString::fromLatin1(application))) {
  keep_private(settings_->fileName());
}

bool Store::contains(const char *key) const { return settings_->contains(QString::fromLatin1(key)); }

QVariant Store::value(const char *key, const QVariant &fallback) const {
  return settings_->value(QString::fromLatin1(key), fallback);
}

void Store::set(const char *key, const QVariant &value) { settings_->setValue(QString::fromLatin1(key), value); }

void Store::remove(const char *key) { settings_->remove(QString::fromLatin1(key)); }

void Store::sync() { settings_->sync(); }

QSettings::Status Store::status() const { return settings_->status(); }

bool Store::write() {
  if (settings_->status() != QSettings::NoError) {
    // A new object on the same file shares the values still waiting to be written.
    const QString application = settings_->applicationName();
    settings_ = std::make_unique<QSettings>(QString::fromLatin1(kOrganisation), application);
  }
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

QString Store::failure_text() const {
  return settings_->status() == QSettings::NoError ? QString() : store_failure_text(settings_->status());
}

QString store_failure_text(QSettings::Status status) {
  return status == QSettings::FormatError
             ? QStringLiteral("the settings file is damaged and cannot be written.")
             : QStringLiteral("the settings file could not be written. Check that its folder exists and is writable.");
}

QString Store::text(const char *key, const QString &fallback) const {
  if (!contains(key)) return fallback;
  return value(key).toString();
}

bool variant_to_flag(const QVariant &value, bool fallback) {
  if (!value.isValid()) return fallback;
  if (value.typeId() == QMetaType::Bool) return value.toBool();
  if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) return value.toLongLong() != 0;
  const QString t = value.toString().trimmed().toLower();
  if (t == QLatin1String("true") || t == QLatin1String("1")) return true;
  if (t == QLatin1String("false") || t == QLatin1String("0")) return false;
  return fallback;
}

bool Store::flag(const char *key, bool fallback) const {
  if (!contains(key)) return fallback;
  return variant_to_flag(value(key), fallback);
}

std::optional<qint64> Store::whole(const char *key) const {
  if (!contains(key)) return std::nullopt;
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) return v.toLongLong();
  if (auto n = read_whole_number(v.toString())) return *n;
  return std::nullopt;
}

std::optional<double> Store::number(const char *key) const {
  if (!contains(key)) return std::nullopt;
  const QVariant v = value(key);
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
    return v.toDouble();
  return read_number(v.toString());
}

}  // namespace kelm
