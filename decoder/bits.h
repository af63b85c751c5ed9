// Bit reader over one frame's bytes. Never reads outside [data, data + length): bits past the end
// read as zero, which ends a picture at the next end-of-picture test.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vuro::decoder {

struct BitReader {
  const uint8_t* data;
  uint64_t length;     // bytes
  uint64_t pos;        // bits consumed from data
  uint64_t tailStart;  // the last (up to) eight bytes of the input begin here
  uint8_t tail[24];    // those bytes, then zeros: what the reader sees at the end and past it
};

inline void BitReaderInit(BitReader& br, const uint8_t* data, uint64_t length) {
  br.data = data;
  br.length = data ? length : 0;
  br.pos = 0;
  br.tailStart = br.length >= 8 ? br.length - 8 : 0;
  std::memset(br.tail, 0, sizeof br.tail);
  if (br.length) std::memcpy(br.tail, data + br.tailStart, br.length - br.tailStart);
}

// The 64 bits from byte `byte` on, big-endian, zero past the end. Near the end they come from
// the tail copy, so that no read leaves the input and no slow path needs a call.
inline uint64_t LoadWindow(const BitReader& br, uint64_t byte) {
  const uint8_t* p;
  if (byte + 8 <= br.length) [[likely]] {
    p = br.data + byte;
  } else {
    const uint64_t off = byte - br.tailStart;  // at least 1 here
    p = br.tail + (off < 16 ? off : 16);
  }
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

// The next n bits (1..32) as an unsigned number; nothing consumed.
inline uint32_t ShowBits(const BitReader& br, int n) {
  const uint64_t w = LoadWindow(br, br.pos >> 3) << (br.pos & 7);
  return static_cast<uint32_t>(w >> (64 - n));
}

inline void FlushBits(BitReader& br, int n) { br.pos += static_cast<uint64_t>(n); }

inline uint32_t GetBits(BitReader& br, int n) {
  const uint32_t v = ShowBits(br, n);
  br.pos += static_cast<uint64_t>(n);
  return v;
}

inline uint32_t GetBit(BitReader& br) { return GetBits(br, 1); }

inline bool ByteAligned(const BitReader& br) { return (br.pos & 7) == 0; }

// True once the reader has consumed bits that lie past the end of the data.
inline bool PastEnd(const BitReader& br) { return br.pos > br.length * 8; }

inline uint64_t BitsLeft(const BitReader& br) {
  return br.pos >= br.length * 8 ? 0 : br.length * 8 - br.pos;
}

// Moves to the next byte boundary. On a boundary, a stuffing byte 0x7F (the zero bit and seven
// one bits that next_start_code() writes when the data already ended aligned) is consumed.
inline void NextStartCode(BitReader& br) {
  if (!ByteAligned(br)) {
    br.pos = (br.pos + 7) & ~uint64_t{7};
  } else if (ShowBits(br, 8) == 0x7F) {
    br.pos += 8;
  }
}

// True when a resync marker of `zeros` zeros and a one starts at byte `byte`.
inline bool ResyncMarkerAt(const BitReader& br, uint64_t byte, int zeros) {
  return byte < br.length && (LoadWindow(br, byte) >> (63 - zeros)) == 1;
}

// True when a start code prefix starts at byte `byte`.
inline bool StartCodeAt(const BitReader& br, uint64_t byte) {
  return byte < br.length && (LoadWindow(br, byte) >> 40) == 1;
}

// True when the bits up to the next byte boundary are next_start_code() stuffing (a zero bit and
// ones; the byte 0x7F when already aligned) and a start code prefix or the end of the data
// follows: the picture's macroblocks end here. Checking the stuffing pattern keeps the last
// macroblocks of a picture that share the final byte with the stuffing from being taken for it.
inline bool StuffingThenStartCode(const BitReader& br) {
  const int k = 8 - static_cast<int>(br.pos & 7);
  if (ShowBits(br, k) != (1u << (k - 1)) - 1) return false;
  const uint64_t boundary = br.pos + static_cast<uint64_t>(k);
  if (boundary >= br.length * 8) return true;
  return (LoadWindow(br, boundary >> 3) >> 40) == 1;
}

// True when next_resync_marker() stuffing and a resync marker of `zeros` zeros and a one follow.
// Start codes have more zeros than any resync marker, so one is never taken for the other.
inline bool StuffingThenResyncMarker(const BitReader& br, int zeros) {
  const int k = 8 - static_cast<int>(br.pos & 7);
  if (ShowBits(br, k) != (1u << (k - 1)) - 1) return false;
  return ResyncMarkerAt(br, (br.pos + static_cast<uint64_t>(k)) >> 3, zeros);
}

}  // namespace vuro::decoder
