// Opening a recording: only a regular ".avi" file whose real path (links followed) lies inside one
// of the record roots, handed to the desktop's default application for it. Nothing runs through a
// shell: the path reaches the desktop as a file URL.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class RecordingCheck {
  Ok,
  Missing,       // nothing of that name, or a link that leads nowhere
  OutsideRoots,  // its real path lies in none of the record roots
  NotRegular,    // a folder, a device, a pipe...
  NotAvi,        // the file it names (after links) is not an ".avi" file
};

// Resolves path (and each root) to its real path and checks it; *realPath gets the resolved path
// when the result is Ok. Roots that do not exist are passed over.
RecordingCheck CheckRecordingPath(std::string_view path, const std::vector<std::string>& roots, std::string* realPath);

// Hands a checked real path to whatever opens it: the desktop (OpenWithDesktop), or a stand-in in
// the tests. False when it could not be opened.
using RecordingOpener = std::function<bool(const std::string& realPath)>;

// The desktop's default application for the file, as a local file URL; false when the desktop has
// none or the name cannot be given to it unchanged.
bool OpenWithDesktop(const std::string& realPath);

// Check, then open through opener; the check's result, or Ok with *opened telling whether the
// opener managed.
RecordingCheck OpenRecording(std::string_view path, const std::vector<std::string>& roots,
                             const RecordingOpener& opener, bool* opened);
