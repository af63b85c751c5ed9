// The AVI file layer: the RIFF layout and index as our reader and ffprobe see them, a file that
// plays before it is closed, refusals, the size limit, a disk that fills up, and the repair of
// files cut off at every kind of point.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/avi/avi_file.h"
#include "tests/platform/avi/avi_test_support.h"

using namespace avitest;

namespace {

AVISTREAMINFO VideoInfo(int w, int h) {
  AVISTREAMINFO i;
  i.fccType = streamtypeVIDEO;
  i.fccHandler = MakeFourCC('d', 'i', 'v', 'x');
  i.dwScale = 100;
  i.dwRate = 2500;
  i.dwLength = 1;
  i.dwQuality = 10000;
  i.rcFrame = CRect(0, 0, w, h);
  snprintf(i.szName, sizeof i.szName, "%s", "gate");
  return i;
}

BITMAPINFOHEADER VideoFormat(int w, int h) {
  BITMAPINFOHEADER f;
  f.biWidth = w, f.biHeight = h, f.biPlanes = 1, f.biBitCount = 24;
  f.biCompression = MakeFourCC('x', 'v', 'i', 'd');
  f.biSizeImage = DWORD(w * h * 3);
  return f;
}

AVISTREAMINFO AudioInfo() {
  AVISTREAMINFO i;
  i.fccType = streamtypeAUDIO;
  i.dwScale = 1024, i.dwRate = 8000, i.dwLength = DWORD(-1), i.dwQuality = DWORD(-1), i.dwSampleSize = 1032;
  return i;
}

IMAADPCMWAVEFORMAT AudioFormat() {
  IMAADPCMWAVEFORMAT f;
  f.wFormatTag = WAVE_FORMAT_IMA_ADPCM, f.nChannels = 2, f.nSamplesPerSec = 8000, f.nAvgBytesPerSec = 8000;
  f.nBlockAlign = 1032, f.wBitsPerSample = 4, f.cbSize = 2, f.wSamplesPerBlock = 1024;
  return f;
}

const std::vector<Bytes>& Frames() {
  static std::vector<Bytes> f = Mpeg4Frames("352x288", 50, 12);
  return f;
}

// A file of the test pattern's frames (and, with audio, a silent block after every third one).
struct Made {
  std::string path;
  int frames = 0;
  int blocks = 0;
};
Made Write(const std::string& name, int frames, bool audio, std::unique_ptr<AviIo> io = nullptr,
           uint64_t limit = kAviDefaultMaxFileBytes, bool close = true) {
  Made m{NewFile(name)};
  auto file = AviFile::Create(m.path, std::move(io), limit);
  EXPECT_TRUE(file);
  if (!file) return m;
  EXPECT_EQ(file->CreateVideoStream(VideoInfo(352, 288), VideoFormat(352, 288)), 0);
  if (audio) {
    EXPECT_EQ(file->CreateAudioStream(AudioInfo(), AudioFormat()), 1);
  }
  const Bytes silence(1032, 0);
  for (int i = 0; i < frames; ++i) {
    const Bytes& f = Frames()[size_t(i) % Frames().size()];
    if (file->Write(0, i, f.data(), f.size(), IsIntra(f)) != AviStatus::kOk) break;
    m.frames++;
    if (audio && i % 3 == 2 && file->Write(1, m.blocks, silence.data(), silence.size(), true) == AviStatus::kOk)
      m.blocks++;
  }
  if (close) {
    EXPECT_EQ(file->Close(), AviStatus::kOk);
  } else {
    // As if the process had died: nothing more reaches the file.
    static std::vector<std::unique_ptr<AviFile>> abandoned;
    abandoned.push_back(std::move(file));
  }
  return m;
}

TEST(AviFile, LayoutOfAClosedFile) {
  Made m = Write("layout.avi", 40, true);
  Bytes b = ReadFile(m.path);
  Parsed p = Parse(b);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.riffSize, b.size() - 8);
  EXPECT_EQ(p.moviList, kAviHeaderBytes - 12);
  EXPECT_EQ(p.moviList + 8 + p.moviSize, p.samples.back().offset + 8 + p.samples.back().size + (p.samples.back().size & 1));
  ASSERT_TRUE(p.hasIndex);
  EXPECT_EQ(U32(b, p.avih + 12), AVIF_HASINDEX);
  EXPECT_EQ(U32(b, p.avih + 16), 40u);      // total frames
  EXPECT_EQ(U32(b, p.avih + 24), 2u);       // streams
  EXPECT_EQ(U32(b, p.avih + 0), 40000u);    // microseconds a frame at 25 a second
  EXPECT_EQ(U32(b, p.avih + 32), 352u);
  EXPECT_EQ(U32(b, p.avih + 36), 288u);
  ASSERT_EQ(p.strh.size(), 2u);
  EXPECT_EQ(Id(b, p.strh[0]), "vids");
  EXPECT_EQ(Id(b, p.strh[0] + 4), "divx");
  EXPECT_EQ(U32(b, p.strh[0] + 32), 40u);  // length: frames written
  EXPECT_EQ(U32(b, p.strh[1] + 32), uint32_t(m.blocks));  // length: 1032-byte samples
  EXPECT_EQ(U16(b, p.strf[1] + 0), 0x11);
  EXPECT_EQ(U16(b, p.strf[1] + 12), 1032);
  EXPECT_EQ(U16(b, p.strf[1] + 16), 2);
  EXPECT_EQ(U16(b, p.strf[1] + 18), 1024);
  ASSERT_EQ(p.strn.size(), 1u);
  EXPECT_EQ(p.strn[0], "gate");

  // One index entry per chunk, in order, offsets from the samples list's type, key flags as given.
  ASSERT_EQ(p.index.size(), p.samples.size());
  int frame = 0;
  for (size_t i = 0; i < p.index.size(); ++i) {
    EXPECT_EQ(p.index[i][0], FourCC(p.samples[i].id.c_str()));
    EXPECT_EQ(p.index[i][2], p.samples[i].offset - (p.moviList + 8));
    EXPECT_EQ(p.index[i][3], p.samples[i].size);
    if (p.samples[i].id == "00dc") {
      const Bytes& f = Frames()[size_t(frame++)];
      EXPECT_EQ(p.samples[i].size, f.size());
      EXPECT_EQ(p.index[i][1], IsIntra(f) ? AVIIF_KEYFRAME : 0u) << i;
      EXPECT_TRUE(std::equal(f.begin(), f.end(), b.begin() + long(p.samples[i].offset + 8)));
    } else {
      EXPECT_EQ(p.samples[i].id, "01wb");
      EXPECT_EQ(p.index[i][1], AVIIF_KEYFRAME);
    }
  }
  EXPECT_EQ(frame, 40);
  EXPECT_EQ(StreamField(m.path, 0, "codec_name"), "mpeg4");
  EXPECT_EQ(StreamField(m.path, 1, "codec_name"), "adpcm_ima_wav");
  EXPECT_EQ(DecodeErrors(m.path), "");
  EXPECT_EQ(DecodedFrames(m.path, 0), 40);
}

TEST(AviFile, SkippedPositionsAreEmptySamplesAndOddSizesArePadded) {
  std::string path = NewFile("skips.avi");
  auto file = AviFile::Create(path);
  ASSERT_EQ(file->CreateVideoStream(VideoInfo(352, 288), VideoFormat(352, 288)), 0);
  const Bytes& f0 = Frames()[0];
  Bytes odd = Frames()[1];
  if (odd.size() % 2 == 0) odd.push_back(0);
  ASSERT_EQ(file->Write(0, 0, f0.data(), f0.size(), true), AviStatus::kOk);
  ASSERT_EQ(file->Write(0, 3, odd.data(), odd.size(), false), AviStatus::kOk);
  EXPECT_EQ(file->NextPosition(0), 4);
  EXPECT_EQ(file->Write(0, 3, f0.data(), f0.size(), true), AviStatus::kBadArgument);  // behind
  ASSERT_EQ(file->Close(), AviStatus::kOk);
  Bytes b = ReadFile(path);
  Parsed p = Parse(b);
  ASSERT_EQ(p.samples.size(), 4u);
  EXPECT_EQ(p.samples[1].size, 0u);
  EXPECT_EQ(p.samples[2].size, 0u);
  EXPECT_EQ(p.samples[3].size, odd.size());
  EXPECT_EQ(p.index[1][1], 0u);
  EXPECT_EQ(U32(b, p.strh[0] + 32), 4u);
  EXPECT_EQ(b.size() % 2, 0u);
  // The held positions delay the next picture: it shows three frame times after the first.
  std::vector<Packet> pk = Packets(path, 0);
  ASSERT_FALSE(pk.empty());
  EXPECT_EQ(pk.back().pts, 3);
  EXPECT_EQ(DecodeErrors(path), "");
}

TEST(AviFile, PlaysBeforeItIsClosed) {
  Made m = Write("open.avi", 30, true, nullptr, kAviDefaultMaxFileBytes, false);
  Bytes b = ReadFile(m.path);
  Parsed p = Parse(b);
  ASSERT_TRUE(p.ok);
  EXPECT_FALSE(p.hasIndex);
  EXPECT_EQ(p.riffSize, b.size() - 8);
  EXPECT_EQ(p.moviList + 8 + p.moviSize, b.size());
  EXPECT_EQ(U32(b, p.strh[0] + 32), 30u);
  EXPECT_EQ(DecodeErrors(m.path), "");
  EXPECT_EQ(DecodedFrames(m.path, 0), 30);
}

TEST(AviFile, Refusals) {
  std::string path = NewFile("refused.avi");
  auto file = AviFile::Create(path);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->CreateVideoStream(VideoInfo(352, 288), VideoFormat(352, 288)), 0);
  const Bytes& f = Frames()[0];
  Bytes huge(kAviMaxSampleBytes + 1, 0);
  EXPECT_EQ(file->Write(0, 0, f.data(), 0, true), AviStatus::kBadArgument);
  EXPECT_EQ(file->Write(0, 0, nullptr, 10, true), AviStatus::kBadArgument);
  EXPECT_EQ(file->Write(0, 0, huge.data(), huge.size(), true), AviStatus::kBadArgument);
  EXPECT_EQ(file->Write(1, 0, f.data(), f.size(), true), AviStatus::kBadArgument);
  EXPECT_EQ(file->Write(0, 1 << 20, f.data(), f.size(), true), AviStatus::kBadArgument);
  EXPECT_EQ(file->Size(), kAviHeaderBytes);
  ASSERT_EQ(file->Write(0, 0, f.data(), f.size(), true), AviStatus::kOk);
  EXPECT_EQ(file->CreateAudioStream(AudioInfo(), AudioFormat()), -1);  // streams come first
  EXPECT_EQ(file->Close(), AviStatus::kOk);
  EXPECT_EQ(file->Close(), AviStatus::kClosed);
  EXPECT_EQ(file->Write(0, 1, f.data(), f.size(), true), AviStatus::kClosed);
  EXPECT_EQ(DecodedFrames(path, 0), 1);

  int error = 0;
  EXPECT_FALSE(AviFile::Create(testfiles::Path("no/such/folder.avi"), nullptr, kAviDefaultMaxFileBytes, &error));
  EXPECT_EQ(error, ENOENT);
  // A limit that leaves no room for a sample makes no file at all.
  std::string tiny = NewFile("tiny.avi");
  EXPECT_FALSE(AviFile::Create(tiny, nullptr, 1000, &error));
  EXPECT_EQ(error, EINVAL);
  EXPECT_TRUE(ReadFile(tiny).empty());
}

// A file is made only new: a name something already holds (a file, a link to a file elsewhere, a
// link to nothing) is refused and left as it is; and a name in a folder held open stays in that
// folder, whatever is put in the folder's place on the way there.
TEST(AviFile, ANewFileIsMadeOnlyNewAndNeverThroughALink) {
  namespace fs = std::filesystem;
  const std::string dir = testfiles::FreshFolder("avi_new"), outside = testfiles::FreshFolder("avi_outside");
  const Bytes keep = {'k', 'e', 'e', 'p'};
  WriteFile(outside + "/victim.txt", keep);
  WriteFile(dir + "/taken.avi", keep);
  fs::create_symlink(outside + "/victim.txt", dir + "/linked.avi");
  fs::create_symlink(outside + "/nothing.avi", dir + "/dangling.avi");
  for (const char* name : {"taken.avi", "linked.avi", "dangling.avi"}) {
    SCOPED_TRACE(name);
    int error = 0;
    EXPECT_EQ(AviFile::Create(dir + "/" + name, nullptr, kAviDefaultMaxFileBytes, &error), nullptr);
    EXPECT_EQ(error, EEXIST);
  }
  EXPECT_EQ(ReadFile(dir + "/taken.avi"), keep);
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), keep);
  EXPECT_FALSE(fs::exists(outside + "/nothing.avi"));

  fs::create_directories(dir + "/day");
  const int folder = open((dir + "/day").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  fs::rename(dir + "/day", dir + "/day.kept");
  fs::create_directory_symlink(outside, dir + "/day");
  auto file = AviFile::CreateIn(folder, "2024010108_0.avi");
  close(folder);
  ASSERT_TRUE(file);
  ASSERT_EQ(file->CreateVideoStream(VideoInfo(352, 288), VideoFormat(352, 288)), 0);
  ASSERT_EQ(file->Write(0, 0, Frames()[0].data(), Frames()[0].size(), true), AviStatus::kOk);
  EXPECT_EQ(file->Close(), AviStatus::kOk);
  EXPECT_EQ(DecodedFrames(dir + "/day.kept/2024010108_0.avi", 0), 1);
  EXPECT_EQ(testfiles::FolderEntries(outside), (std::set<std::string>{"victim.txt"}));
}

TEST(AviFile, SizeLimitEndsTheFileWhole) {
  for (uint64_t limit : {uint64_t(60000), uint64_t(150001), uint64_t(333333)}) {
    SCOPED_TRACE(limit);
    std::string path = NewFile("limit.avi");
    auto file = AviFile::Create(path, nullptr, limit);
    ASSERT_EQ(file->CreateVideoStream(VideoInfo(352, 288), VideoFormat(352, 288)), 0);
    int written = 0;
    AviStatus s = AviStatus::kOk;
    for (int i = 0; i < 1000 && s == AviStatus::kOk; ++i) {
      const Bytes& f = Frames()[size_t(i) % Frames().size()];
      s = file->Write(0, i, f.data(), f.size(), IsIntra(f));
      if (s == AviStatus::kOk) written++;
    }
    EXPECT_EQ(s, AviStatus::kFull);
    EXPECT_GT(written, 0);
    EXPECT_EQ(file->Close(), AviStatus::kOk);
    Bytes b = ReadFile(path);
    EXPECT_LE(b.size(), limit);
    EXPECT_EQ(Parse(b).index.size(), size_t(written));
    EXPECT_EQ(DecodedFrames(path, 0), written);
    EXPECT_EQ(DecodeErrors(path), "");
  }
}

// Where the disk fills up, as an offset from the end of the last sample that fits.
struct DiskCase {
  const char* name;
  int goodFrames;   // frames that fit
  long cutInNext;   // bytes of the next chunk that still fit (chunk header included)
};

TEST(AviFile, FullDiskIsReportedAndTheFileEndsAtItsLastGoodSample) {
  const DiskCase cases[] = {
      {"in the next chunk's header", 9, 3},
      {"in the next frame's data", 9, 500},
      {"right after a sample", 9, 0},
      {"before the first sample", 0, 5},
  };
  // Offsets of the chunks as a file of the same frames lays them out.
  Parsed whole = Parse(ReadFile(Write("whole.avi", 20, false).path));
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t diskEnd = whole.samples[size_t(c.goodFrames)].offset + uint64_t(c.cutInNext);
    std::string path = NewFile("full.avi");
    auto file = AviFile::Create(path, std::make_unique<FullDiskIo>(&diskEnd));
    ASSERT_EQ(file->CreateVideoStream(VideoInfo(352, 288), VideoFormat(352, 288)), 0);
    int i = 0;
    AviStatus s = AviStatus::kOk;
    for (; i < 20; ++i) {
      const Bytes& f = Frames()[size_t(i)];
      s = file->Write(0, i, f.data(), f.size(), IsIntra(f));
      if (s != AviStatus::kOk) break;
    }
    EXPECT_EQ(s, AviStatus::kWriteError);
    EXPECT_EQ(i, c.goodFrames);
    EXPECT_EQ(file->Error(), ENOSPC);
    // Still full: the next frame fails too, and nothing of it stays behind.
    EXPECT_EQ(file->Write(0, i + 1, Frames()[1].data(), Frames()[1].size(), false), AviStatus::kWriteError);
    EXPECT_EQ(ReadFile(path).size(), file->Size());
    // Where the index no longer fits either, that is reported, and the file still plays to its
    // last sample.
    bool indexFits = uint64_t(c.cutInNext) >= 8 + 16 * uint64_t(c.goodFrames);
    EXPECT_EQ(file->Close(), indexFits ? AviStatus::kOk : AviStatus::kWriteError);
    Bytes b = ReadFile(path);
    Parsed p = Parse(b);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.riffSize, b.size() - 8);
    EXPECT_EQ(p.samples.size(), size_t(c.goodFrames));
    EXPECT_EQ(U32(b, p.strh[0] + 32), uint32_t(c.goodFrames));
    if (c.goodFrames) {
      EXPECT_EQ(DecodedFrames(path, 0), c.goodFrames);
      EXPECT_EQ(DecodeErrors(path), "");
    }
    EXPECT_EQ(p.hasIndex, indexFits);
    // Once mended, the index is there.
    ASSERT_EQ(RepairAviFile(path), indexFits ? AviRepair::kIntact : AviRepair::kRepaired);
    EXPECT_EQ(Parse(ReadFile(path)).index.size(), size_t(c.goodFrames));
  }
}

TEST(AviFile, WritingGoesOnWhenTheDiskHasRoomAgain) {
  Parsed whole = Parse(ReadFile(Write("whole2.avi", 20, false).path));
  uint64_t diskEnd = whole.samples[5].offset + 100;
  std::string path = NewFile("freed.avi");
  auto file = AviFile::Create(path, std::make_unique<FullDiskIo>(&diskEnd));
  ASSERT_EQ(file->CreateVideoStream(VideoInfo(352, 288), VideoFormat(352, 288)), 0);
  int written = 0, failed = 0;
  for (int i = 0; i < 20; ++i) {
    if (i == 8) diskEnd = UINT64_MAX;  // old recordings deleted
    const Bytes& f = Frames()[size_t(i)];
    AviStatus s = file->Write(0, i, f.data(), f.size(), IsIntra(f));
    (s == AviStatus::kOk ? written : failed)++;
  }
  EXPECT_EQ(failed, 3);
  EXPECT_EQ(written, 17);
  EXPECT_EQ(file->Close(), AviStatus::kOk);
  Bytes b = ReadFile(path);
  Parsed p = Parse(b);
  // The lost frames' positions are held pictures: 20 positions, 17 of them pictures.
  EXPECT_EQ(p.index.size(), 20u);
  EXPECT_EQ(U32(b, p.strh[0] + 32), 20u);
  EXPECT_EQ(Packets(path, 0).back().pts, 19);
}

// A closed file cut short at a point, or left as a writer that died between the data and the
// header would leave it.
struct CutCase {
  const char* name;
  int keepFrames;  // whole frames left
  long extra;      // bytes of the next chunk (or of the index) left after them
  bool staleHeader;
};

TEST(AviFile, RepairOfCutFiles) {
  Made full = Write("repair_src.avi", 45, true);
  const Bytes original = ReadFile(full.path);
  const Parsed op = Parse(original);
  const CutCase cases[] = {
      {"inside the index", -1, 100, false},
      {"just before the index", -1, 0, false},
      {"inside a frame", 30, 777, false},
      {"inside a chunk header", 30, 5, false},
      {"at a chunk boundary", 30, 0, false},
      {"after the data, header not yet patched", 30, 0, true},
      {"nothing but the header", 0, 0, false},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The samples list's chunks kept: all of them for a cut in the index.
    size_t keepChunks = op.samples.size();
    if (c.keepFrames >= 0) {
      int frames = 0;
      keepChunks = 0;
      while (keepChunks < op.samples.size() && !(op.samples[keepChunks].id == "00dc" && frames == c.keepFrames))
        frames += op.samples[keepChunks++].id == "00dc";
    }
    const Chunk& last = op.samples[keepChunks - (keepChunks ? 1 : 0)];
    size_t goodEnd = keepChunks ? last.offset + 8 + last.size + (last.size & 1) : kAviHeaderBytes;
    Bytes cut(original.begin(), original.begin() + long(goodEnd + size_t(c.extra)));
    if (c.staleHeader && keepChunks) {
      // The header as it stood one sample earlier.
      uint32_t lastBytes = 8 + last.size + (last.size & 1);
      auto set = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) cut[at + size_t(i)] = uint8_t(v >> (8 * i));
      };
      set(4, uint32_t(goodEnd - lastBytes - 8));
      set(op.moviList + 4, uint32_t(goodEnd - lastBytes - op.moviList - 8));
    }
    std::string path = testfiles::Path("cut.avi");
    WriteFile(path, cut);
    AviRepairInfo info;
    EXPECT_TRUE(AviNeedsRepair(path));
    ASSERT_EQ(RepairAviFile(path, &info), AviRepair::kRepaired);
    EXPECT_FALSE(AviNeedsRepair(path));
    Bytes b = ReadFile(path);
    Parsed p = Parse(b);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.riffSize, b.size() - 8);
    ASSERT_TRUE(p.hasIndex);
    ASSERT_EQ(p.index.size(), keepChunks);
    // The rebuilt index is the writer's own, key flags found again from the pictures.
    for (size_t i = 0; i < keepChunks; ++i) EXPECT_EQ(p.index[i], op.index[i]) << i;
    long frames = 0, blocks = 0;
    for (size_t i = 0; i < keepChunks; ++i) (op.samples[i].id == "00dc" ? frames : blocks)++;
    EXPECT_EQ(info.chunks, (std::vector<int64_t>{frames, blocks}));
    EXPECT_EQ(U32(b, p.avih + 16), uint32_t(frames));
    EXPECT_EQ(U32(b, p.strh[0] + 32), uint32_t(frames));
    EXPECT_EQ(U32(b, p.strh[1] + 32), uint32_t(blocks));
    EXPECT_EQ(U32(b, p.avih + 12) & AVIF_HASINDEX, AVIF_HASINDEX);
    if (frames) {
      EXPECT_EQ(StreamField(path, 0, "nb_frames"), std::to_string(frames));
      EXPECT_EQ(DecodedFrames(path, 0), frames);
      EXPECT_EQ(DecodeErrors(path), "");
    }
    if (c.keepFrames < 0) {
      EXPECT_EQ(b, original);
    }
    // Mended once, it is left alone.
    EXPECT_EQ(RepairAviFile(path), AviRepair::kIntact);
    EXPECT_EQ(ReadFile(path), b);
  }
}

TEST(AviFile, RepairCutsWhatALostWriteLeftAsZeros) {
  Made m = Write("zeros.avi", 20, false, nullptr, kAviDefaultMaxFileBytes, false);
  EXPECT_TRUE(AviNeedsRepair(m.path));
  Bytes b = ReadFile(m.path);
  size_t dataEnd = b.size();
  b.resize(b.size() + 8192, 0);  // a power loss: the file grew, the pages never came
  WriteFile(m.path, b);
  AviRepairInfo info;
  ASSERT_EQ(RepairAviFile(m.path, &info), AviRepair::kRepaired);
  EXPECT_EQ(info.bytesCut, 8192u);
  Bytes after = ReadFile(m.path);
  EXPECT_EQ(after.size(), dataEnd + 8 + 20 * 16);
  EXPECT_EQ(DecodedFrames(m.path, 0), 20);
}

TEST(AviFile, RepairLeavesOtherFilesAlone) {
  Made m = Write("intact.avi", 10, true);
  Bytes before = ReadFile(m.path);
  EXPECT_FALSE(AviNeedsRepair(m.path));
  EXPECT_EQ(RepairAviFile(m.path), AviRepair::kIntact);
  EXPECT_EQ(ReadFile(m.path), before);

  std::string text = testfiles::Path("notes.avi");
  WriteFile(text, Bytes(5000, 'x'));
  EXPECT_FALSE(AviNeedsRepair(text));
  EXPECT_FALSE(AviNeedsRepair(testfiles::Path("missing.avi")));
  EXPECT_EQ(RepairAviFile(text), AviRepair::kUnreadable);
  EXPECT_EQ(ReadFile(text), Bytes(5000, 'x'));
  Bytes headerOnly(before.begin(), before.begin() + 700);  // cut inside the header list
  WriteFile(text, headerOnly);
  EXPECT_EQ(RepairAviFile(text), AviRepair::kUnreadable);
  EXPECT_EQ(RepairAviFile(testfiles::Path("missing.avi")), AviRepair::kIoError);

  // A FIFO of a recording's name: a read of it would wait for a writer for ever.
  alarm(20);
  const std::string fifo = testfiles::Path("2026121903_0.avi");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(AviNeedsRepair(fifo));
  EXPECT_NE(RepairAviFile(fifo), AviRepair::kRepaired);
  EXPECT_EQ(AviFile::Create(fifo), nullptr);
  alarm(0);
}

}  // namespace
