/*
 * Moves the program-wide options between the settings, the page's members and its controls.
 * Opening the page reads the settings into the members and ToControls shows them; OK goes the
 * other way through FromControls and then writes. Two tables of member pointers drive this, one
 * for the check boxes and one for the numeric settings, so an option with both a box and a number
 * needs an entry in each. Clearing the connect information works at once and does not wait for OK.
 */
#include "panels/setup/general_setup_page.h"

#include <vector>

#include "platform/settings/autostart.h"
#include "platform/settings/settings.h"
#include "platform/settings/settings_file.h"
#include "platform/ui/app.h"

namespace {

// Null when the page has no such item or it is not a CControl; the callers then skip it.
CControl* Control(const CWnd* page, UINT id) { return dynamic_cast<CControl*>(page->GetDlgItem(id)); }

// The check boxes and what each stands for.
struct Box {
  UINT id;
  DWORD CGeneralSetupDlg::*flag;
};
const Box kBoxes[] = {
    {IDC_LAUNCH_ON_STARTUP, &CGeneralSetupDlg::m_launchOnStartup},
    {IDC_AUTO_CONNECT, &CGeneralSetupDlg::m_autoConnect},
    {IDC_DETECT_LANGUAGE, &CGeneralSetupDlg::m_detectLanguage},
    {IDC_CAPTION_DATE_TIME, &CGeneralSetupDlg::m_dateTime},
    {IDC_CAPTION_FUNCTION, &CGeneralSetupDlg::m_function},
    {IDC_CAPTION_CONNECT_USER, &CGeneralSetupDlg::m_connectUser},
    {IDC_CAPTION_FRAME_RATE, &CGeneralSetupDlg::m_frameRate},
    {IDC_CAPTION_CAMERA_NAME, &CGeneralSetupDlg::m_cameraName},
    {IDC_USE_SOUND_FOR_SENSOR_ALARM, &CGeneralSetupDlg::m_useSoundForSensorAlarm},
};

// The settings the page reads and writes as numbers, with their defaults, in the readers' order.
struct Number {
  const char* name;
  DWORD def;
  DWORD CGeneralSetupDlg::*flag;
};
// m_launchOnStartup has a box but no entry here: the main dialog sets it before the sheet runs and
// reads it after OK. The language and the scan interval are also left out, because OnOK writes
// them under conditions of their own.
const Number kNumbers[] = {
    {"AutoConnect", 0, &CGeneralSetupDlg::m_autoConnect},
    {"DetectLanguage", 0, &CGeneralSetupDlg::m_detectLanguage},
    {"DateTime", 1, &CGeneralSetupDlg::m_dateTime},
    {"Function", 1, &CGeneralSetupDlg::m_function},
    {"FrameRate", 0, &CGeneralSetupDlg::m_frameRate},
    {"CameraName", 1, &CGeneralSetupDlg::m_cameraName},
    {"UseSoundForSensorAlarm", 0, &CGeneralSetupDlg::m_useSoundForSensorAlarm},
    {"ConnectUser", 1, &CGeneralSetupDlg::m_connectUser},
};

// The first failed settings write, for the operator.
std::string SettingsFailure() {
  // Stays empty when no failed write is on record, so callers must be ready for a failure without
  // a reason.
  std::string why;
  return TakeSettingsWriteFailure(&why) ? why : std::string();
}

}  // namespace

CGeneralSetupDlg::CGeneralSetupDlg(SetupHost* host) : CPropertyPage(IDD_GENERAL_SETUP), host_(host) {}

BOOL CGeneralSetupDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  SubclassDlgItem(IDC_LANGUAGE, &m_language);
  SubclassDlgItem(IDC_SCAN_INTERVAL, &m_scanInterval);
  m_toolTip.Create(this);
  m_toolTip.AddTool(&m_scanInterval, "");
  // The range has to be in place before SetPos below gives the slider its position.
  m_scanInterval.SetRange(kScanSliderMin, kScanSliderMax, FALSE);
  m_language.AddString("English");
  if (CControl* edit = Control(this, IDC_STARTUP_PASSWORD)) {
    edit->LimitText(kStartupPasswordMaxChars);
    edit->SetCueBanner("unchanged");
  }

  for (const Number& n : kNumbers) this->*n.flag = ReadNumberSetting(n.name, n.def);
  m_kindOfLanguage = ReadNumberSetting("KindOfLanguage", 0);
  // Read as every reader does: a missing one is created empty, except once passwords have been
  // stored protected here (then nothing is written); what it holds stays here.
  (void)ReadPasswordSetting("Password", "");
  const DWORD scan = ReadNumberSetting("ScanInterval", 1);

  // The list holds one entry, so a stored language of 2, say, selects nothing; m_kindOfLanguage
  // keeps the 2 for OnOK to write back.
  m_language.SetCurSel(int(m_kindOfLanguage));
  m_scanInterval.SetPos(int(scan));
  m_scanInterval.Invalidate();
  ShowScanInterval();
  ToControls();
  return TRUE;
}

void CGeneralSetupDlg::ShowScanInterval() {
  CString text;
  text.Format("%d (s)", m_scanInterval.GetPos());
  SetDlgItemText(IDC_SCAN_INTERVAL_TEXT, text);
  m_toolTip.UpdateTipText(text, &m_scanInterval);
}

void CGeneralSetupDlg::OnHScroll(UINT code, UINT pos, CWnd* bar) {
  // Only the operator scrolls: a value the slider cannot show is kept until then.
  m_scanIntervalMoved = true;
  // The slider's text and its tool tip both follow the position while the operator drags.
  ShowScanInterval();
  CPropertyPage::OnHScroll(code, pos, bar);
}

BOOL CGeneralSetupDlg::PreTranslateMessage(MSG* msg) {
  // The tool tip has to see the mouse moves that go to the slider. They are only shown to it here
  // and still take their normal way through the base class.
  if (msg->message == WM_MOUSEMOVE) m_toolTip.RelayEvent(msg);
  return CPropertyPage::PreTranslateMessage(msg);
}

void CGeneralSetupDlg::ToControls() {
  for (const Box& b : kBoxes)
    if (CControl* c = Control(this, b.id)) c->SetCheck(this->*b.flag ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(IDC_STARTUP_PASSWORD, m_password);
  SetDlgItemText(IDC_SENSOR_ALARM_TEXT, m_sensorAlarmText);
}

// A box that is missing from the page leaves its member as it was.
void CGeneralSetupDlg::FromControls() {
  for (const Box& b : kBoxes)
    if (CControl* c = Control(this, b.id)) this->*b.flag = c->GetCheck() == BST_CHECKED ? 1 : 0;
  m_password = GetDlgItemText(IDC_STARTUP_PASSWORD);
  m_sensorAlarmText = GetDlgItemText(IDC_SENSOR_ALARM_TEXT);
}

void CGeneralSetupDlg::OnOK() {
  FromControls();
  // A write that fails does not stop the others; the settings check tells the operator.
  for (const Number& n : kNumbers) WriteNumberSetting(n.name, this->*n.flag);
  const int language = m_language.GetCurSel();
  // Without a selection the number read at opening is written back, so a language the list does
  // not offer survives OK.
  WriteNumberSetting("KindOfLanguage", language == CB_ERR ? m_kindOfLanguage : DWORD(language));
  // With 60 s stored, the slider can show 20 at most; writing its position without this test would
  // change the interval although nobody touched it.
  if (m_scanIntervalMoved) WriteNumberSetting("ScanInterval", DWORD(m_scanInterval.GetPos()));
  m_passwordNotSaved.clear();
  // The length counts bytes, not characters: 130 characters of two bytes each make 260 and are
  // refused.
  if (m_password.GetLength() > kStartupPasswordMaxChars) {
    // Cut to what the settings hold, it would no longer be the password typed: refused instead.
    m_passwordNotSaved = kStartupPasswordTooLong;
  } else if (!m_password.IsEmpty()) {
    if (!WritePasswordSetting("Password", m_password.str())) {
      m_passwordNotSaved = SettingsFailure();
      // An empty m_passwordNotSaved means success, so a failed write must leave some text in it.
      if (m_passwordNotSaved.empty()) m_passwordNotSaved = "The settings could not be written.";
    }
  }
  // The typed password is not kept in the page once it has been stored or refused.
  m_password.Empty();
}

void CGeneralSetupDlg::OnClearConnectInfo() {
  // Every part is cleared that can be; what could not be is told once, at the end.
  std::vector<std::string> kept;
  if (!DeleteAutostartEntry()) kept.push_back("- the start-up entry " + AutostartEntryPath());

  CString name, failed;
  for (int ch = 0; ch < kAlarmChannels; ++ch) {
    // The host's own slot is cleared as well as the stored settings, so both forget the server.
    host_->ClearServerSlot(ch);
    // The results are gathered with &=, which does not short-circuit: every write of the channel
    // is tried even after one has failed.
    bool ok = true;
    name.Format("ServerIP%d", ch);
    ok &= WriteTextSetting(name, "");
    // Setting names count channels from 0, so the first channel's names end in 0, as in
    // "ControlPort0".
    for (const char* port : {"ControlPort%d", "VideoPort%d", "VCRecvPort%d", "VCSendPort%d"}) {
      name.Format(port, ch);
      ok &= WriteNumberSetting(name, 0);
    }
    name.Format("UserID%d", ch);
    ok &= WriteTextSetting(name, "");
    name.Format("UserPassword%d", ch);
    ok &= WritePasswordSetting(name, "");
    // The operator sees channels counted from 1: failures at ch 0 and 3 are listed as "1, 4".
    if (!ok) failed.AppendFormat("%s%d", failed.IsEmpty() ? "" : ", ", ch + 1);
  }
  if (!failed.IsEmpty()) kept.push_back("- the stored server slots of channels " + failed.str());

  m_launchOnStartup = 0;
  m_autoConnect = 0;
  m_detectLanguage = 0;
  m_password.Empty();
  bool ok = WriteNumberSetting("AutoConnect", 0);
  ok &= WriteNumberSetting("DetectLanguage", 0);
  ok &= WritePasswordSetting("Password", "");
  if (!ok) kept.push_back("- the stored Auto Connect, Detect Language and start-up password");
  // Shows the cleared members at once, and keeps a later OK from reading the old ticks back out of
  // the controls and storing them again.
  ToControls();

  if (kept.empty()) return;
  std::string lines;
  for (const std::string& k : kept) lines += k + "\n";
  // Asked for once, after all the writes, so the message ends with a single reason however many of
  // them failed.
  const std::string why = SettingsFailure();
  if (!why.empty()) lines += "\n" + why;
  CString text;
  // The lines go in as an argument, not as part of the format, so a percent sign in a path or a
  // reason is shown as it is.
  text.Format(kConnectInfoNotClearedMessage, lines.c_str());
  MessageBox(text, nullptr, MB_OK | MB_ICONWARNING);
}

BOOL CGeneralSetupDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == IDC_CLEAR_CONNECT_INFO && HIWORD(wParam) == BN_CLICKED) {
    OnClearConnectInfo();
    return TRUE;
  }
  return CPropertyPage::OnCommand(wParam, lParam);
}
