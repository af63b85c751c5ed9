// CFile and CArchive: a file opened by name, and the buffered serialisation archive over it that
// the list files are read and written through. The archive adds nothing to what it carries: every
// value goes to the file as its little-endian bytes, so a file is exactly the values in order.
#pragma once

#include <cstdint>
#include <cstdio>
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
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // Bytes read; fewer than asked only at the end of the file or on an error.
  UINT Read(void* buffer, UINT count);
  // TRUE when every byte was written.
  BOOL Write(const void* buffer, UINT count);
  BOOL Flush();
  // The file's length in bytes; 0 for a file that is not open.
  uint64_t GetLength() const;

 private:
  std::FILE* file_ = nullptr;
};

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
  // Storing: buffered; a failure shows in Failed() and at Flush().
  void Write(const void* buffer, UINT count);
  // Storing: hands the buffer to the file; false once any write has failed.
  bool Flush();
  bool Failed() const { return failed_; }

  void WriteByte(BYTE v) { Write(&v, 1); }
  void WriteInt32(int32_t v) { WriteUInt32(uint32_t(v)); }
  void WriteUInt32(uint32_t v);
  // False (value untouched) when the file ends first.
  bool ReadByte(BYTE* v) { return Read(v, 1) == 1; }
  bool ReadInt32(int32_t* v);
  bool ReadUInt32(uint32_t* v);

 private:
  CFile* file_;
  Mode mode_;
  std::vector<BYTE> buffer_;
  size_t pos_ = 0;   // loading: next byte to hand out; storing: bytes held
  size_t fill_ = 0;  // loading: bytes held
  bool failed_ = false;
};
