// The skinned buttons of the address book's dialogs: the server manager's five (and the group
// dialog's OK), and the site dialog's OK. Each posts its message to its notify window.
#pragma once

#include "skin/skinned_buttons.h"

enum ManagerButtonRole {
  MANAGER_ADD = 0,
  MANAGER_DELETE = 1,
  MANAGER_PROPERTIES = 2,
  MANAGER_CONNECT = 3,
  MANAGER_CANCEL = 4,   // also the group dialog's Cancel
  GROUP_DIALOG_OK = 5,
};

class CServerManagerButton : public CVuroButtons {
 public:
  void SetRole(int role) { m_role = role; }
  int Role() const { return m_role; }

  UINT NormalPicture() const;
  UINT HoverPicture() const;
  UINT PressedPicture() const;
  UINT Message() const;

  void ShowReleased() override;
  void ShowPressed() override;
  // The normal picture again after the dialog acted on the click; the pressed flag stays.
  void ShowNormal();

  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;

 private:
  int m_role = 0;
};

class CSiteOkButton : public CVuroButtons {
 public:
  static constexpr UINT kHover = 165;
  static constexpr UINT kPressed = 166;
  static constexpr UINT kNormal = 167;

  // Pressed and moved flags cleared, the normal picture; the resting flag is left as it is.
  void ShowReleased() override;

  void OnMouseMove(UINT flags, CPoint point) override;
  void OnTimer(UINT id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnDestroy() override;
};
