/*
 * Gives the panels their common face and sliders. InitFace loads the background and clips the
 * window to it; each erase then copies the picture and lets DrawFace add the panel's own drawing,
 * with DrawLabels finding its places through ControlRect.
 */
#include "panels/panel_face.h"

#include "skin/bitmap_region.h"

namespace {

constexpr int kBackgroundShift = 5;   // the background is copied this far in from the left edge
constexpr int kBackgroundCut = 10;    // and leaves this many rows at the bottom

}  // namespace

void CPanelDlg::InitFace() {
  m_background.LoadBitmap(IDB_PANEL_BACKGROUND);
  // Without the picture the panel falls back to 975 x 80. The region below then shows x from 5 to
  // 975 and y from 0 to 70.
  CSize size = m_background.IsNull() ? CSize(975, 80) : m_background.GetSize();
  SetWindowPos(nullptr, kPanelX, kPanelY, size.cx, size.cy, SWP_NOZORDER);
  CRgn shown;
  shown.CreateRectRgn(kBackgroundShift, 0, size.cx, size.cy - kBackgroundCut);
  SetWindowRgn(&shown, FALSE);
}

BOOL CPanelDlg::OnEraseBkgnd(CDC* dc) {
  RECT r;
  GetClientRect(&r);
  if (!m_background.IsNull())
    dc->DrawImage(kBackgroundShift, 0, m_background.Image(), 0, 0, r.right, r.bottom - kBackgroundCut);
  DrawFace(dc);
  // Tells Windows that the background is done, so that it is not filled again.
  return TRUE;
}

bool CPanelDlg::ControlRect(UINT id, RECT* r) const {
  CWnd* c = GetDlgItem(id);
  if (!c) return GetDlgItemRect(id, r);
  RECT s;
  c->GetWindowRect(&s);
  POINT tl{s.left, s.top}, br{s.right, s.bottom};
  ScreenToClient(&tl);
  ScreenToClient(&br);
  *r = RECT{tl.x, tl.y, br.x, br.y};
  return true;
}

void CPanelDlg::DrawLabelText(CDC* dc, const char* text, RECT r, UINT align) {
  CFont font;
  // Arial of cell height 14: DEFAULT_CHARSET, OUT_STROKE_PRECIS, CLIP_STROKE_PRECIS, DRAFT_QUALITY,
  // VARIABLE_PITCH | FF_SWISS.
  font.CreateFont(14, 0, 0, 0, 0, 0, 0, 0, 1, 3, 2, 1, 0x22, "Arial");
  CFont* old = dc->SelectObject(&font);
  int mode = dc->SetBkMode(TRANSPARENT);
  COLORREF colour = dc->SetTextColor(kPanelLabelColour);
  // A text wider than its label runs on past it rather than being cut.
  dc->DrawText(text, &r, align | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  dc->SetTextColor(colour);
  dc->SetBkMode(mode);
  // The font leaves the DC before it is deleted, since a GDI object must not be deleted while
  // selected.
  dc->SelectObject(old);
  font.DeleteObject();
}

void CPanelDlg::DrawLabels(CDC* dc, const PanelLabel* labels, int count) {
  for (int i = 0; i < count; ++i) {
    RECT r;
    if (ControlRect(labels[i].id, &r)) DrawLabelText(dc, labels[i].text, r, labels[i].align);
  }
}

BOOL CPanelDlg::InitSlider(CBitmapSlider& slider, UINT id, int x, int y, int minimum, int maximum, int position) {
  // Fails when the template has no such control; the slider then stays without a window, which
  // ShowSliderEnabled checks for.
  if (!SubclassDlgItem(id, &slider)) return FALSE;
  slider.SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
  slider.SetChannelBitmaps(IDB_SLIDER_GROOVE, 0, TRUE, kPixelColour, 0, 0);
  slider.SetThumbBitmaps(IDB_THUMB_DISABLED, IDB_THUMB_ENABLED, TRUE, kPixelColour, 0, 0);
  // Range before position, so that the start position is taken against the new limits.
  slider.SetRange(minimum, maximum, FALSE);
  slider.SetPos(position);
  return TRUE;
}

void ShowSliderEnabled(CBitmapSlider& slider, BOOL enabled) {
  if (!slider.GetSafeHwnd()) return;
  slider.SetThumbBitmaps(enabled ? IDB_THUMB_ENABLED : IDB_THUMB_DISABLED, 0, TRUE, kPixelColour, 0, 0);
  slider.EnableWindow(enabled);
  slider.Invalidate();
}
