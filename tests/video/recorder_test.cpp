// A channel's recorder on its own: no window and no Qt in this program. Frames go through a real
// video connection into the recorder's hook; its owner here only keeps what it is asked and told.
// ffprobe and ffmpeg judge the files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "tests/video/recorder_support.h"

namespace fs = std::filesystem;
using namespace avitest;
using namespace rectest;

namespace {

class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testfiles::FreshFolder("recorder") + "/Record";
    ch = std::make_unique<RecorderChannel>(&told, root);
    ch->SetTime(2024, 3, 9, 8, 5, 4);
  }
  CChannelRecorder& R() { return ch->recorder; }
  std::string Day(const char* day) { return root + "/Channel-3/Gate/" + day; }
  Told told;
  std::string root;
  std::unique_ptr<RecorderChannel> ch;
};

// Started in the middle of a group of pictures, across an hour that turns on a predicted frame,
// with the channel's audio received: each file starts with a key frame, the owner is asked for
// the disk check while recording and told of each file once.
TEST_F(Recorder, RecordsTheHourFilesWithNoWindow) {
  ch->audioWanted = true;
  ASSERT_EQ(R().SetRecording(1), 1);
  EXPECT_TRUE(ch->diskCheckRuns);
  Bytes block(kAviAudioBlockBytes, 0x35);
  std::fill(block.begin(), block.begin() + 8, 0);
  EXPECT_EQ(R().WriteRecordAudio(block.data(), kAviAudioBlockBytes, 1, 0), AviWrite::kNotOpen);
  ch->SetTime(2024, 3, 9, 13, 59, 59);
  ch->FeedAll(Cif(), 3, 14);
  for (DWORD s = 1; s <= 3; ++s) EXPECT_EQ(R().WriteRecordAudio(block.data(), kAviAudioBlockBytes, s, 0), AviWrite::kWritten);
  ch->SetTime(2024, 3, 9, 14, 0, 0);
  ch->FeedAll(Cif(), 14, 30);
  EXPECT_EQ(R().SetRecording(0), 1);
  EXPECT_FALSE(ch->diskCheckRuns);
  EXPECT_TRUE(R().RecordFilePath().IsEmpty());

  const std::string first = Day("20240309") + "/2024030913_0.avi", second = Day("20240309") + "/2024030914_0.avi";
  EXPECT_EQ(FilesBelow(root), (std::set<std::string>{first, second}));
  struct FileCase {
    const std::string& path;
    size_t frames;
  } files[] = {{first, 12}, {second, 6}};  // from the key frames at 12 and 24
  for (const FileCase& f : files) {
    SCOPED_TRACE(f.path);
    std::vector<Packet> pk = Packets(f.path, 0);
    ASSERT_EQ(pk.size(), f.frames);
    EXPECT_EQ(pk[0].flags[0], 'K');
    EXPECT_EQ(DecodeErrors(f.path), "");
    EXPECT_EQ(StreamField(f.path, 1, "codec_name"), "adpcm_ima_wav");
  }
  EXPECT_EQ(Packets(first, 1).size(), 3u);
  ASSERT_EQ(told.opened.size(), 2u);
  EXPECT_EQ(told.opened[0].channel, 2);
  EXPECT_EQ(told.opened[0].camera, "Gate");
  EXPECT_EQ(told.opened[0].path, first);
  EXPECT_EQ(told.opened[1].path, second);
  EXPECT_EQ(told.opened[1].time, COleDateTime(2024, 3, 9, 14, 0, 0).m_dt);
  EXPECT_TRUE(told.notices.empty());
}

// The owner's disk check moves the recording to the next drive with room, and the end of the
// video connection ends the file whole: the channel goes on in the next file of the hour from its
// next key frame.
TEST_F(Recorder, TheDiskCheckAndTheConnectionsEndComeFromTheOwner) {
  const std::string base = testfiles::FreshFolder("recorder_drives");
  R().m_recordDriveResolver = RecordDriveResolver{
      [base](char letter) { return letter == 'D' || letter == 'E' ? base + "/" + letter : std::string(); },
      [](const std::string&) { return char(0); }};
  std::map<std::string, uint64_t> space = {{base + "/D/Record", 1000}, {base + "/E/Record", uint64_t(9) << 30}};
  R().m_recordSpaceQuery = [&](const std::string& root, uint64_t* f) {
    *f = space[root];
    return true;
  };
  R().m_recordFolderSetting = "HDD:D,E";
  ASSERT_EQ(R().SetRecording(1), 1);
  EXPECT_EQ(R().m_recordDrives, "DE");
  ch->FeedAll(Cif(), 0, 24);
  space[base + "/E/Record"] = 10;
  space[base + "/D/Record"] = uint64_t(9) << 30;
  R().SelectRecordDrive();
  ch->FeedAll(Cif(), 24, 30);
  const std::string onD = base + "/D/Record/Channel-3/Gate/20240309/2024030908_0.avi";
  EXPECT_EQ(R().RecordFilePath().str(), onD);
  ch->OnVideoConnectionEnded(ch->connection);
  EXPECT_EQ(ch->connection.m_keyFrameGate, 0);
  EXPECT_FALSE(AviNeedsRepair(onD));
  ch->FeedAll(Cif(), 30, 48);
  R().SetRecording(0);
  EXPECT_EQ(Packets(base + "/E/Record/Channel-3/Gate/20240309/2024030908_0.avi", 0).size(), 24u);
  EXPECT_EQ(Packets(onD, 0).size(), 6u);
  const std::string next = base + "/D/Record/Channel-3/Gate/20240309/2024030908_1.avi";
  EXPECT_EQ(Packets(next, 0).size(), 12u);  // from the key frame at 36
  EXPECT_EQ(DecodeErrors(next), "");
  EXPECT_TRUE(told.notices.empty());
}

// A drive short of its margin: the recorder deletes the channel's oldest recordings when it may
// and they bring the drive to its margin, and otherwise tells its owner why it records nothing,
// once.
TEST_F(Recorder, TheDiskPolicyDeletesOrTellsTheOwner) {
  struct Case {
    const char* name;
    int deletion;
    bool shortByMoreThanAll;
    std::vector<bool> kept;
    std::vector<RecordNotice> told;
  } cases[] = {
      {"deletion off", 0, false, {true, true, true}, {RecordNotice::kDiskFull}},
      {"deletion on", 1, false, {false, false, true}, {}},
      {"deletion on, out of reach", 1, true, {true, true, true}, {RecordNotice::kMarginOutOfReach}},
  };
  const uint64_t margin = uint64_t(51) << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Told here;
    const std::string rootHere = testfiles::FreshFolder("recorder_policy") + "/Record";
    RecorderChannel rc(&here, rootHere);
    rc.SetTime(2024, 3, 9, 8, 0, 0);
    std::vector<std::string> files;
    uint64_t all = 0, twoOldest = 0;
    for (int d = 1; d <= 3; ++d) {
      files.push_back(rootHere + "/Channel-3/Gate/2024010" + std::to_string(d) + "/2024010" + std::to_string(d) + "08_0.avi");
      uint64_t bytes = MakeOwnRecording(files.back(), "Gate", std::vector<Bytes>(Cif().begin(), Cif().begin() + 12 * d));
      all += bytes;
      if (d <= 2) twoOldest += bytes;
    }
    SmallDrive drive(rootHere, uint64_t(80) << 20, 0);
    drive.ShortOf(margin, c.shortByMoreThanAll ? all + 1 : twoOldest);
    rc.recorder.m_recordSpaceQuery = drive.Query();
    rc.recorder.m_diskMarginSetting = double(margin) / 1024;
    rc.recorder.m_deleteOldFilesSetting = c.deletion;
    ASSERT_EQ(rc.recorder.SetRecording(1), 1);
    rc.recorder.WaitForRecordIndex();
    rc.FeedAll(Cif(), 0, 24);
    CString path = rc.recorder.RecordFilePath();
    rc.recorder.SetRecording(0);
    std::vector<bool> kept;
    for (const std::string& f : files) kept.push_back(fs::exists(f));
    EXPECT_EQ(kept, c.kept);
    const bool records = c.told.empty();
    EXPECT_EQ(fs::exists(path.str()), records);
    if (records) {
      EXPECT_EQ(Packets(path.str(), 0).size(), 24u);
    }
    std::vector<RecordNotice> notices;
    for (const Notice& n : here.notices) notices.push_back(n.kind);
    EXPECT_EQ(notices, c.told);
    for (const Notice& n : here.notices) EXPECT_EQ(n.channel, 2);
  }
}

// A channel takes the settings as its settings copies, and their margin in bytes when it starts.
TEST_F(Recorder, TakesTheSettingsAsTheyAreStored) {
  RecordSettings s;
  s.folder = root.c_str();
  s.diskMargin = 7;
  s.deleteOldFiles = 1;
  R().TakeSettings(s);
  EXPECT_EQ(R().m_recordFolderSetting.str(), root);
  EXPECT_EQ(R().m_deleteOldFilesSetting, 1);
  EXPECT_EQ(R().m_diskMarginSetting, 7 * 52428.8);
  ASSERT_EQ(R().SetRecording(1), 1);
  EXPECT_EQ(R().m_diskMarginBytes, 7 * 52428.8 * 1024);
  EXPECT_EQ(R().m_deleteOldFiles, 1);
  EXPECT_EQ(R().m_recordRoot.str(), root);
  R().SetRecording(0);
}

// The path of a frame, built as the tree's levels: the day folder with every level made (only as
// real folders below the drive's root, never through a link), then the hour file's name; and the
// oldest recording the policy may delete, over every record drive.
TEST_F(Recorder, TheNamedStepsOfThePathAndOfTheOldestFile) {
  const std::string base = testfiles::FreshFolder("recorder_named"), outside = testfiles::FreshFolder("named_outside");
  R().m_recordDriveResolver = RecordDriveResolver{
      [base](char letter) { return letter == 'D' || letter == 'E' ? base + "/" + letter : std::string(); },
      [](const std::string&) { return char(0); }};
  const std::string d = base + "/D/Record", e = base + "/E/Record";
  std::map<std::string, uint64_t> space = {{d, uint64_t(9) << 30}, {e, uint64_t(9) << 30}};
  R().m_recordSpaceQuery = [&](const std::string& r, uint64_t* f) {
    *f = space[r];
    return true;
  };
  R().m_recordFolderSetting = "HDD:D,E";
  R().m_deleteOldFilesSetting = 1;
  const uint64_t older = MakeOwnRecording(d + "/Channel-3/Gate/20240101/2024010108_0.avi", "Gate",
                                          std::vector<Bytes>(Cif().begin(), Cif().begin() + 12));
  MakeOwnRecording(e + "/Channel-3/Gate/20240102/2024010208_0.avi", "Gate",
                   std::vector<Bytes>(Cif().begin(), Cif().begin() + 12));
  ASSERT_EQ(R().SetRecording(1), 1);
  R().WaitForRecordIndex();

  CString folder = "x", path;
  ASSERT_EQ(R().BuildRecordFolder(&folder), 1);
  EXPECT_EQ(folder.str(), d + "/Channel-3/Gate/20240309/");
  EXPECT_TRUE(fs::is_directory(folder.str()));
  EXPECT_EQ(R().m_recordRoot.str(), d + "/Channel-3/Gate");
  ASSERT_EQ(R().BuildRecordFileName(&folder), 1);
  EXPECT_EQ(folder.str(), d + "/Channel-3/Gate/20240309/2024030908_0.avi");
  ASSERT_EQ(R().GetRecordFilePath(&path), 1);
  EXPECT_EQ(path, folder);
  fs::create_directory_symlink(outside, d + "/Channel-3/Linked");
  EXPECT_EQ(R().CreateDirectoryPath((d + "/Channel-3/Linked/20240309/").c_str()), 0);
  EXPECT_EQ(R().CreateDirectoryPath((outside + "/Channel-3/").c_str()), 0);  // on no record drive
  EXPECT_EQ(R().CreateDirectoryPath((e + "/Channel-3/Gate/20240103").c_str()), 1);
  EXPECT_TRUE(fs::is_empty(outside));

  // The oldest file is on D; then D cannot reach its margin with what the channel has there.
  const uint64_t margin = uint64_t(R().m_diskMarginBytes);
  // What the scan finds is the one entry of m_oldFiles.
  auto scan = [&](RecordFileIndex::Entry* oldest) {
    R().m_oldFiles.RemoveAll();
    const bool found = R().FindOldestRecordFileOnAllDrives();
    EXPECT_EQ(R().m_oldFiles.m_count, found ? 1u : 0u);
    return found && R().m_oldFiles.GetAt(0, oldest);
  };
  RecordFileIndex::Entry oldest;
  ASSERT_TRUE(scan(&oldest));
  EXPECT_EQ(oldest.ref.Path(), d + "/Channel-3/Gate/20240101/2024010108_0.avi");
  space[d] = margin - older - 1;
  space[e] = margin - 1;
  ASSERT_TRUE(scan(&oldest));
  EXPECT_EQ(oldest.ref.Path(), e + "/Channel-3/Gate/20240102/2024010208_0.avi");
  space[e] = 0;
  EXPECT_FALSE(scan(&oldest));
  R().SetRecording(0);
}

// Someone who may write in the record tree flips symbolic links at the names the recording takes
// next (the hour files and their next counters, the day and camera folders, a folder just made
// and still empty), pointing out of the tree, while the recording turns hours and cameras as fast
// as the frames come. Nothing outside the tree changes, and every recording in it plays.
TEST_F(Recorder, LinksPlantedAtTheNextNamesNeverLeadOutOfTheTree) {
  const std::string outside = testfiles::FreshFolder("recorder_outside");
  const std::string victim = outside + "/precious.txt", victimFolder = outside + "/folder";
  const Bytes precious = {'k', 'e', 'e', 'p', ' ', 'm', 'e', '\n'};
  WriteFile(victim, precious);
  fs::create_directories(victimFolder);
  const char* cameras[] = {"Gate", "Yard", "Door"};
  constexpr int kHoursPerCamera = 5;
  const COleDateTime start(2024, 3, 9, 0, 0, 0);
  auto hourTime = [&](int h) { return start.m_dt + h / 24.0; };
  auto cameraOf = [&](int h) { return cameras[(h / kHoursPerCamera) % 3]; };
  std::atomic<int> hour{0};
  std::atomic<bool> stop{false};

  std::thread flipper([&] {
    auto plantFile = [&](const std::string& p) {
      if (symlink(victim.c_str(), p.c_str()) == 0) unlink(p.c_str());
    };
    auto plantFolder = [&](const std::string& p) {
      rmdir(p.c_str());  // only while it is still empty
      if (symlink(victimFolder.c_str(), p.c_str()) == 0) unlink(p.c_str());
    };
    while (!stop) {
      const int now = hour.load();
      for (int h = now; h <= now + 1; ++h) {
        RecordHour rh;
        RecordHourOf(hourTime(h), &rh);
        const std::string camera = root + "/Channel-3/" + cameraOf(h), day = camera + "/" + DayFolderName(rh);
        plantFolder(camera);
        plantFolder(day);
        for (int k = 0; k < 3; ++k) plantFile(day + "/" + HourFileName(rh, k));
      }
    }
  });

  ASSERT_EQ(R().SetRecording(1), 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int hours = 0;
  for (; std::chrono::steady_clock::now() < until && hours < 2000; ++hours) {
    hour = hours;
    ch->config.serverTime = hourTime(hours);
    ch->config.cameraName = CString(cameraOf(hours));
    ch->FeedAll(Cif(), 0, 3);  // a key frame and two predicted ones
  }
  R().SetRecording(0);
  stop = true;
  flipper.join();

  EXPECT_EQ(ReadFile(victim), precious);
  EXPECT_EQ(testfiles::FolderEntries(outside), (std::set<std::string>{"folder", "precious.txt"}));
  EXPECT_TRUE(fs::is_empty(victimFolder));
  // The recordings: each is the program's own, closed with its index, and a spread of them plays
  // in ffmpeg.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    EXPECT_FALSE(e.is_symlink()) << e.path();
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  ASSERT_GT(files.size(), size_t(hours) / 4) << hours << " hours recorded";
  for (const std::string& f : files) {
    AviHeader header;
    std::unique_ptr<AviIo> io = MakeAviFileIo();
    ASSERT_TRUE(io->OpenExisting(f) && ReadAviHeader(*io, &header) && CAviWriter::WroteHeader(header, nullptr)) << f;
    EXPECT_FALSE(AviNeedsRepair(f)) << f;
  }
  for (size_t i = 0; i < files.size(); i += std::max<size_t>(1, files.size() / 8)) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(DecodeErrors(files[i]), "");
    EXPECT_EQ(Packets(files[i], 0).size(), 3u);
  }
}

}  // namespace
