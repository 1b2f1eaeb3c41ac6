#pragma once
// The two per-user settings stores and the names of their keys.
//
// On Linux QSettings keeps INI files and hands every value back as text after a
// restart, so the typed readers below accept both the in-memory types and their
// text forms. Each call opens the store anew: a value written by one page is seen at
// the next read by another.
//
// QSettings reads the files; the writes are this program's own (see write()). Values
// set on a store are kept by the store until it writes them, so nothing reaches the
// file behind the program's back (QSettings would write on its own at the next turn of
// the event loop, unchecked, and again for each store object).

#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace kelm {

namespace keys {
// UserCredential
inline constexpr const char user_id[] = "user_id";
inline constexpr const char username[] = "username";
inline constexpr const char remember_me[] = "remember_me";
inline constexpr const char remember_pw[] = "remember_pw";
inline constexpr const char legacy_password[] = "password";
inline constexpr const char assets[] = "assets";
inline constexpr const char liabilities[] = "liabilities";
inline constexpr const char complete[] = "complete";
inline constexpr const char net_worth[] = "Net_Worth";
inline constexpr const char expected_return_range[] = "Expected_Return_Range";
inline constexpr const char risk_level[] = "Risk_Level";
inline constexpr const char risk_appetite_level[] = "Risk_Appetite_Level";
inline constexpr const char risk_capacity_level[] = "Risk_Capacity_Level";
inline constexpr const char risk_appetite_status[] = "Risk_Appetite_Status";
inline constexpr const char risk_capacity_status[] = "Risk_Capacity_Status";
inline constexpr const char valuation_completed[] = "valuation_completed";
inline constexpr const char stock_symbol[] = "stock_symbol";
inline constexpr const char last_prediction_id[] = "last_prediction_id";
inline constexpr const char last_ticker[] = "last_ticker";
// UserSettings
inline constexpr const char silent_mode[] = "silent_mode";
inline constexpr const char auto_update[] = "auto_update";
}  // namespace keys

inline constexpr const char kOrganisation[] = "KELM";

// The largest settings file read or written. The largest stores the program writes hold
// two balance-sheet lists at their item bound (stored_sheet.h), a few megabytes; each
// page reads the file and its sheet in well under a second up to this size. A larger
// file is not read (the store reads as empty) and not written over: it is kept as it
// is, and every write says why it failed.
inline constexpr qint64 kMaxStoreFileBytes = 8 * 1024 * 1024;
inline constexpr const char kUserCredential[] = "UserCredential";
inline constexpr const char kUserSettings[] = "UserSettings";

class Store {
 public:
  explicit Store(const char *application);
  Store(Store &&other) noexcept;
  Store &operator=(Store &&) = delete;
  Store(const Store &) = delete;
  // Writes nothing: values set and never given to write() are dropped (and said so on
  // the standard error), since a write here could tell nobody when it failed.
  ~Store();

  static Store credentials() { return Store(kUserCredential); }
  static Store settings() { return Store(kUserSettings); }

  bool contains(const char *key) const;
  QVariant value(const char *key, const QVariant &fallback = {}) const;
  void set(const char *key, const QVariant &value);
  void remove(const char *key);
  // Writes what is waiting (through write()) and what was changed through raw().
  void sync();
  // How the file read: NoError, or FormatError for a damaged file (which write() still
  // rewrites, keeping what could be read of it).
  QSettings::Status status() const;

  // Writes what has been set to the file and checks that it got there: true when it did.
  // Every write of the program goes through here, so that a store that cannot be written
  // is reported instead of followed by "saved". The whole file is written beside the old
  // one, flushed, synced and read back before it takes the old one's place, so a failed
  // write (a full disk) leaves the previous file as it was. Each write is judged on its
  // own attempt. A write that would change nothing (the file holds every value as it
  // would write it, and with its type where this run wrote it) writes nothing and is
  // true, also for a file that may not be written.
  bool write();
  // Why the last write() failed, to follow "...: " in a message; empty when it did not.
  QString failure_text() const;
  // Why the file could not be read when the store was opened, as sentences that name it
  // and say what to do; empty when it was read (or was not there). The store then reads
  // as empty, and a page shows this rather than an empty sheet without a word.
  QString read_failure() const;

  // Text as stored; fallback when the key is absent.
  QString text(const char *key, const QString &fallback = {}) const;
  // true/false, also from the texts "true"/"false"/"1"/"0" (any case) that an INI
  // file gives back; anything else is the fallback.
  bool flag(const char *key, bool fallback = false) const;
  // A whole number, also from its text form; nullopt when absent or unreadable.
  std::optional<qint64> whole(const char *key) const;
  // A number, also from its text form; nullopt when absent or unreadable.
  std::optional<double> number(const char *key) const;

  // The reading side, for tests that clear a store or ask for its file's name.
  QSettings &raw() { return *settings_; }
  // The store's file.
  QString file_name() const { return path_; }

 private:
  std::unique_ptr<QSettings> settings_;
  QString path_;
  // The file is beyond kMaxStoreFileBytes: settings_ reads nothing, and nothing is written.
  bool too_large_ = false;
  // What this process last wrote to the file, with the values' own types, while the file
  // is still that one (see store.cpp).
  std::shared_ptr<const QMap<QString, QVariant>> written_;
  // Set and removed keys not yet in the file; a removed key maps to nullopt.
  QMap<QString, std::optional<QVariant>> pending_;
  bool changed_since_write_ = false;
  QString failure_;
  QString read_failure_;

  // Whether `values` (the file as it stands; `typed` when this process wrote it) already
  // holds everything pending.
  bool holds_already(const QMap<QString, QVariant> &values, bool typed) const;
  // Reads the file anew after a write; `written` is what this process wrote there, if
  // it is still that file.
  void reopen(std::shared_ptr<const QMap<QString, QVariant>> written);
};

// Called on the writing thread each time a write finds the store's lock held by a running
// process and waits for it; for tests, which must know the write is waiting. nullptr for
// none.
void set_store_lock_wait_observer(std::function<void()> observer);

// The reason for a failed write, as a sentence that follows "...: "; `why` is what the
// system said (for example "No space left on device").
QString store_failure_text(const QString &why);

// The INI text of a store holding `values`, in the form QSettings reads back to the
// same values (texts, lists, numbers, booleans, byte arrays and other variants).
QByteArray store_ini_text(const QMap<QString, QVariant> &values);

// Reads a bool the way the stores hand it back (bool or text form).
bool variant_to_flag(const QVariant &value, bool fallback);

}  // namespace kelm
