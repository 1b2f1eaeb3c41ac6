/*
 * Serves the files of one configurable folder under a URL prefix. The folder is a single
 * process-wide value that set_update_channel_dir writes and the route looks up again on each
 * request; while it is empty, every request gets 404.
 */
#include "updates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelm::standin {
namespace {

QString &channel_dir() {
  static QString folder;
  return folder;
}

}  // namespace

void set_update_channel_dir(const QString &folder) { channel_dir() = folder; }

void register_update_routes(Router &router) {
  router.add_prefix(Method::Get, QStringLiteral("/updates/"), [](const QHttpServerRequest &, const QString &rest) {
    const QString folder = channel_dir();
    // One plain name inside the folder: no sub-paths, no way out.
    if (folder.isEmpty() || rest.isEmpty() || rest.contains(u'/') || rest.contains(u'\\') || rest == u"." ||
        rest == u"..")
      return error_reply(Status::NotFound, QStringLiteral("Not found"));
    // isFile() turns away directories and names that do not exist before anything is opened.
    const QFileInfo info(QDir(folder).filePath(rest));
    if (!info.isFile()) return error_reply(Status::NotFound, QStringLiteral("Not found"));
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return error_reply(Status::NotFound, QStringLiteral("Not found"));
    return QHttpServerResponse(QByteArrayLiteral("application/octet-stream"), file.readAll());
  });
}

}  // namespace kelm::standin
