// What a connection's receive thread costs the machine: its wake-ups (voluntary context switches)
// a second and its CPU, for sixteen quiet connections and for sixteen video connections each fed a
// D1 stream of 4 Mbit/s (25 frames a second of 20000 bytes in media packets) by loopback peers.
// The reference, measured in the same run, is the receive thread that looks at its socket every
// 5 ms (ConnectionTiming::receiveInSteps); the program's waits for its socket.
// usage: vuro_receive_wakeups_bench [SECONDS_EACH]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/video_connection.h"
#include "platform/core/window_messages.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<BYTE>;

constexpr int kConnections = 16;
constexpr int kFramesPerSecond = 25;
constexpr int kFrameBytes = 4000000 / 8 / kFramesPerSecond;  // 20000: 4 Mbit/s

HWND const kWindow = reinterpret_cast<HWND>(uintptr_t(0x5150));

// The thread's voluntary context switches and its time on a CPU (ns) so far.
struct ThreadCost {
  long wakes = 0;
  long long cpuNs = 0;
};

ThreadCost CostOf(long tid) {
  ThreadCost c;
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  std::ifstream status(task + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) c.wakes = std::stol(line.substr(24));
  std::ifstream sched(task + "/schedstat");
  sched >> c.cpuNs;
  return c;
}

class Host : public ConnectionHost {
 public:
  ~Host() override {
    for (auto& q : queues) {
      ReplyMessage m;
      while (q.TakeHead(&m)) FreeReplyMessage(&m);
    }
  }
  CLockedReplyList& ReplyQueue(ConnectionKind kind) override { return queues[kind & 3]; }
  HWND MainWindow() override { return kWindow; }
  CLockedReplyList queues[4];
};

// The channel window of one connection: its frame buffer, and the receive thread's id.
class Window : public ConnectionOwner, public VideoConnectionOwner {
 public:
  explicit Window(BYTE channel) : channel_(channel) {}
  BYTE ChannelIndex() const override { return channel_; }
  BYTE* FrameBuffer() override {
    tid = long(syscall(SYS_gettid));
    return buffer_.data();
  }
  std::atomic<long> tid{0};

 private:
  BYTE channel_;
  Bytes buffer_ = Bytes(FRAME_BUFFER_SIZE);
};

void Le(BYTE* p, DWORD v, int n) {
  for (int i = 0; i < n; ++i) p[i] = BYTE(v >> (8 * i));
}

// One whole MPEG-4 key frame of kFrameBytes in media packets.
Bytes FramePackets(WORD sequence) {
  Bytes out;
  DWORD left = kFrameBytes;
  for (WORD index = 0; left > 0; ++index) {
    const WORD len = WORD(std::min<DWORD>(left, MEDIA_PAYLOAD_SIZE));
    Bytes p(MEDIA_PACKET_SIZE, 0);
    std::memcpy(p.data(), START_MARKER, MARKER_SIZE);
    p[5] = '5', p[6] = '9', p[7] = '0';
    p[MEDIA_TYPE_OFFSET] = FRAME_MEDIA;
    p[MEDIA_PAYLOAD_TYPE_OFFSET] = MEDIA_MPEG4;
    Le(&p[MEDIA_TOTAL_SIZE_OFFSET], kFrameBytes, 4);
    Le(&p[MEDIA_CHUNK_INDEX_OFFSET], index, 2);
    Le(&p[MEDIA_CHUNK_LENGTH_OFFSET], len, 2);
    Le(&p[MEDIA_STREAM_TAG_OFFSET], 1, 2);
    Le(&p[MEDIA_SEQUENCE_OFFSET], sequence, 2);
    std::memset(&p[MEDIA_PAYLOAD_OFFSET], 0x5A, MEDIA_PAYLOAD_SIZE);
    std::memcpy(&p[MEDIA_END_OFFSET], END_MARKER, MARKER_SIZE);
    out.insert(out.end(), p.begin(), p.end());
    left -= len;
  }
  return out;
}

int Listen(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) return -1;
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

void SendAll(int fd, const BYTE* p, size_t n) {
  while (n > 0) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return;
    p += r;
    n -= size_t(r);
  }
}

struct Result {
  double wakesPerSecond = 0;  // per connection
  double cpuPercent = 0;      // of one core, per connection
};

// Sixteen connections for the given seconds, quiet or streaming; the receive threads' costs.
Result Measure(bool stepping, bool streaming, double seconds) {
  NetTiming().receiveInSteps = stepping;
  NetTiming().idleLimitSeconds = 3600;  // a quiet peer is not closed meanwhile
  NetTiming().connectStartPauseMs = 20;  // sixteen connections made at once, not 0.5 s apart
  NetTiming().connectPollMs = 20;
  Host host;
  std::vector<std::unique_ptr<Window>> windows;
  std::vector<std::unique_ptr<CVideoConnection>> conns;
  std::vector<int> listeners, peers;
  for (int i = 0; i < kConnections; ++i) {
    int port = 0;
    listeners.push_back(Listen(&port));
    windows.push_back(std::make_unique<Window>(BYTE(i)));
    conns.push_back(std::make_unique<CVideoConnection>());
    conns[size_t(i)]->SetOwnerWindow(windows[size_t(i)].get());
    conns[size_t(i)]->SetOwnerDialog(&host);
    conns[size_t(i)]->Connect("127.0.0.1", port, SOCKET_TYPE_STREAM, kWindow);
    int fd = accept(listeners.back(), nullptr, nullptr);
    const int big = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    peers.push_back(fd);
    // A first frame, so the receive thread has shown itself.
    const Bytes first = FramePackets(0);
    SendAll(fd, first.data(), first.size());
  }
  // The decode thread's part: every queued frame is taken at once.
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    while (!done) {
      FrameQueueEntry e;
      while (g_FrameQueue.RemoveHead(&e)) conns[e.channel]->FrameSlots()[e.slot].inUse.store(0);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (auto& w : windows)
    while (w->tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<ThreadCost> before;
  for (auto& w : windows) before.push_back(CostOf(w->tid));
  const auto start = Clock::now();
  std::thread feeder([&] {
    if (!streaming) return;
    WORD seq = 1;
    auto next = Clock::now();
    while (!done) {
      const Bytes frame = FramePackets(seq++);
      for (int fd : peers) SendAll(fd, frame.data(), frame.size());
      next += std::chrono::microseconds(1000000 / kFramesPerSecond);
      std::this_thread::sleep_until(next);
    }
  });
  std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  Result r;
  for (size_t i = 0; i < windows.size(); ++i) {
    const ThreadCost after = CostOf(windows[i]->tid);
    r.wakesPerSecond += double(after.wakes - before[i].wakes) / took / kConnections;
    r.cpuPercent += double(after.cpuNs - before[i].cpuNs) / 1e9 / took * 100 / kConnections;
  }
  done = true;
  feeder.join();
  for (auto& c : conns) c->Close();
  for (auto& c : conns)
    while (c->IsActive()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  decoder.join();
  for (int fd : peers) close(fd);
  for (int fd : listeners) close(fd);
  conns.clear();
  g_FrameQueue.RemoveAll();
  NetTiming() = ConnectionTiming{};
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  MessageDelivery d;
  d.post = [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return TRUE; };
  InstallMessageDelivery(d);

  std::printf("receive threads of %d connections, %.0f s each; reference: the 5 ms stepping\n", kConnections, seconds);
  std::printf("%-34s %14s %14s %8s\n", "", "5 ms steps", "socket wait", "ratio");
  const Result quietOld = Measure(true, false, seconds), quietNew = Measure(false, false, seconds);
  const Result busyOld = Measure(true, true, seconds), busyNew = Measure(false, true, seconds);
  auto row = [](const char* what, double ref, double now) {
    std::printf("%-34s %14.2f %14.2f %8.3f\n", what, ref, now, ref > 0 ? now / ref : 0.0);
  };
  row("idle: wake-ups a second", quietOld.wakesPerSecond, quietNew.wakesPerSecond);
  row("idle: CPU, % of a core", quietOld.cpuPercent, quietNew.cpuPercent);
  row("D1 4 Mbit/s: wake-ups a second", busyOld.wakesPerSecond, busyNew.wakesPerSecond);
  row("D1 4 Mbit/s: CPU, % of a core", busyOld.cpuPercent, busyNew.cpuPercent);
  return 0;
}
