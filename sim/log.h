// Two logs: the frame log (machine-readable, one line per frame, for the tests' assertions) and
// the human log on stderr, where passwords never appear.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace sim {

// CLOCK_MONOTONIC in microseconds: the time base of every log line, comparable with any other
// process on the same machine.
int64_t MonoMicros();

class FrameLog {
 public:
  bool Open(const std::string& path, std::string* err);
  // Writes "<us> <channel> <port> <dir> <code> <rest>" and returns the line (without newline).
  std::string Write(int64_t us, int channel, const char* port, char dir, const std::string& code,
                    const std::string& rest);
  ~FrameLog();

 private:
  std::mutex mu_;
  FILE* f_ = nullptr;
};

void SetQuiet(bool quiet);
// printf-style line on stderr, prefixed with the program name.
void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace sim
