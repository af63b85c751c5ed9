/*
 * Keeps registry-style values as lines of one INI file. Reading and writing both turn the key path
 * into a section and load the file afresh on each call, so no contents are cached between calls. A
 * read decodes the stored line and hands its bytes out under the caller's buffer size. A write
 * takes the lock, loads the file, changes one value and replaces the whole file. Refusals by the
 * file system also leave a reason for the operator, while bad arguments only set the error.
 */
#include "platform/settings/registry.h"

#include <cerrno>
#include <cstring>

#include <strings.h>

#include "platform/settings/ini_file.h"
#include "platform/settings/settings_file.h"
#include "platform/settings/write_lock.h"
#include "platform/settings/xdg.h"

namespace {

constexpr const char* kRootSection = kProgramSection;

// The section of a key path: the program's key is the file's root section, any other key a
// section named after its path.
bool KeySection(const char* keyPath, std::string& section) {
  if (!keyPath || !*keyPath) return false;
  if (strcasecmp(keyPath, kProgramKey) == 0) {
    section = kRootSection;
    return true;
  }
  // The root section's own name is no key path: "general" would otherwise reach the program's
  // values by a second name.
  if (strcasecmp(keyPath, kRootSection) == 0) return false;
  // Control characters and brackets would break the section's header line, so such a path is
  // refused rather than escaped.
  for (const char* p = keyPath; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == '[' || *p == ']') return false;
  section = keyPath;
  return true;
}

// Names that the file's line form can hold unchanged.
bool ValidValueName(const char* name) {
  if (!name || !*name) return false;
  const size_t n = std::strlen(name);
  if (name[0] == '[' || name[0] == ';' || name[0] == '#' || name[0] == ' ' || name[0] == '\t' ||
      name[n - 1] == ' ' || name[n - 1] == '\t')
    return false;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '=') return false;
  }
  return true;
}

// An errno of 0 means the failing call left no system reason, so the fallback text is used.
std::string SystemReason(int e, const char* otherwise) { return e ? std::strerror(e) : otherwise; }

// A write that the file system refused: kept for the operator, and the caller's error set.
int RefusedWrite(LONG* error, const std::string& path, const std::string& why) {
  NoteSettingsWriteFailure(path, why);
  *error = LONG(ERROR_ACCESS_DENIED);
  return 0;
}

}  // namespace

std::string SettingsFilePath() { return vuro_xdg::ConfigHome() + "/Kelvo/Vuro.ini"; }

int ReadRegistryValue(const char* keyPath, const char* valueName, DWORD* type, BYTE* data,
                      DWORD* size, LONG* error) {
  // Stands in for a null error pointer, so that the code below can set *error without a check.
  LONG ignored = 0;
  if (!error) error = &ignored;
  if (!type || !size) {
    *error = kRegErrorInvalidParameter;
    return 0;
  }
  std::string section;
  if (!KeySection(keyPath, section)) {
    *error = LONG(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  IniFile ini;
  switch (ini.Read(SettingsFilePath())) {
    case IniFile::Load::Ok: break;
    case IniFile::Load::Missing: *error = LONG(ERROR_FILE_NOT_FOUND); return 0;
    case IniFile::Load::Failed:
    case IniFile::Load::NotAFile: *error = LONG(ERROR_ACCESS_DENIED); return 0;
  }
  // A name that no write would accept cannot be stored, so it reads as not found rather than as a
  // bad parameter.
  const std::string* stored =
      ValidValueName(valueName) ? ini.Get(section, valueName) : nullptr;
  if (!stored) {
    *error = LONG(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  DWORD storedType = REG_NONE;
  std::string bytes;
  // The expected type goes in and the stored one comes back separately, so *type is unchanged when
  // decoding fails.
  if (!DecodeValue(*stored, *type, storedType, bytes)) {
    *error = kRegErrorInvalidData;
    return 0;
  }
  *type = storedType;
  const DWORD needed = DWORD(bytes.size());
  // A 12-byte value with *size 4 sets *size to 12 and copies nothing; the caller can retry with
  // that size. A null data pointer skips this test and only learns the size.
  if (data && needed > *size) {
    *size = needed;
    *error = LONG(ERROR_MORE_DATA);
    return 0;
  }
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  *error = LONG(ERROR_SUCCESS);
  return 1;
}

int WriteRegistryValue(const char* keyPath, const char* valueName, DWORD type, const BYTE* data,
                       DWORD size, LONG* error) {
  LONG ignored = 0;
  if (!error) error = &ignored;
  std::string section;
  if (!KeySection(keyPath, section) || !ValidValueName(valueName) || (!data && size) ||
      size > kMaxValueBytes) {
    *error = kRegErrorInvalidParameter;
    return 0;
  }
  const std::string path = SettingsFilePath();
  // Cleared so that an error left by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  if (!vuro_xdg::MakePrivateDirs(vuro_xdg::ParentOf(path)))
    return RefusedWrite(error, path, SystemReason(errno, "its folder cannot be made"));
  // Taken before the read and kept past the replacement: two writers working from the same old
  // contents would each drop the other's value.
  SettingsWriteLock lock(path);
  if (!lock.Locked())
    return RefusedWrite(error, path,
                        lock.Error() == EWOULDBLOCK ? std::string("another program keeps it locked")
                                                    : SystemReason(lock.Error(), "it cannot be locked"));
  IniFile ini;
  // A file that exists but cannot be read is left alone rather than replaced by one value, and so
  // is one whose rewrite would drop lines it could not understand.
  const IniFile::Load found = ini.Read(path);
  // Missing is not among the refusals, so the first write creates the file.
  if (found == IniFile::Load::Failed) return RefusedWrite(error, path, "the file cannot be read");
  if (found == IniFile::Load::NotAFile) return RefusedWrite(error, path, "it is not a regular file");
  if (!ini.Complete()) return RefusedWrite(error, path, "the file is not in the settings form");
  // Gives the encoder a real address when an empty value comes with null data.
  static const BYTE kNothing = 0;
  ini.Set(section, valueName, EncodeValue(type, data ? data : &kNothing, size));
  if (!ReplaceFileContents(path, ini.Serialize(), 0600))
    return RefusedWrite(error, path, SystemReason(errno, "the write failed"));
  *error = LONG(ERROR_SUCCESS);
  return 1;
}
