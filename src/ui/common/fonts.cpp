#include "ui/common/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace kelm::ui {

std::optional<QString> custom_font_family() {
  // Adding the same file again would only register a duplicate; a file that failed
  // is tried again at the next window, as each window loads the font for itself.
  static std::optional<QString> family;
  if (family) return family;
  const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kFontPath));
  if (id == -1) return std::nullopt;
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) return std::nullopt;
  family = families.first();
  return family;
}

QFont custom_font(int point_size) {
  if (auto family = custom_font_family()) return QFont(*family, point_size);
  return QFont(QStringLiteral("Arial"), point_size);
}

}  // namespace kelm::ui
