/*
 * Supplies the simulator's monotonic clock and its two text outputs. FrameLog formats a line per
 * frame and flushes it to its file, while Say prints to stderr unless quiet is set. Each output
 * has its own mutex, so neither waits for the other.
 */
#include "sim/log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace sim {

int64_t MonoMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

bool FrameLog::Open(const std::string& path, std::string* err) {
  // The frame log holds login bodies byte for byte, so only its owner may read it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  f_ = fdopen(fd, "w");
  if (!f_) {
    // A failed fdopen does not take over the descriptor; after a successful one, fclose in the
    // destructor closes it.
    close(fd);
    *err = "cannot write " + path;
    return false;
  }
  return true;
}

std::string FrameLog::Write(int64_t us, int channel, const char* port, char dir,
                            const std::string& code, const std::string& rest) {
  std::string line = std::to_string(us) + ' ' + std::to_string(channel) + ' ' + port + ' ' + dir +
                     ' ' + code + ' ' + (rest.empty() ? "-" : rest);
  // With no open file the line is still built and returned.
  if (f_) {
    // Held over text and newline, so lines from different threads cannot mix.
    std::lock_guard<std::mutex> g(mu_);
    std::fputs(line.c_str(), f_);
    std::fputc('\n', f_);
    std::fflush(f_);  // tests read the file while the server runs
  }
  return line;
}

FrameLog::~FrameLog() {
  if (f_) std::fclose(f_);
}

namespace {
std::atomic<bool> g_quiet{false};
std::mutex g_sayMu;
}  // namespace

void SetQuiet(bool quiet) { g_quiet = quiet; }

void Say(const char* fmt, ...) {
  if (g_quiet) return;
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are cut to 2047 characters.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> g(g_sayMu);
  std::fprintf(stderr, "vuro-sim: %s\n", buf);
}

}  // namespace sim
