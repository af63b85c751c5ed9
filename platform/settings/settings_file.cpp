#include "platform/settings/settings_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/protect/protect.h"
#include "platform/settings/ini_file.h"
#include "platform/settings/registry.h"
#include "platform/settings/settings.h"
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

// Moves a set-aside file back to its name, which nothing has taken since.
bool PutBack(const std::string& aside, const std::string& path) {
  if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL || link(aside.c_str(), path.c_str()) != 0) return false;
  unlink(aside.c_str());
  return true;
}

// One of the values a file gives a guarded password, decoded.
struct GuardedLine {
  size_t index = 0;  // in file order
  DWORD type = REG_NONE;
  std::string bytes;
};

// The value that counts of those a file gives a guarded password: the last that reads (a line added
// by hand after it changes it), else the last in the protected form whose key may come back;
// nothing when none is either.
std::optional<GuardedLine> GuardedValue(const IniFile& ini, const char* name) {
  std::optional<GuardedLine> readable, locked;
  const std::vector<std::string> lines = ini.GetAll(kProgramSection, name);
  for (size_t i = 0; i < lines.size(); ++i) {
    GuardedLine l;
    l.index = i;
    if (lines[i].find('\0') != std::string::npos || !DecodeValue(lines[i], REG_BINARY, l.type, l.bytes)) continue;
    std::string plain;
    const StoredPassword form =
        ReadStoredPassword(l.type, reinterpret_cast<const uint8_t*>(l.bytes.data()), l.bytes.size(), &plain);
    explicit_bzero(plain.data(), plain.size());
    if (form == StoredPassword::Protected || form == StoredPassword::Plain) readable = l;
    if (form == StoredPassword::Locked) locked = l;
  }
  return readable ? readable : locked;
}

bool WriteGuarded(const char* name, DWORD type, const std::string& bytes) {
  LONG err = 0;
  return WriteRegistryValue(kProgramKey, name, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()),
                            &err) == 1;
}

// A guarded password given twice in a file in the settings form: the value that counts is written
// in place of the others, before a rewrite keeps only the last of them ("Password=" added under the
// stored one must not lose it).
void SettleGuardedPasswords(const IniFile& ini) {
  for (const char* name : kGuardedPasswords) {
    const std::optional<GuardedLine> value = GuardedValue(ini, name);
    if (value && value->index + 1 != ini.GetAll(kProgramSection, name).size())
      WriteGuarded(name, value->type, value->bytes);
  }
}

// After a damaged file was set aside, each guarded password goes into the new file as the damaged
// one stored it. Where none is left while passwords have been protected here, a protected value
// that matches nothing takes its place, as a password whose key is lost does; the operator resets
// it as the prompt says. Where none was ever protected, the readers' defaults apply. False when
// one could not be written.
bool KeepGuardedPasswords(const IniFile& damaged, bool protectedBefore) {
  bool written = true;
  for (const char* name : kGuardedPasswords) {
    if (const std::optional<GuardedLine> value = GuardedValue(damaged, name))
      written &= WriteGuarded(name, value->type, value->bytes);
    else if (protectedBefore)
      written &= WriteGuarded(name, REG_BINARY, kProtectedMarker);
  }
  return written;
}

}  // namespace

SettingsFileStart PrepareSettingsFile() {
  std::signal(SIGXFSZ, SIG_IGN);

  // Before anything of this run protects a password.
  NoteProtectedPasswordsAtStart();
  const bool protectedBefore = PasswordsProtectedBefore();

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
        lock.Unlock();
        SettleGuardedPasswords(ini);
        return start;
      }
      break;
  }
  start.keptAs = lock.Locked() ? SetAside(path) : std::string();
  // One that cannot be moved stays where it is; the writers then refuse to write over it.
  start.state = start.keptAs.empty() ? SettingsFileStart::State::Unreadable : SettingsFileStart::State::SetAside;
  if (start.state != SettingsFileStart::State::SetAside) return start;
  lock.Unlock();
  // The guarded passwords cannot be carried over (a full drive): the damaged file goes back, so
  // that they are read where they lie, and the writers leave it alone as one they cannot rewrite.
  if (!KeepGuardedPasswords(ini, protectedBefore) && PutBack(start.keptAs, path)) {
    start.keptAs.clear();
    start.state = SettingsFileStart::State::Unreadable;
  }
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
