// The display thread on a channel's video with a fake channel: pictures drawn in the order they
// were handed over and paced, a hidden pane keeping its pictures, the refusal drawn while no
// picture comes, and the thread's stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "video/channel_video.h"

namespace {

using Clock = std::chrono::steady_clock;

struct NoDecode : VideoDecodeOwner {
  FrameSlot* FrameSlots() override { return nullptr; }
  ChannelConfig& Config() override { return config; }
  bool IsClosing() override { return false; }
  ChannelConfig config;
};

struct FakePane : VideoDisplayOwner {
  bool IsVideoActive() override { return active; }
  bool IsVideoShown() override { return shown; }
  void DrawPicture(PictureSlot& slot) override {
    std::lock_guard<std::mutex> g(m);
    drawn.push_back({slot.timeStamp, Clock::now()});
    if (endOnDraw) active = false;
  }
  void DrawRefusal() override { refusals++; }
  void RepaintPane(bool idle) override {
    repaints++;
    if (idle) idleRepaints++;
  }
  size_t Drawn() {
    std::lock_guard<std::mutex> g(m);
    return drawn.size();
  }
  struct Draw {
    DWORD stamp;
    Clock::time_point at;
  };
  std::atomic<bool> active{true};
  std::atomic<bool> shown{true};
  std::atomic<int> refusals{0};
  std::atomic<int> repaints{0};
  std::atomic<int> idleRepaints{0};
  // The video connection ends while a picture is being drawn.
  std::atomic<bool> endOnDraw{false};
  std::mutex m;
  std::vector<Draw> drawn;
};

bool Eventually(const std::function<bool()>& done, int ms = 3000) {
  for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class DisplayThread : public ::testing::Test {
 protected:
  void SetUp() override { video.OpenDrawingEvent(9); }
  void TearDown() override { video.StopDisplayThread(); }
  void HandOver(DWORD stamp) {
    int index = video.ClaimPictureSlot();
    ASSERT_GE(index, 0);
    video.HandOverPicture(index, 3, PIXEL_XRGB32, stamp);
  }
  NoDecode decode;
  FakePane pane;
  ChannelVideo video{decode};
};

TEST_F(DisplayThread, PicturesReadyAtOnceAreDrawnInTheirOrderAFramePeriodApart) {
  HandOver(20);
  HandOver(10);
  HandOver(30);
  ASSERT_EQ(video.StartDisplayThread(pane), 1);
  ASSERT_TRUE(Eventually([&] { return pane.Drawn() == 3; }));
  std::lock_guard<std::mutex> g(pane.m);
  EXPECT_EQ(pane.drawn[0].stamp, 20u);
  EXPECT_EQ(pane.drawn[1].stamp, 10u);
  EXPECT_EQ(pane.drawn[2].stamp, 30u);
  // About 30 a second: the thread rests 33 ms less the drawing time after each.
  for (int i = 1; i < 3; ++i)
    EXPECT_GE(pane.drawn[size_t(i)].at - pane.drawn[size_t(i) - 1].at, std::chrono::milliseconds(30)) << i;
  EXPECT_TRUE(video.AnyPictureSlotFree());
  for (const PictureSlot& s : video.m_pictureSlots) EXPECT_EQ(s.ready.load(), 0) << "every slot is given back";
}

TEST_F(DisplayThread, AHiddenPaneKeepsItsPicturesAndTheDecoderFindsNoSlot) {
  pane.shown = false;
  ASSERT_EQ(video.StartDisplayThread(pane), 1);
  HandOver(1);
  HandOver(2);
  HandOver(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(pane.Drawn(), 0u);
  EXPECT_EQ(video.ClaimPictureSlot(), -1);
  pane.shown = true;
  EXPECT_TRUE(Eventually([&] { return pane.Drawn() == 3; }));
}

TEST_F(DisplayThread, TheRefusalIsDrawnWhileNoPictureComes) {
  ASSERT_EQ(video.StartDisplayThread(pane), 1);
  video.NoteDecoderResult(106);
  EXPECT_TRUE(Eventually([&] { return pane.refusals > 0; }));
  HandOver(5);
  EXPECT_TRUE(Eventually([&] { return pane.Drawn() == 1; }));
  video.NoteDecoderResult(0);
  int before = pane.refusals;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(pane.refusals.load(), before) << "a stream that decodes is not drawn over";
}

// A refused stream sends no pictures and nothing else wakes the thread: it still comes back to the
// refusal every so often, so the pane's texts (the server's time among them) keep up.
TEST_F(DisplayThread, ARefusedPaneIsDrawnAgainWithoutAnyPictureComing) {
  ASSERT_EQ(video.StartDisplayThread(pane), 1);
  video.NoteDecoderResult(106);
  ASSERT_TRUE(Eventually([&] { return pane.refusals > 0; }));
  const int first = pane.refusals;
  EXPECT_TRUE(Eventually([&] { return pane.refusals > first + 1; }));
}

// The pane's own idle painting may have run before the last picture was laid on it: once the
// connection has ended, the pane is painted idle again, once, and not at every poll after.
TEST_F(DisplayThread, APictureDrawnAsTheConnectionEndsIsFollowedByTheIdlePane) {
  pane.endOnDraw = true;
  ASSERT_EQ(video.StartDisplayThread(pane), 1);
  HandOver(7);
  ASSERT_TRUE(Eventually([&] { return pane.Drawn() == 1; }));
  EXPECT_TRUE(Eventually([&] { return pane.idleRepaints > 0; }, 1500));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(pane.idleRepaints.load(), 1);
}

TEST_F(DisplayThread, StopEndsTheThreadAndAWaitingOneWithoutVideoToo) {
  EXPECT_EQ(video.StopDisplayThread(), 0) << "no thread";
  pane.active = false;  // polling every 500 ms for a connection
  ASSERT_EQ(video.StartDisplayThread(pane), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto start = Clock::now();
  EXPECT_EQ(video.StopDisplayThread(), 1);
  EXPECT_EQ(video.m_hDisplayThread.load(), INVALID_HANDLE_VALUE);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_GT(pane.repaints.load(), 0) << "the pane is repainted as the thread leaves";
}

}  // namespace
