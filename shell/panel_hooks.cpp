// What the replies and connection states change on the main window: the channel buttons, the PTZ
// pad and the speed slider here; the panels and the alarm recording belong to other parts of the
// program, and each of their call sites does nothing until its part lands and takes it over.
#include "shell/viewer_dlg.h"

void CViewerDlg::TriggerSensorRecording(int channel, WORD inputMask) { (void)channel; (void)inputMask; }  // alarms
void CViewerDlg::AlarmRecordingEnded(BOOL videoInUse) { (void)videoInUse; }  // Record panel

void CViewerDlg::ShowChannelButtonConnected(int channel) {
  CChannelButton& b = m_channelButtons[size_t(channel)];
  if (b.GetSafeHwnd()) b.ShowConnected();
}

void CViewerDlg::ShowChannelButtonDisconnected(int channel) {
  CChannelButton& b = m_channelButtons[size_t(channel)];
  if (b.GetSafeHwnd()) b.ShowDisconnected();
}

void CViewerDlg::ShowChannelButtonReleased(int channel) {
  CChannelButton& b = m_channelButtons[size_t(channel)];
  if (b.GetSafeHwnd()) b.ShowReleased();
}

void CViewerDlg::SetGeneralSetupButton(UINT bitmap, BOOL enable) { (void)bitmap; (void)enable; }  // General panel
void CViewerDlg::SetConnectToggleBitmap(UINT bitmap) { (void)bitmap; }
void CViewerDlg::EnableConnectToggle() {}
void CViewerDlg::RedrawConnectToggle() {}
void CViewerDlg::ShowConnectTogglePressed() {}
void CViewerDlg::ShowConnectToggleReleased() {}

void CViewerDlg::SetRecordScheduleButton(UINT bitmap, BOOL enable) { (void)bitmap; (void)enable; }  // Record panel
void CViewerDlg::SetRecordButton(UINT bitmap, BOOL enable) { (void)bitmap; (void)enable; }
void CViewerDlg::RecordPanelDisableButtons() {}
void CViewerDlg::RecordPanelEnableAllChannelButtons() {}

void CViewerDlg::MotionDetectionEnableControls() {}  // motion panels
void CViewerDlg::MotionDetectionDisableControls() {}
void CViewerDlg::MotionDetectionEnableButtons() {}
void CViewerDlg::MotionDetectionEnableSensitivity(int enable) { (void)enable; }
void CViewerDlg::MotionDetectionShowButtons(BOOL detectionOn) { (void)detectionOn; }
void CViewerDlg::MotionTrackingEnableButton() {}
void CViewerDlg::MotionTrackingDisableButton() {}
void CViewerDlg::MotionTrackingShowToggle(BOOL pressed) { (void)pressed; }

void CViewerDlg::SetIoIndicator(int channel, int indicator, COLORREF colour) {  // I/O panel
  (void)channel;
  (void)indicator;
  (void)colour;
}

void CViewerDlg::ShowPtzDigitalOutput(int output, BOOL on) { (void)output; (void)on; }  // PTZ panel
void CViewerDlg::EnablePtzPad() {
  for (int k = 0; k < 8; ++k) {
    CPTZPadButton& b = m_padButtons[size_t(k)];
    if (!b.GetSafeHwnd()) continue;
    b.EnableWindow(TRUE);
    b.LoadBitmaps(CPTZPadButton::ReleasedPicture(k));
    b.Invalidate();
    b.UpdateWindow();
  }
}

void CViewerDlg::EnablePtzPanelButtons() {}  // PTZ panel
void CViewerDlg::DisablePtzPanelButtons() {}

void CViewerDlg::SetSpeedSliderPos(int position) {
  if (m_speedSlider.GetSafeHwnd()) m_speedSlider.SetPos(position);
}

void CViewerDlg::EnableSpeedSlider() {
  if (!m_speedSlider.GetSafeHwnd()) return;
  m_speedSlider.EnableWindow(TRUE);
  m_speedSlider.Invalidate();
  m_speedSlider.UpdateWindow();
}

void CViewerDlg::SetImageSlider(ImageSlider slider, int position) { (void)slider; (void)position; }  // Image panel
void CViewerDlg::EnableImageSlider(ImageSlider slider, BOOL enable) { (void)slider; (void)enable; }
void CViewerDlg::RepaintImagePanel() {}

void CViewerDlg::AudioPanelDisableAudioButtons() {}  // Audio panel
void CViewerDlg::AudioPanelDisableSpeakerVolume() {}
void CViewerDlg::AudioPanelDisableMicVolume() {}
void CViewerDlg::AudioPanelEnableAudioButtons() {}
void CViewerDlg::RecordPanelEnableButtons() {}  // Record panel
void CViewerDlg::ShowRecordButtonPressed() {}
