// The simulated server as a child process of a connection test, ended by its pid: its ports, its
// admin port and its frame log.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/net/frames.h"
#include "tests/net/support.h"
#include "tests/platform/net/loopback.h"

extern char** environ;

namespace nettest {

class Sim {
 public:
  struct Ports {
    int ctrl = 0, video = 0, vcrecv = 0, vcsend = 0;
  };

  // channel: the keys of one channel; more channels as further "--channel" values.
  Sim(const std::string& logPath, const std::string& channel, bool admin = false,
      const std::vector<std::string>& more = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string lifetime = "110";
    std::vector<const char*> argv = {VURO_SIM_PATH, "--channel", channel.c_str(), "--log", logPath.c_str(),
                                     "--lifetime", lifetime.c_str(), "--die-with-parent", "--quiet"};
    for (const std::string& c : more) {
      argv.push_back("--channel");
      argv.push_back(c.c_str());
    }
    if (admin) {
      argv.push_back("--admin");
      argv.push_back("0");
    }
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VURO_SIM_PATH, &fa, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    // "channel N ctrl N video N vcrecv N vcsend N" per channel, then "ready".
    FILE* f = fdopen(out[0], "r");
    char line[256];
    while (pid_ > 0 && f && fgets(line, sizeof line, f)) {
      int ch;
      Ports p;
      if (std::sscanf(line, "channel %d ctrl %d video %d vcrecv %d vcsend %d", &ch, &p.ctrl, &p.video, &p.vcrecv,
                      &p.vcsend) == 5)
        ports_.push_back(p);
      std::sscanf(line, "admin %d", &adminPort_);
      if (std::strncmp(line, "ready", 5) == 0) break;
    }
    if (f) fclose(f);
  }
  ~Sim() { Stop(); }
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  void Stop() {
    if (adminFd_ >= 0) close(adminFd_);
    adminFd_ = -1;
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  int ctrlPort() const { return ports_.empty() ? 0 : ports_[0].ctrl; }
  Ports PortsOf(int channel) const { return size_t(channel) < ports_.size() ? ports_[size_t(channel)] : Ports(); }

  // One admin command; true when it is answered "ok". The lines before the "ok" go to *lines.
  bool Admin(const std::string& command, std::vector<std::string>* lines = nullptr) {
    if (adminFd_ < 0) {
      adminFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = loopback::Address(adminPort_);
      if (adminPort_ <= 0 || connect(adminFd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
    }
    loopback::SendAll(adminFd_, B(command + "\n"));
    std::string answer;
    auto end = Now() + std::chrono::seconds(5);
    while (Now() < end) {
      Bytes got = loopback::ReadFor(adminFd_, 200);
      answer.append(got.begin(), got.end());
      const bool ok = answer == "ok\n" || answer.find("\nok\n") != std::string::npos;
      if (ok || answer.rfind("err", 0) == 0 || answer.find("\nerr") != std::string::npos) {
        if (lines) {
          std::istringstream in(answer);
          for (std::string l; std::getline(in, l);)
            if (l != "ok") lines->push_back(l);
        }
        return ok;
      }
    }
    return false;
  }
  // The first line of an admin command's answer, empty when it failed.
  std::string AdminLine(const std::string& command) {
    std::vector<std::string> lines;
    return Admin(command, &lines) && !lines.empty() ? lines[0] : std::string();
  }

 private:
  pid_t pid_ = -1;
  std::vector<Ports> ports_;
  int adminPort_ = 0;
  int adminFd_ = -1;
};

inline Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(BYTE(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// One line of the simulator's frame log.
struct SimLogLine {
  long long micros = 0;
  int channel = 0;
  std::string port, dir, code, rest;
};

inline std::vector<SimLogLine> ReadSimLog(const std::string& path) {
  std::vector<SimLogLine> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    SimLogLine l;
    if (!(in >> l.micros >> l.channel >> l.port >> l.dir >> l.code)) continue;
    std::getline(in >> std::ws, l.rest);
    out.push_back(l);
  }
  return out;
}

}  // namespace nettest
