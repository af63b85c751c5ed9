/*
 * Finds the user's folders from the environment, with fallbacks for variables that are unset or
 * unusable, and creates the data folder. The global functions at the end build on those in
 * vuro_xdg and add the program's own folder names.
 */
#include "platform/settings/xdg.h"
#include "platform/settings/user_folders.h"

#include <cerrno>
#include <cstdlib>

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vuro_xdg {

std::string HomeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string ConfigHome() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  if (x && x[0] == '/') return x;
  return HomeDir() + "/.config";
}

std::string DataHome() {
  const char* x = std::getenv("XDG_DATA_HOME");
  if (x && x[0] == '/') return x;
  return HomeDir() + "/.local/share";
}

std::string RuntimeDir() {
  const char* x = std::getenv("XDG_RUNTIME_DIR");
  if (x && x[0] == '/') return x;
  return {};
}

bool MakePrivateDirs(const std::string& path) {
  if (path.empty()) return false;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading slash. "/a/b" makes "/a" and then "/a/b", where pos
    // is npos and ends the loop.
    pos = path.find('/', pos + 1);
    const std::string cur = path.substr(0, pos);
    if (cur.empty()) continue;
    if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // mkdir reports EEXIST for a plain file too, so the finished path must still prove to be a
  // folder.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the length n.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return ParentOf(std::string(buf, size_t(n)));
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // The parent of "/file" is "/", not an empty path.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace vuro_xdg

std::string UserHomeFolder() { return vuro_xdg::HomeDir(); }

std::string UserDataFolder() { return vuro_xdg::DataHome() + "/Kelvo/Vuro"; }

std::string DefaultRecordFolder() { return vuro_xdg::HomeDir() + "/Record"; }

bool EnterDataFolder() {
  const std::string dir = UserDataFolder();
  return vuro_xdg::MakePrivateDirs(dir) && chdir(dir.c_str()) == 0;
}
