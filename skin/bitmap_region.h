// Window regions cut from bitmaps: a bitmap's rectangle less the pixels of one colour.
#pragma once

#include <memory>

#include "platform/ui/gdi.h"

// As a transparent colour: "the colour of the bitmap's own pixel" (its top-left one for regions).
constexpr COLORREF kPixelColour = 0xFF000000;

// Removes from the region, row by row, each run of pixels of the given colour of the bitmap selected
// into the context (width by height pixels).
void ScanBitmapRegion(CDC* dc, int width, int height, COLORREF transparent, CRgn* region);

// The region of the bitmap's pixels that are not of the given colour, or null when the bitmap holds
// no image. The caller hands it to the window (SetWindowRgn copies it).
std::unique_ptr<CRgn> CreateBitmapRegion(CBitmap* bitmap, COLORREF transparent);
