// Call sites of parts of the program still to come; each does nothing until its part takes it over.
#include "shell/viewer_dlg.h"

void CViewerDlg::TriggerSensorRecording(int channel, WORD inputMask) { (void)channel; (void)inputMask; }  // alarms
