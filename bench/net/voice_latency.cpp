// The voice path's delays, against the simulated server and a running PulseAudio daemon with a
// null sink whose monitor is the default source (voice_latency.sh sets one up):
// - listening: from a voice packet leaving the server to its sound at the sink;
// - talking: from a sound at the sink (what the microphone hears) to the packet that carries it
//   reaching the server.
// The server streams short tone bursts, one block in eight; a burst played into the sink marks the
// talking side. Times are CLOCK_MONOTONIC on both sides (the server's frame log is in that clock).
// Each delay is reported per stretch of the run, so a delay that grows shows.
// usage: vuro_voice_latency_bench SIM_PATH [SECONDS_EACH]
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/control_connection.h"
#include "net/voice_threads.h"
#include "platform/audio/pulse.h"
#include "platform/core/window_messages.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 8000;
constexpr double kPeak = 12000;
constexpr int kBurstEvery = 8;  // blocks
const char kUser[] = "bench";
const char kPassword[] = "bench-pw";

double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

std::string Folder() {
  const char* root = std::getenv("VURO_TEST_ROOT");
  return root ? root : "/tmp";
}

// A WAV of 16-bit stereo: one block of 1 kHz in every eight, silence otherwise; 16 s.
void WriteBursts(const std::string& path) {
  const int frames = 125 * 1024;
  std::vector<int16_t> pcm(size_t(frames) * 2, 0);
  for (int f = 0; f < frames; ++f)
    if ((f / 1024) % kBurstEvery == 0) pcm[2 * f] = pcm[2 * f + 1] = int16_t(kPeak * std::sin(2 * M_PI * 1000.0 * f / kRate));
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream o(path, std::ios::binary);
  const uint32_t bytes = uint32_t(pcm.size() * 2);
  o.write("RIFF", 4), u32(o, 36 + bytes), o.write("WAVEfmt ", 8), u32(o, 16), u16(o, 1), u16(o, 2), u32(o, kRate),
      u32(o, kRate * 4), u16(o, 4), u16(o, 16), o.write("data", 4), u32(o, bytes);
  o.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// The simulated server as a child process, with its ports.
struct SimChild {
  pid_t pid = -1;
  std::vector<std::array<int, 4>> ports;  // ctrl, video, vcrecv, vcsend
  SimChild(const char* sim, const std::vector<std::string>& channels, const std::string& log, int lifetime) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string life = std::to_string(lifetime);
    std::vector<const char*> argv = {sim, "--log", log.c_str(), "--lifetime", life.c_str(), "--die-with-parent", "--quiet"};
    for (const std::string& c : channels) argv.push_back("--channel"), argv.push_back(c.c_str());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, sim, &fa, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256];
    while (pid > 0 && f && fgets(line, sizeof line, f)) {
      std::array<int, 4> p{};
      int ch;
      if (std::sscanf(line, "channel %d ctrl %d video %d vcrecv %d vcsend %d", &ch, &p[0], &p[1], &p[2], &p[3]) == 5)
        ports.push_back(p);
      if (std::strncmp(line, "ready", 5) == 0) break;
    }
    if (f) fclose(f);
  }
  ~SimChild() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    waitpid(pid, &status, 0);
  }
};

// The main dialog, as far as the connections and the voice threads need one.
class Host : public ConnectionHost, public ConnectionOwner, public VoiceThreadsHost, public AudioDuplexOwner {
 public:
  Host() : sendMutex_(CreateMutex(nullptr, FALSE, nullptr)), recvMutex_(CreateMutex(nullptr, FALSE, nullptr)) {
    encodeEvent_ = CreateEvent(nullptr, FALSE, FALSE, kAudioEncodeEventName);
    MessageDelivery d;
    d.post = [](HWND, UINT, WPARAM, LPARAM) -> BOOL { return TRUE; };
    InstallMessageDelivery(d);
  }
  CLockedReplyList& ReplyQueue(ConnectionKind kind) override { return queues[kind & 3]; }
  HWND MainWindow() override { return reinterpret_cast<HWND>(uintptr_t(1)); }
  BYTE ChannelIndex() const override { return 0; }
  CAudioDuplex* AudioDuplex() override { return duplex.get(); }
  int CurrentVoiceChannel() override { return 0; }
  bool VoiceSendLoggedIn(int) override { return talking; }
  CVoiceSendConnection* VoiceSendConnection(int) override { return &send; }
  CVoiceRecvConnection* VoiceRecvConnection(int) override { return &recv; }
  HANDLE VoiceRecvMutex() override { return recvMutex_; }
  HANDLE VoiceSendMutex() override { return sendMutex_; }
  void SignalAudioEncoded() override { SetEvent(encodeEvent_); }

  // Takes replies off a queue until one with the code comes.
  bool Wait(ConnectionKind kind, const char* code, std::vector<BYTE>* body) {
    const double end = Now() + 10;
    while (Now() < end) {
      TakenReply r;
      if (!TakeReply(queues[kind], &r)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (std::memcmp(r.code.text, code, 3) == 0) {
        if (body) *body = r.body;
        return true;
      }
    }
    return false;
  }
  template <typename C>
  bool LogIn(C& c, int port, ConnectionKind kind, const std::vector<BYTE>& key) {
    c.SetOwnerWindow(this);
    c.SetOwnerDialog(this);
    if (c.Connect("127.0.0.1", port, SOCKET_TYPE_STREAM, MainWindow()) != 1 || !Wait(kind, "CNS", nullptr)) return false;
    c.SendLogin(kUser, kPassword, key.data());
    return Wait(kind, "LGS", nullptr);
  }

  CLockedReplyList queues[4];
  CControlConnection control;
  CVoiceRecvConnection recv;
  CVoiceSendConnection send;
  std::unique_ptr<CAudioDuplex> duplex;
  std::atomic<bool> talking{false};

 private:
  HANDLE sendMutex_, recvMutex_, encodeEvent_;
};

// What reaches the sink (the default source is its monitor), with the time each sample was heard.
class Monitor {
 public:
  Monitor() {
    stream_ = OpenPulseStream(false, 2, kRate, kChunk);
    if (stream_) thread_ = std::thread([this] { Run(); });
  }
  ~Monitor() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ClosePulseStream(stream_);
  }
  bool Ok() const { return stream_ != nullptr; }
  // The times at which a burst began: a loud sample after at least 200 ms of quiet.
  std::vector<double> Onsets() {
    std::lock_guard<std::mutex> g(m_);
    std::vector<double> out;
    const size_t frames = kChunk / 4;
    long quiet = kRate;
    for (size_t i = 0; i < left_.size(); ++i) {
      if (std::abs(left_[i]) > kPeak / 4) {
        // Timed by its own chunk: the chunk's last frame was heard at its end time.
        if (quiet >= kRate / 5) out.push_back(ends_[i / frames] - double(frames - 1 - i % frames) / kRate);
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    return out;
  }

 private:
  static constexpr int kChunk = 640;  // 20 ms
  void Run() {
    std::vector<int16_t> chunk(kChunk / 2);
    int error = 0;
    while (!stop_) {
      if (pa_simple_read(stream_, chunk.data(), kChunk, &error) < 0) return;
      const double latency = double(pa_simple_get_latency(stream_, &error)) / 1e6;
      std::lock_guard<std::mutex> g(m_);
      // The chunk's last frame was heard a latency before it could be read.
      ends_.push_back(Now() - latency);
      for (int i = 0; i < kChunk / 4; ++i) left_.push_back(chunk[size_t(2 * i)]);
    }
  }
  pa_simple* stream_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<int16_t> left_;
  std::vector<double> ends_;
};

struct LogLine {
  double t;
  int channel;
  std::string port, dir, code, rest;
};
std::vector<LogLine> ReadLog(const std::string& path) {
  std::vector<LogLine> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    long long us;
    LogLine l;
    if (!(in >> us >> l.channel >> l.port >> l.dir >> l.code)) continue;
    std::getline(in >> std::ws, l.rest);
    l.t = double(us) / 1e6;
    out.push_back(l);
  }
  return out;
}

// Medians of the delays by stretch of the run.
void Report(const char* what, const std::vector<std::pair<double, double>>& delays, double from, double seconds) {
  std::printf("%s: %zu bursts\n", what, delays.size());
  const int stretches = 4;
  for (int s = 0; s < stretches; ++s) {
    std::vector<double> d;
    for (auto [t, delay] : delays)
      if (t >= from + s * seconds / stretches && t < from + (s + 1) * seconds / stretches) d.push_back(delay);
    std::sort(d.begin(), d.end());
    if (d.empty()) {
      std::printf("  %5.1f-%5.1f s: none\n", s * seconds / stretches, (s + 1) * seconds / stretches);
      continue;
    }
    std::printf("  %5.1f-%5.1f s: median %6.1f ms, min %6.1f, max %6.1f (%zu)\n", s * seconds / stretches,
                (s + 1) * seconds / stretches, 1000 * d[d.size() / 2], 1000 * d.front(), 1000 * d.back(), d.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SIM_PATH [SECONDS_EACH]\n", argv[0]);
    return 2;
  }
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
  if (!PulseServerAnswers()) {
    std::fprintf(stderr, "no sound server answers (run voice_latency.sh)\n");
    return 1;
  }
  const std::string folder = Folder();
  const std::string bursts = folder + "/bursts.wav", log = folder + "/voice-bench.log",
                    voiceOut = folder + "/voice-bench-out.raw";
  WriteBursts(bursts);
  const std::string keys = std::string("ctrl=0,video=0,vcrecv=0,vcsend=0,keepalive=5,user=") + kUser +
                           ",password=" + kPassword;
  SimChild sim(argv[1], {keys + ",audio=" + bursts + ",voice-out=" + voiceOut}, log, int(2 * seconds + 60));
  if (sim.ports.empty()) {
    std::fprintf(stderr, "the simulated server did not start\n");
    return 1;
  }
  Host host;
  std::vector<BYTE> key;
  host.control.SetOwnerWindow(&host);
  host.control.SetOwnerDialog(&host);
  if (host.control.Connect("127.0.0.1", sim.ports[0][0], SOCKET_TYPE_STREAM, host.MainWindow()) != 1 ||
      !host.Wait(KIND_CONTROL, "CNS", &key)) {
    std::fprintf(stderr, "no control connection\n");
    return 1;
  }
  host.control.SendLogin(kUser, kPassword, key.data());
  if (!host.Wait(KIND_CONTROL, "LGS", nullptr)) return 1;
  host.duplex = std::make_unique<CAudioDuplex>(&host);
  host.duplex->ClearSendRing();
  host.duplex->StartCapture();
  CVoicePlaybackThread play(&host);
  CVoiceSendThread send(&host);
  play.Start();

  // Talking: sound at the sink (what the microphone hears) -> its packet at the server. The
  // bursts are played here, so the sink's own latency says when each sounds; the monitor's
  // record of them says how far its times are off, for the listening side below.
  double monitorBias = 0;
  {
    if (!host.LogIn(host.send, sim.ports[0][2], KIND_VOICE_SEND, key)) return 1;
    host.talking = true;
    send.Start();
    Monitor monitor;
    pa_simple* out = OpenPulseStream(true, 2, kRate, 1280);
    const double from = Now();
    std::vector<int16_t> pcm(2048, 0);
    std::vector<double> sounded;
    int error = 0;
    for (long block = 0; Now() - from < seconds; ++block) {
      const bool burst = block % kBurstEvery == 0;
      // Each burst starts elsewhere within the capture's blocks, so the wait for a block to fill
      // is met at every phase.
      const int at = int(block / kBurstEvery * 331 % 1024);
      for (int i = 0; i < 1024; ++i)
        pcm[size_t(2 * i)] = pcm[size_t(2 * i + 1)] =
            burst && i >= at ? int16_t(kPeak * std::sin(2 * M_PI * 1000.0 * i / kRate)) : 0;
      // The latency now is how long until the next sample written sounds.
      if (burst) sounded.push_back(Now() + double(pa_simple_get_latency(out, &error)) / 1e6 + double(at) / kRate);
      pa_simple_write(out, pcm.data(), pcm.size() * 2, &error);
    }
    pa_simple_drain(out, &error);
    ClosePulseStream(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    host.talking = false;
    host.send.Close();
    // The packets that carry a burst's start, by the server's decode of each packet in turn.
    std::vector<double> med, received;
    for (const LogLine& l : ReadLog(log))
      if (l.port == "vcrecv" && l.dir == "<" && l.code == "MED") med.push_back(l.t);
    std::ifstream f(voiceOut, std::ios::binary);
    std::vector<int16_t> block(2048);
    bool quiet = true;
    for (size_t k = 0; k < med.size() && f.read(reinterpret_cast<char*>(block.data()), 4096); ++k) {
      bool loud = false;
      for (int i = 0; i < 1024; ++i) loud |= std::abs(block[size_t(2 * i)]) > kPeak / 4;
      if (loud && quiet) received.push_back(med[k]);
      quiet = !loud;
    }
    std::vector<std::pair<double, double>> delays;
    for (double t : sounded) {
      auto it = std::lower_bound(received.begin(), received.end(), t);
      if (it != received.end() && *it - t < 1.0) delays.push_back({t, *it - t});
    }
    std::vector<double> bias;
    for (double onset : monitor.Onsets()) {
      auto it = std::min_element(sounded.begin(), sounded.end(),
                                 [&](double a, double b) { return std::abs(a - onset) < std::abs(b - onset); });
      if (it != sounded.end() && std::abs(*it - onset) < 0.4) bias.push_back(onset - *it);
    }
    std::sort(bias.begin(), bias.end());
    if (!bias.empty()) monitorBias = bias[bias.size() / 2];
    Report("sound at the microphone -> its packet at the server", delays, from, seconds);
    std::printf("  (the monitor hears a sound %.1f ms after the sink's latency says it plays)\n", 1000 * monitorBias);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Listening: packet sent by the server -> sound at the sink (by the monitor, its bias taken out).
  // Halfway, the sound server stops for a second (as a busy desktop's may): the delay after it is
  // what counts. A record stream of its own times each half.
  {
    if (!host.LogIn(host.recv, sim.ports[0][3], KIND_VOICE_RECV, key)) return 1;
    const double from = Now();
    std::vector<double> heard;
    for (int half = 0; half < 2; ++half) {
      Monitor monitor;
      if (!monitor.Ok()) return 1;
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2 - half));
      std::vector<double> onsets = monitor.Onsets();
      heard.insert(heard.end(), onsets.begin(), onsets.end());
      if (half == 0 && std::system("pactl suspend-sink nullsink 1 && sleep 1 && pactl suspend-sink nullsink 0") != 0)
        std::printf("  (the sink could not be suspended)\n");
    }
    host.recv.Close();
    std::vector<double> sent;
    for (const LogLine& l : ReadLog(log)) {
      int index = -1;
      if (l.port == "vcsend" && l.dir == ">" && l.code == "AUD" &&
          std::sscanf(l.rest.c_str(), "stamp=%*d index=%d", &index) == 1 && index % kBurstEvery == 0)
        sent.push_back(l.t);
    }
    std::vector<std::pair<double, double>> delays;
    for (double h : heard) {
      const double onset = h - monitorBias;
      // The burst's packet: the last one sent before the sound began.
      auto it = std::upper_bound(sent.begin(), sent.end(), onset);
      if (it != sent.begin() && onset - *(it - 1) < 1.0) delays.push_back({onset, onset - *(it - 1)});
    }
    Report("packet received -> sound at the sink (the sink stopped for 1 s at the middle)", delays, from, seconds);
  }
  send.Stop();
  play.Stop();
  host.duplex->StopCapture();
  host.control.Close();
  return 0;
}
