#include "skin/mem_dc.h"

CMemDC::CMemDC(CDC* dc, const CRect* rect, BOOL copyBackground) : m_pDC(dc), m_bMemDC(!dc->IsPrinting()) {
  // Printing has no off-screen copy; nothing here prints, so the context is always off-screen.
  if (rect) {
    m_rect = *rect;
  } else {
    RECT box;
    dc->GetClipBox(&box);
    m_rect = box;
  }
  CreateCompatibleDC(dc);
  // Qt composes a see-through child over its parent, so "copying the pixels beneath" is a start from
  // full transparency: what lies beneath shows wherever this context leaves a pixel untouched.
  if (copyBackground)
    m_bitmap.CreateTransparentBitmap(m_rect.Width(), m_rect.Height());
  else
    m_bitmap.CreateCompatibleBitmap(dc, m_rect.Width(), m_rect.Height());
  m_oldBitmap = SelectObject(&m_bitmap);
  SetWindowOrg(m_rect.left, m_rect.top);
  if (!copyBackground) FillSolidRect(m_rect, dc->GetBkColor());
}

CMemDC::~CMemDC() {
  if (m_bMemDC && !m_bitmap.IsNull())
    m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
  SelectObject(m_oldBitmap);
  // The painter must close before the off-screen bitmap member goes.
  DeleteDC();
}
