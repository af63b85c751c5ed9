#include "platform/protect/protect.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/regular_file.h"

namespace {

constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr size_t kTagBytes = crypto_secretbox_MACBYTES;
static_assert(kNonceBytes == 24 && kTagBytes == 16, "ProtectedSize assumes these");

bool SodiumReady() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string HomeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h) return h;
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute (as the XDG rules say).
std::string DataHome() {
  const char* x = std::getenv("XDG_DATA_HOME");
  if (x && x[0] == '/') return x;
  return HomeDir() + "/.local/share";
}

std::string KeyDir() { return DataHome() + "/Kelvo/Vuro"; }

// mkdir -p; folders we make are private to the user.
bool MakeDirs(const std::string& path) {
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (cur.empty()) continue;
    if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadAll(int fd, unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t r = write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

enum class KeyRead { Ok, Missing, Bad };

// The key file must be a regular file of ours holding exactly one key; anything else is refused
// rather than replaced, so that the passwords stored under a key are not silently orphaned.
KeyRead ReadKey(const std::string& path, unsigned char* key) {
  int fd = -1;
  // A FIFO or the like in its place is refused at once, never waited on.
  switch (OpenRegularFile(path.c_str(), O_RDONLY | O_NOFOLLOW, &fd)) {
    case RegularFileOpen::Opened: break;
    case RegularFileOpen::Missing: return KeyRead::Missing;
    case RegularFileOpen::NotRegular:
    case RegularFileOpen::Failed: return KeyRead::Bad;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && st.st_uid == geteuid() &&
            st.st_size == off_t(kKeyBytes) && ReadAll(fd, key, kKeyBytes);
  close(fd);
  return ok ? KeyRead::Ok : KeyRead::Bad;
}

// A new key is written to a private temporary file and linked into place, which fails when
// another process got there first; then that process's key is the one used. Only protecting makes
// a key: a value protected before cannot be read under a new one anyway, and a key made while
// reading would hide that the old one is gone.
bool LoadKey(unsigned char* key, bool create) {
  if (!SodiumReady()) return false;
  const std::string dir = KeyDir();
  const std::string path = dir + "/.key";
  if (!create) return ReadKey(path, key) == KeyRead::Ok;
  if (!MakeDirs(dir)) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (ReadKey(path, key)) {
      case KeyRead::Ok: return true;
      case KeyRead::Bad: return false;
      case KeyRead::Missing: break;
    }
    std::string tmp = dir + "/.key.XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return false;
    randombytes_buf(key, kKeyBytes);
    bool written = fchmod(fd, 0600) == 0 && WriteAll(fd, key, kKeyBytes) && fsync(fd) == 0;
    close(fd);
    if (!written) {
      unlink(tmp.c_str());
      return false;
    }
    int linked = link(tmp.c_str(), path.c_str());
    int linkErr = errno;
    unlink(tmp.c_str());
    if (linked == 0) return true;
    if (linkErr != EEXIST) return false;
  }
  return false;
}

// Holds a key for one operation and wipes it afterwards.
struct KeyBuffer {
  unsigned char bytes[kKeyBytes];
  ~KeyBuffer() { sodium_memzero(bytes, sizeof bytes); }
};

}  // namespace

std::string ProtectKeyPath() { return KeyDir() + "/.key"; }

bool IsProtectedData(const uint8_t* data, size_t size) {
  return data && size >= kProtectedMarkerBytes &&
         std::memcmp(data, kProtectedMarker, kProtectedMarkerBytes) == 0;
}

bool ProtectData(const std::string& plain, std::vector<uint8_t>& out) {
  out.clear();
  KeyBuffer key;
  if (!LoadKey(key.bytes, true)) return false;

  std::vector<unsigned char> box(kNonceBytes + kTagBytes + plain.size());
  randombytes_buf(box.data(), kNonceBytes);
  if (crypto_secretbox_easy(box.data() + kNonceBytes,
                            reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                            box.data(), key.bytes) != 0)
    return false;

  const size_t b64Len = sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string b64(b64Len, '\0');
  sodium_bin2base64(b64.data(), b64Len, box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));

  out.assign(kProtectedMarker, kProtectedMarker + kProtectedMarkerBytes);
  out.insert(out.end(), b64.begin(), b64.end());
  return out.size() == ProtectedSize(plain.size());
}

bool UnprotectData(const uint8_t* data, size_t size, std::string& plain) {
  plain.clear();
  if (!IsProtectedData(data, size)) {
    if (data && size) plain.assign(reinterpret_cast<const char*>(data), size);
    return true;
  }
  // A value read back from a zero-filled buffer may carry trailing zeros.
  std::string_view b64(reinterpret_cast<const char*>(data) + kProtectedMarkerBytes,
                       size - kProtectedMarkerBytes);
  while (!b64.empty() && b64.back() == '\0') b64.remove_suffix(1);
  if (!SodiumReady()) return false;

  std::vector<unsigned char> box(b64.size() / 4 * 3 + 3);
  size_t boxLen = 0;
  if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &boxLen, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      boxLen < kNonceBytes + kTagBytes)
    return false;

  KeyBuffer key;
  if (!LoadKey(key.bytes, false)) return false;
  std::vector<unsigned char> clear(boxLen - kNonceBytes - kTagBytes);
  bool ok = crypto_secretbox_open_easy(clear.data(), box.data() + kNonceBytes,
                                       boxLen - kNonceBytes, box.data(), key.bytes) == 0;
  if (ok) plain.assign(clear.begin(), clear.end());
  if (!clear.empty()) sodium_memzero(clear.data(), clear.size());
  return ok;
}
