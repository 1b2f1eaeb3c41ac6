#pragma once
// The two per-user settings stores and the names of their keys.
//
// On Linux QSettings keeps INI files and hands every value back as text after a
// restart, so the typed readers below accept both the in-memory types and their
// text forms. Each call opens the store anew: a value written by one page is seen at
// the next read by another.

#include <QSettings>
#include <QString>
#include <QVariant>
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
inline constexpr const char kUserCredential[] = "UserCredential";
inline constexpr const char kUserSettings[] = "UserSettings";

class Store {
 public:
  explicit Store(const char *application);

  static Store credentials() { return Store(kUserCredential); }
  static Store settings() { return Store(kUserSettings); }

  bool contains(const char *key) const;
  QVariant value(const char *key, const QVariant &fallback = {}) const;
  void set(const char *key, const QVariant &value);
  void remove(const char *key);
  void sync();
  QSettings::Status status() const;

  // Writes what has been set to the file and checks that it got there: true when it did.
  // Every write of the program goes through here, so that a store that cannot be written
  // is reported instead of followed by "saved". A store object keeps reporting its first
  // failure for good, even once the file can be written again; a later write is judged
  // on its own attempt.
  bool write();
  // Why the last write() failed, to follow "...: " in a message; empty when it did not.
  QString failure_text() const;

  // Text as stored; fallback when the key is absent.
  QString text(const char *key, const QString &fallback = {}) const;
  // true/false, also from the texts "true"/"false"/"1"/"0" (any case) that an INI
  // file gives back; anything else is the fallback.
  bool flag(const char *key, bool fallback = false) const;
  // A whole number, also from its text form; nullopt when absent or unreadable.
  std::optional<qint64> whole(const char *key) const;
  // A number, also from its text form; nullopt when absent or unreadable.
  std::optional<double> number(const char *key) const;

  QSettings &raw() { return *settings_; }

 private:
  std::unique_ptr<QSettings> settings_;
};

// The reason for a failed write, as a sentence that follows "...: ".
QString store_failure_text(QSettings::Status status);

// Reads a bool the way the stores hand it back (bool or text form).
bool variant_to_flag(const QVariant &value, bool fallback);

}  // namespace kelm
