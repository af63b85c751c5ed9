/*
 * Gives the address book's skinned buttons their pictures and click messages. CServerManagerButton
 * looks both up in one table by its role, while CSiteOkButton has them fixed. Hovering goes
 * through HoverMove and HoverTick of the base class, and a click notifies m_hNotifyWnd on the
 * button-down, not on the release.
 */
#include "panels/address_book/manager_buttons.h"

#include "common/messages.h"

namespace {

struct RolePictures {
  UINT normal, hover, pressed, message;
};

// Indexed by ManagerButtonRole, so the rows must keep the order of that enum: role 4,
// MANAGER_CANCEL, gives pictures 203, 201 and 202 and the message UM_MANAGER_CANCEL.
constexpr RolePictures kRoles[6] = {
    {191, 189, 190, UM_MANAGER_ADD},        {194, 192, 193, UM_MANAGER_DELETE},
    {197, 195, 196, UM_MANAGER_PROPERTIES}, {200, 198, 199, UM_MANAGER_CONNECT},
    {203, 201, 202, UM_MANAGER_CANCEL},     {211, 209, 210, UM_GROUP_ADD_OK},
};

// A role outside 0 to 5 gets row 0, the Add button, so the lookup cannot run past the table.
const RolePictures& Of(int role) { return kRoles[(role >= 0 && role < 6) ? role : 0]; }

}  // namespace

UINT CServerManagerButton::NormalPicture() const { return Of(m_role).normal; }
UINT CServerManagerButton::HoverPicture() const { return Of(m_role).hover; }
UINT CServerManagerButton::PressedPicture() const { return Of(m_role).pressed; }
UINT CServerManagerButton::Message() const { return Of(m_role).message; }

void CServerManagerButton::ShowReleased() {
  if (m_role == MANAGER_ADD) SetPicture(NormalPicture());
  CVuroButtons::ShowReleased();
}

void CServerManagerButton::ShowPressed() {
  SetPicture(PressedPicture());
  CVuroButtons::ShowPressed();
}

void CServerManagerButton::ShowNormal() {
  SetPicture(NormalPicture());
  RedrawNow();
}

void CServerManagerButton::OnMouseMove(UINT, CPoint point) { HoverMove(point, HoverPicture(), true); }

void CServerManagerButton::OnTimer(UINT id) {
  if (id == TIMER_HOVER) HoverTick(NormalPicture(), true);
}

void CServerManagerButton::OnLButtonDown(UINT, CPoint) {
  m_pressed = TRUE;
  // The resting flag never leaves 1 here, so every click posts.
  if (m_resting) {
    SetPicture(PressedPicture());
    if (m_hNotifyWnd) Notify(Message());
  }
  RedrawNow();
}

void CServerManagerButton::OnDestroy() {
  CVuroButtons::OnDestroy();
  KillTimer(TIMER_PRESS_FLASH);
}

void CSiteOkButton::ShowReleased() {
  m_pressed = FALSE;
  m_moved = FALSE;
  SetPicture(kNormal);
  RedrawNow();
}

void CSiteOkButton::OnMouseMove(UINT, CPoint point) { HoverMove(point, kHover, true); }

void CSiteOkButton::OnTimer(UINT id) {
  if (id == TIMER_HOVER) HoverTick(kNormal, true);
}

void CSiteOkButton::OnLButtonDown(UINT, CPoint) {
  // Unlike the manager's buttons, this one does not ask the resting flag before it notifies.
  if (m_hNotifyWnd) Notify(UM_SITE_DIALOG_OK);
  m_pressed = TRUE;
  SetPicture(kPressed);
  RedrawNow();
}

void CSiteOkButton::OnDestroy() {
  CVuroButtons::OnDestroy();
  KillTimer(TIMER_PRESS_FLASH);
}
