/*
 * Supplies the drawing helpers that skin pictures are made with and the conversions that give a
 * picture its final pixel form. Blank and Crop yield premultiplied ARGB images, and Begin sets up
 * an antialiased painter on one. Opaque, WhiteKeyed and ColourKeyed then turn such an image into
 * RGB32, where a reserved colour instead of alpha marks see-through parts. Each conversion
 * therefore moves real picture pixels off the values reserved for it. The Draw functions restore
 * the painter before returning, so the caller's pen, brush, font and clip survive them.
 */
#include "res/art/canvas.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace art {

namespace {
constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kOffWhite = 0xfff8f8f8;

// Divides each channel by alpha to regain the full-strength colour and returns it opaque: red 64
// at alpha 128 becomes 64 * 255 / 128 = 127. Alpha 0 has to leave early to avoid dividing by zero,
// and qMin holds a channel that exceeds its alpha at 255.
QRgb Unpremultiplied(QRgb px) {
  const int a = qAlpha(px);
  if (a == 0) return 0xff000000;
  if (a == 255) return px | 0xff000000;
  return qRgb(qMin(255, qRed(px) * 255 / a), qMin(255, qGreen(px) * 255 / a), qMin(255, qBlue(px) * 255 / a));
}
}  // namespace

QImage Blank(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// The result is w by h even where the rectangle leaves the base. Pixels from outside come back as
// 0, which is transparent for a base with alpha but black for an RGB32 one.
QImage Crop(const QImage& base, int x, int y, int w, int h) {
  return base.copy(x, y, w, h).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage Opaque(const QImage& img) {
  QImage out = img.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      // The top byte is forced on so that the comparison depends on the colour alone.
      if ((row[x] | 0xff000000) == kWhite) row[x] = kOffWhite;
    }
  }
  return out;
}

QImage WhiteKeyed(const QImage& img) {
  const QImage src = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage out(src.size(), QImage::Format_RGB32);
  for (int y = 0; y < src.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      // The window region is all or nothing per pixel, so edges are cut at half coverage.
      if (qAlpha(in[x]) < 128) {
        row[x] = kWhite;
      } else {
        const QRgb c = Unpremultiplied(in[x]);
        // A covered pixel that is truly white would read as cut away, so it gives up a little
        // brightness.
        row[x] = (c == kWhite) ? kOffWhite : c;
      }
    }
  }
  return out;
}

QImage ColourKeyed(const QImage& img, QRgb key, const QColor& under) {
  const QImage src = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage out(src.size(), QImage::Format_RGB32);
  for (int y = 0; y < src.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      const int a = qAlpha(in[x]);
      if (a < 96) {
        row[x] = key | 0xff000000;
        continue;
      }
      // Edge pixels are mixed with the colour the picture will stand on, so no key fringe shows.
      const int ia = 255 - a;
      // The source is already premultiplied, so only the colour beneath is scaled: red 60 at alpha
      // 128 over red 100 gives 60 + 100 * 127 / 255 = 109.
      QRgb c = qRgb(qRed(in[x]) + under.red() * ia / 255, qGreen(in[x]) + under.green() * ia / 255,
                    qBlue(in[x]) + under.blue() * ia / 255);
      // Flipping the lowest red bit keeps a real pixel distinct from the key, so ff00ff becomes
      // fe00ff. The white test must follow, because the flip itself can produce white when the key
      // is feffff.
      if (c == (key | 0xff000000)) c ^= 0x00010000;
      if (c == kWhite) c = kOffWhite;
      row[x] = c;
    }
  }
  return out;
}

QFont Font(int pixelSize, int weight, qreal letterSpacing, const char* family) {
  QFont f(QString::fromLatin1(family));
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setHintingPreference(QFont::PreferVerticalHinting);
  f.setStyleStrategy(QFont::PreferAntialias);
  if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return f;
}

void Begin(QPainter& p, QImage& img) {
  p.begin(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QColor GlyphColour(Look look) {
  switch (look) {
    case Look::Hover: return pal::glyphHover;
    case Look::Pressed: return pal::glyphPressed;
    case Look::Disabled: return pal::glyphDisabled;
    case Look::Connected: return pal::connected;
    case Look::Normal: break;
  }
  return pal::glyphNormal;
}

void DrawKey(QPainter& p, const QRectF& r, Look look, qreal radius) {
  p.save();
  // Drop shadow below the key and its dark outline.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, look == Look::Pressed ? 40 : 90));
  p.drawRoundedRect(r.translated(0, 1), radius, radius);
  p.setBrush(pal::edge);
  p.drawRoundedRect(r, radius, radius);

  const QRectF face = r.adjusted(1, 1, -1, -1);
  QColor top, bottom, rim;
  switch (look) {
    case Look::Pressed:
      top = QColor(0x12, 0x26, 0x2a);
      bottom = QColor(0x1b, 0x3a, 0x3d);
      rim = QColor(0x2c, 0xa8, 0x98);
      break;
    case Look::Hover:
      top = QColor(0x4b, 0x53, 0x5d);
      bottom = QColor(0x32, 0x38, 0x40);
      rim = QColor(0xc8, 0x9e, 0x34);
      break;
    case Look::Disabled:
      top = QColor(0x2c, 0x30, 0x35);
      bottom = QColor(0x26, 0x29, 0x2e);
      rim = QColor(0x34, 0x39, 0x3f);
      break;
    // A connected key has the same face as a normal one, so the difference has to come from what
    // is drawn on it, such as the GlyphColour.
    case Look::Connected:
    case Look::Normal:
      top = QColor(0x44, 0x4c, 0x56);
      bottom = QColor(0x2c, 0x32, 0x3a);
      rim = QColor(0x5a, 0x65, 0x71);
      break;
  }
  QLinearGradient g(face.topLeft(), face.bottomLeft());
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setBrush(g);
  p.setPen(QPen(rim, 1));
  const qreal fr = qMax<qreal>(0, radius - 1);
  // The half-pixel inset centres the one-pixel pen on a pixel row, which keeps the rim crisp. The
  // radius is one less than the outline's because the face lies one pixel further in.
  p.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), fr, fr);

  // Light catches the upper edge of a raised key; a pressed key shows an inner shadow instead.
  QPainterPath clip;
  clip.addRoundedRect(face.adjusted(1, 1, -1, -1), fr, fr);
  // This replaces the caller's clip until restore, and keeps the light effects below from painting
  // over the rim.
  p.setClipPath(clip);
  if (look == Look::Pressed) {
    QLinearGradient s(face.topLeft(), face.topLeft() + QPointF(0, 5));
    s.setColorAt(0, QColor(0, 0, 0, 120));
    s.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(face, s);
    QRadialGradient glow(face.center(), face.width() * 0.6);
    glow.setColorAt(0, QColor(0x3c, 0xd0, 0xbb, 60));
    glow.setColorAt(1, QColor(0x3c, 0xd0, 0xbb, 0));
    p.fillRect(face, glow);
  } else if (look != Look::Disabled) {
    p.setPen(QPen(QColor(255, 255, 255, look == Look::Hover ? 55 : 40), 1));
    p.drawLine(QPointF(face.left() + fr, face.top() + 1.5), QPointF(face.right() - fr, face.top() + 1.5));
    if (look == Look::Hover) {
      QRadialGradient glow(face.center(), face.width() * 0.7);
      glow.setColorAt(0, QColor(0xf6, 0xc8, 0x45, 28));
      glow.setColorAt(1, QColor(0xf6, 0xc8, 0x45, 0));
      p.fillRect(face, glow);
    }
  }
  p.restore();
}

void DrawRecess(QPainter& p, const QRectF& r, qreal radius, const QColor& fill) {
  p.save();
  p.setPen(Qt::NoPen);
  // Lower-right highlight, upper-left shadow, then the floor.
  p.setBrush(pal::recessLight);
  p.drawRoundedRect(r.translated(0, 1), radius, radius);
  p.setBrush(QColor(0x05, 0x06, 0x08));
  p.drawRoundedRect(r, radius, radius);
  p.setBrush(fill);
  // The floor leaves 1.5 pixels of the dark layer showing at the top but only half a pixel at the
  // bottom, which makes the area look sunken.
  p.drawRoundedRect(r.adjusted(1, 1.5, -1, -0.5), qMax<qreal>(0, radius - 1), qMax<qreal>(0, radius - 1));
  p.restore();
}

void DrawText(QPainter& p, const QRectF& r, const QString& s, const QFont& f, const QColor& c, int flags) {
  p.save();
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, flags, s);
  p.restore();
}

void DrawEngraved(QPainter& p, const QRectF& r, const QString& s, const QFont& f, const QColor& c, int flags) {
  DrawText(p, r.translated(0, 1), s, f, QColor(0, 0, 0, 160), flags);
  DrawText(p, r, s, f, c, flags);
}

}  // namespace art
