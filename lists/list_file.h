// What the list files share: how a load or a save went, little-endian fields, and the fixed-size
// text fields of their records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/archive.h"
#include "platform/core/types.h"

enum class ListLoad {
  Loaded,   // the lists hold the file's records
  Absent,   // no file, or an empty one
  Damaged,  // the file is not what its format says; what each loader then keeps is its own
};

// The largest list files taken in, far above any real list: a larger file is damaged, kept aside
// and not read at all, so that a file of hostile size costs neither the time to read it nor the
// memory of its records.
constexpr uint64_t kEventFileMaxBytes = uint64_t(512) << 20;     // about a million event records
constexpr uint64_t kScheduleFileMaxBytes = uint64_t(1) << 20;    // about 50,000 schedule entries
constexpr uint64_t kServerListFileMaxBytes = uint64_t(16) << 20;  // a hundred thousand sites

enum class ListFileOpen {
  Opened,   // *file is open for reading, not empty, within the bound
  Absent,   // no file, or an empty one
  Damaged,  // not a regular file, or larger than the bound: nothing of it is read
};
// Opens a list file to load it.
ListFileOpen OpenListFile(const char* path, uint64_t maxBytes, CFile* file);

// The system's words for an error number ("No space left on device").
std::string FileErrorText(int error);

enum class ListSave {
  Saved,            // the file now holds the lists
  Failed,           // the file could not be written; it is as it was before
  DamagedFileKept,  // a file that could not be read is in the way: it is not overwritten
};

inline void PutLE16(BYTE* p, uint32_t v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
}
inline void PutLE32(BYTE* p, uint32_t v) {
  PutLE16(p, v);
  PutLE16(p + 2, v >> 16);
}
inline void PutLE64(BYTE* p, uint64_t v) {
  PutLE32(p, uint32_t(v));
  PutLE32(p + 4, uint32_t(v >> 32));
}
inline uint16_t GetLE16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetLE32(const BYTE* p) { return GetLE16(p) | uint32_t(GetLE16(p + 2)) << 16; }
inline uint64_t GetLE64(const BYTE* p) { return GetLE32(p) | uint64_t(GetLE32(p + 4)) << 32; }

// Puts text into a zero-filled field of N bytes. Text that does not fit with its terminating zero,
// or holds a zero byte, is refused (false, field untouched): a cut name or path would name
// something else.
template <size_t N>
bool SetTextField(char (&field)[N], std::string_view text) {
  if (text.size() >= N || text.find('\0') != std::string_view::npos) return false;
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
  return true;
}

// A field's text, up to its terminating zero or the field's end.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// Whether a field read from a file ends with its terminating zero inside the field.
template <size_t N>
bool FieldTerminated(const char (&field)[N]) {
  return strnlen(field, N) < N;
}

// Whether path names a file, not empty, that parses() refuses when given a loading archive on
// it, something that is not a regular file (a FIFO, say), or a file larger than maxBytes (not
// read). Such a file is kept for the user to look at, never overwritten.
bool ExistingListFileDamaged(const char* path, uint64_t maxBytes,
                             const std::function<bool(CArchive& archive)>& parses);
