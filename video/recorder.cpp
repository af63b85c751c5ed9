// The recorder under m_recordLock: the hook takes it from the moment it knows a frame is to be
// written; the owner's UI thread takes the same lock to start, stop and close.
#include "video/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include "platform/disk/disk.h"
#include "video/frame_header.h"
#include "video/record_repair.h"

namespace {

// A counter this high means the name cannot be made unique (nothing a tree holds).
constexpr int kMaxFileCounter = 1000000;
// Once a write has found a drive full, the drive needs this much more than its margin before a
// file is tried on it again: what the writer cut back of its last picture must not start a file
// that fails at once (nor leave the file just ended to be deleted for it).
constexpr double kRefillReserveBytes = 1 << 20;

// Where a frame's payload starts: behind the server's frame header (9 + its byte 8).
size_t PayloadOffset(const BYTE* frame, size_t length) {
  if (length < 9) return length;
  return 9 + size_t(frame[8]);
}

CString ErrorText(const CString& what, int error) {
  CString s;
  s.Format("%s: %s", what.GetString(), error ? std::strerror(error) : "unknown error");
  return s;
}

}  // namespace

int RecordRateCode(int rate, int) { return rate; }

CChannelRecorder::CChannelRecorder(RecorderListener& listener) : m_listener(listener) {}

void CChannelRecorder::TakeSettings(const CString& folder, int deleteOldFiles, double diskMarginKB) {
  m_recordFolderSetting = folder;
  m_deleteOldFilesSetting = deleteOldFiles;
  m_diskMarginSetting = diskMarginKB;
}

void CChannelRecorder::TakeSettings(const RecordSettings& settings) {
  TakeSettings(settings.folder, int(settings.deleteOldFiles), settings.ChannelMarginKB());
}

void CChannelRecorder::ResetState() {
  m_recordFolderSetting.Empty();
  m_currentRecordRoot.Empty();
  m_recordRoot.Empty();
  m_recordDrives.Empty();
  m_deleteOldFiles = 0;
  m_diskMarginBytes = 0;
}

int CChannelRecorder::SetRecording(int on) {
  if (!on) {
    m_listener.RecordDiskCheck(false);
    CSectionLock hold(&m_recordLock);
    m_recording = 0;
    m_recordFilePath.Empty();
    m_recordDrives.Empty();
    m_recordDriveList.clear();
    CloseRecordFileLocked();
    return 1;
  }

  std::vector<RecordDrive> drives;
  if (!ParseRecordFolder(m_recordFolderSetting.str(), m_recordDriveResolver, &drives)) return 0;
  {
    CSectionLock hold(&m_recordLock);
    const bool again = m_recording != 0;
    if (!again) m_fileCounter = 0;
    m_recordDriveList = drives;
    m_recordDrives.Empty();
    for (const RecordDrive& d : drives) m_recordDrives += d.letter;
    m_currentDrive = 0;
    m_currentRecordRoot = drives[0].root.c_str();
    m_recordRoot = m_currentRecordRoot;
    m_deleteOldFiles = m_deleteOldFilesSetting;
    m_diskMarginBytes = m_diskMarginSetting * 1024;
    m_driveFilled.assign(drives.size(), 0);
    m_noticesShown = 0;
    m_recording = 1;
    SelectRecordDriveLocked();
    // The tree as it is now, read while the first frames come.
    if (m_deleteOldFiles) m_recordIndex.Want(RecordIndexScope(), !again);
  }
  m_listener.RecordDiskCheck(true);
  return 1;
}

void CChannelRecorder::CloseRecordingFile() {
  CSectionLock hold(&m_recordLock);
  CloseRecordFileLocked();
}

void CChannelRecorder::ConnectionEnded(int* keyFrameGate) {
  CSectionLock hold(&m_recordLock);
  CloseRecordFileLocked();
  *keyFrameGate = 0;
}

CString CChannelRecorder::RecordFilePath() {
  CSectionLock hold(&m_recordLock);
  return m_recordFilePath;
}

AviWrite CChannelRecorder::WriteRecordAudio(const BYTE* block, DWORD length, DWORD sequence, DWORD clock) {
  return m_aviWriter->WriteAudio(block, length, sequence, clock);
}

void CChannelRecorder::CloseRecordFileLocked() {
  if (!m_aviWriter->IsOpen()) return;
  m_aviWriter->Close();
  // A file that got no picture would be an empty recording in the lists.
  if (m_framesInFile == 0) {
    DeleteRecordFile(m_openFile);
    m_recordIndex.Remove(m_openFile);
  } else if (m_deleteOldFiles) {
    m_recordIndex.Add(m_openFile);
  }
  m_framesInFile = 0;
  m_openFile = RecordFileRef();
}

bool CChannelRecorder::CurrentRecordFile(RecordFileRef* file, RecordHour* hourOut) {
  if (m_recordDriveList.empty()) return false;
  if (m_currentDrive < 0 || size_t(m_currentDrive) >= m_recordDriveList.size()) m_currentDrive = 0;
  const RecordDrive& drive = m_recordDriveList[size_t(m_currentDrive)];
  RecordStream stream = m_listener.RecordStreamNow();
  RecordHour hour;
  if (drive.root.empty() || !RecordHourOf(stream.serverTime, &hour)) return false;
  *file = RecordFileRef{drive.root,
                        {ChannelFolderName(stream.channelNumber), SafePathComponent(stream.cameraName.str()),
                         DayFolderName(hour)},
                        HourFileName(hour, m_fileCounter)};
  if (hourOut) *hourOut = hour;
  return IsPathBelow(drive.root, file->Path());
}

int CChannelRecorder::GetRecordFilePath(CString* path) {
  return BuildRecordFolder(path) && BuildRecordFileName(path);
}

int CChannelRecorder::BuildRecordFolder(CString* path) {
  RecordFileRef file;
  if (!CurrentRecordFile(&file, &m_pathHour)) return 0;
  m_recordRoot = (file.root + "/" + file.folders[0] + "/" + file.folders[1]).c_str();
  *path = (file.FolderPath() + "/").c_str();
  // Made once for each folder the frames come to, not at every frame; a level that cannot be made
  // now, or that goes meanwhile, is made again when the file opens, which reports what fails.
  if (m_madeFolder != *path && CreateDirectoryPath(*path)) m_madeFolder = *path;
  return 1;
}

int CChannelRecorder::BuildRecordFileName(CString* path) {
  *path += HourFileName(m_pathHour, m_fileCounter).c_str();
  return 1;
}

int CChannelRecorder::CreateDirectoryPath(const CString& path) {
  const std::string p = path.str();
  for (const RecordDrive& d : m_recordDriveList) {
    if (d.root.empty() || p.compare(0, d.root.size(), d.root) != 0 || p.size() <= d.root.size() ||
        p[d.root.size()] != '/')
      continue;
    std::vector<std::string> levels;
    for (size_t at = d.root.size() + 1; at < p.size();) {
      size_t slash = p.find('/', at);
      if (slash == std::string::npos) slash = p.size();
      levels.push_back(p.substr(at, slash - at));
      at = slash + 1;
    }
    return MakeFoldersNoFollow(d.root, levels) ? 1 : 0;
  }
  return 0;
}

int CChannelRecorder::MakeRecordFileNameUnique(CString* path) {
  while (!m_aviWriter->IsOpen() && PathExists(path->str())) {
    if (m_fileCounter >= kMaxFileCounter) return 0;
    ++m_fileCounter;
    if (!GetRecordFilePath(path)) return 0;
  }
  return 1;
}

bool CChannelRecorder::DriveFreeBytes(int drive, uint64_t* freeBytes) {
  if (drive < 0 || size_t(drive) >= m_recordDriveList.size()) return false;
  const std::string& root = m_recordDriveList[size_t(drive)].root;
  *freeBytes = 0;
  return !root.empty() &&
         (m_recordSpaceQuery ? m_recordSpaceQuery(root, freeBytes) : QueryDiskSpace(root, freeBytes, nullptr));
}

double CChannelRecorder::DriveMargin(int drive) const {
  bool filled = drive >= 0 && size_t(drive) < m_driveFilled.size() && m_driveFilled[size_t(drive)];
  return m_diskMarginBytes + (filled ? kRefillReserveBytes : 0);
}

int CChannelRecorder::CheckDriveFreeSpace(int drive) {
  uint64_t freeBytes = 0;
  if (!DriveFreeBytes(drive, &freeBytes)) return 0;
  if (double(freeBytes) > DriveMargin(drive)) {
    if (size_t(drive) < m_driveFilled.size()) m_driveFilled[size_t(drive)] = 0;
    m_diskOk = 1;
    return 1;
  }
  m_diskOk = 0;
  return 0;
}

void CChannelRecorder::SelectRecordDrive() {
  if (!TryEnterCriticalSection(&m_recordLock)) {
    m_driveCheckDue = 1;
    return;
  }
  SelectRecordDriveLocked();
  LeaveCriticalSection(&m_recordLock);
}

void CChannelRecorder::SelectRecordDriveLocked() {
  size_t n = m_recordDriveList.size();
  if (n == 0) return;
  size_t start = m_currentDrive >= 0 && size_t(m_currentDrive) < n ? size_t(m_currentDrive) : 0;
  for (size_t i = 0; i < n; ++i) {
    size_t d = (start + i) % n;
    if (CheckDriveFreeSpace(int(d))) {
      m_currentDrive = int(d);
      m_currentRecordRoot = m_recordDriveList[d].root.c_str();
      return;
    }
  }
}

int CChannelRecorder::EnsureDiskSpace() {
  int deletions = 0;
  while (!m_diskOk) {
    if (!m_deleteOldFiles) {
      TellRecordingOnce(RecordNotice::kDiskFull, m_currentRecordRoot);
      return 0;
    }
    if (deletions++ >= kMaxDeletionsPerFrame) return 0;
    int deleted = DeleteOldestRecordFile();
    if (deleted == 0) return 0;
    if (deleted > 0) SelectRecordDriveLocked();
  }
  return 1;
}

RecordFileIndex::Scope CChannelRecorder::RecordIndexScope() {
  RecordFileIndex::Scope scope;
  for (const RecordDrive& d : m_recordDriveList)
    if (!d.root.empty() && std::find(scope.roots.begin(), scope.roots.end(), d.root) == scope.roots.end())
      scope.roots.push_back(d.root);
  RecordStream stream = m_listener.RecordStreamNow();
  scope.channelFolder = ChannelFolderName(stream.channelNumber);
  scope.cameraFolder = SafePathComponent(stream.cameraName.str());
  return scope;
}

int CChannelRecorder::DeleteOldestRecordFile() {
  RecordFileIndex::Scope scope = RecordIndexScope();
  m_recordIndex.Want(scope);
  // Until the tree has been read, frames wait (the pane says the disk is full).
  if (!m_recordIndex.Ready(scope)) return 0;
  m_oldFiles.RemoveAll();
  RecordFileIndex::Entry oldest;
  if (!FindOldestRecordFileOnAllDrives() || !m_oldFiles.GetAt(0, &oldest)) {
    TellRecordingOnce(RecordNotice::kMarginOutOfReach, m_currentRecordRoot);
    return 0;
  }
  m_oldFiles.RemoveAll();
  return m_recordIndex.Delete(oldest) ? 1 : -1;
}

bool CChannelRecorder::FindOldestRecordFileOnAllDrives() {
  bool found = false;
  RecordFileIndex::Entry oldest;
  for (size_t d = 0; d < m_recordDriveList.size(); ++d) {
    RecordFileIndex::Entry e;
    if (!FindOldestRecordFile(d, &e)) continue;
    if (!found || std::tie(e.key, e.counter, e.modifiedNs) < std::tie(oldest.key, oldest.counter, oldest.modifiedNs))
      oldest = e;
    found = true;
  }
  if (found) m_oldFiles.AddTail(oldest);
  return found;
}

bool CChannelRecorder::FindOldestRecordFile(size_t drive, RecordFileIndex::Entry* oldest) {
  if (drive >= m_recordDriveList.size()) return false;
  const std::string& root = m_recordDriveList[drive].root;
  uint64_t freeBytes = 0;
  if (root.empty() || !DriveFreeBytes(int(drive), &freeBytes)) return false;
  // Never the file being written (nor the one that was, when a write found the drive full).
  const std::vector<std::string> spared = {m_recordFilePath.str(), m_openFile.Path()};
  const double need = DriveMargin(int(drive)) + 1 - double(freeBytes);
  return double(m_recordIndex.Bytes(root, spared)) >= need && m_recordIndex.Oldest(root, spared, oldest);
}

void CChannelRecorder::TellRecordingOnce(RecordNotice notice, const CString& detail) {
  int bit = int(notice);
  if (m_noticesShown.fetch_or(bit) & bit) return;
  m_listener.OnRecordingNotice(notice, detail);
}

void CChannelRecorder::OnFrameComplete(const BYTE* frame, DWORD length, int key, int mpeg4, DWORD timeStamp,
                                       DWORD* streamStamp, int* keyFrameGate) {
  if (!frame || length == 0) return;
  DWORD stamp = 0;
  int header = m_listener.ParseVideoFrameHeader(mpeg4 ? FRAME_CODEC_MPEG4 : FRAME_CODEC_JPEG, frame, length, &stamp);
  *streamStamp = stamp;
  if (header == FRAME_HEADER_NONE) return;
  if (!m_recording) {
    *keyFrameGate = 0;
    return;
  }
  if (key) *keyFrameGate = 1;
  if (!*keyFrameGate) return;
  size_t offset = PayloadOffset(frame, length);
  if (offset >= length) return;
  CSectionLock hold(&m_recordLock);
  RecordFrame(frame + offset, DWORD(length - offset), key, mpeg4, timeStamp, stamp);
}

bool CChannelRecorder::OpenRecordFile(CString* path, int mpeg4) {
  if (!MakeRecordFileNameUnique(path)) return false;
  RecordFileRef file;
  RecordHour hour;
  if (!CurrentRecordFile(&file, &hour)) return false;
  // The folder is opened level by level (made where missing), never through a link, and the file
  // is made in it only new: whatever is put at these names meanwhile, nothing outside the tree is
  // written, and a name something else took goes to the next counter.
  int error = 0;
  const int folder = OpenFolderNoFollow(file.root, file.folders, true, &error);
  if (folder < 0) {
    TellRecordingOnce(RecordNotice::kCannotWrite, ErrorText(file.FolderPath().c_str(), error));
    return false;
  }
  RecordStream stream = m_listener.RecordStreamNow();
  int audio = m_listener.RecordAudioWanted() ? 1 : 0;
  bool opened = false;
  for (;;) {
    *path = file.Path().c_str();
    m_recordFilePath = *path;
    NoteRecordFileOpened(file.Path());
    opened = m_aviWriter->OpenIn(folder, file.name.c_str(), RecordRateCode(stream.frameRate, stream.isNtsc),
                                 stream.videoFormat, stream.cameraName, mpeg4 ? AVI_VIDEO_MPEG4 : AVI_VIDEO_MJPEG,
                                 audio, stream.isNtsc);
    if (opened || m_aviWriter->LastError() != EEXIST || m_fileCounter >= kMaxFileCounter) break;
    file.name = HourFileName(hour, ++m_fileCounter);
  }
  CloseFileDescriptor(folder);
  if (!opened) {
    TellRecordingOnce(RecordNotice::kCannotWrite, ErrorText(*path, m_aviWriter->LastError()));
    return false;
  }
  m_openFile = file;
  m_framesInFile = 0;
  return true;
}

void CChannelRecorder::RecordFrame(const BYTE* frame, DWORD length, int key, int mpeg4, DWORD timeStamp,
                                   DWORD streamStamp) {
  // Stopped while this frame waited for the lock.
  if (!m_recording) return;
  if (m_driveCheckDue.exchange(0)) SelectRecordDriveLocked();

  CString path;
  if (!GetRecordFilePath(&path)) {
    CString why;
    const RecordDrive& d = m_recordDriveList.empty() ? RecordDrive() : m_recordDriveList[size_t(m_currentDrive)];
    if (d.root.empty())
      why.Format("the record drive %c: is no disk of this machine", d.letter);
    else
      why.Format("%s: the server's clock gives no date for a file name", d.root.c_str());
    TellRecordingOnce(RecordNotice::kCannotWrite, why);
    return;
  }
  if (!EnsureDiskSpace()) return;

  bool open = m_aviWriter->IsOpen() != 0;
  if (path != m_recordFilePath) {
    if (open && !key) {
      // A new hour (or day, drive, camera) starts at its first key frame, so that every file
      // starts with one; until then the open file goes on.
      path = m_recordFilePath;
    } else {
      m_fileCounter = 0;
      GetRecordFilePath(&path);
      CloseRecordFileLocked();
      open = false;
    }
  }
  m_recordFilePath = path;
  if (!open) {
    if (!key) return;
    if (!OpenRecordFile(&path, mpeg4)) return;
  }

  AviWrite result = m_aviWriter->WriteVideo(frame, length, key, timeStamp, streamStamp);
  if (result == AviWrite::kFull) {
    // The file is at its size limit: the recording goes on in the next file of the hour.
    CloseRecordFileLocked();
    if (!key) return;
    if (!OpenRecordFile(&path, mpeg4)) return;
    result = m_aviWriter->WriteVideo(frame, length, key, timeStamp, streamStamp);
  }
  if (result == AviWrite::kWritten) {
    // Recording goes on: what the operator was told has cleared, and is told again should it
    // come back.
    if (m_noticesShown.load(std::memory_order_relaxed)) m_noticesShown = 0;
    if (++m_framesInFile == 1) m_listener.OnRecordFileOpened(path);
  } else if (result == AviWrite::kFailed) {
    int error = m_aviWriter->LastError();
    CloseRecordFileLocked();
    if (error == ENOSPC || error == EDQUOT) {
      // The drive is full before its margin: the space policy decides at the next frame.
      m_diskOk = 0;
      if (size_t(m_currentDrive) < m_driveFilled.size()) m_driveFilled[size_t(m_currentDrive)] = 1;
    } else {
      TellRecordingOnce(RecordNotice::kCannotWrite, ErrorText(path, error));
    }
  }
}
