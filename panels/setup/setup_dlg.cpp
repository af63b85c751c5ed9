/*
 * Builds the setup sheet from its member pages, passing the host to all of them but Recording,
 * which takes none.
 */
#include "panels/setup/setup_dlg.h"

CSetupDlg::CSetupDlg(SetupHost* host, CWnd* parent, UINT selectPage)
    : CPropertySheet(kSetupCaption, parent, selectPage),
      m_general(host),
      m_sensor(host),
      m_motionDetection(host),
      m_motionTracking(host) {
  AddPage(&m_general);
  AddPage(&m_recording);
  AddPage(&m_sensor);
  AddPage(&m_motionDetection);
  AddPage(&m_motionTracking);
}
