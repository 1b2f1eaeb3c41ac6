#include "ui/common/pictures.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

namespace kelm::ui {

QPixmap load_picture(const QString &path) {
  if (!QFileInfo(path).isFile()) return {};
  QImageReader reader(path);
  // canRead() looks at the header only: a file that is no picture at all is turned
  // away before the decoder can complain about it.
  if (!reader.canRead()) return {};
  const QImage image = reader.read();
  if (image.isNull()) return {};
  return QPixmap::fromImage(image);
}

QPixmap load_picture(const QString &path, QSize fit, Qt::AspectRatioMode mode) {
  const QPixmap picture = load_picture(path);
  if (picture.isNull()) return picture;
  return picture.scaled(fit, mode, Qt::SmoothTransformation);
}

QIcon load_icon(const QString &path) {
  const QPixmap picture = load_picture(path);
  return picture.isNull() ? QIcon() : QIcon(picture);
}

QUrl sound_source(const QString &path) {
  const QFileInfo info(path);
  if (!info.isFile()) return {};
  return QUrl::fromLocalFile(info.absoluteFilePath());
}

QString with_present_pictures(const QString &style_sheet) {
  // One declaration: "name: ... url('file') ...;" up to its semicolon or the rule's end.
  static const QRegularExpression declaration(
      QStringLiteral(R"re([A-Za-z-]+\s*:[^;{}]*url\(\s*['"]?([^'")]*)['"]?\s*\)[^;{}]*;?)re"));
  QString out;
  qsizetype from = 0;
  for (auto it = declaration.globalMatch(style_sheet); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (QFileInfo(m.captured(1)).isFile()) continue;
    out += style_sheet.mid(from, m.capturedStart() - from);
    from = m.capturedEnd();
  }
  out += style_sheet.mid(from);
  return out;
}

}  // namespace kelm::ui
