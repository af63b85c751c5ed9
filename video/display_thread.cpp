// The channel's display thread: the loop that takes the decoded pictures in the order they were
// handed over and draws them through the channel's owner, about 30 a second.
#include <chrono>

#include "platform/core/wait.h"
#include "video/channel_video.h"

namespace {

// About 30 pictures a second per pane.
constexpr int kFramePeriodMs = 33;
constexpr int kSlowFramePauseMs = 5;
constexpr int kIdlePollMs = 500;
constexpr int kHiddenPollMs = 33;
// The drawing event is waited for at most this long, so a pane whose connection went away is
// noticed without a picture arriving, and the pane of a refused stream, which gets none, has its
// texts (the server's time) drawn again.
constexpr DWORD kDrawingWaitMs = 500;

}  // namespace

int ChannelVideo::StartDisplayThread(VideoDisplayOwner& owner) {
  if (m_hDisplayThread.load() != INVALID_HANDLE_VALUE) WaitForThreadExit(&m_hDisplayThread);
  return StartThreadInto(m_hDisplayThread, [this, &owner] { DisplayThread(owner); }, THREAD_PRIORITY_ABOVE_NORMAL)
             ? 1
             : 0;
}

void ChannelVideo::AskDisplayThreadToStop() {
  m_displayRunning = 0;
  WakeDisplay();
}

int ChannelVideo::StopDisplayThread() {
  if (m_hDisplayThread.load() == INVALID_HANDLE_VALUE) return 0;
  AskDisplayThreadToStop();
  WaitForThreadExit(&m_hDisplayThread);
  return 1;
}

void ChannelVideo::DisplayThread(VideoDisplayOwner& owner) {
  using Clock = std::chrono::steady_clock;
  SetCurrentThreadName("vuro-display");
  bool repaint = true;
  int elapsed = 0;
  // The pause after a drawn picture (33 ms less the drawing time) ends here. It is taken only when
  // the next picture is ready before then: a picture that comes later (every 40 ms at 25 a
  // second) is drawn as soon as it comes, the thread asleep once for it, not twice.
  Clock::time_point pauseEnd{};
  // A picture was drawn since the pane was last painted idle by this thread.
  bool drawnSinceIdle = false;
  while (m_displayRunning) {
    if (!owner.IsVideoActive()) {
      // The pane's own painting, run as the connection ended, may have come before the last
      // picture was laid on it: it is painted idle once more.
      if (drawnSinceIdle) {
        owner.RepaintPane(true);
        drawnSinceIdle = false;
      }
      WaitMilliseconds(kIdlePollMs);
      continue;
    }
    if (m_readySlots.m_count == 0) {
      if (!owner.IsVideoActive() && repaint) {
        owner.RepaintPane(true);
        repaint = drawnSinceIdle = false;
        WaitMilliseconds(kSlowFramePauseMs);
        continue;
      }
      if (m_decoderRefusal) owner.DrawRefusal();
      owner.RepaintPane(false);
      WaitForSingleObject(m_drawingEvent, kDrawingWaitMs);
      if (m_readySlots.m_count == 0) continue;
    }
    if (!owner.IsVideoShown()) {
      WaitMilliseconds(kHiddenPollMs);
      continue;
    }
    const auto now = Clock::now();
    if (now < pauseEnd) {
      // Whole milliseconds, at least one, so the rest is not spent spinning.
      auto rest = std::chrono::duration_cast<std::chrono::microseconds>(pauseEnd - now).count();
      WaitMilliseconds(int((rest + 999) / 1000));
      continue;
    }
    int index = TakeReadyPicture();
    if (index < 0) continue;
    PictureSlot& slot = m_pictureSlots[index];
    if (slot.ready) {
      auto start = Clock::now();
      owner.DrawPicture(slot);
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      elapsed = int(BYTE(ms));
      repaint = drawnSinceIdle = true;
    }
    slot.ready = 0;
    pauseEnd = Clock::now() + std::chrono::milliseconds(elapsed <= kFramePeriodMs ? kFramePeriodMs - elapsed
                                                                                   : kSlowFramePauseMs);
  }
  owner.RepaintPane(false);
  EndOfThread(m_hDisplayThread);
}
