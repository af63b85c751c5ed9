// Channel window operations that belong to other parts of the program (recording, schedules). Each
// stands here as a call site until its part lands and takes it over.
#include "video/mpeg4_wnd.h"

void CMPEG4Wnd::SetRecording(int on) { (void)on; }  // recording
void CMPEG4Wnd::CheckRecordSchedule() {}  // schedule evaluation
void CMPEG4Wnd::SelectRecordDrive() {}  // recording
void CMPEG4Wnd::CloseRecordingFile() {}  // recording
AviWrite CMPEG4Wnd::WriteRecordAudio(const BYTE*, DWORD, DWORD, DWORD) { return AviWrite::kNotOpen; }  // recording
