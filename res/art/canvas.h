// Palette, fonts and the few drawing primitives every picture of the skin is made of.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace art {

// One look per state of a skinned control; every button family uses the same set.
enum class Look { Normal, Hover, Pressed, Disabled, Connected };

namespace pal {
// Body of the main window: charcoal, darker towards the bottom.
inline const QColor bodyTop{0x2a, 0x2f, 0x36};
inline const QColor bodyBottom{0x1c, 0x20, 0x25};
inline const QColor rim{0x59, 0x63, 0x6f};       // light edge of raised parts
inline const QColor edge{0x08, 0x0a, 0x0c};      // dark outline
inline const QColor recess{0x15, 0x18, 0x1c};    // sunken groups, console
inline const QColor recessLight{0x3a, 0x42, 0x4c};
inline const QColor videoBed{0x0b, 0x0c, 0x0e};  // behind the channel panes
inline const QColor pane{64, 65, 65};            // the channel panes' own colour
inline const QColor accent{0x4a, 0x90, 0xc8};    // steel blue
inline const QColor accentHi{0x86, 0xbd, 0xe9};
inline const QColor accentLo{0x24, 0x5a, 0x88};
inline const QColor text{0xe6, 0xea, 0xee};      // off-white: pure white means "transparent"
inline const QColor textMuted{0x8e, 0x99, 0xa5};
inline const QColor caption{0x7d, 0x8b, 0x99};
inline const QColor glyphNormal{0xb2, 0xc5, 0xd8};   // light grey-blue
inline const QColor glyphHover{0xf6, 0xc8, 0x45};    // yellow
inline const QColor glyphPressed{0x3c, 0xd0, 0xbb};  // teal
inline const QColor glyphDisabled{0x55, 0x5b, 0x62}; // dark grey
inline const QColor connected{0x62, 0xd9, 0x6b};     // a channel that is online
inline const QColor record{0xe5, 0x45, 0x3d};
inline const QColor lcd{0x07, 0x11, 0x1b};           // status panel and clock digits
inline const QColor lcdLit{0x4f, 0xae, 0xfa};
inline const QColor lcdGhost{0x10, 0x22, 0x33};
inline const QColor status{7, 123, 231};             // the status panel's own text colour
}  // namespace pal

// Colour that marks the see-through parts of the slider pictures (their top-left pixel).
inline constexpr QRgb kSliderKey = 0xffff00ff;

QImage Blank(int w, int h);                                   // transparent, premultiplied ARGB
QImage Crop(const QImage& base, int x, int y, int w, int h);  // premultiplied ARGB copy of a part
// Final forms. Opaque: RGB32, any pure white nudged to off-white so no region ever opens in it.
QImage Opaque(const QImage& img);
// Shaped by white: mostly-transparent pixels become pure white, the rest opaque and never white.
QImage WhiteKeyed(const QImage& img);
// Shaped by a key colour: transparent pixels become the key, edges are blended over `under`.
QImage ColourKeyed(const QImage& img, QRgb key, const QColor& under);

QFont Font(int pixelSize, int weight = QFont::Normal, qreal letterSpacing = 0, const char* family = "Liberation Sans");

void Begin(QPainter& p, QImage& img);  // antialiased painter
QColor GlyphColour(Look look);

// A raised rounded key of the given look (the face every button shares).
void DrawKey(QPainter& p, const QRectF& r, Look look, qreal radius);
// A sunken rounded area with a dark upper and a light lower edge.
void DrawRecess(QPainter& p, const QRectF& r, qreal radius, const QColor& fill);
void DrawText(QPainter& p, const QRectF& r, const QString& s, const QFont& f, const QColor& c,
              int flags = Qt::AlignCenter);
// A text with a one-pixel dark drop shadow, for captions on the body.
void DrawEngraved(QPainter& p, const QRectF& r, const QString& s, const QFont& f, const QColor& c,
                  int flags = Qt::AlignLeft | Qt::AlignVCenter);

// Maps unit coordinates (0..1) of a box to pixels.
inline QPointF At(const QRectF& b, qreal x, qreal y) { return {b.left() + x * b.width(), b.top() + y * b.height()}; }

}  // namespace art
