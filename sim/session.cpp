/*
 * Plays the server's side of one client connection on a thread of its own. Run loops over calls
 * handed in by other threads, storm output, timers and flushing, then waits in poll for the
 * socket, the wake descriptor or the server's stop descriptor. Input passes through the frame
 * reader to Handle, which answers logins and commands; answers and paced media become segments in
 * out_, which Flush sends as the socket takes them. Sessions of a channel share its settings,
 * device state and counters, partly under ch_.mu and partly as atomics. Since queueing text takes
 * ch_.mu too, that lock has to be released before anything is queued.
 */
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "sim/server.h"

namespace sim {

namespace {

constexpr int64_t kSecond = 1000000;
constexpr size_t kMaxQueued = 1 << 20;   // a client further behind than this loses frames
constexpr int64_t kLoginWait = 60 * kSecond;
// How long a connection stays open after a refused login or a log-off; a successful login within
// that time cancels the close.
constexpr int64_t kLingerAfterRefusal = 5 * kSecond;
constexpr int64_t kAudioPeriod = 128000;  // one block of 1024 samples at 8000 Hz
constexpr int64_t kPrecise = 2000;        // the last stretch before a frame is slept, not polled
// The largest value, so std::min with a real time replaces it; Run turns it into a poll without a
// timeout.
constexpr int64_t kNever = INT64_MAX;
constexpr int64_t kStormTick = 20000;     // a storm's frames go out in batches this far apart

// Takes the text up to the first zero byte, or all n bytes when there is none, so a field filled
// to its end is not read past it.
std::string Field(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len]) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// Swaps everything outside 0x20 to 0x7E for '?', so a user id sent by a client cannot put line
// breaks or control codes into the console output.
std::string Printable(const std::string& s) {
  std::string r;
  for (unsigned char c : s) r += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
  return r;
}

// The time is absolute, on the monotonic clock, so starting again after a signal does not lengthen
// the sleep. 2500000 us becomes 2 s and 500000000 ns. clock_nanosleep returns its error directly
// instead of setting errno.
void SleepUntil(int64_t us) {
  timespec ts{time_t(us / kSecond), long(us % kSecond) * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// getrandom may be interrupted or deliver fewer bytes than asked for, so it is repeated for the
// rest.
void RandomBytes(uint8_t* p, size_t n) {
  while (n) {
    ssize_t r = getrandom(p, n, 0);
    if (r <= 0) continue;
    p += r;
    n -= size_t(r);
  }
}

// Whole milliseconds times 90, so the value moves in steps of 90: 1234567 us gives 1234 ms and
// 111060.
uint64_t Pts90k() { return uint64_t(MonoMicros() / 1000) * 90; }

}  // namespace

// Takes mu itself, so the caller must not hold it. Past 4096 lines the oldest is dropped.
void Channel::Record(const std::string& line) {
  std::lock_guard<std::mutex> g(mu);
  received.push_back(line);
  if (received.size() > 4096) received.pop_front();
}

// Enters the session in the channel's list as a bare pointer, which Run takes out again at its
// end. Run also closes fd.
Session::Session(Server& srv, Channel& ch, Port kind, int fd, uint16_t peerPort)
    : srv_(srv), ch_(ch), kind_(kind), fd_(fd), peerPort_(peerPort), reader_(kind == Port::VcRecv) {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::lock_guard<std::mutex> g(ch_.mu);
  do {
    RandomBytes(key_, 4);
  } while (std::memcmp(key_, ch_.lastKey, 4) == 0);  // every greeting carries a fresh key
  // Just the latest key is remembered, so two greetings in a row on a channel differ, whichever
  // ports they are on.
  std::memcpy(ch_.lastKey, key_, 4);
  ch_.sessions.push_back(this);
}

// The thread polls wakeFd_, so it has to be joined before the descriptor is closed.
Session::~Session() {
  Join();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void Session::Start() { thread_ = std::thread([this] { Run(); }); }

void Session::Join() {
  if (thread_.joinable()) thread_.join();
}

// Raises the eventfd's counter, which ends the poll in Run. The result can be ignored: a
// non-blocking write is refused for a full counter, and then the descriptor is readable already.
void Session::Wake() {
  uint64_t one = 1;
  ssize_t r = write(wakeFd_, &one, sizeof one);
  (void)r;
}

// Must not be called from the session's own thread, which would wait for itself. After a timeout
// the result is false, yet fn is still queued or running and may finish later, so what it captures
// has to outlive the wait. The shared pointer keeps the PendingCall alive for whichever side is
// done last.
bool Session::Call(std::function<void(Session&)> fn) {
  auto pc = std::make_shared<PendingCall>();
  pc->fn = std::move(fn);
  {
    std::lock_guard<std::mutex> g(callMu_);
    if (callsClosed_) return false;
    calls_.push_back(pc);
  }
  Wake();
  std::unique_lock<std::mutex> lk(pc->mu);
  // The predicate also covers a call that finished before the wait began, and wakeups without a
  // cause.
  pc->cv.wait_for(lk, std::chrono::seconds(2), [&] { return pc->state != 0; });
  return pc->state == 1;
}

// Runs the waiting calls in order, or with discard, at the session's end, answers them with state
// 2 so that their callers return false at once.
void Session::RunCalls(bool discard) {
  for (;;) {
    std::shared_ptr<PendingCall> pc;
    {
      std::lock_guard<std::mutex> g(callMu_);
      // Set under the lock that Call checks, so a late call is either found here and discarded or
      // refused by Call; none is left waiting in the queue.
      if (discard) callsClosed_ = true;
      if (calls_.empty()) return;
      pc = calls_.front();
      calls_.pop_front();
    }
    // Runs with callMu_ released, so other threads can go on queueing calls meanwhile.
    if (!discard) pc->fn(*this);
    std::lock_guard<std::mutex> g(pc->mu);
    pc->state = discard ? 2 : 1;
    pc->cv.notify_all();
  }
}

void Session::Event(const char* what, const std::string& rest) {
  srv_.log().Write(MonoMicros(), ch_.index, PortName(kind_), '!', what, rest);
}

// Locks ch_.mu to read the split setting, and std::mutex is not recursive, so callers must have
// released it. Adds the bytes to outBytes_, which the media and storm code compare with
// kMaxQueued.
void Session::Queue(Segment s, bool splittable) {
  bool split;
  {
    std::lock_guard<std::mutex> g(ch_.mu);
    split = ch_.split;
  }
  if (splittable && split && s.data.size() > 8) {
    // Cut inside the length field, so the reader holds a start marker and half a length while
    // the rest is on its way.
    Segment head;
    // The head gets no logCode, so a split frame is logged once, when its second part has been
    // sent.
    head.data.assign(s.data.begin(), s.data.begin() + 7);
    head.notBefore = s.notBefore;
    s.data.erase(s.data.begin(), s.data.begin() + 7);
    // Counts from now unless the segment was to wait longer anyway: with notBefore 0 the rest
    // becomes due 20 ms after queueing.
    s.notBefore = std::max(s.notBefore, MonoMicros()) + 20000;
    outBytes_ += head.data.size();
    out_.push_back(std::move(head));
  }
  outBytes_ += s.data.size();
  out_.push_back(std::move(s));
}

void Session::QueueText(const char* code, const uint8_t* body, size_t n) {
  Segment s;
  s.data = ServerTextFrame(kind_, code, body, n);
  s.logCode = code;
  s.logRest = Hex(s.data.data(), s.data.size());
  Queue(std::move(s), true);
}

void Session::QueueBytes(Bytes b, const std::string& logCode, const std::string& logRest) {
  Segment s;
  s.data = std::move(b);
  s.logCode = logCode;
  s.logRest = logRest;
  Queue(std::move(s), false);
}

// Just marks the session. Run leaves its loop at the next check of closing_ without another flush,
// so what is still queued is not sent.
void Session::Drop(const char* why) {
  closing_ = true;
  closeWhy_ = why;
}

// Sends from the front of the queue until the socket is full, a segment is not due yet or the
// trickle has to wait. False means that the connection is over and closeWhy_ says why.
bool Session::Flush() {
  int64_t now = MonoMicros();
  const int trickle = ch_.trickleMs[int(kind_)];
  int rounds = 0;
  // The limit of 64 rounds brings the thread back to its timers and input even when the queue is
  // long and the socket keeps taking data.
  while (!out_.empty() && rounds++ < 64) {
    Segment& s = out_.front();
    if (s.notBefore > now) break;
    // A trickling session gives the kernel one byte, and the next only when its time has come.
    if (trickle > 0 && now < nextTrickle_) break;
    size_t want = s.data.size() - s.off;
    if (trickle > 0) want = 1;
    ssize_t n = send(fd_, s.data.data() + s.off, want, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The kernel's buffer is full; the segment keeps its offset, and Run polls for POLLOUT to go
      // on from there.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      closeWhy_ = std::string("send: ") + std::strerror(errno);
      return false;
    }
    s.off += size_t(n);
    outBytes_ -= size_t(n);
    // With 50 ms the next byte may go 50000 us after this one, about 20 bytes a second.
    if (trickle > 0) nextTrickle_ = now + int64_t(trickle) * 1000;
    if (s.off < s.data.size()) break;
    now = MonoMicros();
    // The time the last byte went to the kernel: what a client compares its arrival times with.
    if (!s.logCode.empty()) srv_.log().Write(now, ch_.index, PortName(kind_), '>', s.logCode, s.logRest);
    out_.pop_front();
  }
  return true;
}

// False ends the connection. It returns true after a Drop during handling, so Run has to check
// closing_ afterwards. At most 16 reads of 64 KiB are made in one pass, so a fast sender cannot
// hold up the timers for long.
bool Session::ReadInput() {
  uint8_t buf[65536];
  for (int i = 0; i < 16; ++i) {
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) {
      closeWhy_ = "closed by the client";
      return false;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      closeWhy_ = std::string("receive: ") + std::strerror(errno);
      return false;
    }
    reader_.Feed(buf, size_t(n));
    ClientFrame f;
    while (!closing_ && reader_.Next(&f)) Handle(f);
    if (closing_) return true;
    // A read that did not fill the buffer has most likely emptied the socket; if not, the next
    // poll reports it again.
    if (size_t(n) < sizeof buf) break;
  }
  return true;
}

// Logs and records the frame before looking at its type, so malformed ones and those that get no
// answer show up as well.
void Session::Handle(const ClientFrame& f) {
  std::string line = srv_.log().Write(MonoMicros(), ch_.index, PortName(kind_), '<', f.code,
                                      Hex(f.raw.data(), f.raw.size()));
  ch_.Record(line);
  if (f.type == ClientFrame::Bad) {
    Say("ch%d %s: %zu bytes that are not a frame", ch_.index, PortName(kind_), f.raw.size());
    return;
  }
  if (f.type == ClientFrame::Media) {
    if (kind_ == Port::VcRecv) ch_.TakeVoice(f.raw.data());
    // Said once per session, since voice packets keep coming.
    if (!reportedMedia_) {
      Say("ch%d %s: voice packets arriving", ch_.index, PortName(kind_));
      reportedMedia_ = true;
    }
    return;
  }
  if (f.code == "LGN") {
    HandleLogin(f);
    return;
  }
  size_t shown = std::min<size_t>(f.bodyLength, 64);
  Say("ch%d %s: < %s %s%s", ch_.index, PortName(kind_), f.code.c_str(), Hex(f.body(), shown).c_str(),
      shown < f.bodyLength ? "..." : "");
  HandleCommand(f.code, f.body(), f.bodyLength);
}

// The body holds the key in bytes 0 to 3, the user id in 4 to 23 and the password in 24 to 43. The
// first check that fails sets why; an empty why means success. The answer is queued after the
// block, because the block holds ch_.mu and QueueText takes it.
void Session::HandleLogin(const ClientFrame& f) {
  const uint8_t* b = f.body();
  size_t n = f.bodyLength;
  std::string user, why;
  if (n != kLoginBodySize) {
    why = "login body of " + std::to_string(n) + " bytes";
  } else {
    user = Field(b + 4, 20);
    std::string password = Field(b + 24, 20);
    std::lock_guard<std::mutex> g(ch_.mu);
    int k = int(kind_);
    // Uses up one ordered refusal per attempt, before the key is looked at, so a correct login is
    // refused as well.
    if (ch_.refuseLogin[k] > 0) {
      --ch_.refuseLogin[k];
      why = "refused on command";
    } else if (kind_ == Port::Ctrl) {
      if (std::memcmp(b, key_, 4) != 0) why = "key is not this greeting's";
    } else {
      // The other connections log in with the key of the channel's control session.
      bool match = false;
      // Sessions leave this list under the same lock before they end, so the pointers stay valid
      // during the loop. A control session that has logged off no longer lends its key.
      for (Session* s : ch_.sessions)
        if (s->kind() == Port::Ctrl && s->LoggedIn() && std::memcmp(b, s->key(), 4) == 0) match = true;
      if (!match) why = "key is not that of a logged-in control session";
    }
    if (why.empty() && (user != ch_.opt.user || password != ch_.opt.password))
      why = "wrong user id or password";
  }
  Say("ch%d %s: < LGN key=%s user=%s password=**** -> %s%s", ch_.index, PortName(kind_),
      n >= 4 ? Hex(b, 4).c_str() : "-", Printable(user).c_str(), why.empty() ? "LGS" : "LGW (",
      why.empty() ? "" : (why + ")").c_str());
  int64_t now = MonoMicros();
  if (!why.empty()) {
    QueueText("LGW", nullptr, 0);
    // A refused attempt on a session that is already logged in gets its LGW but changes nothing
    // else.
    if (!loggedIn_) {
      closeAt_ = now + kLingerAfterRefusal;
      closeAtWhy_ = "login refused";
    }
    return;
  }
  QueueText("LGS", nullptr, 0);
  // Cancels the close that an earlier refusal or log-off had scheduled.
  closeAt_ = 0;
  // A repeated login is answered with LGS but does not bring the reports or restart the media.
  if (!loggedIn_) {
    loggedIn_ = true;
    loginDeadline_ = 0;
    OnLoggedIn(now);
  }
}

// loggedIn_ must be set before this runs, since MediaActive tests it.
void Session::OnLoggedIn(int64_t now) {
  if (ch_.opt.keepalive > 0) nextKeep_ = now + ch_.opt.keepalive * kSecond;
  if (kind_ == Port::Ctrl) {
    SendReports();
    // Due at once, so the first RST goes out at the next pass of the timers, behind the reports.
    nextRst_ = now;
  }
  if (MediaActive()) {
    mediaAnchor_ = now;
    mediaCount_ = 0;
    mediaPos_ = 0;
    needKey_ = false;
    // Numbering goes on from the channel's last session, like a camera's running counter, but
    // each session counts for itself so two at once both stay in step.
    stamp_ = kind_ == Port::Video ? ch_.videoStamp.load() : ch_.audioStamp.load();
    seq_ = ch_.videoSeq.load();
  }
}

// Sends the whole device state. It works on a copy, because each QueueText locks ch_.mu again.
void Session::SendReports() {
  DeviceState d;
  int level;
  {
    std::lock_guard<std::mutex> g(ch_.mu);
    d = ch_.dev;
    level = ch_.opt.level;
  }
  uint8_t b[64];
  b[0] = uint8_t(int8_t(level));
  QueueText("RSU", b, 1);
  for (int item = 16; item <= 28; ++item) {
    b[0] = uint8_t(item);
    if (item == 18) {
      // High byte first: 300 goes out as 1, 44. Item 38 below has the opposite order.
      b[1] = uint8_t(d.bitRate >> 8);
      b[2] = uint8_t(d.bitRate);
      QueueText("RSC", b, 3);
    } else if (item == 25) {
      // Leaves room for the item byte and the closing zero: at most 62 characters, 64 bytes in
      // all.
      size_t len = std::min<size_t>(d.camera.size(), sizeof b - 2);
      std::memcpy(b + 1, d.camera.data(), len);
      b[1 + len] = 0;
      QueueText("RSC", b, len + 2);
    } else {
      b[1] = d.rsc[item - 16];
      QueueText("RSC", b, 2);
    }
  }
  for (int i = 0; i < 2; ++i) {
    const auto& r = d.rss[i];
    const uint8_t vals[6] = {r.item32, r.item33, r.item34, r.item35, r.item36, r.item37};
    for (int item = 32; item <= 37; ++item) {
      uint8_t body[3] = {uint8_t(item), uint8_t(i), vals[item - 32]};
      QueueText("RSS", body, 3);
    }
    // Low byte first: 300 goes out as 44, 1.
    uint8_t body[4] = {38, uint8_t(i), uint8_t(r.item38), uint8_t(r.item38 >> 8)};
    QueueText("RSS", body, 4);
  }
  b[0] = 64;
  b[1] = d.motionMode;
  QueueText("RSM", b, 2);
  b[0] = 65;
  std::memcpy(b + 1, d.motionMask, 54);
  QueueText("RSM", b, 55);
  for (int item = 66; item <= 71; ++item) {
    b[0] = uint8_t(item);
    b[1] = d.motionBytes[item - 66];
    QueueText("RSM", b, 2);
  }
  QueueText("NVS", &d.nvs, 1);
  QueueText("RUC", &d.users, 1);
  SendSwitches('f', d.sensors);
  SendSwitches('g', d.relays);
}

void Session::SendSwitches(char kind, uint8_t value) {
  uint8_t b[3] = {uint8_t(kind), value, 0};
  QueueText("SCF", b, 3);
}

// LGF works on each kind of port; the other commands need a logged-in control session. A command
// whose item or length does not fit changes nothing and gets no answer.
void Session::HandleCommand(const std::string& code, const uint8_t* b, size_t n) {
  if (code == "LGF") {
    if (loggedIn_) {
      loggedIn_ = false;
      // The connection stays open for the linger time, in which the client may log in again.
      closeAt_ = MonoMicros() + kLingerAfterRefusal;
      closeAtWhy_ = "logged off";
    }
    return;
  }
  if (kind_ != Port::Ctrl || !loggedIn_) return;
  // The device answers a change with the new value, as the client's panels expect. The state
  // changes under the channel lock; the answer is queued after it.
  const char* reply = nullptr;
  Bytes r;
  if (code == "SDC" && n >= 2) {
    uint8_t item = b[0];
    std::lock_guard<std::mutex> g(ch_.mu);
    if (item == 18 && n == 3) {
      // High byte first, as in the report: 1, 44 gives 300.
      ch_.dev.bitRate = uint16_t(b[1] << 8 | b[2]);
      reply = "RSC", r.assign(b, b + 3);
    } else if (item == 25) {
      ch_.dev.camera = Field(b + 1, n - 1);
      reply = "RSC", r.assign(b, b + n);
    } else if (item >= 16 && item <= 28 && item != 18 && n == 2) {
      ch_.dev.rsc[item - 16] = b[1];
      reply = "RSC", r.assign(b, b + 2);
    }
  } else if (code == "SDM") {
    std::lock_guard<std::mutex> g(ch_.mu);
    if (n == 2 && b[0] == 0x40) {
      ch_.dev.motionMode = b[1];
      reply = "RSM", r = {64, b[1]};
    } else if (n == 55 && b[0] == 'A') {
      std::memcpy(ch_.dev.motionMask, b + 1, 54);
      reply = "RSM", r.assign(b, b + n);
      r[0] = 65;
    }
  } else if (code == "PTZ" && n >= 2 && b[0] == 'j') {
    std::lock_guard<std::mutex> g(ch_.mu);
    ch_.dev.relays = b[1];
    reply = "SCF", r = {'g', b[1], 0};
  }
  if (reply) QueueText(reply, r.data(), r.size());
}

bool Session::MediaActive() const {
  if (!loggedIn_) return false;
  if (kind_ == Port::Video) return ch_.media && !ch_.media->frames.empty();
  if (kind_ == Port::VcSend) return bool(ch_.audio);
  return false;
}

// Computes from the anchor and multiplies before dividing, so rounding does not add up: at 30 fps
// frame 1 is due after 33333 us and frame 30 after exactly 1000000. For audio at speed 2, block 1
// is due after 64000 us. Both divisors must not be zero.
int64_t Session::NextMediaDue() const {
  if (kind_ == Port::Video) return mediaAnchor_ + mediaCount_ * kSecond / ch_.opt.fps;
  return mediaAnchor_ + mediaCount_ * kAudioPeriod / voiceSpeed_;
}

// With the count at 0 the next frame is due at once. Position and stamps are left alone, so
// content and numbering go on where they were. nextRst_ is moved only if set, since 0 means that
// it is not running.
void Session::Reanchor(int64_t now) {
  mediaAnchor_ = now;
  mediaCount_ = 0;
  if (nextRst_) nextRst_ = now;
}

// Checks the closing times first, then sends what is due. False ends the connection with closeWhy_
// set. The closing times count before login too, the rest after it.
bool Session::RunTimers(int64_t now) {
  if (closeAt_ && now >= closeAt_) {
    closeWhy_ = closeAtWhy_;
    return false;
  }
  if (loginDeadline_ && now >= loginDeadline_) {
    closeWhy_ = "no login in time";
    return false;
  }
  if (!loggedIn_) return true;
  if (kind_ == Port::Ctrl && nextRst_ && now >= nextRst_) {
    int64_t offset;
    {
      std::lock_guard<std::mutex> g(ch_.mu);
      offset = ch_.dev.clockOffset;
    }
    time_t t = time(nullptr) + time_t(offset);
    tm lt;
    localtime_r(&t, &lt);
    int year = lt.tm_year + 1900;
    // The year goes low byte first: 2024 is 0x07E8 and becomes 0xE8, 0x07.
    uint8_t b[7] = {uint8_t(year), uint8_t(year >> 8), uint8_t(lt.tm_mon + 1), uint8_t(lt.tm_mday),
                    uint8_t(lt.tm_hour), uint8_t(lt.tm_min), uint8_t(lt.tm_sec)};
    QueueText("RST", b, 7);
    // Steps from the planned time rather than from now, so small delays do not shift the rhythm;
    // seconds missed for longer are skipped instead of sent in a row.
    nextRst_ += kSecond;
    if (nextRst_ < now) nextRst_ = now + kSecond;
  }
  if (nextKeep_ && now >= nextKeep_) {
    QueueText("STA", nullptr, 0);
    nextKeep_ = now + ch_.opt.keepalive * kSecond;
  }
  if (kind_ == Port::VcSend && ch_.voiceSpeed != voiceSpeed_) {
    // A new pace starts a schedule of its own.
    voiceSpeed_ = ch_.voiceSpeed;
    Reanchor(now);
  }
  if (MediaActive()) {
    int64_t due = NextMediaDue();
    if (now >= due) {
      int64_t period = kind_ == Port::Video ? kSecond / ch_.opt.fps : kAudioPeriod / voiceSpeed_;
      // At 25 fps the period is 40000 us, so being more than 80000 us late restarts the schedule.
      // A smaller delay is made up, one frame per pass.
      if (now - due > 2 * period) {
        // Too far behind (a stall, a busy machine): start a fresh schedule instead of a burst.
        Reanchor(now);
      }
      if (kind_ == Port::Video) EmitVideo(now);
      else EmitAudio(now);
      // Counted even when the frame was dropped for a full queue, so a slow client does not shift
      // the schedule.
      ++mediaCount_;
    }
  }
  return true;
}

// Position, stamp and sequence advance before the test for a full queue, so a dropped frame leaves
// a gap in the numbers the client sees.
void Session::EmitVideo(int64_t now) {
  const MediaSource& m = *ch_.media;
  const size_t index = mediaPos_;
  const MediaFrame& f = m.frames[index];
  mediaPos_ = (mediaPos_ + 1) % m.frames.size();
  uint32_t stamp = ++stamp_;
  // Wraps in the packet after 65535, while seq_ itself keeps counting in 32 bits.
  uint16_t seq = uint16_t(seq_++);
  ch_.videoStamp = stamp_;
  ch_.videoSeq = seq_;
  uint16_t kind = (m.mpeg4 && !f.key) ? 1 : 0;

  bool motionOn, broken = false;
  std::array<uint8_t, kMotionBlockSize> motion;
  uint16_t tag;
  std::string mode;
  {
    // Copied in one go under the lock, so all packets of the frame carry the same settings.
    std::lock_guard<std::mutex> g(ch_.mu);
    motionOn = ch_.motionOn;
    motion = ch_.motion;
    tag = ch_.streamTag;
    if (ch_.broken > 0) {
      --ch_.broken;
      broken = true;
      mode = ch_.brokenMode;
    }
  }
  size_t headerSize = kFrameHeaderSize + (motionOn ? kMotionBlockSize : 0);
  size_t total = headerSize + f.payload.size();
  std::string info = "seq=" + std::to_string(seq) + " stamp=" + std::to_string(stamp) +
                     " kind=" + std::to_string(kind) + " size=" + std::to_string(total) +
                     " index=" + std::to_string(index);
  // needKey_ gets set for MPEG-4 alone; with JPEG, sending resumes as soon as the queue is below
  // the limit.
  if ((needKey_ && !f.key) || outBytes_ > kMaxQueued) {
    // A slow client loses whole frames, and for MPEG-4 everything up to the next key frame, so
    // what it does get still decodes; nothing here waits for it.
    if (outBytes_ > kMaxQueued) needKey_ = m.mpeg4;
    srv_.log().Write(now, ch_.index, "video", '>', "DRP", info);
    return;
  }
  needKey_ = false;
  if (total > 131072 && !warnedBig_) {
    Say("ch%d video: frame %zu is %zu bytes, more than a client can hold", ch_.index, index, total);
    warnedBig_ = true;
  }

  Bytes frame(total);
  PutFrameHeader(frame.data(), Pts90k(), motionOn ? motion.data() : nullptr, total);
  std::memcpy(frame.data() + headerSize, f.payload.data(), f.payload.size());

  // Rounds up: a total of 2 * kChunkMax + 1 makes three packets, the last with a chunk of one
  // byte. Packets have a fixed size whatever the chunk's length.
  size_t packets = std::max<size_t>(1, (total + kChunkMax - 1) / kChunkMax);
  Bytes out(packets * kMediaPacketSize);
  for (size_t i = 0; i < packets; ++i) {
    PacketFields pf;
    pf.payloadType = m.mpeg4 ? kMediaMpeg4 : kMediaJpeg;
    pf.stamp = stamp;
    pf.totalSize = uint32_t(total);
    pf.chunkIndex = uint16_t(i);
    size_t len = std::min(kChunkMax, total - i * kChunkMax);
    pf.chunkLength = uint16_t(len);
    pf.streamTag = tag;
    pf.sequence = seq;
    pf.kind = kind;
    PutMediaPacket(&out[i * kMediaPacketSize], pf, &frame[i * kChunkMax], len);
  }

  if (broken) {
    auto packet = [&](size_t i) { return out.begin() + long(i * kMediaPacketSize); };
    // Dropping or swapping the second packet needs two of them, so a frame of one packet is
    // damaged in another way, and the log shows the mode really used.
    if ((mode == "missing" || mode == "reorder") && packets < 2) mode = "type";
    if (mode == "missing") {
      out.erase(packet(1), packet(2));
    } else if (mode == "reorder") {
      std::swap_ranges(packet(0), packet(1), packet(1));
    } else if (mode == "dup") {
      // Copied first, because a vector must not insert a range of its own elements.
      Bytes first(packet(0), packet(1));
      out.insert(packet(0), first.begin(), first.end());
    } else if (mode == "type") {
      for (size_t i = 0; i < packets; ++i) out[i * kMediaPacketSize + 10] = 7;
    } else if (mode == "oversize") {
      for (size_t i = 0; i < packets; ++i) {
        uint8_t* p = &out[i * kMediaPacketSize + 15];
        // One more than the 131072 bytes used as the limit above, written low byte first as 1, 0,
        // 2, 0.
        const uint32_t big = 131073;
        for (int b = 0; b < 4; ++b) p[b] = uint8_t(big >> (8 * b));
      }
    } else if (mode == "marker") {
      std::memset(&out[packets * kMediaPacketSize - 5], 0, 5);
    } else if (mode == "corrupt") {
      // Flips up to 32 single bits: the remainder of each number picks the byte and its top three
      // bits pick the bit, 0 to 7.
      uint32_t noise[32];
      RandomBytes(reinterpret_cast<uint8_t*>(noise), sizeof noise);
      size_t span = total - headerSize;
      for (uint32_t r : noise) {
        // An empty payload has nothing to damage, and the remainder below would divide by zero.
        if (span == 0) break;
        size_t at = headerSize + r % span;  // a byte of the payload, never the frame header
        // Turns an offset in the frame into one in the packets, where the chunk starts at byte 33:
        // offset kChunkMax + 5 is byte 38 of the second packet.
        out[(at / kChunkMax) * kMediaPacketSize + 33 + at % kChunkMax] ^= uint8_t(1u << (r >> 29));
      }
    }
    info += " mode=" + mode;
  }

  Segment s;
  s.logCode = broken ? "broken" : "VID";
  s.logRest = info;
  bool split;
  {
    std::lock_guard<std::mutex> g(ch_.mu);
    split = ch_.split;
  }
  if (split) {
    // Half a packet first, the rest 5 ms later.
    Segment head;
    // The head has no logCode, so the frame is logged once, when the rest has gone out.
    head.data.assign(out.begin(), out.begin() + 700);
    out.erase(out.begin(), out.begin() + 700);
    outBytes_ += head.data.size();
    out_.push_back(std::move(head));
    s.notBefore = now + 5000;
  }
  s.data = std::move(out);
  outBytes_ += s.data.size();
  out_.push_back(std::move(s));
}

// The stamp advances before the queue test, so a dropped block leaves a gap in the stamps. Unlike
// video, the position moves only when the block is queued, so the same audio is tried again next
// time.
void Session::EmitAudio(int64_t now) {
  const AudioSource& a = *ch_.audio;
  uint32_t stamp = stamp_ += ch_.voiceStep;
  ch_.audioStamp = stamp_;
  size_t index = a.blocks.empty() ? 0 : mediaPos_ % a.blocks.size();
  std::string info = "stamp=" + std::to_string(stamp) + " index=" + std::to_string(index);
  if (outBytes_ > kMaxQueued) {
    srv_.log().Write(now, ch_.index, PortName(kind_), '>', "DRP", info);
    return;
  }
  uint8_t voice[kVoicePacketSize];
  PutVoicePacket(voice, Pts90k(), a.blocks.empty() ? nullptr : a.blocks[index].data());
  if (!a.blocks.empty()) mediaPos_ = (mediaPos_ + 1) % a.blocks.size();
  PacketFields pf;
  pf.stamp = stamp;
  pf.totalSize = uint32_t(kVoicePacketSize);
  pf.chunkLength = uint16_t(kVoicePacketSize);
  pf.sequence = uint16_t(stamp);
  Segment s;
  s.data.resize(kMediaPacketSize);
  PutMediaPacket(s.data.data(), pf, voice, kVoicePacketSize);
  s.logCode = "AUD";
  s.logRest = info;
  Queue(std::move(s), false);
}

// Read under the lock as a set, since an admin command may change rate and code. Without a login
// the code is left untouched, and the rate of 0 tells the caller to ignore it.
int Session::StormRate(std::string* code, bool* reads) {
  *reads = false;
  if (!loggedIn_) return 0;
  std::lock_guard<std::mutex> g(ch_.mu);
  *code = ch_.stormCode[int(kind_)];
  *reads = ch_.stormReads[int(kind_)];
  return ch_.stormRate[int(kind_)];
}

void Session::RandomFrame(Bytes* out) {
  // Every code a server sends but "LGW", which would end the client's wish to be connected, with
  // bodies of any short length and now and then the length the code's items want.
  static const char* kCodes[] = {"CNS", "LGS", "CLS", "STA", "NVS", "SCF", "RUC", "RST", "RSC",
                                 "RSS", "RSM", "RSU", "RSN", "AUS", "SSA", "QQQ"};
  static const size_t kLengths[] = {0, 1, 2, 3, 4, 7, 55, 5, 6, 8};
  // A xorshift generator: cheap, and its sequence follows from the seed alone. A state of zero
  // would stay zero, hence the replacement by 1 below.
  auto next = [this] {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return rng_;
  };
  if (rng_ == 0) RandomBytes(reinterpret_cast<uint8_t*>(&rng_), sizeof rng_);
  if (rng_ == 0) rng_ = 1;
  const char* code = kCodes[next() % std::size(kCodes)];
  uint8_t body[64];
  // The longest length, 55, fits the 64 bytes of body.
  size_t n = kLengths[next() % std::size(kLengths)];
  for (size_t i = 0; i < n; ++i) body[i] = uint8_t(next());
  // Item bytes the client knows, so the reports reach its tables and panels.
  if (n > 0 && std::strcmp(code, "RSC") == 0) body[0] = uint8_t(16 + body[0] % 13);
  // The remainder keeps the item within 32 to 38: 200 % 7 is 4, which gives 36.
  if (n > 0 && std::strcmp(code, "RSS") == 0) body[0] = uint8_t(32 + body[0] % 7);
  if (n > 0 && std::strcmp(code, "RSM") == 0) body[0] = uint8_t(64 + body[0] % 8);
  if (n > 0 && std::strcmp(code, "SCF") == 0) body[0] = (body[0] & 1) ? 'f' : 'g';
  Bytes f = ServerTextFrame(kind_, code, body, n);
  out->insert(out->end(), f.begin(), f.end());
}

// Run calls this on each pass while a storm is on and clears stormAnchor_ when it is not, so a
// later storm starts counting afresh.
void Session::EmitStorm(int64_t now, int rate, const std::string& code, bool reads) {
  if (stormAnchor_ == 0) {
    stormAnchor_ = now;
    stormSent_ = 0;
    Event("storm", "rate=" + std::to_string(rate) + " code=" + code + (reads ? " reading" : ""));
    Say("ch%d %s: storm of %d frames a second (%s); %s", ch_.index, PortName(kind_), rate, code.c_str(),
        reads ? "the client's frames are still read" : "nothing is read any more");
  }
  // The total owed since the start, so uneven passes even out: at 1000 frames a second, 20 ms
  // after the start 20 are due, less those already counted.
  int64_t due = (now - stormAnchor_) * rate / kSecond;
  int64_t n = due - stormSent_;
  if (n <= 0) return;
  // Counted before the queue test, so frames lost to a full queue are not owed later.
  stormSent_ = due;
  // A client that does not keep up loses frames, as with video; the storm does not pile up here.
  if (outBytes_ > kMaxQueued) return;
  // After a long delay at most one second's worth goes out in a batch.
  n = std::min<int64_t>(n, rate);
  Segment s;
  Bytes one = code == "random" ? Bytes() : ServerTextFrame(kind_, code.c_str(), nullptr, 0);
  for (int64_t i = 0; i < n; ++i) {
    if (code == "random")
      RandomFrame(&s.data);
    else
      s.data.insert(s.data.end(), one.begin(), one.end());
  }
  s.logCode = "storm";
  s.logRest = "count=" + std::to_string(n) + " code=" + code;
  Queue(std::move(s), false);
}

// The session thread from greeting to close. Leaving the loop leads to the clean-up below it,
// whatever the reason.
void Session::Run() {
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Event("open", "peer=" + std::to_string(peerPort_));
  Say("ch%d %s: connection from port %u", ch_.index, PortName(kind_), peerPort_);
  loginDeadline_ = MonoMicros() + kLoginWait;
  // The greeting goes out with the first flush, which a stalled port never makes: a server that
  // accepts and then says nothing.
  QueueText("CNS", key_, 4);

  for (;;) {
    if (srv_.Stopping()) {
      closeWhy_ = "server stopping";
      break;
    }
    // Done even while stalled, so admin calls are still carried out on a silent port.
    RunCalls(false);
    if (closing_) break;
    int64_t now = MonoMicros();
    bool stalled = ch_.stalled[int(kind_)];
    if (stalled != wasStalled_) {
      wasStalled_ = stalled;
      // The time spent stalled must not count as frames owed, so the schedules restart.
      if (!stalled) Reanchor(now);
    }
    std::string stormCode;
    bool stormReads = false;
    int storm = stalled ? 0 : StormRate(&stormCode, &stormReads);
    if (storm > 0)
      EmitStorm(now, storm, stormCode, stormReads);
    else
      stormAnchor_ = 0;
    if (!stalled) {
      if (!RunTimers(now) || !Flush()) break;
      if (closing_) break;
      // poll waits in whole milliseconds, too coarse for an even pace. Close to a frame the thread
      // sleeps to the exact time instead, and the next pass sends it.
      if (MediaActive() && NextMediaDue() - MonoMicros() <= kPrecise) {
        SleepUntil(NextMediaDue());
        continue;
      }
    }

    // Collects the earliest time something has to happen. Unset timers are 0 and skipped by the
    // helper.
    int64_t deadline = kNever;
    auto at = [&](int64_t t) {
      if (t) deadline = std::min(deadline, t);
    };
    at(closeAt_);
    if (!stalled) {
      at(loginDeadline_);
      if (loggedIn_) {
        at(nextRst_);
        at(nextKeep_);
        if (MediaActive()) at(NextMediaDue() - kPrecise);
      }
      if (!out_.empty() && out_.front().off == 0 && out_.front().notBefore > now) at(out_.front().notBefore);
      if (storm > 0) at(now + kStormTick);
    }
    const bool trickleWait = ch_.trickleMs[int(kind_)] > 0 && !out_.empty() && nextTrickle_ > now;
    if (!stalled && trickleWait) at(nextTrickle_);
    // Asks for POLLOUT only if the front segment may go now; otherwise a writable socket would end
    // the poll at once and the loop would spin.
    bool wantOut = !stalled && !out_.empty() && out_.front().notBefore <= now && !trickleWait;
    // A stalled session does not even look at its socket, so a peer that leaves is not noticed.
    // A storming or deaf one reads nothing; it notices a peer that leaves when a send fails or the
    // peer hangs up.
    const bool reads = (storm == 0 || stormReads) && !deaf_;
    short events = short((reads ? POLLIN : 0) | (wantOut ? POLLOUT : 0));
    // poll skips a negative descriptor, which takes the socket of a stalled session out of the
    // wait while wake and stop still work.
    pollfd p[3] = {{stalled ? -1 : fd_, events, 0},
                   {wakeFd_, POLLIN, 0},
                   {srv_.StopFd(), POLLIN, 0}};
    int timeout = -1;
    // Rounds up to whole milliseconds, 1500 us to 2, so poll does not return just before the
    // deadline and loop. A time already past gives 0.
    if (deadline != kNever) timeout = int(std::clamp<int64_t>((deadline - now + 999) / 1000, 0, 60000));
    int r = poll(p, 3, timeout);
    if (r < 0 && errno != EINTR) {
      closeWhy_ = "poll failed";
      break;
    }
    if (r <= 0) continue;
    if (p[1].revents & POLLIN) {
      uint64_t v;
      // Reading resets the counter, however many wakes it holds; otherwise the next poll would
      // return at once.
      ssize_t n = read(wakeFd_, &v, sizeof v);
      (void)n;
    }
    // poll reports a hang-up or an error even when no events were asked for, which is how an
    // unread session learns of it.
    if (!stalled && !reads && (p[0].revents & (POLLHUP | POLLERR))) {
      closeWhy_ = storm > 0 ? "the client left during a storm" : "the client left while it was not read";
      break;
    }
    if (!stalled && reads && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!ReadInput()) break;
      if (closing_) break;
    }
    if (!stalled && !Flush()) break;
  }

  // Cleared first, so that from here on no other connection can log in with this session's key.
  loggedIn_ = false;
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  fd_ = -1;
  {
    std::lock_guard<std::mutex> g(ch_.mu);
    // After this, code that goes through the channel's list under its lock no longer finds the
    // session.
    ch_.sessions.erase(std::remove(ch_.sessions.begin(), ch_.sessions.end(), this), ch_.sessions.end());
  }
  std::string token = closeWhy_.empty() ? "-" : closeWhy_;
  // Keeps the reason a single word in the log line: "no login in time" becomes "no_login_in_time".
  for (char& c : token)
    if (c == ' ') c = '_';
  Event("closed", "reason=" + token);
  Say("ch%d %s: connection closed (%s)", ch_.index, PortName(kind_), closeWhy_.c_str());
  // Releases callers still waiting and closes the queue to later ones. done_ comes last, since it
  // announces that the session has finished its work.
  RunCalls(true);
  done_ = true;
}

}  // namespace sim
