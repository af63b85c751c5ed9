/*
 * Lets one process per name run on, by holding a non-blocking flock through a descriptor that
 * stays in a map until the process ends.
 */
#include "platform/settings/single_instance.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/settings/xdg.h"

std::string SingleInstanceLockPath(const char* name) {
  const std::string n = name ? name : "";
  const std::string runtime = vuro_xdg::RuntimeDir();
  if (!runtime.empty()) return runtime + "/" + n + ".lock";
  return "/tmp/" + n + "-" + std::to_string(geteuid()) + ".lock";
}

bool AcquireSingleInstance(const char* name) {
  // Locks held by this process, by path; a lock is taken once and never let go.
  static std::mutex guard;
  static std::map<std::string, int> held;
  const std::string path = SingleInstanceLockPath(name);
  std::lock_guard<std::mutex> lock(guard);
  // A new descriptor on the same file would conflict with our own lock, so a path already held
  // answers true here.
  if (held.count(path)) return true;

  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  int r;
  do {
    r = flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    // Only EWOULDBLOCK means another holder; after any other flock error the program may run.
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return !busy;
  }
  held[path] = fd;
  return true;
}
