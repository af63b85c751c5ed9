/*
 * Paints the viewer's pictures in code: a QImage from Blank is worked on by one or more QPainter
 * passes and returned through a closing step, which is WhiteKeyed, ColourKeyed, Opaque or, for the
 * icons, a plain ARGB32 conversion. MainSkin has to run first, because PanelBackground, BrandPlate
 * and MakerPlate cut their ground out of the skin handed to them. The dialog faces begin with
 * DialogFace and are completed by a second painter. No state is kept between calls; the pictures
 * are tied together by shared layout constants and palette colours, and by control rectangles that
 * the dialog templates repeat as numbers.
 */
#include "res/art/pictures.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "res/art/glyphs.h"
#include "res/art/layout.h"

namespace art {

namespace {

using namespace layout;

// Deterministic value noise in [-1, 1].
double Hash(uint32_t x, uint32_t y) {
  // Unsigned arithmetic wraps modulo 2^32, so large coordinates are well defined and the same
  // pixel gets the same noise on every run.
  uint32_t h = x * 374761393u + y * 668265263u + 0x9e3779b9u;
  h = (h ^ (h >> 13)) * 1274126177u;
  // Only the low 16 bits are used below, so the shift folds the high half into them first.
  h ^= h >> 16;
  // The 16 bits span 0 to 65535: 0 gives -1, and 65535 / 32767.5 - 1 gives exactly 1.
  return (h & 0xffff) / 32767.5 - 1.0;
}

// Fine horizontal brushing over the opaque part of a picture, so the large flat areas do not band.
void Brush(QImage& img, double rowAmount, double pixelAmount) {
  // The pixels are written directly as 32-bit QRgb values, so the image must have a 32-bit format
  // and no painter may still be active on it.
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    // One offset for the whole row; the fixed 7 keeps x out of it, so a row is lightened or
    // darkened evenly.
    const double r = Hash(7, static_cast<uint32_t>(y)) * rowAmount;
    for (int x = 0; x < img.width(); ++x) {
      // qRgb below writes full alpha, so a half-covered pixel on a rounded edge would turn opaque
      // and the edge jagged; such pixels are left alone.
      if (qAlpha(row[x]) != 255) continue;
      // Streaks: noise that changes slowly along the row.
      const double s = Hash(static_cast<uint32_t>(x / 6), static_cast<uint32_t>(y) + 1000) * 0.5 +
                       Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) * 0.5;
      // The shift stays tiny: with MainSkin's 0.6 and 1.6 the sum is at most 2.2, so a channel
      // moves by no more than 2 levels; with StartupScreen's 0.3 and 1.0 by no more than 1.
      const int d = qRound(r + s * pixelAmount);
      // The same shift goes to all three channels, which keeps the tint. The cap of 250 means a
      // brushed pixel never becomes pure white, the colour that marks see-through parts.
      row[x] = qRgb(qBound(0, qRed(row[x]) + d, 250), qBound(0, qGreen(row[x]) + d, 250),
                    qBound(0, qBlue(row[x]) + d, 250));
    }
  }
}

// A small accent bar with the text starting 8 to its right. Painter state is restored before the
// text is drawn, so the caller's pen and brush survive.
void Caption(QPainter& p, int x, int y, const QString& text) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(pal::accent);
  p.drawRoundedRect(QRectF(x, y + 2, 3, 10), 1, 1);
  p.restore();
  DrawEngraved(p, QRectF(x + 8, y, 130, 14), text, Font(10, QFont::Bold, 1.6), pal::caption);
}

// Rows of ventilation slots, as on the casing of a recorder.
void Grille(QPainter& p, const QRectF& area, int rows) {
  p.save();
  p.setPen(Qt::NoPen);
  // The pitch follows from the area, so height and row count must be changed together: MainSkin's
  // two grilles, 60 / 12 and 45 / 9, both come to 5 and look alike.
  const qreal pitch = area.height() / rows;
  for (int i = 0; i < rows; ++i) {
    const QRectF slot(area.left(), area.top() + i * pitch, area.width(), 2);
    // The faint light slot is drawn first and one pixel lower; the dark slot then covers all but
    // its bottom line, which reads as a lit lip.
    p.setBrush(QColor(255, 255, 255, 16));
    p.drawRoundedRect(slot.translated(0, 1), 1, 1);
    p.setBrush(QColor(0x0c, 0x0e, 0x11, 190));
    p.drawRoundedRect(slot, 1, 1);
  }
  p.restore();
}

// Three discs, each hiding most of the one before: a light one shifted down by 1, a dark one, then
// the fill. The fill is 1.2 smaller in radius and 0.5 lower, so the dark rim is 1.7 wide at the
// top and 0.7 at the bottom, like a hollow lit from above.
void CircleRecess(QPainter& p, const QPointF& c, qreal r, const QColor& fill) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(pal::recessLight);
  p.drawEllipse(c + QPointF(0, 1), r, r);
  p.setBrush(QColor(0x05, 0x06, 0x08));
  p.drawEllipse(c, r, r);
  p.setBrush(fill);
  p.drawEllipse(c + QPointF(0, 0.5), r - 1.2, r - 1.2);
  p.restore();
}

// Sets one line in two colours. The halves are measured separately with the same font, the pair is
// centred by its summed width, and the second half starts where the first one's advance ends; the
// space belongs to the second string so that it is counted.
void Wordmark(QPainter& p, const QRectF& r, int size, const QColor& main, const QColor& second) {
  const QFont big = Font(size, QFont::Bold, size * 0.12);
  const QFontMetricsF m(big);
  const QString a = QStringLiteral("VURO");
  const QString b = QStringLiteral(" II");
  const qreal w = m.horizontalAdvance(a) + m.horizontalAdvance(b);
  const qreal x = r.center().x() - w / 2;
  DrawText(p, QRectF(x, r.top(), w, r.height()), a, big, main, Qt::AlignLeft | Qt::AlignVCenter);
  DrawText(p, QRectF(x + m.horizontalAdvance(a), r.top(), w, r.height()), b, big, second,
           Qt::AlignLeft | Qt::AlignVCenter);
}

// Flat dialog face with a title band; the controls are laid over it by the program.
QImage DialogFace(int w, int h, const QString& title, int titleHeight,
                  const std::function<void(QPainter&, const QRectF&)>& icon) {
  QImage img = Blank(w, h);
  QPainter p;
  Begin(p, img);
  p.fillRect(img.rect(), QColor(0x23, 0x28, 0x2e));
  QLinearGradient band(0, 0, 0, titleHeight);
  band.setColorAt(0, QColor(0x33, 0x3a, 0x43));
  band.setColorAt(1, QColor(0x26, 0x2b, 0x32));
  p.fillRect(QRectF(0, 0, w, titleHeight), band);
  // The last stop equals the fill of the face, so the accent line fades out completely before the
  // right edge.
  QLinearGradient line(0, 0, w, 0);
  line.setColorAt(0, pal::accent);
  line.setColorAt(0.6, pal::accentLo);
  line.setColorAt(1, QColor(0x23, 0x28, 0x2e));
  p.fillRect(QRectF(0, titleHeight - 2, w, 2), line);
  // Centres the 14-pixel icon in the band above the 2-pixel accent line: a title height of 28 puts
  // it at y = 6, one of 26 at y = 5.
  icon(p, QRectF(9, (titleHeight - 2 - 14) / 2.0, 14, 14));
  DrawEngraved(p, QRectF(30, 0, w - 36, titleHeight - 2), title, Font(12, QFont::Bold, 0.3), pal::text);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(pal::edge, 1));
  // The half-pixel offset puts the one-pixel pen on pixel centres, so the frame is sharp and
  // covers the outermost pixels; the lighter frame below lies one pixel further in.
  p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
  p.setPen(QPen(QColor(255, 255, 255, 22), 1));
  p.drawRect(QRectF(1.5, 1.5, w - 3, h - 3));
  // Only one painter may be active on an image, and the callers open their own on the result, so
  // this one is finished here.
  p.end();
  return img;
}

// Takes the rectangle of the edit control itself and draws the recess 2 pixels outside it on every
// side, so callers can pass the template's numbers unchanged.
void EditFrame(QPainter& p, int x, int y, int w, int h) {
  DrawRecess(p, QRectF(x - 2, y - 2, w + 4, h + 4), 2.5, QColor(0x10, 0x13, 0x16));
}

}  // namespace

// Has to stay the colour that MainSkin gives the console strip, since the panel backgrounds that
// carry sliders are cut from there; both use pal::recess.
QColor SliderGround() { return pal::recess; }

// Works in two passes: the body is filled and brushed first, the details follow. Brushing
// afterwards would put noise into the lettering and into the flat colours that other pictures have
// to match exactly.
QImage MainSkin() {
  QImage img = Blank(kSkin.width(), kSkin.height());
  QPainterPath shape;
  shape.addRoundedRect(QRectF(0, 0, kSkin.width(), kSkin.height()), kCornerRadius, kCornerRadius);
  QPainter p;
  Begin(p, img);
  QLinearGradient body(0, 0, 0, kSkin.height());
  body.setColorAt(0, pal::bodyTop);
  body.setColorAt(1, pal::bodyBottom);
  p.fillPath(shape, body);
  p.end();
  Brush(img, 0.6, 1.6);

  Begin(p, img);
  // The clip holds everything that follows inside the rounded outline, including shapes that
  // deliberately run past the edge.
  p.setClipPath(shape);

  // Casing edge: a dark outline and a bevel that is lit from above.
  p.setBrush(Qt::NoBrush);
  // The pen is centred on the border and its outer half is clipped away, so one dark pixel
  // remains; the bevel at 1.5 lies directly inside it.
  p.setPen(QPen(pal::edge, 2));
  p.drawRoundedRect(QRectF(0, 0, kSkin.width(), kSkin.height()), kCornerRadius, kCornerRadius);
  QLinearGradient bevel(0, 0, 0, kSkin.height());
  bevel.setColorAt(0, QColor(0x6c, 0x77, 0x84));
  bevel.setColorAt(0.05, QColor(0x4a, 0x52, 0x5c));
  bevel.setColorAt(1, QColor(0x26, 0x2a, 0x30));
  p.setPen(QPen(QBrush(bevel), 1));
  p.drawRoundedRect(QRectF(1.5, 1.5, kSkin.width() - 3, kSkin.height() - 3), kCornerRadius - 1.5,
                    kCornerRadius - 1.5);

  // Title strip.
  QLinearGradient band(0, 2, 0, 26);
  band.setColorAt(0, QColor(0x36, 0x3d, 0x46));
  band.setColorAt(1, QColor(0x29, 0x2e, 0x35));
  p.fillRect(QRectF(2, 2, kSkin.width() - 4, 24), band);
  p.fillRect(QRectF(2, 26, kSkin.width() - 4, 1), QColor(0x0c, 0x0e, 0x10));
  p.fillRect(QRectF(2, 27, kSkin.width() - 4, 1), QColor(255, 255, 255, 16));
  glyph::Lens(p, QPointF(26, 14), 8);
  const QFont title = Font(14, QFont::Bold, 0.4);
  DrawEngraved(p, QRectF(42, 3, 200, 22), QStringLiteral("Vuro II Viewer"), title, pal::text);
  // Measured with the font the title is drawn in, so the divider and the subtitle move along when
  // the title or its font changes.
  const qreal titleEnd = 42 + QFontMetricsF(title).horizontalAdvance(QStringLiteral("Vuro II Viewer"));
  p.fillRect(QRectF(titleEnd + 12, 9, 1, 10), QColor(0x5a, 0x64, 0x70));
  DrawEngraved(p, QRectF(titleEnd + 24, 3, 300, 22), QStringLiteral("NETWORK VIDEO VIEWER"),
               Font(10, QFont::Bold, 2.0), pal::caption);
  DrawEngraved(p, QRectF(900, 3, 366, 22), QStringLiteral("16 CHANNELS  \u00b7  LIVE  \u00b7  RECORD"),
               Font(10, QFont::Bold, 1.6), QColor(0x5f, 0x6b, 0x78), Qt::AlignRight | Qt::AlignVCenter);

  // Bed of the channel panes, with a thin accent line along its top.
  DrawRecess(p, QRectF(kVideoArea.adjusted(-4, -4, 4, 4)), 4, pal::videoBed);
  p.fillRect(QRectF(kVideoArea.left() - 2, kVideoArea.top() - 3, kVideoArea.width() + 4, 1),
             QColor(0x4a, 0x90, 0xc8, 70));

  // Right column: one group per set of controls.
  Caption(p, 1127, 106, QStringLiteral("CHANNEL"));
  // Captions stand 18 above their recess: 106 and 124 here, 302 and 320, 562 and 580 further down.
  // Move both numbers together.
  DrawRecess(p, QRectF(1125, 124, 142, 148), 5, pal::recess);
  p.fillRect(QRectF(1131, 197, 130, 1), QColor(0x2a, 0x30, 0x37));

  Caption(p, 1127, 302, QStringLiteral("LAYOUT"));
  DrawRecess(p, QRectF(1125, 320, 142, 140), 5, pal::recess);

  Grille(p, QRectF(1137, 484, 118, 60), 12);

  Caption(p, 1127, 562, QStringLiteral("PAN / TILT"));
  DrawRecess(p, QRectF(1125, 580, 142, 212), 5, pal::recess);
  // The centre comes from the layout constants, and the recess, rings, hub and lettering are all
  // placed relative to it, so the pad moves as one.
  const QPointF pad(kPadCentreX, kPadCentreY);
  CircleRecess(p, pad, 51, QColor(0x10, 0x13, 0x16));
  p.setPen(QPen(QColor(0x20, 0x25, 0x2b), 1));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(pad, 44.5, 44.5);
  p.setPen(Qt::NoPen);
  // This disc is one pixel larger in radius than the hub drawn over it, which leaves a thin dark
  // ring around the hub.
  p.setBrush(QColor(0x05, 0x06, 0x08));
  p.drawEllipse(pad, 18, 18);
  QLinearGradient hub(pad - QPointF(0, 17), pad + QPointF(0, 17));
  hub.setColorAt(0, QColor(0x4a, 0x53, 0x5d));
  hub.setColorAt(1, QColor(0x23, 0x28, 0x2e));
  p.setBrush(hub);
  p.drawEllipse(pad, 17, 17);
  DrawText(p, QRectF(pad.x() - 16, pad.y() - 8, 32, 16), QStringLiteral("PTZ"), Font(9, QFont::Bold, 0.8),
           pal::caption);
  // Scale marks over the speed slider.
  p.setPen(QPen(QColor(0x4b, 0x55, 0x60), 1));
  // Eleven marks make ten equal steps across the groove, less 4.5 at either end; for a channel 103
  // wide a step is (103 - 9) / 10 = 9.4. Marks 0, 5 and 10 are 5 long, the others 3, and they all
  // end 2 above the slider.
  for (int i = 0; i <= 10; ++i) {
    const qreal x = kSpeedSlider.x() + 4.5 + i * (kSliderChannel.width() - 9) / 10.0;
    const qreal len = (i % 5 == 0) ? 5 : 3;
    p.drawLine(QPointF(x, kSpeedSlider.y() - 2 - len), QPointF(x, kSpeedSlider.y() - 2));
  }
  p.fillRect(QRectF(1137, 726, 118, 1), QColor(0x2a, 0x30, 0x37));

  Grille(p, QRectF(1137, 810, 118, 45), 9);

  // Status panel: a flat display face, so the clock digits sit on it seamlessly.
  Caption(p, 1127, 875, QStringLiteral("STATUS"));
  // Reaches 2 beyond the panel on each side so that its border stays outside. The fill must remain
  // the colour with which ClockDigit paints its ground, or the digits would show as boxes.
  DrawRecess(p, QRectF(kStatusPanel.adjusted(-2, -2, 2, 2)), 4, pal::lcd);
  {
    const int x0 = kStatusPanel.left(), y0 = kStatusPanel.top();
    const QColor dim(0x2a, 0x5c, 0x8a);
    p.setPen(Qt::NoPen);
    p.setBrush(dim);
    // Separators of the date (year.month.day) and of the time (hh:mm:ss).
    for (int x : {x0 + 61, x0 + 92}) p.drawRect(QRectF(x + 0.5, y0 + 21, 2, 2));
    // Each colon is two dots, at the same offsets 61 and 92 as the dots of the date, so the two
    // rows line up.
    for (int x : {x0 + 61, x0 + 92}) {
      p.drawRect(QRectF(x + 0.5, y0 + 34, 2, 2));
      p.drawRect(QRectF(x + 0.5, y0 + 42, 2, 2));
    }
    glyph::ClockFace(p, QRectF(x0 + 9, y0 + 31, 15, 15), dim);
    p.fillRect(QRectF(x0 + 6, y0 + 52, 118, 1), QColor(0x14, 0x2a, 0x40));
  }

  // Console strip behind the control panels and the rail that carries their tab headers.
  DrawRecess(p, QRectF(kConsole), 6, pal::recess);
  // Starts at x = -10 and ends at y = 1036, past the 1024-high skin, so the left and bottom
  // borders fall outside the picture and the rail seems to run on under the window's edge.
  DrawRecess(p, QRectF(-10, 996, 930, 40), 6, QColor(0x11, 0x13, 0x16));

  p.end();
  return WhiteKeyed(img);
}

// Positions are in skin coordinates, so this needs the full-size result of MainSkin; QImage::copy
// fills whatever lies beyond the image with zero pixels.
QImage PanelBackground(const QImage& skin) {
  // The panel's face is the console it lies on, so it fits wherever its edges fall.
  return Opaque(skin.copy(kPanelPos.x() + kPanelBitmapShift, kPanelPos.y(), kPanelBackground.width(),
                          kPanelBackground.height()));
}

// Painting starts on a crop of the skin at the plate's own position, so the corners around the
// rounded plate continue the casing without a seam.
QImage BrandPlate(const QImage& skin) {
  QImage img = Crop(skin, kBrandPlatePos.x(), kBrandPlatePos.y(), kBrandPlate.width(), kBrandPlate.height());
  QPainter p;
  Begin(p, img);
  // Leaves 1 pixel free at the left, top and right and 3 at the bottom.
  const QRectF plate(1, 1, kBrandPlate.width() - 2, kBrandPlate.height() - 4);
  DrawRecess(p, plate, 6, QColor(0x12, 0x16, 0x1b));
  // A glow centred on the top edge. Both stops have the same colour and differ only in alpha, so
  // it fades out without a change of tint.
  QRadialGradient shine(plate.center().x(), plate.top(), plate.width() * 0.7);
  shine.setColorAt(0, QColor(0x4a, 0x90, 0xc8, 60));
  shine.setColorAt(1, QColor(0x4a, 0x90, 0xc8, 0));
  QPainterPath inner;
  // Slightly smaller than the plate, so the glow does not wash over the border of the recess.
  inner.addRoundedRect(plate.adjusted(1, 1.5, -1, -0.5), 5, 5);
  p.fillPath(inner, shine);
  Wordmark(p, QRectF(plate.left(), plate.top() + 8, plate.width(), 32), 27, pal::text, pal::accent);
  p.fillRect(QRectF(plate.left() + 22, plate.top() + 43, plate.width() - 44, 1), QColor(0x2d, 0x4d, 0x6b));
  DrawText(p, QRectF(plate.left(), plate.top() + 46, plate.width(), 14), QStringLiteral("VIEWER"),
           Font(10, QFont::Bold, 4.0), pal::accentHi);
  p.end();
  return Opaque(img);
}

QImage MakerPlate(const QImage& skin) {
  QImage img = Crop(skin, kMakerPlatePos.x(), kMakerPlatePos.y(), kMakerPlate.width(), kMakerPlate.height());
  QPainter p;
  Begin(p, img);
  const QRectF plate(1, 1, kMakerPlate.width() - 2, kMakerPlate.height() - 3);
  DrawRecess(p, plate, 6, QColor(0x14, 0x17, 0x1b));
  // The lens spans x = 8 to 36, clear of the text at 42. It follows the plate's height, but the
  // three text rows are fixed, so a new height means moving them by hand.
  glyph::Lens(p, QPointF(22, plate.center().y() + 0.5), 14);
  DrawText(p, QRectF(42, 12, 82, 20), QStringLiteral("KELVO"), Font(15, QFont::Bold, 2.2), pal::text,
           Qt::AlignLeft | Qt::AlignVCenter);
  DrawText(p, QRectF(42, 31, 82, 12), QStringLiteral("NETWORK VIDEO"), Font(8, QFont::Bold, 0.5), pal::caption,
           Qt::AlignLeft | Qt::AlignVCenter);
  DrawText(p, QRectF(42, 42, 82, 12), QStringLiteral("SYSTEMS"), Font(8, QFont::Bold, 0.5), pal::caption,
           Qt::AlignLeft | Qt::AlignVCenter);
  p.end();
  return Opaque(img);
}

QImage StartupScreen() {
  const int w = 420, h = 240;
  QImage img = Blank(w, h);
  QPainter p;
  Begin(p, img);
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, QColor(0x25, 0x2b, 0x32));
  g.setColorAt(1, QColor(0x12, 0x15, 0x19));
  p.fillRect(img.rect(), g);
  // A soft sweep of light behind the title.
  QRadialGradient sweep(QPointF(w * 0.30, 10), w * 0.75);
  sweep.setColorAt(0, QColor(0x4a, 0x90, 0xc8, 50));
  sweep.setColorAt(1, QColor(0x4a, 0x90, 0xc8, 0));
  p.fillRect(img.rect(), sweep);
  p.end();
  // Brushed between the two passes, so only the gradients get the grain and the lettering stays
  // clean.
  Brush(img, 0.3, 1.0);

  Begin(p, img);
  // The lens ends at 56 + 30 = 86 and the rule lies at 196; the stretch between them is what the
  // program has for its line.
  glyph::Lens(p, QPointF(72, 56), 30);
  const QFont title = Font(30, QFont::Bold, 0.6);
  DrawEngraved(p, QRectF(116, 26, 290, 38), QStringLiteral("Vuro II Viewer"), title, pal::text);
  DrawText(p, QRectF(118, 64, 290, 16), QStringLiteral("NETWORK VIDEO VIEWER"), Font(10, QFont::Bold, 2.6),
           pal::accentHi, Qt::AlignLeft | Qt::AlignVCenter);
  // The program writes its line across the middle; it stays clear.
  QLinearGradient rule(0, 0, w, 0);
  rule.setColorAt(0, QColor(0x4a, 0x90, 0xc8, 0));
  rule.setColorAt(0.5, pal::accent);
  rule.setColorAt(1, QColor(0x4a, 0x90, 0xc8, 0));
  p.fillRect(QRectF(30, 196, w - 60, 1), rule);
  DrawText(p, QRectF(24, 204, 250, 22), QStringLiteral("Live view  \u00b7  Recording  \u00b7  PTZ  \u00b7  Audio"),
           Font(10), pal::textMuted, Qt::AlignLeft | Qt::AlignVCenter);
  // The about box template carries the same version number in its own text; change both together.
  DrawText(p, QRectF(w - 200, 204, 176, 22), QStringLiteral("Version 1.0.3.5"), Font(11, QFont::Bold), pal::caption,
           Qt::AlignRight | Qt::AlignVCenter);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(pal::edge, 1));
  p.drawRect(QRectF(0.5, 0.5, w - 1, h - 1));
  p.setPen(QPen(QColor(255, 255, 255, 26), 1));
  p.drawRect(QRectF(1.5, 1.5, w - 3, h - 3));
  // Starts at y = 2, just inside the two one-pixel frames, so it covers neither of them.
  p.fillRect(QRectF(2, 2, w - 4, 2), pal::accent);
  p.end();
  return Opaque(img);
}

QImage ChannelLogo() {
  const int w = 176, h = 96;
  QImage img = Blank(w, h);
  QPainter p;
  Begin(p, img);
  // The ground is the pane's own colour, so the edges of this opaque picture do not show when it
  // lies in a pane.
  p.fillRect(img.rect(), pal::pane);
  // Quiet, so that the notices written over an idle pane stay readable.
  const QPointF c(38, 48);
  p.setPen(Qt::NoPen);
  // The lens is built from ever smaller discs in near-neutral greys, each covering the middle of
  // the last: radii 22, 17.5, 15 and 7.5, then a small highlight up and to the left.
  p.setBrush(QColor(84, 86, 87));
  p.drawEllipse(c, 22, 22);
  p.setBrush(QColor(54, 55, 56));
  p.drawEllipse(c, 17.5, 17.5);
  p.setBrush(QColor(76, 80, 84));
  p.drawEllipse(c, 15, 15);
  p.setBrush(QColor(50, 51, 52));
  p.drawEllipse(c, 7.5, 7.5);
  p.setBrush(QColor(110, 112, 113));
  p.drawEllipse(c + QPointF(-5, -5), 2.5, 2.5);
  DrawText(p, QRectF(70, 22, 104, 30), QStringLiteral("VURO II"), Font(22, QFont::Bold, 1.5), QColor(94, 96, 97),
           Qt::AlignLeft | Qt::AlignVCenter);
  DrawText(p, QRectF(71, 52, 104, 14), QStringLiteral("VIEWER"), Font(10, QFont::Bold, 4.2), QColor(84, 86, 87),
           Qt::AlignLeft | Qt::AlignVCenter);
  p.end();
  return Opaque(img);
}

// The digit is used directly as an index into the ten segment masks, so callers must pass 0 to 9.
QImage ClockDigit(int digit) {
  // Seven segments a..g, lit per digit; the unlit ones stay faintly visible, as on a display.
  static constexpr unsigned char kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
  const int w = kDigit.width(), h = kDigit.height();
  QImage img = Blank(w, h);
  QPainter p;
  Begin(p, img);
  p.fillRect(img.rect(), pal::lcd);
  const qreal t = 2.0;  // segment thickness
  // A flat hexagon with its points at the left and right ends; y is its centre line, so it reaches
  // t / 2 above and below.
  auto horizontal = [&](qreal y) {
    return QPolygonF{QPointF(1.6, y), QPointF(2.6, y - t / 2), QPointF(w - 2.6, y - t / 2), QPointF(w - 1.6, y),
                     QPointF(w - 2.6, y + t / 2), QPointF(2.6, y + t / 2)};
  };
  auto vertical = [&](qreal x, qreal y0, qreal y1) {
    return QPolygonF{QPointF(x, y0), QPointF(x + t / 2, y0 + 1), QPointF(x + t / 2, y1 - 1), QPointF(x, y1),
                     QPointF(x - t / 2, y1 - 1), QPointF(x - t / 2, y0 + 1)};
  };
  // The centre lines keep 1.2 from the border: with half a thickness of 1, a bar ends 0.2 inside
  // the picture.
  const qreal top = 1.2, mid = h / 2.0, bottom = h - 1.2;
  // The order must match the bits of the masks, since bit s decides whether seg[s] is lit.
  // Vertical bars stop 0.6 short of the horizontal centre lines, so their tips meet at the
  // corners.
  const QPolygonF seg[7] = {
      horizontal(top),                          // a
      vertical(w - 1.2, top + 0.6, mid - 0.6),   // b
      vertical(w - 1.2, mid + 0.6, bottom - 0.6),  // c
      horizontal(bottom),                       // d
      vertical(1.2, mid + 0.6, bottom - 0.6),    // e
      vertical(1.2, top + 0.6, mid - 0.6),       // f
      horizontal(mid),                          // g
  };
  p.setPen(Qt::NoPen);
  for (int s = 0; s < 7; ++s) {
    const bool lit = (kSegments[digit] >> s) & 1;
    p.setBrush(lit ? pal::lcdLit : pal::lcdGhost);
    p.drawPolygon(seg[s]);
  }
  p.end();
  return Opaque(img);
}

QImage SliderChannel() {
  const int w = kSliderChannel.width(), h = kSliderChannel.height();
  QImage img = Blank(w, h);
  QPainter p;
  Begin(p, img);
  // Only the groove is painted and the rest stays as Blank left it; ColourKeyed then gets the same
  // key and ground as in SliderThumb, so the two parts have to be changed together.
  const QRectF groove(1.5, 5, w - 3, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(pal::recessLight);
  p.drawRoundedRect(groove.translated(0, 1), 3, 3);
  p.setBrush(QColor(0x03, 0x04, 0x05));
  p.drawRoundedRect(groove, 3, 3);
  QLinearGradient floor(0, groove.top(), 0, groove.bottom());
  floor.setColorAt(0, QColor(0x0a, 0x0c, 0x0e));
  floor.setColorAt(1, QColor(0x1d, 0x3a, 0x55));
  p.setBrush(floor);
  p.drawRoundedRect(groove.adjusted(1, 1, -1, -1), 2, 2);
  p.end();
  return ColourKeyed(img, kSliderKey, SliderGround());
}

// The flag selects the gradient only; outline, size and grip lines are the same, so switching
// between the two pictures does not shift the thumb.
QImage SliderThumb(bool enabled) {
  const int w = kSliderThumb.width(), h = kSliderThumb.height();
  QImage img = Blank(w, h);
  QPainter p;
  Begin(p, img);
  const QRectF body(0.5, 0.5, w - 1, h - 1);
  QLinearGradient g(0, 0, w, 0);
  if (enabled) {
    g.setColorAt(0, pal::accentHi);
    g.setColorAt(0.5, pal::accent);
    g.setColorAt(1, pal::accentLo);
  } else {
    g.setColorAt(0, QColor(0x8a, 0x92, 0x9b));
    g.setColorAt(0.5, QColor(0x68, 0x70, 0x79));
    g.setColorAt(1, QColor(0x48, 0x4e, 0x55));
  }
  p.setPen(QPen(QColor(0x06, 0x08, 0x0a), 1));
  p.setBrush(g);
  p.drawRoundedRect(body, 2.6, 2.6);
  // Grip lines.
  p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  for (int y : {6, 8, 10}) p.drawLine(QPointF(2.5, y + 0.5), QPointF(w - 2.5, y + 0.5));
  p.end();
  return ColourKeyed(img, kSliderKey, SliderGround());
}

// The index picks the header's width from kTabWidth and must be valid for that table.
QImage TabHeader(int index, const QString& label, Look look) {
  const int w = kTabWidth[index], h = kTabHeight;
  QImage img = Blank(w, h);
  // The first header sits in the window's rounded corner and follows it.
  const qreal left = (index == 0) ? kCornerRadius : 6, right = 6;
  // Square at the top, where the header meets the console, and rounded at the bottom, so it seems
  // to hang from it.
  QPainterPath tab;
  tab.moveTo(0, 0);
  tab.lineTo(w, 0);
  tab.lineTo(w, h - right);
  tab.quadTo(w, h, w - right, h);
  tab.lineTo(left, h);
  tab.quadTo(0, h, 0, h - left);
  tab.closeSubpath();
  QPainter p;
  Begin(p, img);
  // The whole shape is filled in the edge colour first; the smaller face drawn over it leaves the
  // border visible.
  p.fillPath(tab, pal::edge);
  QColor top, bottom, ink;
  switch (look) {
    case Look::Pressed:
      top = QColor(0x4f, 0x94, 0xcb);
      bottom = QColor(0x25, 0x5c, 0x8b);
      ink = pal::text;
      break;
    case Look::Hover:
      top = QColor(0x43, 0x4b, 0x55);
      bottom = QColor(0x2e, 0x34, 0x3b);
      ink = pal::glyphHover;
      break;
    // Takes every look other than pressed and hover.
    default:
      top = QColor(0x35, 0x3b, 0x43);
      bottom = QColor(0x25, 0x29, 0x2f);
      ink = QColor(0xa3, 0xae, 0xba);
      break;
  }
  QLinearGradient g(0, 0, 0, h);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  QTransform inset;
  inset.translate(1, 0);
  // Points are scaled first and then moved: x = 0 lands on 1 and x = w on w - 1, while y = h lands
  // on h - 1. The border is thus one pixel wide at the left, right and bottom, and there is none
  // at the top.
  inset.scale((w - 2.0) / w, (h - 1.0) / h);
  const QPainterPath face = inset.map(tab);
  p.fillPath(face, g);
  // The strips below are plain rectangles; the clip keeps them within the rounded face and off the
  // border.
  p.setClipPath(face);
  if (look == Look::Pressed) {
    p.fillRect(QRectF(0, 0, w, 2), pal::accentHi);
  } else {
    p.fillRect(QRectF(0, 0, w, 2), QColor(0, 0, 0, 90));
    p.fillRect(QRectF(0, h - 2, w, 1), QColor(255, 255, 255, 12));
  }
  if (look == Look::Hover) p.fillRect(QRectF(8, h - 4, w - 16, 1.5), QColor(0xf6, 0xc8, 0x45, 150));
  // The clip is lifted before the label is drawn, so the face's outline cannot cut into the
  // lettering.
  p.setClipping(false);
  DrawEngraved(p, QRectF(0, 1, w, h - 2), label, Font(12, QFont::Bold), ink, Qt::AlignCenter);
  p.end();
  // Keyed like the skin, because the corners outside the rounded shape are not part of the header.
  return WhiteKeyed(img);
}

QImage PasswordBackground() {
  QImage img = DialogFace(208, 94, QStringLiteral("Password"), 28,
                          [](QPainter& p, const QRectF& r) { glyph::Lock(p, r, pal::accentHi); });
  QPainter p;
  Begin(p, img);
  // The frame's inner rectangle is 14, 38 with a size of 180 x 16, where the password field has to
  // lie.
  EditFrame(p, 14, 38, 180, 16);
  DrawText(p, QRectF(14, 63, 94, 20), QStringLiteral("Vuro II Viewer"), Font(10, QFont::Bold, 0.4),
           QColor(0x5f, 0x6b, 0x78), Qt::AlignLeft | Qt::AlignVCenter);
  p.end();
  return Opaque(img);
}

QImage GroupNameBackground() {
  QImage img = DialogFace(276, 94, QStringLiteral("Group"), 28, [](QPainter& p, const QRectF& r) {
    glyph::Folder(p, r, pal::accent, pal::accentLo);
  });
  QPainter p;
  Begin(p, img);
  // The label is part of the picture, since the group name template contains nothing but the edit
  // field.
  DrawText(p, QRectF(12, 38, 66, 16), QStringLiteral("Name : "), Font(12), QColor(150, 150, 150),
           Qt::AlignRight | Qt::AlignVCenter);
  // Same numbers as edit 1010 in GroupNameTemplate; moving one without the other leaves the field
  // outside its frame.
  EditFrame(p, 85, 38, 180, 16);
  p.end();
  return Opaque(img);
}

QImage ServerManagerBackground() {
  QImage img = DialogFace(283, 252, QStringLiteral("Server Manager"), 28, [](QPainter& p, const QRectF& r) {
    glyph::SiteCamera(p, r, QColor(0xb2, 0xc5, 0xd8), pal::accent);
  });
  QPainter p;
  Begin(p, img);
  // Surrounds the place of control 1009 in ServerManagerTemplate, with the same origin and size.
  EditFrame(p, 28, 35, 227, 179);
  p.end();
  return Opaque(img);
}

QImage SiteBackground() {
  QImage img = DialogFace(276, 280, QStringLiteral("Site Properties"), 26, [](QPainter& p, const QRectF& r) {
    glyph::SiteCamera(p, r, QColor(0xb2, 0xc5, 0xd8), pal::accent);
  });
  QPainter p;
  Begin(p, img);
  // One frame for each of the eight edit rows of SitePropertiesTemplate. The wider gap between 57
  // and 100 is the row of the check box, which has no frame.
  for (int y : {33, 57, 100, 124, 148, 172, 198, 222}) EditFrame(p, 125, y, 130, 20);
  p.end();
  return Opaque(img);
}

QImage ApplicationIcon(int size) {
  QImage img = Blank(size, size);
  QPainter p;
  Begin(p, img);
  // Pen widths scale too: at size 64 the factor is 2, the outline is 2 pixels wide and the lens
  // has a radius of 23; at size 16 the outline is only half a pixel.
  p.scale(size / 32.0, size / 32.0);  // drawn on a 32-unit grid
  QLinearGradient g(0, 0, 0, 32);
  g.setColorAt(0, QColor(0x3c, 0x44, 0x4e));
  g.setColorAt(1, QColor(0x17, 0x1a, 0x1e));
  p.setPen(QPen(pal::edge, 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 7, 7);
  p.setPen(QPen(QColor(255, 255, 255, 40), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
  glyph::Lens(p, QPointF(16, 16), 11.5);
  p.end();
  // Returned with its alpha instead of through Opaque, so the area around the rounded square stays
  // transparent. The 16 x 16 icons below do the same.
  return img.convertToFormat(QImage::Format_ARGB32);
}

QImage TreeGroupImage() {
  QImage img = Blank(16, 16);
  QPainter p;
  Begin(p, img);
  glyph::Folder(p, QRectF(0, 0, 16, 16), pal::accent, pal::accentLo);
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

QImage TreeSiteImage() {
  QImage img = Blank(16, 16);
  QPainter p;
  Begin(p, img);
  // Uses a duller grey for the camera than the dialog title bands do.
  glyph::SiteCamera(p, QRectF(0, 0, 16, 16), QColor(0x9a, 0xa6, 0xb2), pal::accent);
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

QImage DrivesIcon() {
  QImage img = Blank(16, 16);
  QPainter p;
  Begin(p, img);
  glyph::HardDisk(p, QRectF(0, 0, 16, 16));
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

QImage BrowseIcon() {
  QImage img = Blank(16, 16);
  QPainter p;
  Begin(p, img);
  glyph::BrowseFolder(p, QRectF(0, 0, 16, 16));
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace art
