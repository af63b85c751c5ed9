// A PulseAudio daemon of the test's own, in the test's runtime folder (isolated.sh gives each test a
// fresh one): a null sink, and a source remapped from its monitor that is the default source, so
// what is played is captured again. Every step is bounded; Stop ends the daemon it started.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/tools/test_files.h"

namespace audiotest {

// Polls until pred holds or the time is up.
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class PulseDaemon {
 public:
  ~PulseDaemon() { Stop(); }

  // True once the daemon answers with both devices in place.
  bool Start() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    runtime_ = runtime;
    log_ = testfiles::Path("pulseaudio.log");
    // Daemonising returns once the daemon is up; timeout bounds a daemon that never comes up.
    if (!Run("timeout 20 pulseaudio --daemonize=yes --exit-idle-time=-1 -n"
             " --load=module-native-protocol-unix"
             " --load='module-null-sink sink_name=nullsink'"))
      return false;
    std::ifstream pidFile(runtime_ + "/pulse/pid");
    pidFile >> pid_;
    return pid_ > 0 &&
           Run("timeout 10 pactl load-module module-remap-source master=nullsink.monitor source_name=loopmic") &&
           Run("timeout 10 pactl set-default-source loopmic") && Run("timeout 10 pactl set-default-sink nullsink") &&
           KeepSinkRunning();
  }

  void Stop() {
    if (pid_ <= 0) return;
    Run("timeout 10 pactl exit");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (kill(pid_, 0) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (kill(pid_, 0) == 0) kill(pid_, SIGKILL);
    pid_ = 0;
  }

  // The daemon's log (its complaints when a start fails).
  std::string Log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  bool Run(const std::string& command) { return std::system((command + " >>" + log_ + " 2>&1").c_str()) == 0; }

  // An idle null sink sleeps in blocks of two seconds, and a stream that starts then waits for the
  // block to end, which no sound card does. A silent stream of low latency keeps it waking as a
  // card would; it ends with the daemon.
  bool KeepSinkRunning() {
    if (!Run("(pacat --playback --raw --format=s16le --rate=8000 --channels=2 --latency-msec=20 /dev/zero &)"))
      return false;
    return WaitUntil(
        [] {
          const std::string sinks = testfiles::CommandOutput("timeout 5 pactl list sinks 2>/dev/null");
          const size_t at = sinks.find("Latency: ");  // now, in microseconds
          return at != std::string::npos && std::atol(sinks.c_str() + at + 9) < 100000;
        },
        5000);
  }

  std::string runtime_;
  std::string log_;
  pid_t pid_ = 0;
};

// Tests that share one daemon, started before the first of them and stopped after the last.
class PulseDaemonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new PulseDaemon;
    started_ = daemon_->Start();
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(started_) << "no PulseAudio daemon:\n" << daemon_->Log(); }

  inline static PulseDaemon* daemon_ = nullptr;
  inline static bool started_ = false;
};

// Points the client library at a server that is not there, for as long as it lives.
class NoServer {
 public:
  NoServer() {
    const char* old = std::getenv("PULSE_SERVER");
    if (old) old_ = old, hadOld_ = true;
    setenv("PULSE_SERVER", ("unix:" + testfiles::Path("no-such-server/native")).c_str(), 1);
  }
  ~NoServer() {
    if (hadOld_) {
      setenv("PULSE_SERVER", old_.c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace audiotest
