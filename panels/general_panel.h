// The General panel: connect and disconnect, on-screen texts, the four event lists, setup and exit.
// It does nothing itself: every key posts to the main dialog, which acts and later sets the looks.
#pragma once

#include "panels/panel_face.h"

constexpr UINT IDD_GENERAL_PANEL = 145;

class CTabGeneralButtons : public CPanelButton {
 public:
  enum Kind { kConnect = 0, kConnectAll, kDisconnectAll, kOsd, kSensorAlarmList, kMotionDetectionList, kSetup, kExit,
              kRecordList, kMotionTrackingList, kKinds };
  CTabGeneralButtons();
};

class CTabGeneralDlg : public CPanelDlg {
 public:
  explicit CTabGeneralDlg(CWnd* parent = nullptr) : CPanelDlg(IDD_GENERAL_PANEL, parent) {}

  BOOL OnInitDialog() override;

  // The key of a kind (the buttons are kept in their creation order).
  CTabGeneralButtons& Key(int kind);
  // Created in this order of kinds.
  static constexpr int kOrder[CTabGeneralButtons::kKinds] = {0, 1, 2, 7, 3, 4, 5, 6, 8, 9};
  CTabGeneralButtons m_buttons[CTabGeneralButtons::kKinds];
};
