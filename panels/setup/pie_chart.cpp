/*
 * Builds each slice as clipped regions when it is added and paints them only in Draw, the
 * background first and then the pieces in the order they were added. Parts of the disc that no
 * slice covers keep the background colour.
 */
#include "panels/setup/pie_chart.h"

#include <cmath>

namespace {

constexpr double kRadiansPerDegree = 0.0174532925222;

}  // namespace

CPieChart::CPieChart(short x, short y, int radius, COLORREF background, CDC* dc)
    : dc_(dc), x_(x), y_(y), radius_(radius), background_(background) {
  disc_.CreateEllipticRgn(x - radius, y - radius, x + radius, y + radius);
}

void CPieChart::AddSlice(double start, double end, COLORREF colour) {
  // Written as a negated condition so that a NaN angle is turned away too.
  if (!(start >= 0 && start <= end && end <= 360)) return;
  if (end - start <= 89) {
    AddPiece(start, end, colour);
    return;
  }
  // Cut at the quarter turns that lie inside the slice.
  double from = start;
  // A slice from 30 to 200 becomes the pieces 30 to 90, 90 to 180 and 180 to 200.
  for (int quarter = 90; quarter < 360; quarter += 90)
    if (quarter > from && quarter < end) {
      AddPiece(from, quarter, colour);
      from = quarter;
    }
  AddPiece(from, end, colour);
}

void CPieChart::AddPiece(double start, double end, COLORREF colour) {
  if (end - start > 90 || end < start) return;
  Slot* free = nullptr;
  for (Slot& s : slots_)
    if (!s.used) {
      free = &s;
      break;
    }
  if (!free) return;
  const double a = start * kRadiansPerDegree, b = end * kRadiansPerDegree;
  // The sine is subtracted because y grows downwards on the screen.
  const POINT A{int(x_ + radius_ * std::cos(a)), int(y_ - radius_ * std::sin(a))};
  const POINT B{int(x_ + radius_ * std::cos(b)), int(y_ - radius_ * std::sin(b))};
  // The corner opposite the centre is A + B - centre. Up to 90 degrees it lies at least 1.41 radii
  // out, so the parallelogram covers the whole wedge and the disc trims it to the rim.
  const POINT corners[4] = {{x_, y_}, A, {A.x + B.x - x_, A.y + B.y - y_}, B};
  CRgn piece;
  piece.CreatePolygonRgn(corners, 4, WINDING);
  free->region.CombineRgn(&piece, &disc_, RGN_AND);
  free->colour = colour;
  free->used = true;
}

void CPieChart::Draw() {
  if (!dc_) return;
  CBrush back(background_);
  dc_->FillRgn(&disc_, &back);
  for (Slot& s : slots_)
    if (s.used) {
      CBrush brush(s.colour);
      dc_->FillRgn(&s.region, &brush);
    }
}

int CPieChart::UsedSlots() const {
  int n = 0;
  for (const Slot& s : slots_) n += s.used ? 1 : 0;
  return n;
}
