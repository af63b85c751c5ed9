// Event records and their files against bytes laid out by hand, adding records, and damaged and
// unwritable files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lists/event_records.h"
#include "tests/tools/file_size_limit.h"
#include "tests/tools/test_files.h"

namespace {

using testfiles::Bytes;

// Overwrites bytes in place and never grows the buffer, so the caller must leave room for the
// whole text from `at`. No terminating zero is written; it has to be in the buffer already.
void Put(Bytes& b, size_t at, const std::string& s) { std::copy(s.begin(), s.end(), b.begin() + long(at)); }

// One record by its offsets: channel at 0, camera name at 1, path at 261, sensor at 521, six zero
// bytes, the date's eight bytes at 528.
Bytes RecordBytes(BYTE channel, const std::string& camera, const std::string& path, BYTE sensor, const Bytes& date) {
  // The size is 1 + 260 + 260 + 1 + 6 + 8 = 536. The zero fill matters: it ends both texts, pads
  // the rest of their fields and supplies the six bytes between the sensor at 521 and the date at
  // 528.
  Bytes b(536, 0);
  b[0] = channel;
  Put(b, 1, camera);
  Put(b, 261, path);
  b[521] = sensor;
  std::copy(date.begin(), date.end(), b.begin() + 528);
  return b;
}

const std::string kPathA = "/home/op/Record/Gate/2024/01/01/12.avi";
const std::string kPathB = "/home/op/Record/Yard/2025/01/01/06.avi";
// 45292.5 is 2024-01-01 12:00, 45658.25 is 2025-01-01 06:00, as little-endian doubles.
const Bytes kDateA = {0x00, 0x00, 0x00, 0x00, 0x90, 0x1D, 0xE6, 0x40};
// Read from the top byte down this is 0x40E64B48 and four zero bytes. Exponent 0x40E stands for
// 2^15 = 32768, and the fraction 0x64B48 (412488) divided by 32 adds 12890.25, which makes
// 45658.25.
const Bytes kDateB = {0x00, 0x00, 0x00, 0x00, 0x48, 0x4B, 0xE6, 0x40};

// The count is written low byte first exactly as passed and is never checked against the number of
// records, so a caller can build a file whose count and contents disagree.
Bytes File(uint32_t count, const std::vector<Bytes>& records) {
  Bytes b = {BYTE(count), BYTE(count >> 8), BYTE(count >> 16), BYTE(count >> 24)};
  for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
  return b;
}

// The two records differ in every field, so a loader that swaps them or reads one twice cannot
// pass. Channel 15 is also the highest one accepted, since 16 is refused further down.
Bytes TwoRecordFile() {
  return File(2, {RecordBytes(3, "Gate", kPathA, 0x05, kDateA), RecordBytes(15, "Yard", kPathB, 0, kDateB)});
}

// Copies the list out so that tests can index it freely. The count is read again on each pass, so
// the list must not change during the copy.
std::vector<EventRecord> Records(const CLockedEventList& list) {
  std::vector<EventRecord> v;
  for (uint32_t i = 0; i < list.m_count; ++i) {
    EventRecord r;
    list.GetAt(i, &r);
    v.push_back(r);
  }
  return v;
}

// A valid record put into a list before a load. If it is still there afterwards, the loader has
// appended to the old contents instead of replacing them.
EventRecord Filler() {
  EventRecord r;
  SetTextField(r.cameraName, "old");
  SetTextField(r.path, "/old.avi");
  return r;
}

TEST(EventFile, ReadsTheHandLaidFileAndWritesItBackByteForByte) {
  std::string dir = testfiles::FreshFolder("events-fixture");
  std::string path = dir + "/" + kSensorAlarmListFileName;
  Bytes fixture = TwoRecordFile();
  ASSERT_EQ(fixture.size(), 4u + 2u * 536u);
  testfiles::WriteBytes(path, fixture);

  CLockedEventList list;
  list.AddTail(Filler());
  ASSERT_EQ(LoadEventFile(path.c_str(), &list), ListLoad::Loaded);
  std::vector<EventRecord> r = Records(list);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].channel, 3);
  EXPECT_EQ(FieldText(r[0].cameraName), "Gate");
  EXPECT_EQ(FieldText(r[0].path), kPathA);
  EXPECT_EQ(r[0].sensor, 0x05);
  EXPECT_EQ(r[0].date, 45292.5);
  EXPECT_EQ(COleDateTime(r[0].date).GetYear(), 2024);
  EXPECT_EQ(COleDateTime(r[0].date).GetHour(), 12);
  EXPECT_EQ(r[1].channel, 15);
  EXPECT_EQ(FieldText(r[1].path), kPathB);
  EXPECT_EQ(r[1].date, 45658.25);

  std::string out = dir + "/out.lst";
  ASSERT_TRUE(SaveEventFile(out.c_str(), list));
  // Comparing whole files also covers what the field checks above leave out, such as the zero
  // padding after each text and the count at the front.
  EXPECT_EQ(testfiles::ReadBytes(out), fixture);
}

TEST(EventFile, EmptyListsMissingAndEmptyFiles) {
  std::string dir = testfiles::FreshFolder("events-empty");
  CLockedEventList list;
  std::string out = dir + "/" + kUserRecordFileName;
  ASSERT_TRUE(SaveEventFile(out.c_str(), list));
  // An empty list still gives a four-byte file holding a zero count. That loads as Loaded, which
  // keeps it apart from a file with no bytes at all.
  EXPECT_EQ(testfiles::ReadBytes(out), (Bytes{0, 0, 0, 0}));
  list.AddTail(Filler());
  EXPECT_EQ(LoadEventFile(out.c_str(), &list), ListLoad::Loaded);
  EXPECT_EQ(list.m_count, 0u);

  list.AddTail(Filler());
  EXPECT_EQ(LoadEventFile((dir + "/missing.lst").c_str(), &list), ListLoad::Absent);
  EXPECT_EQ(list.m_count, 0u);
  // A file of zero bytes counts as Absent, the same as a missing one, while the two-byte file in
  // the next test is Damaged. In both Absent cases the list is still emptied.
  testfiles::WriteBytes(out, {});
  list.AddTail(Filler());
  EXPECT_EQ(LoadEventFile(out.c_str(), &list), ListLoad::Absent);
  EXPECT_EQ(list.m_count, 0u);
}

TEST(EventFile, DamagedFilesKeepTheRecordsThatAreWholeAndValid) {
  std::string dir = testfiles::FreshFolder("events-damaged");
  const Bytes a = RecordBytes(3, "Gate", kPathA, 0x05, kDateA);
  const Bytes b = RecordBytes(15, "Yard", kPathB, 0, kDateB);
  // Copying the bits through memcpy lets the same helper lay down NaN and infinity as well as
  // ordinary dates. The shifts store the lowest byte first, at offset 528.
  auto withDate = [&](double d) {
    Bytes r = b;
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) r[528 + i] = BYTE(bits >> (8 * i));
    return r;
  };
  Bytes unterminatedName = b, unterminatedPath = b, emptyPath = RecordBytes(1, "Cam", "", 0, kDateA);
  // Fills all 260 bytes of the field, offsets 1 to 260, so it holds no zero and the text would run
  // straight on into the path at 261. The next line does the same to offsets 261 to 520.
  std::fill(unterminatedName.begin() + 1, unterminatedName.begin() + 261, 'n');
  std::fill(unterminatedPath.begin() + 261, unterminatedPath.begin() + 521, 'p');
  Bytes channel16 = b;
  channel16[0] = 16;

  // Every row must load as Damaged, yet the good records before the fault stay in the list. For
  // instance, two records make 1076 bytes; cut by 100, the second has only 436 of its 536, so just
  // the first is kept.
  struct Case {
    const char* what;
    Bytes bytes;
    size_t kept;  // records kept: a first, then b when 2
  } cases[] = {
      {"shorter than the count field", {0x02, 0x00}, 0},
      {"ends inside the second record", [&] {
         Bytes f = File(2, {a, b});
         f.resize(f.size() - 100);
         return f;
       }(), 1},
      {"count beyond the records present", File(3, {a, b}), 2},
      {"count of four billion", File(0xFFFFFFFF, {a}), 1},
      {"more after the counted records than one append step leaves",
       File(1, std::vector<Bytes>(kEventAppendStepRecords + 1, a)), 1},
      {"channel 16", File(2, {a, channel16}), 1},
      {"camera name without its zero", File(2, {a, unterminatedName}), 1},
      {"path without its zero", File(2, {a, unterminatedPath}), 1},
      {"empty path", File(2, {a, emptyPath}), 1},
      {"date not a number", File(2, {a, withDate(std::numeric_limits<double>::quiet_NaN())}), 1},
      {"date infinite", File(2, {a, withDate(std::numeric_limits<double>::infinity())}), 1},
      {"date past the year 9999", File(2, {a, withDate(2958466.0)}), 1},
      {"date before the year 100", File(2, {a, withDate(-657435.0)}), 1},
  };
  std::string path = dir + "/" + kMotionDetectionEventFileName;
  for (const Case& c : cases) {
    testfiles::WriteBytes(path, c.bytes);
    CLockedEventList list;
    list.AddTail(Filler());
    EXPECT_EQ(LoadEventFile(path.c_str(), &list), ListLoad::Damaged) << c.what;
    std::vector<EventRecord> r = Records(list);
    // This has to be an ASSERT, because the checks below index r[0] and r[1] and would read past
    // the end of a shorter vector.
    ASSERT_EQ(r.size(), c.kept) << c.what;
    if (c.kept >= 1) {
      EXPECT_EQ(FieldText(r[0].path), kPathA) << c.what;
    }
    if (c.kept >= 2) {
      EXPECT_EQ(FieldText(r[1].path), kPathB) << c.what;
    }
  }
  // What an append step cut short left after the counted records, whole records or part of one, is
  // not read: the count says what the file holds.
  for (const Bytes& left : {File(1, {a, b}), [&] {
         Bytes f = File(1, {a, b, b});
         // Three records and the count make 1612 bytes, and the cut leaves 1312. After the one
         // counted record, which ends at 540, there remain 772 bytes: a whole record and 236 bytes
         // of another.
         f.resize(f.size() - 300);
         return f;
       }()}) {
    testfiles::WriteBytes(path, left);
    CLockedEventList list;
    EXPECT_EQ(LoadEventFile(path.c_str(), &list), ListLoad::Loaded);
    std::vector<EventRecord> r = Records(list);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(FieldText(r[0].path), kPathA);
  }
  // The first and last dates a record may hold.
  testfiles::WriteBytes(path, File(2, {withDate(-657434.0), withDate(2958465.99)}));
  // Both ends are inclusive to the day: -657434 loads while -657435 was refused above, and
  // 2958465.99, late on the last day of 9999, loads while 2958466 was refused.
  CLockedEventList list;
  EXPECT_EQ(LoadEventFile(path.c_str(), &list), ListLoad::Loaded);
  EXPECT_EQ(list.m_count, 2u);
}

TEST(EventFile, RoundTripOfManyRecordsKeepsTheirOrder) {
  std::string dir = testfiles::FreshFolder("events-many");
  CLockedEventList list;
  for (int i = 0; i < 300; ++i) {
    std::string p = "/rec/" + std::to_string(i) + ".avi";
    // Each path must be different, or the add would be refused as a duplicate. Channels cycle
    // through 0 to 15, dates advance by an hour, and the sensor byte wraps, so record 256 carries
    // 0 again.
    ASSERT_EQ(AddEventRecord(&list, i % 16, "Cam " + std::to_string(i % 16), p, COleDateTime(45000.0 + i / 24.0),
                             BYTE(i)),
              EventAdd::Added);
  }
  std::string path = dir + "/" + kUserRecordFileName;
  ASSERT_TRUE(SaveEventFile(path.c_str(), list));
  EXPECT_EQ(testfiles::ReadBytes(path).size(), 4u + 300u * 536u);
  CLockedEventList back;
  ASSERT_EQ(LoadEventFile(path.c_str(), &back), ListLoad::Loaded);
  std::vector<EventRecord> a = Records(list), b = Records(back);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Records are compared in their encoded form, so the check covers exactly what a file stores
    // and does not depend on padding inside the struct.
    BYTE ea[536], eb[536];
    EncodeEventRecord(a[i], ea);
    EncodeEventRecord(b[i], eb);
    EXPECT_EQ(0, std::memcmp(ea, eb, 536)) << "record " << i;
  }
}

TEST(AddEventRecord, BuildsTheRecordAndRefusesWhatCannotBeLogged) {
  CLockedEventList sensor, user;
  // This is the moment kDateA encodes, 45292.5, so the record built here can be compared byte for
  // byte with the hand-laid one.
  COleDateTime when(2024, 1, 1, 12, 0, 0);
  ASSERT_EQ(AddEventRecord(&sensor, 3, "Gate", kPathA, when, 0x05), EventAdd::Added);
  EventRecord r;
  ASSERT_TRUE(sensor.GetAt(0, &r));
  BYTE bytes[536];
  EncodeEventRecord(r, bytes);
  EXPECT_EQ(Bytes(bytes, bytes + 536), RecordBytes(3, "Gate", kPathA, 0x05, kDateA));

  // One record per path and list; the same path in another list is allowed.
  EXPECT_EQ(AddEventRecord(&sensor, 3, "Gate", kPathA, when, 0), EventAdd::Duplicate);
  EXPECT_EQ(AddEventRecord(&user, 3, "Gate", kPathA, when, 0), EventAdd::Added);
  EXPECT_EQ(AddEventRecord(&sensor, 3, "Gate", kPathA + "x", when, 0), EventAdd::Added) << "exact comparison";

  COleDateTime invalid;
  // Month 13 leaves the date object in its invalid state, which the add must answer with
  // OutOfRange.
  invalid.SetDateTime(2024, 13, 1, 0, 0, 0);
  // A text field has 260 bytes including its terminating zero, so 259 characters are the most that
  // fit and 260 are one too many.
  const std::string fits(259, 'p'), tooLong(260, 'p');
  struct Case {
    const char* what;
    int channel;
    std::string camera, path;
    COleDateTime date;
    EventAdd result;
  } cases[] = {
      {"no camera name yet", 1, "", "/r/1.avi", when, EventAdd::NotNamed},
      {"no record file yet", 1, "Cam", "", when, EventAdd::NotNamed},
      {"channel 16", 16, "Cam", "/r/2.avi", when, EventAdd::OutOfRange},
      {"channel -1", -1, "Cam", "/r/3.avi", when, EventAdd::OutOfRange},
      {"server clock not valid", 1, "Cam", "/r/4.avi", invalid, EventAdd::OutOfRange},
      {"path of 260 bytes", 1, "Cam", tooLong, when, EventAdd::TooLong},
      {"camera name of 260 bytes", 1, tooLong, "/r/5.avi", when, EventAdd::TooLong},
      {"path of 259 bytes", 1, "Cam", fits, when, EventAdd::Added},
      {"camera name of 259 bytes", 1, fits, "/r/6.avi", when, EventAdd::Added},
  };
  for (const Case& c : cases) {
    // The rows share one list, so the count is taken afresh before each add: a refused record must
    // leave it unchanged and an accepted one must raise it by exactly one.
    uint32_t before = user.m_count;
    EXPECT_EQ(AddEventRecord(&user, c.channel, c.camera, c.path, c.date, 0), c.result) << c.what;
    EXPECT_EQ(user.m_count, before + (c.result == EventAdd::Added ? 1 : 0)) << c.what;
  }
  EventRecord last;
  user.GetAt(user.m_count, &last);
  EXPECT_EQ(FieldText(last.cameraName), fits);
}

TEST(EventLists, FilesAndCauses) {
  EXPECT_STREQ(EventFileName(EVENT_LIST_SENSOR_ALARM), "SensorAlarmList.lst");
  EXPECT_STREQ(EventFileName(EVENT_LIST_MOTION_DETECTION), "MotionDetectionEventRecord.lst");
  EXPECT_STREQ(EventFileName(EVENT_LIST_USER_RECORD), "UserRecord.lst");
  // Motion tracking events have no file, so the name is null and a caller must test for that
  // before using it as a path.
  EXPECT_EQ(EventFileName(EVENT_LIST_MOTION_TRACKING), nullptr);
  // Causes 0 to 2 have lists of their own. Any other value tried here, negative or too large
  // included, falls back to the user record list.
  const std::pair<int, EventListKind> causes[] = {{0, EVENT_LIST_SENSOR_ALARM},
                                                  {1, EVENT_LIST_MOTION_DETECTION},
                                                  {2, EVENT_LIST_MOTION_TRACKING},
                                                  {3, EVENT_LIST_USER_RECORD},
                                                  {-1, EVENT_LIST_USER_RECORD},
                                                  {9, EVENT_LIST_USER_RECORD}};
  for (auto [cause, kind] : causes) EXPECT_EQ(EventListForCause(cause), kind) << "cause " << cause;
}

TEST(EventFile, AFailedSaveIsReportedAndLeavesTheOldFile) {
  std::string dir = testfiles::FreshFolder("events-full");
  std::string path = dir + "/" + kSensorAlarmListFileName;
  Bytes fixture = TwoRecordFile();
  testfiles::WriteBytes(path, fixture);
  CLockedEventList list;
  // Four records need 4 + 4 * 536 = 2148 bytes, well over the 1000-byte limit set for the save, so
  // the write cannot complete.
  for (int i = 0; i < 4; ++i) AddEventRecord(&list, 0, "Cam", "/r/" + std::to_string(i), COleDateTime(45000.0), 0);
  EXPECT_EQ(testfiles::SaveUnderFileSizeLimit(1000, [&] { return SaveEventFile(path.c_str(), list); }),
            testfiles::LimitedSave::ReportedFailure);
  EXPECT_EQ(testfiles::ReadBytes(path), fixture);
  // The old file must be the only entry left, so a failed save may not leave a partly written file
  // beside it.
  EXPECT_EQ(testfiles::FolderEntries(dir), std::set<std::string>{kSensorAlarmListFileName});
}

}  // namespace
