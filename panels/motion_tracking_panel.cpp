/*
 * Builds the panel's one toggle key from a single-row table and lets the owner set its look and
 * enabled state from outside, while presses run through the shared key code.
 */
#include "panels/motion_tracking_panel.h"

#include "common/messages.h"

namespace {

const PanelKeySpec kMotionTrackingKeys[1] = {
    {20, 16, 581, 582, 579, 580, KeyAction::Toggle, {UM_MOTION_TRACKING_ON}, {UM_MOTION_TRACKING_OFF}, 581, true},
};

}  // namespace

CTabMotionTrackingButtons::CTabMotionTrackingButtons() : CPanelButton(kMotionTrackingKeys, 1) {}

BOOL CTabMotionTrackingDlg::OnInitDialog() {
  CPanelDlg::OnInitDialog();
  InitFace();
  m_button.CreateKey(this, m_hNotifyWnd, 0);
  m_button.ShowDisabled();
  return TRUE;
}

void CTabMotionTrackingDlg::EnableButton() {
  if (!m_button.GetSafeHwnd()) return;
  m_button.EnableWindow(TRUE);
  m_button.Invalidate();
}

void CTabMotionTrackingDlg::DisableButton() {
  // The picture is set ahead of the window check, so a key without a window still takes its
  // disabled look.
  m_button.ShowPicture(m_button.Spec().disabled);
  if (!m_button.GetSafeHwnd()) return;
  m_button.EnableWindow(FALSE);
  m_button.Invalidate();
}

void CTabMotionTrackingDlg::ResetButton() {
  m_button.LoadBitmaps(m_button.Spec().disabled);
  m_button.EnableWindow(FALSE);
}
