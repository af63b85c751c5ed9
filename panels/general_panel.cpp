/*
 * Creates the General panel's keys from one table and finds them again by kind. kGeneralKeys is
 * indexed by kind, while m_buttons follows the creation order in kOrder, so an index into one does
 * not serve for the other.
 */
#include "panels/general_panel.h"

#include "common/messages.h"

namespace {

using K = KeyAction;

// By kind. What ShowReleased shows is the last column but one (0 keeps the picture).
const PanelKeySpec kGeneralKeys[CTabGeneralButtons::kKinds] = {
    {20, 16, 150, 148, 147, 0, K::Toggle, {UM_SERVER_MANAGER_CONNECT}, {UM_DISCONNECT_CHANNEL}, 149, true},
    {61, 16, 153, 152, 154, 0, K::Flash, {UM_CONNECT_ALL}, {}, 151, true},
    {94, 16, 158, 157, 155, 0, K::Flash, {UM_DISCONNECT_ALL}, {}, 156, true},
    {133, 16, 174, 172, 171, 0, K::Toggle, {UM_OSD_ON}, {UM_OSD_OFF}, 173, true},
    {206, 16, 513, 512, 511, 0, K::Flash, {UM_OPEN_SENSOR_ALARM_LIST}, {}, 513, true},
    {239, 16, 510, 509, 508, 0, K::Flash, {UM_OPEN_MOTION_DETECTION_LIST}, {}, 510, true},
    {310, 16, 186, 183, 182, 185, K::Flash, {UM_OPEN_SETUP}, {UM_SETUP_BUTTON_OFF}, 186, true},
    {348, 16, 162, 160, 159, 0, K::Flash, {UM_EXIT_REQUEST}, {}, 0, true},
    {173, 16, 563, 564, 562, 0, K::Flash, {UM_OPEN_RECORD_LIST}, {UM_RECORD_LIST_BUTTON_OFF}, 563, true},
    {272, 16, 570, 569, 571, 0, K::Flash, {UM_OPEN_MOTION_TRACKING_LIST}, {UM_MOTION_TRACKING_LIST_BUTTON_OFF}, 570,
     true},
};

}  // namespace

CTabGeneralButtons::CTabGeneralButtons() : CPanelButton(kGeneralKeys, kKinds) {}

BOOL CTabGeneralDlg::OnInitDialog() {
  CPanelDlg::OnInitDialog();
  InitFace();
  for (int i = 0; i < CTabGeneralButtons::kKinds; ++i)
    m_buttons[i].CreateKey(this, m_hNotifyWnd, kOrder[i]);
  return TRUE;
}

// Searches by m_kind because position and kind differ: m_buttons[3] is created as kind 7, kExit,
// and kOsd sits at index 4. A kind that is not found gives the first button, so a wrong argument
// acts on that key instead of failing.
CTabGeneralButtons& CTabGeneralDlg::Key(int kind) {
  for (auto& b : m_buttons)
    if (b.m_kind == kind) return b;
  return m_buttons[0];
}
