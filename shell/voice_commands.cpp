// The main dialog's two-way audio: the audio object with its capture and the voice send and
// playback threads (net/voice_threads.h) from initialisation on (the shut-down stops them,
// leaving.cpp), and the operator's listening and talking on the current channel. The voice
// connections' replies are dispatched beside the video connection's (dispatch_video.cpp), their
// states beside the others' (connection_states.cpp).
#include <atomic>
#include <new>

#include "platform/core/wait.h"
#include "shell/viewer_dlg.h"

bool CViewerDlg::OnVoiceMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const int c = m_currentChannel & (kChannels - 1);
  CChannel& ch = ChannelAt(c);
  switch (message) {
    case UM_VOICE_RECV_REPLY:
      DispatchVoiceRecvReplies(wParam, lParam);
      return true;
    case UM_VOICE_SEND_REPLY:
      DispatchVoiceSendReplies(wParam, lParam);
      return true;
    case UM_VOICE_RECV_ON:
    case UM_VOICE_SEND_ON: {
      const ConnectionKind kind = message == UM_VOICE_RECV_ON ? KIND_VOICE_RECV : KIND_VOICE_SEND;
      if (ch.IsActive(kind) || m_slots.address[c].IsEmpty()) return true;
      // A site whose address lookup gave no port for this voice has none: the key goes back.
      if (ServerPort(c, kind) == 0) {
        kind == KIND_VOICE_RECV ? AudioPanelShowListen(FALSE) : AudioPanelShowTalk(FALSE);
        return true;
      }
      ch.Want(kind);
      ConnectKind(c, kind);
      return true;
    }
    case UM_VOICE_RECV_OFF:
      // Its retry and reopen mark go with it: they would bring listening back.
      Unwant(c, KIND_VOICE_RECV);
      ch.SendLogoff(KIND_VOICE_RECV);
      ch.Close(KIND_VOICE_RECV);
      return true;
    case UM_VOICE_SEND_OFF:
      Unwant(c, KIND_VOICE_SEND);
      ch.SendLogoff(KIND_VOICE_SEND);
      ch.Close(KIND_VOICE_SEND);
      return true;
    default:
      return false;
  }
}

void CViewerDlg::AudioPanelShowVolume(bool talk, BOOL enable) {
  if (!m_audioPanel.GetSafeHwnd()) return;
  if (talk)
    enable ? m_audioPanel.EnableMicVolume() : m_audioPanel.DisableMicVolume();
  else
    enable ? m_audioPanel.EnableSpeakerVolume() : m_audioPanel.DisableSpeakerVolume();
}

int CViewerDlg::EnsureAudioDuplex() {
  if (!m_audioDuplex) {
    for (;;) {
      m_audioDuplex.reset(new (std::nothrow) CAudioDuplex(this));
      if (m_audioDuplex) break;
      WaitMilliseconds(50);
    }
  }
  // Only ever called while no send thread runs, so its read index may go back with the ring.
  m_audioDuplex->ClearSendRing();
  m_voiceSendThread.ResetReadIndex();
  return 1;
}

void CViewerDlg::StartVoice() {
  EnsureAudioDuplex();
  // A device that does not open leaves capture off and playback silent; nothing is reported.
  m_audioDuplex->StartCapture();
  StartVoicePlaybackThread();
}

void CViewerDlg::StartVoiceSendThread() { m_voiceSendThread.Start(); }

void CViewerDlg::StartVoicePlaybackThread() { m_voicePlaybackThread.Start(); }

void CViewerDlg::SignalAudioEncoded() {
  if (m_audioEncodeEvent) SetEvent(m_audioEncodeEvent);
}

// What the voice threads read, on their own threads, without locks: a channel byte and flags that
// the UI thread writes whole, all atomic.

int CViewerDlg::CurrentVoiceChannel() {
  return m_currentChannel.load(std::memory_order_relaxed) & (kChannels - 1);
}

bool CViewerDlg::VoiceSendLoggedIn(int channel) {
  return channel >= 0 && channel < kChannels &&
         m_channelWnds[size_t(channel)].m_channel.IsLoggedIn(KIND_VOICE_SEND);
}

CVoiceSendConnection* CViewerDlg::VoiceSendConnection(int channel) {
  return channel >= 0 && channel < kChannels ? &m_channelWnds[size_t(channel)].m_voiceSendConnection : nullptr;
}

CVoiceRecvConnection* CViewerDlg::VoiceRecvConnection(int channel) {
  return channel >= 0 && channel < kChannels ? &m_channelWnds[size_t(channel)].m_voiceRecvConnection : nullptr;
}
