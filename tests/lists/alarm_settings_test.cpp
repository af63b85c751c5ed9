// The three alarm settings files against bytes laid out by hand, and short, long, out-of-range and
// unwritable files.
#include <gtest/gtest.h>

#include "lists/alarm_settings.h"
#include "tests/tools/file_size_limit.h"
#include "tests/tools/test_files.h"

namespace {

using testfiles::Bytes;

// "SensorList.lst": switch on; channel 0 input 2, relay 1, 60 s; channel 9 input 7, relay 3, 30 s;
// channel 15 set up but with input none, 15 s; the rest not set up, input and relay none.
const Bytes kSensorFile = {
    0x01, 0x00, 0x00, 0x00,                          // switch
    0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x03, 0x00,  // 0
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 1
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 2
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 3
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 4
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 5
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 6
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 7
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 8
    0x01, 0x00, 0x00, 0x00, 0x07, 0x03, 0x02, 0x00,  // 9
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 10
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 11
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 12
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 13
    0x00, 0x00, 0x00, 0x00, 0x08, 0x04, 0x00, 0x00,  // 14
    0x01, 0x00, 0x00, 0x00, 0x08, 0x04, 0x01, 0x00,  // 15
};

// A motion list: switch on; channel 3 set up for 30 s, channel 12 for 60 s.
const Bytes kMotionFile = {
    0x01, 0x00, 0x00, 0x00,              // switch
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 2
    0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  // 3
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 4
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 5
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 6
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 7
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 8
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 9
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 10
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 11
    0x01, 0x00, 0x00, 0x00, 0x03, 0x00,  // 12
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 13
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 14
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 15
};

// Arguments follow the order of the fields in the file: the bytes 01 00 00 00 02 01 03 00 of
// channel 0 are Sensor(1, 2, 1, 3).
SensorListEntry Sensor(DWORD setup, BYTE input, BYTE output, WORD code) { return {setup, input, output, code}; }

// The switch starts at 0, so a 1 after a load must have come from the file. The entries start at
// their own defaults, which the tests expect to be setup 0, input 8, output 4, code 0.
struct SensorTable {
  DWORD alarmSwitch = 0;
  SensorListEntry entries[kAlarmChannels];
};

// Same shape for the six-byte motion records, whose default entry is zero in both fields.
struct MotionTable {
  DWORD alarmSwitch = 0;
  MotionListEntry entries[kAlarmChannels];
};

TEST(SensorList, ReadsTheHandLaidFileAndWritesItBackByteForByte) {
  // Guards the hand-laid table itself: 4 bytes of switch and 16 records of 8 bytes make 132. A row
  // dropped or added by mistake stops the test here instead of showing up as a load error.
  ASSERT_EQ(kSensorFile.size(), kSensorListFileSize);
  std::string dir = testfiles::FreshFolder("sensor-fixture");
  std::string path = dir + "/" + kSensorListFileName;
  testfiles::WriteBytes(path, kSensorFile);

  SensorTable t;
  ASSERT_EQ(LoadSensorList(path.c_str(), &t.alarmSwitch, t.entries), ListLoad::Loaded);
  EXPECT_EQ(t.alarmSwitch, 1u);
  for (int ch = 0; ch < kAlarmChannels; ++ch) {
    // A default entry is what the file spells out for channels not set up. Channel 15 differs from
    // it in setup and code, which shows that input 8 and output 4 are accepted in a channel that
    // is set up.
    SensorListEntry want;
    if (ch == 0) want = Sensor(1, 2, 1, 3);
    if (ch == 9) want = Sensor(1, 7, 3, 2);
    if (ch == 15) want = Sensor(1, 8, 4, 1);
    EXPECT_EQ(t.entries[ch], want) << "channel " << ch;
  }

  std::string out = dir + "/out.lst";
  ASSERT_TRUE(SaveSensorList(out.c_str(), t.alarmSwitch, t.entries));
  EXPECT_EQ(testfiles::ReadBytes(out), kSensorFile);
}

TEST(MotionList, BothMotionFilesReadAndWriteTheSameLayout) {
  // 4 bytes of switch and 16 records of 6 bytes make 100.
  ASSERT_EQ(kMotionFile.size(), kMotionListFileSize);
  std::string dir = testfiles::FreshFolder("motion-fixture");
  for (const char* name : {kMotionDetectionListFileName, kMotionTrackingListFileName}) {
    std::string path = dir + "/" + name;
    testfiles::WriteBytes(path, kMotionFile);
    MotionTable t;
    ASSERT_EQ(LoadMotionList(path.c_str(), &t.alarmSwitch, t.entries), ListLoad::Loaded) << name;
    EXPECT_EQ(t.alarmSwitch, 1u);
    for (int ch = 0; ch < kAlarmChannels; ++ch) {
      MotionListEntry want;
      // The pair is setup, then record-time code: 01 00 00 00 02 00 gives {1, 2}.
      if (ch == 3) want = {1, 2};
      if (ch == 12) want = {1, 3};
      EXPECT_EQ(t.entries[ch], want) << name << " channel " << ch;
    }
    // The save goes to the path just read. With the old file gone, the bytes compared below can
    // only come from the save; otherwise one that wrote nothing and returned true would pass.
    std::remove(path.c_str());
    ASSERT_TRUE(SaveMotionList(path.c_str(), t.alarmSwitch, t.entries));
    EXPECT_EQ(testfiles::ReadBytes(path), kMotionFile) << name;
  }
}

TEST(AlarmLists, WithoutAFileEveryEntryIsOffAndTheSwitchKeepsItsValue) {
  std::string dir = testfiles::FreshFolder("alarm-missing");
  SensorTable s;
  // Seeded with values unlike the defaults, so the check below proves that the load resets entries
  // even when there is no file to read.
  s.entries[4] = Sensor(1, 0, 0, 2);
  EXPECT_EQ(LoadSensorList((dir + "/none.lst").c_str(), &s.alarmSwitch, s.entries), ListLoad::Absent);
  EXPECT_EQ(s.alarmSwitch, 0u);
  for (const SensorListEntry& e : s.entries) EXPECT_EQ(e, Sensor(0, 8, 4, 0));

  MotionTable m;
  // The sensor half starts from a switch of 0, this one from 1; together they tell a switch left
  // alone from one that is cleared or set.
  m.alarmSwitch = 1;
  m.entries[2] = {1, 3};
  EXPECT_EQ(LoadMotionList((dir + "/none.lst").c_str(), &m.alarmSwitch, m.entries), ListLoad::Absent);
  EXPECT_EQ(m.alarmSwitch, 1u);
  for (const MotionListEntry& e : m.entries) EXPECT_EQ(e, MotionListEntry{});
}

TEST(SensorList, ShortLongAndOutOfRangeFilesKeepWhatIsWholeAndInRange) {
  std::string dir = testfiles::FreshFolder("sensor-damaged");
  // Damages one byte of a copy, so each case differs from the good file in a single place.
  auto with = [](size_t at, BYTE v) {
    Bytes b = kSensorFile;
    b[at] = v;
    return b;
  };
  // Offsets of the two records: 4 and 76. Within a record, setup takes bytes 0 to 3, input 4,
  // output 5 and the code 6 and 7. A file cut at ch9 + 5 = 81 bytes therefore holds channels 0 to
  // 8 whole and five bytes of channel 9.
  const size_t ch0 = 4, ch9 = 4 + 9 * 8;
  // Two kinds of loss are told apart: a short file loses the channels from the cut onwards, a bad
  // value loses just its own channel. A firstDefault of 16 means that nothing was cut off. The
  // high-byte cases make setup 0x01000001 and code 0x0102, which would look valid if just the low
  // byte were checked.
  struct Case {
    const char* what;
    Bytes bytes;
    DWORD alarmSwitch;      // after loading over a switch of 0
    int firstDefault;       // channels from here on hold the defaults
    int refusedChannel;     // one more channel at its defaults, or -1
  } cases[] = {
      {"empty", {}, 0, 0, -1},
      {"only part of the switch", Bytes(kSensorFile.begin(), kSensorFile.begin() + 3), 0, 0, -1},
      {"ends inside channel 9", Bytes(kSensorFile.begin(), kSensorFile.begin() + ch9 + 5), 1, 9, -1},
      {"one byte too many", [] {
         // At 133 bytes the file is reported as damaged, yet its switch and 16 channels are still
         // taken.
         Bytes b = kSensorFile;
         b.push_back(0);
         return b;
       }(), 1, 16, -1},
      {"switch 2", with(0, 2), 0, 16, -1},
      {"setup 2", with(ch0, 2), 1, 16, 0},
      {"setup in the high byte", with(ch0 + 3, 1), 1, 16, 0},
      {"input 9", with(ch9 + 4, 9), 1, 16, 9},
      {"output 5", with(ch9 + 5, 5), 1, 16, 9},
      {"record-time code 4", with(ch9 + 6, 4), 1, 16, 9},
      {"record-time code in the high byte", with(ch9 + 7, 1), 1, 16, 9},
  };
  std::string path = dir + "/" + kSensorListFileName;
  // The undamaged load serves as the reference for channels that must survive the damage.
  SensorTable whole;
  testfiles::WriteBytes(path, kSensorFile);
  ASSERT_EQ(LoadSensorList(path.c_str(), &whole.alarmSwitch, whole.entries), ListLoad::Loaded);
  for (const Case& c : cases) {
    testfiles::WriteBytes(path, c.bytes);
    // A new table for each case, so nothing carries over. With "switch 2" the refused value leaves
    // this 0 in place while the entries still load.
    SensorTable t;
    EXPECT_EQ(LoadSensorList(path.c_str(), &t.alarmSwitch, t.entries), ListLoad::Damaged) << c.what;
    EXPECT_EQ(t.alarmSwitch, c.alarmSwitch) << c.what;
    for (int ch = 0; ch < kAlarmChannels; ++ch) {
      bool isDefault = ch >= c.firstDefault || ch == c.refusedChannel;
      EXPECT_EQ(t.entries[ch], isDefault ? SensorListEntry{} : whole.entries[ch]) << c.what << ", channel " << ch;
    }
  }
}

TEST(MotionList, OutOfRangeAndShortFilesKeepWhatIsWholeAndInRange) {
  std::string dir = testfiles::FreshFolder("motion-damaged");
  std::string path = dir + "/" + kMotionDetectionListFileName;
  Bytes b = kMotionFile;
  // Offset 4 + 18 + 4 = 26, the low byte of the code.
  b[4 + 3 * 6 + 4] = 4;  // channel 3: record-time code 4
  // 84 bytes: channels 0 to 12 are whole and two bytes of channel 13 remain. One file thus has
  // both faults.
  b.resize(4 + 13 * 6 + 2);  // ends inside channel 13
  testfiles::WriteBytes(path, b);
  MotionTable t;
  EXPECT_EQ(LoadMotionList(path.c_str(), &t.alarmSwitch, t.entries), ListLoad::Damaged);
  EXPECT_EQ(t.alarmSwitch, 1u);
  for (int ch = 0; ch < kAlarmChannels; ++ch) {
    // Channel 3 was set up in the file but is refused for its code, so channel 12 is the one entry
    // that differs from the defaults.
    MotionListEntry want;
    if (ch == 12) want = {1, 3};
    EXPECT_EQ(t.entries[ch], want) << "channel " << ch;
  }
}

TEST(AlarmLists, RecordTimeByCode) {
  // Code 3 is the last one with a time. From 4 up to the largest WORD the answer is 0, not the
  // time of a neighbouring code.
  const std::pair<WORD, DWORD> cases[] = {{0, 5000}, {1, 15000}, {2, 30000}, {3, 60000}, {4, 0}, {7, 0}, {0xFFFF, 0}};
  for (auto [code, ms] : cases) EXPECT_EQ(RecordTimeMilliseconds(code), ms) << "code " << code;
}

TEST(AlarmLists, AFailedSaveIsReportedAndLeavesTheOldFile) {
  std::string dir = testfiles::FreshFolder("alarm-full");
  std::string sensorPath = dir + "/" + kSensorListFileName;
  std::string motionPath = dir + "/" + kMotionTrackingListFileName;
  testfiles::WriteBytes(sensorPath, kSensorFile);
  testfiles::WriteBytes(motionPath, kMotionFile);
  SensorTable s;
  MotionTable m;
  // Both files are larger than the 64 bytes allowed, 132 and 100, so neither save can finish. The
  // tables hold defaults and the switch passed is 0, so a save that did reach the old file would
  // change its bytes.
  EXPECT_EQ(testfiles::SaveUnderFileSizeLimit(64, [&] { return SaveSensorList(sensorPath.c_str(), 0, s.entries); }),
            testfiles::LimitedSave::ReportedFailure);
  EXPECT_EQ(testfiles::SaveUnderFileSizeLimit(64, [&] { return SaveMotionList(motionPath.c_str(), 0, m.entries); }),
            testfiles::LimitedSave::ReportedFailure);
  EXPECT_EQ(testfiles::ReadBytes(sensorPath), kSensorFile);
  EXPECT_EQ(testfiles::ReadBytes(motionPath), kMotionFile);
  // The exact set of names also rules out a partly written extra file left behind by the failed
  // saves.
  EXPECT_EQ(testfiles::FolderEntries(dir),
            (std::set<std::string>{kSensorListFileName, kMotionTrackingListFileName}));
  // A different failure: the folder in the path does not exist, so the file cannot be created at
  // all.
  EXPECT_FALSE(SaveSensorList((dir + "/no-such-folder/x.lst").c_str(), 0, s.entries));
}

}  // namespace
