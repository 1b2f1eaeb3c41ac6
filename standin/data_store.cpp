/*
 * Keeps JSON documents as files in one folder, and holds the checks for what goes into them. Reads
 * and writes resolve a name against that folder and report failures as text with the folder's path
 * taken out. The free functions work on a document in memory: one hands out record ids, the other
 * looks for texts over the length limit, and neither saves anything.
 */
#include "data_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <string>

#include "core/checked_file.h"

namespace kelm::standin {

// Made absolute once, so a later change of working directory does not move the store.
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
  // A missing file returns with no error set, unlike one that cannot be opened or parsed.
  if (!file.exists()) return result;
  if (!file.open(QIODevice::ReadOnly)) {
    result.error = QStringLiteral("cannot read %1: %2").arg(name, without_dir(file.errorString()));
    return result;
  }
  result.value = parse_json(file.readAll());
  if (!result.value) result.error = QStringLiteral("%1 is not valid JSON").arg(name);
  return result;
}

bool DataStore::write_json(const QString &name, const Json &value, QString *error) const {
  const QString target = path(name);
  if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
    if (error) *error = QStringLiteral("cannot create the folder of %1").arg(name);
    return false;
  }
  // With `replace`, a text that is not valid UTF-8 is written with substitute characters; the
  // default handler would throw.
  QByteArray bytes = QByteArray::fromStdString(value.dump(2, ' ', false, Json::error_handler_t::replace));
  bytes.append('\n');
  // The accounts' password hashes are among these files: they stay the owner's.
  QString why;
  if (!write_file_checked(target, bytes, &why)) {
    if (error) *error = QStringLiteral("cannot write %1: %2").arg(name, without_dir(why));
    return false;
  }
  return true;
}

// The folder with its slash goes first, leaving just "x.json"; the other order would leave "the
// data folder/x.json".
QString DataStore::without_dir(QString text) const {
  // Qt names the file in some of its reasons ("Existing file /.../x.json is not writable").
  return text.replace(dir_ + QLatin1Char('/'), QString()).replace(dir_, QStringLiteral("the data folder"));
}

std::optional<qint64> take_next_id(Json &document, bool holds_records, const QString &file_name, QString *error) {
  const auto next = document.find("next_id");
  // A missing next_id is accepted only while there are no records; beside existing ones, starting
  // at 1 could repeat an id.
  if (next == document.end() ? holds_records : !next->is_number_integer() || next->get<qint64>() < 1) {
    *error = QStringLiteral("%1 is damaged: its next_id is not a whole number from 1").arg(file_name);
    return std::nullopt;
  }
  const qint64 id = next == document.end() ? 1 : next->get<qint64>();
  if (id == std::numeric_limits<qint64>::max()) {
    *error = QStringLiteral("%1 has no id left to give").arg(file_name);
    return std::nullopt;
  }
  // A next_id of 7 returns 7 and leaves 8 in `document`; the caller has to save it.
  document["next_id"] = id + 1;
  return id;
}

namespace {

bool too_long(const std::string &text) {
  // A text never has more characters than bytes, so this settles short texts without a scan.
  if (text.size() <= static_cast<std::size_t>(kMaxStoredTextLength)) return false;
  // Characters, not bytes: every byte but UTF-8's continuation bytes starts one.
  qsizetype characters = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++characters > kMaxStoredTextLength) return true;
  return false;
}

// The member that holds an overlong text within `value`, which is held by `holder`.
std::optional<std::string> overlong_member(const Json &value, const std::string &holder) {
  if (value.is_string()) return too_long(value.get_ref<const std::string &>()) ? std::optional(holder) : std::nullopt;
  if (value.is_array()) {
    // Elements have no name of their own, so they pass on the array's.
    for (const Json &element : value)
      if (auto member = overlong_member(element, holder)) return member;
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // An overlong name is reported by its holder, which is empty at the top level.
      if (too_long(it.key())) return holder;
      if (auto member = overlong_member(it.value(), it.key())) return member;
    }
  }
  return std::nullopt;
}

}  // namespace

QString overlong_text(const Json &record) {
  const auto member = overlong_member(record, std::string());
  if (!member) return QString();
  const QString what = member->empty() ? QStringLiteral("a member's name") : to_q(*member);
  return QStringLiteral("%1 is longer than %2 characters").arg(what).arg(kMaxStoredTextLength);
}

}  // namespace kelm::standin
