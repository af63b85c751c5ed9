// The General page of the setup sheet: the program-wide options, written when the sheet closes by
// OK (Cancel writes nothing), and "Clear Connect Information", which forgets every server slot at
// once. The scan interval is written only when the operator moved its slider: the slider offers 1
// to 20 s, the program takes up to 3600.
//
// The start-up password edit starts empty and is never given the stored password: left empty it
// leaves the stored one as it is; a text typed into it becomes the new start-up password.
#pragma once

#include <string>

#include "panels/setup/setup_host.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/slider_ctrl.h"
#include "platform/ui/tooltip.h"

constexpr UINT IDD_GENERAL_SETUP = 104;
constexpr UINT IDC_LAUNCH_ON_STARTUP = 1030;
constexpr UINT IDC_AUTO_CONNECT = 1031;
constexpr UINT IDC_USE_SOUND_FOR_SENSOR_ALARM = 1033;
constexpr UINT IDC_STARTUP_PASSWORD = 1034;
constexpr UINT IDC_LANGUAGE = 1035;
constexpr UINT IDC_CLEAR_CONNECT_INFO = 1036;
constexpr UINT IDC_CAPTION_DATE_TIME = 1039;
constexpr UINT IDC_CAPTION_FUNCTION = 1040;
constexpr UINT IDC_CAPTION_FRAME_RATE = 1041;
constexpr UINT IDC_SCAN_INTERVAL = 1042;
constexpr UINT IDC_CAPTION_CONNECT_USER = 1043;
constexpr UINT IDC_CAPTION_CAMERA_NAME = 1044;
constexpr UINT IDC_DETECT_LANGUAGE = 1048;
constexpr UINT IDC_SENSOR_ALARM_TEXT = 1049;
constexpr UINT IDC_SCAN_INTERVAL_TEXT = 1050;

constexpr int kScanSliderMin = 1;
constexpr int kScanSliderMax = 20;
// In bytes as stored (a character beyond plain ASCII takes more than one).
constexpr int kStartupPasswordMaxChars = 259;

// %s: one line per thing that stayed, then why.
constexpr char kConnectInfoNotClearedMessage[] = "Some of the connect information could not be cleared:\n%s";
constexpr char kStartupPasswordTooLong[] = "It is longer than the 259 bytes a start-up password may have.";
constexpr char kStartupPasswordNotSavedMessage[] =
    "The new start-up password could not be stored, so the previous one still opens the program.\n%s";

class CGeneralSetupDlg : public CPropertyPage {
 public:
  explicit CGeneralSetupDlg(SetupHost* host);

  BOOL OnInitDialog() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnClearConnectInfo();

  CToolTipCtrl m_toolTip;
  // Set by the main dialog before the sheet runs and read by it after OK.
  DWORD m_launchOnStartup = 0;
  DWORD m_autoConnect = 0;
  DWORD m_detectLanguage = 0;
  CComboBox m_language;
  // What the operator typed as the new start-up password; empty: unchanged.
  CString m_password;
  CSliderCtrl m_scanInterval;
  bool m_scanIntervalMoved = false;
  DWORD m_dateTime = 0;
  DWORD m_function = 0;
  DWORD m_connectUser = 0;
  DWORD m_frameRate = 0;
  DWORD m_cameraName = 0;
  DWORD m_useSoundForSensorAlarm = 0;
  CString m_sensorAlarmText;
  // Why the typed password could not be stored (empty when it was, or none was typed).
  std::string m_passwordNotSaved;

 private:
  void ToControls();
  void FromControls();
  void ShowScanInterval();
  SetupHost* host_;
  DWORD m_kindOfLanguage = 0;  // as read: kept when the list has no selection
};
