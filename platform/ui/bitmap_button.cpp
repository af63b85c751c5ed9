/*
 * Draws a push button from up to four bitmaps and turns a press and release of the left button
 * into a click command for the parent. Erasing and painting both ask Current() for the picture,
 * while the mouse handlers only change held_ and invalidate, so the new look comes with the next
 * paint. The press takes the mouse capture, which brings the release here even when the pointer
 * has left the button.
 */
#include "platform/ui/bitmap_button.h"

#include <QWidget>

BOOL CBitmapButton::Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(nullptr, caption, style, rect, parent, id);
}

BOOL CBitmapButton::LoadBitmaps(UINT normal, UINT selected, UINT focus, UINT disabled) {
  m_bitmap.DeleteObject();
  m_bitmapSel.DeleteObject();
  m_bitmapFocus.DeleteObject();
  m_bitmapDisabled.DeleteObject();
  if (!m_bitmap.LoadBitmap(normal)) return FALSE;
  if (selected) m_bitmapSel.LoadBitmap(selected);
  if (focus) m_bitmapFocus.LoadBitmap(focus);
  if (disabled) m_bitmapDisabled.LoadBitmap(disabled);
  return TRUE;
}

void CBitmapButton::SizeToContent() {
  if (m_bitmap.IsNull() || !Widget()) return;
  CSize s = m_bitmap.GetSize();
  Widget()->resize(s.cx, s.cy);
}

// The order of the tests is the priority: held, then focused, then disabled. A state without a
// loaded picture falls through to the next, ending at the normal one, so the pointer is never null
// but the bitmap may be empty.
const CBitmap* CBitmapButton::Current() const {
  if (held_ && !m_bitmapSel.IsNull()) return &m_bitmapSel;
  if (Widget() && Widget()->hasFocus() && !m_bitmapFocus.IsNull()) return &m_bitmapFocus;
  if (!IsWindowEnabled() && !m_bitmapDisabled.IsNull()) return &m_bitmapDisabled;
  return &m_bitmap;
}

BOOL CBitmapButton::OnEraseBkgnd(CDC* dc) {
  // The picture covers the button; only a button without one shows the plain background.
  if (Current()->IsNull()) return CWnd::OnEraseBkgnd(dc);
  return TRUE;
}

void CBitmapButton::OnPaint() {
  CPaintDC dc(this);
  const CBitmap* b = Current();
  if (b->IsNull()) return;
  RECT r;
  GetClientRect(&r);
  // OnEraseBkgnd filled nothing when there is a picture, so one smaller than the client area needs
  // the background first: a 20 pixel picture in a 30 pixel button would leave 10 columns
  // unpainted.
  if (b->GetSize().cx < r.right || b->GetSize().cy < r.bottom) CWnd::OnEraseBkgnd(&dc);
  dc.DrawImage(0, 0, b->Image());
}

void CBitmapButton::OnLButtonDown(UINT, CPoint) {
  held_ = true;
  SetCapture();
  Invalidate(FALSE);
}

void CBitmapButton::OnLButtonUp(UINT, CPoint point) {
  // A release without a press that began here sends no click.
  if (!held_) return;
  held_ = false;
  ReleaseCapture();
  Invalidate(FALSE);
  RECT r;
  GetClientRect(&r);
  if (CRect(r).PtInRect(point) && GetParent())
    GetParent()->WindowProc(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), LPARAM(m_hWnd));
}
