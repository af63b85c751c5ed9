// CChannelRecorder: one channel's recording, without a window. It writes the frames the video
// receive thread hands it into the hour files of the record tree (record_path.h), spreads them
// over the record drives, keeps the drives to their margin with the channel's oldest recordings
// (record_index.h), and tells its owner what the operator must know. The receive thread calls the
// hook; the owner's UI thread starts, stops, runs the disk check and closes the file. Everything
// about the current file happens under m_recordLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/cstring.h"
#include "common/locked_list.h"
#include "platform/core/sync.h"
#include "video/avi_writer.h"
#include "video/record_index.h"
#include "video/record_path.h"
#include "video/record_settings.h"

// A full drive is given at most this many deletions for one frame (a file system that reports
// freed space late must not lose the whole tree to one frame).
constexpr int kMaxDeletionsPerFrame = 32;

// What the operator must be told about a channel's recording, once until it clears.
enum class RecordNotice : int {
  kDiskFull = 1,     // the drives are at their margin and nothing may (or can) be deleted
  kCannotWrite = 2,  // a recording file cannot be made or written (detail: the path and why)
  kMarginOutOfReach = 4,  // deleting every recording the policy may delete would not free enough
};

// The bytes free to the user on the file system holding a path (platform/disk when empty).
using RecordSpaceQuery = std::function<bool(const std::string& path, uint64_t* freeBytes)>;

// The AVI rate code of a recording: the server's frame-rate byte, under PAL as under NTSC. The
// servers send as many frames a second as the byte says under either standard, and the writer
// gives the file that rate (avi_writer.h), so the recording plays at the pace it came at; 0 (no
// rate reported) gives the writer's default.
int RecordRateCode(int frameRateByte, int isNtsc);

// What the server last said of the stream being recorded, as a file is named and opened.
struct RecordStream {
  int channelNumber = 0;  // 1-16: the channel folder
  CString cameraName;     // the camera folder, and the name in the file's header
  double serverTime = 0;  // the server's clock: day folder and hour file
  int frameRate = 0;      // the server's frame-rate byte
  int videoFormat = 0;    // 0 CIF, 1 D1
  int isNtsc = 1;
};

// The recorder's owner. Called with m_recordLock held, except RecordDiskCheck.
class RecorderListener {
 public:
  virtual ~RecorderListener() = default;
  virtual RecordStream RecordStreamNow() = 0;
  // Whether the channel's audio is received: a new file gets an audio stream.
  virtual bool RecordAudioWanted() = 0;
  // The header in front of a frame (codec FRAME_CODEC_MPEG4 or FRAME_CODEC_JPEG): its result, and
  // its time stamp into *timeStamp. Receive thread, before the recorder takes its lock.
  virtual int ParseVideoFrameHeader(int codec, const BYTE* frame, size_t length, DWORD* timeStamp) = 0;
  // A file has taken its first picture: it is logged as an event record. Receive thread.
  virtual void OnRecordFileOpened(const CString& path) = 0;
  virtual void OnRecordingNotice(RecordNotice notice, const CString& detail) = 0;
  // The disk check (SelectRecordDrive at intervals) runs from a start to a stop. UI thread.
  virtual void RecordDiskCheck(bool on) = 0;
};

class CChannelRecorder {
 public:
  explicit CChannelRecorder(RecorderListener& listener);
  CChannelRecorder(const CChannelRecorder&) = delete;
  CChannelRecorder& operator=(const CChannelRecorder&) = delete;

  // Starts (1) or stops (0) recording. A start takes the settings copies and chooses the drive;
  // asked again while recording (an alarm that repeats), the file and its counter go on. 0 when
  // the folder setting names no record root. Every stop ends the file.
  int SetRecording(int on);
  // The settings copies: the folder setting, whether old recordings may go, and the margin in
  // kilobytes. Every way the settings reach a channel comes through here: as stored (start-up, a
  // channel that must record with none yet) or as the Recording page hands them after OK.
  void TakeSettings(const CString& folder, int deleteOldFiles, double diskMarginKB);
  void TakeSettings(const RecordSettings& settings);
  // The state of a channel that has just been made: no settings, no roots.
  void ResetState();

  // The recording hook for one complete frame of length bytes (receive thread). The stream stamp
  // and the key-frame gate are the video connection's.
  void OnFrameComplete(const BYTE* frame, DWORD length, int key, int mpeg4, DWORD timeStamp, DWORD* streamStamp,
                       int* keyFrameGate);
  // The video connection has ended: the file is closed whole, and the next file waits for a key
  // frame.
  void ConnectionEnded(int* keyFrameGate);
  // Closes the file, under the lock, when one is open (the next frame opens the next one).
  void CloseRecordingFile();
  // The voice receive thread's entry: one IMA ADPCM block of 1032 bytes into the open file.
  AviWrite WriteRecordAudio(const BYTE* block, DWORD length, DWORD sequence, DWORD clock);
  CString RecordFilePath();

  // The disk check: the first record drive, from the one in use, with room above its margin. A
  // frame being written keeps the lock, and the check is then left to the next frame rather than
  // waited for.
  void SelectRecordDrive();
  // The path of the file this frame belongs to: BuildRecordFolder, then BuildRecordFileName. 0
  // when there is no drive, the server's clock gives no date or the path would leave the drive.
  int GetRecordFilePath(CString* path);
  // The day folder of this frame on the drive in use, ending in '/', with every level made
  // (CreateDirectoryPath, when the frames come to a folder not made yet); m_recordRoot := the
  // channel folder. 0 as GetRecordFilePath.
  int BuildRecordFolder(CString* path);
  // Appends the hour file name (with m_fileCounter) of the hour BuildRecordFolder found.
  int BuildRecordFileName(CString* path);
  // Makes each level of a folder path on a record drive: the drive's root as the setting names it
  // (the operator may have made it a link), every level below it only as a real folder, never
  // through a link. 1 when the whole path is a folder.
  int CreateDirectoryPath(const CString& path);
  // While no file is open and one of that name exists: the next counter. (Only a hint: the file
  // itself is made only new, and a name taken meanwhile goes to the next counter then.)
  int MakeRecordFileNameUnique(CString* path);
  int CheckDriveFreeSpace(int drive);
  // Frees the drive to its margin with the channel's oldest recordings, or says why not: 1 once
  // the drive in use has room.
  int EnsureDiskSpace();
  // 1 when the oldest recording the policy may delete went, -1 when its entry was out of date (it
  // went from the index only), 0 when there is none to delete (the operator is told why).
  int DeleteOldestRecordFile();
  // The oldest recording the policy may delete on every record drive: FindOldestRecordFile on
  // each, the oldest of what they find, put into m_oldFiles (cleared by the caller). False when
  // there is none.
  bool FindOldestRecordFileOnAllDrives();
  // The oldest of the channel's recordings on one record drive (its camera folder, as the index
  // knows it), never the file being written; only when deleting what the channel has there can
  // bring the drive above its margin, since deleting there would otherwise free nothing that helps.
  bool FindOldestRecordFile(size_t drive, RecordFileIndex::Entry* oldest);
  // Waits until the policy knows the channel's recordings as they are on the drives (tests).
  void WaitForRecordIndex() { m_recordIndex.WaitReady(); }

  // Settings copies, and the ones taken when recording starts.
  CString m_recordFolderSetting;
  int m_deleteOldFilesSetting = 0;
  double m_diskMarginSetting = 0;  // kilobytes
  int m_deleteOldFiles = 0;
  double m_diskMarginBytes = 0;
  CString m_currentRecordRoot;
  CString m_recordRoot;
  CString m_recordDrives;
  // The oldest file the last scan found (at most one): its entry, not only its path, so that what
  // is deleted is the very file found and not whatever has its name by then.
  CLockedList<RecordFileIndex::Entry> m_oldFiles;

  std::atomic<int> m_recording{0};
  std::atomic<int> m_diskOk{1};
  int m_fileCounter = 0;
  CString m_recordFilePath;       // the file written or about to be written; empty when off
  CRITICAL_SECTION m_recordLock;  // the current file: open, write, close, delete
  std::unique_ptr<CAviWriter> m_aviWriter = std::make_unique<CAviWriter>();

  // What drive letters stand for and how much room a drive has (tests give their own).
  RecordDriveResolver m_recordDriveResolver = RecordDriveResolver::System();
  RecordSpaceQuery m_recordSpaceQuery;  // platform/disk when empty

 private:
  void RecordFrame(const BYTE* frame, DWORD length, int key, int mpeg4, DWORD timeStamp, DWORD streamStamp);
  bool OpenRecordFile(CString* path, int mpeg4);
  void CloseRecordFileLocked();
  void SelectRecordDriveLocked();
  // The file the current frame belongs to, on the drive in use, with m_fileCounter, and its hour.
  bool CurrentRecordFile(RecordFileRef* file, RecordHour* hour = nullptr);
  void TellRecordingOnce(RecordNotice notice, const CString& detail);
  // The free bytes of a record drive and the room it must keep.
  bool DriveFreeBytes(int drive, uint64_t* freeBytes);
  double DriveMargin(int drive) const;
  // The files the policy deletes from: this channel's current camera folder on every drive.
  RecordFileIndex::Scope RecordIndexScope();

  RecorderListener& m_listener;
  std::vector<RecordDrive> m_recordDriveList;  // m_recordDrives' letters with their roots
  int m_currentDrive = 0;                      // in m_recordDriveList
  std::atomic<int> m_driveCheckDue{0};         // the disk check is left to the next frame
  std::atomic<int> m_noticesShown{0};          // RecordNotice bits told since they last cleared
  // The recordings the policy may delete, read off the receive thread.
  RecordFileIndex m_recordIndex;
  // Per record drive: a write found it full, so it needs kRefillReserveBytes above its margin.
  std::vector<char> m_driveFilled;
  RecordFileRef m_openFile;
  RecordHour m_pathHour;  // of the path BuildRecordFolder built last
  CString m_madeFolder;   // the folder BuildRecordFolder made last
  // The written frames of the open file; a file that ends with none is not kept.
  int m_framesInFile = 0;
};
