#include "net/audio_duplex.h"

#include <cstring>
#include <new>
#include <thread>

#include "platform/core/wait.h"

namespace {

constexpr DWORD kMutexStepMs = 50;
constexpr int kPlaybackWaitMs = 1000;
constexpr int kPlaybackPollMs = 2;
constexpr int kCallbackWaitMs = 5000;

// One copy for the program: the encoder's states, and the playback header whose turn is next.
AdpcmState g_encodeLeft;
AdpcmState g_encodeRight;
int g_nextPlaybackHeader = 0;

WAVEFORMATEX VoiceFormat() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = AUDIO_CHANNELS;
  f.nSamplesPerSec = AUDIO_SAMPLE_RATE;
  f.nAvgBytesPerSec = AUDIO_SAMPLE_RATE * AUDIO_CHANNELS * 2;
  f.nBlockAlign = AUDIO_CHANNELS * 2;
  f.wBitsPerSample = 16;
  f.cbSize = 0;
  return f;
}

// A zero-filled header with its own zero-filled data block; null when either cannot be had.
WAVEHDR* NewHeader() {
  auto* h = new (std::nothrow) WAVEHDR{};
  if (!h) return nullptr;
  h->lpData = new (std::nothrow) char[AUDIO_BUFFER_BYTES]();
  if (!h->lpData) {
    delete h;
    return nullptr;
  }
  h->dwBufferLength = AUDIO_BUFFER_BYTES;
  return h;
}

void DeleteHeader(WAVEHDR*& h) {
  if (!h) return;
  delete[] h->lpData;
  delete h;
  h = nullptr;
}

}  // namespace

void WaveInProc(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  std::this_thread::yield();
  if (message != MM_WIM_DATA) return;
  auto* duplex = reinterpret_cast<CAudioDuplex*>(instance);
  if (!duplex) return;
  // Counted before the look at the closing flag, so that the close sees every callback that might
  // still queue a buffer.
  duplex->m_activeCallbacks.fetch_add(1);
  if (duplex->TakeSendMutex()) {
    if (duplex->IsCapturing()) duplex->OnCaptureBuffer(reinterpret_cast<WAVEHDR*>(param1));
    duplex->ReleaseSendMutex();
  }
  duplex->m_activeCallbacks.fetch_sub(1);
}

CAudioDuplex::CAudioDuplex(AudioDuplexOwner* owner) : m_owner(owner) {
  m_sendRing = reinterpret_cast<VoiceSlot*>(AllocateRetrying(sizeof(VoiceSlot) * VOICE_RING_SLOTS));
  OpenDevices();
  m_capturing.store(0);
}

CAudioDuplex::~CAudioDuplex() {
  // The devices first: once they are closed no callback can reach the ring any more.
  CloseDevices();
  delete[] reinterpret_cast<unsigned char*>(m_sendRing);
  m_sendRing = nullptr;
}

void CAudioDuplex::OpenDevices() {
  m_channels = AUDIO_CHANNELS;
  AllocateBuffers(m_channels);
  const WAVEFORMATEX f = VoiceFormat();
  m_closing.store(false);
  waveOutOpen(&m_waveOut, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL);
  waveInOpen(&m_waveIn, WAVE_MAPPER, &f, DWORD_PTR(&WaveInProc), DWORD_PTR(this), CALLBACK_FUNCTION);
}

int CAudioDuplex::AllocateBuffers(int channels) {
  m_decoderInput = AllocateRetrying(size_t(channels) * ADPCM_DATA_BYTES);
  for (int i = 0; i < AUDIO_BUFFER_COUNT; ++i) {
    m_captureHeaders[i] = NewHeader();
    m_playbackHeaders[i] = NewHeader();
  }
  m_captureCopy = new (std::nothrow) BYTE[AUDIO_BUFFER_BYTES]();
  m_decodedPcm = new (std::nothrow) BYTE[AUDIO_BUFFER_BYTES]();
  m_lastLeftCode = 0;
  m_lastRightCode = 0;
  return 1;
}

MMRESULT CAudioDuplex::StartCapture() {
  if (IsCapturing()) return 1;
  m_sendWriteIndex = 0;
  for (WAVEHDR* h : m_captureHeaders) {
    MMRESULT r = waveInPrepareHeader(m_waveIn, h, sizeof(WAVEHDR));
    if (r == MMSYSERR_NOERROR) r = waveInAddBuffer(m_waveIn, h, sizeof(WAVEHDR));
    if (r != MMSYSERR_NOERROR) return r;
  }
  const MMRESULT r = waveInStart(m_waveIn);
  m_capturing.store(1);
  return r;
}

void CAudioDuplex::StopCapture() { m_capturing.store(0); }

bool CAudioDuplex::TakeSendMutex() {
  HANDLE m = m_owner ? m_owner->VoiceSendMutex() : nullptr;
  if (!m) return false;
  for (;;) {
    if (m_closing.load()) return false;
    const DWORD r = WaitForSingleObject(m, kMutexStepMs);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
      if (!m_closing.load()) return true;
      ReleaseMutex(m);
      return false;
    }
    if (r != WAIT_TIMEOUT) return false;
  }
}

void CAudioDuplex::ReleaseSendMutex() { ReleaseMutex(m_owner->VoiceSendMutex()); }

void CAudioDuplex::OnCaptureBuffer(WAVEHDR* header) {
  if (!IsCapturing() || !header || !m_captureCopy || !TakeSendMutex()) return;
  std::memcpy(m_captureCopy, header->lpData, AUDIO_BUFFER_BYTES);
  waveInPrepareHeader(m_waveIn, header, sizeof(WAVEHDR));
  waveInAddBuffer(m_waveIn, header, sizeof(WAVEHDR));
  EncodeBlock();
  ReleaseSendMutex();
}

void CAudioDuplex::EncodeBlock() {
  if (!m_captureCopy || !m_sendRing) return;
  BYTE data[ADPCM_DATA_BYTES];
  AdpcmState headerLeft, headerRight;
  int16_t pcm[AUDIO_BLOCK_SAMPLES];
  std::memcpy(pcm, m_captureCopy, sizeof pcm);
  EncodeAdpcmBlock(pcm, &g_encodeLeft, &g_encodeRight, &m_lastLeftCode, &m_lastRightCode, data, &headerLeft,
                   &headerRight);
  VoiceSlot& slot = m_sendRing[m_sendWriteIndex];
  // A slot the send thread has not taken yet stays as it is; this block is lost.
  if (IsSlotFilled(slot)) return;
  std::memcpy(slot.data + VOICE_DATA_OFFSET, data, ADPCM_DATA_BYTES);
  PutVoicePacketHeader(slot.data, GetTickCount(), headerLeft, headerRight);
  slot.length = VOICE_PACKET_SIZE;
  MarkSlotFilled(slot);
  if (m_owner) m_owner->SignalAudioEncoded();
  m_sendWriteIndex = (m_sendWriteIndex + 1) % VOICE_RING_SLOTS;
}

void CAudioDuplex::PutHeaderBytes(DWORD value, int count, int offset) {
  if (!m_sendRing || offset < 0 || count < 0 || offset + count > VOICE_PACKET_SIZE) return;
  BYTE* p = m_sendRing[m_sendWriteIndex].data + offset;
  for (int k = 0; k < count; ++k) p[k] = BYTE(value >> (8 * (3 - k % 4)));
}

BOOL CAudioDuplex::LoadReceivedBlock(VoiceSlot& slot, BYTE stepIndex[2], short predictor[2]) {
  // The length came from the network: only a whole VoicePacket is a block.
  if (slot.length != VOICE_PACKET_SIZE || !m_decoderInput) return FALSE;
  AdpcmState left, right;
  if (!ReadVoiceStates(slot.data, &left, &right)) return FALSE;
  std::memcpy(m_decoderInput, slot.data + VOICE_DATA_OFFSET, ADPCM_DATA_BYTES);
  stepIndex[0] = BYTE(left.stepIndex);
  stepIndex[1] = BYTE(right.stepIndex);
  predictor[0] = short(left.predictor);
  predictor[1] = short(right.predictor);
  return TRUE;
}

bool CAudioDuplex::WaitPlaybackHeaderFree(WAVEHDR* header) {
  for (int waited = 0; WaveHeaderFlags(header) & WHDR_INQUEUE; waited += kPlaybackPollMs) {
    if (waited >= kPlaybackWaitMs) return false;
    Sleep(kPlaybackPollMs);
  }
  return true;
}

BOOL CAudioDuplex::DecodeAndPlay(const BYTE stepIndex[2], const short predictor[2]) {
  if (stepIndex[0] > ADPCM_MAX_STEP_INDEX || stepIndex[1] > ADPCM_MAX_STEP_INDEX) return FALSE;
  if (!m_decoderInput || !m_decodedPcm) return FALSE;
  AdpcmState left{stepIndex[0], predictor[0]};
  AdpcmState right{stepIndex[1], predictor[1]};
  int16_t pcm[AUDIO_BLOCK_SAMPLES];
  DecodeAdpcmBlock(m_decoderInput, left, right, pcm);
  std::memcpy(m_decodedPcm, pcm, sizeof pcm);
  WAVEHDR* h = m_playbackHeaders[g_nextPlaybackHeader];
  g_nextPlaybackHeader = (g_nextPlaybackHeader + 1) % AUDIO_BUFFER_COUNT;
  // A header still queued holds sound not yet taken by the device: wait for it rather than
  // overwrite it; give the block up when the device does not move.
  if (!h || !WaitPlaybackHeaderFree(h)) return FALSE;
  std::memcpy(h->lpData, m_decodedPcm, AUDIO_BUFFER_BYTES);
  h->dwBufferLength = AUDIO_BUFFER_BYTES;
  MMRESULT r = waveOutPrepareHeader(m_waveOut, h, sizeof(WAVEHDR));
  if (r == MMSYSERR_NOERROR) r = waveOutWrite(m_waveOut, h, sizeof(WAVEHDR));
  return r == MMSYSERR_NOERROR;
}

void CAudioDuplex::ClearSendRing() {
  const bool locked = TakeSendMutex();
  if (m_sendRing) {
    // Free first, then clear: a slot never looks filled with half its content.
    for (int i = 0; i < VOICE_RING_SLOTS; ++i) FreeSlot(m_sendRing[i]);
    std::memset(static_cast<void*>(m_sendRing), 0, sizeof(VoiceSlot) * VOICE_RING_SLOTS);
  }
  m_sendWriteIndex = 0;
  if (locked) ReleaseSendMutex();
}

int CAudioDuplex::CloseDevices() {
  // No callback queues a buffer again or touches the ring from here on: those that wait for the
  // mutex give up, and the one that may be running is waited out (it waits for nothing itself).
  m_closing.store(true);
  for (int waited = 0; m_activeCallbacks.load() > 0 && waited < kCallbackWaitMs; ++waited) Sleep(1);
  for (WAVEHDR* h : m_playbackHeaders) waveOutUnprepareHeader(m_waveOut, h, sizeof(WAVEHDR));
  waveOutReset(m_waveOut);
  if (waveOutClose(m_waveOut) == MMSYSERR_NOERROR) m_waveOut = nullptr;
  waveInReset(m_waveIn);
  if (waveInClose(m_waveIn) == MMSYSERR_NOERROR) m_waveIn = nullptr;
  FreeBuffers();
  return 1;
}

void CAudioDuplex::FreeBuffers() {
  for (int i = 0; i < AUDIO_BUFFER_COUNT; ++i) {
    DeleteHeader(m_captureHeaders[i]);
    DeleteHeader(m_playbackHeaders[i]);
  }
  delete[] m_captureCopy;
  m_captureCopy = nullptr;
  delete[] m_decodedPcm;
  m_decodedPcm = nullptr;
  delete[] m_decoderInput;
  m_decoderInput = nullptr;
}
