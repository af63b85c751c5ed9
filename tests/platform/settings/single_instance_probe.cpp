// Second process for the single-instance tests.
//   single_instance_probe NAME             exit 0 when the lock was taken, 3 when it is held
//   single_instance_probe NAME hold MS     take it, print "held", keep it MS milliseconds
//   single_instance_probe NAME spawn       take it, start "sleep 30", print its pid, exit
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/settings/single_instance.h"

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (!AcquireSingleInstance(argv[1])) return 3;
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "hold" && argc > 3) {
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  } else if (mode == "spawn") {
    pid_t pid = 0;
    char sleepName[] = "sleep", seconds[] = "30";
    char* args[] = {sleepName, seconds, nullptr};
    // The child's output goes nowhere, so the test's pipe closes when this process ends.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1 /* O_WRONLY */, 0);
    if (posix_spawnp(&pid, "sleep", &fa, nullptr, args, environ) != 0) return 4;
    std::printf("%d\n", int(pid));
    std::fflush(stdout);
  }
  return 0;
}
