// CConnectingDlg: the modal dialog in which the operator enters or edits one site of the address
// book. The server manager's tree opens it empty (New Site) or filled (Site Properties).
#pragma once

#include "panels/address_book/manager_buttons.h"
#include "panels/address_book/site_check.h"
#include "platform/ui/dialog.h"

constexpr UINT IDD_SITE_PROPERTIES = 164;
constexpr UINT IDB_SITE_BACKGROUND = 163;
constexpr UINT IDC_SITE_NAME = 1000;
constexpr UINT IDC_SITE_ADDRESS = 1001;
constexpr UINT IDC_SITE_VIDEO_PORT = 1002;
constexpr UINT IDC_SITE_CONTROL_PORT = 1003;
constexpr UINT IDC_SITE_AUDIO_TRANSMIT_PORT = 1004;
constexpr UINT IDC_SITE_AUDIO_RECEIVE_PORT = 1005;
constexpr UINT IDC_SITE_USER_ID = 1006;
constexpr UINT IDC_SITE_PASSWORD = 1007;
constexpr UINT IDC_SITE_DDNS = 1008;
constexpr UINT IDC_SITE_FIRST_LABEL = 1075;  // to 1083
constexpr UINT IDC_SITE_LAST_LABEL = 1083;

constexpr char kInvalidServerInformation[] = "Invalid Server Information.";
constexpr char kPositiveIntegerMessage[] = "Please enter a positive integer.";
constexpr char kPortRangeMessage[] = "Please enter an integer between 0 and 65535.";
constexpr COLORREF kSiteLabelColour = 0x969696;

class CConnectingDlg : public CDialog {
 public:
  explicit CConnectingDlg(CWnd* parent = nullptr);
  ~CConnectingDlg() override;

  // The values exchanged with the controls: filled by the caller before DoModal, read after OK.
  SiteEntry m_entry;

  // Controls to the members (save) or members to the controls. A port that is not a number, or
  // is above 65535, refuses the exchange with a message and puts the focus in its edit; the
  // members are then as they were.
  bool UpdateData(bool save);
  // The OK button's check: the dialog closes with OK only for an entry that passes it.
  void CheckAndClose();
  // Ports editable only while dynamic DNS is not ticked.
  void OnDdnsCheck();

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  LRESULT OnNcHitTest(CPoint point) override;
  // Enter: the exchange, without the check.
  void OnOK() override;

  CSiteOkButton m_ok;
  CSiteCancelButton m_cancel;

 private:
  void ShowRefusal(const char* text);
  CBitmap m_background;
};
