/*
 * Sets the playback and capture volumes from two sliders and creates the listen and talk keys. A
 * slider change reaches WindowProc, which sets the stream and stores the level in the settings;
 * RestoreVolumes takes the stored levels back to the streams. OnInitDialog reads the sliders'
 * starting positions from the streams, so SetVolumes and then RestoreVolumes have to run before
 * the panel is created.
 */
#include "panels/audio_panel.h"

#include <algorithm>
#include <iterator>

#include "common/messages.h"
#include "platform/settings/settings.h"

namespace {

using K = KeyAction;

const PanelKeySpec kAudioKeys[CTabAudioButtons::kKinds] = {
    {20, 16, 555, 553, 549, 554, K::Toggle, {UM_VOICE_RECV_ON}, {UM_VOICE_RECV_OFF}, 555, true},
    {210, 16, 551, 556, 552, 550, K::Toggle, {UM_VOICE_SEND_ON}, {UM_VOICE_SEND_OFF}, 551, true},
};

const PanelLabel kAudioLabels[] = {
    {1085, "Speaker Volume", DT_LEFT}, {1086, "-", DT_LEFT}, {1087, "+", DT_LEFT},
    {1088, "Mic Volume", DT_LEFT},     {1089, "-", DT_LEFT}, {1090, "+", DT_LEFT},
};

// Used when no streams are given, so m_volumes is never null and needs no test before a call. The
// false from GetVolume makes both level getters return 0.
class NoVolumes : public CStreamVolumes {
 public:
  bool SetVolume(SoundStream, DWORD) override { return false; }
  bool GetVolume(SoundStream, DWORD*) override { return false; }
};

// Both 16-bit halves get the same value, one for each side. Level 3 gives 3 * 6553 = 19659, or
// 0x4CCB, and so 0x4CCB4CCB; level 10 gives 65530, which still fits its half.
DWORD VolumeOfLevel(int level) {
  if (level < 0) level = 0;
  if (level > kVolumeLevels) level = kVolumeLevels;
  DWORD side = DWORD(level) * kVolumeStep;
  return side | (side << 16);
}

// The speaker's level from both sides of its volume: level L reads back as L for L from 1 to 10,
// a silenced speaker as 1, full volume as 11 (which the slider takes as 10).
int SpeakerLevelOfVolume(DWORD volume) { return int(volume / 429496729u) + 1; }

// The microphone's level from its first channel's value.
int MicLevelOfVolume(DWORD volume) { return int((volume & 0xFFFF) / kVolumeStep); }

}  // namespace

CStreamVolumes& NoStreamVolumes() {
  static NoVolumes none;
  return none;
}

CTabAudioButtons::CTabAudioButtons() : CPanelButton(kAudioKeys, kKinds) {}

void CTabAudioDlg::RestoreVolumes() {
  uint32_t level = 0;
  // The limit is applied while the value is still unsigned: a stored 4000000000 becomes 10,
  // whereas converting it to int first would make it negative.
  if (FindNumberSetting(kSpeakerVolumeSetting, &level)) SetSpeakerVolume(int(std::min<uint32_t>(level, kVolumeLevels)));
  if (FindNumberSetting(kMicVolumeSetting, &level)) SetMicVolume(short(std::min<uint32_t>(level, kVolumeLevels)));
}

BOOL CTabAudioDlg::OnInitDialog() {
  CPanelDlg::OnInitDialog();
  InitFace();
  for (int k = 0; k < CTabAudioButtons::kKinds; ++k) m_buttons[k].CreateKey(this, m_hNotifyWnd, k);
  InitSlider(m_speakerVolume, IDC_SPEAKER_VOLUME, 77, 25, 0, kVolumeLevels, GetSpeakerVolume());
  InitSlider(m_micVolume, IDC_MIC_VOLUME, 265, 25, 0, kVolumeLevels, GetMicVolume());
  return TRUE;
}

void CTabAudioDlg::DrawFace(CDC* dc) { DrawLabels(dc, kAudioLabels, int(std::size(kAudioLabels))); }

LRESULT CTabAudioDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == UM_SLIDER_CHANGED) {
    // Kept whether or not the stream can be reached now: it is the operator's choice.
    if (wParam == IDC_SPEAKER_VOLUME) {
      SetSpeakerVolume(m_speakerVolume.GetPos());
      WriteNumberSetting(kSpeakerVolumeSetting, DWORD(m_speakerVolume.GetPos()));
    }
    if (wParam == IDC_MIC_VOLUME) {
      SetMicVolume(short(m_micVolume.GetPos()));
      WriteNumberSetting(kMicVolumeSetting, DWORD(m_micVolume.GetPos()));
    }
  }
  return CPanelDlg::WindowProc(message, wParam, lParam);
}

// Enabling the keys does not open the sliders: each waits for its own EnableSpeakerVolume or
// EnableMicVolume call, and one enabled earlier is disabled again here.
void CTabAudioDlg::EnableAudioButtons() {
  for (auto& b : m_buttons) b.ShowEnabled();
  DisableSpeakerVolume();
  DisableMicVolume();
}

void CTabAudioDlg::DisableAudioButtons() {
  for (auto& b : m_buttons) b.ShowDisabled();
  DisableSpeakerVolume();
  DisableMicVolume();
}

void CTabAudioDlg::EnableSpeakerVolume() { ShowSliderEnabled(m_speakerVolume, TRUE); }
void CTabAudioDlg::EnableMicVolume() { ShowSliderEnabled(m_micVolume, TRUE); }
void CTabAudioDlg::DisableSpeakerVolume() { ShowSliderEnabled(m_speakerVolume, FALSE); }
void CTabAudioDlg::DisableMicVolume() { ShowSliderEnabled(m_micVolume, FALSE); }

void CTabAudioDlg::SetSpeakerVolume(int level) { m_volumes->SetVolume(SoundStream::Playback, VolumeOfLevel(level & 0xFF)); }

int CTabAudioDlg::GetSpeakerVolume() {
  DWORD v = 0;
  return m_volumes->GetVolume(SoundStream::Playback, &v) ? SpeakerLevelOfVolume(v) : 0;
}

void CTabAudioDlg::SetMicVolume(short level) { m_volumes->SetVolume(SoundStream::Capture, VolumeOfLevel(level)); }

int CTabAudioDlg::GetMicVolume() {
  DWORD v = 0;
  return m_volumes->GetVolume(SoundStream::Capture, &v) ? MicLevelOfVolume(v) : 0;
}
