/*
 * Keeps per-channel counts in step with a shared reply queue and works the queue off in slices.
 * Entries and counts change together under m_countLock, so the limit test and the add are one
 * step. DrainSlice pulls through TakeReply and TakeHead, and the callback runs after m_countLock
 * has been released.
 */
#include "net/reply.h"

CLockedReplyList::CLockedReplyList() { InitializeCriticalSection(&m_countLock); }

CLockedReplyList::~CLockedReplyList() {
  // Must come first, since RemoveAll enters the lock deleted next.
  RemoveAll();
  DeleteCriticalSection(&m_countLock);
}

bool CLockedReplyList::AddTailBounded(const ReplyMessage& m, uint32_t limit) {
  CSectionLock lock(&m_countLock);
  uint32_t& n = m_counts[Slot(m.channel)];
  if (n >= limit) return false;
  Base::AddTail(m);
  ++n;
  return true;
}

ReplyMessage CLockedReplyList::AddTail(const ReplyMessage& m) {
  CSectionLock lock(&m_countLock);
  ++m_counts[Slot(m.channel)];
  return Base::AddTail(m);
}

int CLockedReplyList::RemoveAt(uint32_t index) {
  CSectionLock lock(&m_countLock);
  ReplyMessage m;
  // The entry is copied before it goes because its channel picks the count to lower.
  if (index >= m_count || !Base::GetAt(index, &m) || !Base::RemoveAt(index)) return 0;
  uint32_t& n = m_counts[Slot(m.channel)];
  if (n > 0) --n;
  return 1;
}

bool CLockedReplyList::TakeHead(ReplyMessage* m) {
  CSectionLock lock(&m_countLock);
  if (!Base::RemoveHead(m)) return false;
  uint32_t& n = m_counts[Slot(m->channel)];
  if (n > 0) --n;
  return true;
}

void CLockedReplyList::RemoveAll() {
  CSectionLock lock(&m_countLock);
  Base::RemoveAll();
  for (uint32_t& n : m_counts) n = 0;
}

uint32_t CLockedReplyList::CountOf(DWORD channel) const {
  CSectionLock lock(&m_countLock);
  return m_counts[Slot(channel)];
}

uint32_t CLockedReplyList::RemoveChannel(DWORD channel) {
  CSectionLock lock(&m_countLock);
  uint32_t removed = Base::RemoveIf([channel](ReplyMessage& m) {
    if (m.channel != channel) return false;
    FreeReplyMessage(&m);
    return true;
  });
  uint32_t& n = m_counts[Slot(channel)];
  // Clamped at 0, as an unsigned count would wrap.
  n = n > removed ? n - removed : 0;
  return removed;
}

bool TakeReply(CLockedReplyList& queue, TakenReply* out) {
  ReplyMessage m;
  if (!queue.TakeHead(&m)) return false;
  out->channel = m.channel;
  out->code = m.code ? CommandCode::FromBytes(m.code) : CommandCode();
  out->body.clear();
  if (m.body && m.length > 0) out->body.assign(m.body, m.body + m.length);
  FreeReplyMessage(&m);
  return true;
}

bool DrainSlice(CLockedReplyList& queue, DWORD budgetMs, DWORD (*ticks)(),
                const std::function<void(const TakenReply&)>& act) {
  // Replies that arrive while act runs are left for the next slice.
  uint32_t queued = queue.m_count;
  DWORD start = ticks();
  TakenReply r;
  for (uint32_t done = 0; done < queued; ++done) {
    // The first reply is handled even with a budget of 0. The unsigned difference survives a clock
    // wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    if (done > 0 && ticks() - start >= budgetMs) break;
    // act may itself have emptied the queue, so fewer than queued may remain.
    if (!TakeReply(queue, &r)) break;
    act(r);
  }
  return queue.m_count > 0;
}
