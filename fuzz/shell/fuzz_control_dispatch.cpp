// The control replies' way from the wire to the channel configuration, without the window: bytes
// in reads of the sixteen channels through the control reader, onto one reply queue held to its
// bound per channel (a channel over it is purged and its connection counts as closed until it
// comes back), taken off in the dispatcher's slices on a clock that the replies' sends advance,
// read by the command table's rules and stored. Checked: the bound, the counts, that a slice takes
// no more than was queued when it began, and the ranges of what the reading hands on.
//
// Input: the first byte shapes the read sizes and how often a slice runs; the rest is the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/protocol.h"
#include "net/reply.h"
#include "shell/control_reply.h"

namespace {

constexpr int kChannels = 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

DWORD g_now = 0;
DWORD Ticks() { return g_now; }

struct Channel : FrameSink {
  CLockedReplyList* queue = nullptr;
  DWORD index = 0;
  BYTE buffer[RECEIVE_BUFFER_SIZE] = {};
  int fill = 0;
  int closedFor = 0;  // reads until the flooded connection is back

  void OnTextFrame(const BYTE* code, const BYTE* body, int length) override {
    if (closedFor > 0) return;
    ReplyMessage m;
    m.channel = index;
    m.code = new BYTE[4];
    std::memcpy(m.code, code, 4);
    m.length = DWORD(length);
    if (length > 0) {
      m.body = new BYTE[size_t(length) + 1]();
      std::memcpy(m.body, body, size_t(length));
    }
    if (queue->AddTailBounded(m, REPLY_QUEUE_LIMIT)) return;
    FreeReplyMessage(&m);
    // As the connection does: what waits goes with it, and it is closed.
    Check(queue->CountOf(index) == REPLY_QUEUE_LIMIT);
    queue->RemoveChannel(index);
    Check(queue->CountOf(index) == 0);
    closedFor = 3;
  }
};

void CheckReply(const ControlReply& r, const TakenReply& t) {
  switch (r.action) {
    case ControlAction::ConfigItem: Check(r.item >= 16 && r.item <= 28 && r.item != 25); break;
    case ControlAction::CameraName:
      Check(r.text.size() < t.body.size() && r.text.find('\0') == std::string::npos);
      break;
    case ControlAction::SettingItem: Check(r.item >= 32 && r.item <= 38 && r.index <= 1); break;
    case ControlAction::MotionByte: Check(r.item >= 66 && r.item <= 71); break;
    case ControlAction::LoginKey: Check(t.body.size() == 4); break;
    default: break;
  }
}

void Slice(CLockedReplyList& q, ChannelConfig* configs) {
  uint32_t queued = q.m_count;
  uint32_t handled = 0;
  DrainSlice(q, 15, Ticks, [&](const TakenReply& t) {
    ++handled;
    Check(t.channel < DWORD(kChannels));
    ControlReply r = ReadControlReply(t.code, t.body.data(), int(t.body.size()));
    CheckReply(r, t);
    StoreControlReply(configs[t.channel], r);
    // Answers cost the send's pause; the rest next to nothing.
    g_now += (r.action == ControlAction::KeepAlive || r.action == ControlAction::LoginKey) ? 5 : 0;
  });
  Check(handled <= queued);
  uint32_t total = 0;
  for (int c = 0; c < kChannels; ++c) {
    Check(q.CountOf(DWORD(c)) <= REPLY_QUEUE_LIMIT);
    total += q.CountOf(DWORD(c));
  }
  Check(total == q.m_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t seed = data[0] | 1u;
  int slicesEvery = 1 + (data[0] >> 5);  // reads between slices
  ++data;
  --size;
  CLockedReplyList queue;
  auto channels = std::make_unique<Channel[]>(kChannels);
  auto configs = std::make_unique<ChannelConfig[]>(kChannels);
  for (int c = 0; c < kChannels; ++c) {
    channels[c].queue = &queue;
    channels[c].index = DWORD(c);
  }
  for (int read = 0; size > 0; ++read) {
    seed = seed * 1103515245u + 12345u;
    Channel& ch = channels[(seed >> 8) % 3 == 0 ? (seed >> 12) % kChannels : 0];
    size_t n = 1 + (seed >> 16) % 700;
    if (n > size) n = size;
    if (n > size_t(RECEIVE_BUFFER_SIZE - ch.fill)) {
      // A full buffer closes the connection; the next one starts empty.
      std::memset(ch.buffer, 0, sizeof ch.buffer);
      ch.fill = 0;
      if (n > size_t(RECEIVE_BUFFER_SIZE)) n = RECEIVE_BUFFER_SIZE;
    }
    std::memcpy(ch.buffer + ch.fill, data, n);
    ch.fill += int(n);
    data += n;
    size -= n;
    ReadControlFrames(ch.buffer, &ch.fill, ch);
    for (int c = 0; c < kChannels; ++c)
      if (channels[c].closedFor > 0) --channels[c].closedFor;
    if (read % slicesEvery == 0) Slice(queue, configs.get());
  }
  while (queue.m_count > 0) Slice(queue, configs.get());
  for (int c = 0; c < kChannels; ++c) Check(queue.CountOf(DWORD(c)) == 0);
  return 0;
}
