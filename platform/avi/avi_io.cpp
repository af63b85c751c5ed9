// The plain file under an AVI file: positioned writes straight to the kernel, no buffering here.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/avi/avi_file.h"
#include "platform/core/regular_file.h"

namespace {

class FileIo : public AviIo {
 public:
  FileIo() = default;
  FileIo(int fd, bool owned) : fd_(fd), adopted_(true), owned_(owned) {}
  ~FileIo() override {
    if (fd_ >= 0 && owned_) ::close(fd_);
  }

  // Only ever a new file: with O_EXCL the name is neither followed when it is a link nor taken
  // when anything holds it, so a link planted at a recording's name can never make the program
  // write over a file elsewhere.
  bool Create(int folder, const std::string& name) override {
    if (adopted_) return Fail(EPERM);
    if (name.empty()) return Fail(ENOENT);
    const int at = folder == kAviNoFolder ? AT_FDCWD : folder;
    for (;;) {
      fd_ = ::openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
      if (fd_ >= 0) return true;
      if (errno != EINTR) return Fail(errno);
    }
  }
  bool OpenExisting(const std::string& path) override {
    if (adopted_) return fd_ >= 0 || Fail(EBADF);
    return OpenWith(path, O_RDWR | O_CLOEXEC);
  }

  bool Write(uint64_t offset, const Bytes* pieces, size_t count) override {
    std::vector<iovec> iov;
    for (size_t i = 0; i < count; ++i)
      if (pieces[i].size) iov.push_back({const_cast<void*>(pieces[i].data), pieces[i].size});
    size_t at = 0;
    while (at < iov.size()) {
      ssize_t n = ::pwritev(fd_, iov.data() + at, int(iov.size() - at), off_t(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(errno);
      }
      if (n == 0) return Fail(ENOSPC);
      offset += uint64_t(n);
      // Step over what went out; a piece written in part goes on from where it stopped.
      while (at < iov.size() && size_t(n) >= iov[at].iov_len) n -= ssize_t(iov[at++].iov_len);
      if (at < iov.size()) {
        iov[at].iov_base = static_cast<char*>(iov[at].iov_base) + n;
        iov[at].iov_len -= size_t(n);
      }
    }
    return true;
  }

  int64_t Read(uint64_t offset, void* data, size_t size) override {
    size_t got = 0;
    while (got < size) {
      ssize_t n = ::pread(fd_, static_cast<char*>(data) + got, size - got, off_t(offset + got));
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno);
        return -1;
      }
      if (n == 0) break;
      got += size_t(n);
    }
    return int64_t(got);
  }

  bool Truncate(uint64_t size) override {
    while (::ftruncate(fd_, off_t(size)) != 0)
      if (errno != EINTR) return Fail(errno);
    return true;
  }

  int64_t Size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      Fail(errno);
      return -1;
    }
    return int64_t(st.st_size);
  }

  bool Close() override {
    if (fd_ < 0) return true;
    if (!owned_) {
      fd_ = -1;
      return true;
    }
    int rc = ::close(fd_);
    fd_ = -1;
    // After close the descriptor is gone whatever it says, so EINTR is not retried.
    return rc == 0 || Fail(errno);
  }

  int Error() const override { return error_; }

 private:
  // Only a regular file: a FIFO of a recording's name would hold the reader or writer for ever.
  bool OpenWith(const std::string& path, int flags) {
    switch (OpenRegularFile(path.c_str(), flags, &fd_, 0644)) {
      case RegularFileOpen::Opened: return true;
      case RegularFileOpen::Missing: return Fail(ENOENT);
      case RegularFileOpen::NotRegular: return Fail(EINVAL);
      case RegularFileOpen::Failed: return Fail(errno);
    }
    return Fail(EINVAL);
  }
  bool Fail(int e) {
    error_ = e;
    return false;
  }

  int fd_ = -1;
  bool adopted_ = false;
  bool owned_ = true;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<AviIo> MakeAviFileIo() { return std::make_unique<FileIo>(); }
std::unique_ptr<AviIo> MakeAviFileIoOn(int fd, bool owned) { return std::make_unique<FileIo>(fd, owned); }
