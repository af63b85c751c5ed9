/*
 * Moves one site's values between m_entry and the dialog's controls and decides when the dialog
 * may close. OnInitDialog places the controls, creates the two bitmap buttons and fills the edits
 * from m_entry. The buttons report by messages that WindowProc turns into CheckAndClose or
 * OnCancel, while OnOK takes a shorter path without the site check. kPorts serves filling, reading
 * and enabling the port edits, and kLabelY serves both placing the hidden labels and painting
 * their texts.
 */
#include "panels/address_book/site_dlg.h"

#include <cstdio>

#include "common/messages.h"
#include "panels/address_book/dialog_face.h"
#include "platform/ui/app.h"

namespace {

// Ties a port's edit to its SiteEntry member through a pointer to member, so UpdateData loops over
// one table in both directions and OnDdnsCheck enables the same four edits.
struct PortField {
  UINT id;
  UINT SiteEntry::*member;
};
// In the order the dialog exchanges them.
constexpr PortField kPorts[4] = {{IDC_SITE_CONTROL_PORT, &SiteEntry::controlPort},
                                 {IDC_SITE_VIDEO_PORT, &SiteEntry::videoPort},
                                 {IDC_SITE_AUDIO_TRANSMIT_PORT, &SiteEntry::audioTransmitPort},
                                 {IDC_SITE_AUDIO_RECEIVE_PORT, &SiteEntry::audioReceivePort}};

struct Place {
  UINT id;
  int y;
};
constexpr Place kEdits[8] = {{IDC_SITE_NAME, 33},         {IDC_SITE_ADDRESS, 57},
                             {IDC_SITE_CONTROL_PORT, 100}, {IDC_SITE_VIDEO_PORT, 124},
                             {IDC_SITE_AUDIO_TRANSMIT_PORT, 148}, {IDC_SITE_AUDIO_RECEIVE_PORT, 172},
                             {IDC_SITE_USER_ID, 198},      {IDC_SITE_PASSWORD, 222}};
// One y for each label id from 1075 to 1083, indexed by the id less IDC_SITE_FIRST_LABEL: 1077
// gives index 2 and y 81. A wider id range needs more entries here, or the index runs past the
// end.
constexpr int kLabelY[9] = {37, 59, 81, 102, 126, 150, 174, 198, 222};

CString Decimal(UINT v) {
  CString s;
  s.Format("%u", v);
  return s;
}

}  // namespace

CConnectingDlg::CConnectingDlg(CWnd* parent) : CDialog(IDD_SITE_PROPERTIES, parent) {}

CConnectingDlg::~CConnectingDlg() {
  // The buttons are children: they go before the dialog's window does.
  DestroyWindow();
  // OnEraseBkgnd paints from this bitmap, so it is freed only after the window that could still
  // ask for it is gone.
  m_background.DeleteObject();
}

bool CConnectingDlg::UpdateData(bool save) {
  if (!save) {
    SetDlgItemText(IDC_SITE_NAME, m_entry.name);
    SetDlgItemText(IDC_SITE_ADDRESS, m_entry.address);
    if (auto* c = static_cast<CControl*>(GetDlgItem(IDC_SITE_DDNS))) c->SetCheck(m_entry.dynamicDns ? BST_CHECKED : BST_UNCHECKED);
    for (const PortField& p : kPorts) SetDlgItemText(p.id, Decimal(m_entry.*p.member));
    SetDlgItemText(IDC_SITE_USER_ID, m_entry.userId);
    SetDlgItemText(IDC_SITE_PASSWORD, m_entry.password);
    return true;
  }
  // The controls are read into a local entry, and m_entry is replaced only once all four ports
  // have parsed. With control port 5000 and video port "abc", the first passes, the second shows
  // its message and takes the focus, and m_entry stays as it was before the call.
  SiteEntry e;
  e.name = GetDlgItemText(IDC_SITE_NAME);
  e.address = GetDlgItemText(IDC_SITE_ADDRESS);
  if (auto* c = static_cast<CControl*>(GetDlgItem(IDC_SITE_DDNS))) e.dynamicDns = c->GetCheck() == BST_CHECKED;
  for (const PortField& p : kPorts) {
    switch (ParsePortText(GetDlgItemText(p.id), &(e.*p.member))) {
      case PortText::Ok:
        // Goes on to the next port in the for loop; the breaks below leave only the switch and so
        // reach the refusal after it.
        continue;
      case PortText::NotANumber:
        ShowRefusal(kPositiveIntegerMessage);
        break;
      case PortText::OutOfRange:
        // A port is 16 bits: a larger value is refused, never cut to its low bits.
        ShowRefusal(kPortRangeMessage);
        break;
    }
    if (CWnd* edit = GetDlgItem(p.id)) edit->SetFocus();
    return false;
  }
  e.userId = GetDlgItemText(IDC_SITE_USER_ID);
  e.password = GetDlgItemText(IDC_SITE_PASSWORD);
  m_entry = e;
  return true;
}

void CConnectingDlg::ShowRefusal(const char* text) { MessageBox(text, nullptr, MB_OK | MB_ICONEXCLAMATION); }

BOOL CConnectingDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  LoadDialogFace(this, &m_background, IDB_SITE_BACKGROUND);

  for (const Place& e : kEdits)
    if (CWnd* w = GetDlgItem(e.id)) w->SetWindowPos(nullptr, 125, e.y, 130, 20, SWP_NOZORDER);
  if (CWnd* check = GetDlgItem(IDC_SITE_DDNS)) check->SetWindowPos(nullptr, 124, 84, 10, 8, SWP_NOZORDER);
  // The labels are painted with the background, into their statics' places.
  for (UINT id = IDC_SITE_FIRST_LABEL; id <= IDC_SITE_LAST_LABEL; ++id)
    if (CWnd* label = GetDlgItem(id)) {
      label->SetWindowPos(nullptr, 15, kLabelY[id - IDC_SITE_FIRST_LABEL], 103, 20, SWP_NOZORDER);
      label->ShowWindow(SW_HIDE);
    }

  m_ok.m_hNotifyWnd = GetSafeHwnd();
  m_ok.CreateAt(this, 184, 247, CSiteOkButton::kNormal, CSiteOkButton::kPressed);
  m_cancel.m_hNotifyWnd = GetSafeHwnd();
  m_cancel.CreateAt(this, 224, 247, 170, 169);

  // The box has to be set from m_entry first, because OnDdnsCheck reads it back to decide whether
  // the port edits are enabled.
  UpdateData(false);
  OnDdnsCheck();
  if (CWnd* name = GetDlgItem(IDC_SITE_NAME)) name->SetFocus();
  return TRUE;
}

void CConnectingDlg::OnDdnsCheck() {
  // Only the box is read here: a port being typed is not judged by a click on the box.
  if (auto* c = static_cast<CControl*>(GetDlgItem(IDC_SITE_DDNS))) m_entry.dynamicDns = c->GetCheck() == BST_CHECKED;
  for (const PortField& p : kPorts)
    if (CWnd* edit = GetDlgItem(p.id)) edit->EnableWindow(!m_entry.dynamicDns);
}

void CConnectingDlg::CheckAndClose() {
  // A failed exchange has already shown its own message, so only the button's look is put back
  // here.
  if (!UpdateData(true)) {
    m_ok.ShowReleased();
    return;
  }
  if (SiteEntryAcceptable(m_entry)) {
    EndDialog(IDOK);
    return;
  }
  // A text the record cannot hold is named as such; cutting it would store another name.
  ShowRefusal(SiteEntryFits(m_entry) ? kInvalidServerInformation : kTextTooLongMessage);
  ::PostMessage(m_ok.GetSafeHwnd(), WM_KILLFOCUS, 0, 0);
  m_ok.ShowReleased();
}

// IDOK from here means only that the ports parsed; whether the entry passes SiteEntryAcceptable is
// still for the caller to find out.
void CConnectingDlg::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

LRESULT CConnectingDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == UM_SITE_DIALOG_OK)
    CheckAndClose();
  else if (message == UM_SITE_DIALOG_CANCEL)
    OnCancel();
  return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CConnectingDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDC_SITE_DDNS && HIWORD(wParam) == BN_CLICKED) {
    OnDdnsCheck();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

BOOL CConnectingDlg::OnEraseBkgnd(CDC* dc) {
  if (!PaintDialogFace(this, m_background, dc)) return CDialog::OnEraseBkgnd(dc);
  CFont font;
  font.CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  CFont* old = dc->SelectObject(&font);
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(kSiteLabelColour);
  for (UINT id = IDC_SITE_FIRST_LABEL; id <= IDC_SITE_LAST_LABEL; ++id) {
    RECT place{15, kLabelY[id - IDC_SITE_FIRST_LABEL], 15 + 103, kLabelY[id - IDC_SITE_FIRST_LABEL] + 20};
    dc->DrawText(GetDlgItemText(id), &place, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
  }
  // GDI does not delete a font properly while it is selected into a device context, so the old one
  // goes back first.
  dc->SelectObject(old);
  font.DeleteObject();
  return TRUE;
}

LRESULT CConnectingDlg::OnNcHitTest(CPoint point) {
  return ClientAreaAsCaption(CDialog::OnNcHitTest(point));
}
