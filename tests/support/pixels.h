#pragma once
// Comparing two grabs of a widget.

#include <QImage>
#include <cstdlib>

namespace kelm_test {

// How many pixels differ clearly (by more than a rounding step in some channel).
inline int pixels_apart(const QImage &a, const QImage &b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8 || std::abs(qBlue(p) - qBlue(q)) > 8)
        ++count;
    }
  return count;
}

}  // namespace kelm_test
