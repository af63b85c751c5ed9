/*
 * Creates the recording keys from a table by kind and enables or disables them in groups. Presses
 * run through the shared key code to the notify window.
 */
#include "panels/record_panel.h"

#include "common/messages.h"

namespace {

using K = KeyAction;

// By kind.
const PanelKeySpec kRecordKeys[CTabRecordButtons::kKinds] = {
    {20, 16, 266, 264, 252, 265, K::Toggle, {UM_MANUAL_RECORD_ON}, {UM_MANUAL_RECORD_OFF}, 266, true},
    {53, 16, 256, 255, 257, 253, K::Flash, {UM_RECORD_ALL}, {}, 256, true},
    {86, 16, 259, 258, 260, 254, K::Flash, {UM_STOP_ALL_RECORDING}, {}, 259, true},
    {125, 16, 271, 270, 268, 269, K::Flash, {UM_OPEN_SCHEDULE_RECORD}, {}, 271, true},
    {158, 16, 263, 261, 272, 262, K::Flash, {UM_SNAPSHOT}, {}, 263, true},
};

}  // namespace

CTabRecordButtons::CTabRecordButtons() : CPanelButton(kRecordKeys, kKinds) {}

BOOL CTabRecordDlg::OnInitDialog() {
  CPanelDlg::OnInitDialog();
  InitFace();
  for (int k = 0; k < CTabRecordButtons::kKinds; ++k) m_buttons[k].CreateKey(this, m_hNotifyWnd, k);
  // CreateKey gives the keys their normal pictures, so the disabled ones are set after it; only
  // the schedule key is left as created.
  DisableButtons();
  return TRUE;
}

void CTabRecordDlg::DisableButtons() {
  for (int k : {CTabRecordButtons::kRecord, CTabRecordButtons::kRecordAll, CTabRecordButtons::kStopAll,
                CTabRecordButtons::kSnapshot})
    m_buttons[k].ShowDisabled();
}

void CTabRecordDlg::EnableButtons() {
  CTabRecordButtons& record = m_buttons[CTabRecordButtons::kRecord];
  record.ShowPicture(record.Spec().normal);
  // This also puts the toggle back at rest, so that its next press posts UM_MANUAL_RECORD_ON;
  // ShowEnabled alone would keep the old toggle state.
  record.ShowReleased();
  record.EnableWindow(TRUE);
  for (int k : {CTabRecordButtons::kRecordAll, CTabRecordButtons::kStopAll, CTabRecordButtons::kSnapshot})
    m_buttons[k].ShowEnabled();
}

void CTabRecordDlg::EnableAllChannelButtons() {
  m_buttons[CTabRecordButtons::kRecordAll].ShowEnabled();
  m_buttons[CTabRecordButtons::kStopAll].ShowEnabled();
  // The toggle state survives this; EnableButtons is what resets it.
  m_buttons[CTabRecordButtons::kRecord].ShowDisabled();
  m_buttons[CTabRecordButtons::kSnapshot].ShowDisabled();
}
