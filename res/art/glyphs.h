// Pictograms drawn on the keys. Each fills the given box in the given colour; the box is the
// key's face less its margin, so one glyph serves every key size.
#pragma once

#include <functional>

#include "res/art/canvas.h"

namespace art {

// A glyph also sees the look, for the few pictures whose colour carries meaning (the red dot).
using Glyph = std::function<void(QPainter&, const QRectF&, const QColor&, Look)>;

namespace glyph {
void Plug(QPainter& p, const QRectF& b, const QColor& c);
void PlugAll(QPainter& p, const QRectF& b, const QColor& c);
void UnplugAll(QPainter& p, const QRectF& b, const QColor& c);
void Osd(QPainter& p, const QRectF& b, const QColor& c);
void Film(QPainter& p, const QRectF& b, const QColor& c);
void Bell(QPainter& p, const QRectF& b, const QColor& c);
void MotionGrid(QPainter& p, const QRectF& b, const QColor& c);
void RunnerInTarget(QPainter& p, const QRectF& b, const QColor& c);
void Wrench(QPainter& p, const QRectF& b, const QColor& c);
void Power(QPainter& p, const QRectF& b, const QColor& c);
void RecordDot(QPainter& p, const QRectF& b, const QColor& c, Look look);
void RecordDotAll(QPainter& p, const QRectF& b, const QColor& c, Look look);
void StopSquareAll(QPainter& p, const QRectF& b, const QColor& c, Look look);
void Schedule(QPainter& p, const QRectF& b, const QColor& c, Look look);
void Camera(QPainter& p, const QRectF& b, const QColor& c);
void Speaker(QPainter& p, const QRectF& b, const QColor& c);
void Microphone(QPainter& p, const QRectF& b, const QColor& c);
void RunnerOverGrid(QPainter& p, const QRectF& b, const QColor& c);
void GridWithPointer(QPainter& p, const QRectF& b, const QColor& c);
void CrosshairOverRunner(QPainter& p, const QRectF& b, const QColor& c);
void Plus(QPainter& p, const QRectF& b, const QColor& c);
void Minus(QPainter& p, const QRectF& b, const QColor& c);
void DownArrow(QPainter& p, const QRectF& b, const QColor& c);
// Pan/tilt arrow; direction 0 = up, then clockwise in steps of 45 degrees.
void PadArrow(QPainter& p, const QRectF& b, const QColor& c, int direction);
void LayoutGrid(QPainter& p, const QRectF& b, const QColor& c, int n);
void FullScreen(QPainter& p, const QRectF& b, const QColor& c);
void PreviousPage(QPainter& p, const QRectF& b, const QColor& c);
void NextPage(QPainter& p, const QRectF& b, const QColor& c);
void AutoScan(QPainter& p, const QRectF& b, const QColor& c);
void AddItem(QPainter& p, const QRectF& b, const QColor& c);
void DeleteItem(QPainter& p, const QRectF& b, const QColor& c);
void Properties(QPainter& p, const QRectF& b, const QColor& c);
void Lock(QPainter& p, const QRectF& b, const QColor& c);
void Folder(QPainter& p, const QRectF& b, const QColor& body, const QColor& tab);
void SiteCamera(QPainter& p, const QRectF& b, const QColor& body, const QColor& lens);
void HardDisk(QPainter& p, const QRectF& b);
void BrowseFolder(QPainter& p, const QRectF& b);
// The product's emblem: a camera lens in steel blue.
void Lens(QPainter& p, const QPointF& centre, qreal radius);
void ClockFace(QPainter& p, const QRectF& b, const QColor& c);
}  // namespace glyph

}  // namespace art
