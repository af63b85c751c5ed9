/*
 * Takes event records from other threads into the lists and brings the lists' files up to date
 * from a background thread. Add queues a record under m_handOver and wakes the thread, which moves
 * the queue into the lists and then writes the changed kinds, appending the pending records where
 * the file's state is known and rewriting it whole otherwise. A kind's m_saveLock guards its file
 * state and is held through loads and writes of its file. While m_taking is off, Add puts the
 * record into the list on the caller's thread.
 */
#include "lists/event_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "platform/core/wait.h"

namespace {

// Room for the records of a busy second, so that a hand-over does not allocate.
constexpr size_t kQueueRoom = 64;
constexpr int kStopStepMs = 5;

bool Ended(const ThreadHandleVar& handle) {
  HANDLE h = handle.load();
  return h == INVALID_HANDLE_VALUE || h == nullptr;
}

}  // namespace

EventFileWriter::EventFileWriter(CLockedEventList* lists, std::string folder, DWORD intervalMs)
    : m_lists(lists), m_folder(std::move(folder)), m_intervalMs(intervalMs) {
  m_queue.reserve(kQueueRoom);
  // Auto-reset: several Adds may collapse into one wake, which is enough because TakeIn empties
  // the whole queue.
  m_wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

EventFileWriter::~EventFileWriter() {
  Stop();
  if (m_wake) CloseHandle(m_wake);
}

bool EventFileWriter::Running() const { return !Ended(m_thread); }

bool EventFileWriter::Start() {
  if (Running()) return true;
  if (!m_wake) return false;
  m_stop = 0;
  // Turned on before the thread exists, so a record added while it starts is queued and its wake
  // is kept.
  m_handOver.Lock();
  m_taking = true;
  m_handOver.Unlock();
  if (StartThreadInto(m_thread, [this] { Run(); }, THREAD_PRIORITY_BELOW_NORMAL)) return true;
  m_handOver.Lock();
  m_taking = false;
  m_handOver.Unlock();
  return false;
}

bool EventFileWriter::Stop(DWORD boundMs) {
  if (Running()) {
    m_stop = 1;
    SetEvent(m_wake);
    const DWORD start = GetTickCount();
    while (Running() && (boundMs == INFINITE || GetTickCount() - start < boundMs)) WaitMilliseconds(kStopStepMs);
  }
  // Switched under the lock, so a concurrent Add has either queued its record for the TakeIn below
  // or sees false and appends it itself.
  m_handOver.Lock();
  m_taking = false;
  m_handOver.Unlock();
  // Nothing is queued from here on: what is left goes into the lists now.
  TakeIn();
  return !Running();
}

void EventFileWriter::Add(EventListKind kind, const EventRecord& record) {
  m_handOver.Lock();
  if (m_taking) {
    m_queue.push_back({kind, record});
    ++m_handed;
    m_handOver.Unlock();
    SetEvent(m_wake);
    return;
  }
  m_handOver.Unlock();
  // Runs outside m_handOver, because Append may wait on m_saveLock for as long as a file write
  // lasts.
  std::vector<Handed> one{{kind, record}};
  Append(one);
}

// Waits for the records handed over before the call; later ones do not prolong it. With 12 handed
// and 9 taken it waits for 12. True means they are in the lists, not yet in the files.
bool EventFileWriter::WaitTakenIn(DWORD boundMs) {
  m_handOver.Lock();
  const uint64_t handed = m_handed;
  m_handOver.Unlock();
  const DWORD start = GetTickCount();
  while (m_taken.load() < handed) {
    if (GetTickCount() - start >= boundMs) return m_taken.load() >= handed;
    WaitMilliseconds(kStopStepMs);
  }
  return true;
}

std::string EventFileWriter::PathOf(EventListKind kind) const {
  const char* name = EventFileName(kind);
  if (!name) return {};
  return m_folder.empty() ? std::string(name) : m_folder + "/" + name;
}

ListLoad EventFileWriter::Load(EventListKind kind) {
  std::lock_guard<std::timed_mutex> lock(m_saveLock[kind]);
  FileState& f = m_file[kind];
  // Reset first, so after a damaged load the file stays unknown and a later write goes through
  // WriteWhole instead of appending.
  f.pending.clear();
  f.known = false;
  f.held = 0;
  const std::string path = PathOf(kind);
  if (path.empty()) return ListLoad::Absent;
  const ListLoad load = LoadEventFile(path.c_str(), &m_lists[kind]);
  // A missing or empty file holds nothing; the first append finds it so and writes it whole.
  f.known = load != ListLoad::Damaged;
  f.held = load == ListLoad::Loaded ? m_lists[kind].m_count.load() : 0;
  return load;
}

bool EventFileWriter::SaveNow(EventListKind kind, DWORD boundMs, std::string* failure) {
  if (PathOf(kind).empty()) return false;
  std::unique_lock<std::timed_mutex> lock(m_saveLock[kind], std::defer_lock);
  if (boundMs == INFINITE)
    lock.lock();
  else if (!lock.try_lock_for(std::chrono::milliseconds(boundMs))) {
    if (failure) *failure = "an earlier write of the file did not end in time";
    return false;
  }
  std::string why;
  if (FileCurrent(kind)) {
    Report(kind, true, {});
    return true;
  }
  if (!WriteWhole(kind, &why)) {
    if (failure) *failure = why;
    return false;
  }
  Report(kind, true, {});
  return true;
}

// Needs the kind's m_saveLock. The counters in memory must agree first, then the file itself: with
// 3 records held it must start with the count 3 and be at least 4 + 3 * kEventRecordSize bytes
// long.
bool EventFileWriter::FileCurrent(EventListKind kind) {
  const FileState& f = m_file[kind];
  if (!f.known || !f.pending.empty() || m_lists[kind].m_count != f.held) return false;
  CFile file;
  if (OpenListFile(PathOf(kind).c_str(), kEventFileMaxBytes, &file) != ListFileOpen::Opened) return false;
  BYTE count[4];
  return file.Read(count, 4) == 4 && GetLE32(count) == f.held &&
         file.GetLength() >= 4 + uint64_t(f.held) * kEventRecordSize;
}

bool EventFileWriter::WriteWhole(EventListKind kind, std::string* failure) {
  FileState& f = m_file[kind];
  uint32_t written = 0;
  if (!SaveEventFile(PathOf(kind).c_str(), m_lists[kind], &written)) {
    *failure = FileErrorText(errno);
    return false;
  }
  f.known = true;
  f.held = written;
  // Pending records are also in the list just written, so keeping them would append them twice.
  f.pending.clear();
  return true;
}

bool EventFileWriter::WritePending(EventListKind kind, std::string* failure) {
  FileState& f = m_file[kind];
  if (!f.known) return WriteWhole(kind, failure);
  if (f.pending.empty()) return true;
  const uint32_t before = f.held;
  int error = 0;
  const EventAppend appended = AppendEventRecords(PathOf(kind).c_str(), &f.held, f.pending, &error);
  // The growth of f.held tells how many records went in, even on failure: from 20 to 23 with 5
  // pending, the first 3 go and 2 wait for the next try.
  f.pending.erase(f.pending.begin(), f.pending.begin() + long(f.held - before));
  switch (appended) {
    case EventAppend::Appended: return true;
    case EventAppend::NotAsExpected:
      // Changed behind the writer, or gone: the list is written whole.
      f.known = false;
      return WriteWhole(kind, failure);
    case EventAppend::Failed: break;
  }
  *failure = FileErrorText(error);
  return false;
}

// Calls m_report when the outcome changes, so repeated failures are told once. The callback runs
// under the kind's m_saveLock and must not call Load or SaveNow for that kind.
void EventFileWriter::Report(EventListKind kind, bool written, const std::string& failure) {
  if (m_failing[kind] == !written) return;
  m_failing[kind] = !written;
  if (m_report) m_report(kind, written ? std::string() : failure);
}

void EventFileWriter::Run() {
  DWORD wait = INFINITE;
  while (!m_stop) {
    WaitForSingleObject(m_wake, wait);
    if (m_stop) break;
    TakeIn();
    wait = WriteDue();
  }
  // Must stay last: Stop watches m_thread, and the destructor goes on once it reads as ended.
  EndOfThread(m_thread);
}

void EventFileWriter::TakeIn() {
  std::vector<Handed> batch;
  batch.reserve(kQueueRoom);
  m_handOver.Lock();
  batch.swap(m_queue);  // the queue keeps the new room
  m_handOver.Unlock();
  if (batch.empty()) return;
  Append(batch);
  m_taken += batch.size();
}

void EventFileWriter::Append(const std::vector<Handed>& batch) {
  for (int k = 0; k < kEventListCount; ++k) {
    // One pass over the list for the whole batch: which of its paths the list holds already.
    std::unordered_set<std::string_view> fresh;
    for (const Handed& h : batch)
      if (h.kind == k) fresh.insert(FieldText(h.record.path));
    if (fresh.empty()) continue;
    const bool hasFile = !PathOf(EventListKind(k)).empty();
    std::lock_guard<std::timed_mutex> lock(m_saveLock[k]);
    std::unordered_set<std::string_view> held;
    m_lists[k].ForEach(0, [&](const EventRecord& e) {
      auto it = fresh.find(FieldText(e.path));
      // Keeps the view into the batch, which outlives this pass, rather than one into the list's
      // record.
      if (it != fresh.end()) held.insert(*it);
    });
    for (const Handed& h : batch) {
      // A failed insert means the path is in the list or came earlier in the batch: for A, B, A
      // with B listed, one A is added.
      if (h.kind != k || !held.insert(FieldText(h.record.path)).second) continue;
      m_lists[k].AddTail(h.record);
      if (hasFile) m_file[k].pending.push_back(h.record);
      m_changed[k] = true;
    }
  }
}

DWORD EventFileWriter::WriteDue() {
  DWORD next = INFINITE;
  for (int k = 0; k < kEventListCount; ++k) {
    const auto kind = EventListKind(k);
    if (!m_changed[k] || !EventFileName(kind)) continue;
    const DWORD due = m_retryMs[k] ? m_retryMs[k] : m_intervalMs;
    const DWORD since = GetTickCount() - m_lastTry[k];
    // Spaces the tries per kind: with 1000 ms due and 400 passed, the thread sleeps at most 600
    // more.
    if (m_tried[k] && since < due) {
      next = std::min(next, due - since);
      continue;
    }
    // Cleared first: a record taken in while the file is written marks it again.
    m_changed[k] = false;
    m_tried[k] = true;
    m_lastTry[k] = GetTickCount();
    std::string failure;
    {
      std::lock_guard<std::timed_mutex> lock(m_saveLock[k]);
      if (WritePending(kind, &failure)) {
        if (m_retryMs[k]) std::fprintf(stderr, "vuro: %s is written again\n", EventFileName(kind));
        m_retryMs[k] = 0;
        Report(kind, true, {});
        continue;
      }
      Report(kind, false, failure);
    }
    m_changed[k] = true;
    ++m_failedWrites;
    if (!m_retryMs[k])
      std::fprintf(stderr, "vuro: %s could not be written (%s); its records are kept, and the write is tried again\n",
                   EventFileName(kind), failure.c_str());
    // The wait doubles with each failure up to the maximum: an interval of 1000 gives 1000, 2000,
    // 4000 while below it.
    m_retryMs[k] = m_retryMs[k] ? std::min(m_retryMs[k] * 2, kEventWriteRetryMaxMs) : m_intervalMs;
    next = std::min(next, m_retryMs[k]);
  }
  return next;
}
