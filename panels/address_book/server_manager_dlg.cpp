/*
 * Runs one opening of the address book. OnCreate loads the file into the tree's lists,
 * OnInitDialog builds the tree and the buttons, WindowProc passes button messages to the tree's
 * commands, and OnDestroy writes the lists back. m_bookUnsaved links one opening to the next: a
 * failed save sets it, LoadBook then leaves the file unread, and the next save that succeeds
 * clears it. m_loadMessage carries what the load had to report to OnInitDialog, which shows it as
 * its last step.
 */
#include "panels/address_book/server_manager_dlg.h"

#include <cstdio>

#include "common/messages.h"
#include "panels/address_book/dialog_face.h"
#include "platform/protect/protect.h"
#include "platform/ui/app.h"

namespace {

bool Protect(const std::string& plain, std::string* stored) {
  std::vector<uint8_t> bytes;
  if (!ProtectData(plain, bytes)) return false;
  // Copied by range, so zero bytes in the protected data are kept; on failure *stored is not
  // touched.
  stored->assign(bytes.begin(), bytes.end());
  return true;
}

bool Unprotect(const std::string& stored, std::string* plain) {
  return UnprotectData(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), *plain);
}

constexpr int kButtonX[5] = {28, 56, 84, 152, 214};
constexpr int kButtonY = 220;

}  // namespace

const PasswordProtection& AddressBookProtection() {
  static const PasswordProtection p = {Protect, Unprotect};
  return p;
}

CServerManagerDlg::CServerManagerDlg(CWnd* parent) : CDialog(IDD_SERVER_MANAGER, parent) {
  for (int i = 0; i < 5; ++i) m_buttons[i].SetRole(i);
}

CServerManagerDlg::~CServerManagerDlg() {
  // A window that still exists must go now, while the tree and its lists are alive: OnDestroy
  // saves the book from them, and once the base destructor runs, this class's OnDestroy is no
  // longer called.
  DestroyWindow();
  m_background.DeleteObject();
}

void CServerManagerDlg::LoadBook() {
  m_loadMessage.clear();
  // The file is older than the lists: reading it would undo the edits it could not take.
  if (m_bookUnsaved) return;
  const ServerListLoad load = LoadServerList(kServerListFileName, &m_tree.m_groups, &m_tree.m_sites, AddressBookProtection());
  if (load.result == ListLoad::Damaged) {
    // Kept for the operator, and out of the way of the next save.
    std::string aside;
    if (SetFileAside(kServerListFileName, &aside))
      m_loadMessage = std::string("The address book \"") + kServerListFileName +
                      "\" could not be read. It was kept aside as \"" + aside + "\" and is not used.";
    else
      m_loadMessage = std::string("The address book \"") + kServerListFileName +
                      "\" could not be read and could not be set aside; it is left as it is and is not used.";
  } else if (load.passwordsNotRead > 0) {
    m_loadMessage = std::to_string(load.passwordsNotRead) +
                    " site password(s) of the address book could not be read on this machine; each is kept as "
                    "it is stored until a new one is entered in the site properties.";
  }
}

bool CServerManagerDlg::SaveBook(bool tell) {
  const ListSave saved = SaveServerList(kServerListFileName, m_tree.m_groups, m_tree.m_sites, AddressBookProtection());
  m_bookUnsaved = saved != ListSave::Saved;
  // Without tell, a failure shows only in the result and in m_bookUnsaved.
  if (!m_bookUnsaved || !tell) return !m_bookUnsaved;
  if (saved == ListSave::DamagedFileKept)
    Tell(std::string("The address book could not be saved: \"") + kServerListFileName +
         "\" could not be read and is kept as it is.");
  else
    Tell(std::string("The address book could not be saved to \"") + kServerListFileName + "\"; the file is as it was.");
  return false;
}

void CServerManagerDlg::Tell(const std::string& text) {
  // While the dialog has no visible window of its own, the box belongs to the dialog's owner
  // instead.
  CWnd* owner = Widget() && IsWindowVisible() ? static_cast<CWnd*>(this) : ownerWnd_;
  ShowMessageBox(owner, text.c_str(), nullptr, MB_OK | MB_ICONWARNING);
}

int CServerManagerDlg::OnCreate() {
  // The lists have to be filled before OnInitDialog calls Populate, which builds the tree from
  // them.
  LoadBook();
  return CDialog::OnCreate();
}

BOOL CServerManagerDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadDialogFace(this, &m_background, IDB_SERVER_MANAGER_BACKGROUND);

  // The tree's commands use this handle as the owner of their dialogs, and OnConnect posts to it.
  m_tree.m_hOwnerWnd = GetSafeHwnd();
  if (SubclassDlgItem(IDC_SERVER_TREE, &m_tree)) m_tree.SetWindowPos(nullptr, 28, 35, 227, 179, SWP_NOZORDER);
  m_tree.SetBkColor(RGB(21, 24, 28));
  m_tree.SetTextColor(RGB(220, 226, 232));
  for (int i = 0; i < 5; ++i) {
    CServerManagerButton& b = m_buttons[i];
    b.m_hNotifyWnd = GetSafeHwnd();
    b.CreateAt(this, kButtonX[i], kButtonY, b.NormalPicture(), b.PressedPicture());
  }

  m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
  // The order fixes the image indexes: the group picture goes in first and becomes kGroupImage, 0,
  // and the site picture becomes kSiteImage, 1. White is the mask colour and is drawn transparent.
  for (UINT id : {IDB_TREE_GROUP, IDB_TREE_SITE}) {
    CBitmap picture;
    picture.LoadBitmap(id);
    m_images.Add(&picture, RGB(255, 255, 255));
  }
  m_tree.Populate(&m_images);
  m_tree.SetFocus();

  if (!m_loadMessage.empty()) {
    std::string text;
    // Moved out of the member before the box opens, so the text is shown once and a later opening
    // does not repeat it.
    text.swap(m_loadMessage);
    Tell(text);
  }
  return TRUE;
}

void CServerManagerDlg::OnDestroy() {
  SaveBook();
  CDialog::OnDestroy();
}

LRESULT CServerManagerDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case UM_MANAGER_ADD:
      // With a group highlighted, or nothing at all, Add makes a group. With a site highlighted it
      // makes another site in the same group, because the selected group name is then that site's
      // group.
      if (m_tree.m_groupSelected)
        m_tree.OnNewGroup();
      else
        m_tree.OnNewSite();
      m_buttons[MANAGER_ADD].ShowNormal();
      break;
    case UM_MANAGER_DELETE:
      if (m_tree.m_groupSelected)
        m_tree.OnDeleteGroup();
      else
        m_tree.OnDeleteSite();
      m_buttons[MANAGER_DELETE].ShowNormal();
      break;
    case UM_MANAGER_PROPERTIES:
      if (m_tree.m_groupSelected)
        m_tree.OnGroupProperties();
      else
        m_tree.OnSiteProperties();
      m_buttons[MANAGER_PROPERTIES].ShowNormal();
      break;
    case UM_MANAGER_CONNECT:
      m_buttons[MANAGER_CONNECT].ShowNormal();
      // IDOK does not by itself say that a site is selected: the tree's OnConnect checks for one
      // before posting this message, the Connect button does not.
      EndDialog(IDOK);
      break;
    case UM_MANAGER_CANCEL:
      EndDialog(IDCANCEL);
      break;
    default:
      break;
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CServerManagerDlg::OnEraseBkgnd(CDC* dc) {
  if (!PaintDialogFace(this, m_background, dc)) return CDialog::OnEraseBkgnd(dc);
  return TRUE;
}

LRESULT CServerManagerDlg::OnNcHitTest(CPoint point) { return ClientAreaAsCaption(CDialog::OnNcHitTest(point)); }
