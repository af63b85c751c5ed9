// CAudioDuplex: the program's two-way audio device. It captures 8000 Hz 16-bit stereo in 128 ms
// buffers, encodes each into the next slot of its 30-slot send ring (emptied by the voice send
// thread), and decodes and plays the received blocks the voice playback thread hands it.
#pragma once

#include <atomic>

#include "net/audio_codec.h"
#include "platform/audio/wave.h"

// What the audio object needs of the main dialog that owns it.
class AudioDuplexOwner {
 public:
  virtual ~AudioDuplexOwner() = default;
  // "VCSEND_MUTEX": held while a captured buffer is encoded into the send ring.
  virtual HANDLE VoiceSendMutex() = 0;
  // Sets the audio-encode event ("VURO2_AUDIO_ENC_THREAD_EVENT"): a block waits in the send ring.
  virtual void SignalAudioEncoded() = 0;
};

constexpr int AUDIO_BUFFER_COUNT = 4;
constexpr int AUDIO_BUFFER_BYTES = AUDIO_PCM_BLOCK_BYTES;

// The wave-in callback. instance is the CAudioDuplex that opened the device.
void WaveInProc(HWAVEIN device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

class CAudioDuplex {
 public:
  explicit CAudioDuplex(AudioDuplexOwner* owner);
  virtual ~CAudioDuplex();
  CAudioDuplex(const CAudioDuplex&) = delete;
  CAudioDuplex& operator=(const CAudioDuplex&) = delete;

  // Opens the output and the input (8000 Hz, 16-bit, stereo). A device that does not open keeps a
  // null handle; every later call on it fails without effect.
  void OpenDevices();
  int AllocateBuffers(int channels);
  // Queues the four capture buffers and starts the input: 0, or the first device error (not
  // capturing then). Nonzero at once when already capturing.
  MMRESULT StartCapture();
  // Buffers that come back from now on are dropped and not queued again; the input keeps running.
  void StopCapture();
  void OnCaptureBuffer(WAVEHDR* header);
  // Encodes the capture copy into the current send slot, or drops it when that slot is still filled.
  void EncodeBlock();
  // count bytes of value, most significant first (repeated for counts above four), into the current
  // send slot's VoicePacket at offset.
  void PutHeaderBytes(DWORD value, int count, int offset);
  // Decodes the decoder input from the given states ({left, right}) and plays it. FALSE when a
  // step index is above 88 (nothing decoded or played) or the output took nothing.
  BOOL DecodeAndPlay(const BYTE stepIndex[2], const short predictor[2]);
  // Copies a received block's ADPCM data into the decoder input and reads its states. FALSE (the
  // block is to be dropped, nothing copied) unless the slot holds exactly one VoicePacket whose step
  // indexes are 0-88.
  BOOL LoadReceivedBlock(VoiceSlot& slot, BYTE stepIndex[2], short predictor[2]);
  // Frees every send slot and starts writing at slot 0 again. For the start of talking (with the
  // send thread's read index back at 0 too), so that nothing captured before it goes out.
  void ClearSendRing();
  int CloseDevices();

  // The send ring, for the voice send thread.
  VoiceSlot* SendRing() { return m_sendRing; }
  int SendWriteIndex() const { return m_sendWriteIndex; }
  bool IsCapturing() const { return m_capturing.load() != 0; }
  HWAVEIN WaveIn() const { return m_waveIn; }
  HWAVEOUT WaveOut() const { return m_waveOut; }
  BYTE* CaptureCopy() { return m_captureCopy; }
  const int16_t* DecodedPcm() const { return reinterpret_cast<const int16_t*>(m_decodedPcm); }
  BYTE* DecoderInput() { return m_decoderInput; }

 private:
  friend void WaveInProc(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

  // Takes VCSEND_MUTEX in short steps, giving up once the devices are closing (so a callback never
  // holds up their close). False without an owner or mutex, or when closing.
  bool TakeSendMutex();
  void ReleaseSendMutex();
  // Waits (a second at most) until the playback header is no longer queued.
  bool WaitPlaybackHeaderFree(WAVEHDR* header);
  void FreeBuffers();

  VoiceSlot* m_sendRing = nullptr;
  std::atomic<int> m_capturing{0};
  AudioDuplexOwner* m_owner = nullptr;
  short m_lastLeftCode = 0;
  short m_lastRightCode = 0;
  BYTE* m_captureCopy = nullptr;
  BYTE* m_decodedPcm = nullptr;
  BYTE* m_decoderInput = nullptr;
  int m_sendWriteIndex = 0;
  int m_channels = AUDIO_CHANNELS;
  HWAVEIN m_waveIn = nullptr;
  HWAVEOUT m_waveOut = nullptr;
  WAVEHDR* m_captureHeaders[AUDIO_BUFFER_COUNT] = {};
  WAVEHDR* m_playbackHeaders[AUDIO_BUFFER_COUNT] = {};
  std::atomic<bool> m_closing{false};
  std::atomic<int> m_activeCallbacks{0};
};
