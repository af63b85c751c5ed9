// The framework's owner-drawn bitmap button: it shows its normal picture, or its selected, focus or
// disabled picture while it is in that state and that picture is loaded.
#pragma once

#include "platform/ui/dialog.h"

class CBitmapButton : public CControl {
 public:
  CBitmapButton() : CControl(ControlKind::Custom) {}

  using CWnd::Create;
  BOOL Create(const char* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // Replaces all four pictures; an id of 0 leaves that picture empty. FALSE when the normal one is missing.
  BOOL LoadBitmaps(UINT normal, UINT selected = 0, UINT focus = 0, UINT disabled = 0);
  // Gives the button the size of its normal picture.
  void SizeToContent();

  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnPaint() override;
  // The framework's own press: selected while held, a click command to the parent on release inside.
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnLButtonUp(UINT flags, CPoint point) override;

 protected:
  CBitmap m_bitmap;
  CBitmap m_bitmapSel;
  CBitmap m_bitmapFocus;
  CBitmap m_bitmapDisabled;

 private:
  const CBitmap* Current() const;
  bool held_ = false;
};
