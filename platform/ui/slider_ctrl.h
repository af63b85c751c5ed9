// CSliderCtrl: the system's horizontal slider (trackbar) over QSlider. What the user does with it
// (dragging, clicking the channel, the keys) reaches the parent as WM_HSCROLL with the trackbar
// codes below and the position; SetPos and SetRange tell nobody. Its own mouse messages arrive
// in its handlers (OnLButtonUp once the toolkit has taken the release).
#pragma once

#include "platform/ui/wnd.h"

// Styles: a tick at every position (automatic ticks).
constexpr DWORD TBS_AUTOTICKS = 0x0001;

// WM_HSCROLL codes of a slider.
constexpr UINT TB_LINEUP = 0;
constexpr UINT TB_LINEDOWN = 1;
constexpr UINT TB_PAGEUP = 2;
constexpr UINT TB_PAGEDOWN = 3;
constexpr UINT TB_THUMBPOSITION = 4;
constexpr UINT TB_THUMBTRACK = 5;
constexpr UINT TB_TOP = 6;
constexpr UINT TB_BOTTOM = 7;
constexpr UINT TB_ENDTRACK = 8;

class CSliderCtrl : public CWnd {
 public:
  CSliderCtrl() = default;
  ~CSliderCtrl() override;

  // The position is kept inside the new range.
  void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
  int GetRangeMin() const;
  int GetRangeMax() const;
  int GetPos() const;
  void SetPos(int pos);

 protected:
  QWidget* MakeWidget(QWidget* parent, DWORD style) override;

 private:
  friend class SliderWidget;
  void Notify(UINT code);
  bool quiet_ = false;  // a change made in code
};
