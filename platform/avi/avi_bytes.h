// Little-endian fields and RIFF chunks, for the AVI file and its repair.
#pragma once

#include <vector>

#include "platform/core/types.h"

namespace avibytes {

inline void Put16(std::vector<BYTE>& b, WORD v) {
  b.push_back(BYTE(v));
  b.push_back(BYTE(v >> 8));
}
inline void Put32(std::vector<BYTE>& b, DWORD v) {
  for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}
// Byte by byte: a range insert at the end of a vector that is still empty makes GCC 12 (at the
// ThreadSanitizer build's -O1) warn of a write past the new block; the write it means, of the
// elements behind the insertion point, has no elements.
inline void PutId(std::vector<BYTE>& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(BYTE(id[i]));
}
inline DWORD Get32(const BYTE* at) {
  return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24;
}
inline DWORD Id(const char* id) { return Get32(reinterpret_cast<const BYTE*>(id)); }

// Offsets of the fields that change as a file grows, inside their chunks' data.
constexpr size_t kAvihFlags = 12;
constexpr size_t kAvihTotalFrames = 16;
constexpr size_t kStrhLength = 32;

}  // namespace avibytes
