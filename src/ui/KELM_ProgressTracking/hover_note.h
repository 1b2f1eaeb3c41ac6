#pragma once
// The note shown for a hovered bar: a half-transparent rounded box with a thin black
// edge and an arrow to the bar's free end, placed on the side where it fits inside the
// plot area. One per chart; hovering another bar moves it.

#include <QColor>
#include <QFont>
#include <QGraphicsItem>
#include <QRectF>
#include <QString>

QT_BEGIN_NAMESPACE
class QChart;
QT_END_NAMESPACE

namespace kelm::progress {

class HoverNote : public QGraphicsItem {
 public:
  // The note lives on `chart` (as its child item) and goes with it.
  HoverNote(QChart *chart, const QFont &font);

  void set_text(const QString &text);
  QString text() const { return text_; }
  void set_face_colour(const QColor &colour);
  QColor face_colour() const { return face_; }

  // Points the note at `anchor` (chart coordinates). `prefer_above` chooses the side
  // tried first, away from the bar.
  void point_at(const QPointF &anchor, bool prefer_above);

  QPointF anchor() const { return anchor_; }
  QRectF box() const { return box_; }

  QRectF boundingRect() const override;
  void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

 private:
  void place();

  QChart *chart_;
  QFont font_;
  QString text_;
  QColor face_ = Qt::white;
  QPointF anchor_;
  bool prefer_above_ = true;
  QRectF box_;
};

}  // namespace kelm::progress
