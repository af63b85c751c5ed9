// The main window's painting keeps state only: the clock tick reads the record drive and its free
// space, the paints that follow draw what the tick read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>

#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "support.h"
#include "tests/tools/test_files.h"

namespace {

std::atomic<int> g_queries{0};

bool CountingQuery(const char*, uint64_t* freeBytes, uint64_t* totalBytes) {
  ++g_queries;
  *freeBytes = 1;
  *totalBytes = 2;
  return true;
}

TEST(StatusPanel, PaintsDrawWhatTheClockTickRead) {
  dispatchtest::InitUi();
  SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate, FindResourceString);
  ASSERT_EQ(chdir(testfiles::FreshFolder("status-data").c_str()), 0);
  auto dlg = std::make_unique<CViewerDlg>();
  dlg->m_diskSpaceQuery = CountingQuery;
  ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
  dlg->m_firstPaint = FALSE;  // no start-up prompt: this test is about the paints after it
  dlg->KillTimer(TIMER_CLOCK);  // the ticks are the test's own
  dlg->ShowWindow(SW_SHOW);
  PumpUntil([&] { return dlg->Widget()->isVisible(); }, 3000);
  PumpUntil([] { return false; }, 200);
  const int afterStart = g_queries;
  EXPECT_LE(afterStart, 1) << "the initialisation reads the drive once";

  for (int i = 0; i < 5; ++i) {
    dlg->Invalidate(TRUE);
    dlg->UpdateWindow();
    PumpUntil([] { return false; }, 30);
  }
  EXPECT_EQ(g_queries.load(), afterStart) << "a paint asked for the free space";

  dlg->OnTimer(TIMER_CLOCK);
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(g_queries.load(), afterStart + 1) << "the clock tick reads the drive once";
  dlg->DestroyWindow();
}

}  // namespace
