#pragma once
// A text from a file or the service that could outgrow its place gives way: the widget
// shows it elided on the right, with the whole text as its tooltip.

#include <QString>
#include <QWidget>

namespace kelm::ui {

// The text to show in `widget` within `width` pixels of its font; sets the tooltip when
// the text had to be shortened.
QString elided_with_tooltip(QWidget *widget, const QString &text, int width);

}  // namespace kelm::ui
