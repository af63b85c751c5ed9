/*
 * Offers the motion detection and area edit toggles and a sensitivity slider, and passes the
 * operator's choices on as messages. The keys carry their on and off messages in
 * kMotionDetectionKeys, and WindowProc posts the slider's position. The panel starts disabled; the
 * Show, Enable and Disable methods then set its state from outside.
 */
#include "panels/motion_detection_panel.h"

#include <iterator>

#include "common/messages.h"

namespace {

using K = KeyAction;

const PanelKeySpec kMotionDetectionKeys[CTabMotionDetectionButtons::kKinds] = {
    {20, 16, 537, 535, 534, 536, K::Toggle, {UM_MOTION_DETECTION_ON}, {UM_MOTION_DETECTION_OFF}, 537, true},
    {110, 16, 574, 575, 572, 573, K::Toggle, {UM_MOTION_AREA_EDIT_ON}, {UM_MOTION_AREA_EDIT_OFF}, 574, true},
};

const PanelLabel kMotionDetectionLabels[] = {
    {1090, "Sensitivity", DT_CENTER}, {1091, "-", DT_LEFT}, {1089, "+", DT_LEFT}};

constexpr int kSensitivityStart = 4;

}  // namespace

CTabMotionDetectionButtons::CTabMotionDetectionButtons() : CPanelButton(kMotionDetectionKeys, kKinds) {}

BOOL CTabMotionDetectionDlg::OnInitDialog() {
  CPanelDlg::OnInitDialog();
  InitFace();
  for (int k = 0; k < CTabMotionDetectionButtons::kKinds; ++k)
    m_buttons[k].CreateKey(this, m_hNotifyWnd, k);
  // The slider runs from 0 to 7 and starts at 4. It and the keys must exist before DisableControls
  // touches them.
  InitSlider(m_sensitivity, IDC_SENSITIVITY, 210, 25, 0, 7, kSensitivityStart);
  DisableControls();
  return TRUE;
}

void CTabMotionDetectionDlg::DrawFace(CDC* dc) {
  DrawLabels(dc, kMotionDetectionLabels, int(std::size(kMotionDetectionLabels)));
}

LRESULT CTabMotionDetectionDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The position travels in wParam, so the receiver need not read the slider.
  if (message == UM_SLIDER_CHANGED && wParam == IDC_SENSITIVITY)
    ::PostMessage(m_hNotifyWnd, UM_MOTION_SENSITIVITY, WPARAM(m_sensitivity.GetPos()), 0);
  return CPanelDlg::WindowProc(message, wParam, lParam);
}

void CTabMotionDetectionDlg::EnableSensitivity(BOOL enable) { ShowSliderEnabled(m_sensitivity, enable); }

// The button number is also its kind, as OnInitDialog creates them in that order; a number out of
// range does nothing. The key ends up enabled even if it was disabled before.
void CTabMotionDetectionDlg::ShowButtonOff(int button) {
  if (button < 0 || button >= CTabMotionDetectionButtons::kKinds) return;
  m_buttons[button].ShowReleased();
  m_buttons[button].EnableWindow(TRUE);
}

void CTabMotionDetectionDlg::ShowButtonOn(int button) {
  if (button < 0 || button >= CTabMotionDetectionButtons::kKinds) return;
  m_buttons[button].ShowPressed();
  m_buttons[button].EnableWindow(TRUE);
}

// Asks for neither the released nor the pressed look; ShowButtonOff and ShowButtonOn choose
// between those.
void CTabMotionDetectionDlg::EnableControls() {
  for (auto& b : m_buttons) b.EnableWindow(TRUE);
  ShowSliderEnabled(m_sensitivity, TRUE);
}

void CTabMotionDetectionDlg::DisableControls() {
  for (auto& b : m_buttons) b.ShowDisabled();
  ShowSliderEnabled(m_sensitivity, FALSE);
}
