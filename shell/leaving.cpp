// CViewerDlg: leaving the program. The exit request asks for the start-up password; once it is
// given the end is final: the ending screen goes up, the display threads stop and the dialog ends.
// The destroy handler then stops every thread, each group together and within a bound, frees what
// they used, and saves the lists and server slots once nothing can change them any more.
//
// The same end follows a termination signal or the end of the desktop session, without the
// prompt; when the display is gone, the destroy handler's work runs alone, the sound stopped first.
//
// A thread that does not end within its bound is told on stderr, and whatever it may still use is
// left alone: no buffer, queue or decoder it could touch is freed, no recording file it could be
// writing is closed under it. The saves still run; then the process ends at once, before the
// channel windows and the dialog holding those objects are destroyed, so the thread never
// outlives what it uses.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/globals.h"
#include "common/relay_outputs.h"
#include "platform/core/wait.h"
#include "platform/settings/settings_file.h"
#include "platform/ui/app.h"
#include "shell/screens.h"
#include "shell/viewer_dlg.h"

namespace {

// The exit code of a run that had to leave a thread behind.
constexpr int kThreadsLeftExitCode = 1;
// The step of the bounded waits: closed connections end within milliseconds.
constexpr int kWaitStepMs = 5;

const char* const kKindNames[kConnectionKinds] = {"control", "video", "voice-receive", "voice-send"};

constexpr ConnectionKind kKinds[kConnectionKinds] = {KIND_CONTROL, KIND_VIDEO, KIND_VOICE_RECV, KIND_VOICE_SEND};

bool Ended(const ThreadHandleVar& handle) {
  HANDLE h = handle.load();
  return h == INVALID_HANDLE_VALUE || h == nullptr;
}

// Waits in short steps until done() holds or the time is up; whether it holds.
bool WaitWithin(DWORD ms, const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= ms) return done();
    WaitMilliseconds(kWaitStepMs);
  }
  return true;
}

void Tell(const std::string& text) { std::fprintf(stderr, "vuro: leaving: %s\n", text.c_str()); }

std::string Channel(int c) { return "CH " + std::to_string(c + 1); }

// A worker thread's stop: its stop flag, a wake-up through its named event, and a wait within the
// bound; whether it has ended (or none ran).
bool StopThreadWithin(std::atomic<int>& stop, const char* eventName, const ThreadHandleVar& handle, DWORD ms) {
  if (Ended(handle)) return true;
  stop = 1;
  HANDLE wake = CreateEvent(nullptr, FALSE, FALSE, eventName);
  SetEvent(wake);
  CloseHandle(wake);
  return WaitWithin(ms, [&handle] { return Ended(handle); });
}

// All told first, so that their last polls run side by side, then one wait for them all.
void StopDisplayThreads(std::array<CMPEG4Wnd, kChannels>& windows, DWORD boundMs) {
  for (auto& w : windows) w.AskDisplayThreadToStop();
  WaitWithin(boundMs, [&windows] {
    for (auto& w : windows)
      if (!Ended(w.m_video.m_hDisplayThread)) return false;
    return true;
  });
}

}  // namespace

bool CViewerDlg::LeaveProgram() {
  // Before the start-up password the prompt on the screen is the way out; while an exit prompt is
  // up, or once the end is under way, a further request adds nothing.
  if (!m_passwordAccepted || m_exitPromptOpen || m_exitAccepted) return false;
  m_exitPromptOpen = TRUE;
  const bool given = AskStartupPassword();
  m_exitPromptOpen = FALSE;
  if (!given) return false;
  m_leftByOperator = TRUE;
  EndProgram();
  return true;
}

void CViewerDlg::EndProgram() {
  if (m_exitAccepted) return;
  m_exitAccepted = TRUE;
  // No box may hold the end up: failures are silent from now on, and those waiting are dropped.
  g_UiReady = 0;
  m_failureBoxes.Clear();
  // The main window goes as the dialog ends, and the ending screen is painted before the slow
  // part begins: nothing paints while the shut-down runs. In that order, so that no window manager
  // can stack the ending screen under the main window, where it would not be painted.
  ShowWindow(SW_HIDE);
  ShowEndingScreen();
  StopDisplayThreads(m_channelWnds, m_threadEndBoundMs);
  EndDialog(0);
}

void CViewerDlg::LeaveNow() {
  // Nobody is there to answer: whatever prompt or box is up goes, and none opens any more.
  CancelModalLoops();
  EndProgram();
}

bool CViewerDlg::LeaveWithoutDisplay() {
  if (m_shutDownDone) return false;
  Tell("the display is gone; the program ends without its windows");
  // The sound first: its devices' threads run on the sound server's time, not the program's, and
  // the toolkit's exit is under way. The rest of the shut-down then finds them ended.
  StopAudioCapture();
  SignalAudioEncoded();
  const bool playbackEnded = StopVoicePlaybackThread();
  const bool sendEnded = StopVoiceSendThread();
  if (playbackEnded && sendEnded) DeleteAudioObject();
  ShutDown();
  return true;
}

void CViewerDlg::OnDestroy() {
  CDialog::OnDestroy();
  ShutDown();
}

bool CViewerDlg::CloseAllConnections() {
  // All closes first (the control connection's sends the logoff), then one wait for them all.
  for (int ch = 0; ch < kChannels; ++ch)
    for (ConnectionKind k : kKinds)
      if (ChannelAt(ch).IsActive(k)) ChannelAt(ch).Close(k);
  auto noneInUse = [this] {
    for (int ch = 0; ch < kChannels; ++ch)
      for (ConnectionKind k : kKinds)
        if (ChannelAt(ch).IsActive(k)) return false;
    return true;
  };
  if (WaitWithin(m_threadEndBoundMs, noneInUse)) return true;
  for (int ch = 0; ch < kChannels; ++ch) {
    for (int k = 0; k < kConnectionKinds; ++k)
      if (ChannelAt(ch).IsActive(kKinds[k])) {
        std::string what = Channel(ch) + "'s " + kKindNames[k] + " connection";
        Tell(what + " did not end within " + std::to_string(m_threadEndBoundMs) + " ms");
        m_threadsNotEnded.push_back(what);
      }
  }
  return false;
}

void CViewerDlg::ShutDown() {
  if (m_shutDownDone) return;
  m_shutDownDone = TRUE;
  m_exitAccepted = TRUE;
  g_UiReady = 0;
  m_failureBoxes.Clear();
  // Nothing is to come back: a state message still handled must not reconnect anything.
  for (int ch = 0; ch < kChannels; ++ch) Unwant(ch, KIND_CONTROL);
  auto note = [this](const std::string& what) {
    Tell(what + " did not end within " + std::to_string(m_threadEndBoundMs) + " ms");
    m_threadsNotEnded.push_back(what);
  };

  // The display threads (stopped already when the end came through EndProgram).
  StopDisplayThreads(m_channelWnds, m_threadEndBoundMs);
  for (int ch = 0; ch < kChannels; ++ch)
    if (!Ended(m_channelWnds[size_t(ch)].m_video.m_hDisplayThread)) note(Channel(ch) + "'s display thread");
  KillTimer(TIMER_AUTO_SCAN);

  // The relays the sensor alarms switch go off, while the control connections are still up; a
  // channel without one drops the command.
  if (m_sensorAlarmSwitch != 0)
    for (int ch = 0; ch < kChannels; ++ch) {
      const SensorListEntry& e = m_sensorList[ch];
      if (e.setup == 0) continue;
      BYTE body[kRelayCommandBodySize];
      const int n = RelayCommandBody(m_relayOutputs[ch], e.output, false, body);
      m_channelWnds[size_t(ch)].m_channel.SendCommand(KIND_CONTROL, "PTZ", body, n);
    }

  // From here on no receive thread queues a reply, writes a recording or adds an event.
  CloseAllConnections();
  for (int ch = 0; ch < kChannels; ++ch) {
    CMPEG4Wnd& w = m_channelWnds[size_t(ch)];
    if (!w.m_recording) continue;
    // A video receive thread that has not ended may be writing the file: it is left open, and the
    // next start mends it.
    if (w.m_channel.IsActive(KIND_VIDEO)) {
      Tell(Channel(ch) + "'s recording file is left as it is; the next start mends it");
      continue;
    }
    w.SetRecording(0);
    w.m_manualRecording = 0;
  }
  // The mending of old recordings stops at its next file.
  m_recordRepair.Stop();
  // The event writer: the records it has not taken in yet go into the lists for the save below.
  if (!m_eventWriter.Stop(m_threadEndBoundMs)) note("the event file writer");

  // The decode thread: no decoder call runs after it.
  if (!StopThreadWithin(m_videoDecoder.m_stop, kVideoDecodeEventName, m_videoDecoder.m_hThread, m_threadEndBoundMs))
    note("the video decode thread");
  // A decoder call still running on another thread finishes first.
  if (WaitForSingleObject(m_decoderMutex, m_threadEndBoundMs) == WAIT_OBJECT_0)
    ReleaseMutex(m_decoderMutex);
  else
    note("a decoder call");

  // Voice: capture off, then the two threads; the send thread reads the audio object's ring, so it
  // has ended before the object goes.
  StopAudioCapture();
  SignalAudioEncoded();
  if (!StopVoicePlaybackThread()) note("the voice playback thread");
  if (!StopVoiceSendThread()) note("the voice send thread");
  const bool allEnded = m_threadsNotEnded.empty();
  if (allEnded) {
    m_videoDecoder.ReleaseDecoders();
    TakenReply r;
    for (CLockedReplyList& queue : m_replyQueues)
      while (TakeReply(queue, &r)) {
      }
    DeleteAudioObject();
  }
  KillTimer(TIMER_CLOCK);
  if (allEnded) m_videoDecoder.CloseDecoder();

  // Saved last, once nothing can add an event or change a slot any more. A box here could hold
  // the end up with nobody there to answer it: stderr says what was not saved.
  std::vector<std::string> failed;
  SaveListFiles(&failed);
  // The address book's file is written at each close of the manager; here only when the last close
  // could not write it, so that the edits it kept in memory are not lost.
  if (m_serverManager.BookUnsaved() && !m_serverManager.SaveBook(false)) failed.push_back(kServerListFileName);
  for (const std::string& f : failed) Tell(f + " could not be saved; the file is as it was");
  TellUnsavedListFiles();
  if (m_slotsRead && !WriteServerSlots(m_slots)) {
    std::string why;
    Tell("the server slots could not all be saved" + (TakeSettingsWriteFailure(&why) ? ": " + why : std::string()));
  }

  if (allEnded) return;
  Tell(std::to_string(m_threadsNotEnded.size()) +
       " thread(s) did not end; the lists and settings are saved, and the program ends now without freeing "
       "what they use");
  // Not every stream: another thread may hold one's lock for as long as it likes (standard input's,
  // waiting for a line).
  std::fflush(stdout);
  std::fflush(stderr);
  if (m_threadsLeftBehind)
    m_threadsLeftBehind();
  else
    std::_Exit(kThreadsLeftExitCode);
}

void CViewerDlg::StopAudioCapture() {
  if (m_audioDuplex) m_audioDuplex->StopCapture();
}

bool CViewerDlg::StopVoicePlaybackThread() {
  return StopThreadWithin(m_voicePlaybackThread.m_stop, kAudioDecodeEventName, m_voicePlaybackThread.m_hThread,
                          m_threadEndBoundMs);
}

bool CViewerDlg::StopVoiceSendThread() {
  return StopThreadWithin(m_voiceSendThread.m_stop, kAudioEncodeEventName, m_voiceSendThread.m_hThread,
                          m_threadEndBoundMs);
}

void CViewerDlg::DeleteAudioObject() {
  if (!m_audioDuplex) return;
  // A buffer that comes back while the devices close is not queued again.
  m_audioDuplex->StopCapture();
  m_audioDuplex.reset();
}
