// CFile and CArchive: a file opened by name, and the buffered serialisation archive over it that
// the list files are read and written through. The archive adds nothing to plain values: every
// value goes to the file as its little-endian bytes, so a file is exactly the values in order.
// Strings carry a length prefix (below).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/types.h"

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeCreate = 0x1000,  // with modeWrite: create the file, or truncate an existing one
  };

  CFile() = default;
  ~CFile() { Close(); }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  BOOL Open(const char* path, UINT flags);
  // FALSE when bytes still buffered could not be written.
  BOOL Close();
  bool IsOpen() const { return file_ != nullptr; }
  // Bytes read; fewer than asked only at the end of the file or on an error.
  UINT Read(void* buffer, UINT count);
  // TRUE when every byte was written.
  BOOL Write(const void* buffer, UINT count);
  BOOL Flush();
  // Moves to offset from the start (after the buffered bytes are written).
  BOOL Seek(uint64_t offset);
  // Cuts or extends the file to length bytes (after the buffered bytes are written).
  BOOL SetLength(uint64_t length);
  // Hands the buffered bytes to the file and waits until they are on the disk.
  BOOL Sync();
  // The system's error number of the last call that failed (errno); 0 when none has.
  int LastError() const { return lastError_; }
  // The file's length in bytes; 0 for a file that is not open.
  uint64_t GetLength() const;
  // Offset of the next byte read or written.
  uint64_t GetPosition() const;
  // Whether a write or flush has failed since the file was opened.
  bool WriteFailed() const { return writeFailed_; }
  // Whether the last Open failed because something other than a regular file has the name (a
  // FIFO, a socket, a device, a folder); it is refused at once, never waited on.
  bool NotRegular() const { return notRegular_; }

 private:
  friend bool SaveFileSafely(const char* path, const std::function<bool(CFile& file)>& write);
  std::FILE* file_ = nullptr;
  bool writeFailed_ = false;
  bool notRegular_ = false;
  int lastError_ = 0;
  BOOL Failed();
};

// Writes a whole file so that it is never left half written: write() fills a new temporary file
// in the same folder, which is then synced and renamed over path. True only when every byte
// reached the disk and the rename took place; otherwise the old file is as it was, no
// temporary is left and errno says why. write() returns false to abandon the save. A new file is private to its
// owner; a replaced one keeps its permissions.
bool SaveFileSafely(const char* path, const std::function<bool(CFile& file)>& write);

// Renames a file that could not be read to the first free name of path.damaged, path.damaged-2,
// ... so that it is kept and a new one can take its place. The new name goes to *asideName.
bool SetFileAside(const char* path, std::string* asideName = nullptr);

class CArchive {
 public:
  enum Mode { store = 0, load = 1 };

  CArchive(CFile* file, Mode mode, UINT bufferSize = 4096);
  // A storing archive writes what its buffer still holds.
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsLoading() const { return mode_ == load; }
  bool IsStoring() const { return mode_ == store; }
  CFile* GetFile() const { return file_; }

  // Loading: bytes read, fewer than asked only at the end of the file.
  UINT Read(void* buffer, UINT count);
  // Loading: bytes of the file not yet handed out.
  uint64_t BytesLeft() const;
  // Storing: buffered; a failure shows in Failed() and at Flush().
  void Write(const void* buffer, UINT count);
  // Storing: hands the buffer to the file; false once any write has failed.
  bool Flush();
  bool Failed() const { return failed_; }

  void WriteByte(BYTE v) { Write(&v, 1); }
  void WriteUInt16(uint16_t v);
  void WriteInt32(int32_t v) { WriteUInt32(uint32_t(v)); }
  void WriteUInt32(uint32_t v);
  // False (value untouched) when the file ends first.
  bool ReadByte(BYTE* v) { return Read(v, 1) == 1; }
  bool ReadUInt16(uint16_t* v);
  bool ReadInt32(int32_t* v);
  bool ReadUInt32(uint32_t* v);

  // An 8-bit string: its length, then its bytes without a terminating zero. The length takes one
  // byte below 255; else 0xFF and a u16 below 0xFFFE; else 0xFF, 0xFFFF and a u32.
  void WriteString(std::string_view text);
  // Reads a string written so, or a wide one (0xFF, 0xFFFE, then a length as above counting
  // UTF-16 units), which comes back as UTF-8. False (text untouched) when the file ends first or
  // the length is more than the file has left.
  bool ReadString(std::string* text);

 private:
  CFile* file_;
  Mode mode_;
  std::vector<BYTE> buffer_;
  size_t pos_ = 0;   // loading: next byte to hand out; storing: bytes held
  size_t fill_ = 0;  // loading: bytes held
  bool failed_ = false;

  bool ReadLength(uint32_t* length, bool* wide);
};
