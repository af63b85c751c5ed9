// A tiny client of the simulated server, written for these tests alone from the protocol's frame
// tables (it shares nothing with sim/ or net/), and a handle on a running vuro-sim process.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// The monotonic clock keeps every deadline built on this right when the wall clock is set while a
// test runs; the seconds are widened to 64 bits before they are multiplied.
inline int64_t NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

inline std::string TempDir() {
  const char* root = getenv("VURO_TEST_ROOT");
  std::string t = std::string(root ? root : "/tmp") + "/simtest.XXXXXX";
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable copy with its
  // own closing zero. If it fails, callers get the shared /tmp itself.
  std::vector<char> b(t.begin(), t.end());
  b.push_back(0);
  return mkdtemp(b.data()) ? std::string(b.data()) : std::string("/tmp");
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string Hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

inline uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is made unsigned before the shift by 24, which could otherwise reach the sign bit
// of an int.
inline uint32_t U32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Client-side frames.
inline Bytes TextFrame(const char* code, const Bytes& body) {
  // The 18 bytes round the body are the start marker (5), the length field (4), the code with its
  // zero (4) and the end marker (5). The length field counts code and body only: a 44-byte login
  // gives "030" (48) in a frame of 62 bytes.
  Bytes f(body.size() + 18, 0);
  std::memcpy(&f[0], "STRT", 5);
  char len[8];
  std::snprintf(len, sizeof len, "%03zx", body.size() + 4);
  // Just three digits are copied and the zero fill ends the field, so a body may have at most 4091
  // bytes (fff less the 4 of the code).
  std::memcpy(&f[5], len, 3);
  std::memcpy(&f[9], code, 3);
  if (!body.empty()) std::memcpy(&f[13], body.data(), body.size());
  std::memcpy(&f[13 + body.size()], "_END", 5);
  return f;
}

inline Bytes TypedTextFrame(const char* code, const Bytes& body) {
  Bytes f(body.size() + 19, 0);
  std::memcpy(&f[0], "STRT", 5);
  char len[8];
  std::snprintf(len, sizeof len, "%03zx", body.size() + 5);
  std::memcpy(&f[5], len, 3);
  // The type byte stands between length and code and is counted in the length, hence 5 and 19 here
  // against 4 and 18 in TextFrame.
  f[9] = '0';
  std::memcpy(&f[10], code, 3);
  if (!body.empty()) std::memcpy(&f[14], body.data(), body.size());
  std::memcpy(&f[14 + body.size()], "_END", 5);
  return f;
}

inline Bytes LoginBody(const Bytes& key, const std::string& user, const std::string& pw) {
  // Key at 0, user at 4, password at 24, the rest zero. The key must have at least 4 bytes, and
  // user and password at most 20 each, because the copies are not bounded here.
  Bytes b(44, 0);
  std::memcpy(&b[0], key.data(), 4);
  std::memcpy(&b[4], user.data(), user.size());
  std::memcpy(&b[24], pw.data(), pw.size());
  return b;
}

// How the server frames text on each port.
enum class Layout { Plain, Typed, Voice };

struct Frame {
  bool media = false;
  std::string code;
  Bytes body;
  Bytes raw;
};

// Owns its socket, so it cannot be copied. Open does not reset the end-of-stream flag, so one
// object serves one connection.
class Conn {
 public:
  Conn() = default;
  Conn(const Conn&) = delete;
  ~Conn() { Close(); }
  bool Open(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // MSG_NOSIGNAL turns a write to a closed connection into a false result instead of a SIGPIPE
  // that would end the test program. A block taken only in part is false too.
  bool Send(const Bytes& b) { return send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == ssize_t(b.size()); }
  // Reads whatever arrives within ms; false on end of stream or error.
  bool Pump(int ms) {
    pollfd p{fd_, POLLIN, 0};
    // Silence is not an end: a wait that runs out returns true, and callers watch their own
    // deadline.
    if (poll(&p, 1, ms) <= 0) return true;
    uint8_t tmp[65536];
    ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) {
      eof_ = true;
      // Zero stands for an orderly close, an errno such as ECONNRESET for a broken one.
      lastError_ = n < 0 ? errno : 0;
      return false;
    }
    buf_.insert(buf_.end(), tmp, tmp + n);
    ++reads_;
    return true;
  }
  // True when the server ends the connection within ms (bytes meanwhile are kept).
  bool WaitClosed(int ms) {
    int64_t end = NowMicros() + int64_t(ms) * 1000;
    while (!eof_ && NowMicros() < end) Pump(int((end - NowMicros()) / 1000) + 1);
    return eof_;
  }
  // The next frame in the server's layout, within ms.
  bool Next(Layout l, Frame* f, int ms = 3000) {
    int64_t end = NowMicros() + int64_t(ms) * 1000;
    for (;;) {
      // Parsing comes before the checks of time and end, so frames already in the buffer are still
      // handed out after the server has closed.
      if (Parse(l, f)) return true;
      int64_t left = end - NowMicros();
      if (left <= 0 || eof_) return false;
      // The added millisecond keeps the last fraction from becoming a wait of 0 and a busy loop:
      // 400 microseconds left wait 1 ms.
      Pump(int(left / 1000) + 1);
    }
  }
  // The next text frame with this code, skipping others (media included).
  bool Expect(Layout l, const std::string& code, Frame* f, int ms = 3000) {
    int64_t end = NowMicros() + int64_t(ms) * 1000;
    while (NowMicros() < end) {
      // The deadline covers all frames together, and the skipped ones are gone for later calls.
      if (!Next(l, f, int((end - NowMicros()) / 1000) + 1)) return false;
      if (!f->media && f->code == code) return true;
    }
    return false;
  }
  Bytes& buffer() { return buf_; }
  int fd() const { return fd_; }
  int reads() const { return reads_; }
  int lastError() const { return lastError_; }

 private:
  static bool Hex4(const uint8_t* p, int count, size_t* v) {
    *v = 0;
    int digits = 0;
    // Stops at the field's zero: "030" and a zero give 48. An empty field or a character that is
    // no hex digit is refused.
    for (int i = 0; i < count && p[i]; ++i, ++digits) {
      char c = char(p[i]);
      if (!isxdigit(static_cast<unsigned char>(c))) return false;
      *v = *v * 16 + size_t(isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10));
    }
    return digits > 0;
  }
  bool Parse(Layout l, Frame* f) {
    // Ten bytes reach as far as the length and type are read in any layout, so the indexes below
    // stay inside the buffer.
    if (buf_.size() < 10) return false;
    if (std::memcmp(buf_.data(), "STRT", 5) != 0) {
      // Not at a frame: hand the byte over as its own unit so callers can see junk.
      f->media = false;
      f->code = "???";
      f->raw.assign(buf_.begin(), buf_.begin() + 1);
      buf_.erase(buf_.begin());
      return true;
    }
    size_t total, bodyAt, bodyLen;
    bool media = false;
    size_t L;
    if (l == Layout::Voice) {
      if (buf_[5] == '0') {
        // The type byte comes first on the voice ports and is not counted in the length: an LGS
        // with length 4 takes 19 bytes.
        if (!Hex4(&buf_[6], 4, &L)) return false;
        total = L + 15, bodyAt = 14, bodyLen = L - 4;
      } else {
        media = true, total = 1438, bodyAt = 33, bodyLen = 1400;
      }
    } else {
      // A bad length leaves the frame at the front of the buffer, and later calls stop at it again
      // until the caller clears the buffer.
      if (!Hex4(&buf_[5], 4, &L)) return false;
      total = L + 14;
      // A media packet is taken by its layout: the body is the whole 1400-byte area, however much
      // of it the packet's own length field says is used.
      if (l == Layout::Typed && buf_[9] == '1') media = true, bodyAt = 33, bodyLen = 1400;
      else if (l == Layout::Typed) bodyAt = 14, bodyLen = L - 5;
      else bodyAt = 13, bodyLen = L - 4;
    }
    if (buf_.size() < total) return false;
    f->media = media;
    f->raw.assign(buf_.begin(), buf_.begin() + long(total));
    f->code = media ? "MED" : std::string(reinterpret_cast<char*>(&buf_[bodyAt - 4]), 3);
    f->body.assign(buf_.begin() + long(bodyAt), buf_.begin() + long(bodyAt + bodyLen));
    buf_.erase(buf_.begin(), buf_.begin() + long(total));
    return true;
  }

  int fd_ = -1;
  Bytes buf_;
  bool eof_ = false;
  int reads_ = 0;
  int lastError_ = 0;
};

// A running vuro-sim with its admin port, frame log and stderr in a folder of its own.
class Sim {
 public:
  explicit Sim(const std::string& dir) : dir_(dir) {}
  Sim(const Sim&) = delete;
  ~Sim() { Stop(); }

  bool Start(const std::vector<std::string>& args) {
    std::vector<std::string> all = {VURO_SIM_PATH, "--admin", "0", "--log", LogPath(),
                                    "--die-with-parent", "--lifetime", "120"};
    all.insert(all.end(), args.begin(), args.end());
    int out[2];
    if (pipe(out) < 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      int err = open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // With the parent's write end closed, fgets sees the end of the pipe if the child dies before
    // "ready", instead of waiting for ever.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[512];
    bool ready = false;
    while (fgets(line, sizeof line, f)) {
      std::istringstream in(line);
      std::string w;
      in >> w;
      if (w == "ready") {
        ready = true;
        break;
      }
      if (w == "admin") in >> admin_;
      if (w == "channel") {
        int ch;
        in >> ch;
        std::string kind;
        // The rest of the line is pairs: "channel 0 ctrl 5001 video 5002" sets ports_[0]["ctrl"]
        // to 5001 and ports_[0]["video"] to 5002.
        int port;
        while (in >> kind >> port) ports_[ch][kind] = port;
      }
    }
    stdout_ = f;  // kept open so later writes do not fail
    return ready;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Up to 300 waits of 10 ms give the server about 3 seconds to end by itself. After a kill
    // exitStatus_ keeps its -1.
    for (int i = 0; i < 300; ++i) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exitStatus_ = st;
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (stdout_) fclose(stdout_);
    stdout_ = nullptr;
  }
  int Port(int ch, const std::string& kind) { return ports_[ch][kind]; }
  // The whole answer to one admin command, up to and including "ok" or the "err" line.
  std::string Admin(const std::string& cmd) {
    Conn c;
    if (!c.Open(admin_)) return "err connect";
    c.Send(Bytes(cmd.begin(), cmd.end()));
    c.Send(Bytes{'\n'});
    for (int i = 0; i < 200; ++i) {
      std::string s(c.buffer().begin(), c.buffer().end());
      // "ok" must be a whole last line, so an answer that merely contains the word goes on being
      // read. An "err" ends the wait at its first letters, so callers compare only the prefix.
      if (s == "ok\n" || s.ends_with("\nok\n") || s.rfind("err", 0) == 0 || s.find("\nerr") != std::string::npos)
        return s;
      if (!c.Pump(50)) break;
    }
    return std::string(c.buffer().begin(), c.buffer().end());
  }
  std::string LogPath() const { return dir_ + "/frames.log"; }
  std::string ErrPath() const { return dir_ + "/stderr.txt"; }
  std::string Log() const { return ReadText(LogPath()); }
  std::string Err() const { return ReadText(ErrPath()); }
  int exitStatus() const { return exitStatus_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  FILE* stdout_ = nullptr;
  int admin_ = 0;
  int exitStatus_ = -1;
  std::map<int, std::map<std::string, int>> ports_;
};

// Frame log lines whose port and direction and code match, split into words.
inline std::vector<std::vector<std::string>> LogLines(const std::string& log, const std::string& port,
                                                      const std::string& dir, const std::string& code) {
  std::vector<std::vector<std::string>> r;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::vector<std::string> w;
    for (std::string t; l >> t;) w.push_back(t);
    // Word 1 is the channel; asking for six words lets callers index up to [5] without a check.
    if (w.size() >= 6 && w[2] == port && w[3] == dir && w[4] == code) r.push_back(w);
  }
  return r;
}

}  // namespace simtest
