// Disks in place of drive letters, and the file operations the record tree needs.
//
// Drive letters. The settings name record drives by letter ("Drive" = "CD", "Folder" =
// "HDD:D,E"); here a letter stands for a folder:
//   C      the home folder ($HOME): "C:\" is the user's own place on the file system that holds it;
//   D, E.. the other local, writable file systems that are not part of the system, one letter each
//          in the order of their mount points (byte order of the path), so the same set of disks
//          always gets the same letters; "D:\" is the mount point.
// Local means a disk file system (ext2/3/4, xfs, btrfs, f2fs, jfs, reiserfs, nilfs2, zfs, vfat,
// exfat, ntfs, hfsplus and FUSE block devices); network, memory and pseudo file systems get no
// letter. System means mounted at "/" or under /bin, /boot, /dev, /efi, /etc, /lib, /lib64, /opt,
// /proc, /root, /run (except /run/media), /sbin, /snap, /sys, /tmp, /usr or /var. A file
// system mounted twice (a bind mount) gets one letter, at its first mount point in that order; the
// one holding the home folder is C only. Letters run out at Z.
//
// Free space is what statvfs gives an ordinary user (f_bavail), of the file system holding a path
// (the path itself, or its nearest existing parent while it does not exist yet).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One line of /proc/self/mountinfo.
struct MountEntry {
  std::string mountPoint;  // unescaped
  std::string fsType;
  uint64_t device = 0;     // the st_dev value of the file system (major and minor)
  bool readOnly = false;
};

// The lines of a mountinfo text; lines that do not parse are left out.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

struct DriveLetter {
  char letter = 0;         // 'C'..'Z'
  std::string directory;   // what "X:\" stands for
  uint64_t device = 0;
};

// C for the home folder (on the file system homeDevice), then D, E, ... for the other mounts as
// the rules above say. writable(mountPoint) tells whether the user may write there.
std::vector<DriveLetter> AssignDriveLetters(const std::vector<MountEntry>& mounts, const std::string& homeDir,
                                            uint64_t homeDevice,
                                            const std::function<bool(const std::string&)>& writable);

// This machine's letters, read afresh from /proc/self/mountinfo each call. Without a home folder
// there is no C.
std::vector<DriveLetter> SystemDriveLetters();
// The folder "X:\" stands for on this machine (either case); empty when the letter names no drive.
std::string DriveDirectory(char letter);
// The letter of the drive holding a path (nearest existing parent while the path does not exist),
// 0 when no drive holds it.
char DriveLetterOfPath(const std::string& path);

// Bytes free to the user and total bytes of the file system holding path (see above).
bool QueryDiskSpace(const std::string& path, uint64_t* freeBytes, uint64_t* totalBytes);
// The same for a drive root as the status panel names it ("C:\"; only the letter counts).
bool QueryDriveRootSpace(const char* root, uint64_t* freeBytes, uint64_t* totalBytes);

// File operations on a tree below a base folder. The base may be (or lie behind) a symbolic link,
// as the user chose it; every component below it must be a real folder, never a link, so nothing
// done through these ever leaves the tree. Names are single components (no '/', not "." or "..").
// errno values come back through *error when given.

// Which file an entry is, on its file system.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FolderEntry {
  std::string name;
  bool folder = false;  // a real folder (not a link)
  bool file = false;    // a regular file (not a link)
  int64_t modifiedNs = 0;
  uint64_t bytes = 0;   // the file's size
  uint64_t links = 0;   // the names the file has (hard links)
  FileIdentity id;
};

// The entries of base/components... ("." and ".." left out); false when a level cannot be opened
// or is a link.
bool ListFolderNoFollow(const std::string& base, const std::vector<std::string>& components,
                        std::vector<FolderEntry>* entries, int* error = nullptr);
// Removes the regular file base/components.../name; false for a link or anything else. With
// only: just when the name still holds that file and it has no other name.
bool RemoveFileNoFollow(const std::string& base, const std::vector<std::string>& components,
                        const std::string& name, int* error = nullptr, const FileIdentity* only = nullptr);
// What the entry base/components.../name is (its name is the name given); false when it cannot
// be looked at.
bool StatFileNoFollow(const std::string& base, const std::vector<std::string>& components, const std::string& name,
                      FolderEntry* entry, int* error = nullptr);
// Opens the regular file base/components.../name for reading (and writing when asked): a
// descriptor the caller closes, or -1 for a link, anything but a regular file, or a failure.
// *entry (when given) describes the file opened.
int OpenFileNoFollow(const std::string& base, const std::vector<std::string>& components, const std::string& name,
                     bool write, FolderEntry* entry, int* error = nullptr);
void CloseFileDescriptor(int fd);
// Creates base (and its parents, as a path) when missing, then each component below it in turn;
// an existing component that is not a real folder fails.
bool MakeFoldersNoFollow(const std::string& base, const std::vector<std::string>& components,
                         int* error = nullptr);
// A descriptor of the folder base/components... (the caller closes it), each component opened
// without following a link, and with create made first where missing as MakeFoldersNoFollow
// does; -1 when a level is missing, is a link or anything but a folder. Whatever is swapped in
// along the path once it is open, what is made through the descriptor stays in that folder.
int OpenFolderNoFollow(const std::string& base, const std::vector<std::string>& components, bool create,
                       int* error = nullptr);
// Whether anything (a link included) has this path.
bool PathExists(const std::string& path);
// Whether name can be one component of a path made by these operations.
bool IsPlainComponent(std::string_view name);
