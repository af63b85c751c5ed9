// The writers' turn on the settings: an exclusive lock on a file beside them, so that two writers
// (threads or processes) cannot lose each other's values. Internal to the settings library.
#pragma once

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class SettingsWriteLock {
 public:
  // A writer that does not get the lock within five seconds fails (error() tells why).
  explicit SettingsWriteLock(const std::string& settingsPath) {
    fd_ = open((settingsPath + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
        error_ = errno == EINTR ? EWOULDBLOCK : errno;
        close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    locked_ = true;
  }
  ~SettingsWriteLock() { Unlock(); }
  // Lets the lock go before the end of the scope.
  void Unlock() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    locked_ = false;
  }
  SettingsWriteLock(const SettingsWriteLock&) = delete;
  SettingsWriteLock& operator=(const SettingsWriteLock&) = delete;

  bool Locked() const { return locked_; }
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  bool locked_ = false;
};
