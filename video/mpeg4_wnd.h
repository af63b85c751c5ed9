// CMPEG4Wnd: the window of one channel pane.
#pragma once

#include "platform/ui/wnd.h"

class CMPEG4Wnd : public CWnd {
 public:
  CMPEG4Wnd();
  ~CMPEG4Wnd() override;

  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnPaint() override;

  int m_channelIndex = 0;   // 0-15
  int m_channelNumber = 0;  // 1-16, shown in the pane
  COLORREF m_backgroundColour = RGB(64, 65, 65);
  HWND m_hMainWnd = nullptr;
  BOOL m_selected = FALSE;
};
