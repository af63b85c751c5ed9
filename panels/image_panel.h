// The Image panel: six stream settings of the current channel's server (resolution, camera flip,
// pan/tilt direction, rate control mode, quality, bit rate), each a bitmap slider with a tool tip
// naming its value. A slider let go posts UM_IMAGE_SETTING; the main dialog decides whether a
// command goes out. The main dialog and the replies set and enable the sliders.
#pragma once

#include "panels/panel_face.h"
#include "platform/ui/tooltip.h"

constexpr UINT IDD_IMAGE_PANEL = 278;
constexpr UINT IDC_RESOLUTION = 1013;
constexpr UINT IDC_CAMERA_FLIP = 1014;
constexpr UINT IDC_PT_DIRECTION = 1015;
constexpr UINT IDC_RATE_CONTROL = 1016;
constexpr UINT IDC_QUALITY = 1017;
constexpr UINT IDC_BIT_RATE = 1018;
constexpr int kImageSettings = 6;

class CTabImageDlg : public CPanelDlg {
 public:
  explicit CTabImageDlg(CWnd* parent = nullptr) : CPanelDlg(IDD_IMAGE_PANEL, parent) {}

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // Every slider at 0 (quality and bit rate clamp to 1), disabled, with the grey thumb alone.
  void DisableSettings();
  // The slider of a control id 1013 to 1018 (null for another id), and its position set.
  CBitmapSlider* Setting(UINT id);
  void SetSetting(UINT id, int position);
  // Enabled with the blue thumb, or disabled with the grey one.
  void EnableSetting(UINT id, BOOL enable);
  // The tool tip text of a slider, as last set.
  CString TipText(UINT id) const;

  CBitmapSlider m_sliders[kImageSettings];  // 1013 to 1018 in order
  CToolTipCtrl m_tips[kImageSettings];

 protected:
  void DrawFace(CDC* dc) override;
};
