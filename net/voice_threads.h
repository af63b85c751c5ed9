// The two voice threads. The send thread takes each block the capture side has encoded into the
// audio object's send ring and sends it, as a voice MediaPacket, on the current channel's
// voice-send connection while that connection is logged in; blocks without such a connection are
// taken and dropped. The playback thread plays the blocks the current channel's voice-receive
// connection has stored in its ring. Both know the main dialog only through VoiceThreadsHost.
#pragma once

#include <atomic>
#include <chrono>

#include "net/audio_duplex.h"
#include "net/voice_connections.h"
#include "platform/core/sync.h"

constexpr int kVoiceChannels = 16;
// The auto-reset event the encoder sets for every block it puts into the send ring.
constexpr char kAudioEncodeEventName[] = "VURO2_AUDIO_ENC_THREAD_EVENT";

// What the voice threads read of the main dialog, from their own threads.
class VoiceThreadsHost {
 public:
  virtual ~VoiceThreadsHost() = default;
  // Null while there is none.
  virtual CAudioDuplex* AudioDuplex() = 0;
  // 0-15.
  virtual int CurrentVoiceChannel() = 0;
  virtual bool VoiceSendLoggedIn(int channel) = 0;
  virtual CVoiceSendConnection* VoiceSendConnection(int channel) = 0;
  virtual CVoiceRecvConnection* VoiceRecvConnection(int channel) = 0;
  // "VCRECV_MUTEX": held while one block is decoded and played.
  virtual HANDLE VoiceRecvMutex() = 0;
};

// The client's voice MediaPacket around a send slot's block: false (nothing to send) unless the
// slot holds exactly one VoicePacket.
bool BuildVoiceMediaPacket(const VoiceSlot& slot, BYTE* packet);

// What both threads share: a stop flag, the event that wakes them and the handle convention.
class CVoiceWorker {
 public:
  CVoiceWorker(const CVoiceWorker&) = delete;
  CVoiceWorker& operator=(const CVoiceWorker&) = delete;
  // Stop flag, wake-up, and a wait until the thread has ended.
  void Stop();
  bool IsRunning() const { return m_hThread.load() != INVALID_HANDLE_VALUE; }

  ThreadHandleVar m_hThread{INVALID_HANDLE_VALUE};
  std::atomic<int> m_stop{0};

 protected:
  // eventName: the named event that wakes the thread.
  CVoiceWorker(VoiceThreadsHost* host, const char* eventName);
  ~CVoiceWorker();
  // Clears the stop flag and starts Run: 1, or 0 when no thread could be made.
  int Launch();
  virtual void Run() = 0;

  VoiceThreadsHost* m_host;
  HANDLE m_event = nullptr;
};

class CVoiceSendThread : public CVoiceWorker {
 public:
  explicit CVoiceSendThread(VoiceThreadsHost* host) : CVoiceWorker(host, kAudioEncodeEventName) {}
  ~CVoiceSendThread() { Stop(); }

  // When no send thread runs: the send ring is cleared (nothing captured before this goes out),
  // the read index goes back to 0 and the thread starts; 1 then. When one runs: nothing, 0.
  int Start();
  // The audio object's ring was cleared: reading starts at slot 0 again. Only while no thread runs.
  void ResetReadIndex() { m_readIndex = 0; }
  int ReadIndex() const { return m_readIndex.load(); }

 private:
  void Run() override;

  std::atomic<int> m_readIndex{0};
};

class CVoicePlaybackThread : public CVoiceWorker {
 public:
  explicit CVoicePlaybackThread(VoiceThreadsHost* host) : CVoiceWorker(host, kAudioDecodeEventName) {}
  ~CVoicePlaybackThread() { Stop(); }

  // Stops a running thread first; the new one starts with every channel's read index at 0.
  int Start();
  int ReadIndex(int channel) const { return m_readIndex[channel].load(); }
  // Blocks decoded and handed to the output so far (all channels).
  int PlayedBlocks() const { return m_played.load(); }

 private:
  void Run() override;
  // The current channel has changed: what the output still holds of the old one is dropped, and
  // what has waited in the new one's ring while it was not heard is let go.
  void SwitchTo(CAudioDuplex& duplex, int channel);
  // Frees up to that many of the channel's waiting blocks, oldest first, unplayed.
  void LetGo(VoiceSlot* ring, int channel, int blocks);

  std::atomic<int> m_readIndex[kVoiceChannels] = {};
  std::atomic<int> m_played{0};
  // The thread's own: the channel heard last, when the sound handed to the output ends, and since
  // when a first block waits for its follower.
  int m_channel = -1;
  std::chrono::steady_clock::time_point m_playedUntil;
  std::chrono::steady_clock::time_point m_heldSince;
};
