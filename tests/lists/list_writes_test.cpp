// The main dialog's event files while they cannot be written: the data folder read-only, or the
// disk full (a file size limit). The first failed write is told in one failure box naming the file
// and why; further failures of the spell are not; the records are kept and reach the file once
// there is room again.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/globals.h"
#include "tests/shell/dispatch/fake_channel.h"
#include "tests/tools/file_size_limit.h"
#include "tests/lists/event_fixture.h"
#include "tests/tools/test_files.h"

namespace {

using eventfixture::Numbered;

using namespace dispatchtest;

// Root writes into a read-only folder all the same: the override is taken off this thread's
// effective set (the threads it starts from now on inherit that), as a user would be bound.
bool FolderRightsBind(bool bind) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const uint32_t bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
  data[0].effective = bind ? data[0].effective & ~bits : data[0].effective | (data[0].permitted & bits);
  return syscall(SYS_capset, &header, data) == 0;
}

uint32_t RecordsInFile(const char* name) {
  CLockedEventList list;
  return LoadEventFile(name, &list) == ListLoad::Loaded ? list.m_count.load() : 0;
}

class ListWrites : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitUi(); }
  void TearDown() override {
    g_UiReady = 0;
    FolderRightsBind(false);
  }
};

TEST_F(ListWrites, TheFirstFailedWriteIsToldOnceAndTheRecordsAreWrittenWhenThereIsRoom) {
  struct Case {
    const char* what;
    const char* reason;  // as the box gives it
    std::function<void()> before;  // before the dialog (and its writer's thread) is made
    std::function<void()> takeRoom;
    std::function<void()> giveRoomBack;
  };
  std::optional<testfiles::ScopedFileSizeLimit> limit;
  std::string folder;
  const Case cases[] = {
      {"read-only data folder", "Permission denied", [] { ASSERT_TRUE(FolderRightsBind(true)); },
       [&] { ASSERT_EQ(chmod(folder.c_str(), 0500), 0); }, [&] { ASSERT_EQ(chmod(folder.c_str(), 0700), 0); }},
      {"full disk", "File too large", [] {}, [&] { limit.emplace(0); }, [&] { limit.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder = testfiles::FreshFolder(std::string("writes-") + (c.reason[0] == 'P' ? "ro" : "full"));
    ASSERT_EQ(chdir(folder.c_str()), 0);
    c.before();
    std::unique_ptr<CViewerDlg> dlg = MakeFakeDialog();
    ASSERT_TRUE(dlg);
    c.takeRoom();
    g_UiReady = 1;
    BoxWatcher boxes;
    dlg->m_eventWriter.Add(EVENT_LIST_USER_RECORD, Numbered(0));
    PumpUntil([] { return false; }, 300);
    dlg->m_eventWriter.Add(EVENT_LIST_USER_RECORD, Numbered(1));
    // Tried again and again, told once.
    EXPECT_TRUE(PumpUntil([&] { return dlg->m_eventWriter.FailedWrites() >= 3; }, 15000))
        << dlg->m_eventWriter.FailedWrites() << " failed writes";
    PumpUntil([] { return false; }, 700);
    ASSERT_EQ(boxes.seen.size(), 1u) << (boxes.seen.empty() ? "no box" : boxes.seen[1]);
    const std::string& box = boxes.seen[0];
    EXPECT_EQ(box.rfind(std::string(kFailureCaption) + ": ", 0), 0u) << box;
    EXPECT_NE(box.find(std::string(kUserRecordFileName) + " (" + c.reason + ")"), std::string::npos) << box;
    EXPECT_EQ(RecordsInFile(kUserRecordFileName), 0u);

    // Room again: the kept records are written, and a later one too, with no box.
    c.giveRoomBack();
    EXPECT_TRUE(PumpUntil([&] { return RecordsInFile(kUserRecordFileName) == 2; }, 40000));
    dlg->m_eventWriter.Add(EVENT_LIST_USER_RECORD, Numbered(2));
    EXPECT_TRUE(PumpUntil([&] { return RecordsInFile(kUserRecordFileName) == 3; }, 10000));
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(boxes.seen.size(), 1u);
    g_UiReady = 0;
    dlg.reset();
    FolderRightsBind(false);
  }
}

}  // namespace
