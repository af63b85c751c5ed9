// Keeps the event files up to date while the program runs, so that a crash or a power cut loses
// at most the last second or so of records instead of every record of the run.
//
// A record is handed over from any thread (the video receive threads) in constant time: it is
// queued under a lock of its own, never the list's, and nothing waits on a list or a file. The
// writer's own thread takes each record into its list at once (with the duplicate test) and, at
// most once an interval, appends the records each list gained to its file in place: the records,
// synced, then the count, synced (AppendEventRecords), so a new record costs the disk its own
// bytes, not the list's, and a kill leaves the file whole. A file the writer does not know to hold
// its list's records (a damaged one set aside, one changed behind it) is written whole once, a
// synced temporary renamed over it. A write that fails leaves the file whole and is tried again,
// at growing intervals; the first failure of a spell is reported, and the next good write ends
// the spell. The shut-down stops the thread, which takes in what is still queued, and then saves
// the lists itself.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "lists/event_records.h"
#include "platform/core/sync.h"

// How soon a changed list is written after the last write; a burst of records in between (the
// sixteen channels' new hour files) makes one write.
constexpr DWORD kEventWriteIntervalMs = 1000;
// The longest wait between two tries of a write that keeps failing.
constexpr DWORD kEventWriteRetryMaxMs = 30000;

class EventFileWriter {
 public:
  // lists: the four event lists, in EventListKind order. The files are the lists' own names in
  // folder ("": the working directory).
  explicit EventFileWriter(CLockedEventList* lists, std::string folder = "",
                           DWORD intervalMs = kEventWriteIntervalMs);
  ~EventFileWriter();
  EventFileWriter(const EventFileWriter&) = delete;
  EventFileWriter& operator=(const EventFileWriter&) = delete;

  // Loads the list's file (LoadEventFile) before the thread starts, and keeps what the file holds,
  // so that the records taken in later are appended to it in place.
  ListLoad Load(EventListKind kind);

  // A spell of failed writes of a list's file: called on the writer's thread (or the caller of
  // SaveNow) with the reason at its first failure, and with an empty reason at the good write
  // that ends it. Set before Start.
  using WriteReport = std::function<void(EventListKind kind, const std::string& failure)>;
  void SetWriteReport(WriteReport report) { m_report = std::move(report); }

  // False when the thread could not start; records are then added to their lists directly.
  bool Start();
  // Ends the thread within the bound, then takes into the lists whatever is still queued; records
  // handed over afterwards go straight into their lists. Whether the thread ended.
  bool Stop(DWORD boundMs = INFINITE);

  // Any thread. The record of a file that has just opened, for the list of kind; the duplicate
  // test and the append are the thread's (or, while it does not run, done here).
  void Add(EventListKind kind, const EventRecord& record);

  // Writes the list's file whole now, in turn with the thread's writes (the list dialogs, the
  // shut-down); nothing is written when the file holds the list already. False (and *failure says
  // why) when it could not be written, or the thread's write did not end within the bound.
  bool SaveNow(EventListKind kind, DWORD boundMs = INFINITE, std::string* failure = nullptr);

  // Waits until every record handed over before the call is in its list; whether that came
  // within the bound.
  bool WaitTakenIn(DWORD boundMs);
  // Writes by the thread that failed so far.
  int FailedWrites() const { return m_failedWrites.load(); }
  // Whether the thread runs.
  bool Running() const;

 private:
  struct Handed {
    EventListKind kind;
    EventRecord record;
  };

  void Run();
  // What a list's file holds as far as the writer knows, under the list's save lock.
  struct FileState {
    bool known = false;                 // the file holds `held` records, the list's less `pending`
    uint32_t held = 0;
    std::vector<EventRecord> pending;  // taken into the list, not yet in the file
  };

  // Moves the queued records into their lists; under no lock but the lists' and the save locks.
  void TakeIn();
  // Appends each record whose path its list does not hold yet, in order, and marks the list changed.
  void Append(const std::vector<Handed>& batch);
  // Writes each list marked changed whose next try is due; the wait until the next one (INFINITE
  // when none is left).
  DWORD WriteDue();
  // The pending records into the file (in place, or the whole list when the file is not known);
  // under the save lock. False with the reason when it could not be written.
  bool WritePending(EventListKind kind, std::string* failure);
  // The whole list through a temporary file; under the save lock.
  bool WriteWhole(EventListKind kind, std::string* failure);
  // Whether the file on disk still holds what the state says and the list nothing more.
  bool FileCurrent(EventListKind kind);
  // A spell's start or end, reported once.
  void Report(EventListKind kind, bool written, const std::string& failure);
  std::string PathOf(EventListKind kind) const;

  CLockedEventList* m_lists;
  const std::string m_folder;
  const DWORD m_intervalMs;

  // The hand-over: the queue and whether the thread takes from it, under one lock held only to
  // push or swap.
  CCriticalSection m_handOver;
  std::vector<Handed> m_queue;
  bool m_taking = false;
  uint64_t m_handed = 0;  // records queued so far, under m_handOver
  std::atomic<uint64_t> m_taken{0};

  // One save of a file at a time, the thread's or SaveNow's; also held while records go into the
  // list, so that a whole save and the pending records never overlap.
  std::timed_mutex m_saveLock[kEventListCount];
  FileState m_file[kEventListCount];
  // Whether the list's writes fail now (the spell told), under the save lock.
  bool m_failing[kEventListCount] = {};
  WriteReport m_report;

  // Lists with records the file does not hold yet.
  std::atomic<bool> m_changed[kEventListCount] = {};
  // The thread's own: when each file was last tried, and the wait before the next try after failures.
  bool m_tried[kEventListCount] = {};
  DWORD m_lastTry[kEventListCount] = {};
  DWORD m_retryMs[kEventListCount] = {};

  HANDLE m_wake = nullptr;
  std::atomic<int> m_stop{0};
  ThreadHandleVar m_thread{INVALID_HANDLE_VALUE};
  std::atomic<int> m_failedWrites{0};
};
