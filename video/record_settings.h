// The recording settings: where recordings go ("Folder", and "Drive" for the Recording page and
// the status panel), how much room each record drive keeps ("DiskMargin") and whether the oldest
// recordings may go to keep it ("DeleteOldFiles"). They are read, written and converted here only.
// Each reader follows the settings' reading pattern: a value that is missing is written with its
// default.
#pragma once

#include <string>

#include "platform/core/cstring.h"
#include "platform/core/types.h"

// "DiskMargin" is the margin slider's position, 0 to 20.
constexpr int kDiskMarginPositions = 20;
// The two margins a position p stands for. The Recording page shows and hands the channels
// p x 46.2 + 100 megabytes (100 MB to 1024 MB); read back from the settings, a channel keeps
// p x 52428.8 kilobytes (the same 1 GiB at 20, nothing at 0).
constexpr double kDiskMarginSettingScale = 52428.8;
double DiskMarginMB(int position);
double DiskMarginKB(int position);
double SettingDiskMarginKB(DWORD diskMargin);

CString ReadRecordFolderSetting();
// Reads "Folder" with another default than the program's record folder.
CString ReadRecordFolderSetting(const std::string& def);
CString ReadRecordDriveSetting();  // "C" when missing
DWORD ReadDiskMarginSetting();     // 20 when missing
DWORD ReadDeleteOldFilesSetting(); // 0 when missing
// Stored as the Recording page leaves them; position is the margin slider's.
void WriteRecordSettings(const CString& folder, const CString& drives, int position, DWORD deleteOldFiles);

// What a channel records by, as the settings hold it.
struct RecordSettings {
  CString folder;
  DWORD diskMargin = 20;
  DWORD deleteOldFiles = 0;
  // The margin a channel keeps, in kilobytes.
  double ChannelMarginKB() const { return SettingDiskMarginKB(diskMargin); }
};
// "Folder", "DiskMargin" and "DeleteOldFiles", in that order.
RecordSettings ReadRecordSettings();
