/*
 * Keeps one camera folder's recordings sorted by age for each record root, so that the oldest file
 * and the byte total come from memory. Want raises a generation number and wakes the thread in
 * Run, which calls Read with m_lock released and then swaps the result in. Add and Remove go
 * through Note, which also queues what happens during a reading so that Run can replay it before
 * the swap.
 */
#include "video/record_index.h"

#include <algorithm>
#include <thread>
#include <tuple>

#include "platform/avi/avi_file.h"
#include "platform/core/wait.h"
#include "video/avi_writer.h"

int OpenOwnRecordFile(const RecordFileRef& file, bool write, FolderEntry* entry) {
  if (file.folders.size() != 3) return -1;
  int fd = OpenFileNoFollow(file.root, file.folders, file.name, write, entry);
  if (fd < 0) return -1;
  AviHeader header;
  std::string camera;
  // Links and header are tested on the open descriptor, so the answer holds for the very file
  // handed back. folders[1] is the camera folder; a header naming a/b matches the folder a_b.
  bool own = entry->links == 1 && ReadAviHeader(*MakeAviFileIoOn(fd, false), &header) &&
             CAviWriter::WroteHeader(header, &camera) && SafePathComponent(camera) == file.folders[1];
  if (own) return fd;
  CloseFileDescriptor(fd);
  return -1;
}

bool IsOwnRecordFile(const RecordFileRef& file, FolderEntry* entry) {
  int fd = OpenOwnRecordFile(file, false, entry);
  CloseFileDescriptor(fd);
  return fd >= 0;
}

bool RecordFileIndex::Older::operator()(const Named* a, const Named* b) const {
  // The name breaks the last tie: without it the set would take two files with equal key, counter
  // and time for one.
  return std::tie(a->second.key, a->second.counter, a->second.modifiedNs, a->first) <
         std::tie(b->second.key, b->second.counter, b->second.modifiedNs, b->first);
}

void RecordFileIndex::Files::Put(const std::string& root, const std::string& name, const Item& item) {
  // An entry already there leaves first: emplace would keep its old values, and its size would be
  // added again.
  Drop(root, name);
  Root& r = roots[root];
  auto at = r.byName.emplace(name, item).first;
  // The set points at the map's own elements, whose addresses survive a rehash and the swap in
  // Run.
  r.oldestFirst.insert(&*at);
  r.bytes += item.bytes;
}

void RecordFileIndex::Files::Drop(const std::string& root, const std::string& name) {
  auto r = roots.find(root);
  if (r == roots.end()) return;
  auto at = r->second.byName.find(name);
  if (at == r->second.byName.end()) return;
  // Out of the set first: Older reads the element through the pointer, so the map must still own
  // it.
  r->second.oldestFirst.erase(&*at);
  r->second.bytes -= at->second.bytes;
  r->second.byName.erase(at);
}

RecordFileIndex::~RecordFileIndex() {
  std::unique_lock<std::mutex> g(m_lock);
  m_stop = true;
  // Want numbers its readings from 1, so 0 matches none and a reading in progress gives up at its
  // next file.
  m_current = 0;
  m_wake.notify_all();
  // Sixteen windows go at shut-down: each waits for its thread's goodbye, not for a poll's step.
  m_wake.wait(g, [this] { return !m_started || m_exited; });
  // Run still uses m_lock and m_wake after setting m_exited, so the members have to outlive its
  // last steps.
  g.unlock();
  while (m_thread.load() != INVALID_HANDLE_VALUE) std::this_thread::yield();
}

bool RecordFileIndex::NameIn(const Scope& scope, const RecordFileRef& f, std::string* name) {
  if (f.folders.size() != 3 || f.folders[0] != scope.channelFolder || f.folders[1] != scope.cameraFolder ||
      std::find(scope.roots.begin(), scope.roots.end(), f.root) == scope.roots.end())
    return false;
  *name = f.folders[2] + "/" + f.name;
  return true;
}

std::vector<std::string> RecordFileIndex::NamesOf(const std::string& root, const std::vector<std::string>& paths) const {
  const std::string folder = root + "/" + m_scope.channelFolder + "/" + m_scope.cameraFolder + "/";
  std::vector<std::string> names;
  for (const std::string& p : paths)
    if (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0) names.push_back(p.substr(folder.size()));
  return names;
}

void RecordFileIndex::Want(const Scope& scope, bool fresh) {
  std::unique_lock<std::mutex> g(m_lock);
  bool pending = m_generation != m_done;
  if (pending && m_wanted == scope) return;
  if (!pending && !fresh && m_ready && m_scope == scope) return;
  m_wanted = scope;
  // A reading in progress sees the new number and stops. m_files and m_scope stay, so Oldest and
  // Bytes answer for the old scope until the swap; Ready tells the difference.
  m_current = ++m_generation;
  m_ready = false;
  if (!m_started && !m_stop) {
    // The reading may take long on a large tree: below the receive and UI threads.
    m_started = StartThreadInto(m_thread, [this] { Run(); }, THREAD_PRIORITY_BELOW_NORMAL);
  }
  g.unlock();
  m_wake.notify_all();
}

bool RecordFileIndex::Ready(const Scope& scope) {
  std::lock_guard<std::mutex> g(m_lock);
  return m_ready && m_scope == scope;
}

void RecordFileIndex::WaitReady() {
  std::unique_lock<std::mutex> g(m_lock);
  m_wake.wait(g, [this] { return m_stop || m_done == m_generation; });
}

void RecordFileIndex::Run() {
  std::unique_lock<std::mutex> g(m_lock);
  while (!m_stop) {
    if (m_done == m_generation) {
      m_wake.wait(g);
      continue;
    }
    uint64_t generation = m_generation;
    Scope scope = m_wanted;
    // Earlier changes can go: Add and Delete report after the disk has changed, so the listing
    // that starts now sees them.
    m_changes.clear();
    m_reading = true;
    g.unlock();
    Files files = Read(scope, generation);
    g.lock();
    m_reading = false;
    if (m_stop || generation != m_generation) {
      // Another reading is due; what this one found is let go outside the lock.
      g.unlock();
      files = Files();
      g.lock();
      continue;
    }
    // Replayed in the order they came, so a file that Read had found and that was deleted
    // meanwhile leaves the list here.
    for (const Change& c : m_changes) {
      if (c.add)
        files.Put(c.root, c.name, c.item);
      else
        files.Drop(c.root, c.name);
    }
    m_changes.clear();
    std::swap(m_files, files);
    m_scope = scope;
    m_ready = true;
    m_done = generation;
    g.unlock();
    m_wake.notify_all();
    files = Files();  // the old files, let go outside the lock
    g.lock();
  }
  m_exited = true;
  g.unlock();
  m_wake.notify_all();
  EndOfThread(m_thread);
}

RecordFileIndex::Files RecordFileIndex::Read(const Scope& scope, uint64_t generation) {
  Files files;
  for (const std::string& root : scope.roots) {
    ForEachCameraRecordFile(
        root, scope.channelFolder, scope.cameraFolder,
        [&](const RecordFileRef& ref, uint64_t key, uint64_t counter, const FolderEntry& listed) {
          if (m_current.load() != generation) return false;
          FolderEntry opened;
          // The listing rules out folders and linked files before the costlier opening. Size, time
          // and identity come from the file opened, as the listing may be out of date.
          if (listed.file && listed.links == 1 && IsOwnRecordFile(ref, &opened))
            files.Put(root, ref.folders[2] + "/" + ref.name, Item{key, counter, opened.modifiedNs, opened.bytes, opened.id});
          return true;
        });
  }
  return files;
}

void RecordFileIndex::Note(bool add, const RecordFileRef& file, const Item& item) {
  std::lock_guard<std::mutex> g(m_lock);
  std::string name;
  // A change can concern two sets: the one being read for m_wanted, where it is queued, and the
  // one held for m_scope, changed below.
  if (m_reading && NameIn(m_wanted, file, &name)) m_changes.push_back({add, file.root, name, item});
  if (!NameIn(m_scope, file, &name)) return;
  if (add)
    m_files.Put(file.root, name, item);
  else
    m_files.Drop(file.root, name);
}

void RecordFileIndex::Add(const RecordFileRef& file) {
  uint64_t key, counter;
  FolderEntry e;
  // The disk is asked before Note takes m_lock, so a slow drive does not hold up the index's other
  // callers.
  if (file.folders.size() != 3 || !ParseHourFileName(file.name, &key, &counter) ||
      !StatFileNoFollow(file.root, file.folders, file.name, &e) || !e.file || e.links != 1)
    return;
  Note(true, file, Item{key, counter, e.modifiedNs, e.bytes, e.id});
}

void RecordFileIndex::Remove(const RecordFileRef& file) { Note(false, file, Item()); }

bool RecordFileIndex::Oldest(const std::string& root, const std::vector<std::string>& except, Entry* oldest) {
  std::lock_guard<std::mutex> g(m_lock);
  auto r = m_files.roots.find(root);
  if (r == m_files.roots.end()) return false;
  std::vector<std::string> spared = NamesOf(root, except);
  for (const Named* f : r->second.oldestFirst) {
    if (std::find(spared.begin(), spared.end(), f->first) != spared.end()) continue;
    size_t slash = f->first.find('/');
    oldest->ref = RecordFileRef{root, {m_scope.channelFolder, m_scope.cameraFolder, f->first.substr(0, slash)},
                                f->first.substr(slash + 1)};
    oldest->key = f->second.key;
    oldest->counter = f->second.counter;
    oldest->modifiedNs = f->second.modifiedNs;
    oldest->bytes = f->second.bytes;
    oldest->id = f->second.id;
    return true;
  }
  return false;
}

uint64_t RecordFileIndex::Bytes(const std::string& root, const std::vector<std::string>& except) {
  std::lock_guard<std::mutex> g(m_lock);
  auto r = m_files.roots.find(root);
  if (r == m_files.roots.end()) return 0;
  uint64_t bytes = r->second.bytes;
  std::vector<std::string> spared = NamesOf(root, except);
  std::sort(spared.begin(), spared.end());
  // A path given twice is taken off once: with 500 bytes on the root and a 100-byte file named
  // twice, the answer is 400, not 300.
  spared.erase(std::unique(spared.begin(), spared.end()), spared.end());
  for (const std::string& name : spared) {
    auto f = r->second.byName.find(name);
    if (f != r->second.byName.end()) bytes -= f->second.bytes;
  }
  return bytes;
}

bool RecordFileIndex::Delete(const Entry& entry) {
  bool deleted = RemoveFileNoFollow(entry.ref.root, entry.ref.folders, entry.ref.name, nullptr, &entry.id);
  // Dropped even when the deletion failed, so that a caller asking Oldest again gets the next file
  // and not the same one.
  Remove(entry.ref);
  return deleted;
}
