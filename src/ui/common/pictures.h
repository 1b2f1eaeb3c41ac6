#pragma once
// Pictures and sounds of the runtime folder, loaded quietly: a file that is missing or
// cannot be decoded leaves its place empty (or silent), and Qt prints no warning of its
// own about it ("null pixmap", "Could not create pixmap", a decoding error).

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QUrl>

namespace kelm::ui {

// The picture in the file at path; a null pixmap when the file is missing, is no file
// or is no picture Qt can decode.
QPixmap load_picture(const QString &path);

// The same, scaled to fit `fit` with smooth transformation (aspect ratio kept unless
// told otherwise); null as above.
QPixmap load_picture(const QString &path, QSize fit, Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

// An icon from the picture at path; an empty icon as above.
QIcon load_icon(const QString &path);

// The address of the sound file at path for a sound player; an empty address (no
// sound) when the file is missing.
QUrl sound_source(const QString &path);

// A style sheet with every url('...') picture whose file is missing taken out (the
// declaration that names it), so the style does not complain about it at every paint.
QString with_present_pictures(const QString &style_sheet);

}  // namespace kelm::ui
