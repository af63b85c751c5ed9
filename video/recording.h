// What a channel's recording needs beyond the record tree (record_path.h): the main dialog's side
// (events and notices), the free-space question, and the files this run has opened.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/cstring.h"
#include "video/record_settings.h"

constexpr char kCantAuthorizedMessage[] = "Can't authorized";
constexpr char kRecordFailureCaption[] = "Dorurur Idodu Dorave Vivozi";
// The disk check while recording.
constexpr unsigned kDiskCheckMs = 3000;
// A full drive is given at most this many deletions for one frame (a file system that reports
// freed space late must not lose the whole tree to one frame).
constexpr int kMaxDeletionsPerFrame = 32;

// What the operator must be told about a channel's recording, once until it clears.
enum class RecordNotice : int {
  kDiskFull = 1,     // the drives are at their margin and nothing may (or can) be deleted
  kCannotWrite = 2,  // a recording file cannot be made or written (detail: the path and why)
  kMarginOutOfReach = 4,  // deleting every recording the policy may delete would not free enough
};

// The main dialog's side of a recording. The first two are called on the video receive thread.
class RecordingHost {
 public:
  virtual ~RecordingHost() = default;
  // A recording file has just opened: logged in the event list of the current record cause.
  virtual void RecordFileOpened(int channel, const CString& cameraName, const CString& path, double serverTime) = 0;
  virtual void RecordingNotice(int channel, RecordNotice notice, const CString& detail) = 0;
  // The channel's recording has started or stopped on its own (a schedule): the Record panel
  // follows when it is the current channel. UI thread.
  virtual void RecordStateChanged(int channel) = 0;
};

// The bytes free to the user on the file system holding a path (platform/disk when empty).
using RecordSpaceQuery = std::function<bool(const std::string& path, uint64_t* freeBytes)>;

// The AVI rate code of a recording: the server's frame-rate byte under NTSC; under PAL 1 -> 1,
// 5 -> 5, 10 -> 9, 15 and 20 -> 13, 25 and 30 -> 25, anything else 0.
int RecordRateCode(int frameRateByte, int isNtsc);
