// For the recording tests: a channel window that is not shown, fed media packets through its real
// video connection (frame header, chunks, key frames), and a main dialog's side that keeps what
// the recording tells it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/locked_list.h"
#include "net/protocol.h"
#include "platform/core/datetime.h"
#include "platform/core/wait.h"
#include "tests/platform/avi/avi_test_support.h"
#include "video/mpeg4_wnd.h"

namespace rectest {

using avitest::Bytes;

struct Opened {
  int channel;
  std::string camera, path;
  double time;
};
struct Notice {
  int channel;
  RecordNotice kind;
  std::string detail;
};

class Host : public ChannelHost, public RecordingHost {
 public:
  CString ServerAddress(int) override { return CString(); }
  int ServerPort(int, ConnectionKind) override { return 0; }
  BOOL IsReconnecting(int, ConnectionKind) override { return FALSE; }
  BOOL IsWanted(int, ConnectionKind kind) override { return kind == KIND_VOICE_RECV && voiceWanted; }
  void SetCurrentChannel(int) override {}
  BYTE RelayOutputs(int) override { return 0; }
  int SensorAlarmOutput(int) override { return 4; }
  void AlarmRecordingEnded(int, BOOL) override {}
  void RecordFileOpened(int channel, const CString& camera, const CString& path, double time) override {
    std::lock_guard<std::mutex> g(lock);
    opened.push_back({channel, camera.str(), path.str(), time});
  }
  void RecordingNotice(int channel, RecordNotice kind, const CString& detail) override {
    std::lock_guard<std::mutex> g(lock);
    notices.push_back({channel, kind, detail.str()});
  }
  void RecordStateChanged(int) override { ++stateChanges; }

  bool voiceWanted = false;
  int stateChanges = 0;
  std::mutex lock;
  std::vector<Opened> opened;
  std::vector<Notice> notices;
};

// The header a server puts in front of every frame (32 bytes), with its time stamp.
inline Bytes ServerFrame(const Bytes& payload, DWORD stamp) {
  Bytes f = {0, 0, 1, 0xE0, 0, 0, 0x87, 0xC0, 23};
  f.push_back(BYTE(0x21 | ((stamp >> 29) & 7) << 1));  // PTS, as the header reader takes it
  f.push_back(BYTE(stamp >> 21));
  f.push_back(BYTE(((stamp >> 14) & 0x7F) << 1 | 1));
  f.push_back(BYTE(stamp >> 6));
  f.push_back(BYTE((stamp & 0x3F) << 2 | 1));
  for (int i = 0; i < 5; ++i) f.push_back(f[9 + size_t(i)]);  // DTS = PTS
  for (BYTE b : {0x0F, 0x8B, 0x80, 0x0C, 0x00, 0x80, 0x0C, 0x40, 0x00, 0xFF, 0xFF, 0x00, 0xFF}) f.push_back(b);
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

inline void Put16(Bytes& p, int at, DWORD v) {
  p[size_t(at)] = BYTE(v);
  p[size_t(at) + 1] = BYTE(v >> 8);
}
inline void Put32(Bytes& p, int at, DWORD v) {
  for (int i = 0; i < 4; ++i) p[size_t(at + i)] = BYTE(v >> (8 * i));
}

// A channel window as the main dialog sets one up, without its window: channel 3 (index 2), the
// camera "Gate", logged in with full rights, a PAL D1 stream at 25 frames a second.
class Channel {
 public:
  explicit Channel(Host* host, const std::string& folder) {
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
    w.m_recordSpaceQuery = [](const std::string&, uint64_t* freeBytes) {
      *freeBytes = uint64_t(100) << 30;
      return true;
    };
    w.m_frameBuffer = AllocateRetrying(FRAME_BUFFER_SIZE);
    w.m_videoConnection.SetOwnerWindow(&w);
  }
  ~Channel() { g_FrameQueue.RemoveAll(); }

  void SetTime(int y, int mo, int d, int h, int mi, int s) { w.m_config.serverTime = COleDateTime(y, mo, d, h, mi, s).m_dt; }

  // One frame through the video connection's reassembly, as the server sends it; the frame slots
  // are given back at once (no decode thread here takes them).
  void Feed(const Bytes& payload, bool key, bool mpeg4 = true) {
    DWORD stamp = stamp_++;
    Bytes frame = ServerFrame(payload, 90000 + stamp * 3600);
    DWORD total = DWORD(frame.size());
    WORD sequence = key ? WORD(seq_ + 7) : WORD(seq_ + 1);
    for (DWORD chunk = 0, at = 0; at < total; ++chunk, at += MEDIA_PAYLOAD_SIZE) {
      Bytes p(MEDIA_PACKET_SIZE, 0);
      p[MEDIA_TYPE_OFFSET] = FRAME_MEDIA;
      p[MEDIA_PAYLOAD_TYPE_OFFSET] = mpeg4 ? MEDIA_MPEG4 : MEDIA_JPEG;
      Put32(p, MEDIA_TIMESTAMP_OFFSET, stamp);
      Put32(p, MEDIA_TOTAL_SIZE_OFFSET, total);
      Put16(p, MEDIA_CHUNK_INDEX_OFFSET, chunk);
      DWORD len = std::min<DWORD>(MEDIA_PAYLOAD_SIZE, total - at);
      Put16(p, MEDIA_CHUNK_LENGTH_OFFSET, len);
      Put16(p, MEDIA_STREAM_TAG_OFFSET, 1);
      Put16(p, MEDIA_SEQUENCE_OFFSET, sequence);
      Put16(p, MEDIA_FRAME_KIND_OFFSET, key || !mpeg4 ? 0 : 1);
      std::copy(frame.begin() + long(at), frame.begin() + long(at + len), p.begin() + MEDIA_PAYLOAD_OFFSET);
      w.m_videoConnection.HandleMediaPacket(p.data());
    }
    seq_ = sequence;
    if (!releaseSlots) return;
    g_FrameQueue.RemoveAll();
    for (int i = 0; i < FRAME_SLOT_COUNT; ++i) w.m_videoConnection.FrameSlots()[i].inUse = 0;
  }
  // MPEG-4 frames of the test pattern, key frames by their picture type.
  void FeedAll(const std::vector<Bytes>& frames, size_t from = 0, size_t to = size_t(-1)) {
    for (size_t i = from; i < std::min(to, frames.size()); ++i) Feed(frames[i], avitest::IsIntra(frames[i]));
  }

  CMPEG4Wnd w;
  // Off: the slots stay taken, as when the decode thread falls behind.
  bool releaseSlots = true;

 private:
  DWORD stamp_ = 1;
  WORD seq_ = 0;
};

// A drive of a given size holding the record root and other data. The free space it reports and
// the room the writer finds are the same bytes: a write that does not fit fails as on a full disk,
// and what the writer cuts back or the policy deletes is free again.
class SmallDrive {
 public:
  SmallDrive(std::string root, uint64_t capacity, uint64_t other)
      : root(std::move(root)), capacity(capacity), other(other) {}
  // The bytes of the regular files below the root (links not followed).
  uint64_t Used() const {
    uint64_t used = 0;
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) return 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
      if (e.is_regular_file(ec) && !e.is_symlink(ec)) used += e.file_size(ec);
    return used;
  }
  uint64_t Free() const {
    uint64_t used = Used() + other;
    return capacity > used ? capacity - used : 0;
  }
  // Other data such that the drive must gain deficit bytes to hold more than margin free.
  void ShortOf(uint64_t margin, uint64_t deficit) {
    other = 0;
    other = capacity - Used() - (margin + 1 - deficit);
  }
  RecordSpaceQuery Query() {
    return [this](const std::string&, uint64_t* freeBytes) {
      *freeBytes = Free();
      return true;
    };
  }
  CAviWriter::IoFactory Io();

  std::string root;
  uint64_t capacity, other;
};

// The writer's files on the drive: each may grow by what is free.
inline CAviWriter::IoFactory SmallDrive::Io() {
  return [this] {
    return std::make_unique<avitest::FullDiskIo>([this](uint64_t fileSize) { return fileSize + Free(); });
  };
}

// A recording as the program writes it: the camera's name in its header, a PAL D1 MPEG-4 stream,
// the frames given. Unclosed, it ends as a killed writer leaves it: without its index. Its size.
inline uint64_t MakeOwnRecording(const std::string& path, const char* camera, const std::vector<Bytes>& frames,
                                 bool closed = true) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    CAviWriter w;
    if (!w.Open(path.c_str(), 25, 1, camera, AVI_VIDEO_MPEG4, 0, 0)) return 0;
    for (size_t i = 0; i < frames.size(); ++i)
      w.WriteVideo(frames[i].data(), DWORD(frames[i].size()), avitest::IsIntra(frames[i]), DWORD(i + 1), DWORD(i + 1));
    w.Close();
  }
  if (!closed) {
    avitest::Parsed p = avitest::Parse(avitest::ReadFile(path));
    if (truncate(path.c_str(), off_t(p.moviList + 8 + p.moviSize)) != 0) return 0;
  }
  return std::filesystem::file_size(path);
}

}  // namespace rectest
