// CDriveSelectDlg ("Select Drive"): the local disks by drive letter, each with a box to tick;
// the ticked ones become the record drives. Each item shows the drive's root ("D:\") and the
// folder that letter stands for on this machine.
#pragma once

#include <functional>
#include <vector>

#include "common/locked_list.h"
#include "platform/core/cstring.h"
#include "platform/disk/disk.h"
#include "platform/ui/dialog.h"
#include "platform/ui/list_ctrl.h"

using CLockedStringList = CLockedList<CString>;

constexpr UINT IDD_DRIVE_SELECT = 498;
constexpr UINT IDC_DRIVE_LIST = 1072;

// A drive letter's root as the settings and the lists name it: "C:\".
CString DriveRoot(char letter);

class CDriveSelectDlg : public CDialog {
 public:
  explicit CDriveSelectDlg(CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;

  // On entry one single-letter text per drive chosen before; after OK one root ("C:\") per
  // drive chosen, in the list's order.
  CLockedStringList m_driveList;
  CListCtrl m_list;
  // The drives offered (this machine's unless a test gives others).
  std::function<std::vector<DriveLetter>()> m_drives = SystemDriveLetters;

 private:
  std::vector<char> letters_;  // of the items, in order
};
