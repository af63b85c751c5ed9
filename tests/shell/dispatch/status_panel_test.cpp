// The main window's background erase: every one that paints asks the record drive named by "Drive"
// for its space as it is then, and the clock tick has the panel painted again; after full screen,
// until the paint that asks for the whole window, an erase paints nothing at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <memory>
#include <string>

#include "platform/settings/settings.h"
#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/strings/strings.h"
#include "res/templates/templates.h"
#include "support.h"
#include "tests/tools/test_files.h"

namespace {

std::atomic<int> g_queries{0};
std::string g_root;

bool CountingQuery(const char* root, uint64_t* freeBytes, uint64_t* totalBytes) {
  ++g_queries;
  g_root = root;
  *freeBytes = 1;
  *totalBytes = 2;
  return true;
}

class StatusPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatchtest::InitUi();
    SetResourceHooks([](int id) { return LoadResourceBitmap(id); }, FindDialogTemplate, FindResourceString);
    ASSERT_EQ(chdir(testfiles::FreshFolder("status-data").c_str()), 0);
    dlg = std::make_unique<CViewerDlg>();
    dlg->m_diskSpaceQuery = CountingQuery;
    ASSERT_TRUE(dlg->Create(IDD_VIEWER_DIALOG, nullptr));
    dlg->m_firstPaint = FALSE;  // no start-up prompt: this test is about the paints after it
    dlg->KillTimer(TIMER_CLOCK);  // the ticks are the test's own
    dlg->ShowWindow(SW_SHOW);
    PumpUntil([&] { return dlg->Widget()->isVisible(); }, 3000);
    PumpUntil([] { return false; }, 200);
  }
  void TearDown() override { dlg->DestroyWindow(); }
  std::unique_ptr<CViewerDlg> dlg;
};

TEST_F(StatusPanel, EveryPaintAsksTheDriveAndTheTickPaintsThePanel) {
  for (int i = 0; i < 5; ++i) {
    const int before = g_queries;
    dlg->Invalidate(TRUE);
    dlg->UpdateWindow();
    PumpUntil([] { return false; }, 30);
    EXPECT_GE(g_queries.load(), before + 1) << "paint " << i << " drew a space it did not ask for";
  }
  // The "Drive" setting is read at the paint: a change shows at the next one.
  ASSERT_TRUE(WriteTextSetting("Drive", "E", kTextSettingBytes));
  const int before = g_queries;
  dlg->OnTimer(TIMER_CLOCK);
  EXPECT_TRUE(PumpUntil([&] { return g_queries > before; }, 2000)) << "the clock tick painted no panel";
  EXPECT_EQ(g_root, "E:\\");
}

TEST_F(StatusPanel, AfterFullScreenAnEraseWaitsForTheWholeWindow) {
  QImage canvas(1280, 1024, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  CTabButton* header = dlg->m_tabHeaders[TAB_RECORD];
  ASSERT_NE(header, nullptr);
  header->ShowWindow(SW_HIDE);
  dlg->m_fullRepaint = FALSE;  // as leaving full screen leaves it
  const int before = g_queries;
  {
    QPainter painter(&canvas);
    CDC dc(&painter);
    EXPECT_TRUE(dlg->OnEraseBkgnd(&dc));
  }
  EXPECT_EQ(canvas.pixel(640, 1000), QColor(Qt::black).rgb()) << "the skin was painted";
  EXPECT_EQ(g_queries.load(), before) << "the status panel was painted";
  EXPECT_FALSE(header->IsWindowVisible()) << "the tab headers were shown";

  // The next paint asks for the whole window, and that one paints everything.
  dlg->Invalidate(TRUE);
  EXPECT_TRUE(PumpUntil([&] { return dlg->m_fullRepaint && g_queries > before && header->IsWindowVisible(); }, 3000));
}

}  // namespace
