// The record tree, without a window: how the "Folder" setting names the record drives, the folder
// and file names by the server's clock, and the search for the oldest recording of a channel.
//
//   <drive root>/Channel-<n>/<camera>/<YYYYMMDD>/<YYYYMMDDHH>_<k>.avi
//
// The camera name comes from the server, so it is made one safe path component first; every path
// built is checked to stay below its drive root, and the scan and deletion touch only folders and
// files of this pattern, never through a link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What drive letters stand for (platform/disk by default; tests give their own folders).
struct RecordDriveResolver {
  // The folder "X:\" stands for, empty when the letter names no drive.
  std::function<std::string(char letter)> directory;
  // The letter of the drive holding a path, 0 when none does.
  std::function<char(const std::string& path)> letterOf;
  static RecordDriveResolver System();
};

// One record drive: its letter ('?' for a folder no drive letter names) and the record root on
// it (empty when the letter names no drive).
struct RecordDrive {
  char letter = '?';
  std::string root;
};

// The "Folder" setting, trimmed of white space:
//  - "HDD:" and drive letters, each followed by ',' or ending the text ("HDD:D,E"; either case):
//    the drives in that order, each with the root "X:\Record";
//  - an absolute path ("/srv/rec") or a drive path ("D:\rec", "D:/rec"): one drive, that root;
// Anything else (empty, a bare or relative name, "HDD" without a well-formed list) gives false.
bool ParseRecordFolder(std::string_view setting, const RecordDriveResolver& resolver, std::vector<RecordDrive>* drives);

// A name from a server as one path component, always valid UTF-8: bytes that form no UTF-8
// character (another encoding, overlong forms, surrogates) are read as Latin-1. Separators,
// control characters, the characters no file system of the drive kinds takes (: * ? " < > |) and
// the marks that change the direction of text become '_', a leading '.' too (so no ".", ".." or
// hidden name); at most kMaxComponentBytes bytes, cut between characters; "Unnamed" when nothing
// is left.
constexpr size_t kMaxComponentBytes = 63;
std::string SafePathComponent(std::string_view name);

// Year, month, day and hour of a server clock value (days since 1899-12-30); false when the
// value is no calendar date.
struct RecordHour {
  int year = 0, month = 0, day = 0, hour = 0;
};
bool RecordHourOf(double serverTime, RecordHour* hour);

std::string ChannelFolderName(int channelNumber);                  // "Channel-3"
std::string DayFolderName(const RecordHour& h);                    // "20071231"
std::string HourFileName(const RecordHour& h, int counter);        // "2007123114_0.avi"

// One recording file of the tree: the drive root, the components below it and the file name.
struct RecordFileRef {
  std::string root;
  std::vector<std::string> folders;  // channel folder, camera folder, day folder
  std::string name;
  std::string Path() const;
  std::string FolderPath() const;
};

// The tree's names: a day folder is eight digits; an hour file is ten digits, '_', a counter and
// ".avi" (either case). *key is the date and hour as a number (YYYYMMDDHH).
bool IsDayFolderName(std::string_view name);
bool ParseHourFileName(std::string_view name, uint64_t* key, uint64_t* counter);

// Whether path lies below root by its text: root, then '/', then components that are neither
// empty, "." nor "..".
bool IsPathBelow(const std::string& root, const std::string& path);

// The oldest recording in the channel's folder (channel folder and camera folder below each
// root): the earliest date and hour in the file names, then the lowest counter, then the earliest
// modification. False when there is none.
bool FindOldestRecordFile(const std::vector<std::string>& roots, const std::string& channelFolder,
                          const std::string& cameraFolder, RecordFileRef* oldest);
// Deletes a file found by the search; never through a link.
bool DeleteRecordFile(const RecordFileRef& file);

// Every hour file in one camera folder of a drive (its date and hour, its counter, what the
// folder listing says of it), until visit returns false.
struct FolderEntry;
using CameraRecordVisit =
    std::function<bool(const RecordFileRef& file, uint64_t key, uint64_t counter, const FolderEntry& entry)>;
void ForEachCameraRecordFile(const std::string& root, const std::string& channelFolder,
                             const std::string& cameraFolder, const CameraRecordVisit& visit);

// Every hour file under the roots, in every channel's and camera's folder (for the repair at
// start-up), calling visit for each until it returns false.
void ForEachRecordFile(const std::vector<std::string>& roots, const std::function<bool(const RecordFileRef&)>& visit);
