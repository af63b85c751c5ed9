// The Sensor, Motion Detection and Motion Tracking pages of the setup sheet: the alarm kind's
// "Enabled" switch over its grid. The grid takes clicks only while the switch is on; its texts
// stay in view either way. The switch and the grid's settings come into force by OK.
#pragma once

#include "panels/setup/alarm_grids.h"
#include "platform/ui/property_sheet.h"

constexpr UINT IDC_ALARM_ENABLED = 1079;
constexpr UINT IDD_SENSOR_SETUP = 521;
constexpr UINT IDD_MOTION_DETECTION_SETUP = 522;
constexpr UINT IDD_MOTION_TRACKING_SETUP = 529;

class CAlarmSetupPage : public CPropertyPage {
 public:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The switch and the grid's table into the main dialog and the list file.
  void OnOK() override;
  // Check box 1079: the switch follows it, and the grid is enabled with it.
  void OnEnabled();
  CAlarmComboGrid& Grid() { return *grid_; }

 protected:
  CAlarmSetupPage(UINT templateId, CAlarmComboGrid* grid);

 private:
  CAlarmComboGrid* grid_;
};

class CSensorSetupDlg : public CAlarmSetupPage {
 public:
  explicit CSensorSetupDlg(SetupHost* host) : CAlarmSetupPage(IDD_SENSOR_SETUP, &m_grid), m_grid(host) {}
  CSensorComboGrid m_grid;
};

class CMotionDetectionSetupDlg : public CAlarmSetupPage {
 public:
  explicit CMotionDetectionSetupDlg(SetupHost* host)
      : CAlarmSetupPage(IDD_MOTION_DETECTION_SETUP, &m_grid), m_grid(host) {}
  CMotionDetectionComboGrid m_grid;
};

class CMotionTrackingSetupDlg : public CAlarmSetupPage {
 public:
  explicit CMotionTrackingSetupDlg(SetupHost* host)
      : CAlarmSetupPage(IDD_MOTION_TRACKING_SETUP, &m_grid), m_grid(host) {}
  CMotionTrackingComboGrid m_grid;
};
