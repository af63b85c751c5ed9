// The Audio panel: listening to the current channel's site and talking to it (two toggles that post
// to the main dialog), and the speaker and microphone volumes, which the panel sets itself on the
// viewer's playback and capture streams. The levels the operator sets are kept in the settings
// ("SpeakerVolume", "MicVolume": 0 to 10), so the streams start at them in the next run.
#pragma once

#include "panels/panel_face.h"
#include "panels/volumes.h"

constexpr UINT IDD_AUDIO_PANEL = 531;
constexpr UINT IDC_SPEAKER_VOLUME = 1083;
constexpr UINT IDC_MIC_VOLUME = 1084;
constexpr int kVolumeLevels = 10;  // levels 0 to 10
constexpr DWORD kVolumeStep = 6553;  // of a stream's 16-bit volume, a level
constexpr char kSpeakerVolumeSetting[] = "SpeakerVolume";
constexpr char kMicVolumeSetting[] = "MicVolume";

class CTabAudioButtons : public CPanelButton {
 public:
  enum Kind { kListen = 0, kTalk, kKinds };
  CTabAudioButtons();
};

class CTabAudioDlg : public CPanelDlg {
 public:
  explicit CTabAudioDlg(CWnd* parent = nullptr) : CPanelDlg(IDD_AUDIO_PANEL, parent) {}

  // The streams whose volumes the sliders set; set before the panel is created (none by default).
  void SetVolumes(CStreamVolumes* volumes) { m_volumes = volumes ? volumes : &NoStreamVolumes(); }

  // The levels last set by the operator onto the streams, before the panel is made (its sliders
  // then start at them). A level never stored leaves its stream as it is, at full volume.
  void RestoreVolumes();

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Listen and talk with their normal pictures and enabled; both volumes disabled.
  void EnableAudioButtons();
  // Listen and talk with their disabled pictures and disabled; both volumes disabled. The toggles
  // keep their state (the main dialog resets it with ShowReleased).
  void DisableAudioButtons();
  void EnableSpeakerVolume();
  void EnableMicVolume();
  void DisableSpeakerVolume();
  void DisableMicVolume();

  // Level 0 to 10 (larger ones are taken as 10) on the playback stream, both sides.
  void SetSpeakerVolume(int level);
  // The level the playback stream's volume stands at, rounded; 0 when it cannot be read.
  int GetSpeakerVolume();
  // The same on the capture stream; a negative level is taken as 0.
  void SetMicVolume(short level);
  int GetMicVolume();

  CTabAudioButtons m_buttons[CTabAudioButtons::kKinds];  // index = kind
  CBitmapSlider m_speakerVolume;
  CBitmapSlider m_micVolume;

 protected:
  void DrawFace(CDC* dc) override;

 private:
  CStreamVolumes* m_volumes = &NoStreamVolumes();
};
