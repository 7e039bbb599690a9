/*
 * Draws the pictures of the windows in code, so no image files are needed. Each function starts
 * from a transparent pixmap and paints on it in layers, where later shapes cover earlier ones. The
 * icon and the message pictures are laid out on a grid of 32 units, the browse button on one of 24
 * pixels.
 */
#include "tools/nmigrat/upgradepictures.h"

#include <QPainter>
#include <QPainterPath>

namespace nmigrat {
namespace {

// A new QPixmap has undefined content, so it must be filled before anything is drawn on it.
QPixmap Blank(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

QPixmap Disc(const QColor& colour, bool tick) {
  QPixmap pixmap = Blank(32);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The rim is a darker shade of the fill, so a caller passes just one colour.
  p.setPen(QPen(colour.darker(140), 1.5));
  p.setBrush(colour);
  p.drawEllipse(QRectF(2, 2, 28, 28));
  p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (tick) {
    p.drawPolyline(QPolygonF({QPointF(9, 16.5), QPointF(14, 21.5), QPointF(23, 11)}));
  } else {
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
  }
  return pixmap;
}

QPixmap Sheet(int size) {
  QPixmap pixmap = Blank(size);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // All coordinates below are for a size of 32. For 16 the factor is 0.5, which also halves the
  // pen widths; for 48 it is 1.5.
  const qreal s = size / 32.0;
  p.scale(s, s);
  // A template sheet with a folded corner.
  QPainterPath page;
  page.moveTo(5, 2);
  page.lineTo(20, 2);
  page.lineTo(27, 9);
  page.lineTo(27, 30);
  page.lineTo(5, 30);
  page.closeSubpath();
  p.setPen(QPen(QColor(70, 70, 90), 1.2));
  p.setBrush(QColor(250, 248, 230));
  p.drawPath(page);
  p.setBrush(QColor(220, 215, 190));
  p.drawPolygon(QPolygonF({QPointF(20, 2), QPointF(20, 9), QPointF(27, 9)}));
  p.setPen(QPen(QColor(150, 150, 160), 1));
  // Four lines of writing, at 13, 17, 21 and 25. The arrow is painted after them and covers part
  // of the lower ones.
  for (int y = 13; y <= 25; y += 4) p.drawLine(QPointF(8, y), QPointF(18, y));
  // The gateway's arrow into the sheet.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 40, 40));
  p.drawPolygon(QPolygonF({QPointF(14, 19), QPointF(22, 19), QPointF(22, 15), QPointF(30, 22),
                           QPointF(22, 29), QPointF(22, 25), QPointF(14, 25)}));
  return pixmap;
}

}  // namespace

QIcon UpgradeIcon() {
  QIcon icon;
  // Each size is drawn anew, which gives sharper edges than scaling one picture.
  for (int size : {16, 32, 48}) icon.addPixmap(Sheet(size));
  return icon;
}

QPixmap ErrorPicture() { return Disc(QColor(200, 30, 30), false); }
QPixmap SuccessPicture() { return Disc(QColor(30, 150, 50), true); }

QPixmap QuestionPicture() {
  QPixmap pixmap = Blank(32);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 80, 170), 1.5));
  p.setBrush(QColor(50, 110, 210));
  p.drawEllipse(QRectF(2, 2, 28, 28));
  QFont font = p.font();
  font.setBold(true);
  // Set in pixels, not points, so the sign fits the 28-pixel circle whatever the screen
  // resolution.
  font.setPixelSize(20);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, "?");
  return pixmap;
}

QPixmap BrowseButtonPicture(ButtonState state) {
  QPixmap pixmap = Blank(24);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const bool down = state == ButtonState::Down;
  const bool disabled = state == ButtonState::Disabled;
  const QColor face = disabled ? QColor(215, 215, 215) : QColor(236, 236, 236);
  // Light falls from the upper left: a raised button has bright top and left edges and dark bottom
  // and right ones. Swapping the two colours makes it look pushed in.
  const QColor light = down ? QColor(120, 120, 120) : Qt::white;
  const QColor dark = down ? Qt::white : QColor(120, 120, 120);
  p.fillRect(0, 0, 24, 24, face);
  p.setPen(light);
  p.drawLine(0, 0, 23, 0);
  p.drawLine(0, 0, 0, 23);
  p.setPen(dark);
  p.drawLine(23, 0, 23, 23);
  p.drawLine(0, 23, 23, 23);
  // An open folder, shifted by a pixel when pressed.
  const qreal o = down ? 1 : 0;
  const QColor folder = disabled ? QColor(170, 170, 170) : QColor(230, 180, 60);
  p.setPen(QPen(disabled ? QColor(140, 140, 140) : QColor(150, 110, 20), 1));
  p.setBrush(folder);
  p.drawPolygon(QPolygonF({QPointF(4 + o, 7 + o), QPointF(9 + o, 7 + o), QPointF(11 + o, 9 + o),
                           QPointF(19 + o, 9 + o), QPointF(19 + o, 18 + o), QPointF(4 + o, 18 + o)}));
  // The front flap is lighter and drawn over the back, which makes the folder look open.
  p.setBrush(folder.lighter(120));
  p.drawPolygon(QPolygonF({QPointF(6 + o, 12 + o), QPointF(21 + o, 12 + o),
                           QPointF(19 + o, 18 + o), QPointF(4 + o, 18 + o)}));
  if (state == ButtonState::Focused) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // Runs from 2 to 21 in both directions, inside the button's edges.
    p.drawRect(2, 2, 19, 19);
  }
  return pixmap;
}

}  // namespace nmigrat
