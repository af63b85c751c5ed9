/*
 * Maps drive letters to mounted file systems, and lists, opens, removes and creates files below a
 * base folder without following links. For the letters, the text of /proc/self/mountinfo is parsed
 * into mounts, AssignDriveLetters picks from them, and the lookups by letter or by path search the
 * result by letter or device number. The file operations share one pattern: OpenTree walks down
 * from the base one descriptor at a time, and the last step then works relative to the final
 * folder's descriptor instead of a full path. Failures travel as errno values through an optional
 * error pointer.
 */
#include "platform/disk/disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr const char* kLocalTypes[] = {"ext2",  "ext3", "ext4",   "xfs",  "btrfs", "f2fs",    "jfs",
                                       "reiserfs", "nilfs2", "zfs", "vfat", "msdos", "exfat", "ntfs",
                                       "ntfs3", "hfsplus", "fuseblk"};
constexpr const char* kSystemTrees[] = {"/bin", "/boot", "/dev",  "/efi",  "/etc", "/lib", "/lib64", "/opt", "/proc",
                                        "/root", "/run", "/sbin", "/snap", "/sys", "/tmp", "/usr",  "/var"};

// Returns false whatever the value, so a failing bool function can report and leave in one
// statement. A null error pointer is allowed.
bool SetError(int* error, int value) {
  if (error) *error = value;
  return false;
}

// "\040" and its kin in mountinfo fields.
std::string Unescape(std::string_view s) {
  // The bounds test comes first, so a backslash near the end of the field is copied as it is and
  // nothing is read past the end.
  auto octal = [&](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '7'; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      // Three octal digits make one byte: "\040" is 0 * 64 + 4 * 8 + 0 = 32, a space. The loop's
      // own step passes the backslash and i += 3 the digits.
      out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Compares whole items between commas, so "ro" is not found in "errors=remount-ro".
bool HasOption(const std::string& options, const char* name) {
  std::stringstream ss(options);
  std::string o;
  while (std::getline(ss, o, ','))
    if (o == name) return true;
  return false;
}

// Matches whole components: "/usr" covers "/usr" and "/usr/local" but not "/usrdata". A path
// shorter than the tree fails the comparison, so path[n] is not read out of range.
bool UnderTree(const std::string& path, const char* tree) {
  size_t n = std::char_traits<char>::length(tree);
  return path.compare(0, n, tree) == 0 && (path.size() == n || path[n] == '/');
}

bool IsSystemMount(const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  // Has to come before the table, whose "/run" entry would otherwise claim these mounts as well.
  if (UnderTree(mountPoint, "/run/media")) return false;
  for (const char* t : kSystemTrees)
    if (UnderTree(mountPoint, t)) return true;
  return false;
}

bool IsLocalType(const std::string& type) {
  for (const char* t : kLocalTypes)
    if (type == t) return true;
  return false;
}

// An unset HOME, or one that is not an absolute path, counts as having no home folder.
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  return home && *home == '/' ? std::string(home) : std::string();
}

// The path itself or its nearest existing parent; empty for a relative path.
std::string ExistingAncestor(std::string path) {
  if (path.empty() || path[0] != '/') return std::string();
  struct stat st;
  // Climbs one level per failed stat, whatever the reason for the failure: "/a/b/c" becomes
  // "/a/b", then "/a", then "/". The stat follows links, so a link to nothing counts as missing
  // and its parent is tried.
  while (stat(path.c_str(), &st) != 0) {
    if (path == "/") return std::string();
    size_t slash = path.find_last_of('/');
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return path;
}

bool DeviceOf(const std::string& path, uint64_t* device) {
  std::string existing = ExistingAncestor(path);
  struct stat st;
  if (existing.empty() || stat(existing.c_str(), &st) != 0) return false;
  *device = uint64_t(st.st_dev);
  return true;
}

void FillEntry(const struct stat& st, FolderEntry* e) {
  // Given the stat of a link itself, both this and the next flag stay false, which is how callers
  // tell a link from a real folder or file.
  e->folder = S_ISDIR(st.st_mode);
  e->file = S_ISREG(st.st_mode);
  e->modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  e->bytes = uint64_t(st.st_size);
  e->links = uint64_t(st.st_nlink);
  e->id = FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

// A descriptor of base/components..., each component opened without following a link.
int OpenTree(const std::string& base, const std::vector<std::string>& components, int* error) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno);
    return -1;
  }
  for (const std::string& c : components) {
    // Checked before the name reaches openat, since ".." or a name with a slash would lead out of
    // the tree.
    if (!IsPlainComponent(c)) {
      close(fd);
      SetError(error, EINVAL);
      return -1;
    }
    int next = openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Kept before close, which may overwrite errno.
    int e = errno;
    // The parent is closed whether or not the child opened, so the walk holds one descriptor
    // between steps and a failure leaks none.
    close(fd);
    if (next < 0) {
      SetError(error, e);
      return -1;
    }
    fd = next;
  }
  return fd;
}

// Makes the prefixes of the path in turn: for "/a/b" the first is empty and skipped, then come
// "/a" and "/a/b". EEXIST is accepted without asking what exists there, so the stat at the end
// decides whether the result is a folder.
bool MakePath(const std::string& path, int* error) {
  if (path.empty()) return SetError(error, ENOENT);
  std::string sofar;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    sofar = path.substr(0, slash);
    if (!sofar.empty() && mkdir(sofar.c_str(), 0755) != 0 && errno != EEXIST) return SetError(error, errno);
    i = slash + 1;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return SetError(error, errno);
  if (!S_ISDIR(st.st_mode)) return SetError(error, ENOTDIR);
  return true;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    // Splitting at blanks works because the kernel writes a space inside a field as "\040". For
    // the same reason a field is unescaped after the split, not before.
    std::istringstream in(line);
    std::vector<std::string> f;
    std::string w;
    while (in >> w) f.push_back(w);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    auto dash = std::find(f.begin(), f.end(), "-");
    if (f.size() < 7 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
    unsigned major = 0, minor = 0;
    if (std::sscanf(f[2].c_str(), "%u:%u", &major, &minor) != 2) continue;
    MountEntry e;
    e.mountPoint = Unescape(f[4]);
    e.fsType = *(dash + 1);
    // makedev packs the two numbers the way st_dev does, so this can be compared with the device
    // stat gives for a path.
    e.device = uint64_t(makedev(major, minor));
    e.readOnly = HasOption(f[5], "ro") || HasOption(*(dash + 3), "ro");
    if (e.mountPoint.empty() || e.mountPoint[0] != '/') continue;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<DriveLetter> AssignDriveLetters(const std::vector<MountEntry>& mounts, const std::string& homeDir,
                                            uint64_t homeDevice,
                                            const std::function<bool(const std::string&)>& writable) {
  std::vector<DriveLetter> out;
  // Home comes first and is not put through the type, system or writable tests, so it is C even on
  // a file system that would get no letter itself.
  if (!homeDir.empty()) out.push_back({'C', homeDir, homeDevice});
  std::vector<const MountEntry*> candidates;
  for (const MountEntry& m : mounts) {
    if (m.readOnly || !IsLocalType(m.fsType) || IsSystemMount(m.mountPoint)) continue;
    // The home file system is already C. Without a home folder homeDevice means nothing and is not
    // compared.
    if (!homeDir.empty() && m.device == homeDevice) continue;
    candidates.push_back(&m);
  }
  // Sorting by path makes the letters independent of mount order. The pointers refer into mounts,
  // which must stay unchanged during the call.
  std::sort(candidates.begin(), candidates.end(),
            [](const MountEntry* a, const MountEntry* b) { return a->mountPoint < b->mountPoint; });
  char next = 'D';
  for (const MountEntry* m : candidates) {
    if (next > 'Z') break;
    // Looks at letters already given, not at mounts already seen: if the first mount point of a
    // device is not writable, a second one of the same device can still get a letter.
    bool seen = std::any_of(out.begin(), out.end(), [&](const DriveLetter& d) { return d.device == m->device; });
    if (seen || (writable && !writable(m->mountPoint))) continue;
    // The letter advances on this line alone, so a rejected mount leaves no gap: if /mnt/a is not
    // writable and /mnt/b is, /mnt/b becomes D.
    out.push_back({next++, m->mountPoint, m->device});
  }
  return out;
}

std::vector<DriveLetter> SystemDriveLetters() {
  // If the table cannot be read the text stays empty, and the result is C alone or nothing.
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  std::string home = HomeDirectory();
  uint64_t homeDevice = 0;
  if (!home.empty() && !DeviceOf(home, &homeDevice)) home.clear();
  return AssignDriveLetters(ParseMountInfo(text.str()), home, homeDevice,
                            [](const std::string& p) { return access(p.c_str(), W_OK) == 0; });
}

std::string DriveDirectory(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
  if (letter == 'C') return HomeDirectory();  // without reading the mount table
  for (const DriveLetter& d : SystemDriveLetters())
    if (d.letter == letter) return d.directory;
  return std::string();
}

// Compares file systems, not folders: a path outside the home folder but on the same device still
// gives 'C', the first entry in the list.
char DriveLetterOfPath(const std::string& path) {
  uint64_t device;
  if (!DeviceOf(path, &device)) return 0;
  for (const DriveLetter& d : SystemDriveLetters())
    if (d.device == device) return d.letter;
  return 0;
}

bool QueryDiskSpace(const std::string& path, uint64_t* freeBytes, uint64_t* totalBytes) {
  std::string existing = ExistingAncestor(path);
  struct statvfs s;
  if (existing.empty() || statvfs(existing.c_str(), &s) != 0) return false;
  // statvfs counts these blocks in units of f_frsize, not f_bsize: 100 free blocks of 4096 bytes
  // are 409600. The cast keeps the product in 64 bits.
  if (freeBytes) *freeBytes = uint64_t(s.f_bavail) * s.f_frsize;
  if (totalBytes) *totalBytes = uint64_t(s.f_blocks) * s.f_frsize;
  return true;
}

bool QueryDriveRootSpace(const char* root, uint64_t* freeBytes, uint64_t* totalBytes) {
  if (!root || !*root) return false;
  std::string dir = DriveDirectory(root[0]);
  return !dir.empty() && QueryDiskSpace(dir, freeBytes, totalBytes);
}

// An embedded null is refused because the system calls take c_str() and would see the name cut
// short: ".." followed by a null and more text would arrive as "..".
bool IsPlainComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool ListFolderNoFollow(const std::string& base, const std::vector<std::string>& components,
                        std::vector<FolderEntry>* entries, int* error) {
  // Cleared before anything can fail, so a caller does not find entries of an earlier listing
  // after a false return.
  entries->clear();
  int fd = OpenTree(base, components, error);
  if (fd < 0) return false;
  // On success the stream takes over the descriptor and closedir closes it. If fdopendir fails,
  // the descriptor still has to be closed here.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int e = errno;
    close(fd);
    return SetError(error, e);
  }
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // An entry that cannot be examined, for instance because it was deleted since readdir returned
    // it, is left out and the listing goes on.
    if (fstatat(dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    FolderEntry e;
    e.name = std::move(name);
    FillEntry(st, &e);
    entries->push_back(std::move(e));
  }
  closedir(dir);
  return true;
}

bool RemoveFileNoFollow(const std::string& base, const std::vector<std::string>& components,
                        const std::string& name, int* error, const FileIdentity* only) {
  if (!IsPlainComponent(name)) return SetError(error, EINVAL);
  int fd = OpenTree(base, components, error);
  if (fd < 0) return false;
  struct stat st;
  bool ok = false;
  // The tests run in order: the name must exist, be a regular file, and, when an identity is
  // given, be that very file with a single link. A refusal gives EPERM, a failed system call its
  // own errno.
  if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    SetError(error, errno);
  else if (!S_ISREG(st.st_mode))
    SetError(error, EPERM);
  else if (only && (FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)} != *only || st.st_nlink != 1))
    SetError(error, EPERM);
  else if (unlinkat(fd, name.c_str(), 0) != 0)
    SetError(error, errno);
  else
    ok = true;
  close(fd);
  return ok;
}

// The entry is filled in after the look has succeeded and is left untouched on failure. A link is
// described as itself, so it succeeds with neither folder nor file set.
bool StatFileNoFollow(const std::string& base, const std::vector<std::string>& components, const std::string& name,
                      FolderEntry* entry, int* error) {
  if (!IsPlainComponent(name)) return SetError(error, EINVAL);
  int fd = OpenTree(base, components, error);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!ok) SetError(error, errno);
  close(fd);
  if (!ok) return false;
  entry->name = name;
  FillEntry(st, entry);
  return true;
}

int OpenFileNoFollow(const std::string& base, const std::vector<std::string>& components, const std::string& name,
                     bool write, FolderEntry* entry, int* error) {
  if (!IsPlainComponent(name)) {
    SetError(error, EINVAL);
    return -1;
  }
  int dir = OpenTree(base, components, error);
  if (dir < 0) return -1;
  // Not blocking: a pipe of that name must not hold the caller until someone writes to it.
  int fd = openat(dir, name.c_str(), (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int e = errno;
  close(dir);
  if (fd < 0) {
    // ELOOP is what O_NOFOLLOW gives for a link; it is reported as EPERM, like the other things
    // that are not regular files.
    SetError(error, e == ELOOP ? EPERM : e);
    return -1;
  }
  struct stat st;
  // Examines the open descriptor, not the name, so the answer and the entry describe the file
  // actually opened even if the name has since been given to another.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, EPERM);
    close(fd);
    return -1;
  }
  // Known to be a regular file by now, so the flag that kept the open from waiting is taken off
  // and the caller gets a descriptor with ordinary blocking behaviour.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (entry) {
    entry->name = name;
    FillEntry(st, entry);
  }
  return fd;
}

// A negative value is ignored, so the result of a failed OpenFileNoFollow may be passed in.
void CloseFileDescriptor(int fd) {
  if (fd >= 0) close(fd);
}

int OpenFolderNoFollow(const std::string& base, const std::vector<std::string>& components, bool create,
                       int* error) {
  if (create && !MakePath(base, error)) return -1;
  if (!create) return OpenTree(base, components, error);
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, errno);
    return -1;
  }
  for (const std::string& c : components) {
    if (!IsPlainComponent(c)) {
      close(fd);
      SetError(error, EINVAL);
      return -1;
    }
    // An existing name is no error here; the openat below, which demands a real folder, decides
    // whether it can be used. That also covers a folder made by another process in the meantime.
    if (mkdirat(fd, c.c_str(), 0755) != 0 && errno != EEXIST) {
      int e = errno;
      close(fd);
      SetError(error, e);
      return -1;
    }
    int next = openat(fd, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    close(fd);
    if (next < 0) {
      // A link is reported as ENOTDIR, the same as a plain file standing in the way.
      SetError(error, e == ELOOP ? ENOTDIR : e);
      return -1;
    }
    fd = next;
  }
  return fd;
}

bool MakeFoldersNoFollow(const std::string& base, const std::vector<std::string>& components, int* error) {
  int fd = OpenFolderNoFollow(base, components, true, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Uses lstat, so a link counts even when its target is gone.
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
