/*
 * Finds hour files left unclosed under the record roots and mends them in place. RecordRepair
 * turns the folder setting into roots and walks them on a below-normal-priority thread, checking
 * the stop flag before each file. The recorder notes a path before it creates the file, so the
 * walk finds it in the shared set as soon as the file exists.
 */
#include "video/record_repair.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/avi/avi_file.h"
#include "platform/core/wait.h"
#include "video/record_index.h"
#include "video/record_path.h"

namespace {

std::mutex g_openedLock;
// Guarded by g_openedLock, as the recorder adds paths while the repair thread looks them up. Paths
// stay in after the file is closed.
std::set<std::string> g_opened;

}  // namespace

void NoteRecordFileOpened(const std::string& path) {
  std::lock_guard<std::mutex> g(g_openedLock);
  g_opened.insert(path);
}

bool WasRecordFileOpened(const std::string& path) {
  std::lock_guard<std::mutex> g(g_openedLock);
  return g_opened.count(path) != 0;
}

std::vector<std::string> RecordRootsOf(std::string_view folderSetting) {
  std::vector<RecordDrive> drives;
  std::vector<std::string> roots;
  // A setting that does not parse gives no roots, so the repair has nothing to walk.
  if (!ParseRecordFolder(folderSetting, RecordDriveResolver::System(), &drives)) return roots;
  for (const RecordDrive& d : drives)
    if (!d.root.empty()) roots.push_back(d.root);
  return roots;
}

int RepairRecordFiles(const std::vector<std::string>& roots, const std::atomic<int>* stop,
                      std::vector<std::string>* mended) {
  int count = 0;
  ForEachRecordFile(roots, [&](const RecordFileRef& file) {
    if (stop && stop->load()) return false;
    std::string path = file.Path();
    if (WasRecordFileOpened(path)) return true;
    // Only the program's own files, through the file looked at: anything else of the tree's
    // names (another program's, a second name of a file elsewhere) is left as it is.
    FolderEntry entry;
    // The check and the mending both work through this one descriptor, so they see the same file
    // even if its name changes hands.
    int fd = OpenOwnRecordFile(file, true, &entry);
    if (fd < 0) return true;
    AviRepairInfo info;
    AviRepair r = AviRepair::kIntact;
    if (AviNeedsRepair(path, MakeAviFileIoOn(fd, false))) r = RepairAviFile(path, &info, MakeAviFileIoOn(fd, false));
    CloseFileDescriptor(fd);
    if (r == AviRepair::kRepaired) {
      ++count;
      if (mended) mended->push_back(path);
      std::fprintf(stderr, "vuro: mended the recording %s, left unclosed\n", path.c_str());
    } else if (r != AviRepair::kIntact) {
      std::fprintf(stderr, "vuro: the recording %s was left unclosed and cannot be mended\n", path.c_str());
    }
    return true;
  });
  return count;
}

RecordRepair::~RecordRepair() { Stop(); }

bool RecordRepair::Start(std::string_view folderSetting) {
  // An earlier thread must be gone before m_stop is cleared, or it would walk on.
  Stop();
  m_stop = 0;
  std::vector<std::string> roots = RecordRootsOf(folderSetting);
  return StartThreadInto(
      m_thread,
      [this, roots] {
        RepairRecordFiles(roots, &m_stop);
        EndOfThread(m_thread);
      },
      THREAD_PRIORITY_BELOW_NORMAL);
}

void RecordRepair::Wait() { WaitForThreadExit(&m_thread); }

void RecordRepair::Stop() {
  // Set before the wait, which would otherwise last the whole walk; a file being mended is
  // finished first.
  m_stop = 1;
  WaitForThreadExit(&m_thread);
}
