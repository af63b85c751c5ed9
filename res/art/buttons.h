// Skinned buttons. Every button is drawn over a copy of the pixels it will cover, so its
// corners melt into the window or panel behind it.
#pragma once

#include "res/art/glyphs.h"

namespace art {

// A square-ish key with a pictogram.
QImage GlyphButton(const QImage& under, Look look, const Glyph& glyph, qreal radius = 5, qreal glyphInset = 6);
// A key with a word on it.
QImage TextButton(const QImage& under, Look look, const QString& text, int pixelSize, qreal radius = 4);
// A channel button: its number, and a green mark while its channel is connected.
QImage ChannelButton(const QImage& under, int channel, Look look);
// A round pan/tilt key with an arrow.
QImage PadButton(const QImage& under, int direction, Look look);

// The same picture dimmed where it differs from what lies under it, for a resting look that must
// read as "off" while the surroundings stay as they are.
QImage Darkened(const QImage& img, const QImage& under, qreal amount);

}  // namespace art
