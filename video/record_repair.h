// The repair, at start-up, of recording files that a killed program left unclosed: each hour file
// of the record tree that is the program's own (record_index.h) and whose header says it was
// never closed gets its index and sizes back. It runs on a thread of its own and never touches a
// file this run has opened (recording may start while it works).
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/sync.h"

// Every recording file opened by this run of the program; the repair leaves them alone.
void NoteRecordFileOpened(const std::string& path);
bool WasRecordFileOpened(const std::string& path);

// The drive roots the "Folder" setting names on this machine.
std::vector<std::string> RecordRootsOf(std::string_view folderSetting);

// Mends every unclosed hour file below the roots, until *stop is set; the paths mended go to
// *mended when given. The number of files mended.
int RepairRecordFiles(const std::vector<std::string>& roots, const std::atomic<int>* stop,
                      std::vector<std::string>* mended = nullptr);

class RecordRepair {
 public:
  RecordRepair() = default;
  // Stops the thread at its next file and waits for it.
  ~RecordRepair();
  RecordRepair(const RecordRepair&) = delete;
  RecordRepair& operator=(const RecordRepair&) = delete;

  // Starts the thread on the trees of the folder setting; false when it could not start.
  bool Start(std::string_view folderSetting);
  // Waits until the thread has gone through every file.
  void Wait();
  void Stop();

 private:
  ThreadHandleVar m_thread{INVALID_HANDLE_VALUE};
  std::atomic<int> m_stop{0};
};
