/*
 * Each setting is read from the environment afresh at every call and falls back to a build-time
 * default when its variable is unset or empty. Nothing is cached, so a changed variable counts
 * from the next call.
 */
#include "core/config.h"

#include <QByteArray>
#include <QtGlobal>

namespace kelm::config {
namespace {

QString from_env(const char *name, const char *fallback) {
  const QByteArray v = qgetenv(name);
  QString s = v.isEmpty() ? QString::fromUtf8(fallback) : QString::fromUtf8(v);
  // Endpoint paths are appended with their own leading "/".
  while (s.endsWith(u'/')) s.chop(1);
  return s;
}

}  // namespace

QString api_base_url() { return from_env("KELM_API_BASE_URL", KELM_DEFAULT_API_BASE_URL); }
QString survey_base_url() { return from_env("KELM_SURVEY_BASE_URL", KELM_DEFAULT_SURVEY_BASE_URL); }
QString website_base_url() { return from_env("KELM_WEBSITE_BASE_URL", KELM_DEFAULT_WEBSITE_BASE_URL); }
QString contact_email() {
  const QByteArray v = qgetenv("KELM_CONTACT_EMAIL");
  return v.isEmpty() ? QString::fromUtf8(KELM_DEFAULT_CONTACT_EMAIL) : QString::fromUtf8(v);
}

int request_timeout_ms() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("KELM_REQUEST_TIMEOUT_MS", &ok);
  // The conversion leaves ok false for an unset variable or text such as "abc"; these, "0" and
  // "-5" give 30000.
  return ok && ms > 0 ? ms : 30000;
}

}  // namespace kelm::config
