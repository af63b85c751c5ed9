#include "skin/bitmap_slider.h"

#include <cmath>
#include <cstdlib>

#include "common/messages.h"
#include "skin/bitmap_region.h"
#include "skin/mem_dc.h"

namespace {

// Picks out the pixels of the key colour: the mask is white there and black elsewhere, and the
// picture itself turns black there, ready for "AND the mask, OR the picture".
void MakeMask(CBitmap* picture, CBitmap* mask, COLORREF colour, int x, int y) {
  CDC pic;
  pic.CreateCompatibleDC(nullptr);
  pic.SelectObject(picture);
  if (colour == kPixelColour) colour = pic.GetPixel(x, y);
  CSize s = picture->GetSize();
  mask->CreateCompatibleBitmap(nullptr, s.cx, s.cy);
  CDC m;
  m.CreateCompatibleDC(nullptr);
  m.SelectObject(mask);
  m.FillSolidRect(0, 0, s.cx, s.cy, RGB(0, 0, 0));
  for (int j = 0; j < s.cy; ++j)
    for (int i = 0; i < s.cx; ++i)
      if (pic.GetPixel(i, j) == colour) {
        m.SetPixel(i, j, RGB(255, 255, 255));
        pic.SetPixel(i, j, RGB(0, 0, 0));
      }
}

// Draws part of a picture, through its mask when it is drawn transparent.
void DrawPart(CDC* dc, int x, int y, int w, int h, CBitmap* picture, int sx, int sy, CBitmap* mask) {
  if (w <= 0 || h <= 0) return;
  CDC src;
  src.CreateCompatibleDC(dc);
  src.SelectObject(picture);
  if (mask && !mask->IsNull()) {
    CDC m;
    m.CreateCompatibleDC(dc);
    m.SelectObject(mask);
    dc->MaskedBitBlt(x, y, w, h, &src, sx, sy, &m, sx, sy);
  } else {
    dc->BitBlt(x, y, w, h, &src, sx, sy, SRCCOPY);
  }
}

}  // namespace

CBitmapSlider::CBitmapSlider() : CStatic(ControlKind::Custom) {}

CBitmapSlider::~CBitmapSlider() {
  DeleteChannelBitmaps();
  DeleteThumbBitmaps();
}

void CBitmapSlider::SetRange(int minimum, int maximum, BOOL redraw) {
  m_nMin = minimum;
  m_nMax = maximum;
  if (redraw) Invalidate();
}

void CBitmapSlider::SetPos(int value) {
  if (value > m_nMax) value = m_nMax;
  if (value < m_nMin) value = m_nMin;
  m_nPos = value;
  Invalidate();
}

int CBitmapSlider::ValueToPixel(int value) const {
  double range = double(m_nMax) - double(m_nMin);
  // An empty range has one place: the start of the channel.
  if (range == 0) return m_nThumbWidth / 2;
  double span = double(m_nWidth) - double(m_nThumbWidth);
  double p = std::trunc((double(value) - double(m_nMin)) / range * span);
  if (p > 1e9) p = 1e9;
  if (p < -1e9) p = -1e9;
  return int(p) + m_nThumbWidth / 2;
}

int CBitmapSlider::PixelToValue(int pixel) const {
  double span = double(m_nWidth) - double(m_nThumbWidth);
  // A thumb as wide as the channel leaves it nowhere to go.
  if (span == 0) return m_nMin;
  double v = std::trunc((double(pixel) - double(m_nThumbWidth / 2)) / span * (double(m_nMax) - double(m_nMin)) +
                        double(m_nMin));
  if (v > 2147483647.0) v = 2147483647.0;
  if (v < -2147483648.0) v = -2147483648.0;
  return int(v);
}

int CBitmapSlider::NearestValue(int pixel) const {
  // PixelToValue rounds down: on a range coarser than the channel the thumb would lag behind the
  // pointer by up to a whole step, and a two-position slider would reach its far end only at the
  // channel's last pixel. A neighbour whose place is nearer wins; of two as near, the lower stays.
  int best = PixelToValue(pixel);
  for (long long v : {(long long)best - 1, (long long)best + 1})
    if (v >= m_nMin && v <= m_nMax && std::abs(ValueToPixel(int(v)) - pixel) < std::abs(ValueToPixel(best) - pixel))
      best = int(v);
  return best;
}

void CBitmapSlider::DeleteChannelBitmaps() {
  m_bmChannel.DeleteObject();
  m_bmChannelMask.DeleteObject();
  m_bmChannelActive.DeleteObject();
  m_bmChannelActiveMask.DeleteObject();
}

void CBitmapSlider::DeleteThumbBitmaps() {
  m_bmThumb.DeleteObject();
  m_bmThumbMask.DeleteObject();
  m_bmThumbActive.DeleteObject();
  m_bmThumbActiveMask.DeleteObject();
}

BOOL CBitmapSlider::SetChannelBitmaps(UINT channelId, UINT activeId, BOOL transparent, COLORREF colour, int x,
                                      int y) {
  if (channelId == 0) {
    m_bChannel = FALSE;
    DeleteChannelBitmaps();
    return TRUE;
  }
  m_bChannel = FALSE;
  DeleteChannelBitmaps();
  if (!m_bmChannel.LoadBitmap(channelId)) return FALSE;
  if (transparent) MakeMask(&m_bmChannel, &m_bmChannelMask, colour, x, y);
  if (activeId) {
    if (!m_bmChannelActive.LoadBitmap(activeId)) {
      m_bmChannel.DeleteObject();
      m_bmChannelMask.DeleteObject();
      return FALSE;
    }
    if (transparent) MakeMask(&m_bmChannelActive, &m_bmChannelActiveMask, colour, x, y);
    m_bChannelActive = TRUE;
  } else {
    m_bChannelActive = FALSE;
  }
  CSize s = m_bmChannel.GetSize();
  m_nWidth = s.cx;
  m_nHeight = s.cy;
  SetWindowPos(nullptr, 0, 0, m_nWidth, m_nHeight, SWP_NOMOVE | SWP_NOZORDER);
  RECT r;
  GetClientRect(&r);
  m_rect = r;
  if (!GetSafeHwnd()) m_rect = CRect(0, 0, m_nWidth, m_nHeight);
  m_bTransparentChannel = transparent;
  m_bChannel = TRUE;
  Invalidate();
  return TRUE;
}

BOOL CBitmapSlider::SetThumbBitmaps(UINT thumbId, UINT pressedId, BOOL transparent, COLORREF colour, int x, int y) {
  if (thumbId == 0) {
    m_bThumb = FALSE;
    DeleteThumbBitmaps();
    return TRUE;
  }
  // A failed load leaves no thumb to draw.
  m_bThumb = FALSE;
  DeleteThumbBitmaps();
  if (!m_bmThumb.LoadBitmap(thumbId)) return FALSE;
  if (transparent) MakeMask(&m_bmThumb, &m_bmThumbMask, colour, x, y);
  if (pressedId) {
    if (!m_bmThumbActive.LoadBitmap(pressedId)) {
      m_bmThumb.DeleteObject();
      m_bmThumbMask.DeleteObject();
      return FALSE;
    }
    if (transparent) MakeMask(&m_bmThumbActive, &m_bmThumbActiveMask, colour, x, y);
    m_bThumbActive = TRUE;
  } else {
    m_bThumbActive = FALSE;
  }
  CSize s = m_bmThumb.GetSize();
  m_nThumbWidth = s.cx;
  m_nThumbHeight = s.cy;
  if (!m_bChannel) {
    RECT r;
    GetClientRect(&r);
    m_rect = r;
    m_nWidth = m_rect.Width();
    m_nHeight = m_rect.Height();
  }
  m_bTransparentThumb = transparent;
  m_bThumb = TRUE;
  Invalidate();
  return TRUE;
}

int CBitmapSlider::OnCreate() {
  // Where the pictures leave pixels untouched the parent shows through.
  SetTransparentBackground(true);
  return CStatic::OnCreate();
}

BOOL CBitmapSlider::OnEraseBkgnd(CDC*) { return TRUE; }

void CBitmapSlider::OnPaint() {
  CPaintDC dcOrigin(this);
  if (!m_bChannel && !m_bThumb) return;
  CRect area = m_rect;
  if (area.IsRectEmpty()) {
    RECT r;
    GetClientRect(&r);
    area = r;
  }
  CMemDC dc(&dcOrigin, &area, m_bTransparentChannel || !m_bChannel);
  // Every paint starts from a fresh off-screen picture, so no focus rectangle or old thumb is left
  // on it to take away first.
  m_bFocusRect = FALSE;

  if (m_bChannel) {
    int x = ValueToPixel(m_nPos);
    CBitmap* channelMask = m_bTransparentChannel ? &m_bmChannelMask : nullptr;
    if (m_bChannelActive) {
      CBitmap* activeMask = m_bTransparentChannel ? &m_bmChannelActiveMask : nullptr;
      DrawPart(&dc, x, 0, m_nWidth - x, m_nHeight, &m_bmChannel, x, 0, activeMask);
      DrawPart(&dc, 0, 0, x, m_nHeight, &m_bmChannelActive, 0, 0, channelMask);
    } else {
      DrawPart(&dc, 0, 0, m_nWidth, m_nHeight, &m_bmChannel, 0, 0, channelMask);
    }
  }

  if (m_bThumb) {
    bool pressed = m_bLButtonDown && m_bThumbActive;
    CBitmap* picture = pressed ? &m_bmThumbActive : &m_bmThumb;
    CBitmap* mask = m_bTransparentThumb ? (pressed ? &m_bmThumbActiveMask : &m_bmThumbMask) : nullptr;
    DrawPart(&dc, ValueToPixel(m_nPos) - m_nThumbWidth / 2, 0, m_nThumbWidth, m_nThumbHeight, picture, 0, 0, mask);
  }

  if (m_bFocus) {
    dc.DrawFocusRect(area);
    m_bFocusRect = TRUE;
  }
}

void CBitmapSlider::PostToParent(UINT message) {
  if (CWnd* parent = GetParent()) parent->PostMessage(message, GetDlgCtrlID(), m_nPos);
}

void CBitmapSlider::OnLButtonDown(UINT flags, CPoint point) {
  SetCapture();
  SetFocus();
  m_bLButtonDown = TRUE;
  int thumb = ValueToPixel(m_nPos);
  if (std::abs(point.x - thumb) > m_nThumbWidth / 2)
    m_nMouseOffset = 0;  // the thumb jumps to the cursor
  else
    m_nMouseOffset = point.x - thumb;  // grabbed off-centre: no jump
  OnMouseMove(flags, point);
  Invalidate();
}

void CBitmapSlider::OnMouseMove(UINT, CPoint point) {
  if (!m_bLButtonDown) return;
  int lo = m_nThumbWidth / 2, hi = m_nWidth - m_nThumbWidth / 2;
  int p = point.x - m_nMouseOffset;
  if (p > hi) p = hi;
  if (p < lo) p = lo;
  int shown = ValueToPixel(m_nPos);
  if (p == shown) return;
  SetPos(NearestValue(p));
  // Where the range is finer than the channel the value can change by a step that leaves the thumb
  // on its pixel; only a thumb that moved is reported.
  if (ValueToPixel(m_nPos) != shown) PostToParent(UM_SLIDER_TRACKING);
}

void CBitmapSlider::OnLButtonUp(UINT, CPoint) {
  ReleaseCapture();
  m_bLButtonDown = FALSE;
  Invalidate();
  PostToParent(UM_SLIDER_CHANGED);
}

void CBitmapSlider::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  long long pos = m_nPos;
  switch (key) {
    case VK_PRIOR: pos -= m_nPage; break;
    case VK_NEXT: pos += m_nPage; break;
    case VK_END: pos = m_nMax; break;
    case VK_HOME: pos = m_nMin; break;
    case VK_RIGHT:
    case VK_DOWN: pos += 1; break;
    case VK_LEFT:
    case VK_UP: pos -= 1; break;
    default: CStatic::OnKeyDown(key, repeat, flags); return;
  }
  if (pos > m_nMax) pos = m_nMax;
  if (pos < m_nMin) pos = m_nMin;
  SetPos(int(pos));
  PostToParent(UM_SLIDER_CHANGED);
}

void CBitmapSlider::OnSetFocus(CWnd*) {
  m_bFocus = TRUE;
  Invalidate();
}

void CBitmapSlider::OnKillFocus(CWnd*) {
  m_bFocus = FALSE;
  Invalidate();
}

void CBitmapSlider::OnDestroy() {
  CStatic::OnDestroy();
  DeleteChannelBitmaps();
  DeleteThumbBitmaps();
}
