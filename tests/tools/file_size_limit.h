// A save as it goes on a full disk: run in a child process whose files may not grow past a few
// bytes (the limit ulimit -f sets), so every write beyond them fails.
#pragma once

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testfiles {

enum class LimitedSave { ReportedSuccess, ReportedFailure, ChildDied };

inline LimitedSave SaveUnderFileSizeLimit(rlim_t limitBytes, const std::function<bool()>& save) {
  pid_t pid = fork();
  if (pid == 0) {
    // A write past the limit then fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{limitBytes, limitBytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    _exit(save() ? 1 : 0);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return LimitedSave::ChildDied;
  switch (WEXITSTATUS(status)) {
    case 0: return LimitedSave::ReportedFailure;
    case 1: return LimitedSave::ReportedSuccess;
    default: return LimitedSave::ChildDied;
  }
}

// The same in this process, for as long as it lives: for a save made by a window, which cannot run
// in a child. Only the soft limit is lowered, so the old one can be put back.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t limitBytes) {
    if (getrlimit(RLIMIT_FSIZE, &old_) != 0) return;
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{limitBytes, old_.rlim_max};
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ScopedFileSizeLimit() {
    if (ok_) setrlimit(RLIMIT_FSIZE, &old_);
    if (oldHandler_ != SIG_ERR) std::signal(SIGXFSZ, oldHandler_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_ERR;
  bool ok_ = false;
};

}  // namespace testfiles
