// The Recording page of the setup sheet: where recordings go (a folder, or whole drives written
// as "HDD:" and their letters), the space of the drive picked in its list as texts and a pie,
// the disk margin to keep free and whether old recordings may be deleted. OK writes its settings
// (Cancel writes nothing), and the main dialog then hands the folder, the delete flag and the
// margin to the channel windows.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "panels/setup/disk_chart.h"
#include "platform/disk/disk.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/slider_ctrl.h"

constexpr UINT IDD_RECORDING_SETUP = 105;
constexpr UINT IDC_RECORDING_SIZE = 1030;
constexpr UINT IDC_DISK_SWATCH = 1050;
constexpr UINT IDC_USED_SWATCH = 1051;
constexpr UINT IDC_FREE_SWATCH = 1052;
constexpr UINT IDC_MARGIN_SWATCH = 1053;
constexpr UINT IDC_DISK_SPACE = 1054;
constexpr UINT IDC_USED_SPACE = 1055;
constexpr UINT IDC_FREE_SPACE = 1056;
constexpr UINT IDC_MARGIN_SPACE = 1057;
constexpr UINT IDC_DISK_MARGIN = 1058;
constexpr UINT IDC_DELETE_OLD_FILES = 1060;
constexpr UINT IDC_DISK_MARGIN_TEXT = 1061;
constexpr UINT IDC_RECORD_FOLDER = 1069;
constexpr UINT IDC_RECORD_DRIVE = 1070;
constexpr UINT IDC_BROWSE_FOLDER = 1071;
constexpr UINT IDC_SELECT_DRIVES = 1072;
constexpr UINT IDI_SELECT_DRIVES = 496;
constexpr UINT IDI_BROWSE_FOLDER = 497;

constexpr COLORREF kUsedColour = RGB(0, 0, 255);
constexpr COLORREF kFreeColour = RGB(250, 128, 114);
constexpr COLORREF kMarginColour = RGB(255, 255, 0);
constexpr COLORREF kUnknownColour = RGB(200, 200, 200);
constexpr int kPieRadius = 90;

constexpr char kFolderTooLongMessage[] =
    "The path of that folder is longer than the settings can hold (%d characters), so it was not chosen.";

// "HDD:" and the letters separated by commas: "CD" gives "HDD:C,D".
CString HddFolderText(const CString& letters);
// A "HDD:" folder setting with one more drive, still well formed: "HDD:D,E" and C give
// "HDD:D,E,C", "HDD:" gives "HDD:C"; a drive listed already is not listed twice.
CString AddDriveToFolder(const CString& folder, char letter);

// The margin slider: its release tells the page to show the new margin.
class CSliderDiskMargin : public CSliderCtrl {
 public:
  void OnLButtonUp(UINT flags, CPoint point) override;
  CWnd* m_owner = nullptr;
};

// Total and free bytes of a drive root ("C:\").
using DriveSpaceQuery = std::function<bool(const char* root, uint64_t* freeBytes, uint64_t* totalBytes)>;

class CRecordingSetupDlg : public CPropertyPage {
 public:
  CRecordingSetupDlg();

  BOOL OnInitDialog() override;
  void OnPaint() override;
  void OnOK() override;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // The space of the drive picked in the list, the margin, and the pie (repainted).
  void OnSelChangeDrive();
  void OnBrowseFolder();
  void OnSelectDrives();

  // Whether the page read its settings: only then does OK write them, and only then are they
  // handed on.
  bool SettingsRead() const { return settingsRead_; }

  // For the channel windows after OK, in kilobytes.
  double m_channelMargin = 0;
  short m_usedAngle = 0;
  short m_marginAngle = 0;
  short m_freeAngle = 0;
  // One letter per record drive ("Drive").
  CString m_driveLetters;
  // The record root ("Folder").
  CString m_folder;
  CComboBox m_driveList;
  CSliderDiskMargin m_diskMargin;
  DWORD m_deleteOldFiles = 0;
  // What the labels and the pie show now.
  DiskChart m_chart;
  // This machine's drives and their space, unless a test gives others.
  DriveSpaceQuery m_queryDriveSpace;
  std::function<std::vector<DriveLetter>()> m_drives = SystemDriveLetters;

 private:
  void ToControls();
  void FromControls();
  // The drive entries for the letters, the first one chosen.
  void ListDrives();
  bool settingsRead_ = false;
};
