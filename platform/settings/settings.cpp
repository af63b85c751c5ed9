/*
 * Reads and writes the program's typed settings on top of the registry calls, and looks up its
 * built-in defaults. Number and text readers store the default whenever a read fails; the password
 * reader does so only where no value was found and none is known to be lost. Passwords pass
 * through ProtectData on the way in and UnprotectData on the way out, and their plain copies here
 * are wiped after use. Two pieces of state last for the run: the per-key note of earlier
 * protection, guarded by a mutex, and the defaults file, loaded once.
 */
#include "platform/settings/settings.h"

#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/settings/ini_file.h"
#include "platform/settings/registry.h"
#include "platform/settings/xdg.h"

namespace {

// Secrets do not outlive the call that handled them.
void Wipe(void* p, size_t n) {
  // Unlike a plain memset, explicit_bzero is not optimised away when the memory is not read again.
  if (p && n) explicit_bzero(p, n);
}

void Wipe(std::string& s) {
  // The bytes go first, since clear() only resets the length and leaves the characters in memory.
  Wipe(s.data(), s.size());
  s.clear();
}

std::string TextOf(const BYTE* data, size_t size, size_t maxChars) {
  // Ends at whichever comes first: a zero byte, the stored size or maxChars. A 260-byte block
  // holding "abc" and zeros gives three characters.
  size_t n = 0;
  while (n < size && n < maxChars && data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(data), n);
}

void Report(bool* inStore, bool value) {
  if (inStore) *inStore = value;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts as a file.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Anything at all in the key's place counts: a damaged key is a key whose passwords are lost.
bool KeyFileThere(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so even a link that leads nowhere counts as present.
  return lstat(path.c_str(), &st) == 0;
}

// Per key file: whether the start-up password was stored protected under it before, as this run
// knows it.
struct ProtectedBefore {
  std::mutex lock;
  std::map<std::string, bool> byKey;
};

ProtectedBefore& Before() {
  static ProtectedBefore b;
  return b;
}

}  // namespace

bool IsGuardedPassword(const char* name) {
  for (const char* guarded : kGuardedPasswords)
    if (name && strcasecmp(name, guarded) == 0) return true;
  return false;
}

void NoteProtectedPasswordsAtStart() {
  const std::string key = ProtectKeyPath();
  const bool there = KeyFileThere(key);
  ProtectedBefore& b = Before();
  std::lock_guard<std::mutex> hold(b.lock);
  // Assignment replaces an earlier note for this key, whereas PasswordsProtectedBefore only fills
  // in a missing one.
  b.byKey[key] = there;
}

bool PasswordsProtectedBefore() {
  const std::string key = ProtectKeyPath();
  const bool there = KeyFileThere(key);
  ProtectedBefore& b = Before();
  std::lock_guard<std::mutex> hold(b.lock);
  // emplace keeps a note already made. On a first start the note is false; when a server slot's
  // default then creates the key file, there turns true but the answer stays false. Storing the
  // start-up password sets the note to true, and from then on the answer is true while the key
  // file exists.
  return b.byKey.emplace(key, there).first->second && there;
}

StoredPassword ReadStoredPassword(uint32_t type, const uint8_t* data, size_t size, std::string* plain) {
  plain->clear();
  const bool marked = IsProtectedData(data, size);
  // Plain text is a text; binary data is only ever the protected form.
  if (!(type == REG_SZ || (type == REG_BINARY && marked))) return StoredPassword::Unreadable;
  // The marker decides, not the type: marked bytes stored as REG_SZ are unprotected as well.
  if (marked) return UnprotectData(data, size, *plain) ? StoredPassword::Protected : StoredPassword::Locked;
  std::string text = TextOf(data, size, kTextSettingMaxChars);
  if (IsCutTypePrefix(text)) return StoredPassword::Unreadable;
  *plain = std::move(text);
  return StoredPassword::Plain;
}

bool FindNumberSetting(const char* name, uint32_t* value) {
  // Four bytes is the exact size wanted: a longer value fails in the read, a shorter one at the
  // size check. The bytes are put together lowest first, so 2C 01 00 00 gives 300.
  BYTE buf[4] = {};
  DWORD type = REG_DWORD, size = sizeof buf;
  LONG err = 0;
  if (!ReadRegistryValue(kProgramKey, name, &type, buf, &size, &err) || type != REG_DWORD || size != 4) return false;
  *value = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
  return true;
}

uint32_t ReadNumberSetting(const char* name, uint32_t def, bool* inStore) {
  uint32_t value = 0;
  if (FindNumberSetting(name, &value)) {
    Report(inStore, true);
    return value;
  }
  // Reached on any failed read, so a value of another type is replaced by the default too. Where
  // the file refuses the write, the caller still gets the default, with *inStore false.
  Report(inStore, WriteNumberSetting(name, def));
  return def;
}

bool WriteNumberSetting(const char* name, uint32_t value) {
  // Shifts fix the byte order as lowest first, whatever the machine's own order, to match
  // FindNumberSetting.
  const BYTE buf[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  LONG err = 0;
  return WriteRegistryValue(kProgramKey, name, REG_DWORD, buf, sizeof buf, &err) == 1;
}

std::string ReadTextSetting(const char* name, size_t bufferBytes, const std::string& def,
                            TextDefaultForm form, bool* inStore) {
  // Keeps bufferBytes - 1 below from wrapping round to a huge length; a buffer of one byte gives
  // an empty text.
  if (bufferBytes == 0) bufferBytes = 1;
  std::vector<BYTE> buf(bufferBytes, 0);
  DWORD type = REG_SZ, size = DWORD(bufferBytes);
  LONG err = 0;
  if (ReadRegistryValue(kProgramKey, name, &type, buf.data(), &size, &err) && type == REG_SZ) {
    Report(inStore, true);
    return TextOf(buf.data(), size, bufferBytes - 1);
  }
  // Cut before it is stored, so this call does not return more than the buffer could give back on
  // a later read.
  const std::string value = def.substr(0, bufferBytes - 1);
  Report(inStore, WriteTextSetting(name, value,
                                   form == TextDefaultForm::Block ? bufferBytes : 0));
  return value;
}

bool WriteTextSetting(const char* name, const std::string& text, size_t blockBytes) {
  std::vector<BYTE> buf;
  if (blockBytes == 0) {
    const size_t n = text.size() < kTextSettingMaxChars ? text.size() : kTextSettingMaxChars;
    buf.assign(text.begin(), text.begin() + ptrdiff_t(n));
  } else {
    // No block is larger than what the readers' buffers hold.
    if (blockBytes > kTextSettingBytes) blockBytes = kTextSettingBytes;
    buf.assign(blockBytes, 0);
    // The last byte stays zero: a text of 300 characters in a 260-byte block is cut to 259.
    const size_t limit = blockBytes - 1;
    const size_t n = text.size() < limit ? text.size() : limit;
    std::copy(text.begin(), text.begin() + ptrdiff_t(n), buf.begin());
  }
  LONG err = 0;
  return WriteRegistryValue(kProgramKey, name, REG_SZ, buf.data(), DWORD(buf.size()), &err) == 1;
}

// Declaring a destructor also stops the implicit move, so the text is copied with the struct, and
// each copy wipes its own.
PasswordSetting::~PasswordSetting() { Wipe(text); }

PasswordSetting ReadPasswordSetting(const char* name, const std::string& def) {
  PasswordSetting r;
  // Asked before anything is written: the first password read of a run is its start.
  const bool protectedBefore = PasswordsProtectedBefore();
  std::vector<BYTE> buf(kPasswordSettingBytes, 0);
  DWORD type = REG_BINARY, size = DWORD(buf.size());
  LONG err = 0;
  if (!ReadRegistryValue(kProgramKey, name, &type, buf.data(), &size, &err)) {
    if (err != LONG(ERROR_FILE_NOT_FOUND)) {
      // Stored, or perhaps stored: the file, the form or the size keeps it from being read.
      r.settingsUnreadable = err == LONG(ERROR_ACCESS_DENIED);
      // The state is still Unreadable from the initialiser, and nothing has been written over the
      // stored value.
      return r;
    }
    // A start-up password stored before and now gone was lost; the built-in one does not take
    // its place.
    if (IsGuardedPassword(name) && protectedBefore) return r;
    r.state = PasswordState::Defaulted;
    r.text = def.substr(0, kTextSettingMaxChars);
    // For a guarded name, a successful write also notes it as protected, so its later loss in this
    // run is noticed.
    r.inStore = WritePasswordSetting(name, r.text);
    return r;
  }
  std::string plain;
  const StoredPassword form = ReadStoredPassword(type, buf.data(), size, &plain);
  Wipe(buf.data(), buf.size());
  // Locked and Unreadable both end here with the stored bytes untouched, so a key that comes back
  // can still open them.
  if (form != StoredPassword::Protected && form != StoredPassword::Plain) return r;
  r.state = PasswordState::Stored;
  r.text = TextOf(reinterpret_cast<const BYTE*>(plain.data()), plain.size(), kTextSettingMaxChars);
  Wipe(plain);
  // Holds whatever the rewrite below returns: if it fails, the plain value is still stored.
  r.inStore = true;
  // Written in plain text by hand or before protection: it does not stay so.
  if (form == StoredPassword::Plain) WritePasswordSetting(name, r.text);
  return r;
}

bool WritePasswordSetting(const char* name, const std::string& text) {
  std::string cut = text.substr(0, kTextSettingMaxChars);
  std::vector<uint8_t> protectedBytes;
  const bool ok = ProtectData(cut, protectedBytes);
  // Wiped before the result is looked at, so a failure leaves no plain copy behind either.
  Wipe(cut);
  if (!ok) return false;
  LONG err = 0;
  if (WriteRegistryValue(kProgramKey, name, REG_BINARY, protectedBytes.data(), DWORD(protectedBytes.size()),
                         &err) != 1)
    return false;
  // Noted only after the value is stored; a failed write must not make a missing password look
  // lost.
  if (IsGuardedPassword(name)) {
    ProtectedBefore& b = Before();
    std::lock_guard<std::mutex> hold(b.lock);
    b.byKey[ProtectKeyPath()] = true;
  }
  return true;
}

namespace {

// A default the readers would take whole and a login could carry.
bool UsableDefault(const std::string* value) {
  if (!value || value->empty() || value->size() > kTextSettingMaxChars) return false;
  for (char c : *value)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

struct LoadedDefaults {
  DefaultsFile state = DefaultsFile::Missing;
  std::string path;
  BuiltInDefaults values;
};

const LoadedDefaults& Loaded() {
  // The static is initialised on the first call and only once, even with several threads, so later
  // changes to the file do not show in this run.
  static const LoadedDefaults loaded = [] {
    LoadedDefaults l;
    l.path = DefaultsFilePath();
    // With no file found the state stays Missing, and path names the place to report: for a
    // program in /opt/vuro/bin, /opt/vuro/share/vuro/defaults.ini.
    if (l.path.empty()) {
      const std::string folder = vuro_xdg::ProgramFolder();
      l.path = (folder.empty() ? std::string() : vuro_xdg::ParentOf(folder)) + "/share/vuro/defaults.ini";
      return l;
    }
    l.state = ReadDefaultsFile(l.path, &l.values);
    return l;
  }();
  return loaded;
}

}  // namespace

DefaultsFile ReadDefaultsFile(const std::string& path, BuiltInDefaults* out) {
  IniFile ini;
  switch (ini.Read(path)) {
    case IniFile::Load::Missing: return DefaultsFile::Missing;
    case IniFile::Load::Failed:
    case IniFile::Load::NotAFile: return DefaultsFile::Damaged;
    case IniFile::Load::Ok: break;
  }
  const std::string* password = ini.Get("Defaults", "Password");
  const std::string* userId = ini.Get("Defaults", "UserID");
  const std::string* userPassword = ini.Get("Defaults", "UserPassword");
  // Get gives null for an absent key, which UsableDefault refuses. One bad value spoils the whole
  // file, and *out is filled only when all three are good.
  if (!ini.Complete() || !UsableDefault(password) || !UsableDefault(userId) || !UsableDefault(userPassword))
    return DefaultsFile::Damaged;
  if (out) *out = {*password, *userId, *userPassword};
  return DefaultsFile::Ok;
}

DefaultsFile LoadBuiltInDefaults(std::string* path) {
  const LoadedDefaults& l = Loaded();
  if (path) *path = l.path;
  return l.state;
}

std::string DefaultSetting(const char* key) {
  const LoadedDefaults& l = Loaded();
  // A missing and a damaged file both give an empty text here; LoadBuiltInDefaults tells them
  // apart.
  if (l.state != DefaultsFile::Ok || !key) return {};
  if (strcasecmp(key, "Password") == 0) return l.values.password;
  if (strcasecmp(key, "UserID") == 0) return l.values.userId;
  if (strcasecmp(key, "UserPassword") == 0) return l.values.userPassword;
  return {};
}

std::string DefaultsFilePath() {
  const std::string folder = vuro_xdg::ProgramFolder();
  std::vector<std::string> candidates;
  if (!folder.empty()) {
    candidates.push_back(folder + "/defaults.ini");
    candidates.push_back(vuro_xdg::ParentOf(folder) + "/share/vuro/defaults.ini");
  }
#ifdef VURO_BUILD_DEFAULTS_FILE
  // Test programs live deeper in the build tree than the viewer; an installed copy never looks there.
  const std::string tree = VURO_BUILD_TREE "/";
  // The slash at the end of tree keeps a sibling folder such as build2 from passing as part of
  // build.
  if (folder.compare(0, tree.size(), tree) == 0) candidates.push_back(VURO_BUILD_DEFAULTS_FILE);
#endif
  for (const std::string& c : candidates)
    if (IsFile(c)) return c;
  return {};
}
