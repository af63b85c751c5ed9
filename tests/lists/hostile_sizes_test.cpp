// List files of hostile size: a count the file's size cannot hold, or a file far larger than any
// real list (sparse, so cheap to make). Each loader calls such a file damaged without reading it
// through and without growing, whatever the count says. Each load runs in a child process of its
// own, watched: one that reads on or grows past a bound is ended there, not left to take the
// machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "lists/address_book.h"
#include "lists/alarm_settings.h"
#include "lists/event_records.h"
#include "lists/schedule_file.h"
#include "tests/tools/test_files.h"

namespace {

constexpr uint64_t kGiB = uint64_t(1) << 30;
// What a load may read of a hostile file, and how much it may grow the process.
constexpr uint64_t kReadBound = uint64_t(4) << 20;
constexpr uint64_t kGrowthBound = uint64_t(64) << 20;

// A field of /proc/self/<file> ("rchar", "VmRSS"), as a number (kB for the status fields).
uint64_t ProcField(const char* file, const std::string& key) {
  std::ifstream in(std::string("/proc/self/") + file);
  std::string k;
  uint64_t v = 0;
  while (in >> k) {
    if (k == key + ":") {
      in >> v;
      return v;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}

// A sparse file of `size` bytes whose first four bytes hold `count`.
void Sparse(const std::string& path, uint64_t size, uint32_t count) {
  std::filesystem::remove(path);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const BYTE b[4] = {BYTE(count), BYTE(count >> 8), BYTE(count >> 16), BYTE(count >> 24)};
  ASSERT_EQ(write(fd, b, 4), 4);
  ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
  close(fd);
}

enum Outcome { kDamaged = 0, kNotDamaged = 1, kGrew = 2, kReadTooMuch = 3, kTooSlow = 4 };

// Runs the load in a child: kDamaged when it says damaged within the bounds.
int LoadInChild(const std::function<bool()>& damaged) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);  // a load that reads on for a minute ends here
    const uint64_t rss = ProcField("status", "VmRSS") * 1024;
    std::atomic<bool> done{false};
    std::thread watch([&] {
      while (!done) {
        if (ProcField("status", "VmRSS") * 1024 > rss + kGrowthBound) _exit(kGrew);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const uint64_t read = ProcField("io", "rchar");
    const bool d = damaged();
    const uint64_t readNow = ProcField("io", "rchar");
    done = true;
    watch.join();
    if (readNow - read > kReadBound) _exit(kReadTooMuch);
    _exit(d ? kDamaged : kNotDamaged);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGALRM ? kTooSlow : -WTERMSIG(status);
  return WEXITSTATUS(status);
}

// The sixteen lists as the schedule loader takes them.
struct ScheduleListsOf {
  explicit ScheduleListsOf(CLockedScheduleList (&lists)[kScheduleChannels]) {
    for (int i = 0; i < kScheduleChannels; ++i) ptrs[i] = &lists[i];
  }
  operator CLockedScheduleList* const*() const { return ptrs; }
  CLockedScheduleList* ptrs[kScheduleChannels];
};

struct ListFile {
  const char* name;
  std::function<bool(const char* path)> loadsDamaged;
};

std::vector<ListFile> Files() {
  auto sensor = [](const char* p) {
    DWORD sw = 0;
    SensorListEntry e[kAlarmChannels];
    return LoadSensorList(p, &sw, e) == ListLoad::Damaged;
  };
  auto motion = [](const char* p) {
    DWORD sw = 0;
    MotionListEntry e[kAlarmChannels];
    return LoadMotionList(p, &sw, e) == ListLoad::Damaged;
  };
  auto events = [](const char* p) {
    CLockedEventList l;
    return LoadEventFile(p, &l) == ListLoad::Damaged;
  };
  auto schedules = [](const char* p) {
    CLockedScheduleList lists[kScheduleChannels];
    return LoadScheduleFile(p, ScheduleListsOf(lists)) == ScheduleLoad::Damaged;
  };
  auto book = [](const char* p) {
    CLockedGroupList g;
    CLockedSiteList s;
    return LoadServerList(p, &g, &s, PasswordProtection{nullptr, nullptr}).result == ListLoad::Damaged;
  };
  return {{kSensorListFileName, sensor},          {kMotionDetectionListFileName, motion},
          {kMotionTrackingListFileName, motion},  {kSensorAlarmListFileName, events},
          {kMotionDetectionEventFileName, events}, {kUserRecordFileName, events},
          {kScheduleFileName, schedules},         {kServerListFileName, book}};
}

const char* Says(int outcome) {
  switch (outcome) {
    case kDamaged: return "damaged";
    case kNotDamaged: return "not damaged";
    case kGrew: return "grew past the bound";
    case kReadTooMuch: return "read past the bound";
    case kTooSlow: return "still loading after a minute";
    default: return "the child failed";
  }
}

TEST(HostileSizes, EachListFileOfHostileSizeIsDamagedWithoutBeingReadOrHeld) {
  const std::string dir = testfiles::FreshFolder("hostile");
  struct Shape {
    const char* what;
    uint64_t size;
    uint32_t count;
  } shapes[] = {
      {"8 GiB with a hole and a count of 2^31", 8 * kGiB, 0x80000000u},
      {"8 GiB with a hole and a count of 0", 8 * kGiB, 0},
      {"a count of 2^31 in 64 KiB of zeros", 64 << 10, 0x80000000u},
  };
  for (const ListFile& f : Files()) {
    for (const Shape& s : shapes) {
      const std::string path = dir + "/" + f.name;
      Sparse(path, s.size, s.count);
      const int outcome = LoadInChild([&] { return f.loadsDamaged(path.c_str()); });
      EXPECT_EQ(outcome, kDamaged) << f.name << ", " << s.what << ": " << Says(outcome);
      std::filesystem::remove(path);
    }
  }
}

// An empty name takes one byte in the file and a whole record in memory: a book within its size
// bound but made of empty groups or sites costs no more memory than a real one.
TEST(HostileSizes, ABookOfEmptyNamesWithinItsSizeIsDamagedWithoutGrowing) {
  const std::string dir = testfiles::FreshFolder("hostile-book");
  const std::string path = dir + "/" + kServerListFileName;
  auto put32 = [](std::ofstream& out, uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(b, 4);
  };
  struct Shape {
    const char* what;
    uint32_t groups, sites;
  } shapes[] = {{"a million empty groups", 1000000, 0}, {"sixty thousand empty sites", 0, 60000}};
  for (const Shape& shape : shapes) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      put32(out, shape.groups);
      for (uint32_t i = 0; i < shape.groups; ++i) out.put(0);  // an empty name
      put32(out, shape.sites);
      const std::string site(4 * 2 + 5 + 4, '\0');  // four ports, five empty texts, no lookup
      for (uint32_t i = 0; i < shape.sites; ++i) out.write(site.data(), std::streamsize(site.size()));
    }
    ASSERT_LE(std::filesystem::file_size(path), kServerListFileMaxBytes) << shape.what;
    const int outcome = LoadInChild([&] {
      CLockedGroupList g;
      CLockedSiteList s;
      return LoadServerList(path.c_str(), &g, &s, PasswordProtection{nullptr, nullptr}).result == ListLoad::Damaged;
    });
    EXPECT_EQ(outcome, kDamaged) << shape.what << ": " << Says(outcome);
  }
}

TEST(HostileSizes, TheBoundsAreFarAboveARealList) {
  // A year of hourly files on all sixteen channels, and a thousand schedules on each.
  EXPECT_GT(kEventFileMaxBytes, 4 * (4 + uint64_t(16 * 24 * 365) * kEventRecordSize));
  EXPECT_GT(kScheduleFileMaxBytes, 4 + uint64_t(16 * 1000) * kScheduleRecordSize);
  // A file at the bound is read, and one byte more is not.
  const std::string dir = testfiles::FreshFolder("hostile-bound");
  const std::string path = dir + "/" + kScheduleFileName;
  const uint32_t fit = uint32_t((kScheduleFileMaxBytes - 4) / kScheduleRecordSize);
  {
    std::ofstream out(path, std::ios::binary);
    const BYTE count[4] = {BYTE(fit), BYTE(fit >> 8), BYTE(fit >> 16), BYTE(fit >> 24)};
    out.write(reinterpret_cast<const char*>(count), 4);
    BYTE record[kScheduleRecordSize];
    EncodeScheduleRecord(ScheduleEntry{3, CYCLE_DAY, 0, 0, 0, 8, 0, 0, 0, 0, 9, 0}, record);
    for (uint32_t i = 0; i < fit; ++i) out.write(reinterpret_cast<const char*>(record), kScheduleRecordSize);
  }
  CLockedScheduleList lists[kScheduleChannels];
  ScheduleListsOf ptrs(lists);
  ASSERT_LE(std::filesystem::file_size(path), kScheduleFileMaxBytes);
  EXPECT_EQ(LoadScheduleFile(path.c_str(), ptrs), ScheduleLoad::Loaded);
  EXPECT_EQ(lists[3].m_count, fit);
  std::filesystem::resize_file(path, kScheduleFileMaxBytes + 1);
  EXPECT_EQ(LoadScheduleFile(path.c_str(), ptrs), ScheduleLoad::Damaged);
}

}  // namespace
