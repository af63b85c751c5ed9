// Opening a file only when it is a regular file. A FIFO, a device or a socket put in the place of
// one of the program's files would block the opener (a FIFO without a writer) or feed it without
// end, so it is refused at once, without waiting. Header-only: every platform library uses it.
#pragma once

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum class RegularFileOpen {
  Opened,      // *fd is a regular file, opened as asked
  Missing,     // nothing of that name (or a file where a folder of the path should be)
  NotRegular,  // something else is there: a FIFO, a device, a socket, a folder
  Failed,      // it could not be opened (rights, a link refused by the flags, ...); errno tells
};

// Opens path with flags (O_RDONLY, O_RDWR, O_WRONLY | O_CREAT ...) and mode for a new file; the
// descriptor is close-on-exec and blocking once it is known to be a regular file. *isFolder, when
// given, tells a folder from the other things that are not regular files.
inline RegularFileOpen OpenRegularFile(const char* path, int flags, int* fd, mode_t mode = 0600,
                                       bool* isFolder = nullptr) {
  *fd = -1;
  if (isFolder) *isFolder = false;
  const int f = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (f < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return RegularFileOpen::Missing;
    // A socket, a FIFO opened for writing without a reader, a device without its driver.
    if (errno == ENXIO || errno == ENODEV || errno == EOPNOTSUPP) return RegularFileOpen::NotRegular;
    if (errno == EISDIR) {
      if (isFolder) *isFolder = true;
      return RegularFileOpen::NotRegular;
    }
    return RegularFileOpen::Failed;
  }
  struct stat st {};
  if (fstat(f, &st) != 0) {
    const int e = errno;
    close(f);
    errno = e;
    return RegularFileOpen::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    if (isFolder) *isFolder = S_ISDIR(st.st_mode);
    close(f);
    return RegularFileOpen::NotRegular;
  }
  const int fl = fcntl(f, F_GETFL);
  if (fl != -1) fcntl(f, F_SETFL, fl & ~O_NONBLOCK);
  *fd = f;
  return RegularFileOpen::Opened;
}

// The whole of a regular file of at most maxBytes into *out; false for anything else (missing, not
// a regular file, larger, unreadable).
inline bool ReadRegularFile(const char* path, size_t maxBytes, std::string* out) {
  out->clear();
  int fd = -1;
  if (OpenRegularFile(path, O_RDONLY, &fd) != RegularFileOpen::Opened) return false;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || out->size() + size_t(n) > maxBytes) {
      close(fd);
      if (n != 0) out->clear();
      return n == 0;
    }
    out->append(buf, size_t(n));
  }
}
