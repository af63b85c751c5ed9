#include "platform/settings/settings_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/protect/protect.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/registry.h"
#include "platform/settings/write_lock.h"
#include "platform/settings/xdg.h"

namespace {

struct WriteFailure {
  std::mutex lock;
  bool noted = false;
  std::string description;
};

WriteFailure& Failure() {
  static WriteFailure f;
  return f;
}

// The names mkostemp gives ReplaceFileContents' temporary files: the prefix and six letters or
// digits.
bool IsTemporaryName(const std::string& name) {
  const std::string prefix = kTemporaryPrefix;
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Our own regular files of that name; a link or someone else's file is left alone.
void RemoveTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (!IsTemporaryName(name)) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
      unlink(path.c_str());
  }
  closedir(dir);
}

std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

// Renames path to a free name with the time stamp; the new name, or empty when that fails.
std::string SetAside(const std::string& path) {
  const std::string stem = path + "." + TimeStamp();
  for (int n = 0; n < 100; ++n) {
    const std::string aside = stem + (n ? "-" + std::to_string(n) : std::string()) + ".bad";
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    // File systems without the no-replace rename: a second name, then the first one gone.
    if (errno != EINVAL || link(path.c_str(), aside.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    unlink(path.c_str());
    return aside;
  }
  return {};
}

// The values that guard the program: a damaged settings file must not open it with the built-in
// password.
constexpr const char* kGuardedPasswords[] = {"Password"};

// After a damaged file was set aside, each guarded password that it still holds in a readable
// line goes into the new file as it was stored. One it no longer holds, while passwords have been
// protected here (the key exists), becomes a protected value that matches nothing, as a password
// whose key is lost does; the operator resets it the same way (the prompt says how). Where no key
// was ever made, no password was ever stored, and the readers' defaults apply.
void KeepGuardedPasswords(const IniFile& damaged) {
  struct stat st {};
  const bool keyMade = lstat(ProtectKeyPath().c_str(), &st) == 0;
  for (const char* name : kGuardedPasswords) {
    DWORD type = REG_NONE;
    std::string bytes;
    const std::string* line = damaged.Get(kProgramSection, name);
    const bool readable = line && line->find('\0') == std::string::npos &&
                          DecodeValue(*line, REG_BINARY, type, bytes) && (type == REG_SZ || type == REG_BINARY);
    LONG err = 0;
    if (readable) {
      WriteRegistryValue(kProgramKey, name, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()),
                         &err);
    } else if (keyMade) {
      WriteRegistryValue(kProgramKey, name, REG_BINARY, reinterpret_cast<const BYTE*>(kProtectedMarker),
                         DWORD(kProtectedMarkerBytes), &err);
    }
  }
}

}  // namespace

SettingsFileStart PrepareSettingsFile() {
  std::signal(SIGXFSZ, SIG_IGN);

  SettingsFileStart start;
  const std::string path = SettingsFilePath();
  const std::string folder = vuro_xdg::ParentOf(path);
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0) return start;  // nothing stored yet

  // Writers make their temporary files under this lock, so none is in use now.
  SettingsWriteLock lock(path);
  if (lock.Locked()) {
    RemoveTemporaries(folder);
    if (char* real = realpath(path.c_str(), nullptr)) {
      const std::string realFolder = vuro_xdg::ParentOf(real);
      free(real);
      if (realFolder != folder) RemoveTemporaries(realFolder);
    }
  }

  IniFile ini;
  switch (ini.Read(path)) {
    case IniFile::Load::Missing: start.state = SettingsFileStart::State::Missing; return start;
    case IniFile::Load::Failed: start.state = SettingsFileStart::State::Unreadable; return start;
    case IniFile::Load::NotAFile: break;  // a FIFO or the like: kept aside as a damaged file is
    case IniFile::Load::Ok:
      if (ini.Complete()) {
        start.state = SettingsFileStart::State::Ok;
        return start;
      }
      break;
  }
  start.keptAs = lock.Locked() ? SetAside(path) : std::string();
  // One that cannot be moved stays where it is; the writers then refuse to write over it.
  start.state = start.keptAs.empty() ? SettingsFileStart::State::Unreadable : SettingsFileStart::State::SetAside;
  if (start.state != SettingsFileStart::State::SetAside) return start;
  lock.Unlock();
  KeepGuardedPasswords(ini);
  return start;
}

void NoteSettingsWriteFailure(const std::string& path, const std::string& why) {
  WriteFailure& f = Failure();
  std::lock_guard<std::mutex> hold(f.lock);
  if (f.noted) return;
  f.noted = true;
  f.description = "The settings could not be saved in " + path + " (" + why + ").";
}

bool TakeSettingsWriteFailure(std::string* description) {
  WriteFailure& f = Failure();
  std::lock_guard<std::mutex> hold(f.lock);
  if (!f.noted) return false;
  f.noted = false;
  if (description) *description = f.description;
  return true;
}
