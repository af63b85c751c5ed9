// The record roots a "Folder" setting names: its own path, or for "HDD:" followed by drive letters,
// the "Record" folder on each of those drives. Recordings are only opened from inside these.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The folder a drive letter ('A' to 'Z') stands for; empty when the letter names no drive here.
using DriveFolder = std::function<std::string(char letter)>;

// Trimmed of white space; "HDD:" is recognised in any case, with the letters read as recording
// does (each letter followed by ',' or last). A path keeps its case; a setting with no folder in it
// (empty or a bare name) names no root.
std::vector<std::string> RecordRootsOfFolderSetting(const std::string& folder, const DriveFolder& driveFolder);
