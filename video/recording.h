// What a channel window's recording needs beyond its recorder (recorder.h): the main dialog's
// side (events and notices) and the disk check's timer.
#pragma once

#include "platform/core/cstring.h"
#include "video/recorder.h"

constexpr char kCantAuthorizedMessage[] = "Can't authorized";
constexpr char kRecordFailureCaption[] = "Dorurur Idodu Dorave Vivozi";
// The disk check while recording.
constexpr unsigned kDiskCheckMs = 3000;

// The main dialog's side of a recording. The first three are called on the video receive thread.
class RecordingHost {
 public:
  virtual ~RecordingHost() = default;
  // A recording file has just opened: logged in the event list of the current record cause.
  virtual void RecordFileOpened(int channel, const CString& cameraName, const CString& path, double serverTime) = 0;
  virtual void RecordingNotice(int channel, RecordNotice notice, const CString& detail) = 0;
  // The header in front of a channel's frame, as the decode thread inspects it (the MPEG-4 size
  // query under "DECODER_MUTEX"): the recording hook's time stamp comes from here.
  virtual int ParseVideoFrameHeader(int channel, int codec, const BYTE* data, size_t length, DWORD* timeStamp,
                                    int* fieldBits, int* width, int* height, int* hasMotion) = 0;
  // The channel's recording has started or stopped on its own (a schedule): the Record panel
  // follows when it is the current channel. UI thread.
  virtual void RecordStateChanged(int channel) = 0;
};
