// What the replies and connection states show on the control panels and on the main window's
// channel buttons, PTZ pad and speed slider. A panel or button without a window shows nothing.
#include "shell/viewer_dlg.h"

namespace {

// The Image panel's control of each slider the replies name.
UINT ImageSettingId(ImageSlider s) {
  switch (s) {
    case SLIDER_RESOLUTION: return IDC_RESOLUTION;
    case SLIDER_CAMERA_FLIP: return IDC_CAMERA_FLIP;
    case SLIDER_PT_DIRECTION: return IDC_PT_DIRECTION;
    case SLIDER_RATE_CONTROL: return IDC_RATE_CONTROL;
    case SLIDER_BIT_RATE: return IDC_BIT_RATE;
    case SLIDER_QUALITY: return IDC_QUALITY;
  }
  // Reached only by a value outside the six cases, which gets id 0. With no default label, a
  // compiler can warn when a slider is added without its control.
  return 0;
}

// A bitmap-button load and a window enable, as the replies give them.
void SetKey(CPanelButton& key, UINT bitmap, BOOL enable) {
  // Picture and enabled state change together or not at all. Nothing is remembered for a key
  // without a window, so a call that comes too early has to be made again once the window exists.
  if (!key.GetSafeHwnd()) return;
  key.ShowPicture(bitmap);
  key.EnableWindow(enable);
}

}  // namespace

// The channel counts from 0 and is used as an index without a range check, here and in the two
// methods below, so the caller must pass a valid one. Only the button's own window is tested.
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

// ---- General panel ----

void CViewerDlg::SetGeneralSetupButton(UINT bitmap, BOOL enable) {
  SetKey(m_generalPanel.Key(CTabGeneralButtons::kSetup), bitmap, enable);
}

// Changes the picture alone and leaves the enabled state as it was. The connect toggle's picture,
// enabling and pressed look are separate calls, where the setup key gets picture and enabling in
// one.
void CViewerDlg::SetConnectToggleBitmap(UINT bitmap) {
  CTabGeneralButtons& b = m_generalPanel.Key(CTabGeneralButtons::kConnect);
  if (b.GetSafeHwnd()) b.ShowPicture(bitmap);
}

void CViewerDlg::EnableConnectToggle() {
  CTabGeneralButtons& b = m_generalPanel.Key(CTabGeneralButtons::kConnect);
  if (b.GetSafeHwnd()) b.EnableWindow(TRUE);
}

// Only marks the button for repainting; the painting itself waits for the message loop.
void CViewerDlg::RedrawConnectToggle() {
  CTabGeneralButtons& b = m_generalPanel.Key(CTabGeneralButtons::kConnect);
  if (b.GetSafeHwnd()) b.Invalidate();
}

void CViewerDlg::ShowConnectTogglePressed() {
  CTabGeneralButtons& b = m_generalPanel.Key(CTabGeneralButtons::kConnect);
  if (b.GetSafeHwnd()) b.ShowPressed();
}

void CViewerDlg::ShowConnectToggleReleased() {
  CTabGeneralButtons& b = m_generalPanel.Key(CTabGeneralButtons::kConnect);
  if (b.GetSafeHwnd()) b.ShowReleased();
}

// ---- Record panel ----

void CViewerDlg::SetRecordScheduleButton(UINT bitmap, BOOL enable) {
  // The button's own window is tested, inside SetKey, and not the panel's.
  SetKey(m_recordPanel.m_buttons[CTabRecordButtons::kSchedule], bitmap, enable);
}

void CViewerDlg::SetRecordButton(UINT bitmap, BOOL enable) {
  SetKey(m_recordPanel.m_buttons[CTabRecordButtons::kRecord], bitmap, enable);
}

void CViewerDlg::RecordPanelDisableButtons() {
  if (m_recordPanel.GetSafeHwnd()) m_recordPanel.DisableButtons();
}

void CViewerDlg::RecordPanelEnableAllChannelButtons() {
  if (m_recordPanel.GetSafeHwnd()) m_recordPanel.EnableAllChannelButtons();
}

void CViewerDlg::RecordPanelEnableButtons() {
  if (m_recordPanel.GetSafeHwnd()) m_recordPanel.EnableButtons();
}

void CViewerDlg::ShowRecordButtonPressed() {
  CTabRecordButtons& b = m_recordPanel.m_buttons[CTabRecordButtons::kRecord];
  if (b.GetSafeHwnd()) b.ShowPressed();
}

// Not the plain mirror of the pressed case: releasing also enables the button, while showing it
// pressed leaves the enabled state alone.
void CViewerDlg::ShowRecordButtonReleased() {
  CTabRecordButtons& b = m_recordPanel.m_buttons[CTabRecordButtons::kRecord];
  if (!b.GetSafeHwnd()) return;
  b.EnableWindow(TRUE);
  b.ShowReleased();
}

// ---- Motion panels ----

void CViewerDlg::MotionDetectionEnableControls() {
  if (m_motionDetectionPanel.GetSafeHwnd()) m_motionDetectionPanel.EnableControls();
}

void CViewerDlg::MotionDetectionDisableControls() {
  if (m_motionDetectionPanel.GetSafeHwnd()) m_motionDetectionPanel.DisableControls();
}

// Each button is tested by itself, so one without a window is skipped and the rest are still
// enabled.
void CViewerDlg::MotionDetectionEnableButtons() {
  for (auto& b : m_motionDetectionPanel.m_buttons)
    if (b.GetSafeHwnd()) b.EnableWindow(TRUE);
}

// Any nonzero value enables: 1 and 2 both arrive at the panel as true, only 0 as false.
void CViewerDlg::MotionDetectionEnableSensitivity(int enable) {
  if (m_motionDetectionPanel.GetSafeHwnd()) m_motionDetectionPanel.EnableSensitivity(enable != 0);
}

void CViewerDlg::MotionDetectionShowButtons(BOOL detectionOn) {
  CTabMotionDetectionDlg& md = m_motionDetectionPanel;
  if (!md.GetSafeHwnd()) return;
  // Turning detection on also shows area editing as off, so the two keys never both look on after
  // this call. Turning it off releases every button of the panel, not just these two.
  if (detectionOn) {
    md.ShowButtonOn(CTabMotionDetectionButtons::kDetection);
    md.ShowButtonOff(CTabMotionDetectionButtons::kAreaEditing);
  } else {
    for (auto& b : md.m_buttons) b.ShowReleased();
  }
}

void CViewerDlg::MotionDetectionShowDetectionOff() {
  if (m_motionDetectionPanel.GetSafeHwnd()) m_motionDetectionPanel.ShowButtonOff(CTabMotionDetectionButtons::kDetection);
}

void CViewerDlg::MotionTrackingEnableButton() { m_motionTrackingPanel.EnableButton(); }

void CViewerDlg::MotionTrackingDisableButton() {
  if (m_motionTrackingPanel.GetSafeHwnd()) m_motionTrackingPanel.DisableButton();
}

void CViewerDlg::MotionTrackingShowToggle(BOOL pressed) {
  CTabMotionTrackingButtons& b = m_motionTrackingPanel.m_button;
  if (!b.GetSafeHwnd()) return;
  if (pressed)
    b.ShowPressed();
  else
    b.ShowReleased();
}

// ---- I/O panel ----

void CViewerDlg::SetIoIndicator(int channel, int indicator, COLORREF colour) {
  m_ioPanel.SetIndicatorColor(channel, indicator, colour);
}

// ---- PTZ panel, pad and speed slider ----

void CViewerDlg::ShowPtzDigitalOutput(int output, BOOL on) {
  // Outputs count from 1, the buttons from kOutput1: output 3 is the button at kOutput1 + 2. The
  // range is tested before the index is formed, so 0 or 5 is dropped and never reaches a
  // neighbouring button. The four output buttons must stay consecutive in m_buttons.
  if (output < 1 || output > 4) return;
  CTabPTZButtons& b = m_ptzPanel.m_buttons[CTabPTZButtons::kOutput1 + output - 1];
  if (!b.GetSafeHwnd()) return;
  if (on)
    b.ShowPressed();
  else
    b.ShowReleased();
}

void CViewerDlg::EnablePtzPad() {
  // k serves both as the button's place in the pad and as the number of its picture, so the order
  // of m_padButtons must match the order ReleasedPicture expects.
  for (int k = 0; k < 8; ++k) {
    CPTZPadButton& b = m_padButtons[size_t(k)];
    if (!b.GetSafeHwnd()) continue;
    b.EnableWindow(TRUE);
    // The look comes from the loaded picture, so it is changed along with the enabled state, and
    // before the repaint that is to show it. UpdateWindow then paints at once instead of waiting
    // for the message loop.
    b.LoadBitmaps(CPTZPadButton::ReleasedPicture(k));
    b.Invalidate();
    b.UpdateWindow();
  }
}

void CViewerDlg::EnablePtzPanelButtons() {
  if (m_ptzPanel.GetSafeHwnd()) m_ptzPanel.EnableButtons();
}

// The position is handed on as it comes, with no clamping here, and the slider's enabled state is
// not touched.
void CViewerDlg::SetSpeedSliderPos(int position) {
  if (m_speedSlider.GetSafeHwnd()) m_speedSlider.SetPos(position);
}

void CViewerDlg::EnableSpeedSlider() {
  if (!m_speedSlider.GetSafeHwnd()) return;
  m_speedSlider.EnableWindow(TRUE);
  m_speedSlider.Invalidate();
  m_speedSlider.UpdateWindow();
}

// ---- Image panel ----

void CViewerDlg::SetImageSlider(ImageSlider slider, int position) {
  // The slider is translated to its control id here, so callers need no knowledge of the panel's
  // resource ids.
  if (m_imagePanel.GetSafeHwnd()) m_imagePanel.SetSetting(ImageSettingId(slider), position);
}

void CViewerDlg::EnableImageSlider(ImageSlider slider, BOOL enable) {
  if (m_imagePanel.GetSafeHwnd()) m_imagePanel.EnableSetting(ImageSettingId(slider), enable);
}

void CViewerDlg::RepaintImagePanel() {
  if (m_imagePanel.GetSafeHwnd()) m_imagePanel.Invalidate(TRUE);
}

// ---- Audio panel ----

void CViewerDlg::AudioPanelDisableAudioButtons() {
  if (m_audioPanel.GetSafeHwnd()) m_audioPanel.DisableAudioButtons();
}

void CViewerDlg::AudioPanelDisableSpeakerVolume() {
  if (m_audioPanel.GetSafeHwnd()) m_audioPanel.DisableSpeakerVolume();
}

void CViewerDlg::AudioPanelDisableMicVolume() {
  if (m_audioPanel.GetSafeHwnd()) m_audioPanel.DisableMicVolume();
}

void CViewerDlg::AudioPanelEnableAudioButtons() {
  if (m_audioPanel.GetSafeHwnd()) m_audioPanel.EnableAudioButtons();
}

// ---- What the selection turns off, and the listen and talk keys ----

void CViewerDlg::DisablePtzPad() {
  // The counterpart of EnablePtzPad, with the same skipping and immediate repaint. Keep the two in
  // step: a picture changed in only one of them would leave the pad looking enabled while it is
  // disabled, or the reverse.
  for (int k = 0; k < 8; ++k) {
    CPTZPadButton& b = m_padButtons[size_t(k)];
    if (!b.GetSafeHwnd()) continue;
    b.EnableWindow(FALSE);
    b.LoadBitmaps(CPTZPadButton::DisabledPicture(k));
    b.Invalidate();
    b.UpdateWindow();
  }
}

// Unlike enabling, this leaves the repaint to the message loop, so the slider may show its old
// look until the next paint.
void CViewerDlg::DisableSpeedSlider() {
  if (!m_speedSlider.GetSafeHwnd()) return;
  m_speedSlider.EnableWindow(FALSE);
  m_speedSlider.Invalidate();
}

void CViewerDlg::DisablePtzPanelButtons() {
  if (m_ptzPanel.GetSafeHwnd()) m_ptzPanel.DisableButtons();
}

// The speaker volume follows the listen key: on enables it, off disables it. Without a window for
// the key the method returns first, and the volume stays as it was too.
void CViewerDlg::AudioPanelShowListen(BOOL on) {
  CTabAudioButtons& b = m_audioPanel.m_buttons[CTabAudioButtons::kListen];
  if (!b.GetSafeHwnd()) return;
  if (on) {
    b.ShowPressed();
    m_audioPanel.EnableSpeakerVolume();
  } else {
    b.ShowReleased();
    m_audioPanel.DisableSpeakerVolume();
  }
}

// The same pairing for the talk key and the microphone volume. Neither method touches the other's
// key, so listen and talk can both be shown on.
void CViewerDlg::AudioPanelShowTalk(BOOL on) {
  CTabAudioButtons& b = m_audioPanel.m_buttons[CTabAudioButtons::kTalk];
  if (!b.GetSafeHwnd()) return;
  if (on) {
    b.ShowPressed();
    m_audioPanel.EnableMicVolume();
  } else {
    b.ShowReleased();
    m_audioPanel.DisableMicVolume();
  }
}

// These two run the other way: they read from the PTZ panel at the moment of the call. Nothing is
// kept here, so a caller that holds on to the result does not see a later choice.
WORD CViewerDlg::PtzChosenPreset() { return m_ptzPanel.ChosenPreset(); }
WORD CViewerDlg::PtzChosenNumber() { return m_ptzPanel.ChosenNumber(); }
