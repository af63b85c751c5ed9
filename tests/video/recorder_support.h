// For the recording tests, without a window: frames fed through a real video connection as a
// server sends them (frame header, chunks, key frames), a channel's recorder with an owner of its
// own, a drive of a given size, and recordings as the program writes them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/locked_list.h"
#include "net/channel_config.h"
#include "net/protocol.h"
#include "net/video_connection.h"
#include "platform/core/datetime.h"
#include "platform/core/wait.h"
#include "tests/platform/avi/avi_test_support.h"
#include "video/frame_header.h"
#include "video/recorder.h"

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

// What the recording has told the main dialog's side.
struct Told {
  void FileOpened(int channel, const CString& camera, const CString& path, double time) {
    std::lock_guard<std::mutex> g(lock);
    opened.push_back({channel, camera.str(), path.str(), time});
  }
  void RecordingNotice(int channel, RecordNotice kind, const CString& detail) {
    std::lock_guard<std::mutex> g(lock);
    notices.push_back({channel, kind, detail.str()});
  }
  std::mutex lock;
  std::vector<Opened> opened;
  std::vector<Notice> notices;
};

// MPEG-4 frames of a CIF test pattern, a key frame every twelve.
inline const std::vector<Bytes>& Cif() {
  static std::vector<Bytes> f = avitest::Mpeg4Frames("352x288", 60, 12);
  return f;
}

// Every regular file below a folder.
inline std::set<std::string> FilesBelow(const std::string& dir) {
  std::set<std::string> out;
  if (!std::filesystem::exists(dir)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.insert(e.path().string());
  return out;
}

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

// A server's frames, one after the other, into a video connection's reassembly.
class ServerFeed {
 public:
  // One frame; with releaseSlots the frame slots are given back at once (no decode thread here
  // takes them), otherwise they stay taken, as when the decode thread falls behind.
  void Feed(CVideoConnection& connection, const Bytes& payload, bool key, bool mpeg4, bool releaseSlots) {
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
      connection.HandleMediaPacket(p.data());
    }
    seq_ = sequence;
    if (!releaseSlots) return;
    g_FrameQueue.RemoveAll();
    for (int i = 0; i < FRAME_SLOT_COUNT; ++i) connection.FrameSlots()[i].inUse = 0;
  }

 private:
  DWORD stamp_ = 1;
  WORD seq_ = 0;
};

// A channel's recorder with no window: its own video connection and frame buffer, and an owner
// that keeps what the recorder asks and tells. Channel 3 (index 2), the camera "Gate", a PAL D1
// stream at 25 frames a second, as the window fixture (record_support.h) has it.
class RecorderChannel : public ConnectionOwner, public VideoConnectionOwner, public RecorderListener {
 public:
  RecorderChannel(Told* told, const std::string& folder) : told_(told) {
    config.channelIndex = 2;
    config.cameraName = CString("Gate");
    config.frameRate = 25;
    config.videoFormat = 1;
    recorder.m_recordFolderSetting = folder.c_str();
    recorder.m_diskMarginSetting = 20 * kDiskMarginSettingScale;
    recorder.m_recordSpaceQuery = [](const std::string&, uint64_t* freeBytes) {
      *freeBytes = uint64_t(100) << 30;
      return true;
    };
    frameBuffer = AllocateRetrying(FRAME_BUFFER_SIZE);
    connection.SetOwnerWindow(this);
  }
  ~RecorderChannel() override {
    g_FrameQueue.RemoveAll();
    connection.SetOwnerWindow(nullptr);
    delete[] frameBuffer;
  }

  void SetTime(int y, int mo, int d, int h, int mi, int s) { config.serverTime = COleDateTime(y, mo, d, h, mi, s).m_dt; }
  void Feed(const Bytes& payload, bool key, bool mpeg4 = true) { feed_.Feed(connection, payload, key, mpeg4, true); }
  void FeedAll(const std::vector<Bytes>& frames, size_t from = 0, size_t to = size_t(-1)) {
    for (size_t i = from; i < std::min(to, frames.size()); ++i) Feed(frames[i], avitest::IsIntra(frames[i]));
  }

  // ConnectionOwner, VideoConnectionOwner: the recording hook as the window has it.
  BYTE ChannelIndex() const override { return config.channelIndex; }
  BYTE* FrameBuffer() override { return frameBuffer; }
  void OnVideoFrameComplete(CVideoConnection& c, int key, int mpeg4, DWORD timeStamp) override {
    recorder.OnFrameComplete(frameBuffer, c.GatheredBytes(), key, mpeg4, timeStamp, &c.m_streamStamp,
                             &c.m_keyFrameGate);
  }
  void OnVideoConnectionEnded(CVideoConnection& c) override { recorder.ConnectionEnded(&c.m_keyFrameGate); }

  // RecorderListener.
  RecordStream RecordStreamNow() override {
    return RecordStream{channelNumber, config.cameraName, config.serverTime, config.frameRate, config.videoFormat,
                        isNtsc};
  }
  bool RecordAudioWanted() override { return audioWanted; }
  int ParseVideoFrameHeader(int codec, const BYTE* frame, size_t length, DWORD* timeStamp) override {
    FrameHeaderInfo info;
    int result = ParseFrameHeader(codec, frame, length, &info, nullptr, {});
    *timeStamp = info.timeStamp;
    return result;
  }
  void OnRecordFileOpened(const CString& path) override {
    told_->FileOpened(config.channelIndex, config.cameraName, path, config.serverTime);
  }
  void OnRecordingNotice(RecordNotice notice, const CString& detail) override {
    told_->RecordingNotice(config.channelIndex, notice, detail);
  }
  void RecordDiskCheck(bool on) override { diskCheckRuns = on; }

  ChannelConfig config;
  int channelNumber = 3;
  int isNtsc = 0;
  bool audioWanted = false;
  bool diskCheckRuns = false;
  BYTE* frameBuffer = nullptr;
  CChannelRecorder recorder{*this};
  CVideoConnection connection;

 private:
  Told* told_;
  ServerFeed feed_;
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
