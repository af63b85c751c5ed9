// CSetupDlg: the setup sheet, "Setup", with its five pages in this order: General, Recording,
// Sensor, Motion Detection and Motion Tracking. The three alarm grids load their tables when the
// sheet is built and save them when it goes; each page's window is made when it is first shown,
// the first page's at once.
#pragma once

#include "panels/setup/alarm_setup_pages.h"
#include "panels/setup/general_setup_page.h"
#include "panels/setup/recording_setup_page.h"
#include "platform/ui/property_sheet.h"

constexpr char kSetupCaption[] = "Setup";

class CSetupDlg : public CPropertySheet {
 public:
  explicit CSetupDlg(SetupHost* host, CWnd* parent = nullptr, UINT selectPage = 0);

  CGeneralSetupDlg m_general;
  CRecordingSetupDlg m_recording;
  CSensorSetupDlg m_sensor;
  CMotionDetectionSetupDlg m_motionDetection;
  CMotionTrackingSetupDlg m_motionTracking;
};
