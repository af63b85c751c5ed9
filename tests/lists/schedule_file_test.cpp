// "ScheduleRecord.lst" against bytes laid out by hand from the file's table, and damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lists/schedule_file.h"
#include "tests/tools/file_size_limit.h"
#include "tests/tools/test_files.h"

namespace {

using Bytes = std::vector<BYTE>;

// Sixteen lists standing in for the channel windows'.
struct Lists {
  CLockedScheduleList list[kScheduleChannels];
  // ptr is the array the load and save calls take. It points into this same object, so a Lists has
  // to stay where it was built.
  CLockedScheduleList* ptr[kScheduleChannels];
  Lists() {
    for (int i = 0; i < kScheduleChannels; ++i) ptr[i] = &list[i];
  }
  std::vector<ScheduleEntry> Of(int ch) {
    std::vector<ScheduleEntry> v;
    for (uint32_t i = 0; i < list[ch].m_count; ++i) {
      ScheduleEntry e;
      list[ch].GetAt(i, &e);
      v.push_back(e);
    }
    return v;
  }
};

// The seed does not change between the tests of one pass, so the same name gives the same path
// again. Tests that must not share a file need names of their own.
std::string TempPath(const char* name) {
  return testing::TempDir() + "/" + name + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
}

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Reads through the stream buffer, so blanks and line ends arrive as plain bytes. A file that
// cannot be opened gives an empty vector.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Record bytes in the file's order: cycle (4), channel, end weekday (4), end day, end hour, end
// minute, end month, start day, start hour, start minute, start month, start weekday (4).
// Channel 0, Day, 08:15 to 17:45.
const BYTE kDayRecord[21] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 17, 45,
                             0x00, 0x00, 8,    15,   0x00, 0x00, 0x00, 0x00, 0x00};
// Channel 2, Week, Tuesday 06:00 to Friday 22:30.
const BYTE kWeekRecord[21] = {0x01, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 22, 30,
                              0x00, 0x00, 6,    0,    0x00, 0x01, 0x00, 0x00, 0x00};
// Channel 2, Year, 3 March 01:02 to 25 December 23:59.
const BYTE kYearRecord[21] = {0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 24, 23, 59,
                              11,   2,    1,    2,    2,    0x00, 0x00, 0x00, 0x00};

// Two entries of channel 2 and one of channel 0 make 67 bytes, channel 0's first.
Bytes ThreeRecordFile() {
  // The count 3, low byte first. The records follow in the order a save writes them, channel 0 and
  // then channel 2's Week before its Year, so the same bytes serve as input and as expected
  // output.
  Bytes b = {0x03, 0x00, 0x00, 0x00};
  b.insert(b.end(), std::begin(kDayRecord), std::end(kDayRecord));
  b.insert(b.end(), std::begin(kWeekRecord), std::end(kWeekRecord));
  b.insert(b.end(), std::begin(kYearRecord), std::end(kYearRecord));
  return b;
}

// The fields left unset must default to 0 to match the zero bytes of kDayRecord. The same goes for
// the two entries below.
ScheduleEntry DayEntry() {
  ScheduleEntry e;
  e.channel = 0;
  e.cycle = CYCLE_DAY;
  e.startHour = 8;
  e.startMinute = 15;
  e.endHour = 17;
  e.endMinute = 45;
  return e;
}

ScheduleEntry WeekEntry() {
  ScheduleEntry e;
  e.channel = 2;
  e.cycle = CYCLE_WEEK;
  // Weekdays count from 0 for Monday, so 1 is Tuesday and 4 is Friday.
  e.startWeekday = 1;
  e.startHour = 6;
  e.endWeekday = 4;
  e.endHour = 22;
  e.endMinute = 30;
  return e;
}

ScheduleEntry YearEntry() {
  ScheduleEntry e;
  e.channel = 2;
  e.cycle = CYCLE_YEAR;
  // Months and days count from 0 while hours and minutes are stored as shown: month 2 and day 2
  // are 3 March, month 11 and day 24 are 25 December.
  e.startMonth = 2;
  e.startDay = 2;
  e.startHour = 1;
  e.startMinute = 2;
  e.endMonth = 11;
  e.endDay = 24;
  e.endHour = 23;
  e.endMinute = 59;
  return e;
}

TEST(ScheduleFile, ReadsHandLaidFixtureAndWritesItBackByteForByte) {
  std::string path = TempPath("three.lst");
  Bytes fixture = ThreeRecordFile();
  ASSERT_EQ(fixture.size(), 67u);
  WriteFile(path, fixture);

  Lists lists;
  lists.list[7].AddTail(WeekEntry());  // whatever a list held before is replaced
  ASSERT_EQ(LoadScheduleFile(path.c_str(), lists.ptr), ScheduleLoad::Loaded);
  EXPECT_EQ(lists.Of(0), std::vector<ScheduleEntry>{DayEntry()});
  EXPECT_EQ(lists.Of(2), (std::vector<ScheduleEntry>{WeekEntry(), YearEntry()}));
  // Channel 7 is checked here too: the fixture has no record for it, so the entry added before the
  // load must be gone.
  for (int ch = 0; ch < kScheduleChannels; ++ch)
    if (ch != 0 && ch != 2) {
      EXPECT_EQ(lists.list[ch].m_count, 0u) << "channel " << ch;
    }

  std::string out = TempPath("three-out.lst");
  ASSERT_EQ(SaveScheduleFile(out.c_str(), lists.ptr), ListSave::Saved);
  EXPECT_EQ(ReadFile(out), fixture);
  std::remove(path.c_str());
  std::remove(out.c_str());
}

TEST(ScheduleFile, StoreOrdersByChannelThenListOrder) {
  Lists lists;
  // Channel 2 gets its first entry before channel 0 gets one, yet channel 0's record must come
  // first in the file. Within channel 2 the Week entry stays ahead of the Year entry.
  lists.list[2].AddTail(WeekEntry());
  lists.list[0].AddTail(DayEntry());
  lists.list[2].AddTail(YearEntry());
  std::string out = TempPath("order.lst");
  ASSERT_EQ(SaveScheduleFile(out.c_str(), lists.ptr), ListSave::Saved);
  EXPECT_EQ(ReadFile(out), ThreeRecordFile());
  std::remove(out.c_str());
}

TEST(ScheduleFile, RecordsGoToTheListTheyNameAndChannel16OrMoreIsSkipped) {
  ScheduleEntry a = DayEntry(), b = WeekEntry(), far = DayEntry();
  b.channel = 5;
  // 16 is the first number past the sixteen lists. Its record stands between the two good ones, so
  // the test shows that skipping it neither ends the load nor loses the record behind it.
  far.channel = 16;
  BYTE ra[21], rb[21], rf[21];
  EncodeScheduleRecord(a, ra);
  EncodeScheduleRecord(b, rb);
  EncodeScheduleRecord(far, rf);
  Bytes file = {0x03, 0x00, 0x00, 0x00};
  for (const BYTE* r : {ra, rf, rb}) file.insert(file.end(), r, r + 21);
  std::string path = TempPath("two-lists.lst");
  WriteFile(path, file);

  Lists lists;
  // With an entry in each list beforehand, a list that the load forgot to empty shows up in the
  // comparison below.
  for (int ch = 0; ch < kScheduleChannels; ++ch) lists.list[ch].AddTail(YearEntry());
  ASSERT_EQ(LoadScheduleFile(path.c_str(), lists.ptr), ScheduleLoad::Loaded);
  for (int ch = 0; ch < kScheduleChannels; ++ch) {
    std::vector<ScheduleEntry> want;
    if (ch == 0) want = {a};
    if (ch == 5) want = {b};
    EXPECT_EQ(lists.Of(ch), want) << "channel " << ch;
  }
  std::remove(path.c_str());
}

TEST(ScheduleFile, CountZeroEmptiesEveryListWhileMissingAndEmptyFilesChangeNothing) {
  Lists lists;
  lists.list[3].AddTail(WeekEntry());
  EXPECT_EQ(LoadScheduleFile(TempPath("missing.lst").c_str(), lists.ptr), ScheduleLoad::Absent);
  std::string empty = TempPath("empty.lst");
  WriteFile(empty, {});
  EXPECT_EQ(LoadScheduleFile(empty.c_str(), lists.ptr), ScheduleLoad::Absent);
  EXPECT_EQ(lists.list[3].m_count, 1u);

  std::string zero = TempPath("zero.lst");
  // Four zero bytes are a complete file with no records. It counts as loaded and empties the
  // lists, unlike the file of length 0 above.
  WriteFile(zero, {0, 0, 0, 0});
  EXPECT_EQ(LoadScheduleFile(zero.c_str(), lists.ptr), ScheduleLoad::Loaded);
  EXPECT_EQ(lists.list[3].m_count, 0u);

  // An empty store writes the 4-byte count 0.
  std::string out = TempPath("zero-out.lst");
  ASSERT_EQ(SaveScheduleFile(out.c_str(), lists.ptr), ListSave::Saved);
  EXPECT_EQ(ReadFile(out), (Bytes{0, 0, 0, 0}));
  for (auto& p : {empty, zero, out}) std::remove(p.c_str());
}

TEST(ScheduleFile, ADamagedFileGivesItsWholeRecordsBeforeTheDamageAndIsNeverOverwritten) {
  Bytes good = ThreeRecordFile();
  const std::vector<ScheduleEntry> none, day{DayEntry()}, week{WeekEntry()}, both{WeekEntry(), YearEntry()};
  // Returns a copy of the good file with some bytes overwritten, counted from the start of the
  // file. 4 + 21 + 10 passes the count and the first record and lands on the second record's end
  // hour.
  auto with = [&](size_t at, std::initializer_list<BYTE> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
    return b;
  };
  // The load stops at the damage and keeps the whole records before it. The wrapping count is
  // 0x3CF3CF3D, or 1022611261: times 21 it is 21474836481, which is 5 x 2^32 + 1, so a 32-bit
  // product would be 1 and would match the single byte that follows. A count below the records
  // present is damage as well: with count 1 the first record is kept and 42 bytes are left over.
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<ScheduleEntry> channel0, channel2;  // what the lists hold after the load
  } cases[] = {
      {"cut after two records", Bytes(good.begin(), good.end() - 21), day, week},
      {"cut inside the third record", Bytes(good.begin(), good.end() - 5), day, week},
      {"cut inside the first record", Bytes(good.begin(), good.begin() + 4 + 20), none, none},
      {"a bad record in the middle", with(4 + 21 + 10, {24}), day, none},  // the week entry ends at 24:30
      {"count far beyond the file", with(0, {0xFF, 0xFF, 0xFF, 0xFF}), day, both},
      {"count wrapping 32 bits in records", Bytes{0x3D, 0xCF, 0xF3, 0x3C, 0}, none, none},
      {"count below the records present", with(0, {1}), day, none},
      {"count 0 before records", with(0, {0}), none, none},
  };
  for (const Case& c : cases) {
    std::string path = testfiles::FreshFolder("schedule-damaged") + "/" + kScheduleFileName;
    WriteFile(path, c.bytes);
    Lists lists;
    lists.list[5].AddTail(DayEntry());  // every list is replaced once the count is read
    EXPECT_EQ(LoadScheduleFile(path.c_str(), lists.ptr), ScheduleLoad::Damaged) << c.what;
    EXPECT_EQ(lists.Of(0), c.channel0) << c.what;
    EXPECT_EQ(lists.Of(2), c.channel2) << c.what;
    EXPECT_EQ(lists.list[5].m_count, 0u) << c.what;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.what << ": the load wrote over it";
    // A save does not write over it either, until it is kept aside under a name of its own.
    EXPECT_EQ(SaveScheduleFile(path.c_str(), lists.ptr), ListSave::DamagedFileKept) << c.what;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.what;
    std::string aside;
    // Once the damaged file has moved to the name returned in aside, nothing stands in the way of
    // a save to the old path.
    ASSERT_TRUE(SetFileAside(path.c_str(), &aside)) << c.what;
    EXPECT_EQ(SaveScheduleFile(path.c_str(), lists.ptr), ListSave::Saved) << c.what;
    EXPECT_EQ(ReadFile(aside), c.bytes) << c.what;
    // What was rescued from the damaged file is now a complete file of its own and loads without
    // complaint.
    Lists back;
    ASSERT_EQ(LoadScheduleFile(path.c_str(), back.ptr), ScheduleLoad::Loaded) << c.what;
    EXPECT_EQ(back.Of(0), c.channel0) << c.what;
    EXPECT_EQ(back.Of(2), c.channel2) << c.what;
  }
  // A file too short for its count changes nothing.
  std::string path = testfiles::FreshFolder("schedule-damaged") + "/" + kScheduleFileName;
  WriteFile(path, Bytes{0x01, 0x00});
  Lists lists;
  lists.list[2].AddTail(DayEntry());
  EXPECT_EQ(LoadScheduleFile(path.c_str(), lists.ptr), ScheduleLoad::Damaged);
  EXPECT_EQ(lists.Of(2), day);
  EXPECT_EQ(ReadFile(path), (Bytes{0x01, 0x00}));
}

TEST(ScheduleFile, RoundTripAcrossTheArchiveBuffer) {
  // 400 records make 8404 bytes: three fills of the 4096-byte buffer, records split across them.
  Lists lists;
  // The remainders keep the values in range, since one bad value would end the load. Record 194,
  // counted from 0, starts at byte 4 + 194 x 21 = 4078 and ends past 4096; record 389 starts at
  // 8173 and ends past 8192. Both buffer edges therefore fall inside a record.
  for (int i = 0; i < 400; ++i) {
    ScheduleEntry e;
    e.channel = BYTE(i % kScheduleChannels);
    e.cycle = i % 4;
    e.startWeekday = i % 7;
    e.endWeekday = (i * 3) % 7;
    e.startHour = BYTE(i % 24);
    e.endMinute = BYTE(i % 60);
    e.startMonth = BYTE(i % 12);
    e.endDay = BYTE(i % 31);
    lists.list[e.channel].AddTail(e);
  }
  std::string path = TempPath("many.lst");
  ASSERT_EQ(SaveScheduleFile(path.c_str(), lists.ptr), ListSave::Saved);
  EXPECT_EQ(ReadFile(path).size(), 4u + 400u * 21u);
  Lists back;
  ASSERT_EQ(LoadScheduleFile(path.c_str(), back.ptr), ScheduleLoad::Loaded);
  for (int ch = 0; ch < kScheduleChannels; ++ch) EXPECT_EQ(back.Of(ch), lists.Of(ch)) << "channel " << ch;
  std::remove(path.c_str());
}

TEST(ScheduleFile, ARecordWithAValueOutOfRangeEndsTheLoad) {
  // Offsets in the record: cycle 0, end weekday 5, end day 9, end hour 10, end minute 11, end
  // month 12, start day 13, start hour 14, start minute 15, start month 16, start weekday 17.
  struct Case {
    // The four-byte fields are stored low byte first and must be checked as a whole. 0x80 at
    // offset 3 makes the cycle negative, and 1 at offset 19 makes the start weekday 65536,
    // although its low byte is still a valid 0.
    const char* what;
    size_t offset;
    BYTE value;
  } cases[] = {
      {"cycle 4", 0, 4},           {"cycle negative", 3, 0x80},    {"end weekday 7", 5, 7},
      {"end weekday negative", 8, 0xFF}, {"end day 31", 9, 31},    {"end hour 24", 10, 24},
      {"end minute 60", 11, 60},   {"end month 12", 12, 12},       {"start day 31", 13, 31},
      {"start hour 24", 14, 24},   {"start minute 60", 15, 60},    {"start month 12", 16, 12},
      {"start weekday 7", 17, 7},  {"start weekday in a high byte", 19, 1},
  };
  for (const Case& c : cases) {
    Bytes file = ThreeRecordFile();
    // For the end hour this is byte 4 + 42 + 10 = 56, where 23 becomes 24. The record is a Year
    // entry, which does not use weekdays, yet a weekday of 7 must still be refused: the ranges
    // hold whatever the cycle.
    file[4 + 2 * 21 + c.offset] = c.value;  // the third record
    std::string path = testfiles::FreshFolder("schedule-range") + "/" + kScheduleFileName;
    WriteFile(path, file);
    Lists lists;
    lists.list[2].AddTail(DayEntry());
    EXPECT_EQ(LoadScheduleFile(path.c_str(), lists.ptr), ScheduleLoad::Damaged) << c.what;
    EXPECT_EQ(lists.Of(0), std::vector<ScheduleEntry>{DayEntry()}) << c.what;
    EXPECT_EQ(lists.Of(2), std::vector<ScheduleEntry>{WeekEntry()}) << c.what;
    std::remove(path.c_str());
  }
  // The edges of each range are accepted.
  ScheduleEntry e = YearEntry();
  // The highest values accepted: weekday 6 is Sunday, day 30 is the 31st and month 11 is December.
  e.startWeekday = 6;
  e.endWeekday = 6;
  e.startDay = 30;
  e.endMonth = 11;
  e.endHour = 23;
  e.endMinute = 59;
  EXPECT_TRUE(ScheduleFieldsInRange(e));
}

TEST(ScheduleFile, ADamagedFileIsNeverOverwritten) {
  Bytes damaged = ThreeRecordFile();
  // Drops the last byte of the third record, so the count still says 3 but 66 bytes remain.
  damaged.pop_back();
  std::string path = testfiles::FreshFolder("schedule-kept") + "/" + kScheduleFileName;
  WriteFile(path, damaged);
  Lists lists;
  lists.list[4].AddTail(WeekEntry());
  // No load came before this, so the save has to examine the file at path itself and cannot rely
  // on an earlier result.
  EXPECT_EQ(SaveScheduleFile(path.c_str(), lists.ptr), ListSave::DamagedFileKept);
  EXPECT_EQ(ReadFile(path), damaged);

  // Set aside, it is kept under its new name and the schedules are saved.
  std::string aside;
  ASSERT_TRUE(SetFileAside(path.c_str(), &aside));
  EXPECT_EQ(SaveScheduleFile(path.c_str(), lists.ptr), ListSave::Saved);
  EXPECT_EQ(ReadFile(aside), damaged);
  // One record, list 4's entry. The records in the damaged file are not merged into the new one.
  EXPECT_EQ(ReadFile(path).size(), 4u + 21u);
  std::remove(path.c_str());
  std::remove(aside.c_str());
}

TEST(ScheduleFile, AFailedSaveIsReportedAndLeavesTheOldFile) {
  std::string path = testfiles::FreshFolder("schedule-full") + "/" + kScheduleFileName;
  Bytes old = ThreeRecordFile();
  WriteFile(path, old);
  Lists lists;
  for (int i = 0; i < 50; ++i) lists.list[i % kScheduleChannels].AddTail(DayEntry());
  // The 50 entries need 4 + 50 x 21 = 1054 bytes, so the limit of 200 stops the save partway. The
  // old 67 bytes must survive that, which rules out writing straight over them.
  EXPECT_EQ(testfiles::SaveUnderFileSizeLimit(
                200, [&] { return SaveScheduleFile(path.c_str(), lists.ptr) == ListSave::Saved; }),
            testfiles::LimitedSave::ReportedFailure);
  EXPECT_EQ(ReadFile(path), old);
  // The same call under a limit of 1048576 bytes succeeds, so the failure above came from the
  // limit and not from the lists.
  EXPECT_EQ(testfiles::SaveUnderFileSizeLimit(
                1 << 20, [&] { return SaveScheduleFile(path.c_str(), lists.ptr) == ListSave::Saved; }),
            testfiles::LimitedSave::ReportedSuccess);
  EXPECT_EQ(ReadFile(path).size(), 4u + 50u * 21u);
  std::remove(path.c_str());
}

}  // namespace
