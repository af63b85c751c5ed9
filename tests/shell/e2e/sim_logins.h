// What the address book's end-to-end tests read from the simulated servers: a channel's command
// line with its login, and the logins a port of a server received.
#pragma once

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/shell/dispatch/support.h"

namespace simlogins {

// One "--channel" value: free ports, this login (the password kept in a file of the run's own).
inline std::string Channel(const std::string& user, const std::string& password) {
  std::string file = dispatchtest::ScratchPath("pw-" + user);
  std::ofstream(file) << password << "\n";
  return "ctrl=0,video=0,vcrecv=0,vcsend=0,user=" + user + ",password-file=" + file;
}

// The logins a port of a server read, in order: (user id, password).
inline std::vector<std::pair<std::string, std::string>> Logins(const std::string& log, const std::string& port,
                                                               int channel = 0) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : dispatchtest::ReadSimLog(log)) {
    if (l.channel != channel || l.port != port || l.dir != "<" || l.code != "LGN") continue;
    dispatchtest::Bytes b = dispatchtest::LoggedBody(l);
    if (b.size() < 44) continue;
    auto text = [&](size_t at) {
      const char* p = reinterpret_cast<const char*>(&b[at]);
      return std::string(p, strnlen(p, 20));
    };
    out.push_back({text(4), text(24)});
  }
  return out;
}

}  // namespace simlogins
