// The Motion Tracking panel: one toggle that switches the server's motion tracking on and off.
#pragma once

#include "panels/panel_face.h"

constexpr UINT IDD_MOTION_TRACKING_PANEL = 534;

class CTabMotionTrackingButtons : public CPanelButton {
 public:
  CTabMotionTrackingButtons();
};

class CTabMotionTrackingDlg : public CPanelDlg {
 public:
  explicit CTabMotionTrackingDlg(CWnd* parent = nullptr) : CPanelDlg(IDD_MOTION_TRACKING_PANEL, parent) {}

  BOOL OnInitDialog() override;

  // Enabled and redrawn with the picture it has; nothing before the key's window exists.
  void EnableButton();
  // The disabled picture; disabled and redrawn once the key's window exists.
  void DisableButton();
  // The disabled picture and disabled, not redrawn (once, while the main dialog starts).
  void ResetButton();

  CTabMotionTrackingButtons m_button;
};
