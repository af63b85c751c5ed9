/*
 * Turns blocks of 16-bit stereo PCM into 4-bit ADPCM codes and back, and writes and reads the
 * packet header that carries a block's time stamp and start states. Encoder and decoder both
 * advance through Step, so their predictors stay equal as long as they start from the same state.
 * The encoder's state runs on from block to block, while the decoder takes its state from each
 * block's header and so can start at any block. ReadVoiceStates should come before
 * DecodeAdpcmBlock, since it supplies those states and refuses a bad step index.
 */
#include "net/audio_codec.h"

#include <cstdio>
#include <cstdlib>

// Bit 3 of a code is its sign, so both halves are equal: magnitudes 0 to 3 shrink the step, 4 to 7
// enlarge it.
const int kAdpcmIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// No entry is 0, which EncodeSample relies on when it divides by the step.
const int kAdpcmStepTable[ADPCM_MAX_STEP_INDEX + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

namespace {

int ClampIndex(int i) { return i < 0 ? 0 : i > ADPCM_MAX_STEP_INDEX ? ADPCM_MAX_STEP_INDEX : i; }

// One decoding step on a state held in locals: the code is 0-15 and the index 0-88.
inline int Step(int code, int& index, int& predictor) {
  // Read before the index moves: a code is scaled by the step it was encoded with. Code 5 at index
  // 0 and predictor 0 gives 11 * 7 / 8 = 9, and the index becomes 4.
  const int step = kAdpcmStepTable[index];
  index = ClampIndex(index + kAdpcmIndexTable[code]);
  // The exact product, not the recommendation's shift-and-add: the peers decode with this one.
  const int diff = ((2 * (code & 7) + 1) * step) / 8;
  int p = code < 8 ? predictor + diff : predictor - diff;
  // Saturates instead of wrapping, so the casts to int16_t elsewhere lose nothing.
  if (p > 32767) p = 32767;
  if (p < -32768) p = -32768;
  predictor = p;
  return p;
}

// Both channels' codes of one 8-byte group: bytes 0-3 left, 4-7 right, the earlier code in the low
// nibble.
void PackGroup(const int codes[16], BYTE* group) {
  // Even positions in codes are left, odd ones right: byte 0 holds codes 0 and 2, byte 4 holds
  // codes 1 and 3.
  for (int j = 0; j < 4; ++j) {
    group[j] = BYTE(codes[4 * j] | codes[4 * j + 2] << 4);
    group[4 + j] = BYTE(codes[4 * j + 1] | codes[4 * j + 3] << 4);
  }
}

// The code of one sample, after its channel's state has advanced by the previous code.
int EncodeSample(int sample, int& index, int& predictor, short* lastCode) {
  const int p = Step(*lastCode & 0x0F, index, predictor);
  const int d = sample - p;
  // Quarter steps, rounded down: a difference of 20 at step 16 gives 80 / 16 = 5, and -20 gives
  // 13. Step turns code 5 back into 22.
  int code = std::abs(d) * 4 / kAdpcmStepTable[index];
  if (code > 7) code = 7;
  if (d < 0) code += 8;
  *lastCode = short(code);
  return code;
}

void PutU32BE(BYTE* p, DWORD v) {
  p[0] = BYTE(v >> 24);
  p[1] = BYTE(v >> 16);
  p[2] = BYTE(v >> 8);
  p[3] = BYTE(v);
}

// Low byte first, in two's complement: a predictor of -2 is stored as FE FF.
void PutState(BYTE* p, const AdpcmState& s) {
  const WORD predictor = WORD(int16_t(s.predictor));
  p[0] = BYTE(predictor);
  p[1] = BYTE(predictor >> 8);
  p[2] = BYTE(s.stepIndex);
  p[3] = 0;
}

}  // namespace

// On an error the state is left unchanged. The 0 returned is also a possible predictor, so the
// result alone does not show a failure.
int DecodeADPCMC(int code, AdpcmState* state) {
  if (code < 0 || code > 15) {
    std::fputs("[DecodeADPCMC] Error in ADPCM sample, aborting.\n\n", stderr);
    return 0;
  }
  if (!state) {
    std::fputs("[DecodeADPCMC] Error in ADPCMState, aborting.\n\n", stderr);
    return 0;
  }
  int index = ClampIndex(state->stepIndex);
  const int p = Step(code, index, state->predictor);
  state->stepIndex = index;
  return p;
}

// Reads 2048 samples and writes 1024 bytes: 128 groups of 16 samples, each packed into 8 bytes.
void EncodeAdpcmBlock(const int16_t* pcm, AdpcmState* left, AdpcmState* right, short* lastLeft, short* lastRight,
                      BYTE* data, AdpcmState* headerLeft, AdpcmState* headerRight) {
  int li = ClampIndex(left->stepIndex), lp = left->predictor;
  int ri = ClampIndex(right->stepIndex), rp = right->predictor;
  for (int g = 0; g < ADPCM_GROUPS; ++g) {
    int codes[16];
    for (int k = 0; k < 16; k += 2) {
      const int16_t* frame = pcm + 16 * g + k;
      codes[k] = EncodeSample(frame[0], li, lp, lastLeft);
      codes[k + 1] = EncodeSample(frame[1], ri, rp, lastRight);
      // At this point the previous block's last code has been applied but this block's first code
      // has not, which is just where the decoder starts.
      if (g == 0 && k == 0) {
        *headerLeft = AdpcmState{li, lp};
        *headerRight = AdpcmState{ri, rp};
      }
    }
    PackGroup(codes, data + 8 * g);
  }
  *left = AdpcmState{li, lp};
  *right = AdpcmState{ri, rp};
}

// The states are passed by value, so nothing carries over to the next block. It writes 2048
// samples.
void DecodeAdpcmBlock(const BYTE* data, AdpcmState left, AdpcmState right, int16_t* pcm) {
  int li = ClampIndex(left.stepIndex), lp = left.predictor;
  int ri = ClampIndex(right.stepIndex), rp = right.predictor;
  for (int g = 0; g < ADPCM_GROUPS; ++g) {
    const BYTE* group = data + 8 * g;
    for (int j = 0; j < 4; ++j) {
      const int l = group[j], r = group[4 + j];
      *pcm++ = int16_t(Step(l & 0x0F, li, lp));
      *pcm++ = int16_t(Step(r & 0x0F, ri, rp));
      *pcm++ = int16_t(Step(l >> 4, li, lp));
      *pcm++ = int16_t(Step(r >> 4, ri, rp));
    }
  }
}

// Widened before multiplying, as a 32-bit product would overflow after about 13 hours. The masked
// stamp wraps after about 26.5 hours.
uint64_t PesTimestampOfMilliseconds(DWORD milliseconds) { return uint64_t(milliseconds) * 90 & PES_TIMESTAMP_MASK; }

// The 33 bits are split 3, 15 and 15, each part followed by a marker bit of 1. With prefix 3, a
// stamp of 90 (1 ms) becomes 31 00 01 00 B5.
void PutPesTimestamp(BYTE* field, int prefix, uint64_t stamp) {
  stamp &= PES_TIMESTAMP_MASK;
  field[0] = BYTE(prefix << 4 | (stamp >> 29 & 0x0E) | 1);
  field[1] = BYTE(stamp >> 22);
  field[2] = BYTE((stamp >> 14 & 0xFE) | 1);
  field[3] = BYTE(stamp >> 7);
  field[4] = BYTE((stamp << 1 & 0xFE) | 1);
}

// Fills bytes 0 to 63 without a gap; the ADPCM data from byte 64 on is left to the caller.
void PutVoicePacketHeader(BYTE* packet, DWORD milliseconds, const AdpcmState& left, const AdpcmState& right) {
  PutU32BE(packet, 0x000001C0);  // start code prefix, audio stream 0
  packet[4] = BYTE(VOICE_PES_LENGTH >> 8);
  packet[5] = BYTE(VOICE_PES_LENGTH);
  packet[6] = 0x87;
  packet[7] = 0xC0;  // PTS and DTS
  // Counts bytes 9 to 31: two stamps of 5 bytes and the 13 fixed bytes.
  packet[8] = VOICE_HEADER_DATA_LENGTH;
  const uint64_t stamp = PesTimestampOfMilliseconds(milliseconds);
  PutPesTimestamp(packet + VOICE_PTS_OFFSET, 3, stamp);
  PutPesTimestamp(packet + VOICE_DTS_OFFSET, 1, stamp);
  static const BYTE kRest[13] = {0x0F, 0x8B, 0x80, 0x0C, 0x00, 0x80, 0x0C, 0x40, 0x00, 0xFF, 0xFF, 0x00, 0xFF};
  for (int i = 0; i < 13; ++i) packet[19 + i] = kRest[i];
  for (int i = 0; i < VOICE_FILLER_SIZE; ++i) packet[VOICE_FILLER_OFFSET + i] = 0xFF;
  PutState(packet + VOICE_STATE_OFFSET, left);
  PutState(packet + VOICE_STATE_OFFSET + 4, right);
}

void GetPesTimestamp(const BYTE* header, DWORD* out) {
  *out = 0;
  const DWORD start = DWORD(header[0]) << 24 | DWORD(header[1]) << 16 | DWORD(header[2]) << 8 | header[3];
  if (start < 0x000001C0) return;
  const BYTE* f = header + VOICE_DTS_OFFSET;
  // Drops the prefix and marker bits. Halving the 33-bit stamp makes it fit a DWORD: 90 comes out
  // as 45.
  const uint64_t stamp = uint64_t(f[0] >> 1 & 0x07) << 30 | uint64_t(f[1]) << 22 | uint64_t(f[2] >> 1) << 15 |
                         uint64_t(f[3]) << 7 | uint64_t(f[4] >> 1);
  *out = DWORD(stamp >> 1);
}

bool ReadVoiceStates(const BYTE* packet, AdpcmState* left, AdpcmState* right) {
  const BYTE* p = packet + VOICE_STATE_OFFSET;
  // Both indexes are tested before anything is written, so a refused packet leaves left and right
  // as they were.
  if (p[2] > ADPCM_MAX_STEP_INDEX || p[6] > ADPCM_MAX_STEP_INDEX) return false;
  left->predictor = int16_t(ReadU16LE(p));
  left->stepIndex = p[2];
  right->predictor = int16_t(ReadU16LE(p + 4));
  right->stepIndex = p[6];
  return true;
}
