// What every control panel shares: it is a child dialog of the main window at (5, 920) showing the
// console picture (resource 489), its labels drawn in the panel label style, its sliders made from
// the slider pictures, and Enter and Esc doing nothing.
#pragma once

#include "panels/panel_buttons.h"
#include "platform/ui/dialog.h"
#include "skin/bitmap_slider.h"

constexpr UINT IDB_PANEL_BACKGROUND = 489;
constexpr UINT IDB_SLIDER_GROOVE = 274;
constexpr UINT IDB_THUMB_DISABLED = 276;
constexpr UINT IDB_THUMB_ENABLED = 277;
constexpr int kPanelX = 5;
constexpr int kPanelY = 920;

// Grey RGB(150, 150, 150), Arial of height 14, on the panel's own face.
constexpr COLORREF kPanelLabelColour = RGB(150, 150, 150);

struct PanelLabel {
  UINT id;           // the static whose place the text takes
  const char* text;
  UINT align;        // DT_LEFT, DT_CENTER or DT_RIGHT; always vertically centred
};

// A slider's thumb alone (no dragged thumb) and its state: the blue 277 while it may be used, the
// grey 276 while not. Nothing for a slider without a window.
void ShowSliderEnabled(CBitmapSlider& slider, BOOL enabled);

class CPanelDlg : public CDialog {
 public:
  CPanelDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

  // Set by the main dialog before it creates the panel.
  HWND m_hNotifyWnd = nullptr;
  void SetNotifyWindow(HWND h) { m_hNotifyWnd = h; }

  // As a child of the main window, from the panel's template.
  BOOL CreatePanel(CWnd* mainWnd) { return Create(TemplateId(), mainWnd); }

  BOOL OnEraseBkgnd(CDC* dc) override;
  // Enter and Esc never close a panel.
  void OnOK() override {}
  void OnCancel() override {}

 protected:
  // Loads the background, moves the panel to (5, 920) with the background's size and shows the
  // panel only where the background is copied (from 5 pixels in, all but the last 10 rows); the
  // main window's own face shows around that.
  void InitFace();
  // After the background: labels and whatever else the panel draws on its face.
  virtual void DrawFace(CDC* dc) { (void)dc; }
  void DrawLabels(CDC* dc, const PanelLabel* labels, int count);
  // One text in the label style, in a rectangle of the panel.
  static void DrawLabelText(CDC* dc, const char* text, RECT r, UINT align);
  // The rectangle of a child control in the panel.
  bool ControlRect(UINT id, RECT* r) const;

  // The slider that takes the template control's place, moved to (x, y): groove 274, grey thumb 276
  // with the blue 277 while dragged, see-through in each picture's top-left colour.
  BOOL InitSlider(CBitmapSlider& slider, UINT id, int x, int y, int minimum, int maximum, int position);

  CBitmap m_background;
};
