// The recordings a channel's disk-space policy may delete, and the test of what is the program's
// own.
//
// A file is the program's own when it is a regular file with one name, and its header is the one
// the recording writer writes, naming the camera of the folder it lies in. Nothing else in the
// record tree is ever deleted or mended, whatever its name says.
//
// The index holds the channel's own files in its camera folder on every record drive, oldest
// first, with their sizes. Reading the tree is the index's own thread's work; the receive thread
// only asks and tells, in time that does not grow with the tree: the files it closes and deletes
// keep the index up to date.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/sync.h"
#include "platform/disk/disk.h"
#include "video/record_path.h"

// Opens a file of the record tree, without following a link, when it is the program's own (above):
// a descriptor for reading (and writing when asked) that the caller closes, or -1. *entry says
// what the file opened is. What was looked at is what the caller gets to change.
int OpenOwnRecordFile(const RecordFileRef& file, bool write, FolderEntry* entry);
bool IsOwnRecordFile(const RecordFileRef& file, FolderEntry* entry);

class RecordFileIndex {
 public:
  // Which files: the channel's camera folder on each of the roots.
  struct Scope {
    std::vector<std::string> roots;
    std::string channelFolder, cameraFolder;
    bool operator==(const Scope&) const = default;
  };
  // One file of the index.
  struct Entry {
    RecordFileRef ref;
    uint64_t key = 0, counter = 0;  // date and hour, counter (ParseHourFileName)
    int64_t modifiedNs = 0;
    uint64_t bytes = 0;
    FileIdentity id;
  };

  RecordFileIndex() = default;
  // Stops the thread at its next file and waits for it.
  ~RecordFileIndex();
  RecordFileIndex(const RecordFileIndex&) = delete;
  RecordFileIndex& operator=(const RecordFileIndex&) = delete;

  // Asks for the files of a scope. Unless the index holds them, or is reading them, already (fresh:
  // unless it is reading them), its thread reads the tree. Returns at once.
  void Want(const Scope& scope, bool fresh = false);
  // The index holds the scope, read whole.
  bool Ready(const Scope& scope);
  // Until no reading is due any more.
  void WaitReady();

  // A recording the program has made: in the index when it lies in the scope. One look at the
  // file.
  void Add(const RecordFileRef& file);
  void Remove(const RecordFileRef& file);

  // The oldest file on a root, leaving out the paths given; false when there is none.
  bool Oldest(const std::string& root, const std::vector<std::string>& except, Entry* oldest);
  // The bytes of the files on a root, leaving out the paths given.
  uint64_t Bytes(const std::string& root, const std::vector<std::string>& except);
  // Deletes the file of an entry when its name still holds that file with no other name; the
  // entry leaves the index either way. True when the file was deleted.
  bool Delete(const Entry& entry);

 private:
  // A file below its camera folder: the day folder and name ("20240309/2024030908_0.avi") keys it.
  struct Item {
    uint64_t key = 0, counter = 0;
    int64_t modifiedNs = 0;
    uint64_t bytes = 0;
    FileIdentity id;
  };
  using Named = std::pair<const std::string, Item>;
  struct Older {
    bool operator()(const Named* a, const Named* b) const;
  };
  struct Root {
    std::unordered_map<std::string, Item> byName;
    std::set<const Named*, Older> oldestFirst;
    uint64_t bytes = 0;
  };
  struct Files {
    std::map<std::string, Root> roots;
    void Put(const std::string& root, const std::string& name, const Item& item);
    void Drop(const std::string& root, const std::string& name);
  };
  struct Change {
    bool add;
    std::string root, name;
    Item item;
  };

  // The key of a file of the scope; false for one outside it.
  static bool NameIn(const Scope& scope, const RecordFileRef& file, std::string* name);
  // The names the paths given have on a root of the index's scope.
  std::vector<std::string> NamesOf(const std::string& root, const std::vector<std::string>& paths) const;
  void Run();
  Files Read(const Scope& scope, uint64_t generation);
  void Note(bool add, const RecordFileRef& file, const Item& item);

  std::mutex m_lock;
  std::condition_variable m_wake;
  Files m_files;
  Scope m_scope;               // of m_files
  bool m_ready = false;        // m_files holds m_scope, read whole
  Scope m_wanted;
  uint64_t m_generation = 0;   // of the last reading asked for
  uint64_t m_done = 0;         // of the last reading finished
  std::atomic<uint64_t> m_current{0};  // what a reading in progress must still be
  bool m_reading = false;
  std::vector<Change> m_changes;  // while reading: what happened meanwhile
  bool m_stop = false;
  bool m_started = false;  // the thread runs (until m_exited)
  bool m_exited = false;
  ThreadHandleVar m_thread{INVALID_HANDLE_VALUE};
};
