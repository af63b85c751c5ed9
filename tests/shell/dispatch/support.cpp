/*
 * Gives the dispatch tests their hands on a viewer dialog and on the servers it talks to. Channel
 * state can be flattened into a map of strings and compared, and replies can be put straight into
 * a connection's queue without a socket. For real traffic there is a bare loopback listener that
 * collects what the client sends, and a simulated server run as a child process, steered over an
 * admin socket and read back through its frame log. The child must have reported its ports before
 * a dialog is pointed at it.
 */
#include "tests/shell/dispatch/support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "platform/ui/app.h"
#include "res/bitmaps.h"
#include "res/templates/viewer_dialog.h"
#include "tests/tools/window_layer.h"

namespace dispatchtest {

// Only template 102 resolves here and every string lookup yields null. A fixture that needs more
// sets its own hooks after this call, since this one would replace them.
void InitUi() {
  StartWindowLayerForTest();
  SetResourceHooks([](int id) { return LoadResourceBitmap(id); },
                   [](UINT id) -> const DialogTemplate* { return id == 102 ? ViewerDialogTemplate() : nullptr; },
                   [](UINT) -> const char* { return nullptr; });
}

std::string Key(int channel, const char* field) { return std::to_string(channel) + "." + field; }

// Each value goes through a stream into text under a key such as "0.rss1.item36", so fields of
// different types share one map and Diff can compare them without knowing them.
Snapshot Take(CViewerDlg& d) {
  Snapshot s;
  auto put = [&](int ch, const char* f, auto v) {
    std::ostringstream o;
    o << v;
    s[Key(ch, f)] = o.str();
  };
  for (int ch = 0; ch < kChannels; ++ch) {
    CMPEG4Wnd& w = d.m_channelWnds[size_t(ch)];
    const ChannelConfig& c = w.m_config;
    put(ch, "loginLevel", c.loginLevel.load());
    // The int casts here and below make a byte-sized field print as a number; a stream would write
    // a char type as a character.
    put(ch, "item16", int(c.item16));
    put(ch, "videoStandard", int(c.videoStandard));
    put(ch, "bitRate", c.bitRate.load());
    put(ch, "videoFormat", c.videoFormat.load());
    put(ch, "quality", int(c.quality));
    put(ch, "rateControlMode", c.rateControlMode.load());
    put(ch, "pictureReference", c.pictureReference.load());
    put(ch, "frameRate", int(c.frameRate));
    // The brackets keep an empty name or one with trailing spaces visible in a Diff line.
    put(ch, "cameraName", "[" + c.cameraName.Get().str() + "]");
    put(ch, "cameraFlip", c.cameraFlip.load());
    put(ch, "ptDirection", c.ptDirection.load());
    put(ch, "item28", c.item28.load());
    for (int i = 0; i < 2; ++i) {
      const RssItemRecord& r = c.rssItems[i];
      std::string p = "rss" + std::to_string(i) + ".";
      put(ch, (p + "item32").c_str(), int(r.item32));
      put(ch, (p + "item33").c_str(), int(r.item33));
      put(ch, (p + "item34").c_str(), r.item34);
      put(ch, (p + "item35").c_str(), r.item35);
      put(ch, (p + "item36").c_str(), r.item36);
      put(ch, (p + "item37").c_str(), r.item37);
      put(ch, (p + "item38").c_str(), r.item38);
    }
    put(ch, "motionMode", c.motionMode.load());
    MotionMask m = c.motionMask.Get();
    std::string mask;
    for (BYTE b : m.bytes) mask += std::to_string(b) + ",";
    put(ch, "motionMask", mask);
    for (int i = 0; i < 6; ++i) put(ch, ("motionByte" + std::to_string(i)).c_str(), int(c.motionBytes[i]));
    char t[32];
    // Fixed notation with nine decimals: a stream's default six significant digits would hide a
    // small change in a large time value.
    std::snprintf(t, sizeof t, "%.9f", c.serverTime.load());
    put(ch, "serverTime", t);
    put(ch, "userCount", int(c.userCount));
    put(ch, "isNtsc", w.m_isNtsc.load());
    put(ch, "verticalFlip", w.m_verticalFlip.load());
    put(ch, "osdState", w.m_osdState.load());
    put(ch, "scheduleRecording", w.m_scheduleRecording.load());
    for (int k = 0; k < kConnectionKinds; ++k) {
      std::string n = std::to_string(k);
      put(ch, ("loggedIn" + n).c_str(), d.ChannelAt(ch).IsLoggedIn(ConnectionKind(k)));
      put(ch, ("reconnect" + n).c_str(), d.ChannelAt(ch).IsReconnecting(ConnectionKind(k)));
      put(ch, ("wanted" + n).c_str(), d.ChannelAt(ch).IsWanted(ConnectionKind(k)));
      put(ch, ("entry" + n).c_str(), w.m_connectionStates[size_t(k)].load());
    }
    put(ch, "relay", int(d.m_relayOutputs[ch]));
    // The first four bytes are printed in memory order, so the text shows the key's layout rather
    // than its numeric value.
    const BYTE* key = reinterpret_cast<const BYTE*>(&d.ChannelAt(ch).m_loginKey);
    char kb[16];
    std::snprintf(kb, sizeof kb, "%02x%02x%02x%02x", key[0], key[1], key[2], key[3]);
    put(ch, "key", kb);
    put(ch, "motionEditing", d.m_motionAreaEditing[ch]);
  }
  s["recordCause"] = std::to_string(d.m_recordCause);
  return s;
}

std::string Diff(const Snapshot& want, const Snapshot& got) {
  std::string out;
  for (auto& [k, v] : want) {
    auto it = got.find(k);
    std::string g = it == got.end() ? "<none>" : it->second;
    if (g != v) out += "  " + k + ": want " + v + ", got " + g + "\n";
  }
  return out;
}

// Builds the reply in heap buffers that are not freed here; they leave with the queued message.
// The code must have at least three characters, as exactly three are copied and a zero is added.
void QueueReply(ConnectionHost& dlg, ConnectionKind kind, int channel, const char* code, const Bytes& body) {
  ReplyMessage m;
  m.channel = DWORD(channel);
  m.code = new BYTE[4];
  std::memcpy(m.code, code, 3);
  m.code[3] = 0;
  m.length = DWORD(body.size());
  if (!body.empty()) {
    // One byte more than length counts, zeroed by the (), so a body read as text is terminated.
    m.body = new BYTE[body.size() + 1]();
    std::memcpy(m.body, body.data(), body.size());
  }
  dlg.ReplyQueue(kind).AddTail(m);
}

// Calls the dispatcher directly instead of posting a message, so the reply is handled on the
// calling thread with no event loop running.
void Reply(CViewerDlg& dlg, int channel, const char* code, const Bytes& body) {
  QueueReply(dlg, KIND_CONTROL, channel, code, body);
  dlg.DispatchControlReplies(0, 0);
}

std::vector<Frame> ParseTextFrames(const Bytes& bytes) {
  // Start marker, "%03x" length of body + 4, code, body, end marker.
  std::vector<Frame> out;
  size_t i = 0;
  // 18 is the smallest frame: marker 5, length 4, code 4, end marker 5.
  while (i + 18 <= bytes.size()) {
    if (std::memcmp(&bytes[i], "STRT\0", 5) != 0) {
      // Moves on one byte at a time until a start marker is found, so stray bytes between frames
      // are passed over.
      ++i;
      continue;
    }
    char len[5] = {};
    std::memcpy(len, &bytes[i + 5], 4);
    int l = int(std::strtol(len, nullptr, 16));
    // The length counts the four code bytes. With "006" at i = 0, l is 6, the body is bytes 13 and
    // 14, end is 15 and the next frame starts at 20.
    size_t end = i + 9 + size_t(l);
    // A frame cut short ends the parse; the frames before it are still returned.
    if (l < 4 || end + 5 > bytes.size()) break;
    Frame f;
    f.code.assign(reinterpret_cast<const char*>(&bytes[i + 9]), 3);
    f.body.assign(bytes.begin() + long(i + 13), bytes.begin() + long(end));
    out.push_back(f);
    i = end + 5;
  }
  return out;
}

// The port is left at zero in the bind, so the system picks a free one and getsockname reads it
// back; tests running side by side do not collide.
Peer::Peer() {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listen_, 4);
  socklen_t n = sizeof a;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
}

Peer::~Peer() {
  if (conn_ >= 0) close(conn_);
  close(listen_);
}

bool Peer::Accept(int timeoutMs, bool greet) {
  pollfd p{listen_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  conn_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (conn_ < 0) return false;
  if (greet) {
    // An "RSN" frame: accepted and ignored by the client.
    static const BYTE kGreeting[] = {'S', 'T', 'R', 'T', 0, '0', '0', '4', 0, 'R', 'S', 'N', 0, '_', 'E', 'N', 'D', 0};
    // MSG_NOSIGNAL turns a client that has already hung up into a failed send instead of a SIGPIPE
    // that would end the test process.
    send(conn_, kGreeting, sizeof kGreeting, MSG_NOSIGNAL);
  }
  return true;
}

// True once the other end has closed or the read fails, false when the time runs out or there is
// no connection. Arriving data does not end the wait; it is appended to got_.
bool Peer::Gather(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (conn_ >= 0 && std::chrono::steady_clock::now() < end) {
    pollfd p{conn_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    BYTE buf[4096];
    ssize_t n = recv(conn_, buf, sizeof buf, 0);
    if (n <= 0) return true;
    got_.insert(got_.end(), buf, buf + n);
  }
  return false;
}

// Returns all that has been gathered so far, not just the bytes of this call, and takes the full
// ms unless the connection ends.
const Bytes& Peer::Read(int ms) {
  Gather(ms);
  return got_;
}

// Bytes that arrive during the wait are kept and show up in a later Read.
bool Peer::WaitClosed(int ms) { return Gather(ms); }

}  // namespace dispatchtest

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

// POSIX leaves this declaration to the program; it passes the test's environment on to the child.
extern char** environ;

namespace dispatchtest {

std::string ScratchPath(const std::string& name) {
  const char* root = std::getenv("VURO_TEST_ROOT");
  return std::string(root ? root : "/tmp") + "/" + name;
}

// Starts the simulator with its standard output on a pipe and reads the ports it announces until
// the "ready" line. If the child cannot be started or exits before that line, ready_ is not set
// here.
SimProcess::SimProcess(const std::vector<std::string>& channels, const std::string& logPath) {
  int out[2];
  if (pipe(out) != 0) return;
  std::vector<std::string> args = {VURO_SIM_PATH};
  for (const std::string& c : channels) {
    args.push_back("--channel");
    args.push_back(c);
  }
  for (const char* a : {"--admin", "0", "--lifetime", "120", "--die-with-parent", "--quiet"}) args.push_back(a);
  args.push_back("--log");
  args.push_back(logPath);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  pid_t pid;
  if (posix_spawn(&pid, VURO_SIM_PATH, &fa, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&fa);
  // The parent's copy of the write end has to go, or fgets would not see end of file when the
  // child exits early.
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[256];
  ports_.resize(channels.size());
  while (pid_ > 0 && f && fgets(line, sizeof line, f)) {
    int ch;
    Ports p;
    if (std::sscanf(line, "channel %d ctrl %d video %d vcrecv %d vcsend %d", &ch, &p.ctrl, &p.video, &p.vcrecv,
                    &p.vcsend) == 5 &&
        ch >= 0 && size_t(ch) < ports_.size())
      ports_[size_t(ch)] = p;
    // Tried on every line; one that does not match leaves adminPort_ as it was.
    std::sscanf(line, "admin %d", &adminPort_);
    if (std::strncmp(line, "ready", 5) == 0) {
      ready_ = true;
      break;
    }
  }
  if (f) fclose(f);
}

SimProcess::~SimProcess() {
  if (adminFd_ >= 0) close(adminFd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    // Reaps the child, so it is gone and leaves no zombie before the next test starts its own.
    waitpid(pid_, &status, 0);
  }
}

// The first command opens the admin connection and later ones reuse it. Each call waits up to five
// seconds for its answer, so commands run strictly one after another.
bool SimProcess::Admin(const std::string& command) {
  if (adminFd_ < 0) {
    adminFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(adminPort_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(adminFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  }
  std::string line = command + "\n";
  send(adminFd_, line.data(), line.size(), MSG_NOSIGNAL);
  std::string answer;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{adminFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    ssize_t n = recv(adminFd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    // An answer may come in pieces, so the search runs over everything received for this command.
    answer.append(buf, size_t(n));
    if (answer.find("ok\n") != std::string::npos) return true;
    if (answer.find("err") != std::string::npos) return false;
  }
  return false;
}

// Fills the channel's slots with all four ports but connects only the control connection; the
// others are opened by the dialog later.
void ConnectToSim(CViewerDlg& dlg, int c, const SimProcess::Ports& p, const char* user, const char* password) {
  dlg.m_slots.address[c] = "127.0.0.1";
  dlg.m_slots.controlPort[c] = DWORD(p.ctrl);
  dlg.m_slots.videoPort[c] = DWORD(p.video);
  dlg.m_slots.voiceSendPort[c] = DWORD(p.vcsend);
  dlg.m_slots.voiceRecvPort[c] = DWORD(p.vcrecv);
  dlg.m_slots.userId[c] = user;
  dlg.m_slots.password[c] = password;
  dlg.ChannelAt(c).Want(KIND_CONTROL);
  dlg.m_channelWnds[size_t(c)].m_controlConnection.Connect("127.0.0.1", p.ctrl, SOCKET_TYPE_STREAM,
                                                          dlg.GetSafeHwnd());
}

// A line without the five leading fields is skipped, and a file that cannot be opened gives an
// empty list.
std::vector<LogLine> ReadSimLog(const std::string& path) {
  std::vector<LogLine> out;
  std::ifstream f(path);
  std::string text;
  while (std::getline(f, text)) {
    std::istringstream in(text);
    LogLine l;
    std::string hex;
    if (!(in >> l.micros >> l.channel >> l.port >> l.dir >> l.code)) continue;
    in >> hex;
    // Two digits make a byte: "5354" gives 0x53, 0x54. An odd last digit is dropped; a pair that
    // is not hex empties the bytes but keeps the line.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      int v = 0;
      if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) {
        l.bytes.clear();
        break;
      }
      l.bytes.push_back(BYTE(v));
    }
    out.push_back(l);
  }
  return out;
}

// Strips the framing from a logged frame: 13 or 14 bytes in front, 5 behind. A 20-byte control
// frame leaves bytes 13 and 14; one too short for its framing gives an empty body.
Bytes LoggedBody(const LogLine& l) {
  // The client writes TextFrames on every port but voice send; the server writes typed frames on
  // the video port and voice frames on the voice ports.
  size_t start = 13;
  if (l.dir == ">" && l.port != "ctrl") start = 14;
  if (l.dir == "<" && l.port == "vcrecv") start = 14;
  if (l.bytes.size() < start + 5) return {};
  return Bytes(l.bytes.begin() + long(start), l.bytes.end() - 5);
}

}  // namespace dispatchtest
