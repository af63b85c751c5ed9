/*
 * Builds a window region by starting from the bitmap's full rectangle and cutting out each
 * horizontal run of transparent pixels as a strip one pixel high. CreateBitmapRegion selects the
 * bitmap and settles the colour first, because ScanBitmapRegion reads pixels through that context.
 */
#include "skin/bitmap_region.h"

void ScanBitmapRegion(CDC* dc, int width, int height, COLORREF transparent, CRgn* region) {
  CRgn run;
  for (int y = 0; y < height; ++y) {
    int start = -1;
    // The column x == width counts as not transparent, which closes a run at the row's end.
    for (int x = 0; x <= width; ++x) {
      bool clear = x < width && dc->GetPixel(x, y) == transparent;
      if (clear) {
        if (start < 0) start = x;
      } else if (start >= 0) {
        run.CreateRectRgn(start, y, x, y + 1);
        // Transparent columns 2 to 4 give start 2 and x 5, the exclusive right edge.
        region->CombineRgn(region, &run, RGN_DIFF);
        start = -1;
      }
    }
  }
}

std::unique_ptr<CRgn> CreateBitmapRegion(CBitmap* bitmap, COLORREF transparent) {
  if (!bitmap || bitmap->IsNull()) return nullptr;
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap* old = dc.SelectObject(bitmap);
  if (transparent == kPixelColour) transparent = dc.GetPixel(0, 0);
  CSize size = bitmap->GetSize();
  auto region = std::make_unique<CRgn>();
  region->CreateRectRgn(0, 0, size.cx, size.cy);
  ScanBitmapRegion(&dc, size.cx, size.cy, transparent, region.get());
  dc.SelectObject(old);
  return region;
}
