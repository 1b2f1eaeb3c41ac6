#pragma once
// The program's font: the first family of "fonts/Roboto-Regular.ttf" (relative to the
// working directory), with Arial in its place when the file cannot be loaded.

#include <QFont>
#include <QString>
#include <optional>

namespace kelm::ui {

inline constexpr const char kFontPath[] = "fonts/Roboto-Regular.ttf";

// Adds the font file to the application font database (once per run) and returns its
// first family, or nullopt when the file cannot be loaded.
std::optional<QString> custom_font_family();

// The custom family at point_size, or Arial at point_size.
QFont custom_font(int point_size);

}  // namespace kelm::ui
