// A horizontal slider drawn from bitmaps: a channel, optionally an "active" channel filled up to the
// thumb, a thumb and optionally a pressed thumb. It posts UM_SLIDER_TRACKING while dragged and
// UM_SLIDER_CHANGED when released or set by a key, to its parent.
#pragma once

#include "platform/ui/dialog.h"

class CBitmapSlider : public CStatic {
 public:
  CBitmapSlider();
  ~CBitmapSlider() override;

  // The position is not clamped to the new range; the control is redrawn only when asked.
  void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
  // Clamped to the range, the maximum applied first.
  void SetPos(int value);
  int GetPos() const { return m_nPos; }
  int GetRangeMin() const { return m_nMin; }
  int GetRangeMax() const { return m_nMax; }

  // A channel id of 0 unloads the channel pictures. colour kPixelColour (0xFF000000) stands for the
  // colour of the picture's pixel (x, y). The control takes the channel's size. 0 when a picture is missing.
  BOOL SetChannelBitmaps(UINT channelId, UINT activeId, BOOL transparent, COLORREF colour, int x, int y);
  BOOL SetThumbBitmaps(UINT thumbId, UINT pressedId, BOOL transparent, COLORREF colour, int x, int y);

  // Thumb centre along the channel for a value, and the value at a pixel.
  int ValueToPixel(int value) const;
  int PixelToValue(int pixel) const;
  // The value whose thumb place is nearest the pixel (the lower of two as near): where the pointer
  // takes the thumb.
  int NearestValue(int pixel) const;

  int OnCreate() override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnPaint() override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnMouseMove(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;
  void OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void OnSetFocus(CWnd* oldWnd) override;
  void OnKillFocus(CWnd* newWnd) override;
  void OnDestroy() override;

 private:
  void DeleteChannelBitmaps();
  void DeleteThumbBitmaps();
  void PostToParent(UINT message);

  int m_nMax = 100;
  int m_nMin = 0;
  int m_nPos = 0;
  int m_nPage = 20;
  CRect m_rect;
  int m_nWidth = 0;
  int m_nHeight = 0;
  int m_nThumbWidth = 0;
  int m_nThumbHeight = 0;
  int m_nMouseOffset = 0;
  BOOL m_bChannelActive = FALSE;
  BOOL m_bThumbActive = FALSE;
  BOOL m_bTransparentChannel = FALSE;
  BOOL m_bTransparentThumb = FALSE;
  BOOL m_bThumb = FALSE;
  BOOL m_bChannel = FALSE;
  BOOL m_bLButtonDown = FALSE;
  BOOL m_bFocus = FALSE;
  BOOL m_bFocusRect = FALSE;
  CBitmap m_bmChannel, m_bmChannelMask, m_bmChannelActive, m_bmChannelActiveMask;
  CBitmap m_bmThumb, m_bmThumbMask, m_bmThumbActive, m_bmThumbActiveMask;
};
