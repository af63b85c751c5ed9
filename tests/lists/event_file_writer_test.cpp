// The event files kept up to date while the program runs: a record handed over reaches its list at
// once and its file within seconds, the file is replaced whole (a reader never sees it torn), a
// failed write leaves the old file and is tried again, and handing a record over never waits on
// the list or on a write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "lists/event_file_writer.h"
#include "platform/core/wait.h"
#include "tests/lists/event_fixture.h"
#include "tests/tools/test_files.h"

namespace {

using eventfixture::Numbered;

using testfiles::Bytes;

std::vector<std::string> Paths(const CLockedEventList& list) {
  std::vector<std::string> v;
  list.ForEach(0, [&](const EventRecord& r) { v.emplace_back(FieldText(r.path)); });
  return v;
}

std::vector<std::string> NumberedPaths(std::initializer_list<int> numbers) {
  std::vector<std::string> v;
  for (int i : numbers) v.push_back("/rec/" + std::to_string(i) + ".avi");
  return v;
}

// The paths the file holds; empty unless it loads whole.
std::vector<std::string> FilePaths(const std::string& path) {
  CLockedEventList list;
  if (LoadEventFile(path.c_str(), &list) != ListLoad::Loaded) return {};
  return Paths(list);
}

bool WaitFor(const std::function<bool()>& done, int boundMs) {
  for (int waited = 0; !done(); waited += 10) {
    if (waited >= boundMs) return done();
    WaitMilliseconds(10);
  }
  return true;
}

Bytes ReadFd(int fd) {
  Bytes b;
  BYTE buf[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) b.insert(b.end(), buf, buf + n);
  return b;
}

TEST(EventFileWriter, ARecordIsInItsListAtOnceAndInItsFileWithinSecondsThroughARename) {
  const std::string dir = testfiles::FreshFolder("writer-reach");
  const std::string path = dir + "/" + kUserRecordFileName;
  CLockedEventList lists[kEventListCount];
  lists[EVENT_LIST_USER_RECORD].AddTail(Numbered(0));
  ASSERT_TRUE(SaveEventFile(path.c_str(), lists[EVENT_LIST_USER_RECORD]));
  const Bytes old = testfiles::ReadBytes(path);
  const int oldFd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(oldFd, 0);
  struct stat before {};
  ASSERT_EQ(fstat(oldFd, &before), 0);

  EventFileWriter writer(lists, dir);
  ASSERT_TRUE(writer.Start());
  std::thread receive([&] {
    writer.Add(EVENT_LIST_USER_RECORD, Numbered(1));
    writer.Add(EVENT_LIST_USER_RECORD, Numbered(1));  // the same file twice: one record
    writer.Add(EVENT_LIST_USER_RECORD, Numbered(0));  // a path the list holds already
    writer.Add(EVENT_LIST_MOTION_TRACKING, Numbered(2));
  });
  receive.join();
  ASSERT_TRUE(writer.WaitTakenIn(5000));
  EXPECT_EQ(Paths(lists[EVENT_LIST_USER_RECORD]), NumberedPaths({0, 1}));
  EXPECT_EQ(Paths(lists[EVENT_LIST_MOTION_TRACKING]), NumberedPaths({2}));
  EXPECT_TRUE(WaitFor([&] { return FilePaths(path) == NumberedPaths({0, 1}); }, 5000))
      << "the file holds " << FilePaths(path).size() << " records";

  // Replaced by a new file, not written over: the old one is whole where it was opened.
  EXPECT_EQ(ReadFd(oldFd), old);
  close(oldFd);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  // Only the changed list's file, and no temporary left; the motion tracking list has none.
  EXPECT_EQ(testfiles::FolderEntries(dir), std::set<std::string>{kUserRecordFileName});
}

TEST(EventFileWriter, TheFileIsWholeWheneverItIsRead) {
  const std::string dir = testfiles::FreshFolder("writer-whole");
  const std::string path = dir + "/" + kSensorAlarmListFileName;
  // A file of a megabyte, written again every few milliseconds while it is read.
  constexpr int kHeld = 2000, kRecords = kHeld + 200;
  CLockedEventList lists[kEventListCount];
  for (int i = 0; i < kHeld; ++i) lists[EVENT_LIST_SENSOR_ALARM].AddTail(Numbered(i));
  EventFileWriter writer(lists, dir, 2);
  ASSERT_TRUE(writer.Start());
  std::atomic<bool> done{false};
  int whole = 0, torn = 0;
  std::thread reader([&] {
    while (!done) {
      CLockedEventList seen;
      const ListLoad r = LoadEventFile(path.c_str(), &seen);
      // Once the file is there, every read finds it whole.
      if (r == ListLoad::Loaded) ++whole;
      else if (whole > 0) ++torn;
    }
  });
  for (int i = kHeld; i < kRecords; ++i) {
    writer.Add(EVENT_LIST_SENSOR_ALARM, Numbered(i));
    WaitMilliseconds(2);
  }
  EXPECT_TRUE(WaitFor([&] { return FilePaths(path).size() == size_t(kRecords); }, 10000));
  done = true;
  reader.join();
  EXPECT_GT(whole, 0);
  EXPECT_EQ(torn, 0) << "of " << whole << " whole reads";
  const std::vector<std::string> written = FilePaths(path);
  ASSERT_EQ(written.size(), size_t(kRecords));
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(written[size_t(i)], NumberedPaths({i})[0]) << "in list order";
}

// Runs body in a child process (whose limits are its own); its exit code.
int InChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(EventFileWriter, AFailedWriteKeepsTheOldFileWholeAndIsTriedAgain) {
  const std::string dir = testfiles::FreshFolder("writer-full");
  const std::string path = dir + "/" + kMotionDetectionEventFileName;
  {
    CLockedEventList one;
    one.AddTail(Numbered(0));
    ASSERT_TRUE(SaveEventFile(path.c_str(), one));
  }
  const Bytes old = testfiles::ReadBytes(path);
  ASSERT_EQ(old.size(), 4u + 536u);
  const int code = InChild([&] {
    // A full disk: files may not grow past the one record the old file holds.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    limit.rlim_cur = old.size() + 100;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
    CLockedEventList lists[kEventListCount];
    if (LoadEventFile(path.c_str(), &lists[EVENT_LIST_MOTION_DETECTION]) != ListLoad::Loaded) return 12;
    EventFileWriter writer(lists, dir, 20);
    if (!writer.Start()) return 13;
    writer.Add(EVENT_LIST_MOTION_DETECTION, Numbered(1));
    if (!WaitFor([&] { return writer.FailedWrites() >= 3; }, 5000)) return 2;
    if (testfiles::ReadBytes(path) != old) return 3;
    if (testfiles::FolderEntries(dir) != std::set<std::string>{kMotionDetectionEventFileName}) return 4;
    // Space again: the next try writes it.
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 14;
    if (!WaitFor([&] { return FilePaths(path) == NumberedPaths({0, 1}); }, 5000)) return 5;
    return writer.Stop(5000) ? 0 : 6;
  });
  EXPECT_EQ(code, 0) << "2: not tried again, 3: the old file changed, 4: a temporary was left, 5: never written";
}

TEST(EventFileWriter, HandingOverNeverWaitsOnTheListAndStopTakesInWhatIsQueued) {
  const std::string dir = testfiles::FreshFolder("writer-stop");
  CLockedEventList lists[kEventListCount];
  CLockedEventList& user = lists[EVENT_LIST_USER_RECORD];
  user.AddTail(Numbered(0));
  EventFileWriter writer(lists, dir);
  ASSERT_TRUE(writer.Start());

  // The list's lock held elsewhere, as by a list dialog's long pass or the writer's own copy of a
  // large list: records are handed over all the same.
  std::atomic<bool> holding{false}, release{false};
  std::thread holder([&] {
    user.ForEach(0, [&](const EventRecord&) {
      holding = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
  });
  ASSERT_TRUE(WaitFor([&] { return holding.load(); }, 5000));
  auto handing = std::async(std::launch::async, [&] {
    for (int i = 1; i <= 100; ++i) writer.Add(EVENT_LIST_USER_RECORD, Numbered(i));
  });
  const bool handedOver = handing.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  release = true;
  holder.join();
  handing.get();
  EXPECT_TRUE(handedOver) << "handing over waited on the list's lock";

  // Stopped, whatever was still queued is in the list; later records go straight into it.
  EXPECT_TRUE(writer.Stop(5000));
  EXPECT_EQ(user.m_count.load(), 101u);
  writer.Add(EVENT_LIST_USER_RECORD, Numbered(200));
  writer.Add(EVENT_LIST_USER_RECORD, Numbered(200));
  EXPECT_EQ(user.m_count.load(), 102u);
  // The shut-down's save writes them all, in order.
  ASSERT_TRUE(writer.SaveNow(EVENT_LIST_USER_RECORD));
  const std::vector<std::string> written = FilePaths(dir + "/" + kUserRecordFileName);
  ASSERT_EQ(written.size(), 102u);
  EXPECT_EQ(written.front(), NumberedPaths({0})[0]);
  EXPECT_EQ(written[100], NumberedPaths({100})[0]);
  EXPECT_EQ(written.back(), NumberedPaths({200})[0]);
}

// What this process has handed to write() so far, all threads together.
uint64_t BytesWritten() {
  std::ifstream in("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (in >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

// The count at the start of an event file, or -1.
int64_t FileCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  BYTE b[4];
  if (!in.read(reinterpret_cast<char*>(b), 4)) return -1;
  return GetLE32(b);
}

TEST(EventFileWriter, ANewRecordCostsTheDiskItsOwnBytesNotTheLists) {
  const std::string dir = testfiles::FreshFolder("writer-cost");
  const std::string path = dir + "/" + kUserRecordFileName;
  constexpr int kHeld = 20000;  // a file of 10.7 MB
  CLockedEventList lists[kEventListCount];
  CLockedEventList& user = lists[EVENT_LIST_USER_RECORD];
  for (int i = 0; i < kHeld; ++i) user.AddTail(Numbered(i));
  ASSERT_TRUE(SaveEventFile(path.c_str(), user));
  EventFileWriter writer(lists, dir, 20);
  ASSERT_TRUE(writer.Start());
  for (int i = kHeld; i < kHeld + 3; ++i) {
    const uint64_t before = BytesWritten();
    writer.Add(EVENT_LIST_USER_RECORD, Numbered(i));
    ASSERT_TRUE(WaitFor([&] { return FileCount(path) == i + 1; }, 10000)) << "record " << i << " never written";
    const uint64_t written = BytesWritten() - before;
    // The first may write the list whole once; after it, each costs about its own 536 bytes.
    if (i > kHeld) {
      EXPECT_LT(written, 16u * 1024) << "bytes written for one record into a list of " << i;
    }
  }
  EXPECT_EQ(std::filesystem::file_size(path), 4u + (kHeld + 3u) * kEventRecordSize);
  EXPECT_TRUE(writer.Stop(5000));
  const std::vector<std::string> written = FilePaths(path);
  ASSERT_EQ(written.size(), size_t(kHeld + 3));
  EXPECT_EQ(written.back(), NumberedPaths({kHeld + 2})[0]);
}

TEST(EventFileWriter, KilledWhileItWritesTheFileStaysWhole) {
  const std::string dir = testfiles::FreshFolder("writer-killed");
  const std::string path = dir + "/" + kSensorAlarmListFileName;
  int grew = 0;
  for (int round = 0; round < 12; ++round) {
    const int64_t before = FileCount(path);
    const pid_t pid = fork();
    if (pid == 0) {
      CLockedEventList lists[kEventListCount];
      LoadEventFile(path.c_str(), &lists[EVENT_LIST_SENSOR_ALARM]);
      const int first = int(lists[EVENT_LIST_SENSOR_ALARM].m_count.load());
      EventFileWriter writer(lists, dir, 1);
      writer.Start();
      for (int i = first;; ++i) {
        writer.Add(EVENT_LIST_SENSOR_ALARM, Numbered(i));
        if (i % 7 == 0) WaitMilliseconds(1);
      }
    }
    ASSERT_GT(pid, 0);
    WaitMilliseconds(DWORD(60 + 37 * round));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Whole, with the records in the order they came.
    CLockedEventList back;
    const ListLoad load = LoadEventFile(path.c_str(), &back);
    ASSERT_TRUE(load == ListLoad::Loaded || (load == ListLoad::Absent && before < 0)) << "round " << round;
    const std::vector<std::string> paths = Paths(back);
    for (size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(paths[i], NumberedPaths({int(i)})[0]) << "round " << round;
    if (int64_t(paths.size()) > std::max<int64_t>(before, 0)) ++grew;
  }
  EXPECT_GT(grew, 6) << "the writer wrote too little to be caught writing";
}

}  // namespace
