// The voice codec: IMA ADPCM of 8000 Hz 16-bit stereo in blocks of 1024 frames (128 ms), the
// audio block that carries one (VoicePacket) and the ring slot that holds one (VoiceSlot).
// Standard library only, so the fuzzers and benchmarks take it alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/protocol.h"

constexpr int AUDIO_SAMPLE_RATE = 8000;
constexpr int AUDIO_CHANNELS = 2;
constexpr int AUDIO_BLOCK_FRAMES = 1024;
constexpr int AUDIO_BLOCK_SAMPLES = AUDIO_BLOCK_FRAMES * AUDIO_CHANNELS;
constexpr int AUDIO_PCM_BLOCK_BYTES = AUDIO_BLOCK_SAMPLES * 2;  // 4096
constexpr int ADPCM_DATA_BYTES = 1024;
constexpr int ADPCM_GROUPS = 128;      // 8 bytes each: 8 left codes, then 8 right codes
constexpr int ADPCM_MAX_STEP_INDEX = 88;

// One channel's decoder state.
struct AdpcmState {
  int stepIndex = 0;  // 0-88
  int predictor = 0;  // -32768 to 32767
};

extern const int kAdpcmIndexTable[16];
extern const int kAdpcmStepTable[ADPCM_MAX_STEP_INDEX + 1];

// One decoding step: advances the state by a 4-bit code and returns the new predictor. A code
// outside 0-15 or a missing state is reported on the standard error stream and gives 0. A step
// index outside 0-88 is taken as the nearest end, so no state read from outside reaches past the
// table.
int DecodeADPCMC(int code, AdpcmState* state);

// Encodes one block of interleaved stereo PCM (left first) into ADPCM data. Each channel's state
// first advances by its previous code (lastLeft, lastRight), so the states and last codes carry on
// from block to block; the states at the block's first sample of each channel are what its header
// holds (headerLeft, headerRight), from which DecodeAdpcmBlock rebuilds the encoder's own samples.
void EncodeAdpcmBlock(const int16_t* pcm, AdpcmState* left, AdpcmState* right, short* lastLeft, short* lastRight,
                      BYTE* data, AdpcmState* headerLeft, AdpcmState* headerRight);
// Decodes one block's ADPCM data from its header states into interleaved stereo PCM.
void DecodeAdpcmBlock(const BYTE* data, AdpcmState left, AdpcmState right, int16_t* pcm);

// VoicePacket: a PES packet header (big-endian), filler, the two channels' states (little-endian)
// and the ADPCM data. Bytes 56-1087 are one stereo block of the WAVE format's IMA ADPCM.
constexpr int VOICE_PES_LENGTH = 0x043A;  // the bytes after the PES length field
constexpr int VOICE_HEADER_DATA_LENGTH = 23;
constexpr int VOICE_PTS_OFFSET = 9;
constexpr int VOICE_DTS_OFFSET = 14;
constexpr int VOICE_FILLER_OFFSET = 32;
constexpr int VOICE_FILLER_SIZE = 24;
constexpr int VOICE_STATE_OFFSET = 56;  // the audio block: left state, right state, data
constexpr int VOICE_DATA_OFFSET = 64;
constexpr int VOICE_AUDIO_BLOCK_SIZE = VOICE_PACKET_SIZE - VOICE_STATE_OFFSET;  // 1032
static_assert(VOICE_DATA_OFFSET + ADPCM_DATA_BYTES == VOICE_PACKET_SIZE);
constexpr uint64_t PES_TIMESTAMP_MASK = (uint64_t(1) << 33) - 1;

// The 90 kHz time stamp of a millisecond clock reading, modulo 2^33.
uint64_t PesTimestampOfMilliseconds(DWORD milliseconds);
// A time stamp in the PES five-byte form with its four prefix bits (3 for a PTS followed by a
// DTS, 1 for that DTS).
void PutPesTimestamp(BYTE* field, int prefix, uint64_t stamp);
// Bytes 0-63 of a VoicePacket: the whole PES header, the filler and the two states.
void PutVoicePacketHeader(BYTE* packet, DWORD milliseconds, const AdpcmState& left, const AdpcmState& right);
// The DTS of a received VoicePacket's header (19 bytes at least) in 45 kHz units; 0 when the
// header does not begin with an audio start code (big-endian 0x000001C0 or more).
void GetPesTimestamp(const BYTE* header, DWORD* out);
// The two states of a VoicePacket's audio block; false when a step index is above 88 (the block
// cannot be decoded).
bool ReadVoiceStates(const BYTE* packet, AdpcmState* left, AdpcmState* right);

// One slot of a voice ring. The filled flag hands the slot over: the producer writes data and
// length, then marks it filled; the consumer reads the block, then frees it.
constexpr int VOICE_SLOT_DATA_SIZE = 3072;
constexpr int VOICE_RING_SLOTS = 30;
struct VoiceSlot {
  DWORD filled;  // 1: holds a block waiting for its consumer
  DWORD length;  // bytes of the block (1088)
  BYTE data[VOICE_SLOT_DATA_SIZE];
};

inline bool IsSlotFilled(VoiceSlot& s) { return std::atomic_ref<DWORD>(s.filled).load(std::memory_order_acquire) != 0; }
inline void MarkSlotFilled(VoiceSlot& s) { std::atomic_ref<DWORD>(s.filled).store(1, std::memory_order_release); }
inline void FreeSlot(VoiceSlot& s) { std::atomic_ref<DWORD>(s.filled).store(0, std::memory_order_release); }
