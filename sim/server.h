// The simulated network video server: channels (one simulated server each, four listening
// ports), one thread per accepted connection, an accept loop, and the admin commands.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/log.h"
#include "sim/media.h"
#include "sim/wire.h"

namespace sim {

struct ChannelOptions {
  uint16_t ports[kPortCount] = {7777, 7778, 7779, 7780};
  std::string user = "admin";
  std::string password;
  std::string camera;
  std::string media;
  std::string format;  // "", "mpeg4" or "jpeg"
  int fps = 25;
  std::string audio = "silence";  // "silence", "none", "tone:HZ[:PEAK]" or a file
  std::string voiceOut;           // where the decoded audio the client sends goes (raw PCM); none when empty
  int level = 1;
  int keepalive = 10;  // seconds between keep-alives; 0 sends none
  int rcvbuf = 0;      // the receive buffer of the channel's sockets; 0 leaves the system's
};

struct Options {
  std::vector<ChannelOptions> channels;
  bool admin = false;
  uint16_t adminPort = 0;
  bool useStdin = false;
  std::string logPath;
  int lifetime = 0;  // seconds; 0 runs until stopped
};

// What a server reports about itself; the client's commands change it.
struct DeviceState {
  uint8_t rsc[13] = {};  // items 16 to 28, one value byte each (18 and 25 are kept apart)
  uint16_t bitRate = 100;
  std::string camera;
  struct Rss {
    uint8_t item32 = 0, item33 = 0;
    uint8_t item34 = 0, item35 = 0, item36 = 0, item37 = 0;
    uint16_t item38 = 0;
  } rss[2];
  uint8_t motionMode = 0;
  uint8_t motionMask[54] = {};
  uint8_t motionBytes[6] = {};
  uint8_t nvs = 0;
  uint8_t users = 1;
  uint8_t sensors = 0;
  uint8_t relays = 0;
  int64_t clockOffset = 0;  // seconds added to the wall clock in "RST"
};

class Server;
class Session;

// What the server makes of the voice packets its clients send on the voice-receive port.
struct VoiceIn {
  uint64_t blocks = 0;
  uint64_t faults = 0;
  std::string firstFault;
  std::deque<int16_t> recent;    // the last second decoded, interleaved stereo
  std::deque<int64_t> ptsSteps;  // PTS differences of neighbouring packets (90 kHz), the last 64
  uint64_t lastPts = 0;
  bool havePts = false;
  FILE* out = nullptr;  // voice-out: every block decoded, appended
};

struct Channel {
  int index = 0;
  ChannelOptions opt;
  std::shared_ptr<const MediaSource> media;  // null: no video
  std::shared_ptr<const AudioSource> audio;  // null: no audio; no blocks: silence
  int listenFd[kPortCount] = {-1, -1, -1, -1};
  // While a port does not listen, a socket bound to it and not listening keeps its number from
  // another program (another test's server), so connections to it stay refused.
  int holdFd[kPortCount] = {-1, -1, -1, -1};
  uint16_t port[kPortCount] = {};
  bool wantListen[kPortCount] = {true, true, true, true};  // guarded by the server's lock

  std::mutex mu;  // guards everything below that is not atomic
  int refuseLogin[kPortCount] = {};
  int refuseConnect[kPortCount] = {};
  bool split = false;
  int broken = 0;
  std::string brokenMode = "missing";
  bool motionOn = false;
  std::array<uint8_t, kMotionBlockSize> motion{};
  uint16_t streamTag = 1;
  DeviceState dev;
  std::vector<Session*> sessions;
  std::deque<std::string> received;  // frame log lines of what clients sent, bounded
  uint8_t lastKey[4] = {};

  // A storm: once logged in, a connection of the port sends this many text frames a second and
  // reads nothing more, or (stormReads) goes on reading, as a server flooding with keep-alives
  // whose answers it takes; 0 is none. The code is three letters or "random".
  int stormRate[kPortCount] = {};
  std::string stormCode[kPortCount];
  bool stormReads[kPortCount] = {};

  std::atomic<bool> stalled[kPortCount] = {};
  // Connections of the port send their bytes one at a time, this many milliseconds apart; 0: at once.
  std::atomic<int> trickleMs[kPortCount] = {};
  std::atomic<uint32_t> videoStamp{0};
  std::atomic<uint32_t> videoSeq{0};
  std::atomic<uint32_t> audioStamp{0};
  // The voice-send port's pace: each packet's time stamp this much above the last, and the packets
  // this many times as often as they play ("voice-pace").
  std::atomic<uint32_t> voiceStep{1};
  std::atomic<int> voiceSpeed{1};
  VoiceIn voiceIn;  // guarded by mu

  void Record(const std::string& line);
  // One media packet a client sent on the voice-receive port: checked, decoded and kept.
  void TakeVoice(const uint8_t* packet);
  // The "voice" admin command's answer line.
  std::string VoiceReport();
  ~Channel();
};

class Session {
 public:
  Session(Server& srv, Channel& ch, Port kind, int fd, uint16_t peerPort);
  ~Session();
  void Start();
  bool Done() const { return done_; }
  void Join();
  void Wake();
  // Runs fn on the session's own thread and waits (at most 2 s) until it has run. False when the
  // session ended first.
  bool Call(std::function<void(Session&)> fn);

  Port kind() const { return kind_; }
  Channel& channel() { return ch_; }
  bool LoggedIn() const { return loggedIn_; }
  // Reads nothing more (or again), while it goes on sending.
  void SetDeaf(bool on) { deaf_ = on; }
  const uint8_t* key() const { return key_; }

  // These run on the session's thread (from Call or its own handlers).
  void QueueText(const char* code, const uint8_t* body, size_t n);
  void QueueBytes(Bytes b, const std::string& logCode, const std::string& logRest);
  void Drop(const char* why);
  void SendReports();
  void SendSwitches(char kind, uint8_t value);

 private:
  struct Segment {
    Bytes data;
    size_t off = 0;
    int64_t notBefore = 0;
    std::string logCode, logRest;
  };
  struct PendingCall {
    std::function<void(Session&)> fn;
    std::mutex mu;
    std::condition_variable cv;
    int state = 0;  // 0 waiting, 1 ran, 2 session gone
  };

  void Run();
  void RunCalls(bool discard);
  bool RunTimers(int64_t now);
  bool ReadInput();
  bool Flush();
  void Handle(const ClientFrame& f);
  void HandleLogin(const ClientFrame& f);
  void HandleCommand(const std::string& code, const uint8_t* b, size_t n);
  void OnLoggedIn(int64_t now);
  void EmitVideo(int64_t now);
  void EmitAudio(int64_t now);
  // The storm's rate, code and whether it reads meanwhile for this session (rate 0 while it is not
  // logged in or there is none), and the frames it owes by now.
  int StormRate(std::string* code, bool* reads);
  void EmitStorm(int64_t now, int rate, const std::string& code, bool reads);
  void RandomFrame(Bytes* out);
  void Queue(Segment s, bool splittable);
  void Event(const char* what, const std::string& rest);
  bool MediaActive() const;
  int64_t NextMediaDue() const;
  void Reanchor(int64_t now);

  Server& srv_;
  Channel& ch_;
  Port kind_;
  int fd_;
  int wakeFd_ = -1;
  uint16_t peerPort_;
  uint8_t key_[4] = {};
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> deaf_{false};

  std::mutex callMu_;
  std::deque<std::shared_ptr<PendingCall>> calls_;
  bool callsClosed_ = false;

  // Owned by the session thread.
  ClientReader reader_;
  std::deque<Segment> out_;
  size_t outBytes_ = 0;
  bool closing_ = false;
  std::string closeWhy_;
  std::string closeAtWhy_;
  bool wasStalled_ = false;
  bool reportedMedia_ = false;
  int64_t loginDeadline_ = 0;
  int64_t closeAt_ = 0;
  int64_t nextRst_ = 0;
  int64_t nextKeep_ = 0;
  int64_t nextTrickle_ = 0;  // when a trickling session may send its next byte
  int64_t mediaAnchor_ = 0;
  int64_t mediaCount_ = 0;  // frames or blocks since the anchor
  size_t mediaPos_ = 0;
  uint32_t stamp_ = 0;
  uint32_t seq_ = 0;
  int voiceSpeed_ = 1;  // the pace the voice schedule runs at
  bool needKey_ = false;
  bool warnedBig_ = false;
  int64_t stormAnchor_ = 0;  // when this storm began (0: none running)
  int64_t stormSent_ = 0;    // frames of it queued so far
  uint64_t rng_ = 0;         // the random storm's generator
};

class Server {
 public:
  Server();
  ~Server();
  bool Start(const Options& opt, std::string* err);
  void PrintPorts(FILE* out);
  int Run();  // until "stop", a signal, the end of stdin (with --stdin) or the lifetime
  void RequestStop();
  static void OnSignal(int);

  bool Stopping() const { return stopping_; }
  int StopFd() const { return stopFd_; }
  FrameLog& log() { return log_; }
  std::string Execute(const std::string& line);

 private:
  bool OpenListener(Channel& ch, int k, std::string* err);
  void ApplyListeners();
  void Accept(Channel& ch, int k);
  void AdminLoop(int inFd, int outFd, bool isStdin);
  void Reap(bool all);
  void StartAdmin(int inFd, int outFd, bool isStdin);
  std::string PortLines();
  Channel* ChannelArg(const std::vector<std::string>& w, size_t i, std::string* err);
  // Runs fn on each current session of a port kind; err when there is none.
  bool ForSessions(Channel& ch, Port k, const std::function<void(Session&)>& fn, std::string* err);

  Options opt_;
  std::vector<std::unique_ptr<Channel>> channels_;
  FrameLog log_;
  int stopFd_ = -1;
  int wakeFd_ = -1;
  int adminFd_ = -1;
  uint16_t adminPort_ = 0;
  std::atomic<bool> stopping_{false};

  std::mutex mu_;  // sessions_, listener wishes, listenGen_
  std::condition_variable listenCv_;
  uint64_t listenWanted_ = 0, listenApplied_ = 0;
  std::string listenErr_;
  std::vector<std::shared_ptr<Session>> sessions_;
  struct AdminThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<AdminThread> adminThreads_;
  std::mutex execMu_;  // one admin command at a time
};

}  // namespace sim
