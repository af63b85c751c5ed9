// An off-screen device context for flicker-free painting: draw into it as into the target, and its
// destruction copies the result onto the target inside the painted rectangle.
#pragma once

#include "platform/core/types.h"
#include "platform/ui/gdi.h"

class CMemDC : public CDC {
 public:
  // rect: the part of the target to paint (logical coordinates), the target's clip box when null.
  // copyBackground: start from what lies beneath (it shows through wherever nothing is drawn);
  // otherwise start filled with the target's background colour.
  explicit CMemDC(CDC* dc, const CRect* rect = nullptr, BOOL copyBackground = FALSE);
  ~CMemDC() override;
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;

 private:
  CBitmap m_bitmap;
  CBitmap* m_oldBitmap = nullptr;
  CDC* m_pDC;
  CRect m_rect;
  BOOL m_bMemDC;
};
