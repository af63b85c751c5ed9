/*
 * Lets the operator choose the record folder, the drives, the disk margin and the deleting of old
 * files, and draws the selected drive's space as a pie. OnSelChangeDrive is the centre of it: a
 * change of drive or margin leads there, it computes m_chart, sets the texts and invalidates the
 * page, and OnPaint draws from the stored chart. Changes stay in the page's members and controls
 * until OnOK writes them.
 */
#include "panels/setup/recording_setup_page.h"

#include <cctype>

#include "common/messages.h"
#include "panels/setup/drive_select_dlg.h"
#include "panels/setup/pie_chart.h"
#include "platform/disk/disk.h"
#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "platform/ui/file_dialog.h"
#include "video/record_settings.h"

namespace {

CControl* Control(const CWnd* page, UINT id) { return dynamic_cast<CControl*>(page->GetDlgItem(id)); }

// Tells a drive list such as "HDD:C,D" from an ordinary folder, in upper or lower case. The three
// letters are copied first because MakeUpper changes the string it is called on.
bool StartsWithHdd(const CString& folder) {
  return folder.GetLength() >= 3 && CString(folder.Left(3)).MakeUpper() == "HDD";
}

// The inside of a control's rectangle in the page, within its frame.
CRect InsideOf(const CWnd* page, UINT id) {
  CRect r;
  if (CWnd* w = page->GetDlgItem(id)) {
    RECT in, screen;
    w->GetClientRect(&in);
    w->GetWindowRect(&screen);
    // The position comes from the window rectangle, brought into the page's coordinates; the size
    // comes from the client rectangle, whose own corner is 0, 0.
    POINT tl{screen.left, screen.top};
    page->ScreenToClient(&tl);
    r = CRect(tl.x, tl.y, tl.x + in.right, tl.y + in.bottom);
    r.left += 2;
    r.top += 2;
    r.right -= 2;
    r.bottom -= 2;
  }
  return r;
}

}  // namespace

// Letters "CD" give "HDD:C,D"; no letters give "HDD:".
CString HddFolderText(const CString& letters) {
  CString text = "HDD:";
  for (int i = 0; i < letters.GetLength(); ++i) {
    if (i > 0) text += ',';
    text += letters[i];
  }
  return text;
}

// "HDD:C,D" and E give "HDD:C,D,E", and "HDD" without a colon gives "HDD:E". A letter already
// listed, in either case, returns the text unchanged.
CString AddDriveToFolder(const CString& folder, char letter) {
  const int colon = folder.Find(':');
  CString list = colon >= 0 ? folder.Mid(colon + 1) : CString();
  list.Trim();
  // A letter counts as listed only when it stands alone between commas or the ends of the list, so
  // one inside a longer word does not match.
  for (int i = 0; i < list.GetLength(); ++i)
    if (std::toupper(static_cast<unsigned char>(list[i])) == std::toupper(static_cast<unsigned char>(letter)) &&
        (i + 1 == list.GetLength() || list[i + 1] == ',') && (i == 0 || list[i - 1] == ','))
      return folder;
  CString text = colon >= 0 ? folder.Left(colon + 1) : CString("HDD:");
  text += list;
  // A list that already ends in a comma gets no second one: "HDD:C," and D give "HDD:C,D".
  if (!list.IsEmpty() && list[list.GetLength() - 1] != ',') text += ',';
  text += letter;
  return text;
}

void CSliderDiskMargin::OnLButtonUp(UINT flags, CPoint point) {
  // Posted rather than sent, so the page does not work on the chart in the middle of the slider's
  // handling of the button release.
  if (m_owner) m_owner->PostMessage(UM_DISK_MARGIN_CHANGED, 0, 0);
  CSliderCtrl::OnLButtonUp(flags, point);
}

CRecordingSetupDlg::CRecordingSetupDlg()
    : CPropertyPage(IDD_RECORDING_SETUP), m_queryDriveSpace(QueryDriveRootSpace) {}

BOOL CRecordingSetupDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SubclassDlgItem(IDC_RECORD_DRIVE, &m_driveList);
  SubclassDlgItem(IDC_DISK_MARGIN, &m_diskMargin);
  if (CControl* b = Control(this, IDC_BROWSE_FOLDER)) b->SetIcon(IDI_BROWSE_FOLDER);
  if (CControl* b = Control(this, IDC_SELECT_DRIVES)) b->SetIcon(IDI_SELECT_DRIVES);
  m_diskMargin.SetRange(0, kDiskMarginPositions, FALSE);
  m_diskMargin.m_owner = this;

  CString folder = ReadRecordFolderSetting();
  CString letters = ReadRecordDriveSetting();
  if (letters.IsEmpty()) {
    const std::vector<DriveLetter> drives = m_drives ? m_drives() : std::vector<DriveLetter>();
    // Without a drive there is nothing to show, and nothing is written when the page goes.
    if (drives.empty()) return TRUE;
    letters = CString(drives.front().letter);
    // The folder text names the drives too, so the letter taken as the default is added there to
    // keep the two in step.
    if (StartsWithHdd(folder)) folder = AddDriveToFolder(folder, drives.front().letter);
  }
  const DWORD margin = ReadDiskMarginSetting();
  const DWORD deleteOld = ReadDeleteOldFilesSetting();

  m_folder = folder;
  m_driveLetters = letters;
  ListDrives();
  m_diskMargin.SetPos(int(margin));
  m_diskMargin.Invalidate();
  m_deleteOldFiles = deleteOld;
  // Set only once the members hold what was read, since OnOK takes it as leave to write them back.
  settingsRead_ = true;
  // Reads the drive selection and the slider position, so it has to come after ListDrives and
  // SetPos.
  OnSelChangeDrive();
  ToControls();
  return TRUE;
}

void CRecordingSetupDlg::ListDrives() {
  m_driveList.ResetContent();
  // The entries follow the order of m_driveLetters, because OnSelChangeDrive uses the selected
  // index to look up the letter there.
  for (int i = 0; i < m_driveLetters.GetLength(); ++i) m_driveList.AddString(DriveRoot(m_driveLetters[i]));
  // This entry only fills the box: m_driveLetters stays empty, so index 0 finds no letter and the
  // texts say "n/a".
  if (m_driveLetters.IsEmpty()) m_driveList.AddString("C:\\");
  m_driveList.SetCurSel(0);
}

void CRecordingSetupDlg::ToControls() {
  SetDlgItemText(IDC_RECORD_FOLDER, m_folder);
  if (CControl* c = Control(this, IDC_DELETE_OLD_FILES)) c->SetCheck(m_deleteOldFiles ? BST_CHECKED : BST_UNCHECKED);
}

void CRecordingSetupDlg::FromControls() {
  m_folder = GetDlgItemText(IDC_RECORD_FOLDER);
  if (CControl* c = Control(this, IDC_DELETE_OLD_FILES)) m_deleteOldFiles = c->GetCheck() == BST_CHECKED ? 1 : 0;
}

void CRecordingSetupDlg::OnSelChangeDrive() {
  const int index = m_driveList.GetCurSel();
  // A drive entry without a letter behind it has no space to show.
  bool queried = false;
  uint64_t total = 0, free = 0;
  // The query fills in free before total, while ComputeDiskChart takes total before free.
  if (index >= 0 && index < m_driveLetters.GetLength() && m_queryDriveSpace)
    queried = m_queryDriveSpace(DriveRoot(m_driveLetters[index]), &free, &total);
  m_chart = ComputeDiskChart(queried, total, free, m_diskMargin.GetPos());
  m_usedAngle = m_chart.usedAngle;
  m_marginAngle = m_chart.marginAngle;
  m_freeAngle = m_chart.freeAngle;
  SetDlgItemText(IDC_DISK_SPACE, m_chart.diskText);
  SetDlgItemText(IDC_USED_SPACE, m_chart.usedText);
  SetDlgItemText(IDC_FREE_SPACE, m_chart.freeText);
  SetDlgItemText(IDC_MARGIN_SPACE, m_chart.marginText);
  SetDlgItemText(IDC_DISK_MARGIN_TEXT, m_chart.sliderText);
  Invalidate();
}

void CRecordingSetupDlg::OnPaint() {
  CPaintDC dc(this);
  const struct {
    UINT id;
    COLORREF colour;
  } swatches[] = {{IDC_USED_SWATCH, kUsedColour}, {IDC_FREE_SWATCH, kFreeColour}, {IDC_MARGIN_SWATCH, kMarginColour}};
  for (const auto& s : swatches) dc.FillSolidRect(InsideOf(this, s.id), s.colour);

  RECT box{};
  if (!GetDlgItemRect(IDC_RECORDING_SIZE, &box)) return;
  // The pie's centre lies a quarter of the way across the box and halfway down: a box 200 wide
  // starting at 10 puts x at 60.
  const short x = short(box.left + (box.right - box.left) / 4), y = short(box.top + (box.bottom - box.top) / 2);
  if (!m_chart.known) {
    CPieChart unknown(x, y, kPieRadius, kUnknownColour, &dc);
    unknown.Draw();
    CRect r(x - kPieRadius, y - kPieRadius, x + kPieRadius, y + kPieRadius);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.DrawText("n/a", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  // The used space is the disc's background and needs no slice of its own. For 100 GB with 40 used
  // and the slider at 20, the angles are 144 used, 213 free and 3 margin: free runs from 144 to
  // 357 and margin from there to 360. With no free angle, the whole disc stays in the used colour.
  CPieChart pie(x, y, kPieRadius, kUsedColour, &dc);
  if (m_freeAngle != 0) {
    pie.AddSlice(m_usedAngle, m_usedAngle + m_freeAngle, kFreeColour);
    if (m_marginAngle != 0)
      pie.AddSlice(m_usedAngle + m_freeAngle, m_usedAngle + m_freeAngle + m_marginAngle, kMarginColour);
  }
  pie.Draw();
}

void CRecordingSetupDlg::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  // Recomputed on each scroll message, so the texts and the pie follow the slider while it moves.
  OnSelChangeDrive();
  CPropertyPage::OnHScroll(code, pos, bar);
}

LRESULT CRecordingSetupDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == UM_DISK_MARGIN_CHANGED) {
    OnSelChangeDrive();
    return 0;
  }
  return CPropertyPage::WindowProc(message, wParam, lParam);
}

BOOL CRecordingSetupDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == IDC_RECORD_DRIVE && code == CBN_SELCHANGE) {
    OnSelChangeDrive();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDC_BROWSE_FOLDER) {
    OnBrowseFolder();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDC_SELECT_DRIVES) {
    OnSelectDrives();
    return TRUE;
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}

void CRecordingSetupDlg::OnBrowseFolder() {
  // Picks up a folder typed by hand and a tick not yet saved; the ToControls at the end would
  // otherwise put the older values back.
  FromControls();
  // A drive list is no folder to start from.
  const CString start = StartsWithHdd(m_folder) ? CString() : m_folder;
  CString chosen;
  if (!RunFolderDialog(this, "", start, &chosen)) return;
  // A path too long for the settings is refused whole, and the folder shown before stays.
  if (chosen.GetLength() > int(kTextSettingMaxChars)) {
    CString text;
    text.Format(kFolderTooLongMessage, int(kTextSettingMaxChars));
    MessageBox(text, nullptr, MB_OK | MB_ICONWARNING);
    return;
  }
  m_folder = chosen;
  ToControls();
}

void CRecordingSetupDlg::OnSelectDrives() {
  FromControls();
  CDriveSelectDlg dlg(this);
  dlg.m_drives = m_drives;
  // The dialog takes single letters and hands back roots such as "D:\", so only the first
  // character of each is taken below.
  for (int i = 0; i < m_driveLetters.GetLength(); ++i) dlg.m_driveList.AddTail(CString(m_driveLetters[i]));
  if (dlg.DoModal() != IDOK) return;
  CString letters;
  dlg.m_driveList.ForEach(0, [&](const CString& root) {
    if (!root.IsEmpty()) letters += root[0];
  });
  // Nothing chosen (no drive to offer) leaves the drives and the folder as they were.
  if (letters.IsEmpty()) return;
  m_driveLetters = letters;
  ListDrives();
  // Choosing drives replaces whatever folder was there by the matching drive list.
  m_folder = HddFolderText(m_driveLetters);
  ToControls();
  // Selecting an entry from code sends no CBN_SELCHANGE, so the chart has to be brought up to date
  // here.
  OnSelChangeDrive();
}

void CRecordingSetupDlg::OnOK() {
  // False when the page opened without any drive; the members then hold nothing read from the
  // settings and must not overwrite them.
  if (!settingsRead_) return;
  FromControls();
  const int position = m_diskMargin.GetPos();
  // The margin goes two ways: in kilobytes into m_channelMargin, and as the slider's position into
  // the settings.
  m_channelMargin = DiskMarginKB(position);
  WriteRecordSettings(m_folder, m_driveLetters, position, m_deleteOldFiles);
}
