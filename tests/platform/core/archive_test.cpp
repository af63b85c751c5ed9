// CArchive's strings against the prefixes laid out by hand, and the safe save of a whole file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include <string>

#include "platform/core/archive.h"
#include "tests/tools/file_size_limit.h"
#include "tests/tools/test_files.h"

namespace {

using testfiles::Bytes;

// The first argument is taken by value, so a case's prefix is copied and can be used again
// afterwards.
Bytes Concat(Bytes a, const std::string& s) {
  a.insert(a.end(), s.begin(), s.end());
  return a;
}

// Returns the bytes that reached the disk, not what the archive holds in memory. The 16-byte
// buffer makes all but the shortest contents go out in several parts, and Flush is checked here so
// that a failed write shows in the test that caused it.
Bytes Stored(const std::string& dir, const std::function<void(CArchive&)>& store) {
  std::string path = dir + "/stored";
  CFile file;
  EXPECT_TRUE(file.Open(path.c_str(), CFile::modeWrite | CFile::modeCreate));
  {
    CArchive archive(&file, CArchive::store, 16);
    store(archive);
    EXPECT_TRUE(archive.Flush());
  }
  // The inner scope has ended the archive by now. It works through a pointer to this file, so it
  // must go before the file is closed, and the file is closed before its bytes are read back.
  file.Close();
  return testfiles::ReadBytes(path);
}

// A loading archive on the given bytes, with a small buffer so strings straddle refills.
struct Loaded {
  // Members are destroyed in reverse order, so the file must be declared first: the archive points
  // at it and has to go before it.
  CFile file;
  std::unique_ptr<CArchive> archive;
  Loaded(const std::string& dir, const Bytes& bytes) {
    std::string path = dir + "/loaded";
    testfiles::WriteBytes(path, bytes);
    file.Open(path.c_str(), CFile::modeRead);
    archive = std::make_unique<CArchive>(&file, CArchive::load, 16);
  }
};

// Lengths on both sides of each change of form. Up to 254 the length is one byte; from 255 it is
// 0xFF and a little-endian u16, so 259 (0x0103) gives FF 03 01. The u16 form ends at 0xFFFD,
// because FF FE FF marks a wide string; from 0xFFFE on it is FF FF FF and a u32, so 70000
// (0x00011170) ends in 70 11 01 00.
TEST(ArchiveString, PrefixTakesOneThreeOrSevenBytesByLength) {
  std::string dir = testfiles::FreshFolder("archive-prefix");
  struct Case {
    size_t length;
    Bytes prefix;
  } cases[] = {
      {0, {0x00}},
      {7, {0x07}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {259, {0xFF, 0x03, 0x01}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    std::string text(c.length, 'a');
    // The letters repeat every 26 while the buffer holds 16, so a block lost, doubled or swapped
    // at a refill changes the text. A run of one letter would hide a swap.
    for (size_t i = 0; i < c.length; ++i) text[i] = char('a' + i % 26);
    Bytes bytes = Stored(dir, [&](CArchive& a) { a.WriteString(text); });
    EXPECT_EQ(bytes, Concat(c.prefix, text)) << "length " << c.length;

    Loaded in(dir, bytes);
    std::string back;
    ASSERT_TRUE(in.archive->ReadString(&back)) << "length " << c.length;
    EXPECT_EQ(back, text) << "length " << c.length;
    // Nothing left over means the reader took the prefix and the text exactly, so a following
    // value would start in the right place.
    EXPECT_EQ(in.archive->BytesLeft(), 0u);
  }
}

// A wide string is the marker FF FE FF, then an ordinary length prefix counting 16-bit units, then
// little-endian UTF-16, and it comes back as UTF-8. The units D83D DE00 join to U+1F600, four
// bytes in UTF-8. Half a pair alone becomes one '?' and the unit after it is kept.
TEST(ArchiveString, ReadsLongerPrefixesThanNeededAndWideStrings) {
  std::string dir = testfiles::FreshFolder("archive-read");
  struct Case {
    const char* what;
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"three-byte prefix of a short string", Concat({0xFF, 0x04, 0x00}, "East"), "East"},
      {"seven-byte prefix of a short string", Concat({0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x00}, "East"), "East"},
      {"wide, one-byte length", {0xFF, 0xFE, 0xFF, 0x04, 'W', 0, 0xEB, 0, 's', 0, 't', 0}, "W\xC3\xABst"},
      {"wide, three-byte length", {0xFF, 0xFE, 0xFF, 0xFF, 0x02, 0x00, 0xAC, 0x20, '1', 0}, "\xE2\x82\xAC" "1"},
      {"wide, a pair of surrogates", {0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {"wide, a surrogate alone", {0xFF, 0xFE, 0xFF, 0x02, 0x3D, 0xD8, 'x', 0}, "?x"},
      {"wide, empty", {0xFF, 0xFE, 0xFF, 0x00}, ""},
  };
  for (const Case& c : cases) {
    Loaded in(dir, c.bytes);
    // Starting from a non-empty string shows that the empty wide string really clears the target.
    std::string back = "untouched";
    ASSERT_TRUE(in.archive->ReadString(&back)) << c.what;
    EXPECT_EQ(back, c.text) << c.what;
    EXPECT_EQ(in.archive->BytesLeft(), 0u) << c.what;
  }
}

// A refused read must leave the caller's string as it was. The wide case claims 3 units, which
// need 6 bytes, and only 5 follow; a check that took 3 for bytes would let it through. The marker
// may stand only once, even when a valid empty length comes after the second.
TEST(ArchiveString, LengthBeyondWhatTheFileHoldsIsRefused) {
  std::string dir = testfiles::FreshFolder("archive-bounds");
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty file", {}},
      {"one-byte length past the end", Concat({0x05}, "abc")},
      {"prefix cut short", {0xFF, 0x03}},
      {"u32 length of four gigabytes", Concat({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "abc")},
      {"wide length counting units, not bytes", Concat({0xFF, 0xFE, 0xFF, 0x03}, "abcde")},
      {"the wide marker twice", {0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    Loaded in(dir, c.bytes);
    std::string back = "untouched";
    EXPECT_FALSE(in.archive->ReadString(&back)) << c.what;
    EXPECT_EQ(back, "untouched") << c.what;
  }
}

// ru_maxrss is in kilobytes on Linux and is a high-water mark, so memory taken and already freed
// again still counts.
long PeakKilobytes() {
  rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(ArchiveString, ALengthFromTheFileSizesNothingBeyondTheFile) {
  std::string dir = testfiles::FreshFolder("archive-huge");
  long before = PeakKilobytes();
  // The first prefix claims 0xEFFFFFFF bytes, the second 0x7FFFFFFF units of two bytes each; five
  // bytes follow either one.
  for (const Bytes& prefix : {Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF},               // 4 GB
                              Bytes{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}) {  // 4 GB wide
    Loaded in(dir, Concat(prefix, "short"));
    std::string back;
    EXPECT_FALSE(in.archive->ReadString(&back));
  }
  EXPECT_LT(PeakKilobytes() - before, 64 * 1024) << "memory was taken for the length the file claims";
}

// BytesLeft has to count what is buffered as well as what is still in the file: after two bytes it
// must say 25 of 27, however much the first refill took. The string's text starts at offset 7 and
// so runs over the 16-byte buffer's end.
TEST(ArchiveValues, LittleEndianAndBytesLeftAcrossBufferRefills) {
  std::string dir = testfiles::FreshFolder("archive-values");
  Bytes bytes = Stored(dir, [](CArchive& a) {
    a.WriteUInt16(0x1234);
    a.WriteUInt32(0xA1B2C3D4);
    a.WriteString(std::string(20, 'z'));
  });
  ASSERT_EQ(bytes.size(), 2u + 4u + 1u + 20u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}));
  Loaded in(dir, bytes);
  uint16_t w = 0;
  uint32_t d = 0;
  std::string s;
  EXPECT_EQ(in.archive->BytesLeft(), 27u);
  ASSERT_TRUE(in.archive->ReadUInt16(&w));
  EXPECT_EQ(in.archive->BytesLeft(), 25u);
  ASSERT_TRUE(in.archive->ReadUInt32(&d));
  ASSERT_TRUE(in.archive->ReadString(&s));
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(d, 0xA1B2C3D4u);
  EXPECT_EQ(s, std::string(20, 'z'));
  EXPECT_EQ(in.archive->BytesLeft(), 0u);
  EXPECT_FALSE(in.archive->ReadUInt16(&w));
}

// The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// The lambda holds its own copy of the bytes, so it does not depend on the argument's lifetime.
// Its result is the writer's verdict, which the save takes as success or failure.
auto Writes(const Bytes& bytes) {
  return [bytes](CFile& f) { return f.Write(bytes.data(), UINT(bytes.size())) != FALSE; };
}

TEST(SaveFileSafely, ReplacesTheFileWholeAndKeepsItsPermissions) {
  std::string dir = testfiles::FreshFolder("safe-replace");
  std::string path = dir + "/list.lst";
  ASSERT_TRUE(SaveFileSafely(path.c_str(), Writes({1, 2, 3})));
  EXPECT_EQ(testfiles::ReadBytes(path), (Bytes{1, 2, 3}));
  EXPECT_EQ(ModeOf(path), 0600u) << "a new list file is its owner's alone";

  // A mode other than the 0600 of a new file, so that keeping it can be told from setting the
  // default again. The second content is also shorter than the first, which would show any old
  // bytes left behind.
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(SaveFileSafely(path.c_str(), Writes({9})));
  EXPECT_EQ(testfiles::ReadBytes(path), (Bytes{9}));
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(testfiles::FolderEntries(dir), std::set<std::string>{"list.lst"});
}

TEST(SaveFileSafely, AFailedSaveLeavesTheOldFileAndNoTemporary) {
  std::string dir = testfiles::FreshFolder("safe-fail");
  std::string path = dir + "/list.lst";
  const Bytes old = {7, 7, 7, 7};
  testfiles::WriteBytes(path, old);

  // The writer gives up half-way.
  EXPECT_FALSE(SaveFileSafely(path.c_str(), [](CFile& f) {
    // These bytes are written before the writer gives up, so a save that worked directly on the
    // old file would have damaged it.
    f.Write("half", 4);
    return false;
  }));
  EXPECT_EQ(testfiles::ReadBytes(path), old);

  // A write the file refuses, though the writer does not look at the result.
  Bytes big(100000, 0x5A);
  EXPECT_EQ(testfiles::SaveUnderFileSizeLimit(1000,
                                              [&] {
                                                return SaveFileSafely(path.c_str(), [&](CFile& f) {
                                                  // The result is dropped and true returned on
                                                  // purpose: the save itself has to notice that the
                                                  // file took less than the 100000 bytes.
                                                  f.Write(big.data(), UINT(big.size()));
                                                  return true;
                                                });
                                              }),
            testfiles::LimitedSave::ReportedFailure);
  EXPECT_EQ(testfiles::ReadBytes(path), old);
  // One that only shows when the last buffered bytes go out.
  EXPECT_EQ(testfiles::SaveUnderFileSizeLimit(2, [&] { return SaveFileSafely(path.c_str(), Writes({1, 2, 3})); }),
            testfiles::LimitedSave::ReportedFailure);
  EXPECT_EQ(testfiles::ReadBytes(path), old);
  // One look after all the failed saves is enough, since a temporary left by any of them would
  // still be here.
  EXPECT_EQ(testfiles::FolderEntries(dir), std::set<std::string>{"list.lst"});

  // The same save with room to spare succeeds, so the limit was what failed it.
  EXPECT_EQ(testfiles::SaveUnderFileSizeLimit(1 << 20, [&] { return SaveFileSafely(path.c_str(), Writes(big)); }),
            testfiles::LimitedSave::ReportedSuccess);
  EXPECT_EQ(testfiles::ReadBytes(path), big);

  EXPECT_FALSE(SaveFileSafely((dir + "/no-such-folder/list.lst").c_str(), Writes({1})));
}

TEST(SetFileAside, KeepsEachDamagedFileUnderAFreeName) {
  std::string dir = testfiles::FreshFolder("aside");
  std::string path = dir + "/ServerList.lst";
  std::string aside;
  testfiles::WriteBytes(path, {1});
  ASSERT_TRUE(SetFileAside(path.c_str(), &aside));
  EXPECT_EQ(aside, path + ".damaged");
  // The name is free again because the first call moved the file away. The second damaged file
  // must not replace the first, hence the numbered name.
  testfiles::WriteBytes(path, {2});
  ASSERT_TRUE(SetFileAside(path.c_str(), &aside));
  EXPECT_EQ(aside, path + ".damaged-2");
  EXPECT_EQ(testfiles::ReadBytes(path + ".damaged"), Bytes{1});
  EXPECT_EQ(testfiles::ReadBytes(path + ".damaged-2"), Bytes{2});
  EXPECT_FALSE(SetFileAside(path.c_str(), &aside)) << "nothing left to set aside";
}

}  // namespace

namespace {

// Something that is not a regular file in a file's place: a FIFO without a writer (an open for
// reading would wait for one for ever), a socket, a folder.
enum class Intruder { Fifo, Socket, Folder };

std::string PutIntruder(const std::string& path, Intruder kind) {
  switch (kind) {
    case Intruder::Fifo: EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); return "a FIFO";
    case Intruder::Socket: {
      const int s = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a {};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
      EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      // Closing the socket leaves its name in the folder, which is all the test needs; only
      // unlinking would remove it.
      close(s);
      return "a socket";
    }
    case Intruder::Folder: EXPECT_EQ(mkdir(path.c_str(), 0700), 0); return "a folder";
  }
  return {};
}

TEST(CFileOpen, RefusesWhatIsNotARegularFileWithoutWaiting) {
  // A wait in open ends the test instead of hanging it.
  alarm(20);
  const std::string dir = testfiles::FreshFolder("intruders");
  for (Intruder kind : {Intruder::Fifo, Intruder::Socket, Intruder::Folder}) {
    for (UINT flags : {UINT(CFile::modeRead), UINT(CFile::modeWrite), UINT(CFile::modeWrite | CFile::modeCreate)}) {
      // Each kind and mode gets a path of its own, because mkfifo, bind and mkdir all fail on a
      // name that exists.
      const std::string path = dir + "/list-" + std::to_string(int(kind)) + "-" + std::to_string(flags) + ".lst";
      const std::string what = PutIntruder(path, kind);
      CFile file;
      EXPECT_FALSE(file.Open(path.c_str(), flags)) << what << " flags " << flags;
      EXPECT_TRUE(file.NotRegular()) << what << " flags " << flags;
    }
  }
  // A missing file also fails to open but must not count as an intruder, so a caller can tell the
  // two apart. The same object then opens a plain file, which shows that a failed open does not
  // spoil it.
  CFile file;
  EXPECT_FALSE(file.Open((dir + "/absent.lst").c_str(), CFile::modeRead));
  EXPECT_FALSE(file.NotRegular());
  testfiles::WriteBytes(dir + "/plain.lst", {1, 2});
  ASSERT_TRUE(file.Open((dir + "/plain.lst").c_str(), CFile::modeRead));
  EXPECT_FALSE(file.NotRegular());
  EXPECT_EQ(file.GetLength(), 2u);
  // Cancels the pending alarm, which would otherwise end whatever test the process runs next.
  alarm(0);
}

}  // namespace
