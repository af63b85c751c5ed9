/*
 * Offers the drives that m_drives returns and turns the ticks into a list of roots. m_driveList
 * carries the choice both ways: OnInitDialog reads it to set the ticks, and OnOK replaces its
 * contents.
 */
#include "panels/setup/drive_select_dlg.h"

#include <cctype>

namespace {

// Only the list's text is brought to upper case, so the letter passed in must already be upper
// case to match.
bool Holds(const CLockedStringList& list, char letter) {
  bool found = false;
  list.ForEach(0, [&](const CString& text) {
    if (text.GetLength() == 1 && std::toupper(static_cast<unsigned char>(text[0])) == letter) found = true;
  });
  return found;
}

}  // namespace

CString DriveRoot(char letter) { return CString(letter) + ":\\"; }

CDriveSelectDlg::CDriveSelectDlg(CWnd* parent) : CDialog(IDD_DRIVE_SELECT, parent) {}

BOOL CDriveSelectDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SubclassDlgItem(IDC_DRIVE_LIST, &m_list);
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_CHECKBOXES);
  m_list.InsertColumn(0, "", LVCFMT_LEFT, 30);
  letters_.clear();
  for (const DriveLetter& d : m_drives ? m_drives() : std::vector<DriveLetter>()) {
    const CString text = DriveRoot(d.letter) + "   " + d.directory.c_str();
    const int item = m_list.InsertItem(m_list.GetItemCount(), text);
    // A row that could not be inserted gets no letter, which keeps letters_[i] the letter of row i
    // for OnOK.
    if (item < 0) continue;
    letters_.push_back(d.letter);
    m_list.SetCheck(item, Holds(m_driveList, d.letter));
  }
  return TRUE;
}

void CDriveSelectDlg::OnOK() {
  std::vector<CString> ticked;
  for (int i = 0; i < m_list.GetItemCount() && size_t(i) < letters_.size(); ++i)
    if (m_list.GetCheck(i)) ticked.push_back(DriveRoot(letters_[size_t(i)]));
  if (ticked.empty()) {
    // Nothing ticked keeps the drives chosen before.
    m_driveList.ForEach(0, [&](const CString& text) {
      if (!text.IsEmpty()) ticked.push_back(DriveRoot(text[0]));
    });
  }
  // Emptied only now, because the fallback above still reads the earlier choice from it.
  m_driveList.RemoveAll();
  for (const CString& t : ticked) m_driveList.AddTail(t);
  CDialog::OnOK();
}
