// CPieChart: a disc drawn from regions for one paint: a background colour, then slices of other
// colours. A slice is cut into pieces of at most 90 degrees, each the parallelogram of its two
// rim points intersected with the disc. Angles are degrees counter-clockwise from the right.
#pragma once

#include <array>

#include "platform/ui/gdi.h"

class CPieChart {
 public:
  CPieChart(short x, short y, int radius, COLORREF background, CDC* dc);

  // 0 <= start <= end <= 360; anything else is not drawn.
  void AddSlice(double start, double end, COLORREF colour);
  // At most 90 degrees; dropped when every slot is taken.
  void AddPiece(double start, double end, COLORREF colour);
  void Draw();
  int UsedSlots() const;

  static constexpr int kSlots = 100;

 private:
  struct Slot {
    bool used = false;
    CRgn region;
    COLORREF colour = 0;
  };
  CDC* dc_;
  CRgn disc_;
  std::array<Slot, kSlots> slots_;
  short x_, y_;
  int radius_;
  COLORREF background_;
};
