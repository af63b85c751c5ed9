// Drive letters from the mount table, free space, and the tree operations that never follow a
// link: what the record tree is built, scanned and pruned with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/disk/disk.h"
#include "tests/tools/test_files.h"

namespace fs = std::filesystem;

namespace {

// A mount table as a Debian desktop with two data disks, a USB stick, a bind mount and the usual
// pseudo and system file systems shows it.
const char kMountInfo[] =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "23 28 0:22 / /sys rw,relatime - sysfs sysfs rw\n"
    "28 1 8:2 / / rw,relatime - ext4 /dev/sda2 rw\n"
    "29 28 8:1 / /boot/efi rw,relatime - vfat /dev/sda1 rw\n"
    "30 28 8:3 / /home rw,relatime shared:1 - ext4 /dev/sda3 rw\n"
    "31 28 8:17 / /srv/archive rw,relatime - xfs /dev/sdb1 rw\n"
    "32 28 8:33 / /mnt/video\\040disk rw,relatime shared:5 master:2 - btrfs /dev/sdc1 rw,space_cache\n"
    "33 28 8:49 / /media/op/STICK rw,nosuid - vfat /dev/sdd1 rw\n"
    "34 28 8:17 /sub /data/bound rw,relatime - xfs /dev/sdb1 rw\n"
    "35 28 8:65 / /mnt/cdrom ro,relatime - udf /dev/sr0 ro\n"
    "36 28 8:81 / /mnt/readonly ro,relatime - ext4 /dev/sde1 ro\n"
    "37 28 0:40 / /mnt/nas rw,relatime - nfs4 server:/x rw\n"
    "38 28 0:41 / /tmp rw - tmpfs tmpfs rw\n"
    "39 28 8:97 / /var/lib/docker rw - ext4 /dev/sdf1 rw\n"
    "40 28 8:113 / /run/media/op/CARD rw - exfat /dev/sdg1 rw\n"
    "41 28 8:129 / /mnt/locked rw - ext4 /dev/sdh1 rw\n"
    "garbage line\n";

uint64_t Dev(unsigned major, unsigned minor) { return uint64_t(makedev(major, minor)); }

TEST(Disk, MountInfoLinesAreRead) {
  std::vector<MountEntry> m = ParseMountInfo(kMountInfo);
  ASSERT_EQ(m.size(), 16u);  // every line but the garbage one
  EXPECT_EQ(m[0].mountPoint, "/proc");
  EXPECT_EQ(m[0].fsType, "proc");
  EXPECT_EQ(m[6].mountPoint, "/mnt/video disk");  // escaped blank, optional fields skipped
  EXPECT_EQ(m[6].fsType, "btrfs");
  EXPECT_EQ(m[6].device, Dev(8, 33));
  EXPECT_FALSE(m[6].readOnly);
  EXPECT_TRUE(m[9].readOnly);    // /mnt/cdrom
  EXPECT_TRUE(m[10].readOnly);   // /mnt/readonly
}

TEST(Disk, LettersAreTheHomeFolderThenTheLocalDataDisksInMountPointOrder) {
  std::vector<MountEntry> m = ParseMountInfo(kMountInfo);
  auto writable = [](const std::string& p) { return p != "/mnt/locked"; };
  std::vector<DriveLetter> d = AssignDriveLetters(m, "/home/op", Dev(8, 3), writable);
  std::vector<std::pair<char, std::string>> got;
  for (const DriveLetter& l : d) got.emplace_back(l.letter, l.directory);
  std::vector<std::pair<char, std::string>> want = {
      {'C', "/home/op"},                // the home folder, on /home
      {'D', "/data/bound"},             // the first mount point of /dev/sdb1 in path order
      {'E', "/media/op/STICK"},
      {'F', "/mnt/video disk"},
      {'G', "/run/media/op/CARD"},
  };
  EXPECT_EQ(got, want);
  // Left out: /, /boot/efi, /tmp, /var/lib/docker (system); /proc, /sys, nfs4, tmpfs (not local);
  // the read-only ones; /mnt/locked (not writable); /srv/archive (the same disk as /data/bound).

  // The same mounts in another order give the same letters.
  std::vector<MountEntry> r(m.rbegin(), m.rend());
  std::vector<DriveLetter> d2 = AssignDriveLetters(r, "/home/op", Dev(8, 3), writable);
  ASSERT_EQ(d2.size(), d.size());
  for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d2[i].directory, d[i].directory);

  // A home folder on the root file system: C is still the home folder, not "/".
  std::vector<DriveLetter> d3 = AssignDriveLetters(m, "/root", Dev(8, 2), writable);
  ASSERT_FALSE(d3.empty());
  EXPECT_EQ(d3[0].directory, "/root");
  EXPECT_EQ(d3[1].directory, "/data/bound");
  EXPECT_EQ(d3.back().directory, "/run/media/op/CARD");  // /home is a system-free data disk here
}

TEST(Disk, LettersStopAtZ) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%d 1 9:%d / /mnt/d%02d rw - ext4 /dev/x%d rw\n", 100 + i, i, i, i);
    text += line;
  }
  std::vector<DriveLetter> d = AssignDriveLetters(ParseMountInfo(text), "/h", Dev(1, 1), nullptr);
  ASSERT_EQ(d.size(), 24u);  // C, then D to Z
  EXPECT_EQ(d.back().letter, 'Z');
  EXPECT_EQ(d.back().directory, "/mnt/d22");
}

TEST(Disk, ThisMachineHasTheHomeFolderAsC) {
  std::vector<DriveLetter> d = SystemDriveLetters();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0].letter, 'C');
  EXPECT_EQ(d[0].directory, std::getenv("HOME"));
  EXPECT_EQ(DriveDirectory('c'), std::getenv("HOME"));
  EXPECT_EQ(DriveLetterOfPath(std::string(std::getenv("HOME")) + "/not/yet/made"), 'C');
  char past = char('C' + d.size());
  if (past <= 'Z') {
    EXPECT_TRUE(DriveDirectory(past).empty());
  }
}

TEST(Disk, FreeSpaceIsTheUsersOfTheFileSystemHoldingThePath) {
  std::string home = std::getenv("HOME");
  struct statvfs s;
  ASSERT_EQ(statvfs(home.c_str(), &s), 0);
  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(QueryDiskSpace(home + "/Record/Channel-1/not/made", &freeBytes, &total));
  EXPECT_EQ(total, uint64_t(s.f_blocks) * s.f_frsize);
  uint64_t want = uint64_t(s.f_bavail) * s.f_frsize;
  EXPECT_NEAR(double(freeBytes), double(want), 64.0 * 1024 * 1024);  // other tests write meanwhile
  EXPECT_TRUE(QueryDriveRootSpace("C:\\", &freeBytes, &total));
  EXPECT_FALSE(QueryDriveRootSpace("", &freeBytes, &total));
  EXPECT_FALSE(QueryDiskSpace("relative/path", &freeBytes, &total));
}

class NoFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    base = testfiles::FreshFolder("nofollow");
    outside = testfiles::FreshFolder("outside");
    fs::create_directories(base + "/a/b");
    std::ofstream(base + "/a/b/file.avi") << "x";
    std::ofstream(outside + "/victim.avi") << "keep";
    fs::create_directory_symlink(outside, base + "/a/link");
    fs::create_symlink(outside + "/victim.avi", base + "/a/b/linked.avi");
  }
  std::string base, outside;
};

TEST_F(NoFollow, ListingShowsLinksAsNeitherFolderNorFileAndRefusesToGoThroughThem) {
  std::vector<FolderEntry> e;
  ASSERT_TRUE(ListFolderNoFollow(base, {"a"}, &e));
  std::map<std::string, std::pair<bool, bool>> kinds;
  for (const FolderEntry& x : e) kinds[x.name] = {x.folder, x.file};
  EXPECT_EQ(kinds.size(), 2u);
  EXPECT_EQ(kinds["b"], std::make_pair(true, false));
  EXPECT_EQ(kinds["link"], std::make_pair(false, false));
  ASSERT_TRUE(ListFolderNoFollow(base, {"a", "b"}, &e));
  for (const FolderEntry& x : e) EXPECT_EQ(x.file, x.name == "file.avi") << x.name;
  int error = 0;
  EXPECT_FALSE(ListFolderNoFollow(base, {"a", "link"}, &e, &error));
  EXPECT_FALSE(ListFolderNoFollow(base, {"a", ".."}, &e, &error));
  EXPECT_FALSE(ListFolderNoFollow(base, {"a/b"}, &e, &error));
}

TEST_F(NoFollow, RemovalTakesRegularFilesOnlyAndNeverThroughALink) {
  int error = 0;
  EXPECT_FALSE(RemoveFileNoFollow(base, {"a", "b"}, "linked.avi", &error));
  EXPECT_FALSE(RemoveFileNoFollow(base, {"a", "link"}, "victim.avi", &error));
  EXPECT_FALSE(RemoveFileNoFollow(base, {"a"}, "b", &error));
  EXPECT_FALSE(RemoveFileNoFollow(base, {"a", "b"}, "../b/file.avi", &error));
  EXPECT_TRUE(fs::exists(outside + "/victim.avi"));
  EXPECT_TRUE(fs::is_symlink(base + "/a/b/linked.avi"));
  EXPECT_TRUE(RemoveFileNoFollow(base, {"a", "b"}, "file.avi", &error));
  EXPECT_FALSE(fs::exists(base + "/a/b/file.avi"));
}

// Opening and removing a file the way the policy and the repair do: a regular file only, never
// through a link, a pipe of that name does not hold the caller, and a removal that names the file
// it means leaves a file of a second name, or one put in its place, alone.
TEST_F(NoFollow, OpeningAndRemovingKnowWhichFileTheyMean) {
  ASSERT_EQ(mkfifo((base + "/a/b/pipe.avi").c_str(), 0600), 0);
  fs::create_hard_link(outside + "/victim.avi", base + "/a/b/second.avi");
  struct Case {
    const char* name;
    bool opens;
    uint64_t links;
  } cases[] = {{"file.avi", true, 1}, {"second.avi", true, 2}, {"linked.avi", false, 0}, {"pipe.avi", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderEntry e;
    int fd = OpenFileNoFollow(base, {"a", "b"}, c.name, false, &e);
    EXPECT_EQ(fd >= 0, c.opens);
    if (fd >= 0) {
      EXPECT_TRUE(e.file);
      EXPECT_EQ(e.links, c.links);
      FolderEntry listed;
      ASSERT_TRUE(StatFileNoFollow(base, {"a", "b"}, c.name, &listed));
      EXPECT_EQ(listed.id, e.id);
    }
    CloseFileDescriptor(fd);
  }
  EXPECT_LT(OpenFileNoFollow(base, {"a", "link"}, "victim.avi", false, nullptr), 0);

  FolderEntry second, file;
  ASSERT_TRUE(StatFileNoFollow(base, {"a", "b"}, "second.avi", &second));
  ASSERT_TRUE(StatFileNoFollow(base, {"a", "b"}, "file.avi", &file));
  EXPECT_FALSE(RemoveFileNoFollow(base, {"a", "b"}, "second.avi", nullptr, &second.id));  // it has two names
  // Another file under the name (made while the first still is, so it is surely another): not the
  // one meant.
  std::ofstream(base + "/a/b/other.avi") << "y";
  fs::rename(base + "/a/b/other.avi", base + "/a/b/file.avi");
  EXPECT_FALSE(RemoveFileNoFollow(base, {"a", "b"}, "file.avi", nullptr, &file.id));
  EXPECT_TRUE(fs::exists(base + "/a/b/second.avi"));
  EXPECT_TRUE(fs::exists(base + "/a/b/file.avi"));
  ASSERT_TRUE(StatFileNoFollow(base, {"a", "b"}, "file.avi", &file));
  EXPECT_TRUE(RemoveFileNoFollow(base, {"a", "b"}, "file.avi", nullptr, &file.id));
  EXPECT_FALSE(fs::exists(base + "/a/b/file.avi"));
}

TEST_F(NoFollow, FoldersAreMadeLevelByLevelAndAnExistingLinkStopsThem) {
  int error = 0;
  std::string root = base + "/new/root";
  EXPECT_TRUE(MakeFoldersNoFollow(root, {"Channel-1", "Cam", "20240101"}, &error));
  EXPECT_TRUE(fs::is_directory(root + "/Channel-1/Cam/20240101"));
  EXPECT_TRUE(MakeFoldersNoFollow(root, {"Channel-1", "Cam", "20240101"}, &error));  // already there
  EXPECT_FALSE(MakeFoldersNoFollow(base, {"a", "link", "x"}, &error));
  EXPECT_FALSE(fs::exists(outside + "/x"));
  EXPECT_FALSE(MakeFoldersNoFollow(base, {"a", ".."}, &error));
  // The base itself may be a link: the user chose it.
  fs::create_directory_symlink(outside, base + "/chosen");
  EXPECT_TRUE(MakeFoldersNoFollow(base + "/chosen", {"Channel-2"}, &error));
  EXPECT_TRUE(fs::is_directory(outside + "/Channel-2"));
  // A file where a folder should be.
  std::ofstream(base + "/a/plain") << "x";
  EXPECT_FALSE(MakeFoldersNoFollow(base, {"a", "plain", "y"}, &error));
  // Held open, the folder is the one made, whatever takes its name afterwards.
  int fd = OpenFolderNoFollow(root, {"Channel-3", "Cam"}, true, &error);
  ASSERT_GE(fd, 0);
  fs::rename(root + "/Channel-3", root + "/Channel-3.kept");
  fs::create_directory_symlink(outside, root + "/Channel-3");
  std::ofstream(root + "/Channel-3.kept/Cam/probe") << "x";
  struct stat st;
  EXPECT_EQ(fstatat(fd, "probe", &st, 0), 0);
  CloseFileDescriptor(fd);
  EXPECT_EQ(OpenFolderNoFollow(root, {"Channel-3", "Cam"}, false, &error), -1);
  EXPECT_EQ(OpenFolderNoFollow(root, {"Channel-3", "Cam"}, true, &error), -1);
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_EQ(OpenFolderNoFollow(root, {"Channel-9"}, false, &error), -1);
  EXPECT_FALSE(fs::exists(outside + "/Cam"));
}

}  // namespace
