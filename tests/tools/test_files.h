// A test's files and the outside tools it checks against: paths in the run's own folder (set by
// isolated.sh) and what a command writes on its standard output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testfiles {

inline std::string Path(const std::string& name) {
  const char* root = std::getenv("VURO_TEST_ROOT");
  return std::string(root ? root : "/tmp") + "/" + name;
}

// Empty when the command could not be started.
inline std::string CommandOutput(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace testfiles
