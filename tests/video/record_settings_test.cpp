// The recording settings without a window: one reader, with the defaults written when missing,
// and the two margins a slider position stands for.
#include <gtest/gtest.h>

#include "platform/settings/settings.h"
#include "platform/settings/user_folders.h"
#include "tests/tools/test_files.h"
#include "video/record_settings.h"

namespace {

TEST(RecordSettings, AreReadWithTheirDefaultsAndWrittenBack) {
  RecordSettings s = ReadRecordSettings();
  EXPECT_EQ(s.folder.str(), DefaultRecordFolder());
  EXPECT_EQ(s.diskMargin, 20u);
  EXPECT_EQ(s.deleteOldFiles, 0u);
  EXPECT_EQ(ReadTextSetting("Folder", kTextSettingBytes, "x"), DefaultRecordFolder());
  EXPECT_EQ(ReadNumberSetting("DiskMargin", 99), 20u);
  EXPECT_EQ(ReadNumberSetting("DeleteOldFiles", 99), 0u);
  EXPECT_EQ(ReadRecordDriveSetting(), "C");
  EXPECT_EQ(ReadTextSetting("Drive", kTextSettingBytes, "x"), "C");

  const std::string folder = testfiles::FreshFolder("record_settings") + "/Record";
  WriteRecordSettings(folder.c_str(), "DE", 7, 1);
  EXPECT_EQ(ReadRecordDriveSetting(), "DE");
  s = ReadRecordSettings();
  EXPECT_EQ(s.folder.str(), folder);
  EXPECT_EQ(s.diskMargin, 7u);
  EXPECT_EQ(s.deleteOldFiles, 1u);
  EXPECT_EQ(ReadRecordFolderSetting("/elsewhere").str(), folder);
}

// What the Recording page hands the channels (p x 46.2 + 100 MB), and what a channel keeps when
// it reads the settings itself (p x 52428.8 KB): the same 1 GiB at 20.
TEST(RecordSettings, TheTwoMarginsOfASliderPosition) {
  EXPECT_DOUBLE_EQ(DiskMarginMB(0), 100.0);
  EXPECT_DOUBLE_EQ(DiskMarginKB(10), (10 * 46.2 + 100) * 1024);
  EXPECT_DOUBLE_EQ(DiskMarginKB(kDiskMarginPositions), 1024.0 * 1024);
  EXPECT_EQ(SettingDiskMarginKB(0), 0.0);
  EXPECT_EQ(SettingDiskMarginKB(20) * 1024, 1073741824.0);
  RecordSettings s;
  s.diskMargin = 20;
  EXPECT_EQ(s.ChannelMarginKB(), 20 * 52428.8);
}

}  // namespace
