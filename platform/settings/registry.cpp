#include "platform/settings/registry.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/settings/ini_file.h"
#include "platform/settings/xdg.h"

namespace {

// No value of the program comes near this; it bounds what a hand-edited file can make us allocate.
constexpr uint64_t kMaxValueBytes = 1 << 20;

constexpr char kRootSection[] = "General";

// The section of a key path: the program's key is the file's root section, any other key a
// section named after its path.
bool KeySection(const char* keyPath, std::string& section) {
  if (!keyPath || !*keyPath) return false;
  if (strcasecmp(keyPath, kProgramKey) == 0) {
    section = kRootSection;
    return true;
  }
  if (strcasecmp(keyPath, kRootSection) == 0) return false;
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

// A text keeps its readable form when it is UTF-8 without control codes.
bool PlainText(const std::string& text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return IsUtf8(text);
}

std::string Hex(const BYTE* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string Encode(DWORD type, const BYTE* data, DWORD size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (type == REG_DWORD && size == 4) {
    const uint32_t v = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                       uint32_t(data[3]) << 24;
    return "dword:" + std::to_string(v);
  }
  if (type == REG_SZ) {
    const size_t zero = bytes.find('\0');
    const std::string text = zero == std::string::npos ? bytes : bytes.substr(0, zero);
    const bool zerosOnly =
        zero == std::string::npos || bytes.find_first_not_of('\0', zero) == std::string::npos;
    if (zerosOnly && PlainText(text)) {
      if (zero == std::string::npos) return "sz:" + text;
      return "sz(" + std::to_string(size) + "):" + text;
    }
  }
  if (type == REG_BINARY) return "hex:" + Hex(data, size);
  return "hex(" + std::to_string(type) + "):" + Hex(data, size);
}

bool ParseNumber(const std::string& s, uint64_t limit, uint64_t& out) {
  if (s.empty() || s.size() > 20) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
    if (v > limit) return false;
  }
  out = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHex(const std::string& s, std::string& out) {
  if (s.size() % 2 != 0 || s.size() / 2 > kMaxValueBytes) return false;
  out.clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    const int hi = HexDigit(s[i]), lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi << 4 | lo);
  }
  return true;
}

// "N):rest" after a form's opening: N and the rest.
bool ParseCounted(const std::string& s, size_t from, uint64_t limit, uint64_t& n, std::string& rest) {
  const size_t close = s.find("):", from);
  if (close == std::string::npos || !ParseNumber(s.substr(from, close - from), limit, n))
    return false;
  rest = s.substr(close + 2);
  return true;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool Decode(const std::string& s, DWORD& type, std::string& bytes) {
  uint64_t n = 0;
  std::string rest;
  if (StartsWith(s, "sz:")) {
    type = REG_SZ;
    bytes = s.substr(3);
  } else if (StartsWith(s, "sz(")) {
    if (!ParseCounted(s, 3, kMaxValueBytes, n, rest) || rest.size() > n) return false;
    type = REG_SZ;
    bytes = rest;
    bytes.resize(size_t(n), '\0');
  } else if (StartsWith(s, "dword:")) {
    if (!ParseNumber(s.substr(6), 0xFFFFFFFFu, n)) return false;
    type = REG_DWORD;
    bytes.assign(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char((n >> (8 * i)) & 0xFF);
  } else if (StartsWith(s, "hex:")) {
    if (!ParseHex(s.substr(4), bytes)) return false;
    type = REG_BINARY;
  } else if (StartsWith(s, "hex(")) {
    if (!ParseCounted(s, 4, 0xFFFFFFFFu, n, rest) || !ParseHex(rest, bytes)) return false;
    type = DWORD(n);
  } else {
    type = REG_SZ;
    bytes = s;
  }
  return bytes.size() <= kMaxValueBytes;
}

// Writers take turns on a lock file beside the settings, so that two writers (threads or
// processes) cannot lose each other's values. A writer that does not get it in time fails.
class WriteLock {
 public:
  explicit WriteLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
        close(fd_);
        fd_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    locked_ = true;
  }
  ~WriteLock() {
    if (fd_ >= 0) close(fd_);  // lets the lock go
  }
  bool Locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

}  // namespace

std::string SettingsFilePath() { return vuro_xdg::ConfigHome() + "/Kelvo/Vuro.ini"; }

int ReadRegistryValue(const char* keyPath, const char* valueName, DWORD* type, BYTE* data,
                      DWORD* size, LONG* error) {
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
    case IniFile::Load::Failed: *error = LONG(ERROR_ACCESS_DENIED); return 0;
  }
  const std::string* stored =
      ValidValueName(valueName) ? ini.Get(section, valueName) : nullptr;
  if (!stored) {
    *error = LONG(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  DWORD storedType = REG_NONE;
  std::string bytes;
  if (!Decode(*stored, storedType, bytes)) {
    *error = kRegErrorInvalidData;
    return 0;
  }
  *type = storedType;
  const DWORD needed = DWORD(bytes.size());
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
  if (!vuro_xdg::MakePrivateDirs(vuro_xdg::ParentOf(path))) {
    *error = LONG(ERROR_ACCESS_DENIED);
    return 0;
  }
  WriteLock lock(path + ".lock");
  IniFile ini;
  // A file that exists but cannot be read is left alone rather than replaced by one value.
  if (!lock.Locked() || ini.Read(path) == IniFile::Load::Failed) {
    *error = LONG(ERROR_ACCESS_DENIED);
    return 0;
  }
  static const BYTE kNothing = 0;
  ini.Set(section, valueName, Encode(type, data ? data : &kNothing, size));
  if (!ReplaceFileContents(path, ini.Serialize(), 0600)) {
    *error = LONG(ERROR_ACCESS_DENIED);
    return 0;
  }
  *error = LONG(ERROR_SUCCESS);
  return 1;
}
