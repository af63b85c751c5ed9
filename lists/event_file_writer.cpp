#include "lists/event_file_writer.h"

#include <algorithm>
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
  std::vector<Handed> one{{kind, record}};
  Append(one);
}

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

bool EventFileWriter::SaveNow(EventListKind kind, DWORD boundMs) {
  const std::string path = PathOf(kind);
  if (path.empty()) return false;
  std::unique_lock<std::timed_mutex> lock(m_saveLock[kind], std::defer_lock);
  if (boundMs == INFINITE)
    lock.lock();
  else if (!lock.try_lock_for(std::chrono::milliseconds(boundMs)))
    return false;
  return SaveEventFile(path.c_str(), m_lists[kind]);
}

void EventFileWriter::Run() {
  DWORD wait = INFINITE;
  while (!m_stop) {
    WaitForSingleObject(m_wake, wait);
    if (m_stop) break;
    TakeIn();
    wait = WriteDue();
  }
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
    std::unordered_set<std::string_view> held;
    m_lists[k].ForEach(0, [&](const EventRecord& e) {
      auto it = fresh.find(FieldText(e.path));
      if (it != fresh.end()) held.insert(*it);
    });
    for (const Handed& h : batch) {
      if (h.kind != k || !held.insert(FieldText(h.record.path)).second) continue;
      m_lists[k].AddTail(h.record);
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
    if (m_tried[k] && since < due) {
      next = std::min(next, due - since);
      continue;
    }
    // Cleared first: a record taken in while the file is written marks it again.
    m_changed[k] = false;
    m_tried[k] = true;
    m_lastTry[k] = GetTickCount();
    if (SaveNow(kind)) {
      if (m_retryMs[k]) std::fprintf(stderr, "vuro: %s is written again\n", EventFileName(kind));
      m_retryMs[k] = 0;
      continue;
    }
    m_changed[k] = true;
    ++m_failedWrites;
    if (!m_retryMs[k])
      std::fprintf(stderr, "vuro: %s could not be written; the file is as it was, and the write is tried again\n",
                   EventFileName(kind));
    m_retryMs[k] = m_retryMs[k] ? std::min(m_retryMs[k] * 2, kEventWriteRetryMaxMs) : m_intervalMs;
    next = std::min(next, m_retryMs[k]);
  }
  return next;
}
