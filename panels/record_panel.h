// The Record panel: manual recording of the current channel, record all, stop all, the schedule
// dialog and a snapshot. Its keys post to the main dialog, which sets their looks.
#pragma once

#include "panels/panel_face.h"

constexpr UINT IDD_RECORD_PANEL = 267;

class CTabRecordButtons : public CPanelButton {
 public:
  enum Kind { kRecord = 0, kRecordAll, kStopAll, kSchedule, kSnapshot, kKinds };
  CTabRecordButtons();
};

class CTabRecordDlg : public CPanelDlg {
 public:
  explicit CTabRecordDlg(CWnd* parent = nullptr) : CPanelDlg(IDD_RECORD_PANEL, parent) {}

  BOOL OnInitDialog() override;

  // Manual recording, record all, stop all and snapshot disabled with their disabled pictures; the
  // schedule key is left as it is.
  void DisableButtons();
  // All four enabled with their normal pictures; the recording toggle also shown released.
  void EnableButtons();
  // While the current channel is not connected: record all and stop all enabled, manual recording
  // and snapshot disabled.
  void EnableAllChannelButtons();

  CTabRecordButtons m_buttons[CTabRecordButtons::kKinds];  // index = kind
};
