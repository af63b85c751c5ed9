#include "net/voice_threads.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/core/wait.h"

namespace {

// The pause of a thread whose main dialog has no audio object yet.
constexpr int kNoAudioPauseMs = 5;
// The longest the playback thread waits for a block before it looks at the current channel again:
// after a switch, the old channel's sound must not play on while the new one is silent.
constexpr DWORD kChannelLookMs = 20;
// The blocks arrive one every 128 ms, give or take the network's and the server's jitter. When the
// output has run dry, the newest block waits for the next (up to a block's time and a little), so
// that one block of sound stands between the output and a late arrival instead of a gap.
constexpr auto kBlockTime = std::chrono::milliseconds(128);
constexpr auto kFirstBlockHold = std::chrono::milliseconds(160);
constexpr int kCushionBlocks = 2;
// More than this many blocks waiting (a server's clock a little faster than the sound card's, a
// stall that ended in a burst): the oldest are let go, so the delay does not grow.
constexpr int kMostWaitingBlocks = 4;
// The output takes a block at once while it holds less than its four buffers; a block that had to
// wait this long found them all still full (a sound server that stalled and went on), and what
// they hold would stay that late for good: it is dropped and the output starts afresh.
constexpr auto kOutputFullWait = std::chrono::milliseconds(100);

class MutexHold {
 public:
  explicit MutexHold(HANDLE m) : m_(m) {
    if (m_) WaitForSingleObject(m_, INFINITE);
  }
  ~MutexHold() {
    if (m_) ReleaseMutex(m_);
  }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  HANDLE m_;
};

}  // namespace

bool BuildVoiceMediaPacket(const VoiceSlot& slot, BYTE* packet) {
  if (slot.length != DWORD(VOICE_PACKET_SIZE)) return false;
  return WriteVoiceMediaPacket(packet, slot.data, int(slot.length));
}

CVoiceWorker::CVoiceWorker(VoiceThreadsHost* host, const char* eventName) : m_host(host) {
  m_event = CreateEvent(nullptr, FALSE, FALSE, eventName);
}

CVoiceWorker::~CVoiceWorker() {
  if (m_event) CloseHandle(m_event);
}

int CVoiceWorker::Launch() {
  m_stop = 0;
  return StartThreadInto(m_hThread, [this] { Run(); }, THREAD_PRIORITY_NORMAL) ? 1 : 0;
}

void CVoiceWorker::Stop() {
  if (!IsRunning()) return;
  m_stop = 1;
  if (m_event) SetEvent(m_event);
  WaitForThreadExit(&m_hThread);
}

// ---- Send ----

int CVoiceSendThread::Start() {
  if (IsRunning()) return 0;
  // What the microphone heard while nobody talked is not sent: the ring starts empty, and the
  // reading with it (the encoder writes at slot 0 again).
  if (CAudioDuplex* d = m_host->AudioDuplex()) d->ClearSendRing();
  m_readIndex = 0;
  return Launch();
}

void CVoiceSendThread::Run() {
  BYTE packet[MEDIA_PACKET_SIZE];
  while (!m_stop) {
    CAudioDuplex* d = m_host->AudioDuplex();
    if (!d || !d->SendRing()) {
      WaitMilliseconds(kNoAudioPauseMs);
      continue;
    }
    const int c = m_host->CurrentVoiceChannel();
    const int r = m_readIndex;
    VoiceSlot& slot = d->SendRing()[r];
    if (!IsSlotFilled(slot)) {
      WaitForSingleObject(m_event, INFINITE);
      continue;
    }
    // The block goes to the channel that is current now, when it is logged in for talking; the
    // slot is free again once the packet holds its copy.
    const bool send = m_host->VoiceSendLoggedIn(c) && BuildVoiceMediaPacket(slot, packet);
    FreeSlot(slot);
    m_readIndex = (r + 1) % VOICE_RING_SLOTS;
    if (send)
      if (CVoiceSendConnection* connection = m_host->VoiceSendConnection(c)) connection->SendVoicePacket(packet);
  }
  EndOfThread(m_hThread);
}

// ---- Playback ----

int CVoicePlaybackThread::Start() {
  Stop();
  for (auto& r : m_readIndex) r = 0;
  m_channel = -1;
  m_playedUntil = {};
  m_heldSince = {};
  return Launch();
}

namespace {

// The filled slots from r on: the blocks that wait, in order.
int WaitingBlocks(VoiceSlot* ring, int r) {
  int n = 0;
  while (n < VOICE_RING_SLOTS && IsSlotFilled(ring[(r + n) % VOICE_RING_SLOTS])) ++n;
  return n;
}

}  // namespace

void CVoicePlaybackThread::LetGo(VoiceSlot* ring, int channel, int blocks) {
  // Freed in order from the read index, which keeps it in step with the connection's write index.
  int r = m_readIndex[channel];
  for (int n = 0; n < blocks && IsSlotFilled(ring[r]); ++n) {
    FreeSlot(ring[r]);
    r = (r + 1) % VOICE_RING_SLOTS;
  }
  m_readIndex[channel] = r;
}

void CVoicePlaybackThread::SwitchTo(CAudioDuplex& duplex, int channel) {
  {
    MutexHold hold(m_host->VoiceRecvMutex());
    waveOutReset(duplex.WaveOut());
  }
  m_playedUntil = {};
  m_heldSince = {};
  CVoiceRecvConnection* connection = m_host->VoiceRecvConnection(channel);
  // What came while the channel was not heard is old.
  if (VoiceSlot* ring = connection ? connection->Ring() : nullptr) LetGo(ring, channel, VOICE_RING_SLOTS);
}

void CVoicePlaybackThread::Run() {
  while (!m_stop) {
    CAudioDuplex* d = m_host->AudioDuplex();
    if (!d) {
      WaitMilliseconds(kNoAudioPauseMs);
      continue;
    }
    const int c = m_host->CurrentVoiceChannel() & (kVoiceChannels - 1);
    if (c != m_channel) {
      if (m_channel >= 0) SwitchTo(*d, c);
      m_channel = c;
    }
    CVoiceRecvConnection* connection = m_host->VoiceRecvConnection(c);
    VoiceSlot* ring = connection ? connection->Ring() : nullptr;
    // Counted under the receive mutex: a burst that a connection hands over at once is seen
    // whole, so the cut below keeps its newest and not a part that had come so far.
    int waiting = 0;
    if (ring) {
      MutexHold hold(m_host->VoiceRecvMutex());
      waiting = WaitingBlocks(ring, m_readIndex[c]);
    }
    if (waiting == 0) {
      WaitForSingleObject(m_event, kChannelLookMs);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool holding = m_heldSince != std::chrono::steady_clock::time_point{};
    if (now >= m_playedUntil && !holding) {
      // The output is dry: a start, or a start afresh after a stall. The newest block waits for
      // its follower; older ones would only make the delay longer for good.
      LetGo(ring, c, waiting - 1);
      m_heldSince = now;
      continue;
    }
    if (holding) {
      if (waiting < kCushionBlocks && now - m_heldSince < kFirstBlockHold) {
        WaitForSingleObject(m_event, kChannelLookMs);
        continue;
      }
      m_heldSince = {};
    } else if (waiting > kMostWaitingBlocks) {
      LetGo(ring, c, waiting - kCushionBlocks);
      continue;
    }
    const int r = m_readIndex[c];
    MutexHold hold(m_host->VoiceRecvMutex());
    BYTE stepIndex[2];
    short predictor[2];
    // A slot that holds no proper block is let go unplayed. Once its data is in the decoder's
    // input the slot is free for the connection again.
    const BOOL loaded = d->LoadReceivedBlock(ring[r], stepIndex, predictor);
    FreeSlot(ring[r]);
    m_readIndex[c] = (r + 1) % VOICE_RING_SLOTS;
    if (loaded) {
      d->DecodeAndPlay(stepIndex, predictor);
      m_playedUntil = std::max(m_playedUntil, now) + kBlockTime;
      ++m_played;
      if (std::chrono::steady_clock::now() - now > kOutputFullWait) {
        waveOutReset(d->WaveOut());
        m_playedUntil = {};
      }
    }
  }
  EndOfThread(m_hThread);
}
