#include "surveys.h"

#include <QFile>

namespace kelm::standin {
namespace {

// Only plain file names of the folder itself: no sub-folders, no "..", no hidden files,
// so a request can never reach a file outside the folder.
bool plain_file_name(const QString &name) {
  if (name.isEmpty() || name.startsWith(u'.')) return false;
  for (const QChar c : name) {
    const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u'_' || c == u'-' || c == u'.';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

void register_survey_routes(Router &router, const QString &folder) {
  router.add_prefix(
      Method::Get, QStringLiteral("/surveys/"), [folder](const QHttpServerRequest &, const QString &rest) {
        if (!plain_file_name(rest)) return error_reply(Status::NotFound, QStringLiteral("Not found"));
        QFile file(folder + u'/' + rest);
        if (!file.open(QIODevice::ReadOnly)) return error_reply(Status::NotFound, QStringLiteral("Not found"));
        const QByteArray type = rest.endsWith(QLatin1String(".json")) ? QByteArrayLiteral("application/json")
                                                                      : QByteArrayLiteral("application/octet-stream");
        return QHttpServerResponse(type, file.readAll(), Status::Ok);
      });
}

}  // namespace kelm::standin
