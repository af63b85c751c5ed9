// vuro-sim: a simulated network video server on loopback, for the tests and the demo.
// See sim/README.md for the command line and the admin commands.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "sim/server.h"

namespace {

const char* kUsage =
    "usage: vuro-sim [--channel KEY=VALUE,...]... [--admin PORT] [--stdin] [--log FILE]\n"
    "                [--lifetime SECONDS] [--die-with-parent] [--quiet]\n"
    "channel keys: ctrl= video= vcrecv= vcsend= (ports, 0 = pick), user=, password=,\n"
    "              password-file=, password-env=, camera=, media=, format=mpeg4|jpeg, fps=,\n"
    "              audio=silence|none|tone:HZ[:PEAK]|FILE, voice-out=FILE,\n"
    "              level=, keepalive=SECONDS, rcvbuf=BYTES\n";

// Accepts a decimal number only if it fills the whole string and lies in lo to hi; otherwise *out
// is left alone. "80x" fails because strtol stops at the x. errno is cleared first because strtol
// sets it on overflow but never resets it.
bool ToInt(const std::string& s, long lo, long hi, long* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Fills in the default ports, then applies the items from left to right, so a repeated key takes
// its last value. Index 1 gets 7787 to 7790 by default. On failure *err is set and *c may be half
// filled, so the caller must drop it.
bool ParseChannel(const std::string& text, size_t index, sim::ChannelOptions* c, std::string* err) {
  // Unnamed ports follow the usual 7777..7780, ten apart for each further channel.
  for (int k = 0; k < sim::kPortCount; ++k) c->ports[k] = uint16_t(7777 + k + 10 * index);
  size_t pos = 0;
  // After the last item pos becomes size + 1, which ends the loop. Empty text skips it and keeps
  // the defaults.
  while (pos <= text.size() && !text.empty()) {
    size_t comma = text.find(',', pos);
    std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? text.size() + 1 : comma + 1;
    // Doubled or trailing commas are harmless: "fps=5,,level=1" reads as two items.
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      *err = "expected KEY=VALUE: " + item;
      return false;
    }
    // Only the first '=' splits, so a value may contain more of them; a comma always ends the
    // value.
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    long n;
    sim::Port p;
    if (sim::ParsePortName(key, &p)) {
      if (!ToInt(value, 0, 65535, &n)) {
        *err = "bad port: " + item;
        return false;
      }
      c->ports[int(p)] = uint16_t(n);
    } else if (key == "user") {
      c->user = value;
    } else if (key == "password") {
      c->password = value;
    } else if (key == "password-file") {
      // Only the first line is used. An empty file makes getline fail and is reported as
      // unreadable.
      std::ifstream f(value);
      if (!f || !std::getline(f, c->password)) {
        *err = "cannot read " + value;
        return false;
      }
      // getline strips the newline but not the carriage return of a file with CRLF line ends,
      // which would otherwise become part of the password.
      if (!c->password.empty() && c->password.back() == '\r') c->password.pop_back();
    } else if (key == "password-env") {
      const char* v = std::getenv(value.c_str());
      if (!v) {
        *err = "environment variable " + value + " is not set";
        return false;
      }
      c->password = v;
    } else if (key == "camera") {
      c->camera = value;
    } else if (key == "media") {
      c->media = value;
    } else if (key == "format") {
      if (value != "mpeg4" && value != "jpeg") {
        *err = "format is mpeg4 or jpeg";
        return false;
      }
      c->format = value;
    } else if (key == "fps") {
      if (!ToInt(value, 1, 100, &n)) {
        *err = "fps is 1 to 100";
        return false;
      }
      c->fps = int(n);
    } else if (key == "audio") {
      c->audio = value;
    } else if (key == "voice-out") {
      c->voiceOut = value;
    } else if (key == "level") {
      if (!ToInt(value, -128, 127, &n)) {
        *err = "bad level";
        return false;
      }
      c->level = int(n);
    } else if (key == "keepalive") {
      if (!ToInt(value, 0, 3600, &n)) {
        *err = "bad keepalive";
        return false;
      }
      c->keepalive = int(n);
    } else if (key == "rcvbuf") {
      if (!ToInt(value, 0, 1 << 26, &n)) {
        *err = "bad rcvbuf";
        return false;
      }
      c->rcvbuf = int(n);
    } else {
      *err = "unknown channel key: " + key;
      return false;
    }
  }
  // The client sends nothing at all for a text of 20 characters or more.
  if (c->user.size() >= 20 || c->password.size() >= 20) {
    *err = "user id and password must be shorter than 20 characters";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sim::Options opt;
  bool dieWithParent = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it. When there is none it
    // returns false, so the option falls through the remaining branches to the "bad argument"
    // message. A value that ToInt rejects ends there too, and the message names the option because
    // a is unchanged.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v, err;
    long n;
    if (a == "--channel" && value(&v)) {
      sim::ChannelOptions c;
      // The number of channels so far is the new one's index, so the order on the command line
      // decides the default ports.
      if (!ParseChannel(v, opt.channels.size(), &c, &err)) {
        std::fprintf(stderr, "vuro-sim: %s\n", err.c_str());
        return 2;
      }
      opt.channels.push_back(c);
    } else if (a == "--admin" && value(&v) && ToInt(v, 0, 65535, &n)) {
      opt.admin = true;
      opt.adminPort = uint16_t(n);
    } else if (a == "--stdin") {
      opt.useStdin = true;
    } else if (a == "--log" && value(&v)) {
      opt.logPath = v;
    } else if (a == "--lifetime" && value(&v) && ToInt(v, 1, 86400 * 365, &n)) {
      opt.lifetime = int(n);
    } else if (a == "--die-with-parent") {
      dieWithParent = true;
    } else if (a == "--quiet") {
      sim::SetQuiet(true);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "vuro-sim: bad argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // With no --channel there is still one channel, on the default ports 7777 to 7780.
  if (opt.channels.empty()) {
    sim::ChannelOptions c;
    std::string err;
    ParseChannel("", 0, &c, &err);
    opt.channels.push_back(c);
  }
  if (dieWithParent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that exits after prctl, so this check must come
    // second: a parent lost earlier shows as process 1 having adopted this one.
    if (getppid() == 1) return 0;  // the parent is already gone
  }

  // Otherwise writing to a connection the peer has closed would kill the whole process; ignored,
  // the write fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);
  // Zeroed flags leave SA_RESTART off. The handlers are installed before the server starts, so an
  // early SIGTERM or SIGINT already reaches OnSignal.
  struct sigaction sa {};
  sa.sa_handler = sim::Server::OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  sim::Server server;
  std::string err;
  // A failed start exits with 1, while command line errors exit with 2.
  if (!server.Start(opt, &err)) {
    std::fprintf(stderr, "vuro-sim: %s\n", err.c_str());
    return 1;
  }
  // The ports are printed only after a successful start and before Run, whose result becomes the
  // exit status.
  server.PrintPorts(stdout);
  return server.Run();
}
