/*
 * Wraps a stdio stream as a file object that remembers its last error, and layers over it a
 * buffered archive, either storing or loading, for little-endian integers and length-prefixed
 * strings. A stored value passes through the archive's buffer, then stdio's, then the kernel, so a
 * failed write may show only at a later flush or close; the failure flags therefore stick. The
 * archive borrows its file, which must outlive it. Two free functions replace a file by way of a
 * synced temporary and rename one to an unused name beside it.
 */
#include "platform/core/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/regular_file.h"
#include "platform/core/utf8.h"

BOOL CFile::Open(const char* path, UINT flags) {
  Close();
  writeFailed_ = false;
  notRegular_ = false;
  if (!path) return FALSE;
  int oflags = O_RDONLY;
  const char* mode = "rb";
  if (flags & modeWrite) {
    // Changing an existing file needs O_RDWR, since fdopen's mode has to match the descriptor and
    // "r+b" both reads and writes.
    oflags = (flags & modeCreate) ? O_WRONLY | O_CREAT | O_TRUNC : O_RDWR;
    mode = (flags & modeCreate) ? "wb" : "r+b";
  }
  int fd = -1;
  const RegularFileOpen opened = OpenRegularFile(path, oflags, &fd, 0666);
  notRegular_ = opened == RegularFileOpen::NotRegular;
  if (opened != RegularFileOpen::Opened) {
    lastError_ = opened == RegularFileOpen::Missing ? ENOENT : errno;
    return FALSE;
  }
  file_ = fdopen(fd, mode);
  if (!file_) {
    // errno is saved before close can change it; a failed fdopen leaves the descriptor with us to
    // close.
    lastError_ = errno;
    close(fd);
  }
  return file_ != nullptr;
}

// Reads errno, so it must be called straight after the failing call, with nothing in between.
BOOL CFile::Failed() {
  lastError_ = errno;
  writeFailed_ = true;
  return FALSE;
}

BOOL CFile::Close() {
  if (!file_) return TRUE;
  bool ok = std::fclose(file_) == 0;
  // The stream is gone even when fclose fails, so the pointer is dropped either way and a second
  // Close returns TRUE.
  file_ = nullptr;
  if (!ok) Failed();
  return ok;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (!file_ || count == 0) return 0;
  return UINT(std::fread(buffer, 1, count, file_));
}

BOOL CFile::Write(const void* buffer, UINT count) {
  if (!file_) return FALSE;
  if (count == 0) return TRUE;
  if (std::fwrite(buffer, 1, count, file_) == count) return TRUE;
  return Failed();
}

BOOL CFile::Flush() {
  if (!file_) return FALSE;
  if (std::fflush(file_) == 0) return TRUE;
  return Failed();
}

BOOL CFile::Seek(uint64_t offset) {
  if (!file_ || offset > uint64_t(INT64_MAX)) return FALSE;
  if (std::fseek(file_, long(offset), SEEK_SET) == 0) return TRUE;
  return Failed();
}

BOOL CFile::SetLength(uint64_t length) {
  // ftruncate works beneath stdio's buffer; bytes still held there would otherwise land after the
  // cut and could lengthen the file again.
  if (!file_ || !Flush()) return FALSE;
  if (ftruncate(fileno(file_), off_t(length)) == 0) return TRUE;
  return Failed();
}

BOOL CFile::Sync() {
  if (!file_ || !Flush()) return FALSE;
  if (fsync(fileno(file_)) == 0) return TRUE;
  return Failed();
}

// Measures by seeking to the end and back, so the position is kept; 0 also stands for a failure.
uint64_t CFile::GetLength() const {
  if (!file_) return 0;
  long here = std::ftell(file_);
  if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(file_);
  std::fseek(file_, here, SEEK_SET);
  return end < 0 ? 0 : uint64_t(end);
}

uint64_t CFile::GetPosition() const {
  if (!file_) return 0;
  long here = std::ftell(file_);
  return here < 0 ? 0 : uint64_t(here);
}

bool SaveFileSafely(const char* path, const std::function<bool(CFile& file)>& write) {
  if (!path || !*path) return false;
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // What went wrong first, kept through the clean-up for the caller.
  int why = 0;
  auto failed = [&why](bool ok) {
    // Only the first failure is kept; one that left errno at 0 counts as EIO.
    if (!ok && why == 0) why = errno ? errno : EIO;
    return ok;
  };
  struct stat old {};
  // mkstemp makes the file for its owner only, so the mode of a file being replaced has to be
  // copied over.
  if (stat(path, &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);
  CFile file;
  file.file_ = fdopen(fd, "wb");
  if (!file.file_) {
    failed(false);
    close(fd);
    unlink(temp.c_str());
    errno = why;
    return false;
  }
  // Clears leftovers, such as the ENOENT that stat sets for a new file, so a write() that merely
  // returns false is reported as EIO.
  errno = 0;
  bool ok = failed(write(file)) && !file.writeFailed_ && failed(file.Flush()) && failed(fsync(fileno(file.file_)) == 0);
  // A failed write that write() did not pass on stops the chain without setting why; the file's
  // own record supplies it.
  if (!ok && why == 0 && file.lastError_) why = file.lastError_;
  // Close stands first so that it runs after an earlier failure too, and before the rename, since
  // it can still report an error.
  ok = failed(file.Close()) && ok;
  if (ok) ok = failed(std::rename(temp.c_str(), path) == 0);
  if (!ok) {
    unlink(temp.c_str());
    errno = why ? why : EIO;
    return false;
  }
  // The rename lasts through a crash only once the folder is synced too.
  std::string folder = path;
  size_t slash = folder.rfind('/');
  // "a.lst" gives ".", "/a.lst" gives "/" and "/x/a.lst" gives "/x".
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

bool SetFileAside(const char* path, std::string* asideName) {
  if (!path || !*path) return false;
  for (int n = 1; n < 1000; ++n) {
    std::string aside = std::string(path) + ".damaged";
    if (n > 1) aside += "-" + std::to_string(n);
    // Never replaces a file kept aside before.
    if (renameat2(AT_FDCWD, path, AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      if (asideName) *asideName = aside;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename.
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as a taken name.
    if (lstat(aside.c_str(), &st) == 0) continue;
    if (std::rename(path, aside.c_str()) != 0) return false;
    if (asideName) *asideName = aside;
    return true;
  }
  return false;
}

// At least one byte of buffer is needed: with none, Read would take every refill for the end of
// the file and Write would loop without moving on.
CArchive::CArchive(CFile* file, Mode mode, UINT bufferSize)
    : file_(file), mode_(mode), buffer_(bufferSize ? bufferSize : 1) {}

// The result of this flush is lost; a caller that must know calls Flush first, while the file is
// still open.
CArchive::~CArchive() {
  if (IsStoring()) Flush();
}

UINT CArchive::Read(void* buffer, UINT count) {
  if (!IsLoading() || !file_) return 0;
  BYTE* out = static_cast<BYTE*>(buffer);
  UINT done = 0;
  while (done < count) {
    // With a 4-byte buffer, a read of 10 copies 4, 4 and 2 bytes and leaves 2 for the next call.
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
  // Emptied even after a failure, so the same bytes are not sent twice; failed_ stays set and
  // makes each later Flush return false.
  pos_ = 0;
  if (!file_->Flush()) failed_ = true;
  return !failed_;
}

uint64_t CArchive::BytesLeft() const {
  if (!IsLoading() || !file_) return 0;
  uint64_t length = file_->GetLength(), at = file_->GetPosition();
  // The file's position is ahead of the reader by what the buffer holds. After 100 bytes of a
  // 5000-byte file with a 4096-byte buffer: 904 + 3996 = 4900.
  return (length > at ? length - at : 0) + (fill_ - pos_);
}

void CArchive::WriteUInt16(uint16_t v) {
  BYTE b[2] = {BYTE(v), BYTE(v >> 8)};
  Write(b, 2);
}

bool CArchive::ReadUInt16(uint16_t* v) {
  BYTE b[2];
  if (Read(b, 2) != 2) return false;
  *v = uint16_t(b[0] | b[1] << 8);
  return true;
}

void CArchive::WriteString(std::string_view text) {
  size_t n = text.size();
  if (n > 0xFFFFFFFFu) {
    failed_ = true;
    return;
  }
  if (n < 0xFF) {
    WriteByte(BYTE(n));
  } else if (n < 0xFFFE) {
    // 0xFF announces a longer length, so 255 itself is stored as FF FF 00. 0xFFFE is the wide
    // marker, so 65534 already takes the u32 form.
    WriteByte(0xFF);
    WriteUInt16(uint16_t(n));
  } else {
    WriteByte(0xFF);
    WriteUInt16(0xFFFF);
    WriteUInt32(uint32_t(n));
  }
  Write(text.data(), UINT(n));
}

bool CArchive::ReadLength(uint32_t* length, bool* wide) {
  *wide = false;
  // The second pass is for the length after a wide marker: FF FE FF 05 gives wide and 5.
  for (int marker = 0; marker < 2; ++marker) {
    BYTE b;
    if (!ReadByte(&b)) return false;
    if (b < 0xFF) {
      *length = b;
      return true;
    }
    uint16_t w;
    if (!ReadUInt16(&w)) return false;
    if (w == 0xFFFE) {
      // The wide marker, once; the length follows it.
      if (*wide) return false;
      *wide = true;
      continue;
    }
    if (w < 0xFFFF) {
      *length = w;
      return true;
    }
    return ReadUInt32(length);
  }
  return false;
}

namespace {

// UTF-16LE to UTF-8; a surrogate without its partner, which names no character, becomes '?'.
std::string Utf16ToUtf8(const std::vector<BYTE>& units) {
  std::string out;
  size_t n = units.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = units[2 * i] | uint32_t(units[2 * i + 1]) << 8;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
      uint32_t low = units[2 * i + 2] | uint32_t(units[2 * i + 3]) << 8;
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Only the lone half is replaced; the unit after it is decoded on its own.
    if (c >= 0xD800 && c < 0xE000) c = '?';
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

bool CArchive::ReadString(std::string* text) {
  if (!IsLoading()) return false;
  uint32_t length;
  bool wide;
  if (!ReadLength(&length, &wide)) return false;
  // The length comes from the file: it sizes nothing until the file is known to hold it.
  uint64_t bytes = wide ? uint64_t(length) * 2 : length;
  // Without this check a damaged length could ask for gigabytes before the read came up short.
  if (bytes > BytesLeft()) return false;
  std::vector<BYTE> raw(bytes);
  if (Read(raw.data(), UINT(bytes)) != bytes) return false;
  if (wide)
    *text = Utf16ToUtf8(raw);
  else
    text->assign(raw.begin(), raw.end());
  return true;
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

// The same four bytes taken as signed: FF FF FF FF gives -1.
bool CArchive::ReadInt32(int32_t* v) {
  uint32_t u;
  if (!ReadUInt32(&u)) return false;
  *v = int32_t(u);
  return true;
}
