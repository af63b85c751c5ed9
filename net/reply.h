// One received text frame on its way from a receive thread to the UI thread, the queues that
// carry them, and the dispatchers' way of taking them off.
#pragma once

#include <functional>
#include <vector>

#include "platform/core/types.h"
#include "common/locked_list.h"
#include "net/protocol.h"

struct ReplyMessage {
  DWORD channel = 0;     // channel index 0-15 of the connection's window
  BYTE* code = nullptr;  // 4-byte heap block: the command code
  BYTE* body = nullptr;  // heap copy of the body and one NUL, or null for an empty body
  DWORD length = 0;      // body length in bytes
};

// Replies of one channel that may wait on one queue. A server that sends faster than the UI
// thread can answer would otherwise grow the queue without end; a login's reports and the
// keep-alives of minutes take far fewer.
constexpr uint32_t REPLY_QUEUE_LIMIT = 256;

// The main dialog's four reply queues, one per connection kind. The blocks of an entry belong to
// the queue until a dispatcher takes the entry and frees them with FreeReplyMessage. The queue
// keeps a count per channel, so that each channel's connection is held to the bound on its own
// while the sixteen share the queue.
class CLockedReplyList : public CLockedList<ReplyMessage> {
 public:
  using Base = CLockedList<ReplyMessage>;
  CLockedReplyList();
  ~CLockedReplyList() override;

  // Adds at the tail unless limit replies of the message's channel wait already: false then, and
  // nothing is added.
  bool AddTailBounded(const ReplyMessage& m, uint32_t limit);
  ReplyMessage AddTail(const ReplyMessage& m);
  int RemoveAt(uint32_t index);
  // Copies the head and removes it in one step, so a purge of its channel cannot free it between
  // the two; false when the queue is empty. The blocks go to the caller.
  bool TakeHead(ReplyMessage* m);
  void RemoveAll();
  // Replies of the channel waiting now.
  uint32_t CountOf(DWORD channel) const;
  // Removes every reply of the channel, blocks freed; the number removed.
  uint32_t RemoveChannel(DWORD channel);

  // Not used on reply queues; deleted so that no path leaves the counts behind.
  ReplyMessage AddHead(const ReplyMessage&) = delete;
  int InsertAt(uint32_t, const ReplyMessage&) = delete;
  int SetAt(uint32_t, const ReplyMessage&) = delete;

 private:
  static constexpr size_t kSlots = 256;  // a channel beyond shares the last slot
  static size_t Slot(DWORD channel) { return channel < kSlots ? size_t(channel) : kSlots - 1; }
  mutable CRITICAL_SECTION m_countLock;  // taken before the list's own lock
  uint32_t m_counts[kSlots] = {};
};

// Releases the code and body blocks and clears the pointers.
inline void FreeReplyMessage(ReplyMessage* m) {
  delete[] m->code;
  delete[] m->body;
  m->code = nullptr;
  m->body = nullptr;
}

// A reply as a dispatcher acts on it: a private copy, off the queue.
struct TakenReply {
  DWORD channel = 0;
  CommandCode code;
  std::vector<BYTE> body;
};

// Takes the first reply off the queue: its blocks freed and the entry removed before anything is
// acted on, so a nested message loop opened meanwhile finds the rest. False when the queue is empty.
bool TakeReply(CLockedReplyList& queue, TakenReply* out);

// One slice of a dispatcher's work: at most the replies that were queued when it began, and, once
// one has been handled, none after budgetMs have passed on the given clock. True when replies
// are left for another slice, which the caller runs after the event loop has had its turn.
bool DrainSlice(CLockedReplyList& queue, DWORD budgetMs, DWORD (*ticks)(),
                const std::function<void(const TakenReply&)>& act);
