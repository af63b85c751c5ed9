/*
 * Runs the simulated server: Start loads media and opens listeners, Run polls them on one thread,
 * and accepted connections become Session objects. Admin lines, from stdin or a local socket, are
 * read on their own threads and go through Execute, which changes channel state or runs a function
 * on the matching sessions. Listener changes are the exception: Execute asks for them and Run's
 * thread carries them out. mu_ guards the session, admin and listener bookkeeping, and each
 * channel's mu guards much of its own state. Writing stopFd_ ends Run and the admin loops.
 */
#include "sim/server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <sstream>

namespace sim {

namespace {

constexpr int64_t kSecond = 1000000;
// A signal handler gets no object, so OnSignal finds the server here. The latest Start sets it,
// and the destructor clears it only for its own server.
Server* g_server = nullptr;

// Accepts the whole string or nothing, with both bounds included. Base 0 means 0x10 is 16 and 010
// is 8. out is left alone on failure.
bool ParseInt(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 0);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseOnOff(const std::string& s, bool* out) {
  if (s == "on") *out = true;
  else if (s == "off") *out = false;
  else return false;
  return true;
}

// A short write goes on from where it stopped; an error drops the rest without a word to the
// caller.
void WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += size_t(n);
  }
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// The answer to help. A new command has to go here, in the known list of Execute and in its own
// branch there.
const char* kHelp =
    "refuse-login CH N [KIND] | refuse-connect CH KIND N | port CH KIND open|close\n"
    "drop CH KIND | stall CH KIND on|off | garbage CH KIND BYTES | split CH on|off\n"
    "bad-length CH [KIND [hex|value]] | end-marker-body CH [KIND [CODE]] | flood CH N [KIND [CODE]]\n"
    "storm CH RATE [KIND [CODE|random [reading]]] | deaf CH KIND on|off | trickle CH KIND MS\n"
    "broken-packets CH N [missing|reorder|dup|type|oversize|marker|corrupt]\n"
    "send CH KIND HEX | text CH KIND CODE [HEX] | sensor CH BYTE | relay CH BYTE\n"
    "motion CH off|HEX | tag CH N | clock CH YYYY-MM-DD HH:MM:SS | voice-pace CH STEP SPEED\n"
    "status CH | voice CH | frames CH [KIND] | log | ports | stop\n";

// Zero crossings a second and the level of one channel of interleaved stereo.
void MeasureChannel(const std::deque<int16_t>& pcm, int ch, double* hz, double* rms) {
  // Each full cycle crosses zero twice, so 880 crossings in 8000 frames (one second) give 440 Hz.
  // Zero counts as positive. An empty buffer gives 0 for both results.
  const size_t frames = pcm.size() / 2;
  long crossings = 0;
  double sum = 0;
  for (size_t i = 0; i < frames; ++i) {
    const int v = pcm[2 * i + size_t(ch)];
    sum += double(v) * v;
    if (i > 0 && (pcm[2 * (i - 1) + size_t(ch)] < 0) != (v < 0)) ++crossings;
  }
  *hz = frames ? crossings / 2.0 * 8000.0 / double(frames) : 0;
  *rms = frames ? std::sqrt(sum / double(frames)) : 0;
}

}  // namespace

Channel::~Channel() {
  if (voiceIn.out) std::fclose(voiceIn.out);
}

// Takes one media packet a client sent. Checking and decoding happen before the lock, so mu is
// held just for the bookkeeping that VoiceReport reads and the file output.
void Channel::TakeVoice(const uint8_t* packet) {
  std::string fault = ClientVoiceFault(packet);
  const uint8_t* v = packet + 33;
  int16_t pcm[2048];
  if (fault.empty() && !DecodeBlock(v + 56, pcm)) fault = "block not decodable";
  std::lock_guard<std::mutex> g(mu);
  VoiceIn& in = voiceIn;
  ++in.blocks;
  if (!fault.empty()) {
    // A faulty packet counts as a block but leaves lastPts alone, so the next good packet's step
    // spans the gap. Just the first fault's words are kept.
    if (!in.faults++) in.firstFault = fault;
    return;
  }
  const uint64_t pts = VoicePts(v);
  if (in.havePts) {
    in.ptsSteps.push_back(int64_t(pts) - int64_t(in.lastPts));
    if (in.ptsSteps.size() > 64) in.ptsSteps.pop_front();
  }
  in.lastPts = pts;
  in.havePts = true;
  // 16000 samples are the last second of stereo at 8000 Hz, the stretch MeasureChannel works on.
  in.recent.insert(in.recent.end(), pcm, pcm + 2048);
  while (in.recent.size() > 16000) in.recent.pop_front();
  if (in.out) {
    std::fwrite(pcm, sizeof pcm, 1, in.out);
    std::fflush(in.out);
  }
}

std::string Channel::VoiceReport() {
  std::lock_guard<std::mutex> g(mu);
  const VoiceIn& in = voiceIn;
  double hz[2], rms[2];
  for (int c = 0; c < 2; ++c) MeasureChannel(in.recent, c, &hz[c], &rms[c]);
  // The median hides a single gap: steps of 11520, 11520 and 23040 report 11520. With an even
  // count the upper of the middle two is taken, and -1 means no step yet.
  std::vector<int64_t> steps(in.ptsSteps.begin(), in.ptsSteps.end());
  std::sort(steps.begin(), steps.end());
  char line[256];
  std::snprintf(line, sizeof line, "voice %d blocks %llu faults %llu hz %.1f %.1f rms %.0f %.0f ptsstep %lld", index,
                static_cast<unsigned long long>(in.blocks), static_cast<unsigned long long>(in.faults), hz[0], hz[1],
                rms[0], rms[1], steps.empty() ? -1LL : static_cast<long long>(steps[steps.size() / 2]));
  std::string out = line;
  // The first fault's words, with spaces, last on the line.
  return out + " fault " + (in.faults ? in.firstFault : "-") + "\n";
}

// Eventfds let another thread or a signal handler break a poll. Writing one makes it readable
// until it is read.
Server::Server() {
  stopFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Server::~Server() {
  // Sessions refer to this server and to its channels, so their threads must be over before any
  // descriptor or channel goes.
  Reap(true);
  for (auto& t : adminThreads_)
    if (t.thread.joinable()) t.thread.join();
  for (auto& ch : channels_)
    for (int k = 0; k < kPortCount; ++k) {
      if (ch->listenFd[k] >= 0) close(ch->listenFd[k]);
      if (ch->holdFd[k] >= 0) close(ch->holdFd[k]);
    }
  if (adminFd_ >= 0) close(adminFd_);
  close(stopFd_);
  close(wakeFd_);
  if (g_server == this) g_server = nullptr;
}

// Runs in signal context, so it may do no more than set the flag and call write, which is allowed
// there. No lock, allocation or Say belongs here.
void Server::OnSignal(int) {
  if (g_server) {
    g_server->stopping_ = true;
    uint64_t one = 1;
    ssize_t r = write(g_server->stopFd_, &one, sizeof one);
    (void)r;
  }
}

// The loops here poll stopFd_ without reading it, so one write stays visible and wakes all of
// them, however late they look. Calling it twice changes nothing more.
void Server::RequestStop() {
  stopping_ = true;
  uint64_t one = 1;
  ssize_t r = write(stopFd_, &one, sizeof one);
  (void)r;
}

namespace {

// rcvbuf: the receive buffer of the accepted connections (set before listening, so that their
// window starts that small); 0 leaves the system's.
int Listen(uint16_t port, uint16_t* actual, std::string* err, int rcvbuf = 0) {
  // Non-blocking, because Accept calls accept4 until it fails; a blocking listener would hang Run
  // there.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *err = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int one = 1;
  // Lets the port be bound again while old connections of it are in TIME_WAIT, as after a close
  // and open on command.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || listen(fd, 16) < 0) {
    *err = "port " + std::to_string(port) + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *actual = ntohs(a.sin_port);
  return fd;
}

// A socket bound to the port that does not listen: the system refuses connections to it.
int HoldPort(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    // Connections of the closed listener waiting out their time hold the address: share it.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

bool Server::OpenListener(Channel& ch, int k, std::string* err) {
  uint16_t actual = 0;
  int fd = Listen(ch.port[k], &actual, err, ch.opt.rcvbuf);
  if (fd < 0) return false;
  ch.listenFd[k] = fd;
  // Storing the real number means a later close and open come back on the same port, even when it
  // was first given as 0.
  ch.port[k] = actual;
  return true;
}

// Call once before Run. Loads each channel's media, sets the matching device values and opens its
// ports; the first failure stops it with err set.
bool Server::Start(const Options& opt, std::string* err) {
  opt_ = opt;
  g_server = this;
  if (!opt.logPath.empty() && !log_.Open(opt.logPath, err)) return false;
  std::map<std::string, std::shared_ptr<const MediaSource>> mediaCache;
  std::map<std::string, std::shared_ptr<const AudioSource>> audioCache;
  for (size_t i = 0; i < opt.channels.size(); ++i) {
    auto ch = std::make_unique<Channel>();
    ch->index = int(i);
    ch->opt = opt.channels[i];
    const ChannelOptions& o = ch->opt;
    if (!o.media.empty()) {
      // The format is part of the key because one path can load differently under another format.
      // The newline keeps the two parts apart.
      std::string key = o.format + "\n" + o.media;
      auto& m = mediaCache[key];
      if (!m) {
        auto src = std::make_shared<MediaSource>();
        if (!LoadMedia(o.media, o.format, src.get(), err)) return false;
        Say("media %s: %zu %s frames, %dx%d", o.media.c_str(), src->frames.size(),
            src->mpeg4 ? "MPEG-4" : "JPEG", src->width, src->height);
        m = src;
      }
      ch->media = m;
    }
    // The word none leaves ch->audio null, while silence gives a source with no blocks, which
    // media.h defines as silence.
    if (o.audio != "none") {
      auto& a = audioCache[o.audio];
      if (!a) {
        auto src = std::make_shared<AudioSource>();
        if (o.audio.rfind("tone:", 0) == 0) {
          if (!MakeTone(o.audio, src.get(), err)) return false;
        } else if (o.audio != "silence" && !LoadAudio(o.audio, src.get(), err)) {
          return false;
        }
        a = src;
      }
      ch->audio = a;
    }
    if (!o.voiceOut.empty()) {
      int fd = open(o.voiceOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ch->voiceIn.out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
      if (!ch->voiceIn.out) {
        if (fd >= 0) close(fd);
        *err = "cannot write " + o.voiceOut;
        return false;
      }
    }
    // What the device reports at login, in agreement with the stream it sends.
    DeviceState& d = ch->dev;
    int w = ch->media ? ch->media->width : 720;
    int h = ch->media ? ch->media->height : 576;
    // Heights of 480 and 240 choose one set of values, any other height the other, a height of 0
    // included.
    bool ntsc = (h == 480 || h == 240);
    d.rsc[17 - 16] = ntsc ? 0 : 1;
    d.rsc[19 - 16] = w >= 704 ? 1 : 0;
    d.rsc[20 - 16] = 10;
    d.rsc[24 - 16] = uint8_t(o.fps);
    d.camera = o.camera.empty() ? "Camera " + std::to_string(i + 1) : o.camera;
    d.rss[0].item38 = 5;
    d.nvs = ntsc ? 0 : 0x04;
    for (int k = 0; k < kPortCount; ++k) {
      ch->port[k] = o.ports[k];
      if (!OpenListener(*ch, k, err)) return false;
    }
    channels_.push_back(std::move(ch));
  }
  if (opt.admin) {
    adminFd_ = Listen(opt.adminPort, &adminPort_, err);
    if (adminFd_ < 0) return false;
  }
  return true;
}

std::string Server::PortLines() {
  std::string s;
  for (auto& ch : channels_) {
    s += "channel " + std::to_string(ch->index);
    for (int k = 0; k < kPortCount; ++k)
      s += std::string(" ") + PortName(Port(k)) + " " + std::to_string(ch->port[k]);
    s += "\n";
  }
  return s;
}

void Server::PrintPorts(FILE* out) {
  std::fputs(PortLines().c_str(), out);
  if (adminFd_ >= 0) std::fprintf(out, "admin %u\n", adminPort_);
  // Comes last and is flushed, so a program reading the output can wait for this line and then
  // connect.
  std::fputs("ready\n", out);
  std::fflush(out);
}

// Brings the listeners into line with wantListen. Execute's port command raises listenWanted_ and
// waits on listenCv_; this runs on Run's thread between polls, so no listener is closed while it
// is being polled or accepted on.
void Server::ApplyListeners() {
  std::lock_guard<std::mutex> g(mu_);
  if (listenApplied_ == listenWanted_) return;
  listenErr_.clear();
  for (auto& ch : channels_) {
    for (int k = 0; k < kPortCount; ++k) {
      if (ch->wantListen[k] && ch->listenFd[k] < 0) {
        // The holding socket has the port bound, so it has to go before the listener can take it.
        if (ch->holdFd[k] >= 0) close(ch->holdFd[k]);
        ch->holdFd[k] = -1;
        std::string err;
        if (!OpenListener(*ch, k, &err)) listenErr_ = err;
      } else if (!ch->wantListen[k] && ch->listenFd[k] >= 0) {
        close(ch->listenFd[k]);
        ch->listenFd[k] = -1;
        ch->holdFd[k] = HoldPort(ch->port[k]);
      }
    }
  }
  // Set even when a listener failed: the waiter must wake and read listenErr_.
  listenApplied_ = listenWanted_;
  listenCv_.notify_all();
}

void Server::Accept(Channel& ch, int k) {
  for (;;) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int fd = accept4(ch.listenFd[k], reinterpret_cast<sockaddr*>(&a), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    uint16_t peer = ntohs(a.sin_port);
    bool refuse = false;
    {
      std::lock_guard<std::mutex> g(ch.mu);
      if (ch.refuseConnect[k] > 0) {
        --ch.refuseConnect[k];
        refuse = true;
      }
    }
    if (refuse) {
      linger l{1, 0};  // a reset, not an orderly close
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      close(fd);
      log_.Write(MonoMicros(), ch.index, PortName(Port(k)), '!', "reset", "peer=" + std::to_string(peer));
      Say("ch%d %s: connection from port %u reset on command", ch.index, PortName(Port(k)), peer);
      continue;
    }
    auto s = std::make_shared<Session>(*this, ch, Port(k), fd, peer);
    {
      std::lock_guard<std::mutex> g(mu_);
      sessions_.push_back(s);
    }
    s->Start();
  }
}

// Ends and joins finished sessions and admin threads, or all of them. They are moved out under mu_
// and joined without it, because a thread running a command may itself need mu_ and could then
// never finish.
void Server::Reap(bool all) {
  std::vector<std::shared_ptr<Session>> gone;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto keep = std::partition(sessions_.begin(), sessions_.end(),
                               [&](const std::shared_ptr<Session>& s) { return !all && !s->Done(); });
    gone.assign(keep, sessions_.end());
    sessions_.erase(keep, sessions_.end());
  }
  for (auto& s : gone) s->Wake();
  gone.clear();  // joins each

  std::vector<AdminThread> ended;
  {
    std::lock_guard<std::mutex> g(mu_);
    auto keep = std::partition(adminThreads_.begin(), adminThreads_.end(),
                               [&](const AdminThread& t) { return !all && !*t.done; });
    std::move(keep, adminThreads_.end(), std::back_inserter(ended));
    adminThreads_.erase(keep, adminThreads_.end());
  }
  for (auto& t : ended)
    if (t.thread.joinable()) t.thread.join();
}

// The done flag is owned by the thread and the list entry together, and is set as the thread's
// last act, so a join after it is true is short.
void Server::StartAdmin(int inFd, int outFd, bool isStdin) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> g(mu_);
  adminThreads_.push_back({std::thread([this, inFd, outFd, isStdin, done] {
                             AdminLoop(inFd, outFd, isStdin);
                             *done = true;
                           }),
                           done});
}

// Each round applies listener changes, joins what has ended and then polls. A wake that arrives
// before the poll is not lost, as the eventfd stays readable.
int Server::Run() {
  int64_t end = opt_.lifetime > 0 ? MonoMicros() + opt_.lifetime * kSecond : 0;
  if (opt_.useStdin) StartAdmin(0, 1, true);
  while (!stopping_) {
    ApplyListeners();
    Reap(false);
    // The first three places are fixed and listeners start at 3, which is why who[i] belongs to
    // p[3 + i]. poll passes over a negative descriptor, so adminFd_ may be -1.
    std::vector<pollfd> p = {{stopFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {adminFd_, POLLIN, 0}};
    std::vector<std::pair<Channel*, int>> who;
    for (auto& ch : channels_) {
      for (int k = 0; k < kPortCount; ++k) {
        if (ch->listenFd[k] < 0) continue;
        p.push_back({ch->listenFd[k], POLLIN, 0});
        who.push_back({ch.get(), k});
      }
    }
    int timeout = 1000;  // finished sessions are joined at least once a second
    // The + 1 rounds up: with 400 microseconds left the wait is 1 ms instead of 0, so the loop
    // does not spin at the end.
    if (end) timeout = int(std::clamp<int64_t>((end - MonoMicros()) / 1000 + 1, 0, 1000));
    int r = poll(p.data(), p.size(), timeout);
    if (end && MonoMicros() >= end) {
      Say("lifetime of %d s is over", opt_.lifetime);
      break;
    }
    if (r <= 0) continue;
    if (p[0].revents) break;
    // Reading resets the counter; left unread, the poll would return at once every time. The
    // change itself is picked up by ApplyListeners in the next round.
    if (p[1].revents) {
      uint64_t v;
      ssize_t n = read(wakeFd_, &v, sizeof v);
      (void)n;
    }
    if (p[2].revents & POLLIN) {
      // No SOCK_NONBLOCK here, unlike in Accept: WriteAll gives up on any error but EINTR, so a
      // full socket buffer would cut an answer short.
      int fd = accept4(adminFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) StartAdmin(fd, fd, false);
    }
    for (size_t i = 0; i < who.size(); ++i)
      if (p[3 + i].revents & POLLIN) Accept(*who[i].first, who[i].second);
  }
  // Needed when the lifetime ended the loop, for then nothing has told the other threads to stop;
  // Reap would wait for ever on an idle admin thread.
  RequestStop();
  Say("stopping");
  Reap(true);  // sessions and admin threads all see the stop and end
  return 0;
}

// Reads lines and answers each in order. Input may come in any pieces, so buf keeps an unfinished
// line until its newline arrives; one cut off by the end of input is not run.
void Server::AdminLoop(int inFd, int outFd, bool isStdin) {
  std::string buf;
  char chunk[4096];
  for (;;) {
    pollfd p[2] = {{inFd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents) break;
    ssize_t n = read(inFd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The end of stdin means whoever drives the server is gone.
      if (isStdin) RequestStop();
      break;
    }
    buf.append(chunk, size_t(n));
    if (buf.size() > (1 << 22)) break;  // no line is that long
    size_t nl;
    while ((nl = buf.find('\n')) != std::string::npos) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Execute reads w[0] without a check, so a blank line must not reach it.
      if (Words(line).empty()) continue;
      WriteAll(outFd, Execute(line));
    }
  }
  if (!isStdin) close(inFd);
}

Channel* Server::ChannelArg(const std::vector<std::string>& w, size_t i, std::string* err) {
  long c;
  if (i >= w.size() || !ParseInt(w[i], 0, long(channels_.size()) - 1, &c)) {
    *err = "no such channel";
    return nullptr;
  }
  return channels_[size_t(c)].get();
}

// Runs fn on each live session of this channel and port, and fails when it ran on none. The list
// holds shared pointers, so a session cannot vanish while mu_ is free during the calls. The
// callbacks in Execute capture its locals by reference, so Call must be finished with fn when it
// returns.
bool Server::ForSessions(Channel& ch, Port k, const std::function<void(Session&)>& fn, std::string* err) {
  std::vector<std::shared_ptr<Session>> list;
  {
    std::lock_guard<std::mutex> g(mu_);
    for (auto& s : sessions_)
      if (&s->channel() == &ch && s->kind() == k && !s->Done()) list.push_back(s);
  }
  int ran = 0;
  for (auto& s : list)
    if (s->Call(fn)) ++ran;
  if (ran == 0) {
    *err = std::string("no ") + PortName(k) + " connection";
    return false;
  }
  return true;
}

// Handles one admin line and returns the whole answer: perhaps some output, then ok, or err and a
// reason. The line must hold at least one word. execMu_ lets one command run at a time, whichever
// admin connection it came from.
std::string Server::Execute(const std::string& line) {
  std::lock_guard<std::mutex> g(execMu_);
  std::vector<std::string> w = Words(line);
  const std::string& cmd = w[0];
  std::string err, out;
  auto fail = [&](const std::string& why) { return "err " + why + "\n"; };
  // A known command with too few words fails this test, passes every branch and reaches the last
  // line, which reports missing arguments.
  auto need = [&](size_t n) { return w.size() >= n; };
  if (cmd != "frames" && cmd != "log" && cmd != "status" && cmd != "voice" && cmd != "ports" && cmd != "help")
    Say("admin: %s", line.c_str());

  if (cmd == "help") return kHelp + std::string("ok\n");
  if (cmd == "ports") return PortLines() + "ok\n";
  if (cmd == "stop") {
    RequestStop();
    return "ok\n";
  }
  if (cmd == "log") {
    for (auto& ch : channels_) {
      std::lock_guard<std::mutex> lk(ch->mu);
      for (auto& l : ch->received) out += l + "\n";
    }
    return out + "ok\n";
  }

  static const char* known[] = {"refuse-login", "refuse-connect", "port", "drop", "stall", "deaf", "trickle", "split",
                                "garbage", "bad-length", "end-marker-body", "flood", "storm", "broken-packets",
                                "send", "text", "sensor", "relay", "motion", "tag", "clock", "status",
                                "voice", "frames", "voice-pace"};
  // Checked before the channel, so a misspelt command is named as such and not as a bad channel.
  if (std::find(std::begin(known), std::end(known), cmd) == std::end(known))
    return fail("unknown command; try help");
  Channel* ch = ChannelArg(w, 1, &err);
  if (!ch) return fail(err);
  Port k = Port::Ctrl;
  auto kindAt = [&](size_t i) {
    if (i >= w.size() || !ParsePortName(w[i], &k)) {
      err = "bad port kind (ctrl, video, vcrecv, vcsend)";
      return false;
    }
    return true;
  };
  long n = 0;

  if (cmd == "refuse-login" && need(3)) {
    if (!ParseInt(w[2], 0, 1000000, &n)) return fail("bad count");
    if (w.size() > 3 && !kindAt(3)) return fail(err);
    std::lock_guard<std::mutex> lk(ch->mu);
    ch->refuseLogin[int(k)] = int(n);
    return "ok\n";
  }
  if (cmd == "refuse-connect" && need(4)) {
    if (!kindAt(2)) return fail(err);
    if (!ParseInt(w[3], 0, 1000000, &n)) return fail("bad count");
    std::lock_guard<std::mutex> lk(ch->mu);
    ch->refuseConnect[int(k)] = int(n);
    return "ok\n";
  }
  if (cmd == "port" && need(4)) {
    bool open;
    if (!kindAt(2)) return fail(err);
    if (w[3] == "open") open = true;
    else if (w[3] == "close") open = false;
    else return fail("open or close");
    std::unique_lock<std::mutex> lk(mu_);
    ch->wantListen[int(k)] = open;
    // The number names this request: ApplyListeners copies listenWanted_ when done, so reaching
    // gen means this change was handled.
    uint64_t gen = ++listenWanted_;
    uint64_t one = 1;
    ssize_t r = write(wakeFd_, &one, sizeof one);
    (void)r;
    // The wait gives up mu_, which ApplyListeners needs. The time limit also frees this thread
    // when Run has already left its loop, so the final join gets through.
    if (!listenCv_.wait_for(lk, std::chrono::seconds(2), [&] { return listenApplied_ >= gen; }))
      return fail("timed out");
    if (!listenErr_.empty()) return fail(listenErr_);
    return "ok\n";
  }
  if (cmd == "drop" && need(3)) {
    if (!kindAt(2)) return fail(err);
    if (!ForSessions(*ch, k, [](Session& s) { s.Drop("dropped on command"); }, &err)) return fail(err);
    return "ok\n";
  }
  if (cmd == "stall" && need(4)) {
    bool on;
    if (!kindAt(2)) return fail(err);
    if (!ParseOnOff(w[3], &on)) return fail("on or off");
    ch->stalled[int(k)] = on;
    std::lock_guard<std::mutex> lk(mu_);
    for (auto& s : sessions_) s->Wake();
    return "ok\n";
  }
  if (cmd == "deaf" && need(4)) {
    bool on;
    if (!kindAt(2)) return fail(err);
    if (!ParseOnOff(w[3], &on)) return fail("on or off");
    // Run on each session's thread: once "ok" is back, what the client sends is no longer read.
    if (!ForSessions(*ch, k, [on](Session& s) { s.SetDeaf(on); }, &err)) return fail(err);
    return "ok\n";
  }
  if (cmd == "trickle" && need(4)) {
    if (!kindAt(2)) return fail(err);
    if (!ParseInt(w[3], 0, 3600000, &n)) return fail("bad milliseconds");
    ch->trickleMs[int(k)] = int(n);
    std::lock_guard<std::mutex> lk(mu_);
    for (auto& s : sessions_) s->Wake();
    return "ok\n";
  }
  if (cmd == "split" && need(3)) {
    bool on;
    if (!ParseOnOff(w[2], &on)) return fail("on or off");
    std::lock_guard<std::mutex> lk(ch->mu);
    ch->split = on;
    return "ok\n";
  }
  if (cmd == "garbage" && need(4)) {
    if (!kindAt(2)) return fail(err);
    if (!ParseInt(w[3], 1, 1 << 20, &n)) return fail("bad byte count");
    Bytes junk(size_t(n), 0);
    for (size_t i = 0; i < junk.size();) {
      ssize_t r = getrandom(junk.data() + i, junk.size() - i, 0);
      if (r > 0) i += size_t(r);
    }
    // No byte that could begin a start or an end marker.
    for (uint8_t& b : junk)
      if (b == 'S' || b == '_') b ^= 0x20;
    std::string rest = "bytes=" + std::to_string(n);
    if (!ForSessions(*ch, k, [&](Session& s) { s.QueueBytes(junk, "garbage", rest); }, &err)) return fail(err);
    return "ok\n";
  }
  if (cmd == "bad-length") {
    if (w.size() > 2 && !kindAt(2)) return fail(err);
    std::string mode = w.size() > 3 ? w[3] : "hex";
    if (mode != "hex" && mode != "value") return fail("hex or value");
    Bytes f = ServerTextFrame(k, "STA", nullptr, 0);
    size_t at = ServerLengthOffset(k);
    if (mode == "hex") {
      // The letter z is no hex digit, so the length cannot be read as a number.
      f[at] = 'z';
      f[at + 1] = 'z';
    } else {
      f[at + (at == 6 ? 3 : 2)] += 1;  // one more than the frame holds
    }
    std::string rest = "mode=" + mode + " " + Hex(f.data(), f.size());
    if (!ForSessions(*ch, k, [&](Session& s) { s.QueueBytes(f, "bad-length", rest); }, &err)) return fail(err);
    return "ok\n";
  }
  if (cmd == "end-marker-body") {
    if (w.size() > 2 && !kindAt(2)) return fail(err);
    std::string code = w.size() > 3 ? w[3] : "RSN";
    if (code.size() != 3) return fail("a code is three letters");
    // The end marker stands inside the body here, ab and cd around it: a reader that searches for
    // the marker stops early, one that goes by the length does not.
    Bytes body = {'a', 'b'};
    body.insert(body.end(), kEndMarker, kEndMarker + 5);
    body.push_back('c');
    body.push_back('d');
    Bytes f = ServerTextFrame(k, code.c_str(), body.data(), body.size());
    std::string rest = Hex(f.data(), f.size());
    if (!ForSessions(*ch, k, [&](Session& s) { s.QueueBytes(f, "end-marker-body", rest); }, &err))
      return fail(err);
    return "ok\n";
  }
  if (cmd == "flood" && need(3)) {
    if (!ParseInt(w[2], 1, 100000, &n)) return fail("bad count");
    if (w.size() > 3 && !kindAt(3)) return fail(err);
    std::string code = w.size() > 4 ? w[4] : "STA";
    if (code.size() != 3) return fail("a code is three letters");
    Bytes one = ServerTextFrame(k, code.c_str(), nullptr, 0);
    // The frames are joined into one buffer, so a count of 3 is a single QueueBytes call per
    // session with three frames in it.
    Bytes all;
    for (long i = 0; i < n; ++i) all.insert(all.end(), one.begin(), one.end());
    std::string rest = "count=" + std::to_string(n) + " code=" + code;
    if (!ForSessions(*ch, k, [&](Session& s) { s.QueueBytes(all, "flood", rest); }, &err)) return fail(err);
    return "ok\n";
  }
  if (cmd == "storm" && need(3)) {
    if (!ParseInt(w[2], 0, 100000, &n)) return fail("bad rate");
    if (w.size() > 3 && !kindAt(3)) return fail(err);
    std::string code = w.size() > 4 ? w[4] : "STA";
    if (code.size() != 3 && code != "random") return fail("a code is three letters, or random");
    if (w.size() > 5 && w[5] != "reading") return fail("the last word can only be reading");
    {
      // The lock ends with this block, before ForSessions waits for the session threads.
      std::lock_guard<std::mutex> lk(ch->mu);
      ch->stormRate[int(k)] = int(n);
      ch->stormCode[int(k)] = code;
      ch->stormReads[int(k)] = w.size() > 5;
    }
    // Once every current connection has gone round its loop, it storms (or reads) as asked, so
    // what a test sends after "ok" meets the new state; without connections there is nothing to wait for.
    ForSessions(*ch, k, [](Session&) {}, &err);
    return "ok\n";
  }
  if (cmd == "broken-packets" && need(3)) {
    static const char* modes[] = {"missing", "reorder", "dup", "type", "oversize", "marker", "corrupt"};
    if (!ParseInt(w[2], 0, 1000000, &n)) return fail("bad count");
    std::string mode = w.size() > 3 ? w[3] : "missing";
    if (std::find(std::begin(modes), std::end(modes), mode) == std::end(modes)) return fail("unknown mode");
    std::lock_guard<std::mutex> lk(ch->mu);
    ch->broken = int(n);
    ch->brokenMode = mode;
    return "ok\n";
  }
  if (cmd == "send" && need(4)) {
    if (!kindAt(2)) return fail(err);
    Bytes raw;
    if (!ParseHex(w[3], &raw) || raw.empty()) return fail("bad hex");
    std::string rest = Hex(raw.data(), raw.size());
    if (!ForSessions(*ch, k, [&](Session& s) { s.QueueBytes(raw, "raw", rest); }, &err)) return fail(err);
    return "ok\n";
  }
  if (cmd == "text" && need(4)) {
    if (!kindAt(2)) return fail(err);
    std::string code = w[3];
    if (code.size() != 3) return fail("a code is three letters");
    Bytes body;
    if (w.size() > 4 && !ParseHex(w[4], &body)) return fail("bad hex");
    if (!ForSessions(*ch, k, [&](Session& s) { s.QueueText(code.c_str(), body.data(), body.size()); }, &err))
      return fail(err);
    return "ok\n";
  }
  if ((cmd == "sensor" || cmd == "relay") && need(3)) {
    if (!ParseInt(w[2], 0, 255, &n)) return fail("bad byte");
    bool sensor = cmd == "sensor";
    {
      // Stored first, so the new value stays even when there is no ctrl connection and the command
      // answers err.
      std::lock_guard<std::mutex> lk(ch->mu);
      (sensor ? ch->dev.sensors : ch->dev.relays) = uint8_t(n);
    }
    auto fn = [&](Session& s) {
      if (s.LoggedIn()) s.SendSwitches(sensor ? 'f' : 'g', uint8_t(n));
    };
    if (!ForSessions(*ch, Port::Ctrl, fn, &err)) return fail(err);
    return "ok\n";
  }
  if (cmd == "motion" && need(3)) {
    std::lock_guard<std::mutex> lk(ch->mu);
    if (w[2] == "off") {
      ch->motionOn = false;
      return "ok\n";
    }
    Bytes m;
    if (!ParseHex(w[2], &m) || m.size() != kMotionBlockSize) return fail("72 bytes of hex, or off");
    std::copy(m.begin(), m.end(), ch->motion.begin());
    ch->motionOn = true;
    return "ok\n";
  }
  if (cmd == "tag" && need(3)) {
    if (!ParseInt(w[2], 0, 65535, &n)) return fail("bad tag");
    std::lock_guard<std::mutex> lk(ch->mu);
    ch->streamTag = uint16_t(n);
    return "ok\n";
  }
  if (cmd == "voice-pace" && need(4)) {
    long speed = 0;
    if (!ParseInt(w[2], 0, 0xFFFFFFFFL, &n)) return fail("bad step (0 to 4294967295)");
    if (!ParseInt(w[3], 1, 100, &speed)) return fail("bad speed (1 to 100)");
    ch->voiceStep = uint32_t(n);
    ch->voiceSpeed = int(speed);
    return "ok\n";
  }
  if (cmd == "clock" && need(4)) {
    tm t{};
    if (std::sscanf(w[2].c_str(), "%d-%d-%d", &t.tm_year, &t.tm_mon, &t.tm_mday) != 3 ||
        std::sscanf(w[3].c_str(), "%d:%d:%d", &t.tm_hour, &t.tm_min, &t.tm_sec) != 3)
      return fail("YYYY-MM-DD HH:MM:SS");
    // tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. With tm_isdst at
    // -1 the library works out summer time for the local zone.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_isdst = -1;
    time_t target = mktime(&t);
    if (target == time_t(-1)) return fail("bad time");
    std::lock_guard<std::mutex> lk(ch->mu);
    // Kept as a distance from the real time, so the set clock goes on running.
    ch->dev.clockOffset = int64_t(target) - int64_t(time(nullptr));
    return "ok\n";
  }
  if (cmd == "status") {
    const char* state[kPortCount] = {"none", "none", "none", "none"};
    std::string key = "-";
    std::lock_guard<std::mutex> lk(ch->mu);
    // Several connections of one kind may be listed; a logged-in one wins, since open is written
    // only over none.
    for (Session* s : ch->sessions) {
      int i = int(s->kind());
      if (s->LoggedIn()) {
        state[i] = "loggedin";
        if (s->kind() == Port::Ctrl) key = Hex(s->key(), 4);
      } else if (std::strcmp(state[i], "none") == 0) {
        state[i] = "open";
      }
    }
    out = "status " + std::to_string(ch->index);
    for (int i = 0; i < kPortCount; ++i) out += std::string(" ") + PortName(Port(i)) + " " + state[i];
    return out + " key " + key + "\nok\n";
  }
  if (cmd == "voice") return ch->VoiceReport() + "ok\n";
  if (cmd == "frames") {
    bool any = w.size() > 2;
    if (any && !kindAt(2)) return fail(err);
    // The spaces around the name keep it from matching inside another word of the line.
    std::string tag = std::string(" ") + PortName(k) + " ";
    std::lock_guard<std::mutex> lk(ch->mu);
    for (auto& l : ch->received)
      if (!any || l.find(tag) != std::string::npos) out += l + "\n";
    return out + "ok\n";
  }
  return fail("missing arguments; try help");
}

}  // namespace sim
