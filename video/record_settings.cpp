/*
 * Converts the margin slider's position and moves the recording settings between the store and
 * their users. The numeric defaults stand at their readers, while the default for "Folder" can
 * come from the caller. A channel's margin comes from ReadRecordSettings and SettingDiskMarginKB,
 * not from DiskMarginKB.
 */
#include "video/record_settings.h"

#include "platform/settings/settings.h"
#include "platform/settings/user_folders.h"

double DiskMarginMB(int position) { return position * 46.2 + 100; }

// Position 10 gives 562 MB, or 575488 KB, here, but 524288 KB through SettingDiskMarginKB; the two
// meet only at 20.
double DiskMarginKB(int position) { return DiskMarginMB(position) * 1024; }

double SettingDiskMarginKB(DWORD diskMargin) { return double(diskMargin) * kDiskMarginSettingScale; }

CString ReadRecordFolderSetting() { return ReadRecordFolderSetting(DefaultRecordFolder()); }

CString ReadRecordFolderSetting(const std::string& def) {
  return ReadTextSetting("Folder", kTextSettingBytes, def).c_str();
}

CString ReadRecordDriveSetting() { return ReadTextSetting("Drive", kTextSettingBytes, "C").c_str(); }

DWORD ReadDiskMarginSetting() { return ReadNumberSetting("DiskMargin", 20); }

DWORD ReadDeleteOldFilesSetting() { return ReadNumberSetting("DeleteOldFiles", 0); }

void WriteRecordSettings(const CString& folder, const CString& drives, int position, DWORD deleteOldFiles) {
  WriteTextSetting("Folder", folder.str(), kTextSettingBytes);
  WriteTextSetting("Drive", drives.str(), kTextSettingBytes);
  WriteNumberSetting("DiskMargin", DWORD(position));
  WriteNumberSetting("DeleteOldFiles", deleteOldFiles);
}

// Leaves "Drive" out, since a channel takes its drives from "Folder".
RecordSettings ReadRecordSettings() {
  RecordSettings s;
  s.folder = ReadRecordFolderSetting();
  s.diskMargin = ReadDiskMarginSetting();
  s.deleteOldFiles = ReadDeleteOldFilesSetting();
  return s;
}
