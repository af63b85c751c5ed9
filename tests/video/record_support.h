// For the recording tests through a channel window: a window that is not shown, fed media packets
// through its real video connection, and a main dialog's side that keeps what the recording tells
// it. What needs no window is in recorder_support.h.
#pragma once

#include "tests/video/recorder_support.h"
#include "video/mpeg4_wnd.h"

namespace rectest {

class Host : public ChannelHost, public RecordingHost, public Told {
 public:
  CString ServerAddress(int) override { return CString(); }
  int ServerPort(int, ConnectionKind) override { return 0; }
  void SetCurrentChannel(int) override {}
  BYTE RelayOutputs(int) override { return 0; }
  int SensorAlarmOutput(int) override { return 4; }
  void AlarmRecordingEnded(int, BOOL) override {}
  void RecordFileOpened(int channel, const CString& camera, const CString& path, double time) override {
    FileOpened(channel, camera, path, time);
  }
  void RecordingNotice(int channel, RecordNotice kind, const CString& detail) override {
    Told::RecordingNotice(channel, kind, detail);
  }
  void RecordStateChanged(int) override { ++stateChanges; }
  // The main dialog's inspection without a decoder: the header alone.
  int ParseVideoFrameHeader(int channel, int codec, const BYTE* data, size_t length, DWORD* timeStamp, int* fieldBits,
                            int* width, int* height, int* hasMotion) override {
    ++headersInspected[codec == FRAME_CODEC_MPEG4 ? 1 : 0];
    inspectedChannel = channel;
    FrameHeaderInfo info;
    int result = ParseFrameHeader(codec, data, length, &info, nullptr, {});
    *timeStamp = info.timeStamp;
    *fieldBits = info.fieldBits, *width = info.width, *height = info.height, *hasMotion = info.hasMotion;
    return result;
  }

  int stateChanges = 0;
  std::atomic<int> headersInspected[2] = {};  // JPEG, MPEG-4
  std::atomic<int> inspectedChannel{-1};
};

// A channel window as the main dialog sets one up, without its window: channel 3 (index 2), the
// camera "Gate", logged in with full rights, a PAL D1 stream at 25 frames a second.
class Channel {
 public:
  explicit Channel(Host* host, const std::string& folder, std::unique_ptr<CChannel> link = std::make_unique<CChannel>())
      : w(std::move(link)) {
    w.m_host = host;
    w.m_channelNumber = 3;
    w.m_config.channelIndex = 2;
    w.m_config.loginLevel = 1;
    w.m_config.cameraName = CString("Gate");
    w.m_config.frameRate = 25;
    w.m_config.videoFormat = 1;
    w.m_isNtsc = 0;
    w.m_recordFolderSetting = folder.c_str();
    w.m_diskMarginSetting = 20 * kDiskMarginSettingScale;
    w.m_recorder.m_recordSpaceQuery = [](const std::string&, uint64_t* freeBytes) {
      *freeBytes = uint64_t(100) << 30;
      return true;
    };
    w.m_frameBuffer = AllocateRetrying(FRAME_BUFFER_SIZE);
    w.m_videoConnection.SetOwnerWindow(&w);
  }
  ~Channel() { g_FrameQueue.RemoveAll(); }

  void SetTime(int y, int mo, int d, int h, int mi, int s) { w.m_config.serverTime = COleDateTime(y, mo, d, h, mi, s).m_dt; }

  // One frame through the video connection's reassembly, as the server sends it.
  void Feed(const Bytes& payload, bool key, bool mpeg4 = true) {
    feed_.Feed(w.m_videoConnection, payload, key, mpeg4, releaseSlots);
  }
  // MPEG-4 frames of the test pattern, key frames by their picture type.
  void FeedAll(const std::vector<Bytes>& frames, size_t from = 0, size_t to = size_t(-1)) {
    for (size_t i = from; i < std::min(to, frames.size()); ++i) Feed(frames[i], avitest::IsIntra(frames[i]));
  }

  CMPEG4Wnd w;
  // Off: the slots stay taken, as when the decode thread falls behind.
  bool releaseSlots = true;

 private:
  ServerFeed feed_;
};

}  // namespace rectest
