#include "data_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kelm::standin {

DataStore::DataStore(QString dir) : dir_(QDir(dir).absolutePath()) {}

QString DataStore::path(const QString &name) const { return QDir(dir_).filePath(name); }

bool DataStore::ensure_dir(QString *error) const {
  if (QDir().mkpath(dir_)) return true;
  if (error) *error = QStringLiteral("cannot create the data folder %1").arg(dir_);
  return false;
}

DataStore::ReadResult DataStore::read_json(const QString &name) const {
  ReadResult result;
  QFile file(path(name));
  if (!file.exists()) return result;
  if (!file.open(QIODevice::ReadOnly)) {
    result.error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
    return result;
  }
  result.value = parse_json(file.readAll());
  if (!result.value) result.error = QStringLiteral("%1 is not valid JSON").arg(file.fileName());
  return result;
}

bool DataStore::write_json(const QString &name, const Json &value, QString *error) const {
  const QString target = path(name);
  if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
    if (error) *error = QStringLiteral("cannot create the folder of %1").arg(target);
    return false;
  }
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
    return false;
  }
  QByteArray bytes = QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
  bytes.append('\n');
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
    return false;
  }
  return true;
}

}  // namespace kelm::standin
