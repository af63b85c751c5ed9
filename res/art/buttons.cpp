/*
 * Paints button faces over a copy of the background they sit on, so the picture under a key stays
 * visible around it. The four button painters share one path: copy the background, open a painter
 * with Begin, draw the key body for the given look, put the contents on top, end the painter and
 * return the result of Opaque. Darkened works on a finished face instead and needs the same
 * background again to tell key from surroundings.
 */
#include "res/art/buttons.h"

#include <QRadialGradient>

namespace art {

namespace {

// Leaves one pixel free at the left, top and right and two at the bottom: a 40 by 30 image gives a
// key from (1, 1) to (39, 28).
QRectF KeyRect(const QImage& img) { return QRectF(1, 1, img.width() - 2, img.height() - 3); }

// A pressed key's contents sit half a pixel lower, as if pushed in.
QRectF Content(const QRectF& r, Look look) { return look == Look::Pressed ? r.translated(0, 0.6) : r; }

}  // namespace

QImage GlyphButton(const QImage& under, Look look, const Glyph& glyph, qreal radius, qreal glyphInset) {
  QImage img = under.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p;
  Begin(p, img);
  const QRectF key = KeyRect(img);
  DrawKey(p, key, look, radius);
  const QRectF box = Content(key.adjusted(glyphInset, glyphInset, -glyphInset, -glyphInset), look);
  glyph(p, box, GlyphColour(look), look);
  p.end();
  return Opaque(img);
}

QImage TextButton(const QImage& under, Look look, const QString& text, int pixelSize, qreal radius) {
  QImage img = under.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p;
  Begin(p, img);
  const QRectF key = KeyRect(img);
  DrawKey(p, key, look, radius);
  QColor ink = GlyphColour(look);
  // The width is tested before each step down, so a word that fits keeps the asked size. A 60
  // pixel wide image leaves 60 - 2 - 6 = 52 pixels for the word. At size 8 the loop stops even if
  // the word is still wider.
  if (look == Look::Normal) ink = pal::text.darker(108);
  // The largest size up to the asked one at which the word fits the key with some air.
  QFont font = Font(pixelSize, QFont::Bold);
  while (pixelSize > 8 && QFontMetricsF(font).horizontalAdvance(text) > key.width() - 6) font = Font(--pixelSize, QFont::Bold);
  DrawEngraved(p, Content(key.adjusted(0, 0, 0, -0.5), look), text, font, ink, Qt::AlignCenter);
  p.end();
  return Opaque(img);
}

// channel counts from zero and is shown plus one. A connected key has the normal body; its ink and
// lamp set it apart.
QImage ChannelButton(const QImage& under, int channel, Look look) {
  QImage img = under.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p;
  Begin(p, img);
  const QRectF key = KeyRect(img);
  DrawKey(p, key, look == Look::Connected ? Look::Normal : look, 4);
  QColor ink = GlyphColour(look);
  if (look == Look::Normal) ink = pal::glyphNormal;
  if (look == Look::Pressed) ink = QColor(0x6f, 0xf0, 0xdc);
  const QRectF label = Content(key.adjusted(0, -1.5, 0, -1.5), look);
  DrawEngraved(p, label, QString::number(channel + 1), Font(13, QFont::Bold), ink, Qt::AlignCenter);
  if (look == Look::Connected) {
    // An "online" lamp under the number.
    QRadialGradient glow(QPointF(key.center().x(), key.bottom() - 5), 9);
    // The glow fades to the same green at zero alpha, and the filled rectangle, inset by 2, keeps
    // it inside the key.
    glow.setColorAt(0, QColor(0x62, 0xd9, 0x6b, 110));
    glow.setColorAt(1, QColor(0x62, 0xd9, 0x6b, 0));
    p.fillRect(key.adjusted(2, 2, -2, -2), glow);
    p.setPen(Qt::NoPen);
    p.setBrush(pal::connected);
    p.drawRoundedRect(QRectF(key.center().x() - 7, key.bottom() - 6, 14, 2.5), 1.2, 1.2);
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(look == Look::Pressed ? QColor(0x3c, 0xd0, 0xbb, 200) : QColor(0, 0, 0, 90));
    p.drawRoundedRect(QRectF(key.center().x() - 7, key.bottom() - 6, 14, 2.5), 1.2, 1.2);
  }
  p.end();
  return Opaque(img);
}

QImage PadButton(const QImage& under, int direction, Look look) {
  QImage img = under.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter p;
  Begin(p, img);
  // Half the width as corner radius makes the key round when the image is about square.
  const QRectF key(1, 1, img.width() - 2, img.height() - 2.5);
  DrawKey(p, key, look, key.width() / 2);
  glyph::PadArrow(p, Content(key.adjusted(4.5, 4.5, -4.5, -4.5), look), GlyphColour(look), direction);
  p.end();
  return Opaque(img);
}

// Scales each colour channel by 1 - amount, so 0.25 turns 200 into 150. under must be at least as
// large as img, because its rows are read at the same coordinates.
QImage Darkened(const QImage& img, const QImage& under, qreal amount) {
  QImage out = img.convertToFormat(QImage::Format_RGB32);
  const QImage ground = under.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    const auto* base = reinterpret_cast<const QRgb*>(ground.constScanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb c = row[x];
      // A pixel equal to the background counts as outside the key and keeps its colour; the top
      // byte is masked out of the comparison.
      if ((c | 0xff000000) == (base[x] | 0xff000000)) continue;
      row[x] = qRgb(qRound(qRed(c) * (1 - amount)), qRound(qGreen(c) * (1 - amount)), qRound(qBlue(c) * (1 - amount)));
    }
  }
  return out;
}

}  // namespace art
