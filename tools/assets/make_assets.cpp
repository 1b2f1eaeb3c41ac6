// Draws every picture and the page-switch sound the program ships with.
// Usage: kelm-make-assets <output_dir>   (writes output_dir/images and output_dir/sounds)
//
// Everything is drawn from shapes with QPainter; the only outside input is the
// Roboto font (Debian's fonts-roboto-unhinted) for the word of the logo.

#include "gif_writer.h"
#include "wav_writer.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

using namespace kelm::assets;

constexpr double kPi = std::numbers::pi;

// Brand colours, the same as the program's style sheets.
const QColor kSlate(62, 66, 73);
const QColor kSlateLight(132, 139, 154);
const QColor kAccent(0x00, 0xA2, 0xFF);
const QColor kAccentDeep(0x0A, 0x4F, 0xA6);
const QColor kIconLight(245, 247, 250);
const QColor kIconDark(0x4A, 0x4F, 0x57);

// QImage leaves new pixels uninitialised, so the transparent fill is what gives painters a defined
// background to blend onto.
QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

void prepare(QPainter &p) {
  p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
}

QPen round_pen(const QColor &colour, qreal width) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QColor with_alpha(QColor c, int alpha) {
  c.setAlpha(alpha);
  return c;
}

// Interpolates each channel, alpha included: t = 0 gives a and t = 1 gives b. t is not clamped, so
// callers keep it within 0 and 1. Mixing red 46 with 255 at 0.62 gives 175.58, rounded to 176.
QColor mix(const QColor &a, const QColor &b, double t) {
  auto lerp = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                lerp(a.alpha(), b.alpha()));
}

// Three passes of a box blur on all four premultiplied channels approximate a
// Gaussian; used for the soft drop shadows.
QImage blurred(const QImage &source, int radius) {
  // Working premultiplied keeps the colour stored in transparent pixels from bleeding into the
  // edges. The result may share data with source here, but the first non-const scanLine call
  // detaches it, so source stays unchanged.
  QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (radius <= 0) {
    return img;
  }
  const int w = img.width();
  const int h = img.height();
  std::vector<int> line(static_cast<std::size_t>(std::max(w, h)) * 4);
  // Blurs along one axis. Running it horizontally and then vertically gives the same shape as a
  // square box, and the running sum keeps the cost from growing with the radius.
  auto pass = [&](bool horizontal) {
    const int outer = horizontal ? h : w;
    const int inner = horizontal ? w : h;
    for (int o = 0; o < outer; ++o) {
      auto pixel = [&](int i) -> QRgb & {
        const int x = horizontal ? i : o;
        const int y = horizontal ? o : i;
        return reinterpret_cast<QRgb *>(img.scanLine(y))[x];
      };
      for (int i = 0; i < inner; ++i) {
        const QRgb c = pixel(i);
        line[i * 4 + 0] = qAlpha(c);
        line[i * 4 + 1] = qRed(c);
        line[i * 4 + 2] = qGreen(c);
        line[i * 4 + 3] = qBlue(c);
      }
      const int span = 2 * radius + 1;
      for (int ch = 0; ch < 4; ++ch) {
        // sum starts as the window around pixel 0, covering pixels 0 to radius, and then slides:
        // one sample leaves on the left and one enters on the right per step.
        int sum = 0;
        // pixels outside the image count as transparent
        for (int k = 0; k <= radius && k < inner; ++k) {
          sum += line[k * 4 + ch];
        }
        // Results go to a separate buffer because the sample leaving the window must still be the
        // unblurred one; writing into line directly would subtract averaged values.
        std::vector<int> result(inner);
        for (int i = 0; i < inner; ++i) {
          // Dividing by the full span even at the borders makes shapes fade out there. With radius
          // 1, a lone value of 90 becomes 30, 30, 30. Truncation hits all channels alike, so
          // colour never exceeds alpha and the pixel stays valid premultiplied.
          result[i] = sum / span;
          const int leaving = i - radius;
          const int entering = i + radius + 1;
          if (leaving >= 0) {
            sum -= line[leaving * 4 + ch];
          }
          if (entering < inner) {
            sum += line[entering * 4 + ch];
          }
        }
        for (int i = 0; i < inner; ++i) {
          line[i * 4 + ch] = result[i];
        }
      }
      for (int i = 0; i < inner; ++i) {
        pixel(i) = qRgba(line[i * 4 + 1], line[i * 4 + 2], line[i * 4 + 3], line[i * 4 + 0]);
      }
    }
  };
  // Each pass spreads a pixel by radius, so three reach 3 * radius in each direction. A shadow
  // needs that much free room, plus its offset, before the image border cuts it off.
  for (int n = 0; n < 3; ++n) {
    pass(true);
    pass(false);
  }
  return img;
}

// Paints a blurred copy of `shape` as a shadow under whatever is drawn next.
void drop_shadow(QPainter &p, const QSize &canvas, const QPainterPath &shape, const QPointF &offset, int radius,
                 const QColor &colour) {
  // The layer has the size of the whole canvas and is drawn at 0,0, so shape uses the canvas's own
  // coordinates and p must carry no transform at that moment.
  QImage layer = blank(canvas.width(), canvas.height());
  {
    QPainter lp(&layer);
    prepare(lp);
    lp.translate(offset);
    lp.fillPath(shape, colour);
  }
  p.drawImage(0, 0, blurred(layer, radius));
}

QPainterPath rounded_top_bar(const QRectF &r, qreal radius) {
  // Limiting the radius to half the width keeps the two corner curves from crossing on narrow
  // bars. The height is not checked, so r must be at least as tall as the radius.
  const qreal rr = std::min(radius, r.width() / 2);
  QPainterPath path;
  path.moveTo(r.bottomLeft());
  path.lineTo(r.left(), r.top() + rr);
  path.quadTo(r.topLeft(), QPointF(r.left() + rr, r.top()));
  path.lineTo(r.right() - rr, r.top());
  path.quadTo(r.topRight(), QPointF(r.right(), r.top() + rr));
  path.lineTo(r.bottomRight());
  path.closeSubpath();
  return path;
}

// Builds an open path; an empty list gives an empty path. QPainter would fill an open path as if
// it were closed, so callers switch the brush off before drawing one.
QPainterPath polyline(std::initializer_list<QPointF> points) {
  QPainterPath path;
  bool first = true;
  for (const QPointF &pt : points) {
    if (first) {
      path.moveTo(pt);
      first = false;
    } else {
      path.lineTo(pt);
    }
  }
  return path;
}

// A filled arrow head whose tip is at `tip`, pointing away from `from`.
QPainterPath arrow_head(const QPointF &from, const QPointF &tip, qreal length, qreal half_width) {
  // from and tip must differ, because the direction is divided by their distance. From (0,0) to
  // tip (10,0) with length 4 and half_width 2, the base centre is (6,0) and the back corners are
  // (6,2) and (6,-2).
  const QPointF d = tip - from;
  const qreal len = std::hypot(d.x(), d.y());
  const QPointF u = d / len;
  const QPointF n(-u.y(), u.x());
  const QPointF base = tip - u * length;
  QPainterPath path;
  path.moveTo(tip);
  path.lineTo(base + n * half_width);
  path.lineTo(base - n * half_width);
  path.closeSubpath();
  return path;
}

// ---------------------------------------------------------------------------
// Output

class Output {
 public:
  // Failures are collected by name instead of stopping the run, so one bad file does not keep the
  // others from being written and main can report them together.
  explicit Output(const QString &root) : root_(root) {}

  bool prepare_dirs() {
    QDir dir(root_);
    return dir.mkpath(QStringLiteral("images")) && dir.mkpath(QStringLiteral("sounds"));
  }

  QString path(const QString &relative) const { return QDir(root_).filePath(relative); }

  // PNG is lossless: Qt reads quality 0 as the strongest compression, which costs time but no
  // detail.
  void png(const QString &relative, const QImage &img) {
    if (!img.save(path(relative), "PNG", 0)) {
      errors_ << relative;
    }
  }

  // JPEG has no alpha: flatten onto `matte` first.
  void jpg(const QString &relative, const QImage &img, const QColor &matte = Qt::white, int quality = 90) {
    // RGB32 has no alpha channel, so img is blended over the matte fill. The painter's block
    // closes before save, so the finished pixels are what gets written.
    QImage flat(img.size(), QImage::Format_RGB32);
    flat.fill(matte);
    {
      QPainter p(&flat);
      p.drawImage(0, 0, img);
    }
    if (!flat.save(path(relative), "JPG", quality)) {
      errors_ << relative;
    }
  }

  void fail(const QString &what) { errors_ << what; }
  const QStringList &errors() const { return errors_; }

 private:
  QString root_;
  QStringList errors_;
};

// ---------------------------------------------------------------------------
// Sidebar icons: 48x48 light outlines, meant for a dark slate background.

using DrawFn = std::function<void(QPainter &)>;

// draw works in absolute pixel coordinates and nothing is scaled here, so size must match the
// canvas the function was laid out for: 32 for the chevrons and the close cross, 48 for the other
// icons.
QImage icon(int size, const DrawFn &draw) {
  QImage img = blank(size, size);
  QPainter p(&img);
  prepare(p);
  draw(p);
  return img;
}

constexpr qreal kStroke = 3.4;

// Body and door are left open where another stroke closes them: the roof covers the wall tops, and
// the wall's base line at y = 41 ends the door. At x = 11 the roof's centre line is at about 18.7,
// so wall tops at 19.5 merge into it.
void draw_home(QPainter &p) {
  p.setPen(round_pen(kIconLight, kStroke));
  p.setBrush(Qt::NoBrush);
  p.drawPath(polyline({{5.5, 23.5}, {24, 7.5}, {42.5, 23.5}}));
  QPainterPath body;
  body.moveTo(11, 19.5);
  body.lineTo(11, 37.5);
  body.quadTo(11, 41, 14.5, 41);
  body.lineTo(33.5, 41);
  body.quadTo(37, 41, 37, 37.5);
  body.lineTo(37, 19.5);
  p.drawPath(body);
  QPainterPath door;
  door.moveTo(20, 41);
  door.lineTo(20, 31);
  door.quadTo(20, 28.5, 22.5, 28.5);
  door.lineTo(25.5, 28.5);
  door.quadTo(28, 28.5, 28, 31);
  door.lineTo(28, 41);
  p.drawPath(door);
}

void draw_budget(QPainter &p) {
  // A pie chart with one slice lifted out.
  const QPointF c(22, 26);
  const qreal r = 15.5;
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  QPainterPath rest;
  rest.moveTo(c);
  rest.lineTo(c.x(), c.y() - r);
  // Qt arc angles run counter-clockwise from three o'clock. Starting at 90 and sweeping 270 ends
  // at three o'clock, which leaves the upper right quarter open for the slice.
  rest.arcTo(box, 90, 270);
  rest.closeSubpath();
  p.setPen(round_pen(kIconLight, kStroke));
  p.setBrush(Qt::NoBrush);
  p.drawPath(rest);

  const QPointF c2 = c + QPointF(4, -4);
  const QRectF box2(c2.x() - r, c2.y() - r, 2 * r, 2 * r);
  QPainterPath slice;
  slice.moveTo(c2);
  slice.lineTo(c2.x() + r, c2.y());
  slice.arcTo(box2, 0, 90);
  slice.closeSubpath();
  p.setBrush(with_alpha(kIconLight, 90));
  p.drawPath(slice);
}

void draw_reports(QPainter &p) {
  // A report page with a folded corner and a small bar chart on it.
  const qreal l = 10, t = 5, r = 38, b = 43, fold = 9, rr = 3.5;
  QPainterPath page;
  page.moveTo(l + rr, t);
  page.lineTo(r - fold, t);
  page.lineTo(r, t + fold);
  page.lineTo(r, b - rr);
  page.quadTo(r, b, r - rr, b);
  page.lineTo(l + rr, b);
  page.quadTo(l, b, l, b - rr);
  page.lineTo(l, t + rr);
  page.quadTo(l, t, l + rr, t);
  p.setPen(round_pen(kIconLight, kStroke));
  p.setBrush(Qt::NoBrush);
  p.drawPath(page);
  p.drawPath(polyline({{r - fold, t}, {r - fold, t + fold}, {r, t + fold}}));
  p.setPen(round_pen(kIconLight, 4.0));
  p.drawLine(QPointF(17.5, 36), QPointF(17.5, 30));
  p.drawLine(QPointF(24, 36), QPointF(24, 24.5));
  p.drawLine(QPointF(30.5, 36), QPointF(30.5, 19.5));
}

void draw_analysis(QPainter &p) {
  // Axes with a rising trend line.
  p.setPen(round_pen(kIconLight, kStroke));
  p.setBrush(Qt::NoBrush);
  p.drawPath(polyline({{7, 7}, {7, 41}, {42, 41}}));
  p.drawPath(polyline({{13, 33}, {20.5, 24.5}, {27, 29.5}, {38.5, 14}}));
  p.drawPath(polyline({{31.5, 13}, {39, 13}, {39.5, 20.5}}));
}

QPainterPath gear_outline(const QPointF &c, qreal outer, qreal root, int teeth) {
  QPainterPath path;
  // With 8 teeth the step is 45 degrees: a tooth is flat for 7.65 degrees on each side of its
  // middle and meets the root circle at 12.6 degrees, so the flanks slope.
  const double step = 360.0 / teeth;
  const double top_half = step * 0.17;
  const double base_half = step * 0.28;
  bool first = true;
  auto at = [&](double deg, qreal radius) {
    const double a = deg * kPi / 180.0;
    return QPointF(c.x() + radius * std::cos(a), c.y() - radius * std::sin(a));
  };
  for (int i = 0; i < teeth; ++i) {
    const double mid = i * step;
    const QPointF pts[] = {at(mid - base_half, root), at(mid - top_half, outer), at(mid + top_half, outer),
                           at(mid + base_half, root)};
    for (const QPointF &pt : pts) {
      if (first) {
        path.moveTo(pt);
        first = false;
      } else {
        path.lineTo(pt);
      }
    }
    // follow the root circle to the next tooth
    const double from = mid + base_half;
    const double to = mid + step - base_half;
    // Three points split the gap into four chords that follow the root circle. For the first of 8
    // teeth they lie at 17.55, 22.5 and 27.45 degrees. The fourth step is left out because the
    // next tooth, or closeSubpath after the last one, supplies that point.
    for (int k = 1; k < 4; ++k) {
      path.lineTo(at(from + (to - from) * k / 4.0, root));
    }
  }
  path.closeSubpath();
  return path;
}

void draw_settings(QPainter &p) {
  const QPointF c(24, 24);
  p.setPen(round_pen(kIconLight, kStroke));
  p.setBrush(Qt::NoBrush);
  p.drawPath(gear_outline(c, 19.5, 14.5, 8));
  p.drawEllipse(c, 6.0, 6.0);
}

void draw_about(QPainter &p) {
  const QPointF c(24, 24);
  p.setPen(round_pen(kIconLight, kStroke));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, 18.5, 18.5);
  p.setPen(round_pen(kIconLight, 4.0));
  p.drawLine(QPointF(24, 22), QPointF(24, 33));
  p.setPen(Qt::NoPen);
  p.setBrush(kIconLight);
  p.drawEllipse(QPointF(24, 15.2), 2.6, 2.6);
}

// Sign-in field icons: solid dark grey on transparent.
void draw_account(QPainter &p) {
  p.setPen(Qt::NoPen);
  p.setBrush(kIconDark);
  p.drawEllipse(QPointF(24, 15.5), 9.0, 9.0);
  QPainterPath body;
  body.moveTo(7, 41);
  body.cubicTo(7, 32.5, 14.5, 27.5, 24, 27.5);
  body.cubicTo(33.5, 27.5, 41, 32.5, 41, 41);
  body.quadTo(41, 43.5, 38.5, 43.5);
  body.lineTo(9.5, 43.5);
  body.quadTo(7, 43.5, 7, 41);
  body.closeSubpath();
  p.drawPath(body);
}

void draw_padlock(QPainter &p) {
  QPainterPath shackle;
  shackle.moveTo(15.5, 23);
  shackle.lineTo(15.5, 15.5);
  // The negative sweep goes clockwise from the left side over the top to the right; a positive one
  // would bend the arc downwards. The legs then end at y = 23, hidden by the body that is painted
  // later.
  shackle.arcTo(QRectF(15.5, 6.5, 17, 17), 180, -180);
  shackle.lineTo(32.5, 23);
  p.setPen(QPen(kIconDark, 4.6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shackle);

  QPainterPath body;
  body.addRoundedRect(QRectF(9, 21, 30, 23), 5, 5);
  QPainterPath keyhole;
  keyhole.addEllipse(QPointF(24, 30.5), 3.6, 3.6);
  keyhole.addRoundedRect(QRectF(22.3, 31, 3.4, 7.5), 1.5, 1.5);
  // The circle and the slot overlap. Winding fill joins them, where the default odd-even rule
  // would leave their overlap filled; subtracting the simplified outline makes a real hole that
  // shows the background.
  keyhole.setFillRule(Qt::WindingFill);
  p.setPen(Qt::NoPen);
  p.setBrush(kIconDark);
  p.drawPath(body.subtracted(keyhole.simplified()));
}

void draw_chevron(QPainter &p, bool down) {
  p.setPen(round_pen(Qt::white, 3.4));
  p.setBrush(Qt::NoBrush);
  if (down) {
    p.drawPath(polyline({{8, 12.5}, {16, 20.5}, {24, 12.5}}));
  } else {
    p.drawPath(polyline({{8, 19.5}, {16, 11.5}, {24, 19.5}}));
  }
}

void draw_close(QPainter &p) {
  p.setPen(round_pen(QColor(232, 234, 237), 3.2));
  p.drawLine(QPointF(9, 9), QPointF(23, 23));
  p.drawLine(QPointF(23, 9), QPointF(9, 23));
}

// ---------------------------------------------------------------------------
// Brand: the mark (rising bars under a trend arrow on a blue tile) and the logo.

void draw_mark(QPainter &p, const QRectF &r) {
  // Positions are fractions of the width for both axes, so r must be square or the marks would
  // drift from the tile.
  const qreal s = r.width();
  auto at = [&](qreal x, qreal y) { return QPointF(r.left() + x * s, r.top() + y * s); };

  QPainterPath tile;
  tile.addRoundedRect(r, s * 0.22, s * 0.22);
  QLinearGradient g(r.topLeft(), r.bottomRight());
  g.setColorAt(0.0, QColor(0x2C, 0xB8, 0xFF));
  g.setColorAt(0.55, QColor(0x00, 0x84, 0xE0));
  g.setColorAt(1.0, kAccentDeep);
  p.fillPath(tile, g);

  // soft sheen on the upper half
  {
    // The ellipse is far larger than the tile, so the clip trims it, and restore lifts the clip
    // again. The white fades to nothing at 0.55, above the ellipse's lowest point at 0.62, so no
    // edge shows in the middle.
    p.save();
    p.setClipPath(tile);
    QLinearGradient sheen(at(0, 0), at(0, 0.55));
    sheen.setColorAt(0, QColor(255, 255, 255, 46));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    QPainterPath top;
    top.addEllipse(QRectF(at(-0.3, -0.75), at(1.3, 0.62)));
    p.fillPath(top, sheen);
    p.restore();
  }

  const QColor ink(255, 255, 255, 240);
  const qreal base = 0.80;
  const qreal bw = 0.13;
  const qreal xs[] = {0.22, 0.435, 0.65};
  const qreal hs[] = {0.15, 0.23, 0.31};
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    const QRectF bar(at(xs[i], base - hs[i]), at(xs[i] + bw, base));
    p.fillPath(rounded_top_bar(bar, bw * s * 0.3), with_alpha(ink, 150 + 45 * i));
  }

  // The trend stops at d, short of the arrow tip at (0.81, 0.17), so its round end disappears
  // under the head. c, d and the tip lie nearly on one line, which lets the head take its
  // direction from c.
  const QPointF a = at(0.20, 0.50), b = at(0.38, 0.355), c = at(0.52, 0.42), d = at(0.735, 0.235);
  p.setPen(round_pen(ink, s * 0.065));
  p.setBrush(Qt::NoBrush);
  QPainterPath trend = polyline({a, b, c, d});
  p.drawPath(trend);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPath(arrow_head(c, at(0.81, 0.17), s * 0.16, s * 0.085));
}

QString brand_font_family() {
  // The family is looked up once and kept for later calls. Registering fonts needs a running
  // QGuiApplication, so main creates it before drawing the logo.
  static QString family;
  if (!family.isEmpty()) {
    return family;
  }
  const QStringList candidates = {
      QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"),
      QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"),
  };
  for (const QString &file : candidates) {
    if (!QFileInfo::exists(file)) {
      continue;
    }
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A file that exists but cannot be loaded yields no families, so the loop moves on to the next
    // candidate.
    if (!families.isEmpty()) {
      family = families.first();
      return family;
    }
  }
  family = QGuiApplication::font().family();
  return family;
}

QPainterPath word_path(const QString &text) {
  QFont font(brand_font_family());
  font.setPixelSize(200);
  font.setWeight(QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  QPainterPath path;
  // The baseline is at y = 0, so the letters reach into negative y; callers have to shift the path
  // by its bounding box.
  path.addText(0, 0, font, text);
  return path;
}

QImage make_logo() {
  // Exactly four times 98 x 52, so the reduced copy made in main keeps the aspect ratio without
  // losing a row or column.
  const int w = 392, h = 208;
  QImage img = blank(w, h);
  QPainter p(&img);
  prepare(p);

  QPainterPath word = word_path(QStringLiteral("KELM"));
  const QRectF wb = word.boundingRect();
  const qreal ratio = wb.width() / wb.height();

  // mark side M, gap 0.14 M, word height 0.62 M: fit the row in the width.
  const qreal margin = 12;
  // Solves M * (1 + 0.14 + 0.62 * ratio) = 368 for the mark side M, capped at 150. If the word is
  // three times as wide as high, the divisor is 3.0 and M is about 122.7, with a word 76 high and
  // 228 wide.
  const qreal mark = std::min<qreal>(150.0, (w - 2 * margin) / (1.0 + 0.14 + 0.62 * ratio));
  const qreal word_h = mark * 0.62;
  const qreal word_w = word_h * ratio;
  const qreal total = mark + mark * 0.14 + word_w;
  const qreal x0 = (w - total) / 2;
  const qreal y0 = (h - mark) / 2;

  draw_mark(p, QRectF(x0, y0, mark, mark));

  const qreal scale = word_h / wb.height();
  p.save();
  // Painter transforms apply to the points in reverse order: the last translate brings the word's
  // box to the origin, then it is scaled, then placed beside the mark and centred on its height.
  p.translate(x0 + mark * 1.14, y0 + (mark - word_h) / 2);
  p.scale(scale, scale);
  p.translate(-wb.topLeft());
  p.fillPath(word, kSlate);
  p.restore();

  // thin accent rule under the word
  const QRectF rule(x0 + mark * 1.14 + 2, y0 + (mark + word_h) / 2 + mark * 0.10, word_w * 0.34, mark * 0.05);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawRoundedRect(rule, rule.height() / 2, rule.height() / 2);
  return img;
}

QImage make_app_icon() {
  const int size = 256;
  QImage img = blank(size, size);
  QPainter p(&img);
  prepare(p);
  // Below the tile 20 pixels stay free, just the shadow's offset of 5 plus its blur reach of 3 *
  // 5; the 16 at the sides cover the same reach without offset.
  const QRectF tile(16, 12, 224, 224);
  QPainterPath shape;
  shape.addRoundedRect(tile, tile.width() * 0.22, tile.width() * 0.22);
  drop_shadow(p, img.size(), shape, QPointF(0, 5), 5, QColor(0, 0, 0, 80));
  draw_mark(p, tile);
  return img;
}

// ---------------------------------------------------------------------------
// Backgrounds

QImage make_signin_background() {
  const int w = 800, h = 450;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  prepare(p);

  // The form side: white, a faint cool tint towards the lower right corner.
  QLinearGradient paper(QPointF(300, 0), QPointF(w, h));
  paper.setColorAt(0.0, QColor(255, 255, 255));
  paper.setColorAt(0.7, QColor(255, 255, 255));
  paper.setColorAt(1.0, QColor(241, 246, 252));
  p.fillRect(img.rect(), paper);

  // The picture side, with a gently bulging right edge.
  QPainterPath panel;
  panel.moveTo(0, 0);
  panel.lineTo(258, 0);
  // The control points at x = 288 pull the edge out to 280.5 at its furthest, since the cubic's
  // middle lies at (258 + 3 * 288 + 3 * 288 + 258) / 8. The seam repeats the curve 6 pixels
  // further right.
  panel.cubicTo(288, 140, 288, 310, 258, h);
  panel.lineTo(0, h);
  panel.closeSubpath();

  drop_shadow(p, img.size(), panel, QPointF(3, 0), 6, QColor(10, 40, 80, 60));

  // accent seam just outside the edge
  QPainterPath seam;
  seam.moveTo(264, 0);
  seam.cubicTo(294, 140, 294, 310, 264, h);
  p.setPen(QPen(with_alpha(kAccent, 110), 2.0));
  p.setBrush(Qt::NoBrush);
  p.drawPath(seam);

  // Everything up to the matching restore is clipped to the panel, so the fills and grid lines can
  // run to x = 300 and still end at the curved edge.
  p.save();
  p.setClipPath(panel);
  QLinearGradient deep(QPointF(0, 0), QPointF(280, h));
  deep.setColorAt(0.0, QColor(0x0B, 0x24, 0x47));
  deep.setColorAt(0.55, QColor(0x12, 0x4C, 0x8F));
  deep.setColorAt(1.0, QColor(0x1E, 0x7B, 0xD0));
  p.fillRect(QRectF(0, 0, 300, h), deep);

  auto glow = [&](QPointF c, qreal r, QColor col) {
    QRadialGradient rg(c, r);
    rg.setColorAt(0, col);
    rg.setColorAt(1, with_alpha(col, 0));
    p.fillRect(QRectF(0, 0, 300, h), rg);
  };
  glow(QPointF(40, 60), 180, QColor(0, 162, 255, 70));
  glow(QPointF(250, 420), 200, QColor(90, 200, 255, 80));

  // fine grid
  p.setPen(QPen(QColor(255, 255, 255, 14), 1));
  for (int x = 14; x < 300; x += 28) {
    // The half-pixel shift centres a one-pixel line on one column; at whole coordinates
    // antialiasing would spread it over two.
    p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, h));
  }
  for (int y = 14; y < h; y += 28) {
    p.drawLine(QPointF(0, y + 0.5), QPointF(300, y + 0.5));
  }

  // donut chart, upper area
  {
    const QPointF c(182, 98);
    const qreal r = 44;
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    const int spans[] = {150, 95, 70, 45};
    const int alphas[] = {210, 130, 80, 45};
    int start = 90;
    for (int i = 0; i < 4; ++i) {
      QPen pen(QColor(255, 255, 255, alphas[i]), 13, Qt::SolidLine, Qt::FlatCap);
      p.setPen(pen);
      // drawArc counts in sixteenths of a degree, and a negative span runs clockwise. Starting 2
      // degrees late and drawing 4 fewer leaves 4-degree gaps: the first arc ends at -58 and the
      // second starts at -62. Round caps would close these gaps.
      p.drawArc(box, (start - 2) * 16, -(spans[i] - 4) * 16);
      start -= spans[i];
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 30));
    p.drawEllipse(c, 24.0, 24.0);
  }

  // coins
  auto coin = [&](QPointF c, qreal r, int alpha) {
    p.setPen(QPen(QColor(255, 255, 255, alpha), 2));
    p.setBrush(QColor(255, 255, 255, alpha / 4));
    p.drawEllipse(c, r, r);
    p.drawEllipse(c, r * 0.62, r * 0.62);
  };
  coin(QPointF(62, 112), 19, 120);
  coin(QPointF(92, 150), 11, 90);

  // rising bars
  const qreal base = 418;
  const qreal heights[] = {58, 92, 80, 132, 176};
  QPointF tops[5];
  for (int i = 0; i < 5; ++i) {
    const qreal x = 26 + i * 46;
    const QRectF bar(x, base - heights[i], 26, heights[i]);
    QLinearGradient bg(bar.topLeft(), bar.bottomLeft());
    bg.setColorAt(0, QColor(255, 255, 255, 120));
    bg.setColorAt(1, QColor(255, 255, 255, 20));
    p.setPen(Qt::NoPen);
    p.fillPath(rounded_top_bar(bar, 6), bg);
    // 13 is half the bar width, so each trend point floats 26 pixels above the middle of its bar.
    tops[i] = QPointF(x + 13, base - heights[i] - 26);
  }
  p.setPen(QPen(QColor(255, 255, 255, 60), 1));
  p.drawLine(QPointF(14, base + 0.5), QPointF(272, base + 0.5));

  // trend line over the bars, with a soft glow
  QPainterPath trend;
  trend.moveTo(tops[0]);
  for (int i = 1; i < 5; ++i) {
    trend.lineTo(tops[i]);
  }
  const QPointF tip = tops[4] + QPointF(18, -20);
  trend.lineTo(tip);
  p.setBrush(Qt::NoBrush);
  p.setPen(round_pen(QColor(120, 210, 255, 60), 11));
  p.drawPath(trend);
  p.setPen(round_pen(QColor(255, 255, 255, 235), 3));
  p.drawPath(trend);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawPath(arrow_head(tops[4], tip + (tip - tops[4]) * 0.35, 16, 8));
  for (const QPointF &pt : tops) {
    p.setBrush(QColor(0x1E, 0x7B, 0xD0));
    p.setPen(QPen(Qt::white, 2.5));
    p.drawEllipse(pt, 5.0, 5.0);
  }
  p.restore();
  return img;
}

QImage make_overlay() {
  const int w = 1460, h = 820;
  QImage img = blank(w, h);
  QPainter p(&img);
  prepare(p);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // Elliptical vignette: ~90/255 in the middle, ~140/255 in the corners.
  p.translate(w / 2.0, h / 2.0);
  // Squeezing y by 820 / 1460 turns the round gradient into an ellipse with the canvas's
  // proportions. In these units a corner is 1032 from the centre and the radius is 1051, so
  // corners reach an alpha of about 138.
  p.scale(1.0, static_cast<double>(h) / w);
  QRadialGradient vignette(QPointF(0, 0), w * 0.72);
  vignette.setColorAt(0.0, QColor(16, 18, 22, 92));
  vignette.setColorAt(0.55, QColor(16, 18, 22, 100));
  vignette.setColorAt(1.0, QColor(16, 18, 22, 140));
  p.fillRect(QRectF(-w, -w, 2.0 * w, 2.0 * w), vignette);
  p.end();

  // A smooth 8-bit ramp compresses poorly; steps of 2 are invisible on a veil
  // and keep the file small.
  for (int y = 0; y < h; ++y) {
    auto *row = reinterpret_cast<QRgb *>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // Integer division rounds down to an even alpha, 139 to 138. The colour is then
      // premultiplied again from the fixed RGB, because the old channel values belong to the old
      // alpha.
      const int a = (qAlpha(row[x]) / 2) * 2;
      row[x] = qPremultiply(qRgba(16, 18, 22, a));
    }
  }
  return img;
}

QImage make_talk_warning() {
  const int size = 200;
  QImage img = blank(size, size);
  QPainter p(&img);
  prepare(p);

  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(14, 20, 172, 130), 36, 36);
  QPainterPath tail;
  tail.moveTo(50, 140);
  tail.cubicTo(50, 160, 44, 174, 30, 184);
  tail.cubicTo(56, 182, 80, 170, 92, 146);
  tail.closeSubpath();
  // Merging the two shapes removes the edges inside them, so the outline stroke below has no line
  // across the joint between bubble and tail.
  bubble = bubble.united(tail);

  drop_shadow(p, img.size(), bubble, QPointF(0, 4), 4, QColor(120, 60, 0, 70));

  QLinearGradient fill(QPointF(0, 20), QPointF(0, 184));
  fill.setColorAt(0, QColor(0xFF, 0xC2, 0x4B));
  fill.setColorAt(1, QColor(0xF3, 0x8B, 0x1C));
  p.fillPath(bubble, fill);
  p.setPen(QPen(QColor(255, 255, 255, 70), 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(bubble);

  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  QPainterPath bang;
  bang.moveTo(91, 48);
  bang.quadTo(100, 40, 109, 48);
  bang.lineTo(105, 102);
  bang.quadTo(100, 108, 95, 102);
  bang.closeSubpath();
  p.drawPath(bang);
  p.drawEllipse(QPointF(100, 124), 9.5, 9.5);
  return img;
}

QImage make_planning_background() {
  const int w = 1240, h = 800;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  prepare(p);

  QLinearGradient sky(QPointF(0, 0), QPointF(0, h));
  sky.setColorAt(0, QColor(0xF8, 0xFA, 0xFD));
  sky.setColorAt(1, QColor(0xE4, 0xEC, 0xF6));
  p.fillRect(img.rect(), sky);

  auto glow = [&](QPointF c, qreal r, QColor col) {
    QRadialGradient rg(c, r);
    rg.setColorAt(0, col);
    rg.setColorAt(1, with_alpha(col, 0));
    p.fillRect(img.rect(), rg);
  };
  glow(QPointF(120, 90), 420, QColor(0, 162, 255, 26));
  glow(QPointF(1150, 160), 380, QColor(62, 66, 73, 16));

  // faint dot grid in the upper corners
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(62, 66, 73, 28));
  for (int y = 60; y < 230; y += 22) {
    for (int x = 60; x < 250; x += 22) {
      p.drawEllipse(QPointF(x, y), 1.8, 1.8);
    }
    for (int x = 1000; x < 1190; x += 22) {
      p.drawEllipse(QPointF(x, y), 1.8, 1.8);
    }
  }

  // rings
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0, 162, 255, 34), 26));
  p.drawEllipse(QPointF(1120, 130), 120, 120);
  p.setPen(QPen(QColor(62, 66, 73, 20), 2));
  p.drawEllipse(QPointF(150, 180), 150, 150);

  // layered waves along the bottom
  auto wave = [&](qreal base, qreal amp, qreal freq, qreal phase, const QColor &top, const QColor &bottom) {
    QPainterPath path;
    path.moveTo(0, h);
    // w is a multiple of 8, so the last sample falls exactly on the right edge. The second sine
    // adds up to 0.4 * amp, so the first wave stays within 610 plus or minus 47.6.
    for (int x = 0; x <= w; x += 8) {
      path.lineTo(x, base + amp * std::sin(x * freq + phase) + amp * 0.4 * std::sin(x * freq * 2.3 + phase * 1.7));
    }
    path.lineTo(w, h);
    path.closeSubpath();
    QLinearGradient g(QPointF(0, base - amp), QPointF(0, h));
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.fillPath(path, g);
  };
  wave(610, 34, 0.0052, 0.6, QColor(0, 162, 255, 34), QColor(0, 162, 255, 12));
  wave(660, 28, 0.0064, 2.4, QColor(62, 66, 73, 30), QColor(62, 66, 73, 14));
  wave(712, 22, 0.0048, 4.1, QColor(10, 79, 166, 30), QColor(10, 79, 166, 18));

  // a quiet rising line across the waves
  QPainterPath line;
  const QPointF pts[] = {{40, 640},  {210, 600}, {360, 620},  {540, 560},
                         {700, 585}, {880, 505}, {1040, 520}, {1200, 440}};
  line.moveTo(pts[0]);
  for (std::size_t i = 1; i < std::size(pts); ++i) {
    line.lineTo(pts[i]);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(round_pen(QColor(0, 162, 255, 80), 3));
  p.drawPath(line);
  for (const QPointF &pt : pts) {
    p.setPen(QPen(QColor(0, 162, 255, 110), 2.5));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(pt, 6.0, 6.0);
  }
  return img;
}

QImage make_progress_empty_state() {
  const int w = 1000, h = 600;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter p(&img);
  prepare(p);

  // backdrop blob
  {
    QPainterPath blob;
    blob.moveTo(250, 330);
    blob.cubicTo(230, 170, 420, 95, 560, 110);
    blob.cubicTo(720, 125, 800, 200, 790, 320);
    blob.cubicTo(780, 450, 640, 520, 500, 515);
    blob.cubicTo(350, 510, 262, 440, 250, 330);
    blob.closeSubpath();
    QLinearGradient g(QPointF(250, 100), QPointF(790, 520));
    g.setColorAt(0, QColor(0xEA, 0xF4, 0xFF));
    g.setColorAt(1, QColor(0xF1, 0xF4, 0xF8));
    p.fillPath(blob, g);
  }

  // sprinkles
  auto plus = [&](QPointF c, qreal s, QColor col) {
    p.setPen(round_pen(col, 3));
    p.drawLine(c - QPointF(s, 0), c + QPointF(s, 0));
    p.drawLine(c - QPointF(0, s), c + QPointF(0, s));
  };
  plus(QPointF(232, 170), 8, QColor(0, 162, 255, 140));
  plus(QPointF(790, 470), 7, QColor(132, 139, 154, 150));
  plus(QPointF(812, 150), 6, QColor(132, 139, 154, 120));
  p.setPen(QPen(QColor(0, 162, 255, 110), 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(214, 420), 7.0, 7.0);
  p.drawEllipse(QPointF(760, 100), 5.0, 5.0);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(132, 139, 154, 90));
  p.drawEllipse(QPointF(280, 480), 5.0, 5.0);
  p.drawEllipse(QPointF(842, 330), 4.0, 4.0);

  // the chart card
  const QRectF card(300, 150, 400, 290);
  QPainterPath card_shape;
  card_shape.addRoundedRect(card, 18, 18);
  drop_shadow(p, img.size(), card_shape, QPointF(0, 12), 12, QColor(30, 50, 80, 45));
  p.fillPath(card_shape, Qt::white);
  p.setPen(QPen(QColor(0xE3, 0xE8, 0xEF), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(card_shape);

  // card header placeholders
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xDC, 0xE5, 0xF0));
  p.drawEllipse(QPointF(330, 182), 10.0, 10.0);
  p.setBrush(QColor(0xE1, 0xE6, 0xEC));
  p.drawRoundedRect(QRectF(350, 174, 130, 9), 4.5, 4.5);
  p.setBrush(QColor(0xEC, 0xEF, 0xF3));
  p.drawRoundedRect(QRectF(350, 188, 84, 7), 3.5, 3.5);
  p.setBrush(QColor(0xE5, 0xF4, 0xFF));
  p.drawRoundedRect(QRectF(618, 172, 58, 20), 10, 10);

  // grid
  const qreal left = 330, right = 672, top = 222, bottom = 410;
  QPen grid(QColor(0xE8, 0xEC, 0xF1), 1.5);
  // Dash lengths are multiples of the pen width, so 4 means 6 pixels at width 1.5.
  grid.setDashPattern({4, 4});
  p.setPen(grid);
  for (int i = 0; i < 4; ++i) {
    const qreal y = top + i * (bottom - top) / 4;
    p.drawLine(QPointF(left, y), QPointF(right, y));
  }
  p.setPen(QPen(QColor(0xD5, 0xDB, 0xE3), 2));
  p.drawLine(QPointF(left, bottom), QPointF(right, bottom));

  // pale bars
  const qreal heights[] = {52, 80, 64, 104, 92, 130, 150};
  const int n = static_cast<int>(std::size(heights));
  const qreal slot = (right - left) / n;
  std::vector<QPointF> tops;
  for (int i = 0; i < n; ++i) {
    const qreal x = left + i * slot + slot * 0.22;
    // Margins of 22 percent on both sides leave 56 percent of the slot for the bar. Its height is
    // one pixel short so that it stops at the top edge of the 2-pixel base line, which was painted
    // earlier and would otherwise be covered.
    const QRectF bar(x, bottom - heights[i], slot * 0.56, heights[i] - 1);
    const QColor c = mix(QColor(0xDD, 0xE7, 0xF3), QColor(0xB9, 0xD3, 0xEE), double(i) / (n - 1));
    p.setPen(Qt::NoPen);
    p.fillPath(rounded_top_bar(bar, 6), c);
    tops.emplace_back(x + slot * 0.28, bottom - heights[i] - 22);
  }

  // dashed trend waiting for data
  QPainterPath trend;
  trend.moveTo(tops.front());
  for (std::size_t i = 1; i < tops.size(); ++i) {
    trend.lineTo(tops[i]);
  }
  QPen dashed(kAccent, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // Setting a pattern turns the solid pen into a dashed one. At width 3.5 a dash is 8.75 and a gap
  // 7.7 pixels; the round caps lengthen the dash to 12.25 and shrink the gap to 4.2.
  dashed.setDashPattern({2.5, 2.2});
  p.setPen(dashed);
  p.setBrush(Qt::NoBrush);
  p.drawPath(trend);
  for (const QPointF &pt : tops) {
    p.setPen(QPen(kAccent, 3));
    p.setBrush(Qt::white);
    p.drawEllipse(pt, 6.0, 6.0);
  }

  // floating badge with a rising arrow
  const QPointF bc(708, 156);
  const qreal br = 46;
  QPainterPath badge;
  badge.addEllipse(bc, br, br);
  drop_shadow(p, img.size(), badge, QPointF(0, 8), 9, QColor(0, 90, 170, 70));
  QLinearGradient bg(bc - QPointF(br, br), bc + QPointF(br, br));
  bg.setColorAt(0, QColor(0x2C, 0xB8, 0xFF));
  bg.setColorAt(1, kAccentDeep);
  p.fillPath(badge, bg);
  p.setPen(round_pen(Qt::white, 6));
  p.setBrush(Qt::NoBrush);
  const QPointF a = bc + QPointF(-22, 14), b = bc + QPointF(-6, -2), c = bc + QPointF(4, 8), d = bc + QPointF(19, -10);
  p.drawPath(polyline({a, b, c, d}));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPath(arrow_head(c, bc + QPointF(26, -18), 17, 10));

  // small coin stack at the lower left of the card
  for (int i = 0; i < 3; ++i) {
    // Later coins sit 13 pixels higher and are painted over earlier ones, so the brighter colour
    // at i == 2 marks the top coin.
    const QRectF coin(262, 420 - i * 13, 64, 22);
    p.setPen(QPen(QColor(0xB7, 0x7B, 0x12), 2));
    p.setBrush(i == 2 ? QColor(0xFF, 0xCC, 0x4D) : QColor(0xF5, 0xB5, 0x2E));
    p.drawEllipse(coin);
  }
  p.setPen(QPen(QColor(0xB7, 0x7B, 0x12, 160), 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(278, 398, 32, 10));
  return img;
}

// ---------------------------------------------------------------------------
// Risk level gauges: 0 low, 1 medium, 2 high.

QImage make_risk_gauge(int level) {
  const int w = 300, h = 200;
  QImage img = blank(w, h);
  QPainter p(&img);
  prepare(p);

  const QPointF c(150, 166);
  const qreal outer = 128, inner = 80;
  const QColor colours[] = {QColor(0x2E, 0xB8, 0x72), QColor(0xF5, 0xB0, 0x2E), QColor(0xE5, 0x48, 0x4D)};

  auto band = [&](double from_deg, double span_deg) {
    QPainterPath path;
    const QRectF ob(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
    const QRectF ib(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
    // Goes out along the outer arc and back along the inner one with the opposite sweep; arcTo
    // adds the straight edge between them, and closeSubpath the other.
    path.arcMoveTo(ob, from_deg);
    path.arcTo(ob, from_deg, span_deg);
    path.arcTo(ib, from_deg + span_deg, -span_deg);
    path.closeSubpath();
    return path;
  };

  // faint track behind everything
  p.fillPath(band(0, 180).translated(0, 0), QColor(0xEE, 0xF1, 0xF5));
  for (int i = 0; i < 3; ++i) {
    // Each sector takes 60 degrees less 1.5 at both ends, from left to right: 121.5 to 178.5, 61.5
    // to 118.5 and 1.5 to 58.5.
    const double from = 180 - 60.0 * (i + 1) + 1.5;
    const double span = 57;
    const QColor col = (i == level) ? colours[i] : mix(colours[i], Qt::white, 0.62);
    p.fillPath(band(from, span), col);
  }

  // needle
  const double angle = (150 - 60 * level) * kPi / 180.0;
  // The angle is 150, 90 or 30 degrees for levels 0, 1 and 2, the middle of the matching sector. y
  // is negated because screen y grows downwards.
  const QPointF dir(std::cos(angle), -std::sin(angle));
  const QPointF n(-dir.y(), dir.x());
  const QPointF tip = c + dir * (outer - 18);
  QPainterPath needle;
  needle.moveTo(tip);
  needle.lineTo(c + n * 9);
  // The tail reaches 12 pixels behind the centre, where the hub of radius 16 covers it.
  needle.lineTo(c - dir * 12);
  needle.lineTo(c - n * 9);
  needle.closeSubpath();
  drop_shadow(p, img.size(), needle, QPointF(0, 3), 3, QColor(0, 0, 0, 60));
  p.fillPath(needle, kSlate);
  p.setPen(Qt::NoPen);
  p.setBrush(kSlate);
  p.drawEllipse(c, 16.0, 16.0);
  p.setBrush(Qt::white);
  p.drawEllipse(c, 6.0, 6.0);
  return img;
}

// ---------------------------------------------------------------------------
// Loading indicator: three pulsing dots.

bool make_ellipsis_gif(const QString &path, QString *error) {
  // Uses each pixel's alpha directly as its palette index: shapes are drawn in black on
  // transparent, and the palette turns alpha into a shade between matte and dot. error must point
  // to a string, because the checks after writing assign to it without testing for null.
  const int w = 200, h = 60, frame_count = 12;
  // Shown on a light grey translucent panel: edge pixels are pre-blended
  // towards that grey so anti-aliasing leaves no dark fringe.
  const QColor matte(236, 237, 239);
  const QColor dot = kSlate;

  GifPalette palette{};
  palette[0] = qRgb(255, 255, 255);  // transparent
  // Index 0 is left out because it marks transparency. Index 255 is the pure dot colour, and index
  // 128 gives a red of 236 - 174 * 128 / 255, rounded to 149.
  for (int i = 1; i < 256; ++i) {
    palette[i] = mix(matte, dot, i / 255.0).rgb();
  }

  std::vector<GifFrame> frames;
  for (int f = 0; f < frame_count; ++f) {
    QImage img = blank(w, h);
    {
      QPainter p(&img);
      prepare(p);
      p.setPen(Qt::NoPen);
      for (int k = 0; k < 3; ++k) {
        // One loop is one period of the cosine, so a frame 12 would equal frame 0 and the
        // animation repeats without a jump. Each dot lags the one before by 0.16 of a period.
        const double t = double(f) / frame_count - k * 0.16;
        const double v = 0.5 + 0.5 * std::cos(2 * kPi * t);
        // Squaring narrows the peak, so a dot stays small longer than it stays large. pulse runs
        // between 0 and 1, which gives radii of 8 to 12; with centres 40 apart the dots cannot
        // overlap.
        const double pulse = std::pow(v, 2.0);
        const qreal radius = 8.0 + 4.0 * pulse;
        p.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(255 * (0.30 + 0.70 * pulse)))));
        p.drawEllipse(QPointF(60 + 40 * k, h / 2.0), radius, radius);
      }
    }
    GifFrame frame;
    frame.delay_cs = 8;
    frame.indices.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      const auto *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
      for (int x = 0; x < w; ++x) {
        frame.indices[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(qAlpha(row[x]));
      }
    }
    frames.push_back(std::move(frame));
  }
  if (!write_gif(path, w, h, palette, 0, frames, error)) {
    return false;
  }

  // Read it back: a broken LZW stream shows up here rather than in the app.
  QImageReader reader(path);
  // decoded doubles as the index of the source frame to compare with and as the count tested after
  // the loop, so a stream that breaks off early is reported.
  int decoded = 0;
  while (reader.canRead()) {
    const QImage img = reader.read();
    if (img.isNull()) {
      break;
    }
    if (img.size() != QSize(w, h)) {
      *error = QStringLiteral("decoded frame has the wrong size");
      return false;
    }
    for (int y = 0; y < h; y += 3) {
      for (int x = 0; x < w; x += 3) {
        const std::uint8_t idx = frames[decoded].indices[static_cast<std::size_t>(y) * w + x];
        const QRgb got = img.pixel(x, y);
        // Index 0 must come back fully transparent, and the other indices with a non-zero alpha
        // and their exact palette colour. Alpha is masked out of the colour comparison since the
        // first test handles it.
        const bool want_clear = idx == 0;
        if (want_clear != (qAlpha(got) == 0) || (!want_clear && (got & 0xFFFFFFu) != (palette[idx] & 0xFFFFFFu))) {
          *error = QStringLiteral("decoded frame %1 differs at %2,%3").arg(decoded).arg(x).arg(y);
          return false;
        }
      }
    }
    ++decoded;
  }
  if (decoded != frame_count) {
    *error = QStringLiteral("decoded %1 of %2 frames").arg(decoded).arg(frame_count);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Page-switch sound: a soft, short rising two-partial blip.

std::vector<std::int16_t> make_blip(int rate) {
  const double duration = 0.110;
  // 4851 samples at 44100 Hz. rate must be high enough to give at least one sample, because
  // out.back() needs a non-empty vector.
  const int n = static_cast<int>(rate * duration);
  const double attack = 0.004, release = 0.025;
  std::vector<std::int16_t> out(n);
  double phase = 0;
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / rate;
    // glide from 880 Hz up to 1320 Hz in the first 40 ms
    const double glide = std::min(1.0, t / 0.040);
    // Quadratic ease-out: the pitch rises fast and settles. At 20 ms glide is 0.5 and the
    // frequency already 880 + 440 * 0.75 = 1210 Hz.
    const double freq = 880.0 + 440.0 * (1 - (1 - glide) * (1 - glide));
    // Adding up small phase steps keeps the wave continuous while the frequency changes; computing
    // the phase as 2 * pi * freq * t from the current frequency would distort the glide.
    phase += 2 * kPi * freq / rate;
    double env = std::exp(-t / 0.045);
    if (t < attack) {
      // A raised cosine lifts the level from 0 to 1 over 4 ms, 0.5 at 2 ms, so the sound starts
      // without a click. The release below mirrors it over the last 25 ms.
      env *= 0.5 - 0.5 * std::cos(kPi * t / attack);
    }
    const double left = duration - t;
    if (left < release) {
      env *= 0.5 - 0.5 * std::cos(kPi * std::max(0.0, left) / release);
    }
    // The weights add up to 1, so s stays within -1 and 1. With env at most 1, the largest sample
    // is 0.55 * 32767, about 18022, and fits 16 bits.
    const double s = std::sin(phase) * 0.82 + std::sin(2 * phase) * 0.14 + std::sin(3 * phase) * 0.04;
    out[i] = static_cast<std::int16_t>(std::lround(s * env * 0.55 * 32767));
  }
  out.back() = 0;
  return out;
}

}  // namespace

// Writes the assets one after another into the directory given as the single argument. Returns 2
// for wrong usage, 1 when the directories or some asset failed, and 0 otherwise.
int main(int argc, char **argv) {
  // QGuiApplication picks its platform plugin in the constructor, so the variable has to be set
  // before it. offscreen lets the tool run without a display; a value from the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication app(argc, argv);

  const QStringList args = QGuiApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: kelm-make-assets <output_dir>\n");
    return 2;
  }

  Output out(args.at(1));
  if (!out.prepare_dirs()) {
    std::fprintf(stderr, "cannot create images/ and sounds/ under %s\n", qPrintable(args.at(1)));
    return 1;
  }

  out.png(QStringLiteral("images/home.png"), icon(48, draw_home));
  out.png(QStringLiteral("images/budget.png"), icon(48, draw_budget));
  out.png(QStringLiteral("images/freports.png"), icon(48, draw_reports));
  out.png(QStringLiteral("images/fanalysis.png"), icon(48, draw_analysis));
  out.png(QStringLiteral("images/Settings.png"), icon(48, draw_settings));
  out.png(QStringLiteral("images/About.png"), icon(48, draw_about));
  out.png(QStringLiteral("images/account1.png"), icon(48, draw_account));
  out.png(QStringLiteral("images/password1.png"), icon(48, draw_padlock));
  out.png(QStringLiteral("images/down_arrow.png"), icon(32, [](QPainter &p) { draw_chevron(p, true); }));
  out.png(QStringLiteral("images/up_arrow.png"), icon(32, [](QPainter &p) { draw_chevron(p, false); }));
  out.png(QStringLiteral("images/close.png"), icon(32, draw_close));

  out.png(QStringLiteral("images/logo.png"), make_logo());
  // The sign-in window shows the logo at 98 x 52: shipped at that size, it is not
  // decoded large and scaled at every start. Scaled as the window scaled it.
  out.png(QStringLiteral("images/logo_signin.png"), make_logo()
                                                        .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                                        .scaled(98, 52, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  out.png(QStringLiteral("images/KELM_Logo2.png"), make_app_icon());

  out.jpg(QStringLiteral("images/bg_opt2.jpg"), make_signin_background());
  out.png(QStringLiteral("images/bg_overlay.png"), make_overlay());
  out.png(QStringLiteral("images/talk-warning.png"), make_talk_warning());
  out.jpg(QStringLiteral("images/fp_bg.jpg"), make_planning_background(), Qt::white, 86);
  out.jpg(QStringLiteral("images/progress_tracking_bg.jpg"), make_progress_empty_state(), Qt::white, 88);

  out.jpg(QStringLiteral("images/risk_level1.jpg"), make_risk_gauge(0));
  out.png(QStringLiteral("images/risk_level2.png"), make_risk_gauge(1));
  out.png(QStringLiteral("images/risk_level3.png"), make_risk_gauge(2));

  QString error;
  if (!make_ellipsis_gif(out.path(QStringLiteral("images/Ellipsis.gif")), &error)) {
    out.fail(QStringLiteral("images/Ellipsis.gif: ") + error);
  }

  constexpr int rate = 44100;
  if (!write_wav_mono16(out.path(QStringLiteral("sounds/1.wav")), rate, make_blip(rate), &error)) {
    out.fail(QStringLiteral("sounds/1.wav: ") + error);
  }

  // Files written before or after a failed one stay on disk; the exit code tells a calling script
  // that the set is incomplete.
  if (!out.errors().isEmpty()) {
    std::fprintf(stderr, "failed: %s\n", qPrintable(out.errors().join(QStringLiteral(", "))));
    return 1;
  }
  std::printf("assets written to %s\n", qPrintable(QDir(args.at(1)).absolutePath()));
  return 0;
}
