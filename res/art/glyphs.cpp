/*
 * Draws small pictures straight onto a QPainter with vector shapes. Points are given as fractions
 * of a box through At, so a picture scales with its box, while some pen widths, corner radii and
 * gaps stay in fixed units. Many functions first reduce the box to a centred square with Square
 * and take a pen width from Stroke; the ones marked ALL split the box with Upper and AllLabel.
 * Pen, brush and transform changes sit between save and restore, so a caller gets its painter
 * state back and pictures can be layered by calling one after another. Parts drawn later cover
 * earlier ones, so the order of calls matters. No render hints are set here, so smoothing is up to
 * the caller.
 */
#include "res/art/glyphs.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QtMath>

namespace art::glyph {

namespace {

// Pen width grows with the box but never falls below 1.4: a box 19 wide gives 2.0, and anything
// narrower than 13.3 gets the minimum.
qreal Stroke(const QRectF& b) { return qMax<qreal>(1.4, b.width() / 9.5); }

// Round caps reach half the pen width past each end point, so strokes that share a point join
// without a notch.
QPen RoundPen(const QColor& c, qreal w) {
  QPen pen(c, w);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Upper part of a box for a picture that carries the word "ALL" below it.
QRectF Upper(const QRectF& b) { return QRectF(b.left(), b.top(), b.width(), b.height() * 0.64); }

// The label starts at 0.64 of the height, the same fraction at which Upper ends; change both
// together. It runs to 1.04 of the height and 2 units past each side, so it slightly overhangs the
// box. The font size is 0.36 of the height but at least 7: a height of 30 gives 11, a height of 15
// gives 7.
void AllLabel(QPainter& p, const QRectF& b, const QColor& c) {
  const QRectF r(b.left() - 2, b.top() + b.height() * 0.64, b.width() + 4, b.height() * 0.40);
  DrawText(p, r, QStringLiteral("ALL"), Font(qMax(7, qRound(b.height() * 0.36)), QFont::Bold, 0.4), c);
}

// Only the Disabled look changes the colour; every other look keeps the record colour, whatever
// colour the caller uses for the rest of the picture.
QColor RecordColour(Look look) { return look == Look::Disabled ? pal::glyphDisabled : pal::record; }

// Does not square its box, so callers pass a square one to keep the proportions. The pen width
// comes from the caller, because the figure usually sits in a smaller box than the one that sets
// the line weight.
void Runner(QPainter& p, const QRectF& b, const QColor& c, qreal w) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawEllipse(At(b, 0.60, 0.13), b.width() * 0.10, b.height() * 0.10);
  p.setPen(RoundPen(c, w));
  p.setBrush(Qt::NoBrush);
  // The trunk ends at (0.45, 0.56), where both legs begin, and the arms start close to its upper
  // end; move these points together or the limbs come apart.
  p.drawLine(At(b, 0.55, 0.29), At(b, 0.45, 0.56));
  p.drawPolyline(QPolygonF{At(b, 0.54, 0.33), At(b, 0.70, 0.44), At(b, 0.82, 0.36)});
  p.drawPolyline(QPolygonF{At(b, 0.52, 0.33), At(b, 0.36, 0.38), At(b, 0.25, 0.50)});
  p.drawPolyline(QPolygonF{At(b, 0.45, 0.56), At(b, 0.63, 0.70), At(b, 0.60, 0.92)});
  p.drawPolyline(QPolygonF{At(b, 0.45, 0.56), At(b, 0.31, 0.74), At(b, 0.13, 0.76)});
  p.restore();
}

// Draws the frame and then the inner lines at one and two thirds of each side: a box 30 wide has
// them 10 and 20 from its left edge. The box may be oblong.
void Grid3(QPainter& p, const QRectF& b, const QColor& c, qreal w) {
  p.save();
  p.setPen(QPen(c, w));
  p.setBrush(Qt::NoBrush);
  p.drawRect(b);
  for (int i = 1; i < 3; ++i) {
    const qreal x = b.left() + b.width() * i / 3.0;
    const qreal y = b.top() + b.height() * i / 3.0;
    p.drawLine(QPointF(x, b.top()), QPointF(x, b.bottom()));
    p.drawLine(QPointF(b.left(), y), QPointF(b.right(), y));
  }
  p.restore();
}

// Takes the shorter side times the scale and centres the result on the box. A 40 x 30 box at scale
// 0.9 gives a square of side 27, inset 6.5 at left and right and 1.5 at top and bottom. Squaring a
// square again at scale 1 changes nothing, so nested calls are harmless.
QRectF Square(const QRectF& b, qreal scale = 1.0) {
  const qreal s = qMin(b.width(), b.height()) * scale;
  return QRectF(b.center().x() - s / 2, b.center().y() - s / 2, s, s);
}

}  // namespace

void Plug(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  const qreal w = Stroke(b);
  p.save();
  p.setPen(RoundPen(c, w));
  // The prongs end at 0.30, exactly where the top of the body begins.
  p.drawLine(At(b, 0.38, 0.06), At(b, 0.38, 0.30));
  p.drawLine(At(b, 0.62, 0.06), At(b, 0.62, 0.30));
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  QPainterPath body;
  body.moveTo(At(b, 0.22, 0.30));
  body.lineTo(At(b, 0.78, 0.30));
  body.lineTo(At(b, 0.78, 0.52));
  body.quadTo(At(b, 0.78, 0.70), At(b, 0.50, 0.72));
  body.quadTo(At(b, 0.22, 0.70), At(b, 0.22, 0.52));
  body.closeSubpath();
  p.drawPath(body);
  p.setPen(RoundPen(c, w));
  // The brush must be off for the cable: drawPath also fills an open path, which would turn the
  // curve into a solid patch. The cable starts at (0.50, 0.72), where the two lower curves of the
  // body meet.
  p.setBrush(Qt::NoBrush);
  QPainterPath cable;
  cable.moveTo(At(b, 0.50, 0.72));
  cable.cubicTo(At(b, 0.50, 0.90), At(b, 0.70, 0.86), At(b, 0.72, 0.98));
  p.drawPath(cable);
  p.restore();
}

// Plug squares the upper part itself, so in a 40 x 40 box the picture is 25.6 on a side and the
// label takes the rest.
void PlugAll(QPainter& p, const QRectF& b, const QColor& c) {
  Plug(p, Upper(b).adjusted(0, 0, 0, 0), c);
  AllLabel(p, b, c);
}

// The upper part is used at its full width, not squared, which leaves room for the two halves side
// by side.
void UnplugAll(QPainter& p, const QRectF& b, const QColor& c) {
  const QRectF u = Upper(b);
  const qreal w = Stroke(b) * 0.9;
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // Plug on the left pointing right, socket on the right, with a gap between them.
  p.drawRoundedRect(QRectF(At(u, 0.02, 0.28), At(u, 0.30, 0.72)), 1.5, 1.5);
  p.setPen(RoundPen(c, w));
  p.drawLine(At(u, 0.30, 0.38), At(u, 0.44, 0.38));
  p.drawLine(At(u, 0.30, 0.62), At(u, 0.44, 0.62));
  p.setPen(Qt::NoPen);
  QPainterPath socket;
  socket.addRoundedRect(QRectF(At(u, 0.62, 0.22), At(u, 0.98, 0.78)), 2, 2);
  QPainterPath holes;
  // The holes start on the socket's left edge, so subtracting them cuts open notches. Their
  // middles, 0.38 and 0.62, are the heights of the two prongs, so plug and socket line up.
  holes.addRect(QRectF(At(u, 0.62, 0.32), At(u, 0.76, 0.44)));
  holes.addRect(QRectF(At(u, 0.62, 0.56), At(u, 0.76, 0.68)));
  p.drawPath(socket.subtracted(holes));
  p.restore();
  AllLabel(p, b, c);
}

void Osd(QPainter& p, const QRectF& b, const QColor& c) {
  p.save();
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  // The frame is wider than the box by 4 percent on each side, 1.2 units for a box 30 wide, to
  // give the three letters more room.
  const QRectF screen(At(b, -0.04, 0.14), At(b, 1.04, 0.80));
  p.drawRoundedRect(screen, 2, 2);
  p.drawLine(At(b, 0.34, 0.92), At(b, 0.66, 0.92));
  p.restore();
  DrawText(p, screen.adjusted(0, 0, 0, 0), QStringLiteral("OSD"), Font(qRound(b.height() * 0.40), QFont::Bold), c);
}

void Film(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  // Perforations and frames are cut out of the strip, not painted over it, so whatever lies behind
  // shows through and no background colour is needed.
  QPainterPath strip;
  strip.addRoundedRect(QRectF(At(b, 0.14, 0.02), At(b, 0.86, 0.98)), 1.5, 1.5);
  QPainterPath holes;
  for (int i = 0; i < 5; ++i) {
    // Five perforations on each edge, 0.19 apart and 0.09 high: the first covers 0.08 to 0.17, the
    // last 0.84 to 0.93, inside the strip's end at 0.98.
    const qreal y = 0.08 + i * 0.19;
    holes.addRect(QRectF(At(b, 0.19, y), At(b, 0.29, y + 0.09)));
    holes.addRect(QRectF(At(b, 0.71, y), At(b, 0.81, y + 0.09)));
  }
  holes.addRect(QRectF(At(b, 0.35, 0.08), At(b, 0.65, 0.46)));
  holes.addRect(QRectF(At(b, 0.35, 0.54), At(b, 0.65, 0.92)));
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(strip.subtracted(holes));
  p.restore();
}

void Bell(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  QPainterPath bell;
  // The outline runs from the top down the left side, along the rim and back up. The right side
  // mirrors the left about x = 0.50, so a change to one control point needs its partner changed
  // too, such as 0.24 with 0.76.
  bell.moveTo(At(b, 0.50, 0.12));
  bell.cubicTo(At(b, 0.25, 0.12), At(b, 0.24, 0.36), At(b, 0.23, 0.54));
  bell.cubicTo(At(b, 0.22, 0.66), At(b, 0.16, 0.72), At(b, 0.08, 0.78));
  bell.lineTo(At(b, 0.92, 0.78));
  bell.cubicTo(At(b, 0.84, 0.72), At(b, 0.78, 0.66), At(b, 0.77, 0.54));
  bell.cubicTo(At(b, 0.76, 0.36), At(b, 0.75, 0.12), At(b, 0.50, 0.12));
  bell.closeSubpath();
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(bell);
  // The knob reaches down to 0.14 and overlaps the bell's top at 0.12; the lower ellipse begins at
  // 0.78, right on the rim.
  p.drawEllipse(At(b, 0.50, 0.07), b.width() * 0.07, b.height() * 0.07);
  p.drawEllipse(At(b, 0.50, 0.87), b.width() * 0.11, b.height() * 0.09);
  p.restore();
}

// Tints the centre cell strongly and the top right cell weakly, then draws the grid last so that
// its lines stay crisp over the fills. The thirds must match those in Grid3.
void MotionGrid(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0, 0.92);
  p.save();
  QColor fill = c;
  // setAlphaF replaces the alpha of the given colour rather than scaling it.
  fill.setAlphaF(0.85);
  p.fillRect(QRectF(At(b, 1 / 3.0, 1 / 3.0), At(b, 2 / 3.0, 2 / 3.0)), fill);
  fill.setAlphaF(0.45);
  p.fillRect(QRectF(At(b, 2 / 3.0, 0), At(b, 1, 1 / 3.0)), fill);
  p.restore();
  Grid3(p, b, c, 1.2);
}

void RunnerInTarget(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  p.save();
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(b.center(), b.width() * 0.48, b.height() * 0.48);
  p.restore();
  // A square of 0.66 has a half diagonal of about 0.47, so the runner's box fits within the circle
  // of radius 0.48. The pen width is taken from the outer square, not the reduced one.
  Runner(p, Square(b, 0.66), c, Stroke(b) * 0.75);
}

void Wrench(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  const qreal s = b.width();
  p.save();
  // The shape is built upright around the origin and then turned 45 degrees clockwise, so the head
  // ends up at the top right. Moving the origin to the centre first makes the turn happen about
  // the middle of the box.
  p.translate(b.center());
  p.rotate(45);
  QPainterPath head;
  head.addEllipse(QPointF(0, -s * 0.27), s * 0.24, s * 0.24);
  QPainterPath jaw;
  // The jaw starts above the head's top edge and ends near its centre, so the cut leaves the head
  // open at the top.
  jaw.addRect(QRectF(-s * 0.09, -s * 0.56, s * 0.18, s * 0.30));
  QPainterPath handle;
  handle.addRoundedRect(QRectF(-s * 0.10, -s * 0.12, s * 0.20, s * 0.60), s * 0.10, s * 0.10);
  QPainterPath hole;
  hole.addEllipse(QPointF(0, s * 0.38), s * 0.045, s * 0.045);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // The order counts: the hole lies in the handle, so it can only be cut after the handle has been
  // joined on.
  p.drawPath(head.subtracted(jaw).united(handle).subtracted(hole));
  p.restore();
}

void Power(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  const qreal w = Stroke(b) * 1.05;
  p.save();
  p.setPen(RoundPen(c, w));
  p.setBrush(Qt::NoBrush);
  const QRectF ring(At(b, 0.14, 0.18), At(b, 0.86, 0.90));
  // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting at
  // 125 and sweeping 290 ends at 415, that is 55, which leaves a gap of 70 degrees centred on the
  // top for the bar.
  p.drawArc(ring, 125 * 16, 290 * 16);
  p.drawLine(At(b, 0.50, 0.08), At(b, 0.50, 0.50));
  p.restore();
}

// The ring follows the given colour, while the dot takes its colour from the look.
void RecordDot(QPainter& p, const QRectF& b0, const QColor& c, Look look) {
  const QRectF b = Square(b0);
  p.save();
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(b.center(), b.width() * 0.46, b.height() * 0.46);
  // The gradient's centre is shifted up and to the left so that the dot looks lit from there.
  // Beyond the gradient's radius the plain colour continues, which covers the dot's lower right
  // edge.
  QRadialGradient g(b.center() - QPointF(b.width() * 0.1, b.height() * 0.1), b.width() * 0.4);
  const QColor red = RecordColour(look);
  g.setColorAt(0, red.lighter(135));
  g.setColorAt(1, red);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(b.center(), b.width() * 0.32, b.height() * 0.32);
  p.restore();
}

// A flat dot without ring or shading. In a 40 x 40 box the upper part is 25.6 high, the square
// 23.04 and the dot's radius about 9.7.
void RecordDotAll(QPainter& p, const QRectF& b, const QColor& c, Look look) {
  const QRectF u = Upper(b);
  const QRectF d = Square(u, 0.9);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(RecordColour(look));
  p.drawEllipse(d.center(), d.width() * 0.42, d.height() * 0.42);
  p.restore();
  AllLabel(p, b, c);
}

// Shares its colour rule with the record dots, so it also turns grey only through RecordColour;
// the label keeps the given colour.
void StopSquareAll(QPainter& p, const QRectF& b, const QColor& c, Look look) {
  const QRectF u = Upper(b);
  const QRectF d = Square(u, 0.72);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(RecordColour(look));
  p.drawRoundedRect(d, 1.5, 1.5);
  p.restore();
  AllLabel(p, b, c);
}

// The display ends at 0.56 of the height and the dot covers 0.63 to 0.97, so they stay apart. The
// box is not squared: in an oblong one the dot becomes an ellipse.
void Schedule(QPainter& p, const QRectF& b, const QColor& c, Look look) {
  p.save();
  const QRectF face(At(b, -0.08, 0.02), At(b, 1.08, 0.56));
  p.setPen(QPen(c, 1.1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(face, 2.5, 2.5);
  p.restore();
  DrawText(p, face.adjusted(0, 0.5, 0, 0), QStringLiteral("00:00"), Font(qMax(7, qRound(b.height() * 0.36)), QFont::Bold),
           c);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(RecordColour(look));
  p.drawEllipse(At(b, 0.5, 0.80), b.width() * 0.17, b.height() * 0.17);
  p.restore();
}

void Camera(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  QPainterPath body;
  body.addRoundedRect(QRectF(At(b, 0.02, 0.28), At(b, 0.98, 0.86)), 2.5, 2.5);
  body.addRoundedRect(QRectF(At(b, 0.30, 0.16), At(b, 0.62, 0.32)), 1.5, 1.5);
  QPainterPath lensRing;
  lensRing.addEllipse(At(b, 0.50, 0.57), b.width() * 0.22, b.height() * 0.22);
  QPainterPath lens;
  lens.addEllipse(At(b, 0.50, 0.57), b.width() * 0.13, b.height() * 0.13);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // The wide circle is cut out first and the smaller one added back, which leaves a see-through
  // ring between 0.13 and 0.22 of the width. The other way round, the cut would remove the lens as
  // well.
  p.drawPath(body.subtracted(lensRing).united(lens));
  p.restore();
}

void Speaker(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(QPolygonF{At(b, 0.06, 0.36), At(b, 0.26, 0.36), At(b, 0.50, 0.14), At(b, 0.50, 0.86),
                          At(b, 0.26, 0.64), At(b, 0.06, 0.64)});
  p.setPen(RoundPen(c, Stroke(b) * 0.8));
  p.setBrush(Qt::NoBrush);
  // Both arcs share the centre (0.52, 0.50) and cover 50 degrees above and below the horizontal on
  // the right side, reaching 0.70 and 0.84 of the width.
  for (qreal r : {0.18, 0.32}) {
    p.drawArc(QRectF(At(b, 0.52 - r, 0.5 - r), At(b, 0.52 + r, 0.5 + r)), -50 * 16, 100 * 16);
  }
  p.restore();
}

void Microphone(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // The corner radius is half the body's width of 0.28, which makes both ends full half circles.
  p.drawRoundedRect(QRectF(At(b, 0.36, 0.04), At(b, 0.64, 0.56)), b.width() * 0.14, b.width() * 0.14);
  p.setPen(RoundPen(c, Stroke(b) * 0.8));
  p.setBrush(Qt::NoBrush);
  // The lower half of the ellipse, from the left end round to the right. Its lowest point is at
  // 0.70, where the stem starts.
  p.drawArc(QRectF(At(b, 0.22, 0.10), At(b, 0.78, 0.70)), 180 * 16, 180 * 16);
  p.drawLine(At(b, 0.50, 0.70), At(b, 0.50, 0.86));
  p.drawLine(At(b, 0.32, 0.90), At(b, 0.68, 0.90));
  p.restore();
}

// The grid goes first and at reduced alpha, so the full-strength runner stands out although both
// use the same colour.
void RunnerOverGrid(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  QColor faint = c;
  faint.setAlphaF(0.45);
  Grid3(p, Square(b, 0.96), faint, 1.0);
  Runner(p, Square(b, 0.86), c, Stroke(b) * 0.85);
}

void GridWithPointer(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  Grid3(p, QRectF(At(b, 0.0, 0.0), At(b, 0.72, 0.72)), c, 1.1);
  QPainterPath arrow;
  arrow.moveTo(At(b, 0.46, 0.40));
  arrow.lineTo(At(b, 0.46, 1.00));
  arrow.lineTo(At(b, 0.60, 0.86));
  arrow.lineTo(At(b, 0.70, 1.04));
  arrow.lineTo(At(b, 0.78, 1.00));
  arrow.lineTo(At(b, 0.68, 0.82));
  arrow.lineTo(At(b, 0.88, 0.80));
  arrow.closeSubpath();
  p.save();
  // Pointer and grid have the same colour and overlap, so the fixed dark outline is what separates
  // them.
  p.setPen(QPen(QColor(0x10, 0x12, 0x15), 1.2));
  p.setBrush(c);
  p.drawPath(arrow);
  p.restore();
}

void CrosshairOverRunner(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  QColor faint = c;
  faint.setAlphaF(0.7);
  // The runner is drawn dimmed and first, so that the sight lies clearly on top.
  Runner(p, Square(b, 0.74), faint, Stroke(b) * 0.75);
  p.save();
  p.setPen(QPen(c, 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(b.center(), b.width() * 0.36, b.height() * 0.36);
  // Each tick runs from the box's edge to 0.22, crossing the circle, whose edge is at 0.14, and
  // stopping well short of the centre.
  p.drawLine(At(b, 0.50, 0.0), At(b, 0.50, 0.22));
  p.drawLine(At(b, 0.50, 0.78), At(b, 0.50, 1.0));
  p.drawLine(At(b, 0.0, 0.50), At(b, 0.22, 0.50));
  p.drawLine(At(b, 0.78, 0.50), At(b, 1.0, 0.50));
  p.restore();
}

// The bars are a fifth of the width thick but at least 2: a square of 20 gives 4, one of 8 gives
// 2. They overlap in the middle, so a translucent colour would look denser there.
void Plus(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  const qreal t = qMax<qreal>(2.0, b.width() * 0.2);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(b.left(), b.center().y() - t / 2, b.width(), t), 1, 1);
  p.drawRoundedRect(QRectF(b.center().x() - t / 2, b.top(), t, b.height()), 1, 1);
  p.restore();
}

void Minus(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  // Same thickness rule as in Plus; keep the two equal so that the signs match when shown as a
  // pair.
  const qreal t = qMax<qreal>(2.0, b.width() * 0.2);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(b.left(), b.center().y() - t / 2, b.width(), t), 1, 1);
  p.restore();
}

// Uses the box as given, so the triangle stretches with an oblong one.
void DownArrow(QPainter& p, const QRectF& b, const QColor& c) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(QPolygonF{At(b, 0.12, 0.25), At(b, 0.88, 0.25), At(b, 0.5, 0.78)});
  p.restore();
}

void PadArrow(QPainter& p, const QRectF& b, const QColor& c, int direction) {
  p.save();
  p.translate(b.center());
  // Positive angles turn clockwise because y grows downwards. Direction 2 gives 90 degrees and
  // moves the tip from (0, -0.42 s) to (0.42 s, 0), pointing right. Values past 7 simply go round
  // again.
  p.rotate(direction * 45.0);
  const qreal s = qMin(b.width(), b.height());
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(QPolygonF{QPointF(0, -s * 0.42), QPointF(s * 0.40, s * 0.28), QPointF(-s * 0.40, s * 0.28)});
  p.restore();
}

void LayoutGrid(QPainter& p, const QRectF& b0, const QColor& c, int n) {
  const QRectF b = Square(b0);
  const qreal gap = n >= 4 ? 1.0 : 1.5;
  // What the n - 1 gaps leave is shared by n cells: a square of 30 with n = 3 gives (30 - 3) / 3 =
  // 9, and with n = 4, where the gap narrows to 1, 6.75. With n = 1 one cell fills the square;
  // with n = 0 the loops draw nothing.
  const qreal cell = (b.width() - gap * (n - 1)) / n;
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  for (int r = 0; r < n; ++r) {
    for (int k = 0; k < n; ++k) {
      p.drawRoundedRect(QRectF(b.left() + k * (cell + gap), b.top() + r * (cell + gap), cell, cell), 0.8, 0.8);
    }
  }
  p.restore();
}

void FullScreen(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  const qreal w = Stroke(b) * 0.95;
  p.save();
  p.setPen(RoundPen(c, w));
  p.setBrush(Qt::NoBrush);
  // Length of each corner's legs as a fraction of the side.
  const qreal e = 0.30;
  // Four corners pointing outwards.
  p.drawPolyline(QPolygonF{At(b, 0.0, e), At(b, 0.0, 0.0), At(b, e, 0.0)});
  p.drawPolyline(QPolygonF{At(b, 1 - e, 0.0), At(b, 1.0, 0.0), At(b, 1.0, e)});
  p.drawPolyline(QPolygonF{At(b, 1.0, 1 - e), At(b, 1.0, 1.0), At(b, 1 - e, 1.0)});
  p.drawPolyline(QPolygonF{At(b, e, 1.0), At(b, 0.0, 1.0), At(b, 0.0, 1 - e)});
  // The diagonals start just inside the corners and stop at 0.34 and 0.66, which leaves the middle
  // open.
  p.drawLine(At(b, 0.06, 0.06), At(b, 0.34, 0.34));
  p.drawLine(At(b, 0.94, 0.06), At(b, 0.66, 0.34));
  p.drawLine(At(b, 0.94, 0.94), At(b, 0.66, 0.66));
  p.drawLine(At(b, 0.06, 0.94), At(b, 0.34, 0.66));
  p.restore();
}

// The exact mirror image of NextPage, each x here being 1 - x there, so edit both together. The
// triangles overlap by 0.02 so that no gap shows between them.
void PreviousPage(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0, 0.9);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(QRectF(At(b, 0.06, 0.12), At(b, 0.20, 0.88)), 1, 1);
  p.drawPolygon(QPolygonF{At(b, 0.26, 0.5), At(b, 0.60, 0.12), At(b, 0.60, 0.88)});
  p.drawPolygon(QPolygonF{At(b, 0.58, 0.5), At(b, 0.94, 0.12), At(b, 0.94, 0.88)});
  p.restore();
}

void NextPage(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0, 0.9);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPolygon(QPolygonF{At(b, 0.06, 0.12), At(b, 0.42, 0.5), At(b, 0.06, 0.88)});
  p.drawPolygon(QPolygonF{At(b, 0.40, 0.12), At(b, 0.74, 0.5), At(b, 0.40, 0.88)});
  p.drawRoundedRect(QRectF(At(b, 0.80, 0.12), At(b, 0.94, 0.88)), 1, 1);
  p.restore();
}

void AutoScan(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  const qreal w = Stroke(b) * 0.95;
  const QRectF ring(At(b, 0.12, 0.12), At(b, 0.88, 0.88));
  p.save();
  p.setPen(RoundPen(c, w));
  p.setBrush(Qt::NoBrush);
  // The arcs run counter-clockwise from 100 to 240 and from 280 to 420, that is 60 degrees,
  // leaving two gaps of 40 degrees for the arrow heads.
  p.drawArc(ring, 100 * 16, 140 * 16);
  p.drawArc(ring, 280 * 16, 140 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // Arrow heads at the ends of the two arcs, following the turn.
  const qreal r = ring.width() / 2;
  // Finds the point on the ring at the given angle and builds a triangle around it. The sines are
  // negated because y grows downwards. The base is centred on that point, and the apex lies 0.20
  // of the width further along the tangent; dir 1 points counter-clockwise, -1 would point the
  // other way.
  auto head = [&](qreal deg, qreal dir) {
    const qreal a = qDegreesToRadians(deg);
    const QPointF tip = b.center() + QPointF(r * qCos(a), -r * qSin(a));
    const QPointF tangent(-qSin(a) * dir, -qCos(a) * dir);
    const QPointF normal(qCos(a), -qSin(a));
    const qreal s = b.width() * 0.20;
    p.drawPolygon(QPolygonF{tip + tangent * s, tip + normal * s * 0.75, tip - normal * s * 0.75});
  };
  // These angles are where the two arcs end; change them along with the arcs' start and span.
  head(240, 1);
  head(60, 1);
  p.restore();
  DrawText(p, Square(b, 0.6), QStringLiteral("A"), Font(qRound(b.height() * 0.42), QFont::Bold), c);
}

void AddItem(QPainter& p, const QRectF& b, const QColor& c) { Plus(p, Square(b, 0.8), c); }

void DeleteItem(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0, 0.8);
  p.save();
  // The round caps reach past the corners by half the pen width. A box of 20 gives a square of 16
  // and a pen of about 2.7, so the caps take 1.35 of the margin of 2.
  p.setPen(RoundPen(c, Stroke(b) * 1.6));
  p.drawLine(b.topLeft(), b.bottomRight());
  p.drawLine(b.topRight(), b.bottomLeft());
  p.restore();
}

void Properties(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0, 0.96);
  QPainterPath sheet;
  sheet.moveTo(At(b, 0.14, 0.0));
  sheet.lineTo(At(b, 0.64, 0.0));
  // Slanting from (0.64, 0) to (0.86, 0.22) cuts off the sheet's top right corner.
  sheet.lineTo(At(b, 0.86, 0.22));
  sheet.lineTo(At(b, 0.86, 1.0));
  sheet.lineTo(At(b, 0.14, 1.0));
  sheet.closeSubpath();
  QPainterPath lines;
  // The text lines are cut out of the sheet, so the background shows through them.
  for (qreal y : {0.36, 0.56, 0.76}) lines.addRect(QRectF(At(b, 0.28, y), At(b, 0.72, y + 0.09)));
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(sheet.subtracted(lines));
  p.restore();
}

void Lock(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  p.save();
  p.setPen(RoundPen(c, Stroke(b) * 1.1));
  p.setBrush(Qt::NoBrush);
  QPainterPath shackle;
  shackle.moveTo(At(b, 0.28, 0.48));
  shackle.lineTo(At(b, 0.28, 0.30));
  // The ellipse starts at its left end, and the negative sweep takes it clockwise over the top to
  // the right end. arcTo first joins the current point to the arc's start with a short line.
  shackle.arcTo(QRectF(At(b, 0.28, 0.06), At(b, 0.72, 0.50)), 180, -180);
  shackle.lineTo(At(b, 0.72, 0.48));
  p.drawPath(shackle);
  QPainterPath body;
  body.addRoundedRect(QRectF(At(b, 0.14, 0.44), At(b, 0.86, 0.98)), 2, 2);
  QPainterPath hole;
  hole.addEllipse(At(b, 0.5, 0.66), b.width() * 0.07, b.height() * 0.07);
  hole.addRect(QRectF(At(b, 0.47, 0.68), At(b, 0.53, 0.84)));
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  // The body is drawn after the shackle and begins at 0.44, so it hides the shackle's ends at
  // 0.48.
  p.drawPath(body.subtracted(hole));
  p.restore();
}

void Folder(QPainter& p, const QRectF& b, const QColor& body, const QColor& tab) {
  p.save();
  p.setPen(QPen(body.darker(170), 1));
  p.setBrush(tab);
  // The tab reaches down to 0.40 and the front starts at 0.30, so the front must be drawn second
  // to cover the tab's lower edge.
  p.drawRoundedRect(QRectF(At(b, 0.06, 0.16), At(b, 0.48, 0.40)), 1, 1);
  QLinearGradient g(At(b, 0, 0.3), At(b, 0, 0.9));
  g.setColorAt(0, body.lighter(115));
  g.setColorAt(1, body);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(At(b, 0.06, 0.30), At(b, 0.94, 0.86)), 1.2, 1.2);
  p.restore();
}

void SiteCamera(QPainter& p, const QRectF& b, const QColor& body, const QColor& lens) {
  p.save();
  p.setPen(QPen(body.darker(180), 1));
  p.setBrush(body);
  // A box camera on a short mount, lens to the left.
  p.drawRoundedRect(QRectF(At(b, 0.22, 0.24), At(b, 0.94, 0.62)), 1.2, 1.2);
  p.drawRect(QRectF(At(b, 0.56, 0.62), At(b, 0.66, 0.80)));
  p.drawRect(QRectF(At(b, 0.40, 0.80), At(b, 0.84, 0.90)));
  p.setBrush(lens);
  // Drawn last because it overlaps the housing's left edge at 0.22. The pen is still the outline
  // taken from the body colour.
  p.drawEllipse(At(b, 0.20, 0.43), b.width() * 0.13, b.height() * 0.15);
  p.restore();
}

// Takes no colour from the caller: everything is fixed apart from the small dot, which uses the
// palette's connected colour.
void HardDisk(QPainter& p, const QRectF& b) {
  p.save();
  QLinearGradient g(At(b, 0, 0.3), At(b, 0, 0.8));
  g.setColorAt(0, QColor(0xc9, 0xd1, 0xda));
  g.setColorAt(1, QColor(0x7d, 0x88, 0x94));
  p.setPen(QPen(QColor(0x3a, 0x40, 0x47), 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(At(b, 0.04, 0.30), At(b, 0.96, 0.78)), 1.5, 1.5);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::connected);
  p.drawEllipse(At(b, 0.80, 0.60), b.width() * 0.06, b.height() * 0.06);
  p.setBrush(QColor(0x4a, 0x52, 0x5b));
  p.drawRect(QRectF(At(b, 0.14, 0.56), At(b, 0.60, 0.64)));
  p.restore();
}

void BrowseFolder(QPainter& p, const QRectF& b) {
  Folder(p, b, QColor(0xe0, 0xb0, 0x48), QColor(0xc8, 0x95, 0x30));
  p.save();
  p.setPen(QPen(QColor(0x2a, 0x30, 0x36), 1.4));
  // The alpha of 200 out of 255 lets the folder show faintly through the glass.
  p.setBrush(QColor(0xd8, 0xe6, 0xf2, 200));
  p.drawEllipse(At(b, 0.58, 0.56), b.width() * 0.17, b.height() * 0.17);
  p.setPen(QPen(QColor(0x2a, 0x30, 0x36), 2.0, Qt::SolidLine, Qt::RoundCap));
  // The handle starts on the glass's rim: at 45 degrees a radius of 0.17 is 0.12 along each axis,
  // and 0.58 + 0.12 = 0.70.
  p.drawLine(At(b, 0.70, 0.68), At(b, 0.90, 0.90));
  p.restore();
}

void Lens(QPainter& p, const QPointF& centre, qreal radius) {
  p.save();
  p.setPen(Qt::NoPen);
  QRadialGradient outer(centre - QPointF(radius * 0.3, radius * 0.4), radius * 1.3);
  outer.setColorAt(0, QColor(0x6a, 0x75, 0x82));
  outer.setColorAt(1, QColor(0x20, 0x25, 0x2b));
  p.setBrush(outer);
  p.drawEllipse(centre, radius, radius);
  p.setBrush(pal::edge);
  p.drawEllipse(centre, radius * 0.80, radius * 0.80);
  QRadialGradient iris(centre, radius * 0.72);
  iris.setColorAt(0, pal::accentHi);
  iris.setColorAt(0.55, pal::accent);
  iris.setColorAt(1, pal::accentLo);
  p.setBrush(iris);
  p.drawEllipse(centre, radius * 0.70, radius * 0.70);
  p.setBrush(QColor(0x06, 0x0a, 0x10));
  p.drawEllipse(centre, radius * 0.34, radius * 0.34);
  p.setBrush(QColor(0xf0, 0xf4, 0xf8, 200));
  p.drawEllipse(centre + QPointF(-radius * 0.30, -radius * 0.30), radius * 0.13, radius * 0.13);
  p.restore();
}

// The long hand points straight up and the shorter one to the right, a little below the
// horizontal. Both start at the centre, where the round caps merge.
void ClockFace(QPainter& p, const QRectF& b0, const QColor& c) {
  const QRectF b = Square(b0);
  p.save();
  p.setPen(QPen(c, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(b.center(), b.width() * 0.45, b.height() * 0.45);
  p.setPen(RoundPen(c, 1.3));
  p.drawLine(b.center(), At(b, 0.5, 0.20));
  p.drawLine(b.center(), At(b, 0.72, 0.58));
  p.restore();
}

}  // namespace art::glyph
