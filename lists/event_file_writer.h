// Keeps the event files up to date while the program runs, so that a crash or a power cut loses
// at most the last second or so of records instead of every record of the run.
//
// A record is handed over from any thread (the video receive threads) in constant time: it is
// queued under a lock of its own, never the list's, and nothing waits on a list or a file. The
// writer's own thread takes each record into its list at once (with the duplicate test) and
// writes every list it changed, at most once an interval, whole: a synced temporary file renamed
// over the old one. A write that fails leaves the old file as it was and is tried again, at
// growing intervals. The shut-down stops the thread, which takes in what is still queued, and
// then saves the lists itself.
#pragma once

#include <atomic>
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

  // False when the thread could not start; records are then added to their lists directly.
  bool Start();
  // Ends the thread within the bound, then takes into the lists whatever is still queued; records
  // handed over afterwards go straight into their lists. Whether the thread ended.
  bool Stop(DWORD boundMs = INFINITE);

  // Any thread. The record of a file that has just opened, for the list of kind; the duplicate
  // test and the append are the thread's (or, while it does not run, done here).
  void Add(EventListKind kind, const EventRecord& record);

  // Writes the list's file now, in turn with the thread's writes (the list dialogs, the
  // shut-down). False when it could not be written, or the thread's write did not end within the
  // bound.
  bool SaveNow(EventListKind kind, DWORD boundMs = INFINITE);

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
  // Moves the queued records into their lists; under no lock but the lists'.
  void TakeIn();
  // Appends each record whose path its list does not hold yet, in order, and marks the list changed.
  void Append(const std::vector<Handed>& batch);
  // Writes each list marked changed whose next try is due; the wait until the next one (INFINITE
  // when none is left).
  DWORD WriteDue();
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

  // One save of a file at a time, the thread's or SaveNow's.
  std::timed_mutex m_saveLock[kEventListCount];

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
