// Recording through the channel window's real path: media packets into the video connection, the
// hook, the record tree and the AVI writer. ffprobe and ffmpeg judge the files; a simulated server
// clock drives the hours and days; an injected free-space query drives the disk policy; a writer
// process killed with -9 leaves a file that plays and is mended by the repair.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "common/messages.h"
#include "tests/net/voice_support.h"
#include "tests/video/record_support.h"
#include "video/record_repair.h"

namespace fs = std::filesystem;
using namespace avitest;
using namespace rectest;

namespace {

std::string DayPath(const std::string& root, const char* camera, const char* day) {
  return root + "/Channel-3/" + camera + "/" + day;
}

// One recording with deletion on, from its start, once the policy knows the tree, to its stop:
// the path it wrote last.
CString RecordWithDeletion(Channel& ch, size_t from, size_t to) {
  ch.w.m_deleteOldFilesSetting = 1;
  EXPECT_EQ(ch.w.SetRecording(1), 1);
  ch.w.WaitForRecordIndex();
  ch.FeedAll(Cif(), from, to);
  CString path = ch.w.RecordFilePath();
  ch.w.SetRecording(0);
  return path;
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testfiles::FreshFolder("rec") + "/Record";
    ch = std::make_unique<Channel>(&host, root);
    ch->SetTime(2024, 3, 9, 8, 5, 4);
  }
  CMPEG4Wnd& W() { return ch->w; }
  Host host;
  std::string root;
  std::unique_ptr<Channel> ch;
};

struct FormatCase {
  const char* name;
  bool jpeg;
  int videoFormat, ntsc, frameRate;
  const char* size;       // of the test pattern
  const char* codecName;
  const char* rate;       // as ffprobe gives it
};

TEST_F(Recording, FilesAsFfprobeSeesThem) {
  const FormatCase cases[] = {
      {"MPEG-4 D1 PAL", false, 1, 0, 25, "720x576", "mpeg4", "25/1"},
      {"MPEG-4 CIF NTSC", false, 0, 1, 30, "352x240", "mpeg4", "30/1"},
      {"Motion-JPEG D1 NTSC", true, 1, 1, 5, "720x480", "mjpeg", "5/1"},
      {"Motion-JPEG CIF PAL 15 (rate code 13)", true, 0, 0, 15, "352x288", "mjpeg", "15/1"},
  };
  int hour = 0;
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    W().m_config.videoFormat = c.videoFormat;
    W().m_isNtsc = c.ntsc;
    W().m_config.frameRate = BYTE(c.frameRate);
    ch->SetTime(2024, 3, 9, hour++, 30, 0);  // a file of its own
    std::vector<Bytes> frames = c.jpeg ? JpegFrames(c.size, 20) : Mpeg4Frames(c.size, 40, 10, c.rate);
    ASSERT_EQ(W().SetRecording(1), 1);
    // Switched on in the middle of a group of pictures: nothing before the next key frame.
    size_t first = c.jpeg ? 0 : 3;
    for (size_t i = first; i < frames.size(); ++i) ch->Feed(frames[i], c.jpeg || IsIntra(frames[i]), !c.jpeg);
    CString path = W().RecordFilePath();
    ASSERT_EQ(W().SetRecording(0), 1);
    EXPECT_TRUE(W().RecordFilePath().IsEmpty());

    char name[64];
    std::snprintf(name, sizeof name, "/20240309/20240309%02d_0.avi", hour - 1);
    EXPECT_EQ(path.str(), root + "/Channel-3/Gate" + name);
    size_t expected = c.jpeg ? frames.size() : frames.size() - 10;  // from the key frame at 10
    EXPECT_EQ(StreamField(path.str(), 0, "codec_name"), c.codecName);
    EXPECT_EQ(StreamField(path.str(), 0, "width") + "x" + StreamField(path.str(), 0, "height"), c.size);
    EXPECT_EQ(StreamField(path.str(), 0, "r_frame_rate"), c.rate);
    std::vector<Packet> pk = Packets(path.str(), 0);
    ASSERT_EQ(pk.size(), expected);
    for (size_t i = 0; i < pk.size(); ++i) {
      EXPECT_EQ(pk[i].pts, long(i));
      const Bytes& f = frames[frames.size() - expected + i];
      EXPECT_EQ(pk[i].flags[0] == 'K', c.jpeg || IsIntra(f)) << i;
      EXPECT_EQ(size_t(pk[i].size), f.size()) << "the payload, without the server's frame header";
    }
    EXPECT_EQ(DecodedFrames(path.str(), 0), long(expected));
    EXPECT_EQ(DecodeErrors(path.str()), "");
    // No audio stream while the channel's audio is not received.
    EXPECT_EQ(StreamField(path.str(), 1, "codec_name"), "");
  }
  // Each file is logged once, with the channel, its camera, its path and the server's clock.
  ASSERT_EQ(host.opened.size(), 4u);
  EXPECT_EQ(host.opened[0].channel, 2);
  EXPECT_EQ(host.opened[0].camera, "Gate");
  EXPECT_EQ(host.opened[0].path, root + "/Channel-3/Gate/20240309/2024030900_0.avi");
  EXPECT_EQ(host.opened[3].time, COleDateTime(2024, 3, 9, 3, 30, 0).m_dt);
  EXPECT_TRUE(host.notices.empty());
}

TEST_F(Recording, TheAudioEntryWritesWholeBlocksOfTheReceivedVoice) {
  W().m_channel.Want(KIND_VOICE_RECV);  // listening: a file gets an audio stream
  ASSERT_EQ(W().SetRecording(1), 1);
  Bytes block(kAviAudioBlockBytes, 0x35);
  std::fill(block.begin(), block.begin() + 8, 0);
  EXPECT_EQ(W().WriteRecordAudio(block.data(), kAviAudioBlockBytes, 1, 0), AviWrite::kNotOpen);
  ch->FeedAll(Cif(), 0, 12);
  for (DWORD s = 1; s <= 6; ++s) EXPECT_EQ(W().WriteRecordAudio(block.data(), kAviAudioBlockBytes, s, 0), AviWrite::kWritten);
  CString path = W().RecordFilePath();
  W().SetRecording(0);
  EXPECT_EQ(StreamField(path.str(), 1, "codec_name"), "adpcm_ima_wav");
  std::vector<Packet> a = Packets(path.str(), 1);
  ASSERT_EQ(a.size(), 6u);
  for (const Packet& p : a) EXPECT_EQ(p.size, 1032);
  EXPECT_EQ(DecodeErrors(path.str()), "");
}

// What the voice-receive connection takes while the channel listens goes into the recording: its
// blocks follow the picture that opened the file, whole, and decode without an error.
TEST_F(Recording, TheReceivedVoiceReachesTheFileFromTheConnection) {
  W().m_channel.Want(KIND_VOICE_RECV);  // listening: a file gets an audio stream
  W().m_voiceRecvConnection.SetOwnerWindow(&W());
  ASSERT_EQ(W().SetRecording(1), 1);
  // On the 45 kHz clock of the pictures' time stamps, the first picture's at 93600.
  auto voice = [&](long block, long clock) {
    W().m_voiceRecvConnection.HandleMediaPacket(nettest::ServerVoicePacket(1000, block, 12000, clock).data());
  };
  voice(1, 93600);  // before any picture
  ch->FeedAll(Cif(), 0, 12);
  for (long b = 2; b <= 9; ++b) voice(b, 93600 + (b - 2) * long(kAviAudioClockPerBlock));
  CString path = W().RecordFilePath();
  W().SetRecording(0);
  EXPECT_EQ(StreamField(path.str(), 1, "codec_name"), "adpcm_ima_wav");
  std::vector<Packet> a = Packets(path.str(), 1);
  EXPECT_EQ(a.size(), 8u);
  for (const Packet& p : a) EXPECT_EQ(p.size, 1032);
  EXPECT_EQ(DecodeErrors(path.str()), "");
}

TEST_F(Recording, HoursAndDaysByTheServersClockAndTheNextFreeCounter) {
  const std::string day9 = DayPath(root, "Gate", "20240309");
  // A file of 14:00 already there (an earlier run): it is kept, and the new one is the next.
  fs::create_directories(day9);
  std::ofstream(day9 + "/2024030914_0.avi") << "earlier";
  ASSERT_EQ(W().SetRecording(1), 1);
  ch->SetTime(2024, 3, 9, 13, 59, 59);
  ch->FeedAll(Cif(), 0, 14);
  // 14:00:00 arrives with a predicted frame: it goes on in the 13 o'clock file up to the next key
  // frame (24), so that the next file starts with one and nothing is lost.
  ch->SetTime(2024, 3, 9, 14, 0, 0);
  ch->FeedAll(Cif(), 14, 48);
  ch->SetTime(2024, 3, 9, 23, 59, 59);
  ch->FeedAll(Cif(), 48, 54);
  // Midnight with predicted frames: the new day starts at the next key frame (the stream's first
  // again).
  ch->SetTime(2024, 3, 10, 0, 0, 0);
  ch->FeedAll(Cif(), 54, 60);
  ch->FeedAll(Cif(), 0, 13);
  W().SetRecording(0);

  struct FileCase {
    std::string path;
    long frames;
  } files[] = {
      {day9 + "/2024030913_0.avi", 24},
      {day9 + "/2024030914_1.avi", 24},
      {day9 + "/2024030923_0.avi", 12},
      {DayPath(root, "Gate", "20240310") + "/2024031000_0.avi", 13},
  };
  long total = 0;
  for (const FileCase& f : files) {
    SCOPED_TRACE(f.path);
    ASSERT_TRUE(fs::exists(f.path));
    std::vector<Packet> pk = Packets(f.path, 0);
    ASSERT_EQ(long(pk.size()), f.frames);
    EXPECT_EQ(pk[0].flags[0], 'K');
    EXPECT_EQ(DecodeErrors(f.path), "");
    total += f.frames;
  }
  EXPECT_EQ(total, 60 + 13);  // every frame, in one file or another
  std::ifstream earlier(day9 + "/2024030914_0.avi");
  std::string text;
  earlier >> text;
  EXPECT_EQ(text, "earlier");
  EXPECT_EQ(host.opened.size(), 4u);
}

// Frames at 13:59:59 and 14:00:00 server time: the 14:00:00 frame opens the 14 o'clock file only
// when it is a key frame. A predicted one goes on in the 13 o'clock file, and the switch waits for
// the next key frame, so that every file starts with one. Each file is logged at its first frame.
TEST_F(Recording, TheNextHoursFileStartsAtItsFirstKeyFrame) {
  struct Case {
    const char* what;
    int day;
    size_t firstAt14;  // the first frame fed at 14:00:00
    long in13, in14;
  } cases[] = {
      {"a key frame at 14:00:00", 9, 12, 12, 24},
      {"a predicted frame at 14:00:00", 10, 14, 24, 12},
  };
  ASSERT_TRUE(IsIntra(Cif()[12]));
  ASSERT_FALSE(IsIntra(Cif()[14]));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.opened.clear();
    ASSERT_EQ(W().SetRecording(1), 1);
    ch->SetTime(2024, 3, c.day, 13, 59, 59);
    ch->FeedAll(Cif(), 0, c.firstAt14);
    ch->SetTime(2024, 3, c.day, 14, 0, 0);
    ch->FeedAll(Cif(), c.firstAt14, 36);
    W().SetRecording(0);

    char date[16];
    std::snprintf(date, sizeof date, "202403%02d", c.day);
    const std::string day = DayPath(root, "Gate", date);
    const std::string stem = day + "/" + date;
    const std::pair<std::string, long> files[] = {{stem + "13_0.avi", c.in13}, {stem + "14_0.avi", c.in14}};
    EXPECT_EQ(FilesBelow(day).size(), 2u);
    for (const auto& [path, frames] : files) {
      SCOPED_TRACE(path);
      std::vector<Packet> pk = Packets(path, 0);
      ASSERT_EQ(long(pk.size()), frames);
      EXPECT_EQ(pk[0].flags[0], 'K');
      EXPECT_EQ(DecodeErrors(path), "");
    }
    ASSERT_EQ(host.opened.size(), 2u);
    EXPECT_EQ(host.opened[0].path, files[0].first);
    EXPECT_EQ(host.opened[1].path, files[1].first);
    EXPECT_EQ(host.opened[1].time, COleDateTime(2024, 3, c.day, 14, 0, 0).m_dt);
  }
}

TEST_F(Recording, FramesTheDisplayHasNoRoomForAreRecordedAllTheSame) {
  ch->releaseSlots = false;  // the decode thread takes nothing
  ASSERT_EQ(W().SetRecording(1), 1);
  ch->FeedAll(Cif());
  CString path = W().RecordFilePath();
  W().SetRecording(0);
  EXPECT_EQ(g_FrameQueue.m_count.load(), 3u);  // the display got three
  EXPECT_EQ(Packets(path.str(), 0).size(), 60u);
  EXPECT_EQ(DecodeErrors(path.str()), "");
}

TEST_F(Recording, AVideoFormatChangeGoesOnInTheNextFileOfTheHour) {
  ASSERT_EQ(W().SetRecording(1), 1);
  ch->FeedAll(Cif(), 0, 30);
  CString first = W().RecordFilePath();
  // The server reports another video format: the dispatcher closes the file.
  W().CloseRecordingFile();
  ch->FeedAll(Cif(), 30, 60);
  CString second = W().RecordFilePath();
  W().SetRecording(0);
  EXPECT_EQ(first.str(), DayPath(root, "Gate", "20240309") + "/2024030908_0.avi");
  EXPECT_EQ(second.str(), DayPath(root, "Gate", "20240309") + "/2024030908_1.avi");
  EXPECT_EQ(Packets(first.str(), 0).size(), 30u);   // whole: not cut short by the second file
  EXPECT_EQ(Packets(second.str(), 0).size(), 24u);  // from the key frame at 36
  EXPECT_EQ(DecodeErrors(first.str()), "");
  EXPECT_EQ(DecodeErrors(second.str()), "");
}

TEST_F(Recording, AFileAtItsSizeLimitGoesOnInTheNextWithNothingLost) {
  // The limit leaves more than a group of pictures for the writer's key frame reserve, as 1 GiB
  // does for any stream.
  W().m_aviWriter = std::make_unique<CAviWriter>(500000);
  ASSERT_EQ(W().SetRecording(1), 1);
  for (int round = 0; round < 8; ++round) ch->FeedAll(Cif());
  W().SetRecording(0);
  std::set<std::string> files = FilesBelow(root);
  ASSERT_GE(files.size(), 3u);
  long total = 0;
  int k = 0;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(fs::path(f).filename().string(), "2024030908_" + std::to_string(k++) + ".avi");
    std::vector<Packet> pk = Packets(f, 0);
    ASSERT_FALSE(pk.empty());
    EXPECT_EQ(pk[0].flags[0], 'K');
    EXPECT_LE(fs::file_size(f), 500000u);
    EXPECT_EQ(DecodeErrors(f), "");
    total += long(pk.size());
  }
  EXPECT_EQ(total, 8 * 60);
  EXPECT_EQ(host.opened.size(), files.size());
}

TEST_F(Recording, EveryStopClosesTheFile) {
  // A stop while the login level is not full rights (the server lowered it) still ends the file.
  ASSERT_EQ(W().SetRecording(1), 1);
  ch->FeedAll(Cif(), 0, 20);
  CString path = W().RecordFilePath();
  W().m_config.loginLevel = 2;
  EXPECT_EQ(W().SetRecording(0), 1);
  EXPECT_EQ(W().m_recording.load(), 0);
  EXPECT_FALSE(AviNeedsRepair(path.str()));
  EXPECT_EQ(W().SetRecording(1), 0);  // a start is refused
  W().m_config.loginLevel = 1;

  // The video connection ends (the channel is lost and comes back): the file is closed whole, and
  // the channel goes on in the next file from its first key frame.
  ASSERT_EQ(W().SetRecording(1), 1);
  ch->FeedAll(Cif(), 0, 20);
  CString before = W().RecordFilePath();
  W().OnVideoConnectionEnded(W().m_videoConnection);
  EXPECT_FALSE(AviNeedsRepair(before.str()));
  EXPECT_EQ(Packets(before.str(), 0).size(), 20u);
  ch->FeedAll(Cif(), 20, 40);
  CString after = W().RecordFilePath();
  EXPECT_NE(after, before);
  W().SetRecording(0);
  EXPECT_EQ(Packets(after.str(), 0).size(), 16u);  // from the key frame at 24
  EXPECT_EQ(DecodeErrors(after.str()), "");

  // Shut-down: the window goes while recording; its writer ends the file.
  std::string last;
  {
    Channel other(&host, root + "2");
    other.SetTime(2024, 3, 9, 8, 0, 0);
    ASSERT_EQ(other.w.SetRecording(1), 1);
    other.FeedAll(Cif(), 0, 15);
    last = other.w.RecordFilePath().str();
  }
  EXPECT_FALSE(AviNeedsRepair(last));
  EXPECT_EQ(Packets(last, 0).size(), 15u);
}

// A channel whose video connection is in use, as while its server sends pictures.
class VideoInUse : public CChannel {
 public:
  BOOL IsActive(ConnectionKind kind) const override {
    return kind == KIND_VIDEO && inUse ? TRUE : CChannel::IsActive(kind);
  }
  std::atomic<bool> inUse{true};
};

// The schedule that holds a recording is deleted, the list's last entry: at the next evaluation
// the schedule lets go and the recording stops, and the operator may record again. (Held on with
// nothing left to hold it, the recording would refuse every stop for as long as the video comes.)
TEST_F(Recording, TheLastScheduleDeletedWhileItHoldsTheRecordingLetsGo) {
  auto link = std::make_unique<VideoInUse>();
  VideoInUse* video = link.get();
  Channel c(&host, root, std::move(link));
  c.SetTime(2024, 3, 9, 9, 0, 0);
  ScheduleEntry day;
  day.cycle = CYCLE_DAY;
  day.startHour = 8, day.endHour = 17;
  c.w.m_scheduleList.AddTail(day);
  c.w.CheckRecordSchedule();
  ASSERT_EQ(c.w.m_recording.load(), 1);
  ASSERT_EQ(c.w.m_scheduleRecording.load(), 1);
  c.FeedAll(Cif(), 0, 12);
  const CString path = c.w.RecordFilePath();
  EXPECT_EQ(c.w.SetRecording(0), 0);  // the schedule holds it

  c.w.m_scheduleList.RemoveAll();  // the schedule dialog's Delete
  c.SetTime(2024, 3, 9, 9, 1, 0);
  c.w.CheckRecordSchedule();  // the server's next time report
  c.FeedAll(Cif(), 12, 36);
  EXPECT_EQ(c.w.m_scheduleRecording.load(), 0);
  EXPECT_EQ(c.w.m_recording.load(), 0);
  EXPECT_EQ(Packets(path.str(), 0).size(), 12u);
  EXPECT_FALSE(AviNeedsRepair(path.str()));
  EXPECT_EQ(c.w.SetRecording(1), 1);
  EXPECT_EQ(c.w.SetRecording(0), 1);
  video->inUse = false;
}

// The hook takes each frame's time stamp from the main dialog's inspection of its header, for
// MPEG-4 and JPEG frames alike and whether or not the channel records; it becomes the video
// connection's stream stamp.
TEST_F(Recording, TheHooksTimeStampComesFromTheMainDialogsHeaderInspection) {
  ch->FeedAll(Cif(), 0, 5);
  ASSERT_EQ(W().SetRecording(1), 1);
  ch->FeedAll(Cif(), 5, 12);
  ch->Feed(JpegFrames("352x288", 2)[0], true, false);
  W().SetRecording(0);
  EXPECT_EQ(host.headersInspected[1].load(), 12);
  EXPECT_EQ(host.headersInspected[0].load(), 1);
  EXPECT_EQ(host.inspectedChannel.load(), 2);
  EXPECT_EQ(W().m_videoConnection.m_streamStamp, DWORD(90000 + 13 * 3600));  // the 13th frame's
}

TEST_F(Recording, HostileCameraNamesStayOneFolderBelowTheChannel) {
  const std::string base = fs::path(root).parent_path().string();
  struct Case {
    std::string name, folder;
  } cases[] = {
      {"../../../escape", "_._.._.._escape"},
      {"/etc/cron.d/x", "_etc_cron.d_x"},
      {"..", "_."},
      {"", "Unnamed"},
      {"a\\..\\..\\b", "a_.._.._b"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"Lobby: East * \"2\"", "Lobby_ East _ _2_"},
      // Another encoding than UTF-8, and a mark that would show the name backwards.
      {"Caf\xE9", "Caf\xC3\xA9"},
      {"gate\xE2\x80\xAEtxt.avi", "gate_txt.avi"},
  };
  int hour = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    W().m_config.cameraName = CString(c.name);
    ch->SetTime(2024, 3, 9, hour++, 0, 0);
    ASSERT_EQ(W().SetRecording(1), 1);
    ch->FeedAll(Cif(), 0, 12);
    CString path = W().RecordFilePath();
    W().SetRecording(0);
    char file[32];
    std::snprintf(file, sizeof file, "/2024030%d%02d_0.avi", 9, hour - 1);
    EXPECT_EQ(path.str(), root + "/Channel-3/" + c.folder + "/20240309" + file);
    EXPECT_EQ(Packets(path.str(), 0).size(), 12u);
  }
  // Nothing anywhere but below the record root.
  for (const std::string& f : FilesBelow(base)) EXPECT_EQ(f.rfind(root + "/Channel-3/", 0), 0u) << f;
  EXPECT_EQ(FilesBelow(base).size(), std::size(cases));
}

TEST_F(Recording, AFullDiskIsToldOnceAndRecordingResumesWithSpace) {
  uint64_t freeBytes = uint64_t(1) << 30;  // exactly the margin of 20: full
  W().m_recorder.m_recordSpaceQuery = [&](const std::string&, uint64_t* f) {
    *f = freeBytes;
    return true;
  };
  ASSERT_EQ(W().SetRecording(1), 1);
  EXPECT_EQ(W().m_diskMarginBytes, 1073741824.0);
  ch->FeedAll(Cif());
  EXPECT_EQ(W().m_diskOk.load(), 0);
  EXPECT_TRUE(FilesBelow(root).empty());
  ASSERT_EQ(host.notices.size(), 1u);  // once, not for each of the 60 frames
  EXPECT_EQ(host.notices[0].kind, RecordNotice::kDiskFull);
  EXPECT_EQ(host.notices[0].channel, 2);

  // Space again: the disk check finds it, and the next key frame starts a file.
  freeBytes += 1;
  W().SelectRecordDrive();
  EXPECT_EQ(W().m_diskOk.load(), 1);
  ch->FeedAll(Cif(), 0, 30);
  EXPECT_EQ(FilesBelow(root).size(), 1u);
  // Full again: told again, once.
  freeBytes = 1000;
  W().SelectRecordDrive();
  ch->FeedAll(Cif(), 30, 60);
  W().SetRecording(0);
  EXPECT_EQ(host.notices.size(), 2u);
  std::vector<Packet> pk = Packets(*FilesBelow(root).begin(), 0);
  EXPECT_EQ(pk.size(), 30u);
}

TEST_F(Recording, ThePolicyDeletesTheChannelsOldestFilesAndNothingElse) {
  const std::string cam = root + "/Channel-3/Gate";
  const std::string outside = testfiles::FreshFolder("rec_outside");
  auto make = [](const std::string& p) {
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << std::string(1000, 'x');
  };
  const std::vector<std::string> oldest = {cam + "/20240101/2024010100_0.avi", cam + "/20240101/2024010100_1.avi",
                                           cam + "/20240102/2024010203_0.avi"};
  uint64_t twoOldest = 0;
  for (size_t i = 0; i < oldest.size(); ++i) {
    uint64_t bytes = MakeOwnRecording(oldest[i], "Gate", std::vector<Bytes>(Cif().begin(), Cif().begin() + 12));
    if (i < 2) twoOldest += bytes;
  }
  const std::vector<std::string> untouchable = {
      root + "/Channel-4/Gate/20230101/2023010100_0.avi",  // another channel
      root + "/Channel-3/Yard/20230101/2023010100_0.avi",  // another camera
      cam + "/20230101/notes.txt",                         // not a recording
      cam + "/2023010100_0.avi",                           // not in a day folder
      outside + "/20220101/2022010100_0.avi",              // reached only through links
      outside + "/2022010100_0.avi",
  };
  for (const std::string& p : untouchable) make(p);
  fs::create_directory_symlink(outside + "/20220101", cam + "/20220101");
  fs::create_directories(cam + "/20220102");
  fs::create_symlink(outside + "/2022010100_0.avi", cam + "/20220102/2022010200_0.avi");

  // Short of the margin by what the two oldest hold.
  const uint64_t margin = uint64_t(1) << 30;
  SmallDrive drive(root, uint64_t(2) << 30, 0);
  drive.ShortOf(margin, twoOldest);
  W().m_recorder.m_recordSpaceQuery = drive.Query();
  CString path = RecordWithDeletion(*ch, 0, 24);
  EXPECT_FALSE(fs::exists(oldest[0]));
  EXPECT_FALSE(fs::exists(oldest[1]));
  EXPECT_TRUE(fs::exists(oldest[2]));
  for (const std::string& p : untouchable) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::is_symlink(cam + "/20220102/2022010200_0.avi"));
  EXPECT_EQ(Packets(path.str(), 0).size(), 24u);
  EXPECT_TRUE(host.notices.empty());

  // Full by far more than the channel's recordings (the one just made too) could free: nothing is
  // deleted, and the operator is told, once.
  W().m_recorder.m_recordSpaceQuery = [](const std::string&, uint64_t* f) {
    *f = 1000;
    return true;
  };
  RecordWithDeletion(*ch, 24, 60);
  EXPECT_TRUE(fs::exists(oldest[2]));
  EXPECT_TRUE(fs::exists(path.str()));
  for (const std::string& p : untouchable) EXPECT_TRUE(fs::exists(p)) << p;
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].kind, RecordNotice::kMarginOutOfReach);
}

// The policy frees the drive up to its margin with the channel's oldest recordings, or leaves them
// all when even every one of them would not do. The deficit is what the drive must gain to hold
// more than its margin.
TEST_F(Recording, ThePolicyDeletesOnlyWhatBringsTheDriveToItsMargin) {
  struct Case {
    const char* name;
    int deficit;  // 0: all four files' bytes, +1 one more, -2 the two oldest
    std::vector<bool> kept;
    bool records;
    std::vector<RecordNotice> told;
  } cases[] = {
      {"deficit larger than the deletable files", +1, {true, true, true, true}, false, {RecordNotice::kMarginOutOfReach}},
      {"deficit equal to them", 0, {false, false, false, false}, true, {}},
      {"deficit smaller than them", -2, {false, false, true, true}, true, {}},
  };
  const uint64_t margin = uint64_t(51) << 20;
  int hour = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.notices.clear();
    const std::string rootHere = testfiles::FreshFolder("rec_policy") + "/Record";
    Channel here(&host, rootHere);
    here.SetTime(2024, 3, 9, hour++, 0, 0);
    std::vector<std::string> files;
    std::vector<uint64_t> bytes;
    for (int d = 1; d <= 4; ++d) {
      files.push_back(rootHere + "/Channel-3/Gate/2024010" + std::to_string(d) + "/2024010" + std::to_string(d) + "08_0.avi");
      bytes.push_back(MakeOwnRecording(files.back(), "Gate", std::vector<Bytes>(Cif().begin(), Cif().begin() + 12 * d)));
    }
    uint64_t all = bytes[0] + bytes[1] + bytes[2] + bytes[3];
    uint64_t deficit = c.deficit > 0 ? all + 1 : c.deficit == 0 ? all : bytes[0] + bytes[1];
    SmallDrive drive(rootHere, uint64_t(80) << 20, 0);
    drive.ShortOf(margin, deficit);
    here.w.m_recorder.m_recordSpaceQuery = drive.Query();
    here.w.m_diskMarginSetting = double(margin) / 1024;
    CString path = RecordWithDeletion(here, 0, 24);
    std::vector<bool> kept;
    for (const std::string& f : files) kept.push_back(fs::exists(f));
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(fs::exists(path.str()), c.records);
    if (c.records) {
      EXPECT_EQ(Packets(path.str(), 0).size(), 24u);
    }
    std::vector<RecordNotice> told;
    for (const Notice& n : host.notices) told.push_back(n.kind);
    EXPECT_EQ(told, c.told);
  }
}

// A drive that fills while the hour file is written (margin 0, deletion on): the file keeps every
// picture it took, the operator is told once, and nothing else is made or deleted.
TEST_F(Recording, TheFileBeingWrittenIsNeverDeleted) {
  SmallDrive drive(root, uint64_t(1) << 30, 0);
  drive.other = drive.capacity - 400000;
  W().m_aviWriter = std::make_unique<CAviWriter>(kAviDefaultMaxFileBytes, drive.Io());
  W().m_recorder.m_recordSpaceQuery = drive.Query();
  W().m_diskMarginSetting = 0;
  W().m_deleteOldFilesSetting = 1;
  ASSERT_EQ(W().SetRecording(1), 1);
  W().WaitForRecordIndex();
  for (int round = 0; round < 6; ++round) {
    ch->FeedAll(Cif());
    W().SelectRecordDrive();  // the disk check between
  }
  W().SetRecording(0);
  std::set<std::string> files = FilesBelow(root);
  ASSERT_EQ(files.size(), 1u);
  const std::string& f = *files.begin();
  EXPECT_EQ(fs::path(f).filename(), "2024030908_0.avi");
  long decoded = DecodedFrames(f, 0);
  EXPECT_GT(decoded, 60) << "the pictures before the drive filled";
  EXPECT_EQ(long(Packets(f, 0).size()), decoded);
  EXPECT_EQ(DecodeErrors(f), "");
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].kind, RecordNotice::kMarginOutOfReach);
}

// One channel at margin 0 on a drive with room for a file's header but for no picture, left
// alone: every disk check (two hundred here, ten minutes of them) finds a little space, and each
// file tried fails. The operator is told once, and the drive is left as it was.
TEST_F(Recording, AFullDriveIsToldOnceHoweverOftenTheDiskCheckRuns) {
  for (int deletion : {0, 1}) {
    SCOPED_TRACE(deletion ? "deletion on" : "deletion off");
    host.notices.clear();
    SmallDrive drive(root, uint64_t(1) << 30, (uint64_t(1) << 30) - 3000);
    W().m_aviWriter = std::make_unique<CAviWriter>(kAviDefaultMaxFileBytes, drive.Io());
    W().m_recorder.m_recordSpaceQuery = drive.Query();
    W().m_diskMarginSetting = 0;
    W().m_deleteOldFilesSetting = deletion;
    ASSERT_EQ(W().SetRecording(1), 1);
    W().WaitForRecordIndex();
    for (int check = 0; check < 200; ++check) {
      ch->FeedAll(Cif(), 0, 12);
      W().SelectRecordDrive();
    }
    W().SetRecording(0);
    EXPECT_EQ(host.notices.size(), 1u);
    EXPECT_TRUE(FilesBelow(root).empty());
  }
}

// The policy and the start-up repair touch only what the program wrote: a regular file with one
// link, with the writer's header naming the camera of its folder, in the channel's own tree.
TEST_F(Recording, ThePolicyAndTheRepairTouchOnlyTheProgramsOwnFiles) {
  const std::string cam = root + "/Channel-3/Gate";
  const std::string outside = testfiles::FreshFolder("rec_foreign_outside");
  const std::vector<Bytes> twelve(Cif().begin(), Cif().begin() + 12);
  // Another program's AVI file, of the tree's name, with bytes past its end.
  const std::string foreign = cam + "/20230101/2023010100_0.avi";
  fs::create_directories(fs::path(foreign).parent_path());
  testfiles::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 12 -c:v mpeg4 '" +
                           foreign + "' 2>&1");
  ASSERT_TRUE(fs::exists(foreign));
  std::ofstream(foreign, std::ios::app) << "trailing bytes";
  // One of ours, left unclosed outside the tree and linked into it.
  const std::string linkedOutside = outside + "/2023010200_0.avi";
  MakeOwnRecording(linkedOutside, "Gate", twelve, false);
  fs::create_directories(cam + "/20230102");
  fs::create_hard_link(linkedOutside, cam + "/20230102/2023010200_0.avi");
  // Ours, unclosed, but of another camera than its folder says.
  const std::string yard = cam + "/20230103/2023010300_0.avi";
  MakeOwnRecording(yard, "Yard", twelve, false);
  // Ours and in place: one unclosed, one closed.
  const std::string unclosed = cam + "/20230104/2023010400_0.avi";
  uint64_t unclosedBytes = MakeOwnRecording(unclosed, "Gate", twelve, false);
  const std::string closed = cam + "/20230105/2023010500_0.avi";
  uint64_t closedBytes = MakeOwnRecording(closed, "Gate", twelve);

  struct Left {
    std::string path;
    Bytes bytes;
  };
  std::vector<Left> foreignOnes;
  for (const std::string& p : {foreign, linkedOutside, yard}) foreignOnes.push_back({p, ReadFile(p)});

  std::vector<std::string> mended;
  EXPECT_EQ(RepairRecordFiles({root, outside}, nullptr, &mended), 1);
  EXPECT_EQ(mended, std::vector<std::string>{unclosed});
  EXPECT_FALSE(AviNeedsRepair(unclosed));
  for (const Left& l : foreignOnes) EXPECT_TRUE(ReadFile(l.path) == l.bytes) << l.path << " changed";
  unclosedBytes = fs::file_size(unclosed);

  // Short by all that the two files of ours hold: they go, and only they.
  SmallDrive drive(root, uint64_t(2) << 30, 0);
  drive.ShortOf(uint64_t(1) << 30, unclosedBytes + closedBytes);
  W().m_recorder.m_recordSpaceQuery = drive.Query();
  CString path = RecordWithDeletion(*ch, 0, 24);
  EXPECT_FALSE(fs::exists(unclosed));
  EXPECT_FALSE(fs::exists(closed));
  for (const Left& l : foreignOnes) EXPECT_TRUE(ReadFile(l.path) == l.bytes) << l.path << " changed";
  EXPECT_TRUE(fs::exists(cam + "/20230102/2023010200_0.avi"));
  EXPECT_EQ(Packets(path.str(), 0).size(), 24u);
}

TEST_F(Recording, WithDeletionOffAFullDiskDeletesNothing) {
  const std::string old = root + "/Channel-3/Gate/20240101/2024010100_0.avi";
  fs::create_directories(fs::path(old).parent_path());
  std::ofstream(old) << "x";
  W().m_recorder.m_recordSpaceQuery = [](const std::string&, uint64_t* f) {
    *f = 0;
    return true;
  };
  W().m_deleteOldFilesSetting = 0;
  ASSERT_EQ(W().SetRecording(1), 1);
  ch->FeedAll(Cif());
  W().SetRecording(0);
  EXPECT_TRUE(fs::exists(old));
  EXPECT_EQ(FilesBelow(root).size(), 1u);
  EXPECT_EQ(host.notices.size(), 1u);
}

TEST_F(Recording, RecordDrivesAreTriedInTheirOrderFromTheOneInUse) {
  const std::string base = testfiles::FreshFolder("rec_drives");
  W().m_recorder.m_recordDriveResolver = RecordDriveResolver{
      [base](char letter) { return letter == 'D' || letter == 'E' ? base + "/" + letter : std::string(); },
      [](const std::string&) { return char(0); }};
  std::map<std::string, uint64_t> space = {{base + "/D/Record", 1000}, {base + "/E/Record", uint64_t(9) << 30}};
  W().m_recorder.m_recordSpaceQuery = [&](const std::string& root, uint64_t* f) {
    if (!space.count(root)) return false;
    *f = space[root];
    return true;
  };
  W().m_recordFolderSetting = "HDD:D,E,Q";
  ASSERT_EQ(W().SetRecording(1), 1);
  EXPECT_EQ(W().m_recordDrives, "DEQ");
  ch->FeedAll(Cif(), 0, 24);
  EXPECT_EQ(W().RecordFilePath().str(), base + "/E/Record/Channel-3/Gate/20240309/2024030908_0.avi");
  // E fills, D has room: the disk check moves on to D (wrapping), and the next key frame follows.
  space[base + "/E/Record"] = 10;
  space[base + "/D/Record"] = uint64_t(9) << 30;
  W().SelectRecordDrive();
  ch->FeedAll(Cif(), 24, 60);
  EXPECT_EQ(W().RecordFilePath().str(), base + "/D/Record/Channel-3/Gate/20240309/2024030908_0.avi");
  W().SetRecording(0);
  EXPECT_EQ(Packets(base + "/E/Record/Channel-3/Gate/20240309/2024030908_0.avi", 0).size(), 24u);
  EXPECT_EQ(Packets(base + "/D/Record/Channel-3/Gate/20240309/2024030908_0.avi", 0).size(), 36u);

  // A list of letters no drive answers for: recording starts, nothing is written, the operator
  // is told.
  W().m_recordFolderSetting = "HDD:Q";
  ASSERT_EQ(W().SetRecording(1), 1);
  ch->FeedAll(Cif(), 0, 12);
  W().SetRecording(0);
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].kind, RecordNotice::kCannotWrite);
}

TEST_F(Recording, AWriteThatFindsTheDiskFullEndsTheFileWholeAndTellsTheOperator) {
  uint64_t diskEnd = 80000;  // about a third of the way
  W().m_aviWriter =
      std::make_unique<CAviWriter>(kAviDefaultMaxFileBytes, [&] { return std::make_unique<FullDiskIo>(&diskEnd); });
  ASSERT_EQ(W().SetRecording(1), 1);
  ch->FeedAll(Cif());
  CString path = W().RecordFilePath();
  EXPECT_EQ(W().m_diskOk.load(), 0);
  W().SetRecording(0);
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_EQ(host.notices[0].kind, RecordNotice::kDiskFull);
  long written = DecodedFrames(path.str(), 0);
  EXPECT_GT(written, 5);
  EXPECT_EQ(DecodeErrors(path.str()), "");
}

// The child records through the channel window as fast as it can and tells the parent how many
// frames it has fed.
[[noreturn]] void RecordUntilKilled(const std::string& folder, int tell) {
  Host host;
  Channel ch(&host, folder);
  ch.SetTime(2024, 3, 9, 8, 0, 0);
  if (!ch.w.SetRecording(1)) _exit(3);
  for (DWORD n = 1;; ++n) {
    const Bytes& f = Cif()[(n - 1) % Cif().size()];
    ch.Feed(f, IsIntra(f));
    if (write(tell, &n, sizeof n) != sizeof n) _exit(5);
  }
}

TEST_F(Recording, AFileWhoseRecordingWasKilledPlaysAndIsMendedAtTheNextStart) {
  Cif();  // made before the fork
  const std::string folder = testfiles::FreshFolder("rec_killed") + "/Record";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    RecordUntilKilled(folder, fds[1]);
  }
  close(fds[1]);
  DWORD told = 0, n;
  while (told < 250 && read(fds[0], &n, sizeof n) == sizeof n) told = n;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::set<std::string> files = FilesBelow(folder);
  ASSERT_EQ(files.size(), 1u);
  const std::string path = *files.begin();
  EXPECT_EQ(path, folder + "/Channel-3/Gate/20240309/2024030908_0.avi");

  // As it was left: every frame but (at most) the last second's decodes.
  EXPECT_TRUE(AviNeedsRepair(path));
  EXPECT_GE(DecodedFrames(path, 0), long(told) - 25);

  // The next start mends it; a file this run has opened is left alone.
  const std::string left = testfiles::Path("rec_killed_left.avi");
  fs::copy_file(path, left, fs::copy_options::overwrite_existing);
  std::string other = testfiles::FreshFolder("rec_killed2") + "/Channel-1/Gate/20240309/2024030908_0.avi";
  fs::create_directories(fs::path(other).parent_path());
  fs::copy_file(path, other);
  NoteRecordFileOpened(other);
  std::vector<std::string> mended;
  EXPECT_EQ(RepairRecordFiles({folder, fs::path(other).parent_path().parent_path().parent_path().parent_path().string()},
                              nullptr, &mended),
            1);
  EXPECT_EQ(mended, std::vector<std::string>{path});
  EXPECT_FALSE(AviNeedsRepair(path));
  EXPECT_TRUE(AviNeedsRepair(other));
  EXPECT_EQ(DecodeErrors(path), "");
  long decoded = DecodedFrames(path, 0);
  EXPECT_GE(decoded, long(told) - 25);
  EXPECT_EQ(long(Packets(path, 0).size()), decoded);
  EXPECT_EQ(Packets(path, 0)[0].flags[0], 'K');

  // The thread at start-up does the same for the folder setting's drives.
  const std::string third = testfiles::FreshFolder("rec_killed3");
  const std::string again = third + "/Channel-3/Gate/20240309/2024030908_0.avi";
  fs::create_directories(fs::path(again).parent_path());
  fs::copy_file(left, again);
  ASSERT_TRUE(AviNeedsRepair(again));
  RecordRepair r;
  ASSERT_TRUE(r.Start(third));
  r.Wait();
  EXPECT_FALSE(AviNeedsRepair(again));
  EXPECT_EQ(DecodeErrors(again), "");
}

}  // namespace
