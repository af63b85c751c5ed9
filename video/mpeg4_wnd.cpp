#include "video/mpeg4_wnd.h"

CMPEG4Wnd::CMPEG4Wnd() = default;
CMPEG4Wnd::~CMPEG4Wnd() { DestroyWindow(); }

BOOL CMPEG4Wnd::OnEraseBkgnd(CDC* dc) {
  CRect r;
  GetClientRect(&r);
  dc->FillSolidRect(r, m_backgroundColour);
  return TRUE;
}

void CMPEG4Wnd::OnPaint() { CPaintDC dc(this); }
