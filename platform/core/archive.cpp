#include "platform/core/archive.h"

#include <algorithm>
#include <cstring>

BOOL CFile::Open(const char* path, UINT flags) {
  Close();
  if (!path) return FALSE;
  const char* mode = "rb";
  if (flags & modeWrite) mode = (flags & modeCreate) ? "wb" : "r+b";
  file_ = std::fopen(path, mode);
  return file_ != nullptr;
}

void CFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (!file_ || count == 0) return 0;
  return UINT(std::fread(buffer, 1, count, file_));
}

BOOL CFile::Write(const void* buffer, UINT count) {
  if (!file_) return FALSE;
  if (count == 0) return TRUE;
  return std::fwrite(buffer, 1, count, file_) == count;
}

BOOL CFile::Flush() { return file_ && std::fflush(file_) == 0; }

uint64_t CFile::GetLength() const {
  if (!file_) return 0;
  long here = std::ftell(file_);
  if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(file_);
  std::fseek(file_, here, SEEK_SET);
  return end < 0 ? 0 : uint64_t(end);
}

CArchive::CArchive(CFile* file, Mode mode, UINT bufferSize)
    : file_(file), mode_(mode), buffer_(bufferSize ? bufferSize : 1) {}

CArchive::~CArchive() {
  if (IsStoring()) Flush();
}

UINT CArchive::Read(void* buffer, UINT count) {
  if (!IsLoading() || !file_) return 0;
  BYTE* out = static_cast<BYTE*>(buffer);
  UINT done = 0;
  while (done < count) {
    if (pos_ == fill_) {
      fill_ = file_->Read(buffer_.data(), UINT(buffer_.size()));
      pos_ = 0;
      if (fill_ == 0) break;
    }
    size_t n = std::min(size_t(count - done), fill_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, n);
    pos_ += n;
    done += UINT(n);
  }
  return done;
}

void CArchive::Write(const void* buffer, UINT count) {
  if (!IsStoring() || !file_) {
    failed_ = true;
    return;
  }
  const BYTE* in = static_cast<const BYTE*>(buffer);
  while (count > 0) {
    if (pos_ == buffer_.size() && !Flush()) return;
    size_t n = std::min(size_t(count), buffer_.size() - pos_);
    std::memcpy(buffer_.data() + pos_, in, n);
    pos_ += n;
    in += n;
    count -= UINT(n);
  }
}

bool CArchive::Flush() {
  if (!IsStoring() || !file_) return false;
  if (pos_ > 0 && !file_->Write(buffer_.data(), UINT(pos_))) failed_ = true;
  pos_ = 0;
  if (!file_->Flush()) failed_ = true;
  return !failed_;
}

void CArchive::WriteUInt32(uint32_t v) {
  BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  Write(b, 4);
}

bool CArchive::ReadUInt32(uint32_t* v) {
  BYTE b[4];
  if (Read(b, 4) != 4) return false;
  *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool CArchive::ReadInt32(int32_t* v) {
  uint32_t u;
  if (!ReadUInt32(&u)) return false;
  *v = int32_t(u);
  return true;
}
