#include "KELM_ProgressTracking/hover_note.h"

#include <QChart>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace kelm::progress {
namespace {

// 15 points at the 96 dots per inch the widgets are laid out at.
constexpr qreal kOffset = 15.0 * 96.0 / 72.0;
constexpr qreal kPadding = 6.0;
constexpr qreal kRadius = 5.0;
constexpr qreal kArrowHead = 7.0;

qreal overlap(const QRectF &a, const QRectF &b) {
  const QRectF both = a.intersected(b);
  return both.isValid() ? both.width() * both.height() : 0.0;
}

}  // namespace

HoverNote::HoverNote(QChart *chart, const QFont &font) : QGraphicsItem(chart), chart_(chart), font_(font) {
  // Above the bars, the zero line and the axes.
  setZValue(1000);
}

void HoverNote::set_text(const QString &text) {
  text_ = text;
  place();
}

void HoverNote::set_face_colour(const QColor &colour) {
  face_ = colour;
  update();
}

void HoverNote::point_at(const QPointF &anchor, bool prefer_above) {
  anchor_ = anchor;
  prefer_above_ = prefer_above;
  place();
}

void HoverNote::place() {
  prepareGeometryChange();
  const QFontMetricsF metrics(font_);
  const QSizeF text_size = metrics.boundingRect(QRectF(0, 0, 10000, 10000), Qt::AlignLeft, text_).size();
  const QSizeF size(text_size.width() + 2 * kPadding, text_size.height() + 2 * kPadding);

  // Corner-offset positions around the anchor, the side away from the bar first, right
  // before left; the first that lies inside the plot area wins, else the one that
  // shows the most of itself there.
  const qreal up = anchor_.y() - kOffset - size.height();
  const qreal down = anchor_.y() + kOffset;
  const qreal right = anchor_.x() + kOffset;
  const qreal left = anchor_.x() - kOffset - size.width();
  const qreal first_y = prefer_above_ ? up : down;
  const qreal second_y = prefer_above_ ? down : up;
  const QRectF candidates[] = {QRectF(QPointF(right, first_y), size), QRectF(QPointF(left, first_y), size),
                               QRectF(QPointF(right, second_y), size), QRectF(QPointF(left, second_y), size)};
  const QRectF area = chart_->plotArea();
  QRectF chosen = candidates[0];
  qreal best = -1;
  for (const QRectF &candidate : candidates) {
    if (area.contains(candidate)) {
      chosen = candidate;
      break;
    }
    const qreal shown = overlap(candidate, area);
    if (shown > best) {
      best = shown;
      chosen = candidate;
    }
  }
  box_ = chosen;
  update();
}

QRectF HoverNote::boundingRect() const {
  const QRectF around_anchor(anchor_ - QPointF(kArrowHead, kArrowHead), QSizeF(2 * kArrowHead, 2 * kArrowHead));
  return box_.united(around_anchor).adjusted(-2, -2, 2, 2);
}

void HoverNote::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
  if (text_.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing);

  // Arrow from the box corner nearest the bar to the bar's free end.
  const QPointF corner(anchor_.x() < box_.center().x() ? box_.left() : box_.right(),
                       anchor_.y() < box_.center().y() ? box_.top() : box_.bottom());
  const QPen edge(QColor(0, 0, 0, 160), 0.8);
  painter->setPen(edge);
  painter->drawLine(corner, anchor_);
  const qreal angle = std::atan2(corner.y() - anchor_.y(), corner.x() - anchor_.x());
  const QPointF wing1 = anchor_ + QPointF(std::cos(angle + 0.4), std::sin(angle + 0.4)) * kArrowHead;
  const QPointF wing2 = anchor_ + QPointF(std::cos(angle - 0.4), std::sin(angle - 0.4)) * kArrowHead;
  painter->drawLine(anchor_, wing1);
  painter->drawLine(anchor_, wing2);

  QColor face = face_;
  face.setAlphaF(0.5);
  painter->setBrush(face);
  painter->setPen(QPen(Qt::black, 0.8));
  painter->drawRoundedRect(box_, kRadius, kRadius);

  painter->setFont(font_);
  painter->setPen(Qt::black);
  painter->drawText(box_.adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace kelm::progress
