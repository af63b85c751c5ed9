/*
 * Ties an alarm kind's switch to its grid. The page opens with the box and the grid's enabled
 * state taken from the grid's table, a click on the box changes that table alone, and OK has the
 * grid save the table with the switch in it.
 */
#include "panels/setup/alarm_setup_pages.h"

// The derived pages pass the address of a member that is not yet constructed here, so the pointer
// may be stored but not used.
CAlarmSetupPage::CAlarmSetupPage(UINT templateId, CAlarmComboGrid* grid) : CPropertyPage(templateId), grid_(grid) {}

BOOL CAlarmSetupPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SubclassDlgItem(IDC_ALARM_GRID, grid_);
  grid_->Initialise();
  const bool on = grid_->Table().on != 0;
  if (auto* box = dynamic_cast<CControl*>(GetDlgItem(IDC_ALARM_ENABLED))) box->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
  grid_->EnableWindow(on);
  return TRUE;
}

void CAlarmSetupPage::OnEnabled() {
  auto* box = dynamic_cast<CControl*>(GetDlgItem(IDC_ALARM_ENABLED));
  const bool on = box && box->GetCheck() == BST_CHECKED;
  // Only the switch changes: a list still open over a cell is put away without its choice.
  grid_->HideLists();
  grid_->Table().on = on ? 1 : 0;
  grid_->EnableWindow(on);
}

void CAlarmSetupPage::OnOK() { grid_->Save(); }

BOOL CAlarmSetupPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDC_ALARM_ENABLED && HIWORD(wParam) == BN_CLICKED) {
    OnEnabled();
    return TRUE;
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}
